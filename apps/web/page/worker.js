// The conversion worker: the module and the API run here, started from a
// blob: URL; one message per file converted, then "done".
// Message in: {files: [File], options, epoch}. Out: {type: "result",
// index, result} per file (a failure of one file is its result), then
// {type: "done", report, reportFailure} (report: the report's files when
// options.html, else null).
self.onmessage = async (event) => {
  const { files, options, epoch } = event.data;
  // A fixed creation time of the dumps, for comparisons only.
  if (epoch !== undefined && epoch !== null) self.dorovodozSourceDateEpoch = String(epoch);
  // Each output's bytes are handed over, not copied (a buffer once).
  const post = (message, byteLists) => {
    const buffers = new Set();
    for (const bytes of byteLists) buffers.add(bytes.buffer);
    self.postMessage(message, [...buffers]);
  };
  let results = [];
  let done = 0;
  try {
    results = await self.dorovodoz.convert(files, options, (result, index) => {
      post({ type: "result", index, result }, Object.values(result.outputs || {}));
      done = index + 1;
    });
  } catch (error) {
    // Options refused, or the module could not start: every file not yet
    // done fails with the words.
    const words = error && error.message ? error.message : String(error);
    for (let index = done; index < files.length; index++) {
      self.postMessage({ type: "result", index, result: { input: files[index].name, status: "failed", failures: [words], notes: [], outputs: {} } });
    }
  }
  const report = results.report || null;
  post({ type: "done", report, reportFailure: results.reportFailure || null }, Object.values(report || {}));
};
