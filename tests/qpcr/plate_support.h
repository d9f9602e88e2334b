// Plate documents of simulated runs for the qPCR tests: built with the
// example generator, changed in memory where a case needs it, then saved
// and loaded back, so that every test reads the bytes a file would hold.
#ifndef DZ_TESTS_QPCR_PLATE_SUPPORT_H
#define DZ_TESTS_QPCR_PLATE_SUPPORT_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dorovodoz/plate/qdx_document.h"
#include "qpcr_run.h"

namespace dz::test {

using Change = std::function<void(QDX2FileManager&)>;

// A document saved and loaded again, as a file would hold it.
inline std::unique_ptr<QDX2FileManager> Reloaded(QDX2FileManager& built) {
    CMemFile image;
    built.SaveItems(&image);
    CMemFile bytes(image.GetData().data(), static_cast<unsigned>(image.GetData().size()));
    auto doc = std::make_unique<QDX2FileManager>();
    doc->LoadItems(&bytes);
    return doc;
}

// The run's document with the given parts, changed, saved and loaded again.
inline std::unique_ptr<QDX2FileManager> PlateOf(const qpcr_run::RunPlan& plan, const qpcr_run::PlateModel& model,
                                                const qpcr_run::PlateDocumentParts& parts, const Change& change) {
    QDX2FileManager built;
    qpcr_run::BuildPlateDocument(plan, model, parts, built);
    if (change) change(built);
    return Reloaded(built);
}

// The same with the absolute quantification run's parts.
inline std::unique_ptr<QDX2FileManager> PlateOf(const qpcr_run::RunPlan& plan,
                                                const qpcr_run::PlateModel& model = qpcr_run::PlateModel(),
                                                const Change& change = nullptr) {
    return PlateOf(plan, model, qpcr_run::AbsoluteQuantificationParts(plan), change);
}

// A plate of one row and two wells read for three cycles: a standard
// (target and reference) in A1 and an NTC in A2.
inline qpcr_run::RunPlan SmallRun() {
    qpcr_run::RunPlan plan;
    plan.rows = 1;
    plan.columns = 2;
    plan.cycles = 3;
    for (int column = 0; column < 2; ++column) {
        qpcr_run::WellPlan w;
        w.column = column;
        w.sample = column == 0 ? "Std 1" : "NTC";
        w.task = column == 0 ? "Standard" : "NTC";
        w.quantity = column == 0 ? 1e6 : 0;
        w.targets.push_back({plan.target, plan.targetDye, {column == 0 ? 1e6 : 0, plan.targetEfficiency}});
        w.targets.push_back({plan.reference, plan.referenceDye, {column == 0 ? 1e4 : 0, plan.referenceEfficiency}});
        plan.wells.push_back(w);
    }
    return plan;
}

template <class T>
T* ItemOf(QDX2FileManager& doc, const char* tag) {
    return dynamic_cast<T*>(doc.FindItem(tag));
}

template <class T>
T* CalibrationOf(QDX2FileManager& doc, const char* tag) {
    auto* list = ItemOf<CalibrationList>(doc, "CALI");
    return list ? dynamic_cast<T*>(list->FindChild(tag)) : nullptr;
}

// The pure-dye spectrum of a dye, to change.
inline std::vector<float>& SpectrumOf(QDX2FileManager& doc, const std::string& dye) {
    auto* pdye = CalibrationOf<PureDyeCalibrationItem>(doc, "PDYE");
    for (PureDyeRecord& r : pdye->dyes)
        if (r.label == dye) return r.spectra;
    static std::vector<float> none;
    return none;
}

// Replaces the raw readings by a copy with positions and blocks changed.
inline void ChangeReadings(QDX2FileManager& doc, const std::function<void(std::vector<uint16_t>&)>& positions,
                           const std::function<void(int, std::vector<RawDataItem::Block>&)>& reading) {
    auto* old = ItemOf<RawDataItem>(doc, "RAWa");
    std::vector<uint16_t> p = old->positions;
    if (positions) positions(p);
    auto* raw = new RawDataItem("RAWa", 0);
    raw->positions = p;
    raw->UpdateLength();
    std::vector<RawDataItem::Block> blocks;
    for (int r = 0; r < old->GetReadingCount(); ++r) {
        old->GetReading(r, &blocks);
        blocks.resize(p.size());
        if (reading) reading(r, blocks);
        raw->AddReading(blocks);
    }
    doc.RemoveItem(old);
    doc.AddItem(raw);
}

}  // namespace dz::test

#endif
