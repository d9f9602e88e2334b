// The qPCR parts of the report's pages: the Cq of each well and the
// standard curves as plain HTML (what a reader without scripts sees), and
// the result as the page's data block carries it for the script's plots.
#ifndef DOROVODOZ_SRC_RENDER_QPCR_HTML_H
#define DOROVODOZ_SRC_RENDER_QPCR_HTML_H

#include "dorovodoz/qpcr/qpcr.h"
#include "export/json_writer.h"
#include "html_writer.h"
#include "qpcr_view.h"

namespace dz::render {

// Per run: a heading when the result holds several runs (or always, with
// headings), a table of the wells with a Cq column per target (the flags
// beside a flagged Cq; a row per curve when the run has more than eight
// targets), and each target's standard curve as a line of text. A failed
// analysis says why instead.
void QpcrHtml(HtmlWriter& w, const QpcrResult& result, bool headings);

// The "qpcr" value of a page's data block:
//   {"source", "value" (the name of the corrected values), "ok", "failure",
//    "names": [...] (the samples, sample types, targets and flag words the
//             wells number),
//    "runs": [{"name", "first_cycle", "last_cycle", "highest", "floor", "low", "scale"}],
//    "targets": [{"run", "name", "dye", "color", "threshold", "auto", "mean_efficiency",
//                 "wells", "amplified"}],
//    "standards": [{"run", "target", "points", "slope", "intercept", "r2", "efficiency",
//                   "efficiency_percent", "equation", "wells": [...]}],
//    "cycles": [[...], ...] (the distinct cycle lists the wells number),
//    "wells": [[run, well, sample, sample_type, target, quantity, cq, efficiency, n0,
//               quantity_estimate, cq_mean, cq_sd, flags, cycles, [values]], ...]}
// Runs, names and cycles are numbers into their lists; a standard's wells
// numbers into "wells", its points. A well's values are its corrected
// curve in whole units of its run's scale (a tenth of the run's log floor,
// fine enough for the log axis and far finer than a pixel on the linear
// one), each written as its step from the value before (the first from 0;
// a value that is not a number is null and the next steps from the last
// number), so that a 384-well run of two targets stays small. Other
// numbers keep the digits that mean something; those that are not finite
// are null.
void QpcrData(dz::exports::JsonWriter& j, const QpcrResult& result);

// The melt results as text: per run (a heading as QpcrHtml gives one), a
// table of the curves with their main peak's Tm, the other peaks and the
// flags. A failed analysis says why instead.
void MeltHtml(HtmlWriter& w, const QpcrMeltResult& result, bool headings);

// The "melt" value of a page's data block:
//   {"source", "ok", "failure",
//    "runs": [{"name", "first", "last", "low", "high", "fluor_low", "fluor_high", "scale", "fluor_scale"}],
//    "targets": [{"name", "color"}],
//    "names": [...] (the samples, sample types, targets, dyes and flag words the wells number),
//    "temperatures": [[...], ...] (the distinct temperature lists the wells number),
//    "wells": [[run, well, sample, sample_type, target, dye, expected_tm, flags, temperatures,
//               [derivative], [fluor], [[tm, height, width, share], ...]], ...]}
// Runs, names and temperature lists are numbers into their lists. A
// well's derivative and fluorescence are in whole units of its run's
// scales (a thousandth of the span of the run's axis, finer than a pixel
// of the plot), each written as its step from the value before as
// QpcrData writes the curves. colors gives the targets' colours (those of
// the amplification results first).
void MeltData(dz::exports::JsonWriter& j, const QpcrMeltResult& result, TargetColors colors);

// The relative quantities as text: the references and the calibrator,
// then a table of the rows (sample, target, RQ with its interval, ΔCq,
// ΔΔCq, efficiency and the flags in place of a missing quantity).
void RqHtml(HtmlWriter& w, const QpcrRqResult& result);

// The "rq" value of a page's data block:
//   {"ok", "failure", "references": [...], "calibrator",
//    "samples": [{"name", "color"}] (in order of first appearance), "notes": [...],
//    "rows": [{"sample", "target", "reference", "calibrator", "efficiency", "dcq", "ddcq",
//              "rq", "rq_low", "rq_high", "replicates", "flags"}]}
void RqData(dz::exports::JsonWriter& j, const QpcrRqResult& result);

// The genotype calls as text: per marker a heading with its alleles, then
// a table of its wells (well, sample, call, confidence, stored call,
// flags); a marker that could not be called, or a failed reading, says why
// instead.
void GenotypeHtml(HtmlWriter& w, const QpcrGenotypeResult& result);

// The "genotypes" value of a page's data block:
//   {"ok", "failure", "run", "notes": [...],
//    "calls": [{"kind", "color", "mark"}] (how each call is drawn: xx, xy, yy, undetermined, ntc,
//             no_amplification, other),
//    "markers": [{"name", "allele_x", "allele_y", "dye_x", "dye_y", "failure", "origin_x", "origin_y",
//                 "noise", "wells", "xx", "xy", "yy", "undetermined", "no_amplification", "ntc"}],
//    "names": [...] (the samples, sample types, calls and flag words the wells number),
//    "wells": [[marker, well, row, column, sample, sample_type, x, y, call, call_words, confidence,
//               stored_call, stored_confidence, flags], ...]}
// marker numbers into "markers", call into "calls"; the texts are numbers
// into "names" (the calls in words with the marker's allele names, the
// stored call empty when none). Wells of no marker are left out.
void GenotypeData(dz::exports::JsonWriter& j, const QpcrGenotypeResult& result);

}  // namespace dz::render

#endif
