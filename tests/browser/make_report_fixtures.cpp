// Writes the trace files the browser test of the HTML report needs beyond
// the examples, with the library's own writing side (the tests' trace builder):
//   script-sample.fsa  a sample name that would end a script block
//   img-sample.fsa     a sample name that would open an element
//   large.fsa          five analysed channels of 200,000 samples, a base call
//                      every 12 scans (32-bit peak locations) with qualities
//
// and, with --qpcr, a report folder of pages of qPCR results made by hand
// from the simulated run of the examples (no analysis runs), with their
// index and the shared files:
//   plate_96.qdt.html  the example plate with the run's results, a model
//                      melt of its wells and relative quantities
//   hostile.rdml.html  two runs whose run, target and sample names are
//                      markup, the second without plate places, with a
//                      model melt and relative quantities of such names
//   melt.rdml.html     the model melt of the plate's wells alone
//   large.rdml.html    384 wells, two targets, 45 cycles
//   failed.rdml.html   an analysis that failed
//   empty.rdml.html    results without curves
//   odd.rdml.html      numbers no analysis gives: not finite, far out,
//                      cycles backwards, a curve without values
//   genotypes_96.qdt.html  the example plate with genotype calls made by
//                      hand: three clusters with NTCs, a failed well and
//                      wells between the clusters; a marker of hostile
//                      names that failed; a marker of one genotype only
//   genotypes_384.qdx.html  the simulated allelic discrimination run of 384
//                      wells (four markers, one without heterozygotes),
//                      read and called by the library
// and the amplification and melt plots of the plate's results and of the
// two runs (plate_96.amplification.svg, hostile.melt.svg, ...), and the
// cluster plots of the genotype calls (genotypes_96.genotypes.svg,
// genotypes_384.genotypes.svg).
//
//   make_report_fixtures <output directory>
//   make_report_fixtures --qpcr <report directory> <examples directory>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "dorovodoz/export/exports.h"
#include "dorovodoz/render/html.h"
#include "dorovodoz/render/svg.h"
#include "dorovodoz/trace/tdfile.h"
#include "qpcr_genotype.h"
#include "qpcr_result.h"
#include "render/model_melt.h"
#include "support/trace_fixtures.h"

namespace {

struct Run {
    const char* file;
    const char* sample;
    int dyes;
    int scans;
    bool raw;  // raw channels as well as analysed ones
};

// A run with one peak per base about 12 scans apart in its base's dye.
bool WriteRun(const std::string& dir, const Run& run) {
    static const char* kDyeNames[5] = {"Dye-B", "Dye-G", "Dye-Y", "Dye-R", "Dye-O"};
    static const int kRaw[5] = {1, 2, 3, 4, 105};
    static const int kAnalysed[5] = {9, 10, 11, 12, 205};
    const char kBases[] = "GATC";
    uint32_t seed = 2463534242u;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };

    std::vector<std::vector<double>> signal(static_cast<size_t>(run.dyes), std::vector<double>(run.scans, 0.0));
    std::string bases, qualities;
    std::vector<int32_t> positions;
    for (int scan = 100; scan < run.scans - 40; scan += 11 + static_cast<int>(next() % 3)) {
        int dye = static_cast<int>(next() % 4);
        double height = 300 + next() % 2200;
        for (int k = -12; k <= 12; ++k) signal[dye][scan + k] += height * std::exp(-(k * k) / 10.0);
        bases += kBases[dye];
        positions.push_back(scan);
        qualities += static_cast<char>(std::min(60.0, 6 + height / 60));
    }
    if (run.dyes == 5)
        for (int scan = 200; scan < run.scans - 20; scan += 240)
            for (int k = -12; k <= 12; ++k) signal[4][scan + k] += 1500 * std::exp(-(k * k) / 10.0);

