// What a plate document names for relative quantification (its endogenous
// control and calibrator), and the curves of an RQ study document: every
// embedded plate read as a plate of its own. docs/qpcr.md says how.
#ifndef DZ_QPCR_PLATE_STUDY_H
#define DZ_QPCR_PLATE_STUDY_H

#include <string>

#include "dorovodoz/plate/qdx_document.h"
#include "dorovodoz/qpcr/qpcr.h"

namespace dz::qpcr {

// The assay kind of an RQ study ("RQSt").
constexpr int kRqStudyAssay = 1002;

// Sets data's reference targets from the document's "ENDO" (a detector's
// name) and its calibrator from "CALR" (a sample's name), each when the
// document holds it and its text is not empty; leaves them otherwise.
void ReadRqSetup(const QDX2FileManager& doc, QpcrData* data);

// Notes an endogenous control that no curve's target is, and a calibrator
// that no curve's sample is.
void NoteRqSetup(QpcrData* data);

// The curves of an RQ study: those of each embedded plate ("RQPl" in
// "MPLC"), each plate its own run, in plate order. A plate that cannot be
// read is left out with a note; when none can, the study fails. 0, or -1
// with *failure.
int ReadRqStudy(const QDX2FileManager& doc, QpcrData* data, std::string* failure);

}  // namespace dz::qpcr

#endif
