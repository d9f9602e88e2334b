// The simulated allelic discrimination runs of the examples against the
// documents the generator wrote: the read flags, markers, detectors, wells,
// readings and stored calls read back through the library's plate items
// are the truth's; and each run holds every kind of well the genotype
// tests rely on.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dorovodoz/plate/plate_components.h"
#include "dorovodoz/plate/qdx_document.h"
#include "qpcr_genotype.h"

namespace dz::test {
namespace {

using namespace dz::qpcr_genotype;

struct Example {
    const char* file;
    GenotypeRun run;
};

std::vector<Example> Examples() {
    return {{"plate_96.qdt", ExampleGenotypeRun96()}, {"genotypes_384.qdx", ExampleGenotypeRun384()}};
}

// A text item's bytes without its terminator.
std::string Text(const PlateItem* item) {
    const auto* text = dynamic_cast<const CellStringItem*>(item);
    if (!text) return "<missing>";
    std::string s(text->Data().begin(), text->Data().end());
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}
int Short(const PlateItem* item) {
    const auto* s = dynamic_cast<const ShortItem*>(item);
    return s ? s->GetValue() : -1;
}
int Byte(const PlateItem* item) {
    const auto* b = dynamic_cast<const ByteItem*>(item);
    return b ? b->GetValue() : -1;
}
float Float(const PlateItem* item) {
    const auto* f = dynamic_cast<const FloatItem*>(item);
    return f ? f->GetValue() : -1.0f;
}

// A stored call: row, column, marker, code, confidence, method, and the
// second slot's marker.
using Stored = std::tuple<int, int, std::string, int, float, int, std::string>;

TEST(ExampleGenotypes, DocumentsHoldTheTruth) {
    for (const Example& e : Examples()) {
        SCOPED_TRACE(e.file);
        const GenotypeRun& run = e.run;
        QDX2FileManager doc;
        std::string why;
        ASSERT_EQ(LoadPlateDocument((std::string(DZ_SOURCE_DIR "/examples/") + e.file).c_str(), doc, &why), 0) << why;
        EXPECT_EQ(std::string(doc.Header().assayType, 4), "AllD");

        const auto* settings = dynamic_cast<const ItemList*>(doc.FindItem("GLBL"));
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(Byte(settings->FindChild("PRER")), 1);
        EXPECT_EQ(Byte(settings->FindChild("POSR")), 1);
        EXPECT_EQ(Text(settings->FindChild("RefN")), run.passiveReference);

        std::vector<MarkerRecord> markers;
        ASSERT_EQ(doc.GetMarkers(&markers), 0);
        ASSERT_EQ(markers.size(), run.markers.size());
        std::vector<DetectorRecord> detectors;
        ASSERT_EQ(doc.GetDetectors(&detectors), 0);
        std::map<std::string, std::string> reporterOf;
        for (const DetectorRecord& d : detectors) reporterOf[d.name.str()] = d.reporter.str();
        for (size_t m = 0; m < markers.size(); ++m) {
            const MarkerPlan& plan = run.markers[m];
            EXPECT_EQ(markers[m].name.str(), plan.name);
            EXPECT_EQ(markers[m].alleleX.str(), plan.alleleX);
            EXPECT_EQ(markers[m].alleleY.str(), plan.alleleY);
            EXPECT_EQ(reporterOf[plan.alleleX], run.dyeX) << plan.name;
            EXPECT_EQ(reporterOf[plan.alleleY], run.dyeY) << plan.name;
        }

        // Each well of the truth names its marker's two detectors with its
        // task; every other well is out of use.
        const auto* setup = dynamic_cast<const PlateSetupItem*>(doc.FindItem("CELS"));
        ASSERT_NE(setup, nullptr);
        std::map<std::pair<int, int>, const GenotypeWell*> truth;
        for (const GenotypeWell& w : run.wells) truth[{w.row, w.column}] = &w;
        size_t inUse = 0;
        for (const WellRecord& well : setup->GetWells()) {
            const auto found = truth.find({well.row, well.column});
            if (found == truth.end()) {
                EXPECT_FALSE(well.IsUsed()) << well.row << "," << well.column;
                continue;
            }
            ++inUse;
            const GenotypeWell& w = *found->second;
            const MarkerPlan& plan = run.markers[w.marker];
            EXPECT_EQ(well.name, w.sample);
            ASSERT_EQ(well.tasks.size(), 2u);
            EXPECT_EQ(std::tie(well.tasks[0].detector, well.tasks[0].task), std::tie(plan.alleleX, w.task));
            EXPECT_EQ(std::tie(well.tasks[1].detector, well.tasks[1].task), std::tie(plan.alleleY, w.task));
        }
        EXPECT_EQ(inUse, run.wells.size());

        // The pre-read first, the cycle readings, the post-read last.
        const auto* raw = dynamic_cast<const RawDataItem*>(doc.FindItem("RAWa"));
        ASSERT_NE(raw, nullptr);
        ASSERT_EQ(raw->GetReadingCount(), 2 + run.cycleReadings);
        std::vector<RawDataItem::Block> blocks;
        ASSERT_EQ(raw->GetReading(0, &blocks), 0);
        EXPECT_EQ(blocks.at(0).values[1], kPreReadStage);
        ASSERT_EQ(raw->GetReading(raw->GetReadingCount() - 1, &blocks), 0);
        EXPECT_EQ(blocks.at(0).values[1], kPostReadStage);

        // One ADCe per stored call, row by row, the second slot unused.
        std::vector<Stored> expected, stored;
        for (const GenotypeWell& w : run.wells)
            if (w.stored)
                expected.emplace_back(w.row, w.column, run.markers[w.marker].name, w.storedCall.code,
                                      w.storedCall.confidence, w.storedCall.method, "");
        const auto* calls = dynamic_cast<const ItemList*>(doc.FindItem("ADPl"));
        ASSERT_NE(calls, nullptr);
        for (int i = 0; i < calls->GetCount(); ++i) {
            const auto* cell = dynamic_cast<const ItemList*>(calls->GetChild(i));
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->TagText(), "ADCe");
            stored.emplace_back(Short(cell->FindChild("ADRw")), Short(cell->FindChild("ADCl")),
                                Text(cell->FindChild("ADM1")), Short(cell->FindChild("Typ1")),
                                Float(cell->FindChild("Cfd1")), Short(cell->FindChild("Met1")),
                                Text(cell->FindChild("ADM2")));
        }
        EXPECT_EQ(stored, expected);
    }
}

// Per marker: NTCs, failed and ambiguous wells, stored calls that disagree
// and wells without one; the genotypes the marker can have, and no other;
// allele names unique across the plate (detectors are found by them).
TEST(ExampleGenotypes, EveryKindOfWellIsThere) {
    for (const Example& e : Examples()) {
        SCOPED_TRACE(e.file);
        const GenotypeRun& run = e.run;
        std::set<std::string> alleles;
        for (size_t m = 0; m < run.markers.size(); ++m) {
            const MarkerPlan& marker = run.markers[m];
            SCOPED_TRACE(marker.name);
            alleles.insert(marker.alleleX);
            alleles.insert(marker.alleleY);
            std::map<Genotype, int> genotypes;
            int ntc = 0, ambiguous = 0, disagreeing = 0, unstored = 0;
            for (const GenotypeWell& w : run.wells) {
                if (w.marker != m) continue;
                ++genotypes[w.genotype];
                ntc += w.task == "NTC";
                ambiguous += w.ambiguous;
                disagreeing += StoredDisagrees(w);
                unstored += !w.stored;
                EXPECT_EQ(w.task == "NTC", w.genotype == Genotype::Ntc);
            }
            EXPECT_EQ(ntc, marker.ntcs);
            EXPECT_EQ(genotypes[Genotype::Failed], marker.failed);
            EXPECT_EQ(ambiguous, marker.ambiguous);
            EXPECT_EQ(disagreeing, marker.disagreeing);
            EXPECT_EQ(unstored, marker.unstored);
            EXPECT_GT(genotypes[Genotype::XX], 0);
            EXPECT_GT(genotypes[Genotype::YY], 0);
            EXPECT_EQ(genotypes[Genotype::XY] > 0, marker.heterozygotes);
        }
        EXPECT_EQ(alleles.size(), 2 * run.markers.size());
    }
    int withoutHeterozygotes = 0;
    for (const MarkerPlan& marker : ExampleGenotypeRun384().markers) withoutHeterozygotes += !marker.heterozygotes;
    EXPECT_EQ(withoutHeterozygotes, 1);
}

}  // namespace
}  // namespace dz::test
