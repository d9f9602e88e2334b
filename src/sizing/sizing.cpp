// Sizing a run: the peaks, the ladder matched in the standard's dye, and
// every peak's size from the matched ladder; the signals and the stored
// peaks of a trace file.
#include "dorovodoz/sizing/sizing.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "codec/bytes.h"
#include "export/text.h"
#include "export/trace_data.h"
#include "fit.h"
#include "ladder.h"
#include "text_input.h"

namespace {

using dz::sizing::LadderPoint;

// Copies each match's scan and length in bp, in stored order, as the points that the fits and
// LadderQuality take.
std::vector<LadderPoint> MatchPoints(const SizingResult& sizing) {
    std::vector<LadderPoint> points;
    for (const LadderMatch& m : sizing.matches) points.push_back({m.scan, m.bp});
    return points;
}

// Why a standard cannot be used, or empty.
std::string StandardFault(const SizeStandard& standard) {
    // An empty string means usable, and the first rule broken is reported. For example {35, 50,
    // 50} passes the count tests and fails at k = 2, since 50 does not rise above 50.
    const std::vector<double>& f = standard.fragments;
    if (f.size() < 4) return "the size standard has fewer than 4 lengths";
    if (f.size() > dz::sizing::kMaxLadderFragments)
        return "the size standard has more than " + std::to_string(dz::sizing::kMaxLadderFragments) + " lengths";
    for (size_t k = 0; k < f.size(); ++k)
        if (!std::isfinite(f[k]) || !(f[k] > 0) || (k > 0 && !(f[k] > f[k - 1])))
            return "the size standard's lengths are not positive and rising";
    return std::string();
}

}  // namespace

const char* SizingMethodName(SizingMethod method) { return method == SizingMethod::Cubic ? "cubic" : "local_southern"; }

std::string SizingResult::MatchedText() const { return std::to_string(matched) + " of " + std::to_string(fragments); }

// Sizes only inside the span from the first match's scan to the last's, so it never extrapolates;
// the negated test also rejects a NaN scan. The cubic is fitted afresh from all matches on every
// call.
bool SizingResult::SizeAt(double scan, double* bp) const {
    if (!ok || matches.size() < 4 || !(scan >= matches.front().scan && scan <= matches.back().scan)) return false;
    std::vector<LadderPoint> points = MatchPoints(*this);
    double value;
    if (method == SizingMethod::Cubic) {
        dz::sizing::Cubic cubic;
        if (!dz::sizing::FitCubic(points, &cubic)) return false;
        value = cubic.At(scan);
    } else if (!dz::sizing::LocalSouthern(points, scan, &value)) {
        return false;
    }
    if (!std::isfinite(value)) return false;
    if (bp) *bp = value;
    return true;
}

// Signals are moved into the result only after FindPeaks has read them. Peaks, signals, names and
// counts are filled in before any failure test, so a failed result still carries them for output.
SizingResult SizeSignals(std::vector<DyeSignal> signals, const SizingOptions& options) {
    SizingResult r;
    r.method = options.method;
    SizeStandard standard = options.standard;
    // An empty standard falls back to ladder500-16; a standard with no name is reported as custom.
    if (standard.fragments.empty()) FindSizeStandard("ladder500-16", &standard);
    r.standardName = standard.name.empty() ? "custom" : standard.name;
    r.fragments = static_cast<int>(standard.fragments.size());
    r.peaks = FindPeaks(signals, options.peaks);
    r.signals = std::move(signals);

    // With no dye given, the standard is taken as the highest dye number present: signals for dyes
    // 1 to 5 give dye 5. scans ends as the longest sample count in that dye, which is passed to
    // MatchLadder.
    int lastDye = 0;
    size_t scans = 0;
    for (const DyeSignal& s : r.signals) lastDye = std::max(lastDye, s.dye);
    r.standardDye = options.standardDye > 0 ? options.standardDye : lastDye;
    bool present = false;
    for (const DyeSignal& s : r.signals)
        if (s.dye == r.standardDye) present = true, scans = std::max(scans, s.samples.size());
    // Failures are tested in this order: an unusable standard, then no signals, then no signal in
    // the standard's dye.
    if (std::string fault = StandardFault(standard); !fault.empty()) {
        r.failure = fault;
        return r;
    }
    if (r.signals.empty()) {
        r.failure = "no dye signals";
        return r;
    }
    if (!present) {
        r.failure = "no dye " + std::to_string(r.standardDye) + " for the size standard";
        return r;
    }

    // These are indices into r.peaks, so each match can name its peak when the ladder index is set
    // below.
    std::vector<size_t> dyePeaks;
    for (size_t k = 0; k < r.peaks.size(); ++k)
        if (r.peaks[k].dye == r.standardDye) dyePeaks.push_back(k);
    dz::sizing::LadderAssignment assignment = dz::sizing::MatchLadder(r.peaks, dyePeaks, standard.fragments, scans);
    r.matches = std::move(assignment.matches);
    r.matched = static_cast<int>(r.matches.size());
    r.inRange = assignment.inRange;

    // Too few fragments found, or found off their curve: no sizes at all
    // rather than sizes from a ladder that is not there, and no peak called
    // a ladder fragment either. The counts stay to say how much was found.
    if (r.matched < 4 || r.matched < options.minMatched * r.inRange) {
        // The message reads, say, "11 of 16 ladder fragments found". Matches are cleared, while
        // matched and inRange keep the counts.
        r.failure = r.MatchedText() + " ladder fragments found";
        r.matches.clear();
        return r;
    }
    r.quality = dz::sizing::LadderQuality(MatchPoints(r));
    if (r.quality < options.minQuality) {
        r.failure = "sizing quality " + dz::sizing::BelowText(r.quality, options.minQuality);
        r.matches.clear();
        return r;
    }
    // ok is set before the peaks are sized because SizeAt refuses every scan while ok is false.
    r.ok = true;
    for (const LadderMatch& m : r.matches) r.peaks[static_cast<size_t>(m.peak)].ladderIndex = m.fragment;
    for (FragmentPeak& p : r.peaks) {
        // Peaks of every dye are sized, the standard's included. Any peak outside the matched scan
        // span is flagged.
        p.sized = r.SizeAt(p.scan, &p.sizeBp);
        if (!p.sized) p.flags |= kPeakOutsideLadder;
    }
    return r;
}

