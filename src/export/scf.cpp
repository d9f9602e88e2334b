// The trace as an SCF version 3 file: a 128-byte header, the four traces
// (A, C, G, T, each delta-delta encoded), the base calls and a comment
// block of NAME=value lines, all big-endian.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "dorovodoz/export/exports.h"
#include "export/trace_data.h"
#include "text.h"

namespace {

constexpr size_t kHeaderSize = 128;
constexpr size_t kBaseRecordSize = 12;  // peak index (4), four probabilities (4), base (1), spare (3)
constexpr uint32_t kSampleSize = 2;
// The calls are the usual nucleotide letters with the IUB ambiguity codes.
constexpr uint32_t kCodeSetIub = 2;
// With no usable base order, dye 1 to 4 are taken as A, C, G, T: no
// chemistry is guessed for a file that does not name one.
constexpr const char* kDefaultBaseOrder = "ACGT";

void Put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

void Put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xff);
}

// The index (0 A, 1 C, 2 G, 3 T) of a base letter, -1 for any other.
int BaseIndex(char base) {
    switch (std::toupper(static_cast<unsigned char>(base))) {
        case 'A': return 0;
        case 'C': return 1;
        case 'G': return 2;
        case 'T': return 3;
        default: return -1;
    }
}

// FWO_ 1, the base of dye 1 to 4, when it holds each of A, C, G, T once
// (in either case), in upper case; else the default order.
std::string BaseOrder(const dz::exports::TraceData& trace) {
    std::string order = trace.Text(TDTagName("FWO_"), 1);
    if (order.size() >= 4) {
        order.resize(4);
        bool seen[4] = {false, false, false, false};
        bool valid = true;
        for (char& c : order) {
            int index = BaseIndex(c);
            if (index < 0 || seen[index]) {
                valid = false;
                break;
            }
            seen[index] = true;
            c = "ACGT"[index];
        }
        if (valid) return order;
    }
    return kDefaultBaseOrder;
}

// Second-order differences of the samples, modulo 2^16: the value minus
// twice the one before plus the one before that, the samples before the
// first counting as 0. A reader undoes it with two running sums.
std::vector<uint16_t> DeltaDelta(const std::vector<uint16_t>& samples) {
    std::vector<uint16_t> encoded(samples.size());
    uint16_t previous = 0, previousDelta = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        uint16_t delta = static_cast<uint16_t>(samples[i] - previous);
        encoded[i] = static_cast<uint16_t>(delta - previousDelta);
        previous = samples[i];
        previousDelta = delta;
    }
    return encoded;
}

}  // namespace

