// Marker panels and allele calls: the tallest sized peaks inside each
// marker's range, and the bins that hold them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dorovodoz/sizing/sizing.h"
#include "text_input.h"

namespace {

// Header names in the same order as Column, whose kColumnCount sizes the column lookup.
const char* const kColumns[] = {"marker", "dye", "allele", "min_bp", "max_bp"};
enum Column { kMarker, kDye, kAllele, kMinBp, kMaxBp, kColumnCount };

// Only the left side is lowercased, so the right side must already be lowercase, as kColumns is;
// Min_BP matches min_bp.
bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

// Blank lines and lines starting with # after trimming are skipped, both before the header and
// among the rows.
bool Skipped(std::string_view line) {
    std::string_view t = dz::sizing::Trim(line);
    return t.empty() || t[0] == '#';
}

}  // namespace

// Reads a tab-separated panel: the first line not skipped is the header, naming the five columns
// in any order, with other columns ignored. Each later line is one bin. The first error stops
// parsing and is reported with its 1-based line; on any failure bins is left untouched.
bool ParseBinPanel(std::string_view text, std::vector<AlleleBin>* bins, std::string* failure) {
    using namespace dz::sizing;
    std::vector<std::string_view> lines = SplitLines(text);
    std::vector<AlleleBin> out;
    std::string why;
    size_t n = 0;
    while (n < lines.size() && Skipped(lines[n])) ++n;
    size_t at[kColumnCount];
    std::fill(std::begin(at), std::end(at), SIZE_MAX);
    if (n == lines.size()) why = "no header row naming the columns marker, dye, allele, min_bp and max_bp";
    if (why.empty()) {
        std::vector<std::string_view> header = SplitCells(lines[n], '\t');
        std::string lineAt = "line " + std::to_string(n + 1) + ": ";
        for (size_t c = 0; c < header.size() && why.empty(); ++c)
            for (int k = 0; k < kColumnCount; ++k) {
                if (!SameWord(Trim(header[c]), kColumns[k])) continue;
                // A repeated column sets the error and stops the scan of the header.
                if (at[k] != SIZE_MAX) why = lineAt + "column " + kColumns[k] + " twice";
                at[k] = c;
            }
        for (int k = 0; k < kColumnCount && why.empty(); ++k)
            if (at[k] == SIZE_MAX) why = lineAt + "no column " + kColumns[k];
        ++n;
    }
    std::map<std::string, std::pair<int, size_t>> markerDye;  // marker: its dye and first line
    for (; n < lines.size() && why.empty(); ++n) {
        if (Skipped(lines[n])) continue;
        std::vector<std::string_view> cells = SplitCells(lines[n], '\t');
        std::string lineAt = "line " + std::to_string(n + 1);
        // A row shorter than the header reads its missing cells as empty.
        auto cell = [&](int k) { return at[k] < cells.size() ? Trim(cells[at[k]]) : std::string_view(); };
        auto refuse = [&](int k, const std::string& what) { why = lineAt + ", column " + kColumns[k] + ": " + what; };
        AlleleBin bin;
        double dye = 0;
        bin.marker = std::string(cell(kMarker));
        bin.allele = std::string(cell(kAllele));
        if (bin.marker.empty()) {
            refuse(kMarker, "empty");
        } else if (!ParseNumber(cell(kDye), &dye) || dye != std::floor(dye) || dye < 1 || dye > 5) {
            refuse(kDye, Quote(cell(kDye)) + " is not a dye from 1 to 5");
        } else if (bin.allele.empty()) {
            refuse(kAllele, "empty");
        } else if (!ParseNumber(cell(kMinBp), &bin.minBp) || bin.minBp < 0) {
            refuse(kMinBp, Quote(cell(kMinBp)) + " is not a length in bp");
        } else if (!ParseNumber(cell(kMaxBp), &bin.maxBp) || bin.maxBp < 0) {
            refuse(kMaxBp, Quote(cell(kMaxBp)) + " is not a length in bp");
        } else if (bin.minBp > bin.maxBp) {
            why = lineAt + ": min_bp " + NumberText(bin.minBp) + " is above max_bp " + NumberText(bin.maxBp);
        } else {
            bin.dye = static_cast<int>(dye);
            auto [it, fresh] = markerDye.insert({bin.marker, {bin.dye, n + 1}});
            if (!fresh && it->second.first != bin.dye)
                refuse(kDye, "marker " + Quote(bin.marker) + " is in dye " + std::to_string(it->second.first) +
                                 " on line " + std::to_string(it->second.second));
            else
                out.push_back(std::move(bin));
        }
    }
    // A header with no rows is a failure too.
    if (why.empty() && out.empty()) why = "the panel has no bins";
    if (!why.empty()) {
        if (failure) *failure = why;
        return false;
    }
    // Both outputs may be null; a null bins only checks the panel.
    if (bins) *bins = std::move(out);
    return true;
}

