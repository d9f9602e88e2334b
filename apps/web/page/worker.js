// The conversion worker: the module and the API run here, started from a
// blob: URL; one message per file converted, then "done".
// Message in: {id, files: [File], options, epoch}. Out: {type: "result",
// id, index, result} per file (a failure of one file is its result, its
// outputs Blobs), then {type: "done", id, report, reportFailure} (report:
// the report's files when options.html, else null). A message without
// files readies the module.
self.onmessage = async (event) => {
  const { id, files, options, epoch } = event.data;
  // A fixed creation time of the dumps, for comparisons only.
  if (epoch !== undefined && epoch !== null) self.dorovodozSourceDateEpoch = String(epoch);
  let results = [];
  let done = 0;
  try {
    // Outputs come as Blobs, which the page takes without a copy.
    const onResult = (result, index) => {
      self.postMessage({ type: "result", id, index, result });
      done = index + 1;
    };
    results = await self.dorovodoz.convert(files, options, { onResult, outputs: "blob" });
  } catch (error) {
    // Options refused, or the module could not start: every file not yet
    // done fails with the words.
    const words = error && error.message ? error.message : String(error);
    for (let index = done; index < files.length; index++) {
      self.postMessage({ type: "result", id, index, result: { input: files[index].name, status: "failed", failures: [words], notes: [], outputs: {} } });
    }
  }
  // The report's bytes are handed over, not copied (a buffer once).
  const report = results.report || null;
  const buffers = new Set(Object.values(report || {}).map((bytes) => bytes.buffer));
  self.postMessage({ type: "done", id, report, reportFailure: results.reportFailure || null }, [...buffers]);
};