    const std::string path = dir + "/" + run.file;
    dz::test::TraceBuilder w(path, 4, 64);
    for (int d = 0; d < run.dyes; ++d) {
        std::vector<int16_t> analysed(run.scans), raw(run.scans);
        for (int s = 0; s < run.scans; ++s) {
            double noise = static_cast<double>(next() % 9) - 4;
            analysed[s] = static_cast<int16_t>(std::lround(signal[d][s] + noise));
            raw[s] = static_cast<int16_t>(std::lround(signal[d][s] + 300 + 100 * d + 60 * std::sin(s / 500.0) + noise));
        }
        if (run.raw) w.Shorts("DATA", kRaw[d], raw);
        w.Shorts("DATA", kAnalysed[d], analysed);
        w.PString("DyeN", d + 1, kDyeNames[d]);
    }
    w.Chars("PBAS", 1, bases);
    w.Longs("PLOC", 1, positions);  // 32-bit: the large run's scans pass 32767
    w.Chars("PCON", 1, qualities);
    w.PString("SMPL", 1, run.sample);
    w.PString("MCHN", 1, "CE-Unit-07");
    w.Date("RUND", 1, 2026, 11, 3);
    w.Time("RUNT", 1, 9, 41, 5, 0);
    w.Shorts("Dye#", 1, {static_cast<int16_t>(run.dyes)});
    int16_t status = w.status();
    if (int16_t closed = w.Close(); status == 0) status = closed;
    if (status != 0) std::fprintf(stderr, "make_report_fixtures: %s: error %d\n", path.c_str(), status);
    return status == 0;
}

// A page into the report folder, and its row of the index.
bool WritePage(const std::string& dir, const std::string& name, const std::string& input, const QpcrResult& result,
               std::vector<ReportIndexRow>* rows, const QpcrMeltResult* melt = nullptr,
               const QpcrRqResult* rq = nullptr, bool amplification = true) {
    ReportPageContext context;
    context.page = name + ".html";
    context.qpcr = amplification ? &result : nullptr;
    context.melt = melt;
    context.rq = rq;
    CFileSink sink(dir + "/" + context.page);
    const bool plate = name.find(".qd") != std::string::npos;
    ReportPageResult page =
        plate ? WritePlatePage(input.c_str(), sink, context) : WriteQpcrPage(input.c_str(), sink, context);
    if (sink.Close() != 0 || page.status != 0) {
        std::fprintf(stderr, "make_report_fixtures: %s: %s\n", name.c_str(), page.failure.c_str());
        return false;
    }
    ReportIndexRow row;
    row.path = input;
    row.kind = plate ? "plate" : "rdml";
    row.status = page.damage.empty() ? "ok" : page.damage;
    if (plate) {
        row.summary = SummarizeFile(input.c_str());
    } else {
        row.summary.path = input;
        row.summary.kind = row.kind;
        row.summary.status = row.status;
    }
    row.report = page.row;
    row.report.page = context.page;
    row.report.name = name;
    rows->push_back(row);
    return true;
}