bool ReadBinPanel(const std::string& path, std::vector<AlleleBin>* bins, std::string* failure) {
    std::string text, why;
    // A failure to read or to parse goes to failure with its own message.
    if (!dz::sizing::ReadTextFile(path, "a bin panel", &text, &why) || !ParseBinPanel(text, bins, &why)) {
        if (failure) *failure = why;
        return false;
    }
    return true;
}

// Calls each marker in the order it first appears in the panel. The marker's range spans all of
// its bins, and its dye is that of its first bin, which the parser keeps equal for all rows of a
// marker. The tallest peak is always called, and the second tallest only if it reaches
// secondFraction of the tallest: with 0.5, heights of 1200 and 700 give two alleles, while 1200
// and 500 give one homozygous call.
std::vector<AlleleCall> CallAlleles(const SizingResult& sizing, const std::vector<AlleleBin>& bins,
                                    double secondFraction) {
    // The markers in the panel's order, each with its bins.
    std::vector<std::string> order;
    std::map<std::string, std::vector<const AlleleBin*>> ofMarker;
    for (const AlleleBin& b : bins) {
        auto& list = ofMarker[b.marker];
        if (list.empty()) order.push_back(b.marker);
        list.push_back(&b);
    }
    std::vector<AlleleCall> calls;
    for (const std::string& marker : order) {
        const std::vector<const AlleleBin*>& own = ofMarker[marker];
        int dye = own.front()->dye;
        double lo = own.front()->minBp, hi = own.front()->maxBp;
        for (const AlleleBin* b : own) lo = std::min(lo, b->minBp), hi = std::max(hi, b->maxBp);
        // Sized peaks of the marker's dye in its range; pull-ups and the
        // ladder's own peaks are no alleles.
        std::vector<const FragmentPeak*> inside;
        for (const FragmentPeak& p : sizing.peaks)
            if (p.dye == dye && p.sized && p.sizeBp >= lo && p.sizeBp <= hi && !(p.flags & kPeakPullUp) &&
                p.ladderIndex < 0)
                inside.push_back(&p);
        AlleleCall call;
        call.marker = marker;
        call.dye = dye;
        // A marker with no peak still gets one call, with called left false.
        if (inside.empty()) {
            calls.push_back(call);
            continue;
        }
        // stable_sort keeps the sizing order among peaks of equal height.
        std::stable_sort(inside.begin(), inside.end(),
                         [](const FragmentPeak* a, const FragmentPeak* b) { return a->height > b->height; });
        std::vector<const FragmentPeak*> called = {inside[0]};
        if (inside.size() > 1 && inside[1]->height >= secondFraction * inside[0]->height) called.push_back(inside[1]);
        // The called peaks are listed by size, smaller allele first.
        std::sort(called.begin(), called.end(),
                  [](const FragmentPeak* a, const FragmentPeak* b) { return a->sizeBp < b->sizeBp; });
        for (const FragmentPeak* p : called) {
            AlleleCall c = call;
            c.called = true;
            c.sizeBp = p->sizeBp;
            c.scan = p->scan;
            c.height = p->height;
            // The first bin in panel order that holds the size names the allele; a size in a gap
            // between bins gets none and is marked off-ladder.
            for (const AlleleBin* b : own)
                if (p->sizeBp >= b->minBp && p->sizeBp <= b->maxBp) {
                    c.allele = b->allele;
                    break;
                }
            c.offLadder = c.allele.empty();
            c.homozygous = called.size() == 1;
            calls.push_back(c);
        }
    }
    return calls;
}