ExportResult ExportScf(const char* path, COutputSink& out, const ExportOptions& options) {
    ExportResult result;
    dz::exports::TraceData trace;
    if (!trace.Open(path, options.selection, result)) return result;

    // The four channels of each set by dye; the analysed set when it is
    // complete, else the raw set when complete, else the set with more of
    // its channels (analysed on a tie). A missing channel is a flat trace.
    std::array<const dz::exports::Channel*, 4> analysed{}, raw{};
    int analysedCount = 0, rawCount = 0;
    std::vector<dz::exports::Channel> channels = trace.Channels();
    if (dz::exports::TakeReadFailure(trace, result)) return result;
    for (const dz::exports::Channel& c : channels) {
        // A channel without a whole sample counts as missing.
        if (c.dye < 1 || c.dye > 4 || c.samples.empty()) continue;
        auto& set = c.analysed ? analysed : raw;
        set[static_cast<size_t>(c.dye - 1)] = &c;
        ++(c.analysed ? analysedCount : rawCount);
    }
    if (analysedCount == 0 && rawCount == 0) {
        result.note = "no channels (DATA 1-4 or 9-12): no SCF file";
        return result;
    }
    bool useAnalysed = analysedCount == 4 || (rawCount != 4 && analysedCount >= rawCount);
    const auto& byDye = useAnalysed ? analysed : raw;

    // Channels of unequal length are padded with zeros to the longest, so
    // that no sample is lost; SCF traces share one length.
    size_t sampleCount = 0;
    for (const dz::exports::Channel* c : byDye)
        if (c) sampleCount = std::max(sampleCount, c->samples.size());

    // Trace A, C, G, T: the channel of the dye whose base it is.
    std::string order = BaseOrder(trace);
    std::array<std::vector<uint16_t>, 4> traces;
    for (size_t dye = 0; dye < 4; ++dye) {
        std::vector<uint16_t>& samples = traces[static_cast<size_t>(BaseIndex(order[dye]))];
        samples.assign(sampleCount, 0);
        if (!byDye[dye]) continue;
        // SCF samples are unsigned: negative values (baseline noise of the
        // analysed data) become 0.
        const std::vector<int16_t>& source = byDye[dye]->samples;
        for (size_t i = 0; i < source.size(); ++i) samples[i] = static_cast<uint16_t>(std::max<int16_t>(source[i], 0));
    }

    std::string bases = trace.Bases();
    for (char& b : bases)
        if (!((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '-' || b == '*')) b = 'N';
    std::vector<uint8_t> qualities = trace.Qualities();  // empty, or one per base
    std::vector<int32_t> positions = trace.Positions();  // one per base, -1 where missing

    std::string comments = "NAME=" + trace.SampleCell() + "\n";
    if (std::string machine = trace.Text(TDTagName("MCHN"), 1); !machine.empty())
        comments += "MACH=" + dz::exports::CellText(machine) + "\n";
    comments += useAnalysed ? "TRACES=analysed (DATA 9-12)\n" : "TRACES=raw (DATA 1-4)\n";
    comments += "BASE_ORDER=" + order + "\n";
    comments += '\0';
    if (dz::exports::TakeReadFailure(trace, result)) return result;

    const size_t samplesSize = 4 * sampleCount * kSampleSize;
    const size_t basesSize = bases.size() * kBaseRecordSize;
    const size_t samplesOffset = kHeaderSize;
    const size_t basesOffset = samplesOffset + samplesSize;
    const size_t commentsOffset = basesOffset + basesSize;
    const size_t privateOffset = commentsOffset + comments.size();
    // The offsets are 32-bit: a larger file cannot be written whole.
    if (privateOffset > UINT32_MAX) {
        result.note = "traces too long for an SCF file (" + std::to_string(sampleCount) + " samples): no SCF file";
        return result;
    }

    std::string scf;
    scf.reserve(privateOffset);
    scf += ".scf";
    Put32(scf, static_cast<uint32_t>(sampleCount));
    Put32(scf, static_cast<uint32_t>(samplesOffset));
    Put32(scf, static_cast<uint32_t>(bases.size()));
    Put32(scf, 0);  // left clip
    Put32(scf, 0);  // right clip
    Put32(scf, static_cast<uint32_t>(basesOffset));
    Put32(scf, static_cast<uint32_t>(comments.size()));
    Put32(scf, static_cast<uint32_t>(commentsOffset));
    scf += "3.00";
    Put32(scf, kSampleSize);
    Put32(scf, kCodeSetIub);
    Put32(scf, 0);  // private data size
    Put32(scf, static_cast<uint32_t>(privateOffset));
    scf.append(kHeaderSize - scf.size(), '\0');  // spare

    for (const std::vector<uint16_t>& samples : traces)
        for (uint16_t v : DeltaDelta(samples)) Put16(scf, v);

    // Peak indexes, clamped into the traces; a base without one (or with a
    // negative one) takes the position of the base before it (0 for the
    // first).
    uint32_t last = 0;
    for (int32_t position : positions) {
        if (position >= 0) {
            size_t at = std::min(static_cast<size_t>(position), sampleCount - 1);
            last = static_cast<uint32_t>(at);
        }
        Put32(scf, last);
    }
    // The probability of each base: the called base's trace gets the
    // quality, the others 0; an ambiguous call gives it to all four, so the
    // quality is kept.
    for (int index = 0; index < 4; ++index) {
        for (size_t i = 0; i < bases.size(); ++i) {
            uint8_t quality = qualities.empty() ? 0 : qualities[i];
            int called = BaseIndex(bases[i]);
            scf += static_cast<char>(called < 0 || called == index ? quality : 0);
        }
    }
    scf += bases;
    scf.append(3 * bases.size(), '\0');  // spare
    scf += comments;

    out.Write(scf.data(), scf.size());
    return result;
}