// Genotype calls by hand on a plate of 96 wells: marker SNP-1 in columns
// 1 to 10 (three clusters, the NTCs in column 10, a well that did not
// amplify, wells between the clusters left undetermined, stored calls of
// which one differs), a marker of hostile names that could not be called,
// and a marker of one genotype only in columns 11 and 12.
QpcrGenotypeResult GenotypesOf96() {
    QpcrGenotypeResult r;
    r.ok = true;
    r.data.run = "plate_96.qdt";
    const std::string hostile = "\"><img src=x onerror=alert(1)>";
    QpcrGenotypeMarker snp1, failed, single;
    snp1.name = "SNP-1";
    snp1.alleleX = "A";
    snp1.alleleY = "G";
    snp1.dyeX = "FAM";
    snp1.dyeY = "VIC";
    failed.name = hostile;
    failed.alleleX = "<b>C</b>";
    failed.alleleY = "T&";
    failed.failure = "no detector named <b>C</b>";
    single.name = "SNP-3 <i>";
    single.alleleX = "C";
    single.alleleY = "T";
    single.dyeX = "FAM";
    single.dyeY = "VIC";
    r.data.markers = {snp1, failed, single};
    uint32_t seed = 12345u;
    auto noise = [&seed](double spread) {
        seed = seed * 1664525u + 1013904223u;
        return (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 2 * spread;
    };
    const double centres[3][2] = {{2.0, 0.3}, {1.3, 1.3}, {0.3, 2.0}};
    const QpcrGenotypeCall calls[3] = {QpcrGenotypeCall::XX, QpcrGenotypeCall::XY, QpcrGenotypeCall::YY};
    auto well = [&r](size_t marker, int row, int column) -> QpcrGenotypeWell& {
        QpcrGenotypeWell w;
        w.run = r.data.run;
        w.well = std::string(1, static_cast<char>('A' + row)) + std::to_string(column + 1);
        w.row = row;
        w.column = column;
        w.sample = "Sample " + std::to_string(row * 12 + column + 1);
        w.sampleType = "unkn";
        w.marker = marker;
        r.data.wells.push_back(w);
        return r.data.wells.back();
    };
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 10; ++column) {
            QpcrGenotypeWell& w = well(0, row, column);
            if (row == 0 && column == 0) w.sample = "</script><script>alert(1)</script>";
            if (column == 9) {
                w.sampleType = "ntc";
                w.sample = "NTC";
                w.x = 0.05 + noise(0.03);
                w.y = 0.05 + noise(0.03);
                w.call = QpcrGenotypeCall::Ntc;
            } else if (row == 7 && column == 8) {
                w.x = 0.08;
                w.y = 0.02;
                w.call = QpcrGenotypeCall::NoAmplification;
            } else if ((row == 3 || row == 6) && column == 4) {
                w.x = 1.7 + noise(0.05);
                w.y = 0.8 + noise(0.05);
                w.call = QpcrGenotypeCall::Undetermined;
                w.confidence = 0.61;
                w.flags = kGenotypeLowConfidence;
            } else {
                const int k = (row * 10 + column) % 3;
                w.x = centres[k][0] + noise(0.15);
                w.y = centres[k][1] + noise(0.15);
                w.call = calls[k];
                w.confidence = 0.99 + noise(0.009);
            }
            if (row == 1) {
                w.storedCall = w.call;
                w.storedConfidence = 0.97;
            }
        }
    // One stored call that differs from ours.
    r.data.wells[12].storedCall = QpcrGenotypeCall::YY;
    r.data.wells[12].flags |= kGenotypeDisagrees;
    for (int row = 0; row < 8; ++row)
        for (int column = 10; column < 12; ++column) {
            QpcrGenotypeWell& w = well(2, row, column);
            const bool ntc = row == 7;
            w.sampleType = ntc ? "ntc" : "unkn";
            w.x = ntc ? 0.04 + noise(0.02) : 2.1 + noise(0.2);
            w.y = ntc ? 0.04 + noise(0.02) : 0.25 + noise(0.08);
            w.call = ntc ? QpcrGenotypeCall::Ntc : QpcrGenotypeCall::XX;
            if (!ntc) w.confidence = 0.999;
        }
    for (QpcrGenotypeMarker& m : r.data.markers) m.wells = 0;
    for (const QpcrGenotypeWell& w : r.data.wells) ++r.data.markers[w.marker].wells;
    return r;
}

// Relative quantities of the samples of a result by hand: a calibrator at
// 1, quantities above and below it with their intervals, and a sample
// without a Cq.
QpcrRqResult RqOf(const QpcrResult& result) {
    QpcrRqResult rq;
    rq.ok = true;
    std::vector<std::string> samples, targets;
    for (const QpcrWell& w : result.wells) {
        if (std::find(samples.begin(), samples.end(), w.sample) == samples.end()) samples.push_back(w.sample);
        if (std::find(targets.begin(), targets.end(), w.target) == targets.end()) targets.push_back(w.target);
    }
    if (targets.size() < 2 || samples.size() < 4) return rq;
    rq.references = {targets.back()};
    rq.calibrator = samples[0];
    const double fold[] = {1, 4.2, 0.35, 12.5, 0.08, 1.7};
    for (size_t t = 0; t + 1 < targets.size(); ++t)
        for (size_t i = 0; i < samples.size() && i < 7; ++i) {
            QpcrRqRow row;
            row.sample = samples[i];
            row.target = targets[t];
            row.reference = rq.references[0];
            row.calibrator = rq.calibrator;
            row.efficiency = 1.93;
            row.replicates = 3;
            if (i == 6) {
                row.flags = kRqNoCq;
            } else {
                const double q = fold[i] * (t + 1);
                row.rq = q;
                row.rqLow = q / 1.3;
                row.rqHigh = q * 1.3;
                row.ddcq = -std::log(q) / std::log(1.93);
                row.dcq = *row.ddcq + 3;
            }
            rq.rows.push_back(row);
        }
    return rq;
}

