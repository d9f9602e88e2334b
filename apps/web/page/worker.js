// The conversion worker: the module and the API run here, started from a
// blob: URL; one message per file converted, then "done".
// Message in: {files: [File], options, epoch}. Out: {type: "result",
// index, result} per file (a failure of one file is its result), then
// {type: "done"}.
self.onmessage = async (event) => {
  const { files, options, epoch } = event.data;
  // A fixed creation time of the dumps, for comparisons only.
  if (epoch !== undefined && epoch !== null) self.dorovodozSourceDateEpoch = String(epoch);
  for (let index = 0; index < files.length; index++) {
    const file = files[index];
    let result;
    try {
      [result] = await self.dorovodoz.convert([file], options);
    } catch (error) {
      const words = error && error.message ? error.message : String(error);
      result = { input: file.name, status: "failed", failures: [words], notes: [], outputs: {} };
    }
    // Each output's bytes are handed over, not copied (a buffer once).
    const buffers = new Set();
    for (const bytes of Object.values(result.outputs || {})) buffers.add(bytes.buffer);
    self.postMessage({ type: "result", index, result }, [...buffers]);
  }
  self.postMessage({ type: "done" });
};