// For each dye from 1 to 5, reads the analysed DATA entry and falls back to the raw one; both
// tables are indexed by dye minus one. An entry under 2 bytes counts as absent, and that dye is
// left out. signals and failure may be null. signals is cleared first and filled only on success.
int ReadDyeSignals(const char* path, std::vector<DyeSignal>* signals, std::string* failure,
                   const TagSelection* selection) {
    static const int kAnalysed[5] = {9, 10, 11, 12, 205}, kRaw[5] = {1, 2, 3, 4, 105};
    std::string ignored;
    if (!failure) failure = &ignored;
    failure->clear();
    if (signals) signals->clear();
    dz::exports::TraceData trace;
    if (int status = trace.Open(path, selection); status != 0) {
        *failure = trace.OpenFailure();
        return status;
    }
    std::vector<DyeSignal> found;
    const int32_t data = TDTagName("DATA");
    for (int dye = 1; dye <= 5; ++dye) {
        DyeSignal signal;
        signal.dye = dye;
        signal.analysed = true;
        std::vector<uint8_t> bytes = trace.Read(data, kAnalysed[dye - 1]);
        if (bytes.size() < 2) {
            signal.analysed = false;
            bytes = trace.Read(data, kRaw[dye - 1]);
        }
        if (bytes.size() < 2) continue;
        // An odd trailing byte is dropped, so 9 bytes give 4 samples.
        signal.samples.resize(bytes.size() / 2);
        for (size_t i = 0; i < signal.samples.size(); ++i) signal.samples[i] = dz::codec::Host16(bytes.data() + 2 * i);
        signal.name = dz::exports::StoredText(trace.DyeName(dye));
        found.push_back(std::move(signal));
    }
    // A read failure recorded by the trace fails the whole call, and no signals are returned, not
    // even for dyes that were read.
    if (trace.FailureStatus() != 0) {
        *failure = trace.Failure();
        return trace.FailureStatus();
    }
    if (signals) *signals = std::move(found);
    return 0;
}

// A file that cannot be opened gives an empty list and no failure. Each stored peak also gets this
// run's size for its scan, so the two sizes can be compared.
std::vector<StoredPeak> ReadStoredPeaks(const char* path, const SizingResult& sizing) {
    std::vector<StoredPeak> stored;
    dz::exports::TraceData trace;
    if (trace.Open(path, nullptr) != 0) return stored;
    const int32_t sdpk = TDTagName("SdPk"), peak = TDTagName("PEAK");
    // The entries in stored order, each (name, number) once.
    std::vector<std::pair<int32_t, int32_t>> entries;
    std::set<std::pair<int32_t, int32_t>> seen;
    const TDFile* file = trace.File();
    int32_t slots = std::min<int32_t>(file->EntryCount(), static_cast<int32_t>(file->directory.size()));
    for (int32_t slot = 0; slot < slots; ++slot) {
        const TDDirEntry& e = file->directory[static_cast<size_t>(slot)];
        if ((e.tagName == sdpk || e.tagName == peak) && seen.insert({e.tagName, e.tagNumber}).second)
            entries.push_back({e.tagName, e.tagNumber});
    }
    auto add = [&](const char* source, int dye, double scan, double bp) {
        StoredPeak p;
        p.source = source;
        p.dye = dye;
        p.scan = scan;
        p.storedBp = bp;
        p.sized = sizing.SizeAt(scan, &p.sizeBp);
        if (!p.sized) p.sizeBp = 0;
        stored.push_back(p);
    };
    for (const auto& [name, number] : entries) {
        TDDirEntry e{};
        // e receives the entry's directory record, whose element size sets the PEAK record length.
        // SdPk records are 8 bytes: size at 0, position at 2, and height at 6, which is unread.
        // The dye given is the entry's tag number, and 20 bytes give 2 records.
        std::vector<uint8_t> data = trace.Read(name, number, &e);
        // Records of user-defined types keep their big-endian fields; as
        // many whole records as the data holds, whatever the count says.
        if (name == sdpk) {
            // pkSize int16, pkPosition int32, pkHeight int16.
            for (size_t at = 0; at + 8 <= data.size(); at += 8)
                add("SdPk", number, dz::codec::Big32(data.data() + at + 2), dz::codec::Big16(data.data() + at));
        } else {
            // position int32 at 0, fragSize float32 at 26, in records of the
            // entry's element size.
            size_t size = e.elementSize > 0 ? static_cast<size_t>(e.elementSize) : 0;
            // A record shorter than 30 bytes cannot hold the float at bytes 26 to 29, so the whole
            // entry is skipped.
            if (size < 30) continue;
            for (size_t at = 0; at + size <= data.size(); at += size) {
                float bp = dz::codec::BigFloat(data.data() + at + 26);
                // Records whose size is not finite are dropped, and PEAK records report dye 0.
                if (std::isfinite(bp)) add("PEAK", 0, dz::codec::Big32(data.data() + at), bp);
            }
        }
    }
    return stored;
}
