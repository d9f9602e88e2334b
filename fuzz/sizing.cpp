// Feeds arbitrary bytes to sizing: the whole input as a size standard's
// text and as a bin panel, and as int16 samples of up to five dyes (the
// first bytes choose the dyes, the channel kind, the method, the standard's
// dye and the thresholds), sized with the parsed standard when it parses.
// What parses is what the parsers promise; a sizing either fails with
// words, no sizes and no ladder, or holds a ladder rising in scan and
// length and sizes exactly the peaks inside it; the tables keep their
// columns and the JSON parses.
#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dorovodoz/sizing/sizing.h"
#include "fuzz_support.h"

namespace {

using dz::fuzz::Require;

constexpr size_t kMaxSamples = 4096;

// Expects a header row plus one row per item, each ending in a newline and holding `tabs` tabs;
// for 3 peaks with 8 tabs that is 4 newlines and 32 tabs.
void CheckTable(const std::string& text, size_t rows, size_t tabs) {
    Require(dz::fuzz::CountOf(text, "\n") == rows + 1 && !text.empty() && text.back() == '\n', "a row per item");
    Require(dz::fuzz::CountOf(text, "\t") == (rows + 1) * tabs, "every row has its columns");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    SizingOptions options;
    std::string failure;
    // The same bytes are tried as a standard, a panel and samples, so one input reaches all three
    // parsers.
    if (ParseSizeStandard(text, &options.standard, &failure)) {
        const std::vector<double>& f = options.standard.fragments;
        Require(f.size() >= 4 && f.size() <= 200, "a standard of 4 to 200 lengths");
        for (size_t k = 0; k < f.size(); ++k)
            Require(std::isfinite(f[k]) && f[k] > 0 && (k == 0 || f[k] > f[k - 1]), "lengths positive and rising");
    } else {
        Require(!failure.empty(), "a refused standard says why");
        // A refused parse may leave part of a standard behind; resetting it keeps that out of the
        // sizing below.
        options.standard = SizeStandard();
    }
    std::vector<AlleleBin> bins;
    // Cleared so that the panel's refusal is only seen as explained when ParseBinPanel itself
    // wrote the words.
    failure.clear();
    if (ParseBinPanel(text, &bins, &failure)) {
        Require(!bins.empty(), "a panel has bins");
        for (const AlleleBin& b : bins)
            Require(!b.marker.empty() && !b.allele.empty() && b.dye >= 1 && b.dye <= 5 && b.minBp <= b.maxBp,
                    "a bin reads whole");
    } else {
        Require(!failure.empty(), "a refused panel says why");
    }

    // The samples.
    uint8_t mode = size > 0 ? data[0] : 0, dyeByte = size > 1 ? data[1] : 0;
    // The first byte packs the choices: its value mod 5 gives 1 to 5 dyes, 0x20 lowers the peak
    // thresholds, 0x40 picks the method and 0x80 marks the signals analysed. For 0x47 (71) that is
    // 2 dyes, sized with Cubic.
    int dyes = 1 + mode % 5;
    options.method = (mode & 0x40) ? SizingMethod::Cubic : SizingMethod::LocalSouthern;
    // Gives 0 to 6, so it can name a dye outside the 1 to 5 the signals carry.
    options.standardDye = dyeByte % 7;
    if (mode & 0x20) {
        options.peaks.minHeight = 5;
        options.peaks.minFraction = 0;
    }
    // Samples start after the two choice bytes, two bytes each, and an odd last byte is dropped;
    // 11 bytes give 4 samples.
    size_t count = size > 2 ? std::min((size - 2) / 2, kMaxSamples) : 0;
    std::vector<int16_t> samples(count);
    // Little-endian: bytes 0x34, 0x12 give 0x1234. Values of 0x8000 and up wrap to negative
    // samples.
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(data[2 + 2 * i] | (data[3 + 2 * i] << 8));
    std::vector<DyeSignal> signals(static_cast<size_t>(dyes));
    // Each dye gets an equal share and the remainder is dropped: 10 samples over 3 dyes give 3
    // each, with one unused. This share is the scan bound checked for every peak.
    size_t part = count / static_cast<size_t>(dyes);
    for (int d = 0; d < dyes; ++d) {
        DyeSignal& s = signals[static_cast<size_t>(d)];
        s.dye = d + 1;
        s.analysed = (mode & 0x80) != 0;
        // Holds a tab and a lone 0xff byte: a tab copied into a cell unchanged would break the tab
        // count, and a raw 0xff would fail the JSON's encoding check.
        s.name = std::string(1, static_cast<char>(dyeByte)) + "\t\xff";
        s.samples.assign(samples.begin() + static_cast<long>(part * static_cast<size_t>(d)),
                         samples.begin() + static_cast<long>(part * static_cast<size_t>(d + 1)));
    }

    SizingResult r = SizeSignals(signals, options);
    for (size_t k = 0; k < r.peaks.size(); ++k) {
        const FragmentPeak& p = r.peaks[k];
        Require(k == 0 || r.peaks[k - 1].dye < p.dye || (r.peaks[k - 1].dye == p.dye && r.peaks[k - 1].scan <= p.scan),
                "peaks by dye, then scan");
        Require(p.dye >= 1 && p.dye <= dyes && p.scan >= 0 && p.scan <= static_cast<double>(part),
                "a peak inside its signal");
        Require(
            std::isfinite(p.height) && std::isfinite(p.area) && std::isfinite(p.width) && p.width >= 0 && p.area >= 0,
            "finite measures");
        // With a ladder, being sized and being flagged outside it must exclude each other.
        if (r.ok)
            Require(p.sized != ((p.flags & kPeakOutsideLadder) != 0) && (!p.sized || std::isfinite(p.sizeBp)),
                    "sized exactly inside the ladder");
        else
            Require(!p.sized && !(p.flags & kPeakOutsideLadder) && p.ladderIndex < 0, "no sizes without a ladder");
    }
    if (r.ok)
        Require(r.matched == static_cast<int>(r.matches.size()), "matched counts the matches");
    else
        Require(r.matches.empty(), "a failed sizing keeps no matches");
    for (const LadderMatch& m : r.matches)
        Require(m.peak >= 0 && static_cast<size_t>(m.peak) < r.peaks.size() &&
                    r.peaks[static_cast<size_t>(m.peak)].ladderIndex == m.fragment,
                "a match marks its peak");
    // Strictly rising, so no two matches share a scan or a length.
    for (size_t k = 1; k < r.matches.size(); ++k)
        Require(r.matches[k].scan > r.matches[k - 1].scan && r.matches[k].bp > r.matches[k - 1].bp,
                "the ladder rises in scan and length");
    if (r.ok)
        Require(r.failure.empty() && r.matched >= 4 && r.quality >= 0 && r.quality <= 1, "a sizing that holds");
    else
        Require(!r.failure.empty(), "a failed sizing says why");

    CMemorySink peaks;
    WritePeakTable(r, peaks);
    CheckTable(peaks.Text(), r.peaks.size(), 8);
    std::string json = SizingJson(r, {});
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseValidateEncodingFlag>(json.data(), json.size());
    Require(!doc.HasParseError() && doc.IsObject(), "the sizing's JSON parses");

    // Runs even when the panel was refused, with no bins.
    std::vector<AlleleCall> calls = CallAlleles(r, bins);
    CMemorySink alleles;
    WriteAlleleTable(calls, alleles);
    CheckTable(alleles.Text(), calls.size(), 6);
    // A call either carries a finite size, with no allele exactly when it is off the ladder, or
    // has no allele at all.
    for (const AlleleCall& c : calls)
        Require(c.called ? std::isfinite(c.sizeBp) && c.offLadder == c.allele.empty() : c.allele.empty(),
                "a call holds a size and its bin, or nothing");
    return 0;
}