int QpcrPages(const std::string& dir, const std::string& examples) {
    std::vector<ReportIndexRow> rows;
    const QpcrResult run96 = dz::bench::ModelQpcrResult(dz::bench::QpcrPlan(96, 40));
    const QpcrMeltResult melt96 = dz::test::ModelMeltResult(run96);
    const QpcrRqResult rq96 = RqOf(run96);
    bool ok = WritePage(dir, "plate_96.qdt", examples + "/plate_96.qdt", run96, &rows, &melt96, &rq96);

    // Two runs of hostile names; the second's reacts have no plate places.
    QpcrResult hostile;
    hostile.ok = true;
    hostile.source = "rdml";
    const std::string runs[2] = {"</script><script>alert(1)</script>", "run <2>"};
    for (int k = 0; k < 2; ++k) {
        QpcrResult one = run96;
        for (QpcrWell& w : one.wells) {
            w.run = runs[k];
            if (w.target == "GeneX") w.target = "\"><img src=x onerror=alert(1)>";
            if (w.sample == "Std 1") w.sample = "<b>Std & 1</b>";
            if (k == 1) w.well = std::to_string(&w - one.wells.data() + 1);  // a react's id
            w.curve += hostile.wells.size();
            hostile.wells.push_back(w);
        }
        for (QpcrTarget t : one.targets) {
            t.run = runs[k];
            if (t.target == "GeneX") t.target = "\"><img src=x onerror=alert(1)>";
            hostile.targets.push_back(t);
        }
        for (QpcrStandardCurve s : one.standards) {
            s.run = runs[k];
            s.target = "\"><img src=x onerror=alert(1)>";
            hostile.standards.push_back(s);
        }
    }
    const QpcrMeltResult hostileMelt = dz::test::ModelMeltResult(hostile);
    const QpcrRqResult hostileRq = RqOf(hostile);
    ok = WritePage(dir, "hostile.rdml", "runs/hostile.rdml", hostile, &rows, &hostileMelt, &hostileRq) && ok;

    for (const auto& [name, result, melt] :
         {std::tuple{"plate_96", &run96, &melt96}, std::tuple{"hostile", static_cast<const QpcrResult*>(&hostile),
                                                              static_cast<const QpcrMeltResult*>(&hostileMelt)}}) {
        CFileSink svg(dir + "/" + name + ".amplification.svg");
        const ExportResult drawn = DrawAmplificationSvg(*result, svg);
        ok = svg.Close() == 0 && drawn.status == 0 && ok;
        CFileSink meltSvg(dir + "/" + name + ".melt.svg");
        const ExportResult meltDrawn = DrawMeltSvg(*melt, meltSvg);
        ok = meltSvg.Close() == 0 && meltDrawn.status == 0 && ok;
    }

    // Genotype calls made by hand on the example plate, and those of the
    // simulated run of 384 wells as the library reads and calls them; their
    // cluster plots.
    auto genotypePage = [&](const std::string& name, const std::string& input, const QpcrGenotypeResult& genotypes) {
        ReportPageContext context;
        context.page = name + ".html";
        context.genotypes = &genotypes;
        CFileSink sink(dir + "/" + context.page);
        ReportPageResult page = WritePlatePage(input.c_str(), sink, context);
        ok = sink.Close() == 0 && page.status == 0 && ok;
        ReportIndexRow row;
        row.path = input;
        row.kind = "plate";
        row.status = page.damage.empty() ? "ok" : page.damage;
        row.summary = SummarizeFile(input.c_str());
        row.report = page.row;
        row.report.page = context.page;
        row.report.name = name;
        rows.push_back(row);
        CFileSink svg(dir + "/" + name.substr(0, name.find('.')) + ".genotypes.svg");
        const ExportResult drawn = DrawGenotypeSvg(genotypes, svg);
        ok = svg.Close() == 0 && drawn.status == 0 && ok;
    };
    genotypePage("genotypes_96.qdt", examples + "/plate_96.qdt", GenotypesOf96());
    const std::string run384 = dir + "/genotypes_384.qdx";
    QpcrGenotypeData data384;
    std::string unread;
    if (dz::qpcr_genotype::WriteGenotypeDocument(run384, dz::qpcr_genotype::ExampleGenotypeRun384()) != 0 ||
        ReadPlateGenotypes(run384.c_str(), &data384, &unread) != 0) {
        std::fprintf(stderr, "make_report_fixtures: genotypes_384.qdx: %s\n", unread.c_str());
        ok = false;
    } else {
        genotypePage("genotypes_384.qdx", run384, CallGenotypes(data384));
    }

    // Melt curves alone, of the example plate's wells.
    ok = WritePage(dir, "melt.rdml", "runs/melt.rdml", run96, &rows, &melt96, nullptr, false) && ok;

    QpcrResult large = dz::bench::ModelQpcrResult(dz::bench::QpcrPlan(384, 45));
    large.source = "rdml";
    ok = WritePage(dir, "large.rdml", "runs/large.rdml", large, &rows) && ok;

    QpcrResult failed;
    failed.source = "rdml";
    failed.failure = "run 1: cycle 3 repeated";
    ok = WritePage(dir, "failed.rdml", "runs/failed.rdml", failed, &rows) && ok;

    QpcrResult empty;
    empty.ok = true;
    empty.source = "rdml";
    ok = WritePage(dir, "empty.rdml", "runs/empty.rdml", empty, &rows) && ok;

    QpcrResult odd;
    odd.ok = true;
    odd.source = "rdml";
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const std::vector<std::vector<double>> cycles = {{1, nan, 3, inf}, {1e300, 2e300}, {3, 2, 1}, {1, 2, 3}, {}};
    const std::vector<std::vector<double>> values = {{nan, inf, -inf, 1}, {1, 2}, {1e308, -1e308, 1e-308}, {}, {}};
    for (size_t i = 0; i < cycles.size(); ++i) {
        QpcrWell w;
        w.run = "odd";
        w.well = "A" + std::to_string(i + 1);
        w.target = i % 2 ? "T" : "U";
        w.sampleType = "std";
        w.quantity = i % 2 ? 1e308 : 1e-300;
        w.cycles = cycles[i];
        w.corrected = values[i];
        odd.wells.push_back(w);
    }
    QpcrTarget t;
    t.run = "odd";
    t.target = "T";
    t.threshold = nan;
    odd.targets.push_back(t);
    QpcrStandardCurve curve;
    curve.run = "odd";
    curve.target = "T";
    curve.slope = -inf;
    curve.intercept = nan;
    odd.standards.push_back(curve);
    ok = WritePage(dir, "odd.rdml", "runs/odd.rdml", odd, &rows) && ok;

    CFileSink index(dir + "/index.html");
    WriteReportIndexPage(rows, 0, index);
    const int closed = index.Close();
    std::string failure;
    if (WriteReportAssets(dir, &failure) != 0) {
        std::fprintf(stderr, "make_report_fixtures: %s\n", failure.c_str());
        return 1;
    }
    return ok && closed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--qpcr") return QpcrPages(argv[2], argv[3]);
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: make_report_fixtures <output directory>\n"
                     "       make_report_fixtures --qpcr <report directory> <examples directory>\n");
        return 2;
    }
    const std::string dir = argv[1];
    const Run runs[] = {
        {"script-sample.fsa", "</script><script>alert(1)</script>", 4, 3000, true},
        {"img-sample.fsa", "\"><img src=x onerror=alert(1)>", 4, 3000, true},
        {"large.fsa", "Large run", 5, 200000, false},
    };
    for (const Run& run : runs)
        if (!WriteRun(dir, run)) return 1;
    return 0;
}
