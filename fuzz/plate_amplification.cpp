// Builds a small plate document from the input's bytes (plate size, dyes
// and their spectra, backgrounds, global settings, required dyes,
// detectors, the plate setup, raw readings of 16 or 32 bits) and
// multicomponents it. A byte of 0 always takes the sound choice, so that a
// short input gives a document that reads; other bytes bend one part of it
// (a channel count, a position, a cycle, a value that is not a number).
// Either the document fails, in words and with no numbers, or the arrays
// have their shape, the cycles rise one by one, every amount is a number,
// Rn is the amount over the passive reference's (not a number, and the
// well flagged, only where that is not above 0), the melt readings keep
// their temperatures in °C, and the curves and melt curves agree. The same
// document, with its markers, read for its genotypes and called.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dorovodoz/qpcr/qpcr.h"
#include "fuzz_support.h"

namespace {

using dz::fuzz::Require;

// Six names, among them a lowercase duplicate and an empty one. Every index into this table is
// taken modulo 6, so it stays in range.
const char* const kDyes[] = {"FAM", "VIC", "ROX", "SYBR", "fam", ""};
// Includes an empty task; indexes are taken modulo 5.
const char* const kTasks[] = {"Standard", "Unknown", "NTC", "", "IPC"};

// Reads one mode byte. 0 gives the sound value, and 1 to 199 give mode / 50, so 25 gives 0.5 and
// 199 gives 3.98. From 200 upward, four more bytes are read as the float's raw bits, which can
// make an infinity or a NaN.
float FloatOf(dz::fuzz::ByteReader& in, float sound) {
    const uint8_t mode = in.U8();
    if (mode == 0) return sound;
    if (mode < 200) return static_cast<float>(mode) / 50.0f;
    const uint32_t bits = in.U32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Every field is read from the input in this fixed order, so any added read shifts all the bytes
// that follow it.
void Build(dz::fuzz::ByteReader& in, QDX2FileManager& doc) {
    // Gives 1 to 3 rows and 1 to 4 columns, so 1 to 12 wells.
    const int rows = 1 + in.U8() % 3, columns = 1 + in.U8() % 4, wells = rows * columns;
    const int channels = (3 + in.U8()) % 37;  // 0 to 36: more than a reading's 32 samples too
    // Ranges from 0 to 6 dyes; a byte of 0 gives 3, and 4 gives none.
    const int dyes = (3 + in.U8()) % 7;
    PlateHeader& h = doc.Header();
    std::memcpy(h.magic, "QDX2", 4);
    h.plateRows = static_cast<uint16_t>(rows);
    h.plateColumns = static_cast<uint16_t>(columns);
    // One offset per row, each marked empty.
    h.offsetTable.assign(static_cast<size_t>(rows), PlateHeader::kEmptyOffset);
    // Keeps 0 to 3 of the barcode's three letters.
    h.barcodeLength = static_cast<uint8_t>(in.U8() % 4);
    std::memcpy(h.barcode, "RUN", 3);

    GlobalSettingsRecord settings;
    // A byte of 0 gives index 2, ROX; a result of 6 (byte 4) leaves the reference unset.
    const int reference = (2 + in.U8()) % 7;
    if (reference < 6) settings.reference = CString(kDyes[reference]);
    // These settings are replaced further down, once the read flags are known.
    doc.AddItem(GlobalSettingsList::FromSettings(settings));

    auto* required = new RequiredDyesList;
    // Adds 0 to 3 names, which may repeat.
    for (int n = in.U8() % 4; n > 0; --n) required->AddDye(CString(kDyes[in.U8() % 6]));
    doc.AddItem(required);

    std::vector<DetectorRecord> detectors(2);
    for (int d = 0; d < 2; ++d) {
        detectors[static_cast<size_t>(d)].name = CString("D" + std::to_string(d));
        // With zero bytes, D0 reports FAM and D1 reports VIC.
        detectors[static_cast<size_t>(d)].reporter = CString(kDyes[(d + in.U8()) % 6]);
        const uint8_t flags = in.U8();
        detectors[static_cast<size_t>(d)].autoBaseline = flags & 1;
        detectors[static_cast<size_t>(d)].autoThreshold = (flags >> 1) & 1;
        detectors[static_cast<size_t>(d)].threshold = FloatOf(in, 0.2f);
    }
    doc.AddItem(DetectorList::FromRecords(detectors));

    std::vector<WellRecord> setup;
    for (int w = 0; w < wells; ++w) {
        WellRecord well;
        well.row = static_cast<uint16_t>(w / columns);
        // A byte of 4 shifts the column by one, which can put the well on a neighbour's place or
        // off the plate.
        well.column = static_cast<uint16_t>(w % columns + (in.U8() == 4 ? 1 : 0));
        well.inUse = in.U8() != 5;
        well.name = "S" + std::to_string(w);
        // Gives 0 to 3 tasks, with a byte of 0 giving 2.
        for (int t = (2 + in.U8()) % 4; t > 0; --t) {
            DetectorTaskRecord task;
            // With zero bytes, tasks t = 2 and 1 name D1 and D0; D2 names a detector that does not
            // exist.
            task.detector = "D" + std::to_string((t - 1 + in.U8()) % 3);
            task.task = kTasks[in.U8() % 5];
            task.quantity = FloatOf(in, 1000.0f);
            task.use = in.U8() != 3;
            well.tasks.push_back(task);
        }
        setup.push_back(well);
    }
    doc.AddItem(PlateSetupItem::FromWells(setup));

    BackgroundCalibrationRecord background;
    // A byte of 7 declares one channel more than the spectra hold.
    background.channelCount = static_cast<uint16_t>(channels + (in.U8() == 7 ? 1 : 0));
    for (int w = 0; w < wells; ++w) {
        // A byte of 9 leaves this well without a background, and 8 shifts its row.
        if (in.U8() == 9) continue;
        WellBackgroundRecord r;
        r.position[0] = static_cast<uint16_t>(w / columns + (in.U8() == 8 ? 1 : 0));
        r.position[1] = static_cast<uint16_t>(w % columns);
        for (int c = 0; c < channels; ++c) r.spectra.push_back(FloatOf(in, 500.0f));
        background.wells.push_back(r);
    }
    PureDyeCalibrationRecord pureDyes;
    pureDyes.channelCount = static_cast<uint16_t>(channels);
    for (int d = 0; d < dyes; ++d) {
        PureDyeRecord dye;
        dye.label = kDyes[(d + in.U8()) % 6];
        const uint8_t length = in.U8() % 5;
        // Length 3 gives one value too many and length 4 one too few. The sound spectrum peaks at
        // 1.0 on its own channel; for d = 0 and c = 2 it is 0.1 / 3, about 0.033.
        const int values = length == 3 ? channels + 1 : length == 4 ? channels - 1 : channels;
        for (int c = 0; c < values; ++c)
            dye.spectra.push_back(FloatOf(in, c == d ? 1.0f : 0.1f / static_cast<float>(1 + std::abs(c - d))));
        pureDyes.dyes.push_back(dye);
    }
    doc.AddItem(CalibrationList::FromRecords(&background, &pureDyes));

    // An odd byte makes 32-bit readings, which changes the item's tag and the sample maximum
    // below.
    const bool wide = in.U8() % 2 == 1;
    const int positions = wells + (in.U8() == 6 ? 1 : 0);
    auto* raw = new RawDataItem(wide ? "RW32" : "RAWa", static_cast<uint16_t>(positions));
    // A byte of 4 repoints a position to any well up to wells + 1, so positions can repeat or fall
    // off the plate.
    for (uint16_t& p : raw->positions)
        if (in.U8() == 4) p = static_cast<uint16_t>(in.U8() % (wells + 2));
    // The blocks carry over from reading to reading; only the fields set below change each time.
    std::vector<RawDataItem::Block> blocks(static_cast<size_t>(positions));
    // Gives 0 to 15 readings, with a byte of 0 giving 5.
    for (int r = (5 + in.U8()) % 16; r > 0; --r) {
        const uint8_t cycle = in.U8();
        const int reading = static_cast<int>(raw->GetReadingCount());
        const uint16_t stage = static_cast<uint16_t>(1 + in.U8() % 3);
        // A melt reading: a temperature that mostly rises from 60 °C, or
        // any value.
        const uint8_t meltMode = in.U8();
        // Mode 1 adds 25 per reading, so the fifth reading (index 4) is 6100, 61 °C in hundredths.
        // Mode 2 spreads one byte over 0 to 65535, and any other mode gives 0.
        const uint16_t melt = meltMode == 1   ? static_cast<uint16_t>(6000 + 25 * reading)
                              : meltMode == 2 ? static_cast<uint16_t>(in.U8() * 257u)
                                              : 0;
        for (int p = 0; p < positions; ++p) {
            RawDataItem::Block& b = blocks[static_cast<size_t>(p)];
            // A cycle byte of 0 numbers the readings 1, 2, 3 and so on; other bytes give cycle %
            // 8, which can repeat or fall.
            b.values[0] = static_cast<uint16_t>(cycle == 0 ? reading + 1 : cycle % 8);
            b.values[1] = stage;
            b.values[4] = melt;
            // Bumps the cycle for this position alone, so positions can disagree.
            if (in.U8() == 2) ++b.values[0];
            for (int c = 0; c < RawDataItem::kBlockSamples; ++c) {
                const uint8_t m = c < channels ? in.U8() : 0;
                // Channels past the count read no byte and take the sound value. It is 500, plus
                // 1000 per reading on channel 0, plus 800 on channel 2, so reading 3 gives 3500 on
                // channel 0.
                const uint32_t sound = 500 + (c == 0 ? 1000u * static_cast<uint32_t>(reading) : 0) + (c == 2 ? 800 : 0);
                // A byte of 255 gives the width's maximum; the other bytes give m * 257, from 257
                // to 65278.
                b.samples[c] = m == 0 ? sound : m == 255 ? (wide ? UINT32_MAX : UINT16_MAX) : m * 257u;
            }
        }
        raw->AddReading(blocks);
    }
    doc.AddItem(raw);

    // The parts of an allelic discrimination plate: the pre- and post-read
    // flags, markers naming the detectors (or none, or one missing), and
    // stored calls for wells on and off the plate.
    const uint8_t reads = in.U8();
    // A zero byte leaves both flags at 1, while each set bit turns its flag off.
    settings.preRead = static_cast<int8_t>(reads & 1 ? 0 : 1);
    settings.postRead = static_cast<int8_t>(reads & 2 ? 0 : 1);
    // Removes the earlier settings before adding them again, so the document holds one copy with
    // the read flags.
    doc.RemoveItem(doc.FindItem("GLBL"));
    doc.AddItem(GlobalSettingsList::FromSettings(settings));
    std::vector<MarkerRecord> markers;
    // Gives 0 to 3 markers; a byte of 0 gives one, M1, with D0 as X and D1 as Y. D2 names a
    // missing detector.
    for (int m = (1 + in.U8()) % 4; m > 0; --m) {
        MarkerRecord marker;
        marker.name = CString("M" + std::to_string(m));
        marker.alleleX = CString("D" + std::to_string(in.U8() % 3));
        marker.alleleY = CString("D" + std::to_string((1 + in.U8()) % 3));
        markers.push_back(marker);
    }
    if (!markers.empty()) doc.AddItem(MarkerList::FromRecords(markers));
    auto* calls = new AnalysisPlateList;
    // Gives 0 to 3 stored calls. Rows go up to 3 and columns up to 4, so they can lie off the
    // plate; a byte of 1 leaves out the column.
    for (int n = in.U8() % 4; n > 0; --n) {
        auto* cell = new AnalysisCellList;
        cell->AddChild(new ShortItem("ADRw", static_cast<uint16_t>(in.U8() % 4)));
        if (in.U8() != 1) cell->AddChild(new ShortItem("ADCl", static_cast<uint16_t>(in.U8() % 5)));
        cell->AddChild(new CellStringItem("ADM1", CString("M" + std::to_string(in.U8() % 4))));
        cell->AddChild(new ShortItem("Typ1", in.U8()));
        cell->AddChild(new FloatItem("Cfd1", FloatOf(in, 0.99f)));
        // A byte of 0 gives an empty second marker name.
        cell->AddChild(new CellStringItem("ADM2", CString(in.U8() == 0 ? "" : "M1")));
        cell->AddChild(new ShortItem("Typ2", in.U8()));
        calls->AddChild(cell);
    }
    doc.AddItem(calls);
}

// The genotypes of the document: either a failure in words and no wells,
// or wells of its markers on the plate with their signals numbers, and
// calls that count up to the markers' wells, each genotype called with at
// least the minimum confidence and near a cluster; the table and JSON
// write.
void CheckGenotypes(const QDX2FileManager& doc) {
    QpcrGenotypeData data;
    std::string failure;
    // A failure must come with words and leave no markers or wells.
    if (ReadPlateGenotypes(doc, "fuzz.qdx", &data, &failure) != 0) {
        Require(!failure.empty() && data.markers.empty() && data.wells.empty(), "a genotype failure in words");
        return;
    }
    Require(!data.markers.empty(), "markers");
    const int wells = doc.Header().plateRows * doc.Header().plateColumns;
    for (const QpcrGenotypeWell& w : data.wells) {
        Require(w.marker < data.markers.size() && data.markers[w.marker].failure.empty(), "a marker that reads");
        // The row and column must index a place within rows times columns.
        Require(w.row >= 0 && w.column >= 0 && w.row * doc.Header().plateColumns + w.column < wells, "on the plate");
        Require(w.x.has_value() == w.y.has_value() && (!w.x || (std::isfinite(*w.x) && std::isfinite(*w.y))),
                "signals that are numbers");
        Require(!(w.flags & kGenotypeSingleDetector) || !w.x, "no signals from one detector");
        Require(!w.storedConfidence || (*w.storedConfidence >= 0 && *w.storedConfidence <= 1), "a stored confidence");
    }
    QpcrGenotypeOptions options;
    // A genotype call must reach this confidence and must not carry the far-from-cluster or
    // low-confidence flag.
    options.minConfidence = 0.9;
    const QpcrGenotypeResult r = CallGenotypes(data, options);
    Require(r.ok, "the calls of what reads");
    int counted = 0;
    for (const QpcrGenotypeMarker& m : r.data.markers) {
        Require(m.xx + m.xy + m.yy + m.undetermined + m.noAmplification + m.ntc == m.wells, "every well counted");
        Require(std::isfinite(m.noise) && m.noise >= 0, "a noise level");
        counted += m.wells;
    }
    // The wells counted per marker must add up to the wells the call returns.
    Require(counted == static_cast<int>(r.data.wells.size()), "the markers count their wells");
    for (const QpcrGenotypeWell& w : r.data.wells) {
        Require(!w.confidence || (*w.confidence >= 0 && *w.confidence <= 1), "a confidence from 0 to 1");
        const bool genotype =
            w.call == QpcrGenotypeCall::XX || w.call == QpcrGenotypeCall::XY || w.call == QpcrGenotypeCall::YY;
        if (genotype)
            Require(w.confidence && *w.confidence >= options.minConfidence &&
                        !(w.flags & (kGenotypeFarFromCluster | kGenotypeLowConfidence)),
                    "a genotype called with confidence, near a cluster");
    }
    CMemorySink table;
    // The table only has to be written; the JSON must not be empty.
    WriteGenotypeTable(r, table);
    Require(!QpcrGenotypeJson(r).empty(), "JSON of the calls");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One reader serves the whole input. The document is built once, then read for genotypes, for
    // amplification and for curves.
    dz::fuzz::ByteReader in(data, size);
    QDX2FileManager doc;
    Build(in, doc);
    CheckGenotypes(doc);

    PlateAmplification a;
    std::string failure;
    const int result = ReadPlateAmplification(doc, &a, &failure);
    QpcrData curves;
    std::string curvesFailure;
    const int curvesResult = ReadPlateQpcr(doc, "fuzz.qdx", &curves, &curvesFailure);
    // Both readings of the same document must succeed or fail together.
    Require(result == curvesResult, "the curves read when the readings do");
    if (result != 0) {
        // The failure code is -1, and both readers must give the same words.
        Require(result == -1 && !failure.empty() && curvesFailure == failure, "a failure in the same words");
        Require(a.wells == 0 && a.raw.empty() && a.amounts.empty() && a.rn.empty() && a.wellFlags.empty(),
                "no numbers from a failure");
        Require(a.meltReadings == 0 && a.meltTemperatures.empty() && a.meltAmounts.empty(),
                "no melt readings from a failure");
        Require(curves.curves.empty() && curves.melts.empty() && curves.source.empty(), "no curves from a failure");
        return 0;
    }

    const size_t wells = static_cast<size_t>(a.wells), cycles = static_cast<size_t>(a.cycles);
    const size_t channels = static_cast<size_t>(a.channels), dyes = a.dyes.size();
    Require(a.wells == doc.Header().plateRows * doc.Header().plateColumns, "a well per place");
    // Allows 1 to 32 channels, with no more dyes than channels.
    Require(channels >= 1 && channels <= 32 && dyes >= 1 && dyes <= channels, "dyes no more than channels");
    const size_t melts = static_cast<size_t>(a.meltReadings);
    // At least one cycle or one melt reading is needed.
    Require((cycles >= 1 || melts >= 1) && a.cycleNumbers.size() == cycles, "a number per cycle");
    Require(a.meltTemperatures.size() == melts && a.meltAmounts.size() == wells * melts * dyes &&
                a.meltWellFlags.size() == wells,
            "melt arrays of their shape");
    // The upper limit is 65535 in hundredths of a degree.
    for (double t : a.meltTemperatures) Require(t > 0 && t <= 655.35, "a melt temperature in °C");
    for (double amount : a.meltAmounts) Require(std::isfinite(amount), "every melt amount a number");
    // The cycles must be consecutive from 1 or above, such as 3, 4, 5.
    for (size_t k = 0; k < cycles; ++k)
        Require(a.cycleNumbers[k] >= 1 && (k == 0 || a.cycleNumbers[k] == a.cycleNumbers[k - 1] + 1),
                "cycles rise one by one");
    Require(a.raw.size() == wells * cycles * channels && a.amounts.size() == wells * cycles * dyes &&
                a.rn.size() == a.amounts.size() && a.wellFlags.size() == wells && a.read.size() == wells,
            "arrays of their shape");
    int passive = -1;
    // The last dye equal to the passive reference is taken; with none, passive stays -1.
    for (size_t d = 0; d < dyes; ++d)
        if (a.dyes[d] == a.passiveReference) passive = static_cast<int>(d);
    Require(a.passiveReference.empty() || passive >= 0, "the passive reference is a dye solved for");
    for (size_t w = 0; w < wells; ++w)
        for (size_t k = 0; k < cycles; ++k) {
            // Amounts are laid out by well, then cycle, then dye: for 5 cycles and 3 dyes, well 1
            // at cycle 2 starts at (5 + 2) * 3 = 21.
            const size_t at = (w * cycles + k) * dyes;
            // Without a passive reference the divisor is 1, so Rn must equal the amount exactly.
            const double reference = passive >= 0 ? a.amounts[at + static_cast<size_t>(passive)] : 1.0;
            for (size_t d = 0; d < dyes; ++d) {
                Require(std::isfinite(a.amounts[at + d]), "every amount a number");
                // The comparison is exact, so Rn must come from the same single division.
                if (reference > 0)
                    Require(a.rn[at + d] == a.amounts[at + d] / reference, "Rn over the passive reference");
                else
                    Require(std::isnan(a.rn[at + d]) && (a.wellFlags[w] & kQpcrPoorFit), "no Rn without a reference");
            }
        }

    Require(curves.source == "plate", "curves of a plate");
    // Without cycles there are no curves; with melt readings there is one melt curve per curve.
    Require(cycles == 0 ? curves.curves.empty() : melts == 0 || curves.melts.size() == curves.curves.size(),
            "a melt curve per curve");
    Require(melts > 0 || curves.melts.empty(), "no melt curves without melt readings");
    for (size_t i = 0; i < curves.melts.size(); ++i) {
        const QpcrMeltCurve& m = curves.melts[i];
        Require(m.temperatures == a.meltTemperatures && m.fluor.size() == melts, "a value per melt reading");
        Require(m.row >= 0 && m.column >= 0 && m.row * doc.Header().plateColumns + m.column < a.wells, "on the plate");
        // Melt curves pair with curves by index and must name the same well and target.
        if (i < curves.curves.size())
            Require(m.well == curves.curves[i].well && m.target == curves.curves[i].target, "the curves' identity");
    }
    for (const QpcrCurve& c : curves.curves) {
        Require(c.cycles == a.cycleNumbers && c.fluor.size() == cycles, "a value per cycle");
        Require(c.row >= 0 && c.column >= 0 && c.row * doc.Header().plateColumns + c.column < a.wells, "on the plate");
        Require(!c.quantity || (std::isfinite(*c.quantity) && *c.quantity > 0), "a quantity above 0");
        // A stored threshold must be a finite number above 0.
        Require(!c.storedThreshold || (std::isfinite(c.threshold) && c.threshold > 0), "a usable stored threshold");
    }
    return 0;
}
