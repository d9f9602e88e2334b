// Multicomponenting of a plate document's raw readings: each well's
// background taken off its channels, the rest solved for the dyes' amounts
// by least squares against the pure-dye spectra (through the pseudo-inverse
// of the dye matrix), and each dye's amount taken relative to the passive
// reference; the readings of a melt stage likewise into the dyes' amounts.
// docs/qpcr.md says how the readings are read.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dorovodoz/numerics/matrix.h"
#include "dorovodoz/numerics/vector.h"
#include "dorovodoz/qpcr/qpcr.h"
#include "plate_source.h"

namespace {

using namespace dz::qpcr;

// Tells whether every value is a finite number; an empty vector counts as finite.
bool Finite(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Formats a number with three significant digits for failure messages; for example, 12345.6 gives
// "1.23e+04".
std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", v);
    return text;
}

// The dyes multicomponenting solves for: the reporters of the detectors
// that give curves, the passive reference and the required dyes (those of
// them that have a spectrum), in the calibration's order; every named dye
// when the document names none. With everyReporter, a reporter without a
// spectrum fails.
int ReadDyeMatrix(const PureDyeCalibrationItem& pureDyes, int channels, const PlateSetup& setup,
                  const std::string& passiveName, const std::vector<std::string>& required, bool everyReporter,
                  DyeMatrix* matrix, std::string* failure) {
    // Stores the message and gives -1, so each failed check is a single return statement.
    auto fail = [&](const std::string& why) {
        *failure = why;
        return -1;
    };
    // Collects the dye names to look for: the required dyes, the passive reference and each
    // detector's non-empty reporter. Duplicates among them do no harm, because they only serve for
    // matching.
    std::vector<std::string> named = required;
    if (!passiveName.empty()) named.push_back(passiveName);
    for (const PlateTask& t : setup.tasks)
        if (!StoredText(t.detector.reporter.str()).empty()) named.push_back(StoredText(t.detector.reporter.str()));
    // With nothing named, every calibration dye that has a label is taken. Otherwise a dye is
    // taken when SameDye matches it to any named one.
    auto wanted = [&](const std::string& name) {
        if (named.empty()) return !name.empty();
        return std::any_of(named.begin(), named.end(), [&](const std::string& n) { return SameDye(name, n); });
    };
    std::vector<const PureDyeRecord*> chosen;
    for (const PureDyeRecord& dye : pureDyes.dyes) {
        const std::string name = StoredText(dye.label);
        if (!wanted(name)) continue;
        // Fails when two calibration records match the same dye, rather than choosing one of them.
        for (const PureDyeRecord* other : chosen)
            if (SameDye(StoredText(other->label), name))
                return fail("the pure-dye spectra (" + pureDyes.TagText() + ") hold " + name + " twice");
        chosen.push_back(&dye);
    }
    // Runs only with everyReporter: each detector's reporter must match a chosen spectrum.
    for (const PlateTask& t : setup.tasks) {
        if (!everyReporter) break;
        const std::string reporter = StoredText(t.detector.reporter.str());
        if (std::none_of(chosen.begin(), chosen.end(),
                         [&](const PureDyeRecord* d) { return SameDye(StoredText(d->label), reporter); }))
            return fail("the reporter " + reporter + " of the detector " + StoredText(t.detector.name.str()) +
                        " has no pure-dye spectrum (" + pureDyes.TagText() + ")");
    }
    if (chosen.empty()) return fail("the pure-dye spectra (" + pureDyes.TagText() + ") name no dye");

    const int dyes = static_cast<int>(chosen.size());
    matrix->channels = channels;
    matrix->dyes.clear();
    // The spectra are channel-major: channel c of dye d sits at c * dyes + d. With 3 dyes, channel
    // 2 of dye 1 is at 7.
    matrix->spectra.assign(static_cast<size_t>(channels * dyes), 0.0);
    std::vector<double> norms(static_cast<size_t>(dyes), 0.0);
    for (int d = 0; d < dyes; ++d) {
        const PureDyeRecord& dye = *chosen[static_cast<size_t>(d)];
        const std::string name = StoredText(dye.label);
        matrix->dyes.push_back(name);
        // Records which column of the matrix is the passive reference.
        if (!passiveName.empty() && SameDye(name, passiveName)) matrix->passive = d;
        if (static_cast<int>(dye.spectra.size()) != channels)
            return fail("the channel counts differ: the pure-dye spectrum of " + name + " holds " +
                        std::to_string(dye.spectra.size()) + " values, the calibration " + std::to_string(channels) +
                        " channels");
        if (!Finite(dye.spectra))
            return fail("the pure-dye spectrum of " + name + " holds a value that is not a number");
        double sum = 0;
        for (int c = 0; c < channels; ++c) {
            const double v = dye.spectra[static_cast<size_t>(c)];
            matrix->spectra[static_cast<size_t>(c * dyes + d)] = v;
            sum += v * v;
        }
        // Keeps each spectrum's length so the spectrum can be scaled to unit length below. A zero
        // length means the spectrum is all zeros.
        norms[static_cast<size_t>(d)] = std::sqrt(sum);
        if (!(norms[static_cast<size_t>(d)] > 0))
            return fail("the dye matrix is singular: the spectrum of " + name + " is empty");
    }
    // With more dyes than channels the matrix cannot have full column rank. This is checked after
    // the loop, so a fault in a single spectrum is reported first.
    if (dyes > channels)
        return fail("the dye matrix is singular: " + std::to_string(dyes) + " dyes over " + std::to_string(channels) +
                    " channels cannot be told apart");

    // Each spectrum scaled to unit length, so that the condition number says
    // how far the spectra are from being alike whatever their brightness.
    // Parts of a spectrum below 1e-30 of its length are far below single
    // precision's resolution and count as 0: the decomposition is not made
    // for subnormal values.
    CMatrix scaled(channels, dyes);
    for (int c = 0; c < channels; ++c)
        for (int d = 0; d < dyes; ++d) {
            const double v = matrix->spectra[static_cast<size_t>(c * dyes + d)] / norms[static_cast<size_t>(d)];
            // CMatrix is indexed from 1, hence c + 1 and d + 1; values are stored in single
            // precision.
            scaled[c + 1][d + 1] = std::fabs(v) < 1e-30 ? 0.0f : static_cast<float>(v);
        }
    CVector* singular = nullptr;
    // PseudoInverse returns the inverse and hands back the singular values through its argument.
    // Both are held by unique_ptr here, so they are freed on every return path.
    std::unique_ptr<CMatrix> inverse(scaled.PseudoInverse(&singular));
    std::unique_ptr<CVector> w(singular);
    // Finds the largest and smallest singular values; their ratio is the condition number.
    double largest = 0, smallest = std::numeric_limits<double>::infinity();
    for (long i = 1; i <= w->GetLength(); ++i) {
        largest = std::max(largest, static_cast<double>((*w)[i]));
        smallest = std::min(smallest, static_cast<double>((*w)[i]));
    }
    // "Not above zero" catches both a zero singular value and NaN.
    if (!(smallest > 0)) {
        // Name two spectra that are alike, when two are.
        for (int a = 0; a < dyes; ++a)
            for (int b = a + 1; b < dyes; ++b) {
                // The columns have unit length, so their dot product is the cosine between two
                // spectra. A magnitude within 1e-6 of 1 means the two are parallel, for example
                // two identical spectra giving a dot product of 1.
                double dot = 0;
                for (int c = 0; c < channels; ++c)
                    dot += scaled[c + 1][a + 1] * static_cast<double>(scaled[c + 1][b + 1]);
                if (std::fabs(dot) > 1 - 1e-6)
                    return fail("the dye matrix is singular: the spectra of " + matrix->dyes[static_cast<size_t>(a)] +
                                " and " + matrix->dyes[static_cast<size_t>(b)] + " are alike");
            }
        // Reached when no two spectra are parallel but the rank is still short, as when one
        // spectrum is a sum of two others.
        return fail("the dye matrix is singular: one dye's spectrum is a mix of the others'");
    }
    // Checks every entry of the inverse, which has dyes rows by channels columns, before it is
    // used.
    for (int d = 1; d <= dyes; ++d)
        for (int c = 1; c <= channels; ++c)
            if (!std::isfinite((*inverse)[d][c]))
                return fail("the dye matrix cannot be solved: its inverse is not a number");
    // For example, singular values of 2 and 0.01 give a condition number of 200.
    const double condition = largest / smallest;
    if (condition > kMaxConditionNumber)
        return fail("the dye matrix is badly conditioned: condition number " + Number(condition) + ", above " +
                    Number(kMaxConditionNumber));
    // The solution is dye-major: (d, c) sits at d * channels + c. The scaled matrix is the spectra
    // matrix with each column divided by its length. With full column rank, the pseudo-inverse of
    // the unscaled matrix is therefore the scaled one's pseudo-inverse with row d divided by
    // length d. Multiplying by the solution then gives amounts on the scale of the stored spectra.
    matrix->solution.assign(static_cast<size_t>(dyes * channels), 0.0);
    for (int d = 0; d < dyes; ++d)
        for (int c = 0; c < channels; ++c)
            matrix->solution[static_cast<size_t>(d * channels + c)] =
                (*inverse)[d + 1][c + 1] / norms[static_cast<size_t>(d)];
    return 0;
}

// Each well's background over the channels, by the record's position pair
// (row, column).
int ReadBackground(const BackgroundCalibrationItem& background, const PlateSetup& setup, int channels,
                   std::vector<double>* out, std::string* failure) {
    auto fail = [&](const std::string& why) {
        *failure = why;
        return -1;
    };
    // The backgrounds are well-major: channel c of well w sits at w * channels + c.
    out->assign(static_cast<size_t>(setup.wells) * static_cast<size_t>(channels), 0.0);
    std::vector<bool> given(static_cast<size_t>(setup.wells), false);
    for (const WellBackgroundRecord& record : background.wells) {
        // Positions are 0-based (row, column); messages add 1 to each.
        const int row = record.position[0], column = record.position[1];
        if (row >= setup.rows || column >= setup.columns)
            return fail("the background (BKGD) holds a well at row " + std::to_string(row + 1) + ", column " +
                        std::to_string(column + 1) + ", outside the " + std::to_string(setup.rows) + " × " +
                        std::to_string(setup.columns) + " plate");
        // Wells are numbered row by row; on a 12-column plate, row 2, column 3 is well 27.
        const int well = row * setup.columns + column;
        const std::string label = WellLabel(row, column);
        if (given[static_cast<size_t>(well)]) return fail("the background (BKGD) holds well " + label + " twice");
        given[static_cast<size_t>(well)] = true;
        if (static_cast<int>(record.spectra.size()) != channels)
            return fail("the channel counts differ: the background of well " + label + " holds " +
                        std::to_string(record.spectra.size()) + " values, the calibration " + std::to_string(channels) +
                        " channels");
        if (!Finite(record.spectra))
            return fail("the background of well " + label + " holds a value that is not a number");
        std::copy(record.spectra.begin(), record.spectra.end(),
                  out->begin() + static_cast<std::ptrdiff_t>(well) * channels);
    }
    // Every well of the plate needs a record, so the loop over records cannot leave a well without
    // its background.
    for (int well = 0; well < setup.wells; ++well)
        if (!given[static_cast<size_t>(well)])
            return fail("the background (BKGD) holds no record for well " +
                        WellLabel(well / setup.columns, well % setup.columns));
    return 0;
}

// A melt reading's block value [4]: the block temperature in hundredths of
// a degree Celsius; 0 in every other reading.
constexpr double kMeltTemperatureScale = 100;

// The readings that multicomponenting reads: the indices of the chosen
// amplification stage's readings in cycle order and their cycles, the
// indices of the melt stage's readings in the file's order and their
// temperatures, and which well each position holds.
struct Readings {
    int stage = 0;  // 0 when there are no amplification readings
    std::vector<int> readings;
    std::vector<int> cycles;
    int meltStage = 0;  // 0 when there are no melt readings
    std::vector<int> meltReadings;
    std::vector<double> temperatures;  // °C
    std::vector<int> wellOf;           // per position
};

// The stage that holds the most of the counted readings; of stages that
// hold as many, the later one. 0 when none is counted.
int BusiestStage(const std::map<int, int>& perStage) {
    int stage = 0, most = 0;
    for (const auto& [s, n] : perStage)
        if (n >= most) {
            stage = s;
            most = n;
        }
    return stage;
}

// Fills wellOf first, then reads every reading's keys, and from those picks the melt stage and the
// amplification stage. On failure, out may be partly filled.
int ReadStages(const RawDataItem& raw, const PlateSetup& setup, Readings* out, std::string* failure) {
    auto fail = [&](const std::string& why) {
        *failure = why;
        return -1;
    };
    if (ReadPositions(raw, setup, &out->wellOf, failure) != 0) return -1;
    const size_t positions = raw.positions.size();

    // A reading's cycle, stage and melt value, which its positions share.
    struct Key {
        int cycle, stage, melt;
    };
    static const char* const kWhat[] = {"cycle", "stage", "value [4]"};
    std::vector<Key> keys;
    std::vector<RawDataItem::Block> blocks;
    // Reads the value blocks of each reading in turn. The cycle, the stage and value [4] must be
    // the same at every position of the reading, because a reading is then described by a single
    // key.
    for (int r = 0; r < raw.GetReadingCount(); ++r) {
        raw.GetReading(r, &blocks);
        if (blocks.size() != positions)
            return fail("raw reading " + std::to_string(r + 1) + " holds " + std::to_string(blocks.size()) +
                        " positions of " + std::to_string(positions));
        const uint16_t* first = blocks[0].values;
        for (size_t k = 1; k < positions; ++k)
            for (int v : {0, 1, 4})
                if (blocks[k].values[v] != first[v])
                    return fail("raw reading " + std::to_string(r + 1) + " holds " + kWhat[v == 4 ? 2 : v] + " " +
                                std::to_string(first[v]) + " at position " + std::to_string(raw.positions[0]) +
                                " but " + std::to_string(blocks[k].values[v]) + " at position " +
                                std::to_string(raw.positions[k]));
        keys.push_back({first[0], first[1], first[4]});
    }

    // The melt stage: of the readings that carry a temperature, those of the
    // stage that holds the most of them, in the file's order. Repeated or
    // falling temperatures are kept: the melt analysis judges their order.
    std::map<int, int> perStage, perMeltStage;
    // Readings with a melt value of 0 count toward the amplification stages, all others toward the
    // melt stages.
    for (const Key& key : keys) ++(key.melt == 0 ? perStage : perMeltStage)[key.stage];
    out->meltStage = BusiestStage(perMeltStage);
    out->meltReadings.clear();
    out->temperatures.clear();
    for (size_t r = 0; r < keys.size(); ++r)
        if (keys[r].melt != 0 && keys[r].stage == out->meltStage) {
            out->meltReadings.push_back(static_cast<int>(r));
            // For example, a block value of 6512 gives 65.12 °C.
            out->temperatures.push_back(keys[r].melt / kMeltTemperatureScale);
        }

    // The amplification stage: of the readings without a temperature, those
    // of the stage that holds the most of them, in cycle order. A document
    // that holds only melt readings has none.
    out->stage = BusiestStage(perStage);
    out->readings.clear();
    out->cycles.clear();
    // With no amplification readings the stage stays 0 and the lists stay empty. The melt readings
    // found above are kept.
    if (perStage.empty()) return 0;
    const int stage = out->stage;
    std::vector<std::pair<int, int>> order;  // cycle, reading
    for (size_t r = 0; r < keys.size(); ++r)
        if (keys[r].melt == 0 && keys[r].stage == stage) order.emplace_back(keys[r].cycle, static_cast<int>(r));
    // Sorts by cycle, and on equal cycles by reading index, so the repeat check below sees equal
    // cycles side by side.
    std::sort(order.begin(), order.end());
    const std::string where = "the amplification readings (stage " + std::to_string(stage) + ")";
    // order is not empty here, because the chosen stage holds at least one reading without a
    // temperature.
    if (order.front().first < 1) return fail(where + " hold cycle 0; cycles count from 1");
    // Cycles must rise by exactly 1: 1, 2, 4 fails with "miss cycle 3", and 1, 2, 2 fails as a
    // repeat.
    for (size_t i = 1; i < order.size(); ++i) {
        if (order[i].first == order[i - 1].first)
            return fail(where + " repeat cycle " + std::to_string(order[i].first));
        if (order[i].first != order[i - 1].first + 1) {
            std::string why = where + " miss cycle " + std::to_string(order[i - 1].first + 1) + " (cycles " +
                              std::to_string(order.front().first) + " to " + std::to_string(order.back().first) + ")";
            // Name a reading of the stage that holds the cycle but carries a
            // temperature, which makes it a melt reading.
            for (const Key& key : keys)
                if (key.stage == stage && key.melt != 0 && key.cycle == order[i - 1].first + 1) {
                    char temperature[32];
                    std::snprintf(temperature, sizeof temperature, "%.2f", key.melt / kMeltTemperatureScale);
                    why += ": its reading carries a melt temperature (" + std::string(temperature) + " °C)";
                    break;
                }
            return fail(why);
        }
    }
    for (const auto& [cycle, reading] : order) {
        out->cycles.push_back(cycle);
        out->readings.push_back(reading);
    }
    return 0;
}

}  // namespace

