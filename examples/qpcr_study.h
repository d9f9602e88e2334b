// A simulated relative-quantification study and its truth, shared by the
// example generator and the qPCR tests: two 96-well plates of one study,
// three samples (a calibrator and two treated samples, each loaded with
// its own amount of cDNA) read for three targets of interest with known
// fold changes, each well a duplex of a target (FAM) and a reference gene
// (VIC): GAPDH on the first plate, ACTB on the second. Every assay has its
// own efficiency, none of them 2. Each plate is a run of qpcr_run.h's
// model; the study is one document of the RQ study assay whose embedded
// plates hold the two runs, naming GAPDH as its endogenous control and the
// calibrator sample, written with the library's own writing side.
#ifndef DOROVODOZ_EXAMPLES_QPCR_STUDY_H
#define DOROVODOZ_EXAMPLES_QPCR_STUDY_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dorovodoz/plate/qdx_document.h"
#include "qpcr_run.h"

namespace dz::qpcr_study {

// One assay (a detector): its reporter, its efficiency and its copies in a
// well of the calibrator loaded with one unit of cDNA.
struct Assay {
    std::string target, dye;
    double efficiency = 2;
    double copies = 0;
    bool reference = false;
};

// One sample: the cDNA loaded (relative), and per assay its fold change
// over the calibrator (1 for the references and for the calibrator).
struct Sample {
    std::string name;
    double input = 1;
    std::vector<double> foldChange;  // per assay, in the study's order
};

struct StudyPlan {
    std::string barcode = "RQ-STUDY-01";
    std::vector<Assay> assays;    // the references first
    std::vector<Sample> samples;  // the calibrator first
    std::string calibrator;       // stored as the study's calibrator (CALR)
    std::string control;          // stored as the study's endogenous control (ENDO)
    // One run per plate; each plate's stored path beside it.
    std::vector<qpcr_run::RunPlan> plates;
    std::vector<std::string> paths;
    uint64_t seed = 0x5EED0300ULL;

