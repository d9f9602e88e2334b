// The WebAssembly module's API against the native tracelet: every file of
// the given folders converted by both under each set of options, every
// output byte-identical and the same failures said in the same words.
//   node compare.js <site dir> <tracelet> <scratch dir> <folder>...
"use strict";
const fs = require("fs");
const path = require("path");
const { execFileSync } = require("child_process");

const [site, tracelet, scratch, ...folders] = process.argv.slice(2);
// The dumps' creation time and the zone their times are written in, the
// same for tracelet (which inherits this environment) and the module.
process.env.SOURCE_DATE_EPOCH = "1700000000";
process.env.TZ = "UTC";
const dorovodoz = require(path.resolve(site, "dorovodoz.js"));

// tracelet's flags and the API's options of the same outputs.
const cases = [
  { flags: ["-t", "-x"], options: { text: true, xml: true } },
  { flags: ["--fastq", "--fasta", "--tsv", "--json", "--scf"], options: { fastq: true, fasta: true, tsv: true, json: true, scf: true } },
  { flags: ["--fastq", "--trim"], options: { fastq: true, trim: true } },
  { flags: ["-g", "--peaks"], options: { picture: true, peaks: true } },
  { flags: ["--cq", "--melt", "--rq"], options: { cq: true, melt: true, rq: true } },
  { flags: ["--genotypes", "-g"], options: { genotypes: true, picture: true } },
  { flags: ["--rdml"], options: { rdml: true } },
  { flags: ["-t", "-x", "--rdml", "--cq", "-g"], options: { text: true, xml: true, rdml: true, cq: true, picture: true } },
];

function native(file, flags, out) {
  fs.rmSync(out, { recursive: true, force: true });
  fs.mkdirSync(out, { recursive: true });
  let stderr = "";
  let status = 0;
  try {
    execFileSync(path.resolve(tracelet), ["-s", ...flags, "-o", path.resolve(out), "--", path.basename(file)],
      { cwd: path.dirname(file), stdio: ["ignore", "ignore", "pipe"] });
  } catch (e) {
    status = e.status;
    stderr = e.stderr.toString();
  }
  const outputs = {};
  for (const name of fs.readdirSync(out)) outputs[name] = fs.readFileSync(path.join(out, name));
  return { status, stderr, outputs };
}

async function main() {
  let passed = 0, failed = 0;
  const fail = (what) => { failed++; console.log("FAIL: " + what); };
  const files = [];
  for (const folder of folders)
    for (const name of fs.readdirSync(folder).sort()) {
      const file = path.join(folder, name);
      if (fs.statSync(file).isFile()) files.push(file);
    }
  for (const c of cases) {
    const inputs = files.map((file) => ({ name: path.basename(file), bytes: fs.readFileSync(file), lastModified: fs.statSync(file).mtimeMs }));
    const results = await dorovodoz.convert(inputs, c.options);
    for (let i = 0; i < files.length; i++) {
      const file = files[i], web = results[i];
      const what = file + " " + c.flags.join(" ");
      const n = native(file, c.flags, path.join(scratch, "native"));
      let ok = true;
      if ((n.status === 0) !== (web.status === "ok")) { fail(what + ": native exit " + n.status + ", web " + web.status); ok = false; }
      // tracelet says each failure of an input as "tracelet: <input>:
      // <words>" (with -s, and nothing else in that form), the words going on
      // over the lines that follow when they hold a line break (libxml2's
      // messages may); the module's failures must be the same, in the same
      // order.
      const prefix = "tracelet: " + path.basename(file) + ": ";
      const nativeFailures = [];
      let continued = false;
      for (const line of n.stderr.replace(/\n$/, "").split("\n")) {
        if (line.startsWith(prefix)) nativeFailures.push(line.slice(prefix.length));
        else if (continued && !line.startsWith("tracelet: ")) nativeFailures[nativeFailures.length - 1] += "\n" + line;
        else { continued = false; continue; }
        continued = true;
      }
      if (JSON.stringify(nativeFailures) !== JSON.stringify(web.failures)) {
        fail(what + ": failures " + JSON.stringify(nativeFailures) + " vs " + JSON.stringify(web.failures));
        ok = false;
      }
      const names = Object.keys(n.outputs).sort(), webNames = Object.keys(web.outputs).sort();
      if (names.join("|") !== webNames.join("|")) { fail(what + ": outputs " + names + " vs " + webNames); ok = false; }
      for (const name of names)
        if (web.outputs[name] && !Buffer.from(web.outputs[name]).equals(n.outputs[name])) { fail(what + ": " + name + " differs"); ok = false; }
      if (ok) passed++;
    }
  }
  console.log(passed + " passed, " + failed + " failed");
  process.exit(failed === 0 ? 0 : 1);
}
main().catch((e) => { console.log("FAIL: " + (e.stack || e)); process.exit(1); });
