// The genotype calls: the rules on points made up for each case, small
// allelic discrimination documents read whole and broken in one place each,
// and the table and JSON of a crafted result compared whole.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dorovodoz/output/sink.h"
#include "dorovodoz/qpcr/qpcr.h"
#include "genotype_rules.h"
#include "plate_support.h"

namespace dz::test {
namespace {

namespace g = dz::qpcr::genotype;

// ----------------------------------------------------------------- rules

// A point with what it must be called: a genotype's words ("XX", "XY",
// "YY"), "undetermined", "no_amplification" or "ntc", and the flags.
struct Expected {
    // The coordinates and the NTC mark that CallMarker receives.
    g::Point point;
    std::string call;
    // The flags the call must carry; zero when none are expected.
    unsigned flags = 0;
};

// Naming the alleles X and Y turns a genotype into the short forms the cases use, so "X/X" becomes
// "XX"; other words, such as "undetermined" or "ntc", pass through unchanged.
std::string Word(QpcrGenotypeCall call) {
    QpcrGenotypeMarker m;
    m.alleleX = "X";
    m.alleleY = "Y";
    const std::string words = QpcrGenotypeCallWords(call, m);
    return words == "X/X" ? "XX" : words == "X/Y" ? "XY" : words == "Y/Y" ? "YY" : words;
}

// Points scattered round a centre: Gaussian with sd per axis.
struct Points {
    // The fixed seed makes every run scatter the same points, so the expected calls hold each
    // time.
    qpcr_run::Random rng{17};
    std::vector<Expected> points;
    void Add(int n, double x, double y, double sd, const std::string& call, bool ntc = false) {
        // Each point gets independent normal noise on both axes, scaled by sd, and no expected
        // flags.
        for (int i = 0; i < n; ++i) points.push_back({{x + sd * rng.Normal(), y + sd * rng.Normal(), ntc}, call, 0});
    }
    void One(double x, double y, const std::string& call, unsigned flags = 0) {
        // Places a single point exactly where given, with no scatter and never as an NTC.
        points.push_back({{x, y, false}, call, flags});
    }
};

// The three genotypes of a marker whose dyes differ in brightness, NTCs and
// failed wells.
void Clusters(Points& p, bool xx, bool xy, bool yy, bool controls = true) {
    // X/X sits bright on x and YY bright on y, while X/Y lies between them. X reaches 2.0 but Y
    // only 1.4, which is what makes the dyes differ in brightness.
    if (xx) p.Add(24, 2.0, 0.08, 0.05, "XX");
    if (xy) p.Add(24, 1.1, 0.75, 0.05, "XY");
    if (yy) p.Add(24, 0.06, 1.4, 0.05, "YY");
    // NTCs and failed wells both sit at the origin, and only the NTC mark tells them apart. So
    // these four are expected to be called "ntc" and the three below "no_amplification".
    if (controls) p.Add(4, 0, 0, 0.015, "ntc", true);
    // The failed wells are added even when the controls are left out.
    p.Add(3, 0, 0, 0.015, "no_amplification");
}

struct RulesCase {
    const char* name;
    std::function<void(Points&)> make;
    // Passed as CallMarker's second argument; every case in the table keeps it true.
    bool differences = true;
    double minConfidence = 0.95;
};

TEST(GenotypeRules, CallsEachCaseAsConstructed) {
    const RulesCase cases[] = {
        {"three clusters", [](Points& p) { Clusters(p, true, true, true); }},
        {"no heterozygotes", [](Points& p) { Clusters(p, true, false, true); }},
        {"one genotype only", [](Points& p) { Clusters(p, false, false, true); }},
        {"one genotype and the heterozygotes", [](Points& p) { Clusters(p, true, true, false); }},
        {"no NTCs after a pre-read", [](Points& p) { Clusters(p, true, true, true, false); }},
        {"a homozygote seen once",
         [](Points& p) {
             // One well makes no cluster: it lies far from the others.
             Clusters(p, true, true, false);
             // A lone Y/Y point forms no cluster, so it is expected to be undetermined and flagged
             // as far from any cluster.
             p.One(0.07, 1.45, "undetermined", kGenotypeFarFromCluster);
         }},
        {"far outliers",
         [](Points& p) {
             Clusters(p, true, true, true);
             // Near X/X's angle but five times as bright; between X/X and
             // X/Y in angle, nearer X/X; weak, on the heterozygotes' line.
             p.One(10.0, 0.4, "undetermined", kGenotypeFarFromCluster);
             p.One(2.0, 0.6, "undetermined", kGenotypeFarFromCluster);
             p.One(0.25, 0.17, "undetermined", kGenotypeFarFromCluster);
         }},
        {"a stray NTC",
         [](Points& p) {
             Clusters(p, true, true, true);
             // An NTC with X/X-like signal keeps the call "ntc", but it must carry the
             // NTC-amplified flag.
             p.points.push_back({{1.9, 0.1, true}, "ntc", kGenotypeNtcAmplified});
         }},
    };
    for (const RulesCase& c : cases) {
        SCOPED_TRACE(c.name);
        Points p;
        c.make(p);
        std::vector<g::Point> points;
        for (const Expected& e : p.points) points.push_back(e.point);
        // One call is expected per point, in input order, so the calls line up with p.points by
        // index.
        const g::MarkerCalls calls = g::CallMarker(points, c.differences, c.minConfidence);
        ASSERT_EQ(calls.calls.size(), points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            SCOPED_TRACE("point " + std::to_string(i));
            EXPECT_EQ(Word(calls.calls[i].call), p.points[i].call);
            EXPECT_EQ(QpcrGenotypeFlagWords(calls.calls[i].flags), QpcrGenotypeFlagWords(p.points[i].flags));
            // A call of two letters is a genotype, and only a genotype must have a confidence of
            // at least 0.95. The dereference relies on a genotype always carrying one.
            if (p.points[i].call.size() == 2) {
                EXPECT_GE(*calls.calls[i].confidence, 0.95);
            }
        }
    }
}

// Two broad clusters that overlap, and a well between them where both
// are about as likely: the minimum confidence decides.
TEST(GenotypeRules, MinimumConfidenceDecidesBetweenOverlappingClusters) {
    const struct {
        double minConfidence;
        const char* call;
        const char* flags;
    } cases[] = {
        {0.95, "undetermined", "low_confidence"}, {0.0, "", ""},  // called, either way
    };
    for (const auto& c : cases) {
        Points p;
        // The clusters have an sd of 0.25, five times the usual, so they overlap, and the point at
        // (1.5, 0.8) falls between X/X and X/Y.
        p.Add(30, 2.0, 0.15, 0.25, "XX");
        p.Add(30, 1.2, 1.2, 0.25, "XY");
        p.Add(4, 0, 0, 0.015, "ntc", true);
        p.One(1.5, 0.8, "");
        std::vector<g::Point> points;
        for (const Expected& e : p.points) points.push_back(e.point);
        // Only the last point, the one between the clusters, is examined.
        const g::PointCall last = g::CallMarker(points, true, c.minConfidence).calls.back();
        ASSERT_TRUE(last.confidence);
        // Its confidence is below 0.95 in both cases. With a minimum of 0.95 it becomes
        // undetermined with low_confidence; with 0 it keeps a genotype and carries no flag.
        EXPECT_LT(*last.confidence, 0.95);
        EXPECT_EQ(QpcrGenotypeFlagWords(last.flags), c.flags);
        // An empty expected call accepts either X/X or X/Y.
        if (*c.call)
            EXPECT_EQ(Word(last.call), c.call);
        else
            EXPECT_TRUE(last.call == QpcrGenotypeCall::XX || last.call == QpcrGenotypeCall::XY);
    }
}

// Signals at the ends of the numbers: every well gets a call, a genotype
// only with its confidence, and a confidence only from 0 to 1.
TEST(GenotypeRules, ExtremeSignalsStillGetCalls) {
    // The cases cover huge and tiny magnitudes, a subnormal value (1e-310), negative signals,
    // identical points, and a single point.
    const std::vector<std::vector<std::pair<double, double>>> cases = {
        {{1e300, 1e-300}, {1e300, 1e300}, {-1e300, 5}, {0, 0}, {1e-300, 1e300}},
        {{2, 0.1}, {2.1, 0.1}, {1e-310, 0}, {-2, -0.1}, {0.1, 2}, {0.1, 2.1}},
        {{1, 1}, {1, 1}, {1, 1}},
        {{0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<g::Point> points;
        for (const auto& [x, y] : c) points.push_back({x, y, false});
        points.push_back({0.0, 0.0, true});
        const g::MarkerCalls calls = g::CallMarker(points, true, 0.95);
        ASSERT_EQ(calls.calls.size(), points.size());
        for (const g::PointCall& call : calls.calls) {
            const bool genotype = call.call == QpcrGenotypeCall::XX || call.call == QpcrGenotypeCall::XY ||
                                  call.call == QpcrGenotypeCall::YY;
            // A confidence, when present, must lie between 0 and 1 inclusive.
            EXPECT_TRUE(!call.confidence || (*call.confidence >= 0 && *call.confidence <= 1));
            // A genotype call implies a confidence of at least the 0.95 minimum.
            EXPECT_TRUE(!genotype || *call.confidence >= 0.95);
        }
        EXPECT_EQ(calls.calls.back().call, QpcrGenotypeCall::Ntc);
    }
}

// Without NTCs and without a pre-read, the wells that did not amplify sit
// at the probes' own light: the origin is found there.
TEST(GenotypeRules, OriginWithoutControlsOrPreRead) {
    Points p;
    Clusters(p, true, true, true, false);
    std::vector<g::Point> points;
    for (Expected e : p.points) {
        // Every point is shifted by (0.5, 0.4), failed wells included; the points are copies, so
        // p.points keeps the originals and their expected calls.
        e.point.x = *e.point.x + 0.5;
        e.point.y = *e.point.y + 0.4;
        points.push_back(e.point);
    }
    // The second argument false means no pre-read, and there are no NTCs, so the origin must come
    // from the wells that did not amplify.
    const g::MarkerCalls calls = g::CallMarker(points, false, 0.95);
    // The origin found must be the shift, within 0.05.
    EXPECT_NEAR(calls.origin.x, 0.5, 0.05);
    EXPECT_NEAR(calls.origin.y, 0.4, 0.05);
    // The shift must leave every call unchanged.
    for (size_t i = 0; i < points.size(); ++i) EXPECT_EQ(Word(calls.calls[i].call), p.points[i].call) << i;
}

TEST(GenotypeRules, OriginAndNoiseFromTheLowerHalfOfTheControls) {
    // NTCs at (0.1, 0.2) give or take 0.01, two of them amplified: the
    // lower three give the origin.
    const std::vector<double> ntcX = {0.11, 0.09, 2.5, 0.10, 0.3}, ntcY = {0.21, 0.19, 0.3, 0.20, 1.9};
    // The wells are two X/X points and one Y/Y point; they set the distances behind the noise
    // floor.
    const std::vector<double> x = {2, 2, 0.1}, y = {0.1, 0.1, 1.5};
    const g::Origin o = g::FindOrigin(ntcX, ntcY, x, y, true);
    EXPECT_TRUE(o.fromControls);
    // Sorted per axis, the lower three are x = 0.09, 0.10, 0.11 and y = 0.19, 0.20, 0.21. The
    // amplified controls at 2.5 and 1.9 drop out, which leaves 0.10 and 0.20.
    EXPECT_NEAR(o.x, 0.10, 1e-12);
    EXPECT_NEAR(o.y, 0.20, 1e-12);
    // The floor: 1 % of the 90th percentile of the wells' distances.
    EXPECT_GT(o.noise, 0.018);
    EXPECT_LT(o.noise, 0.03);
}

// ------------------------------------------------------------- documents

// A well of a small allelic discrimination plate: its task, the detectors
// its tasks name, and the copies of each allele.
struct AdWell {
    std::string task;
    // By default a well names both allele detectors; a well listing only "A" yields a
    // single-detector well.
    std::vector<std::string> detectors = {"A", "G"};
    double copiesA = 0, copiesG = 0;
};

// One row of wells read three times: a pre-read, a cycle, a post-read that
// stands near the plateau. Allele A is read by FAM, G by VIC, beside ROX.
qpcr_run::RunPlan AdPlan(const std::vector<AdWell>& wells) {
    qpcr_run::RunPlan plan;
    // One row, one column per well, and three readings.
    plan.rows = 1;
    plan.columns = static_cast<int>(wells.size());
    plan.cycles = 3;
    plan.barcode = "AD-1";
    // Clearing drops any wells the default plan holds, so the plate has exactly the wells given.
    plan.wells.clear();
    for (size_t i = 0; i < wells.size(); ++i) {
        qpcr_run::WellPlan w;
        w.column = static_cast<int>(i);
        // NTC wells are named "NTC" and the others S1, S2 and so on by their 1-based position.
        w.sample = wells[i].task == "NTC" ? "NTC" : "S" + std::to_string(i + 1);
        w.task = wells[i].task;
        for (const std::string& d : wells[i].detectors)
            w.targets.push_back({d, d == "A" ? "FAM" : "VIC", {d == "A" ? wells[i].copiesA : wells[i].copiesG, 1.9}});
        plan.wells.push_back(w);
    }
    return plan;
}

// Twelve wells: three A/A at 1e12 copies of A, three A/G at 5e11 of each, three G/G, two NTCs, and
// one well that reads only A, which becomes A12, single_detector.
const std::vector<AdWell> kSmallPlate = {
    {"Unknown", {"A", "G"}, 1e12, 0},    {"Unknown", {"A", "G"}, 1e12, 0},    {"Unknown", {"A", "G"}, 1e12, 0},
    {"Unknown", {"A", "G"}, 5e11, 5e11}, {"Unknown", {"A", "G"}, 5e11, 5e11}, {"Unknown", {"A", "G"}, 5e11, 5e11},
    {"Unknown", {"A", "G"}, 0, 1e12},    {"Unknown", {"A", "G"}, 0, 1e12},    {"Unknown", {"A", "G"}, 0, 1e12},
    {"NTC", {"A", "G"}, 0, 0},           {"NTC", {"A", "G"}, 0, 0},           {"Unknown", {"A"}, 1e12, 0},
};

MarkerRecord Marker(const char* name, const char* x, const char* y) {
    MarkerRecord m;
    m.name = CString(name);
    m.alleleX = CString(x);
    m.alleleY = CString(y);
    return m;
}

// A stored call: the well's row and column, then the slots' marker, code
// and confidence.
PlateItem* StoredCallItem(int row, int column, const char* marker1, int code1, float confidence1,
                          const char* marker2 = "", int code2 = 0) {
    // The cell is allocated here and handed back as a raw pointer; the caller adds it to a list,
    // as AdDocument does.
    auto* cell = new AnalysisCellList;
    cell->AddChild(new ShortItem("ADRw", static_cast<uint16_t>(row)));
    cell->AddChild(new ShortItem("ADCl", static_cast<uint16_t>(column)));
    cell->AddChild(new CellStringItem("ADM1", CString(marker1)));
    cell->AddChild(new ShortItem("Typ1", static_cast<uint16_t>(code1)));
    cell->AddChild(new FloatItem("Cfd1", confidence1));
    // The method of slot 1 is always 0, and slot 2 always has confidence 0.5 and method 1.
    cell->AddChild(new ShortItem("Met1", 0));
    cell->AddChild(new CellStringItem("ADM2", CString(marker2)));
    cell->AddChild(new ShortItem("Typ2", static_cast<uint16_t>(code2)));
    cell->AddChild(new FloatItem("Cfd2", 0.5f));
    cell->AddChild(new ShortItem("Met2", 1));
    return cell;
}

struct AdSettings {
    // Pre-read and post-read are on by default, with the single marker M1 over alleles A and G.
    int8_t preRead = 1, postRead = 1;
    std::vector<MarkerRecord> markers = {Marker("M1", "A", "G")};
};

// The small plate as an allelic discrimination document: its settings and
// markers, stored calls for A1 (agreeing), D1 (X/X where ours is X/Y) and
// C1 (slot 2, an unknown code), then a change of its own.
std::unique_ptr<QDX2FileManager> AdDocument(const std::vector<AdWell>& wells, const AdSettings& settings,
                                            const Change& change = nullptr) {
    const qpcr_run::RunPlan plan = AdPlan(wells);
    qpcr_run::PlateDocumentParts parts;
    parts.assay = "AllD";
    parts.detectors = {{"A", "FAM", "NFQ-MGB", "allele A", {0, 0, 255}},
                       {"G", "VIC", "NFQ-MGB", "allele G", {0, 255, 0}}};
    parts.program = "Stage 1: pre-read\nStage 2: 3 cycles\n";
    return PlateOf(plan, qpcr_run::PlateModel(), parts, [&](QDX2FileManager& doc) {
        GlobalSettingsRecord s;
        s.reference = CString("ROX");
        s.preRead = settings.preRead;
        s.postRead = settings.postRead;
        // Replaces the document's GLBL with one holding ROX and this case's read flags.
        doc.RemoveItem(doc.FindItem("GLBL"));
        doc.AddItem(GlobalSettingsList::FromSettings(s));
        // An empty marker list adds no marker item, which is how the no-markers case is built.
        if (!settings.markers.empty()) doc.AddItem(MarkerList::FromRecords(settings.markers));
        auto* stored = new AnalysisPlateList;
        // Row 0, column 0 is A1: code 1 is shown as A/A, and it agrees with the call.
        stored->AddChild(StoredCallItem(0, 0, "M1", 1, 0.99f));
        // Column 3 is A4, which the analysis calls A/G, so the stored A/A disagrees.
        stored->AddChild(StoredCallItem(0, 3, "M1", 1, 0.97f));
        // Column 2 is A3. Slot 1 names M0, which has no row, and gives the note about a call left
        // aside; slot 2's M1 with code 9 shows as "code 9".
        stored->AddChild(StoredCallItem(0, 2, "M0", 2, 0.9f, "M1", 9));
        doc.AddItem(stored);
        // The case's own change runs last, so it can remove or alter anything built above.
        if (change) change(doc);
    });
}

// One line per well of the calls: well, marker, call, stored call, flags,
// and whether x and y were read; then the markers' failures and the notes.
std::string Describe(const QpcrGenotypeResult& r) {
    std::string out;
    for (const QpcrGenotypeWell& w : r.data.wells) {
        const QpcrGenotypeMarker& m = r.data.markers[w.marker];
        // The stored code is passed so an unknown code prints as "code 9", and a well missing x or
        // y ends with " unread".
        out += w.well + " " + m.name + " " + w.sampleType + " " + QpcrGenotypeCallWords(w.call, m) + " [" +
               QpcrGenotypeCallWords(w.storedCall, m, w.storedCode) + "] " + QpcrGenotypeFlagWords(w.flags) +
               (w.x && w.y ? "" : " unread") + "\n";
    }
    for (const QpcrGenotypeMarker& m : r.data.markers)
        if (!m.failure.empty()) out += "failure " + m.name + ": " + m.failure + "\n";
    for (const std::string& n : r.notes) out += "note: " + n + "\n";
    return out;
}

TEST(GenotypeDocument, ReadsAndCallsTheSmallPlate) {
    auto doc = AdDocument(kSmallPlate, AdSettings());
    QpcrGenotypeData data;
    std::string failure;
    // Returns 0 on success, with the failure text empty.
    ASSERT_EQ(ReadPlateGenotypes(*doc, "small.qdt", &data, &failure), 0) << failure;
    EXPECT_EQ(data.run, "AD-1");
    ASSERT_EQ(data.markers.size(), 1u);
    EXPECT_EQ(data.markers[0].dyeX, "FAM");
    EXPECT_EQ(data.markers[0].dyeY, "VIC");
    const QpcrGenotypeResult r = CallGenotypes(data);
    ASSERT_TRUE(r.ok) << r.failure;
    EXPECT_EQ(Describe(r),
              "A1 M1 unkn A/A [A/A] \n"
              "A2 M1 unkn A/A [] \n"
              "A3 M1 unkn A/A [code 9] disagrees\n"
              "A4 M1 unkn A/G [A/A] disagrees\n"
              "A5 M1 unkn A/G [] \n"
              "A6 M1 unkn A/G [] \n"
              "A7 M1 unkn G/G [] \n"
              "A8 M1 unkn G/G [] \n"
              "A9 M1 unkn G/G [] \n"
              "A10 M1 ntc ntc [] \n"
              "A11 M1 ntc ntc [] \n"
              "A12 M1 unkn undetermined [] single_detector unread\n"
              "note: the stored calls (ADPl) hold 1 call for a well and marker that no row of the genotypes has; "
              "left aside\n");
    const QpcrGenotypeMarker& m = r.data.markers[0];
    // Of the 12 wells, 9 get a genotype, 2 are NTCs and A12 is undetermined.
    EXPECT_EQ(m.wells, 12);
    EXPECT_EQ(m.xx + m.xy + m.yy, 9);
    EXPECT_EQ(m.ntc, 2);
    EXPECT_EQ(m.undetermined, 1);
}

struct DocumentCase {
    const char* name;
    AdSettings settings;
    Change change;
    std::vector<AdWell> wells;
    const char* failure;  // the reading's failure; empty: it reads
    const char* line;     // a line the description of the calls holds
};

TEST(GenotypeDocument, BadInputFailsOrIsFlagged) {
    // Each of these settings changes one thing from the default.
    AdSettings noPost, noPre, noMarkers, missing;
    noPost.postRead = 0;
    noPre.preRead = 0;
    noMarkers.markers.clear();
    // M2's alleles C and T have no detector in the document, so M2 fails while M1 is still called.
    missing.markers.push_back(Marker("M2", "C", "T"));
    std::vector<AdWell> namesC = kSmallPlate;
    // The third well also names a detector "C", so the plan holds that name while the document's
    // detector list has only A and G.
    namesC[2].detectors.push_back("C");
    const std::vector<DocumentCase> cases = {
        {"a marker whose detectors are missing", missing, nullptr, namesC, "",
         "failure M2: no detector (DETL) is named C (allele X)"},
        {"the other marker is still called", missing, nullptr, namesC, "", "A7 M1 unkn G/G [] "},
        {"a dye absent from the calibration", AdSettings(),
         [](QDX2FileManager& doc) {
             auto* pdye = CalibrationOf<PureDyeCalibrationItem>(doc, "PDYE");
             // Erasing the second pure-dye spectrum leaves VIC without one, as the expected
             // failure states.
             pdye->dyes.erase(pdye->dyes.begin() + 1);
         },
         kSmallPlate, "", "failure M1: the reporter VIC of the detector G (allele Y) has no pure-dye spectrum (PDYE)"},
        {"its marker is not called", AdSettings(),
         [](QDX2FileManager& doc) {
             auto* pdye = CalibrationOf<PureDyeCalibrationItem>(doc, "PDYE");
             pdye->dyes.erase(pdye->dyes.begin() + 1);
         },
         kSmallPlate, "", "note: marker M1 is not called: the reporter VIC"},
        {"no post-read", noPost, nullptr, kSmallPlate, "no post-read: ", ""},
        {"no pre-read", noPre, nullptr, kSmallPlate, "", "A1 M1 unkn A/A [A/A] no_pre_read\n"},
        {"a well with a single detector", AdSettings(), nullptr, kSmallPlate, "",
         "A12 M1 unkn undetermined [] single_detector unread\n"},
        {"an AllD document without markers", noMarkers, nullptr, kSmallPlate,
         "no markers: not an allelic discrimination plate", ""},
        {"a template", AdSettings(), [](QDX2FileManager& doc) { doc.RemoveItem(doc.FindItem("RAWa")); }, kSmallPlate,
         "no raw readings: a template", ""},
        {"a calibration that cannot be used", AdSettings(),
         [](QDX2FileManager& doc) { SpectrumOf(doc, "VIC") = SpectrumOf(doc, "FAM"); }, kSmallPlate,
         "the dye matrix is singular: the spectra of FAM and VIC are alike", ""},
        {"no calibration", AdSettings(), [](QDX2FileManager& doc) { doc.RemoveItem(doc.FindItem("CALI")); },
         kSmallPlate, "no calibration: the document holds no calibration list (CALI)", ""},
        {"positions that miss a well", AdSettings(),
         [](QDX2FileManager& doc) {
             // Dropping the last position leaves 11 positions for 12 wells.
             ChangeReadings(
                 doc, [](std::vector<uint16_t>& p) { p.pop_back(); }, nullptr);
         },
         kSmallPlate, "the raw readings hold 11 positions, the plate 12 wells", ""},
    };
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = AdDocument(c.wells, c.settings, c.change);
        QpcrGenotypeData data;
        std::string failure;
        const int status = ReadPlateGenotypes(*doc, "bad.qdt", &data, &failure);
        // A case with a failure must return -1, with the message starting with that text (rfind at
        // 0) and no wells read.
        if (*c.failure) {
            EXPECT_EQ(status, -1);
            EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
            EXPECT_TRUE(data.wells.empty());
            continue;
        }
        ASSERT_EQ(status, 0) << failure;
        const std::string described = Describe(CallGenotypes(data));
        // Otherwise the reading succeeds and the description of the calls must contain the line.
        EXPECT_NE(described.find(c.line), std::string::npos) << described;
    }
}

TEST(GenotypeDocument, OptionsOutsideTheirRangeFail) {
    QpcrGenotypeData data;
    data.markers.resize(1);
    // NaN is included, so the range check has to reject it as well as values below 0 and above 1.
    for (double bad : {-0.1, 1.5, std::nan("")}) {
        QpcrGenotypeOptions options;
        options.minConfidence = bad;
        const QpcrGenotypeResult r = CallGenotypes(data, options);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.failure.find("is not between 0 and 1"), std::string::npos);
    }
    // Empty data fails for want of markers even with the default options.
    EXPECT_EQ(CallGenotypes(QpcrGenotypeData()).failure, "no markers: not an allelic discrimination plate");
}

// --------------------------------------------------------------- outputs

QpcrGenotypeResult CraftedResult() {
    QpcrGenotypeResult r;
    r.ok = true;
    r.data.run = "AD-1";
    QpcrGenotypeMarker m;
    // The tab in the name becomes a space in the table ("rs1 x") and is escaped as \t in the JSON.
    m.name = "rs1\tx";
    m.alleleX = "A";
    m.alleleY = "G";
    m.dyeX = "FAM";
    m.dyeY = "VIC";
    m.originX = 0.0125;
    m.originY = -0.003;
    m.noise = 0.02;
    m.wells = 3;
    m.xx = 1;
    m.ntc = 1;
    m.undetermined = 1;
    r.data.markers.push_back(m);
    // The failed marker has only a name, alleles and a failure; the JSON shows empty dyes and zero
    // counts for it.
    QpcrGenotypeMarker failed;
    failed.name = "rs2";
    failed.alleleX = "C";
    failed.alleleY = "T";
    failed.failure = "no detector (DETL) is named C (allele X)";
    r.data.markers.push_back(failed);
    QpcrGenotypeWell a;
    a.run = "AD-1";
    a.well = "A1";
    a.row = 0;
    a.column = 0;
    a.sample = "S 1";
    a.sampleType = "unkn";
    // Signals print with four decimals, so 1.23456 becomes 1.2346 and 0.99991 becomes 0.9999.
    a.x = 1.23456;
    a.y = 0.01;
    a.call = QpcrGenotypeCall::XX;
    a.confidence = 0.99991;
    a.storedCall = QpcrGenotypeCall::XY;
    a.storedConfidence = 0.5;
    a.flags = kGenotypeDisagrees | kGenotypeSaturated;
    QpcrGenotypeWell b = a;
    b.well = "A2";
    b.column = 1;
    b.sample = "NTC";
    b.sampleType = "ntc";
    b.x = 0.0;
    // -0.00004 prints as 0.0000 in both outputs, with no minus sign.
    b.y = -0.00004;
    b.call = QpcrGenotypeCall::Ntc;
    b.confidence.reset();
    // Other, together with the stored code 7, prints as "code 7".
    b.storedCall = QpcrGenotypeCall::Other;
    b.storedCode = 7;
    b.storedConfidence.reset();
    b.flags = 0;
    QpcrGenotypeWell c = b;
    c.well = "B1";
    c.row = 1;
    c.column = 0;
    c.sample = "S 2";
    c.sampleType = "unkn";
    // Without x and y, the table leaves empty cells and the JSON writes null.
    c.x.reset();
    c.y.reset();
    c.call = QpcrGenotypeCall::Undetermined;
    // None leaves the stored-call cell empty and writes null in the JSON.
    c.storedCall = QpcrGenotypeCall::None;
    c.flags = kGenotypeSingleDetector;
    r.data.wells = {a, b, c};
    r.notes.push_back("marker rs2 is not called: no detector (DETL) is named C (allele X)");
    return r;
}

TEST(GenotypeOutputs, TableOfACraftedResult) {
    CMemorySink sink;
    WriteGenotypeTable(CraftedResult(), sink);
    // The failed marker has no wells, so it gets no row, and the notes do not appear in the table.
    EXPECT_EQ(sink.Take(),
              "well\tsample\tmarker\tallele_x\tallele_y\tx\ty\tcall\tconfidence\tstored_call\tflags\n"
              "A1\tS 1\trs1 x\tA\tG\t1.2346\t0.0100\tA/A\t0.9999\tA/G\tdisagrees,saturated\n"
              "A2\tNTC\trs1 x\tA\tG\t0.0000\t0.0000\tntc\t\tcode 7\t\n"
              "B1\tS 2\trs1 x\tA\tG\t\t\tundetermined\t\t\tsingle_detector\n");
}

TEST(GenotypeOutputs, JsonOfACraftedResult) {
    // Well figures print with four decimals while marker figures such as 0.0125 print as they are.
    // Absent optionals become null, and flags become an array of words.
    EXPECT_EQ(QpcrGenotypeJson(CraftedResult()),
              R"j({"ok":true,"failure":null,"run":"AD-1","markers":[)j"
              R"j({"name":"rs1\tx","allele_x":"A","allele_y":"G","dye_x":"FAM","dye_y":"VIC","failure":null,)j"
              R"j("origin_x":0.0125,"origin_y":-0.003,"noise":0.02,"wells":3,"xx":1,"xy":0,"yy":0,)j"
              R"j("undetermined":1,"no_amplification":0,"ntc":1},)j"
              R"j({"name":"rs2","allele_x":"C","allele_y":"T","dye_x":"","dye_y":"",)j"
              R"j("failure":"no detector (DETL) is named C (allele X)","origin_x":0,"origin_y":0,"noise":0,)j"
              R"j("wells":0,"xx":0,"xy":0,"yy":0,"undetermined":0,"no_amplification":0,"ntc":0}],)j"
              R"j("wells":[{"well":"A1","row":0,"column":0,"sample":"S 1","sample_type":"unkn","marker":"rs1\tx",)j"
              R"j("x":1.2346,"y":0.0100,"call":"A/A","confidence":0.9999,"stored_call":"A/G",)j"
              R"j("stored_confidence":0.5000,"flags":["disagrees","saturated"]},)j"
              R"j({"well":"A2","row":0,"column":1,"sample":"NTC","sample_type":"ntc","marker":"rs1\tx",)j"
              R"j("x":0.0000,"y":0.0000,"call":"ntc","confidence":null,"stored_call":"code 7",)j"
              R"j("stored_confidence":null,"flags":[]},)j"
              R"j({"well":"B1","row":1,"column":0,"sample":"S 2","sample_type":"unkn","marker":"rs1\tx",)j"
              R"j("x":null,"y":null,"call":"undetermined","confidence":null,"stored_call":null,)j"
              R"j("stored_confidence":null,"flags":["single_detector"]}],)j"
              R"j("notes":["marker rs2 is not called: no detector (DETL) is named C (allele X)"]})j");
}

}  // namespace
}  // namespace dz::test