namespace dz::qpcr {

// Looks for RAWa items first and RW32 items only after, taking the first one that holds at least
// one reading. Items of other types give null from dynamic_cast and are passed over.
const RawDataItem* FindReadings(const QDX2FileManager& doc) {
    for (const char* tag : {"RAWa", "RW32"})
        for (POSITION pos = doc.Items().GetHeadPosition(); pos;) {
            const auto* raw = dynamic_cast<const RawDataItem*>(static_cast<const PlateItem*>(doc.Items().GetNext(pos)));
            if (raw && raw->HasTag(tag) && raw->GetReadingCount() > 0) return raw;
        }
    return nullptr;
}

// Positions are numbered from 1 and their count must equal the plate's wells. Each maps to well p
// - 1 and may appear only once, so wellOf sends each position to a different well. For example,
// position 5 maps to well 4.
int ReadPositions(const RawDataItem& raw, const PlateSetup& setup, std::vector<int>* wellOf, std::string* failure) {
    auto fail = [&](const std::string& why) {
        *failure = why;
        return -1;
    };
    const size_t positions = raw.positions.size();
    if (positions != static_cast<size_t>(setup.wells))
        return fail("the raw readings hold " + std::to_string(positions) + " positions, the plate " +
                    std::to_string(setup.wells) + " wells (" + std::to_string(setup.rows) + " × " +
                    std::to_string(setup.columns) + ")");
    wellOf->assign(positions, 0);
    std::vector<bool> seen(positions, false);
    for (size_t k = 0; k < positions; ++k) {
        const int p = raw.positions[k];
        if (p < 1 || p > setup.wells)
            return fail("the raw readings name position " + std::to_string(p) + ", outside 1 to " +
                        std::to_string(setup.wells));
        if (seen[static_cast<size_t>(p - 1)])
            return fail("the raw readings name position " + std::to_string(p) + " twice");
        seen[static_cast<size_t>(p - 1)] = true;
        (*wellOf)[k] = p - 1;
    }
    return 0;
}

// The checks run in a fixed order: the CALI list, its BKGD and PDYE children, equal and non-zero
// channel counts, at most kMaxChannels channels, then the dye matrix and last the backgrounds. The
// RqDy list is optional. The callees write their own failure text.
int ReadCalibration(const QDX2FileManager& doc, const PlateSetup& setup, bool everyReporter, Calibration* out,
                    std::string* failure) {
    auto fail = [&](const std::string& why) {
        *failure = why;
        return -1;
    };
    const auto* calibration = dynamic_cast<const CalibrationList*>(doc.FindItem("CALI"));
    if (!calibration) return fail("no calibration: the document holds no calibration list (CALI)");
    const auto* background = dynamic_cast<const BackgroundCalibrationItem*>(calibration->FindChild("BKGD"));
    const auto* pureDyes = dynamic_cast<const PureDyeCalibrationItem*>(calibration->FindChild("PDYE"));
    if (!background) return fail("no calibration: the calibration holds no background (BKGD)");
    if (!pureDyes) return fail("no calibration: the calibration holds no pure-dye spectra (PDYE)");
    if (background->channelCount != pureDyes->channelCount)
        return fail("the channel counts differ: background (BKGD) " + std::to_string(background->channelCount) +
                    ", pure-dye spectra (PDYE) " + std::to_string(pureDyes->channelCount));
    const int channels = pureDyes->channelCount;
    if (channels == 0) return fail("the calibration has no channels");
    if (channels > kMaxChannels)
        return fail("the channel counts differ: the calibration has " + std::to_string(channels) +
                    " channels, a raw reading " + std::to_string(kMaxChannels) + " samples");
    std::vector<std::string> required;
    if (const auto* dyes = dynamic_cast<const RequiredDyesList*>(doc.FindItem("RqDy")))
        for (const CString& dye : dyes->GetDyes())
            if (!StoredText(dye.str()).empty()) required.push_back(StoredText(dye.str()));
    if (ReadDyeMatrix(*pureDyes, channels, setup, PassiveReferenceName(doc), required, everyReporter, &out->matrix,
                      failure) != 0)
        return -1;
    return ReadBackground(*background, setup, channels, &out->backgrounds, failure);
}

// Results are indexed by well, then reading, then channel or dye. With 40 readings and 4 dyes, dye
// 1 of well 2 at reading 5 sits at (2 * 40 + 5) * 4 + 1 = 341.
void SolveReadings(const RawDataItem& raw, const std::vector<int>& readings, const std::vector<int>& wellOf,
                   size_t wells, const Calibration& calibration, bool withRawAndRn, Solved* out) {
    const DyeMatrix& matrix = calibration.matrix;
    const std::vector<double>& backgrounds = calibration.backgrounds;
    const int channels = matrix.channels;
    const int dyes = static_cast<int>(matrix.dyes.size());
    const size_t count = readings.size();
    if (withRawAndRn) {
        out->raw.assign(wells * count * channels, 0.0);
        out->rn.assign(wells * count * dyes, 0.0);
    }
    out->amounts.assign(wells * count * dyes, 0.0);
    out->flags.assign(wells, 0u);
    // A sample at the full scale of its width, 16 or 32 bits, flags the well as saturated.
    const double top = raw.SampleWidth() == 2 ? UINT16_MAX : UINT32_MAX;
    std::vector<double> residual(wells, 0.0), signal(wells, 0.0);
    std::vector<RawDataItem::Block> blocks;
    std::vector<double> y(static_cast<size_t>(channels)), amount(static_cast<size_t>(dyes));
    for (size_t k = 0; k < count; ++k) {
        raw.GetReading(readings[k], &blocks);
        for (size_t p = 0; p < blocks.size(); ++p) {
            const size_t w = static_cast<size_t>(wellOf[p]);
            const size_t at = w * count + k;
            for (int c = 0; c < channels; ++c) {
                const double sample = blocks[p].samples[c];
                if (sample >= top) out->flags[w] |= kQpcrSaturated;
                if (withRawAndRn) out->raw[at * channels + c] = sample;
                // Takes the well's own background off each channel before solving.
                y[static_cast<size_t>(c)] = sample - backgrounds[w * channels + c];
            }
            for (int d = 0; d < dyes; ++d) {
                double sum = 0;
                // Each dye's amount is its row of the solution times the background-corrected
                // channels.
                for (int c = 0; c < channels; ++c) sum += matrix.solution[static_cast<size_t>(d * channels + c)] * y[c];
                amount[static_cast<size_t>(d)] = sum;
                out->amounts[at * dyes + d] = sum;
            }
            // Accumulates, per well and over all of its readings, the squared misfit between the
            // channels and the spectra weighted by the amounts, together with the squared signal.
            for (int c = 0; c < channels; ++c) {
                double fitted = 0;
                for (int d = 0; d < dyes; ++d) fitted += matrix.spectra[static_cast<size_t>(c * dyes + d)] * amount[d];
                residual[w] += (y[c] - fitted) * (y[c] - fitted);
                signal[w] += y[c] * y[c];
            }
            // The melt pass needs the amounts and flags only.
            if (!withRawAndRn) continue;
            // Without a passive reference, a divisor of 1 makes Rn equal to the amounts. A passive
            // amount that is not above zero leaves Rn as NaN and flags a poor fit.
            const double passive = matrix.passive >= 0 ? amount[static_cast<size_t>(matrix.passive)] : 1.0;
            // No passive reference to speak of: there is no Rn.
            if (!(passive > 0)) out->flags[w] |= kQpcrPoorFit;
            for (int d = 0; d < dyes; ++d)
                out->rn[at * dyes + d] = passive > 0 ? amount[d] / passive : std::numeric_limits<double>::quiet_NaN();
        }
    }
    // Compares the relative residual sqrt(residual / signal) to kMaxRelativeResidual; a residual
    // of 1 over a signal of 10000 gives 0.01. A well with no signal is not judged.
    for (size_t w = 0; w < wells; ++w)
        if (signal[w] > 0 && std::sqrt(residual[w] / signal[w]) > kMaxRelativeResidual) out->flags[w] |= kQpcrPoorFit;
}

}  // namespace dz::qpcr

