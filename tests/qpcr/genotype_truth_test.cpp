// The genotype calls of the simulated allelic discrimination runs against
// their truth: no wrong call made with confidence, nearly every well that
// amplified called, the ambiguous wells, NTCs and failed wells as they
// are, a marker without heterozygotes not split, and the stored calls
// compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "dorovodoz/qpcr/qpcr.h"
#include "plate_support.h"
#include "qpcr_genotype.h"

namespace dz::test {
namespace {

using qpcr_genotype::Genotype;
using qpcr_genotype::GenotypeRun;
using qpcr_genotype::GenotypeWell;

// Maps each simulated truth to the call the analysis should make. A failed well is expected as no
// amplification, not as undetermined.
QpcrGenotypeCall CallOf(Genotype g) {
    switch (g) {
        case Genotype::XX: return QpcrGenotypeCall::XX;
        case Genotype::XY: return QpcrGenotypeCall::XY;
        case Genotype::YY: return QpcrGenotypeCall::YY;
        case Genotype::Ntc: return QpcrGenotypeCall::Ntc;
        case Genotype::Failed: return QpcrGenotypeCall::NoAmplification;
    }
    return QpcrGenotypeCall::Undetermined;
}

// Only XX, XY and YY count as genotypes. NTC, no amplification and undetermined wells stay out of
// the accuracy rate.
bool IsGenotype(QpcrGenotypeCall c) {
    return c == QpcrGenotypeCall::XX || c == QpcrGenotypeCall::XY || c == QpcrGenotypeCall::YY;
}

struct TruthCase {
    const char* name;
    GenotypeRun (*run)();
    const char* file;                // the example written from it, read from its path; empty: built in memory
    // Index of the run's marker whose wells must split into XX and YY with no XY; a negative value
    // skips that check.
    int markerWithoutHeterozygotes;  // -1: none
};

TEST(GenotypeTruth, SimulatedRunsAreCalledAsConstructed) {
    const TruthCase cases[] = {
        {"96 wells", qpcr_genotype::ExampleGenotypeRun96, "", -1},
        {"384 wells", qpcr_genotype::ExampleGenotypeRun384, "", 2},
        {"plate_96.qdt", qpcr_genotype::ExampleGenotypeRun96, "plate_96.qdt", -1},
        {"genotypes_384.qdx", qpcr_genotype::ExampleGenotypeRun384, "genotypes_384.qdx", 2},
    };
    for (const TruthCase& c : cases) {
        SCOPED_TRACE(c.name);
        const GenotypeRun run = c.run();
        QpcrGenotypeData data;
        std::string failure;
        // A non-empty file name reads the example from disk and checks its run against the
        // barcode. Otherwise the run is built in memory and read back, and both paths then share
        // the checks below.
        if (*c.file) {
            const std::string path = std::string(DZ_SOURCE_DIR) + "/examples/" + c.file;
            ASSERT_EQ(ReadPlateGenotypes(path.c_str(), &data, &failure), 0) << failure;
            EXPECT_EQ(data.run, run.barcode);
        } else {
            QDX2FileManager built;
            qpcr_genotype::BuildGenotypeDocument(run, built);
            ASSERT_EQ(ReadPlateGenotypes(*Reloaded(built), "run.qdx", &data, &failure), 0) << failure;
        }
        const QpcrGenotypeResult r = CallGenotypes(data);
        ASSERT_TRUE(r.ok) << r.failure;
        ASSERT_EQ(r.data.markers.size(), run.markers.size());
        ASSERT_EQ(r.data.wells.size(), run.wells.size());

        // Keyed by row, column and marker, because one well position holds one call per marker. A
        // truth well with no call reads as null here, and the assertion below catches it.
        std::map<std::tuple<int, int, size_t>, const QpcrGenotypeWell*> called;
        for (const QpcrGenotypeWell& w : r.data.wells) called[{w.row, w.column, w.marker}] = &w;
        int amplified = 0, calledRight = 0, wrongConfident = 0, wrong = 0;
        std::string missed;
        for (const GenotypeWell& t : run.wells) {
            const QpcrGenotypeWell* w = called[{t.row, t.column, t.marker}];
            ASSERT_NE(w, nullptr) << t.row << "," << t.column;
            const std::string where = w->well + " " + r.data.markers[t.marker].name + " " +
                                      QpcrGenotypeCallWords(w->call, r.data.markers[t.marker]) + " " +
                                      QpcrGenotypeFlagWords(w->flags);
            const QpcrGenotypeCall truth = CallOf(t.genotype);
            // A genotype call is wrong if the truth is ambiguous or differs. At confidence 0.95 or
            // more it is a confident error, and none of those are allowed.
            if (IsGenotype(w->call) && (t.ambiguous || w->call != truth)) {
                ++wrong;
                if (*w->confidence >= 0.95) ++wrongConfident;
                ADD_FAILURE() << "wrong call: " << where;
            }
            // Ambiguous wells must stay undetermined. NTC and failed wells must match exactly and
            // stay out of the rate.
            if (t.ambiguous) {
                EXPECT_EQ(w->call, QpcrGenotypeCall::Undetermined) << where;
            } else if (IsGenotype(truth)) {
                // Only wells whose truth is a genotype enter the rate. Each one not called right
                // is added to missed, for the failure message.
                ++amplified;
                if (w->call == truth)
                    ++calledRight;
                else
                    missed += " " + where + ";";
            } else {
                EXPECT_EQ(w->call, truth) << where;
            }
            // The stored call disagrees where its words differ from ours.
            const bool differs =
                t.stored && QpcrGenotypeCallWords(w->storedCall, r.data.markers[t.marker], w->storedCode) !=
                                QpcrGenotypeCallWords(w->call, r.data.markers[t.marker]);
            // A well that has a stored call must show it, and a well without one must show None.
            EXPECT_EQ(w->storedCall == QpcrGenotypeCall::None, !t.stored) << where;
            EXPECT_EQ((w->flags & kGenotypeDisagrees) != 0, differs) << where;
            // Where the generator made the stored call disagree and our call is right, the
            // disagreement flag must be set.
            if (qpcr_genotype::StoredDisagrees(t) && w->call == truth) {
                EXPECT_TRUE(w->flags & kGenotypeDisagrees) << where;
            }
        }
        // For example, 980 right of 1000 amplified gives 0.98, which just passes. With no
        // amplified wells the rate is 0 and the check fails.
        const double rate = amplified ? static_cast<double>(calledRight) / amplified : 0;
        std::printf("%s: %d of %d amplified wells called right (%.1f %%), %d wrong, %d wrong with confidence >= 0.95\n",
                    c.name, calledRight, amplified, 100 * rate, wrong, wrongConfident);
        EXPECT_EQ(wrongConfident, 0);
        EXPECT_GE(rate, 0.98) << "not called:" << missed;
        // That marker must form only the two homozygous clusters: xx and yy above zero, xy zero.
        if (c.markerWithoutHeterozygotes >= 0) {
            const QpcrGenotypeMarker& m = r.data.markers[static_cast<size_t>(c.markerWithoutHeterozygotes)];
            EXPECT_EQ(m.xy, 0);
            EXPECT_GT(m.xx, 0);
            EXPECT_GT(m.yy, 0);
        }
    }
}

}  // namespace
}  // namespace dz::test
