// FASTQ and FASTA records of the called bases, optionally quality-trimmed.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dorovodoz/export/exports.h"
#include "export/trace_data.h"

namespace {

// Each base scores this cutoff minus its error probability. A base of quality 14 (error about
// 0.040) adds to a run, and one of quality 13 (error about 0.050) takes a little from it.
constexpr double kMottCutoff = 0.05;
constexpr size_t kUntrimmedLength = 20;  // sequences this short are kept whole
constexpr size_t kFastaLine = 60;
// Higher qualities are clamped before the +33 offset. For example, 99 is written as 33 + 93 = 126.
constexpr int kMaxPhred = 93;  // '~' in Phred+33, the last printable character

}  // namespace

// Traced on qualities {10, 30, 30, 10}: the first base scores -0.05, so the sum resets and start
// becomes 1. The next two score 0.049 each, so best becomes 0.098 with the run 1..2. The last base
// leaves the sum at 0.048, below best, so the run stays 1..2. With empty or all-poor input the run
// stays first 0, last -1.
void MottTrim(const std::vector<uint8_t>& qualities, double cutoff, int* first, int* last) {
    // The highest-scoring run of bases, each scoring cutoff minus its error
    // probability: a running sum that restarts at zero when it falls below.
    double sum = 0, best = 0;
    int start = 0, bestFirst = 0, bestLast = -1;
    for (size_t i = 0; i < qualities.size(); ++i) {
        sum += cutoff - std::pow(10.0, -static_cast<double>(qualities[i]) / 10.0);
        // A sum of exactly zero also restarts the run, so a run never begins with a stretch that
        // only breaks even.
        if (sum <= 0) {
            sum = 0;
            start = static_cast<int>(i) + 1;
        } else if (sum > best) {
            best = sum;
            bestFirst = start;
            bestLast = static_cast<int>(i);
        }
    }
    if (first) *first = bestFirst;
    if (last) *last = bestLast;
}

ExportResult ExportSequence(const char* path, SequenceFormat format, COutputSink& out, const ExportOptions& options) {
    ExportResult result;
    dz::exports::TraceData trace;
    if (!trace.Open(path, options.selection, result)) return result;
    std::string bases = trace.Bases();
    std::vector<uint8_t> qualities = trace.Qualities();
    std::string name = trace.SampleCell(true);
    if (dz::exports::TakeReadFailure(trace, result)) return result;
    if (bases.empty()) {
        result.note = "no base calls (PBAS 1 or 2): no record";
        return result;
    }
    for (char& b : bases)
        if (!((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '-' || b == '*')) b = 'N';
    bool fastq = format == SequenceFormat::Fastq;
    // An untrimmed FASTA record needs only the bases, so it is written even when PCON is missing.
    if (qualities.empty() && (fastq || options.trim)) {
        result.note = "no qualities (PCON " + std::to_string(trace.BaseCallNumber()) + "): no record";
        return result;
    }

    std::string description;
    size_t first = 0, count = bases.size();
    // Sequences of 20 bases or fewer skip trimming, but with trimming asked for they still get the
    // "kept" description, covering every base.
    if (options.trim && bases.size() > kUntrimmedLength) {
        int from = 0, to = -1;
        MottTrim(qualities, kMottCutoff, &from, &to);
        // This happens only when no base ever made the sum positive, so bestLast kept its -1.
        if (to < from) {
            result.note = "no base passes quality trimming: no record";
            return result;
        }
        first = static_cast<size_t>(from);
        count = static_cast<size_t>(to - from + 1);
        // The range is one-based and inclusive. From 1 to 2 of 4 bases gives " kept 2-3 of 4".
        description = " kept " + std::to_string(first + 1) + "-" + std::to_string(first + count) + " of " +
                      std::to_string(bases.size());
    } else if (options.trim) {
        description = " kept 1-" + std::to_string(bases.size()) + " of " + std::to_string(bases.size());
    }

    std::string record;
    record.reserve(2 * count + 256);
    record += fastq ? '@' : '>';
    record += name;
    record += description;
    record += '\n';
    if (fastq) {
        record.append(bases, first, count);
        record += "\n+\n";
        // Qualities() pads or cuts the qualities to the number of bases, so every index of the
        // kept range is present.
        for (size_t i = first; i < first + count; ++i)
            record += static_cast<char>(33 + std::min<int>(qualities[i], kMaxPhred));
        record += '\n';
    } else {
        // The bases are wrapped at 60 per line. For example, 130 bases give lines of 60, 60 and
        // 10.
        for (size_t at = 0; at < count; at += kFastaLine) {
            record.append(bases, first + at, std::min(kFastaLine, count - at));
            record += '\n';
        }
    }
    out.Write(record.data(), record.size());
    return result;
}
