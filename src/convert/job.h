// What the runner shares with the job.
#ifndef DOROVODOZ_SRC_CONVERT_JOB_H
#define DOROVODOZ_SRC_CONVERT_JOB_H

#include <string>

#include "dorovodoz/convert/convert.h"

namespace dz::convert {

// "program: input: words" on standard error (after what standard output
// holds), or nothing when program is empty.
void SayAbout(const std::string& program, const std::string& input, const std::string& words);

// The job, with the input's kind already probed.
ConvertResult RunJob(const ConvertJob& job, const FileKindProbe& probe);

// A result as bytes and back, to cross from a worker process.
std::string EncodeResult(const ConvertResult& result);
bool DecodeResult(const std::string& bytes, ConvertResult* result);

}  // namespace dz::convert

#endif