    const Assay* FindAssay(const std::string& target) const {
        for (const Assay& a : assays)
            if (a.target == target) return &a;
        return nullptr;
    }
    // The truth: a target's efficiency, and its fold change in a sample over
    // the calibrator (0 for an unknown sample or target).
    double Efficiency(const std::string& target) const {
        const Assay* a = FindAssay(target);
        return a ? a->efficiency : 0;
    }
    double FoldChange(const std::string& sample, const std::string& target) const {
        for (const Sample& s : samples)
            for (size_t a = 0; a < assays.size() && a < s.foldChange.size(); ++a)
                if (s.name == sample && assays[a].target == target) return s.foldChange[a];
        return 0;
    }
    std::vector<std::string> References() const {
        std::vector<std::string> names;
        for (const Assay& a : assays)
            if (a.reference) names.push_back(a.target);
        return names;
    }
    std::vector<std::string> Targets() const {
        std::vector<std::string> names;
        for (const Assay& a : assays)
            if (!a.reference) names.push_back(a.target);
        return names;
    }
};

// The example's study. On each plate, row A holds GeneA, row B GeneB and
// row C GeneC, each beside the plate's reference: the calibrator in
// columns 1-3, Treated 1 in 4-6, Treated 2 in 7-9, an NTC in column 10.
inline StudyPlan ExampleStudy() {
    StudyPlan study;
    study.assays = {
        {"GAPDH", "VIC", 1.93, 2e6, true},  {"ACTB", "VIC", 1.96, 8e5, true},   {"GeneA", "FAM", 1.85, 2e4, false},
        {"GeneB", "FAM", 1.97, 1e5, false}, {"GeneC", "FAM", 1.88, 5e4, false},
    };
    study.samples = {
        {"Control", 1.0, {1, 1, 1, 1, 1}},
        {"Treated 1", 0.7, {1, 1, 1, 4, 0.25}},
        {"Treated 2", 1.4, {1, 1, 4, 0.25, 1}},
    };
    study.calibrator = "Control";
    study.control = "GAPDH";
    qpcr_run::Random rng(study.seed);
    for (int p = 0; p < 2; ++p) {
        const Assay& reference = study.assays[static_cast<size_t>(p)];
        qpcr_run::RunPlan plan;
        plan.barcode = "RQ-STUDY-01-" + std::to_string(p + 1);
        plan.target = "GeneA";
        plan.targetDye = "FAM";
        plan.reference = reference.target;
        plan.referenceDye = reference.dye;
        for (int row = 0; row < 3; ++row) {
            const Assay& target = study.assays[static_cast<size_t>(2 + row)];
            for (int column = 0; column < 10; ++column) {
                qpcr_run::WellPlan w;
                w.row = row;
                w.column = column;
                const bool ntc = column == 9;
                const Sample* s = ntc ? nullptr : &study.samples[static_cast<size_t>(column / 3)];
                w.sample = s ? s->name : "NTC";
                w.task = ntc ? "NTC" : "Unknown";
                w.rox = 0.97 + 0.06 * rng.Uniform();
                const double input = s ? s->input : 0;
                const double fold = s ? s->foldChange[static_cast<size_t>(2 + row)] : 0;
                w.targets.push_back({target.target, target.dye, {target.copies * input * fold, target.efficiency}});
                w.targets.push_back(
                    {reference.target, reference.dye, {reference.copies * input, reference.efficiency}});
                plan.wells.push_back(w);
            }
        }
        study.plates.push_back(plan);
        study.paths.push_back("D:\\Studies\\Simulated RQ\\plate_" + std::to_string(p + 1) + ".qdx");
    }
    return study;
}

// The noise-free Cq of target t of a well of plate p at the plate's
// stored threshold, or a negative value when it never crosses it.
inline double ModelCq(const StudyPlan& study, size_t p, const qpcr_run::WellPlan& well, size_t t) {
    const qpcr_run::RunPlan& plan = study.plates[p];
    return qpcr_run::ModelCq(plan, well, well.targets[t], plan.threshold);
}

// The detector of an assay, with the plate's stored baseline and threshold.
inline DetectorRecord StudyDetector(const qpcr_run::RunPlan& plan, const Assay& assay, size_t index) {
    static const uint8_t kColors[][3] = {
        {0x20, 0xC0, 0x20}, {0xC0, 0x60, 0x20}, {0x00, 0x80, 0xFF}, {0xD0, 0x30, 0xA0}, {0x80, 0x40, 0xFF}};
    DetectorRecord d;
    std::memcpy(d.color, kColors[index % 5], 3);
    d.name = CString(assay.target);
    d.reporter = CString(assay.dye);
    d.quencher = CString("NFQ-MGB");
    d.description = CString(assay.reference ? "reference" : "target");
    d.startBaseline = static_cast<uint16_t>(plan.baselineStart);
    d.endBaseline = static_cast<uint16_t>(plan.baselineEnd);
    d.threshold = static_cast<float>(plan.threshold);
    d.autoBaseline = 0;
    d.autoThreshold = 0;
    return d;
}

// Plate p of the study as an embedded plate: the run's plate document
// (qpcr_run.h), made a relative-quantification plate whose detectors are
// the assays it reads, with its stored path.
inline QDX2FileManagerComponent* BuildStudyPlate(const StudyPlan& study, size_t p, const qpcr_run::PlateModel& model) {
    const qpcr_run::RunPlan& plan = study.plates[p];
    qpcr_run::PlateModel plateModel = model;
    plateModel.seed = model.seed + p;  // each plate its own noise
    auto* plate = new QDX2FileManagerComponent;
    qpcr_run::BuildPlateDocument(plan, plateModel, *plate);
    std::memcpy(plate->Header().assayType, "RelQ", 4);
    if (auto* settings = dynamic_cast<ItemList*>(plate->FindItem("GLBL"))) {
        if (PlateItem* comment = settings->FindChild("COMM")) settings->RemoveChild(comment);
        const std::string text = "Simulated relative quantification plate";
        settings->AddChild(new CellStringItem("COMM", static_cast<uint32_t>(text.size()), text.data()));
    }
    // The run names two detectors; the plate reads every target beside its
    // reference.
    if (auto* detectors = dynamic_cast<DetectorList*>(plate->FindItem("DETL"))) {
        for (size_t a = 0; a < study.assays.size(); ++a) {
            const Assay& assay = study.assays[a];
            bool read = false;
            for (const qpcr_run::WellPlan& w : plan.wells)
                for (const qpcr_run::TargetPlan& t : w.targets) read = read || t.target == assay.target;
            if (read) detectors->ReplaceDetector(StudyDetector(plan, assay, a));
        }
    }
    plate->SetPath(CString(study.paths[p]));
    return plate;
}

// The study as one document of the RQ study assay: global settings, every
// assay's detector, the calibrator (CALR), the endogenous control (ENDO)
// and the embedded plates (MPLC, one RQPl per plate).
inline void BuildStudyDocument(const StudyPlan& study, const qpcr_run::PlateModel& model, QDX2FileManager& doc) {
    PlateHeader& h = doc.Header();
    std::memcpy(h.magic, "QDX2", 4);
    h.versionMajor = 2;
    h.versionMinor = 3;
    std::memcpy(h.assayType, "RQSt", 4);
    std::memcpy(h.runType, "Real", 4);
    std::memcpy(h.plateCode, "p9C ", 4);
    h.plateRows = 8;
    h.plateColumns = 12;
    h.offsetTable.assign(h.plateRows, PlateHeader::kEmptyOffset);
    const size_t barcode = std::min(study.barcode.size(), sizeof h.barcode);
    h.barcodeLength = static_cast<uint8_t>(barcode);
    std::memcpy(h.barcode, study.barcode.data(), barcode);
    std::memcpy(h.instrumentType, "Lume", 4);
    std::memcpy(h.acquisitionStatus, "Done", 4);

    GlobalSettingsRecord settings;
    settings.version = 3;
    settings.comment = CString("Simulated relative quantification study");
    settings.pcrVolume = 20;
    settings.reference = CString(study.plates.empty() ? "ROX" : study.plates[0].passiveReference);
    settings.unitOfMeasure = 1;
    doc.AddItem(GlobalSettingsList::FromSettings(settings));

    std::vector<DetectorRecord> detectors;
    for (size_t a = 0; a < study.assays.size(); ++a)
        detectors.push_back(
            StudyDetector(study.plates.empty() ? qpcr_run::RunPlan() : study.plates[0], study.assays[a], a));
    doc.AddItem(DetectorList::FromRecords(detectors));
    doc.AddItem(new CellStringItem("CALR", static_cast<uint32_t>(study.calibrator.size()), study.calibrator.data()));
    doc.AddItem(new CellStringItem("ENDO", static_cast<uint32_t>(study.control.size()), study.control.data()));

    auto* plates = new MultiPlateList;
    for (size_t p = 0; p < study.plates.size(); ++p) {
        auto* embedded = new EmbeddedPlateItem;
        embedded->SetPlate(BuildStudyPlate(study, p, model));
        plates->AddChild(embedded);
    }
    doc.AddItem(plates);
}

// Writes the study's document to path: 0, or the document's error.
inline int WriteStudyDocument(const std::string& path, const StudyPlan& study,
                              const qpcr_run::PlateModel& model = qpcr_run::PlateModel()) {
    QDX2FileManager doc;
    BuildStudyDocument(study, model, doc);
    return doc.SaveDocument(path.c_str());
}

}  // namespace dz::qpcr_study

#endif