// Runs the steps in order: the setup, the raw readings, the stages, then the calibration with
// every reporter required. The amplification and melt readings are then solved against the same
// calibration. failure may be null. The result is built apart and moved in only at the end, so a
// failure leaves *amplification at its defaults.
int ReadPlateAmplification(const QDX2FileManager& doc, PlateAmplification* amplification, std::string* failure) {
    std::string why;
    auto fail = [&](const std::string& words) {
        if (failure) *failure = words;
        return -1;
    };
    if (!amplification) return fail("no place for the amplification readings");
    *amplification = PlateAmplification();

    PlateSetup setup;
    if (ReadPlateSetup(doc, &setup, &why) != 0) return fail(why);
    const RawDataItem* raw = FindReadings(doc);
    if (!raw) return fail("no raw readings: a template");
    Readings stages;
    if (ReadStages(*raw, setup, &stages, &why) != 0) return fail(why);
    Calibration calibration;
    if (ReadCalibration(doc, setup, true, &calibration, &why) != 0) return fail(why);
    const DyeMatrix& matrix = calibration.matrix;
    const int channels = matrix.channels;

    PlateAmplification a;
    const int cycles = static_cast<int>(stages.cycles.size());
    const size_t wells = static_cast<size_t>(setup.wells);
    a.wells = setup.wells;
    a.cycles = cycles;
    a.channels = channels;
    a.stage = stages.stage;
    a.dyes = matrix.dyes;
    if (matrix.passive >= 0) a.passiveReference = matrix.dyes[static_cast<size_t>(matrix.passive)];
    a.cycleNumbers.assign(stages.cycles.begin(), stages.cycles.end());
    // Every well of the plate is marked as read.
    a.read.assign(wells, true);
    Solved solved;
    SolveReadings(*raw, stages.readings, stages.wellOf, wells, calibration, true, &solved);
    a.raw = std::move(solved.raw);
    a.amounts = std::move(solved.amounts);
    a.rn = std::move(solved.rn);
    a.wellFlags = std::move(solved.flags);
    a.meltStage = stages.meltStage;
    a.meltReadings = static_cast<int>(stages.meltReadings.size());
    a.meltTemperatures = stages.temperatures;
    // Reuses solved. This pass reassigns only amounts and flags, which are the members taken from
    // it next. An empty melt stage gives empty amounts and zero flags.
    SolveReadings(*raw, stages.meltReadings, stages.wellOf, wells, calibration, false, &solved);
    a.meltAmounts = std::move(solved.amounts);
    a.meltWellFlags = std::move(solved.flags);
    *amplification = std::move(a);
    return 0;
}
