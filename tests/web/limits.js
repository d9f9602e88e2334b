// The browser build's API at its limits: an input too large for a tab, and
// one whose bytes cannot be had for want of memory, each fail alone with
// words while the inputs around them convert; options that are refused
// reject the call.
//   node limits.js <site dir> <examples dir>
"use strict";
const fs = require("fs");
const path = require("path");

const [site, examples] = process.argv.slice(2);
const dorovodoz = require(path.resolve(site, "dorovodoz.js"));

let passed = 0, failed = 0;
function check(what, ok, detail) {
  if (ok) passed++;
  else {
    failed++;
    console.log("FAIL: " + what + (detail !== undefined ? ": " + JSON.stringify(detail) : ""));
  }
}

// A File whose bytes cannot be had: the browser's words when an array
// buffer cannot be allocated.
class Unreadable extends Blob {
  constructor(name) {
    super([]);
    this.name = name;
  }
  async arrayBuffer() {
    throw new RangeError("Array buffer allocation failed");
  }
}

async function main() {
  const good = (name) => ({ name, bytes: fs.readFileSync(path.join(examples, name)) });
  // Zero-filled, so the pages are not touched until read: cheap to make.
  const huge = { name: "huge.fsa", bytes: Buffer.alloc(1024 * 1024 * 1024 + 1) };
  const results = await dorovodoz.convert(
    [good("run_4dye.fsa"), huge, good("qpcr_96.qdx"), new Unreadable("unreadable.fsa"), good("run_le.fsa")], { text: true });
  check("one result per input", results.length === 5, results.length);
  const [first, large, plate, unreadable, last] = results;
  for (const [result, output] of [[first, "run_4dye.fsa.txt"], [plate, "qpcr_96.qdx.txt"], [last, "run_le.fsa.txt"]]) {
    check(result.input + " converts", result.status === "ok" && Object.keys(result.outputs).join() === output,
      [result.status, Object.keys(result.outputs)]);
  }
  check("the large input fails with words", large.status === "failed" && JSON.stringify(large.failures) ===
    JSON.stringify(["too large for the browser: 1024 MB (the page converts files up to 1024 MB; tracelet converts any size)"]),
    large.failures);
  check("the large input has no output", Object.keys(large.outputs).length === 0);
  check("the unreadable input fails with words", unreadable.status === "failed" && JSON.stringify(unreadable.failures) ===
    JSON.stringify(["out of memory: the file needs more memory than the browser gives this page"]), unreadable.failures);

  // The same input converts the same before and after the failures.
  const again = await dorovodoz.convert([good("run_4dye.fsa")], { text: true });
  check("the module converts as before", Buffer.from(again[0].outputs["run_4dye.fsa.txt"]).equals(
    Buffer.from(first.outputs["run_4dye.fsa.txt"])));
  // Outputs as Blobs, on request.
  const blobs = await dorovodoz.convert([good("run_4dye.fsa")], { text: true }, { outputs: "blob" });
  const blob = blobs[0].outputs["run_4dye.fsa.txt"];
  check("an output as a Blob", blob instanceof Blob && Buffer.from(await blob.arrayBuffer()).equals(
    Buffer.from(first.outputs["run_4dye.fsa.txt"])));

  for (const [options, words] of [[{ txt: true }, "unknown option txt"], [{ trim: true }, "trim goes with fastq or fasta"],
    [{ genotypes: true, min_confidence: 2 }, "min_confidence is a number from 0 to 1"]]) {
    let message = null;
    try {
      await dorovodoz.convert([good("run_4dye.fsa")], options);
    } catch (error) {
      message = error instanceof TypeError ? error.message : "not a TypeError: " + error;
    }
    check("refused: " + JSON.stringify(options), message === words, message);
  }
  console.log(passed + " passed, " + failed + " failed");
  process.exit(failed === 0 ? 0 : 1);
}
main().catch((e) => { console.log("FAIL: " + (e.stack || e)); process.exit(1); });
