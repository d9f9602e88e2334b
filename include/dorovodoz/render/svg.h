// Pictures as SVG: the chromatogram of a trace file (its channels, base
// calls and qualities), the map of a plate document (its wells by
// detector and task), the amplification and melt plots of qPCR results
// and the cluster plot of genotype calls. Each
// writes SVG text to a sink and returns what it met as the exports do.
#ifndef DOROVODOZ_RENDER_SVG_H
#define DOROVODOZ_RENDER_SVG_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dorovodoz/export.h"
#include "dorovodoz/export/exports.h"
#include "dorovodoz/output/sink.h"
#include "dorovodoz/qpcr/qpcr.h"
#include "dorovodoz/sizing/sizing.h"

struct DOROVODOZ_API SvgOptions {
    int width = 1400;  // the picture, in pixels
    int height = 520;  // the amplification, melt and genotype plots: of each panel
    // A trace's fragment sizing: when it succeeded, the chromatogram gets a
    // base-pair axis. Null: none.
    const SizingResult* sizing = nullptr;
};

// The chromatogram: the analysed channels (DATA 9-12 and 205) when there
// are any, else the raw ones (1-4 and 105), one line per channel in its
// dye's colour with a legend of the dye names; the base calls (PBAS with
// PLOC, 2 when present, else 1) as letters above their scans with their
// qualities (PCON) as bars; axes and a title of sample, instrument and run
// date; with a successful sizing, a base-pair axis above the channels.
// A file without channels gets a picture that says so. A file that
// cannot be read gets nothing: status and failure are set.
DOROVODOZ_API ExportResult DrawTraceSvg(const char* path, COutputSink& out, const SvgOptions& options = SvgOptions());

// The plate map: a grid of the wells (8 x 12 or 16 x 24), each used well
// filled with its first detector's colour, with its name and tasks on
// hover and a mark for its first task; unused wells hollow; a legend of the
// detectors and their reporter dyes.
DOROVODOZ_API ExportResult DrawPlateSvg(const char* path, COutputSink& out, const SvgOptions& options = SvgOptions());

// The amplification plot of an analysed input: per run (one panel above
// the other, 24 at most, the others counted), the corrected curves (ΔRn of
// a plate document, the baseline-corrected fluorescence of RDML) against
// the cycle on a log axis, each target in its colour (the same target the
// same colour in every run), curves flagged no_amplification faint, each
// target's threshold as a dashed line, a legend of the targets with their
// dyes, thresholds and how many curves amplified, and the run's name in the
// title; well, sample, target, Cq and flags of a curve on hover. The log
// axis ends two decades below the lowest threshold of the run (at most
// five below the highest value; four when there is no threshold), at a
// power of ten; values at or below it, zero and negative ones too, are
// drawn on it. A result without curves gets a picture that says so. It
// only draws the result: a failed analysis gets no picture, status -1 and
// the analysis' failure.
DOROVODOZ_API ExportResult DrawAmplificationSvg(const QpcrResult& result, COutputSink& out,
                                                const SvgOptions& options = SvgOptions());

// The melt plot of analysed melt curves: per run (one panel above the
// other, 24 at most, the others counted), the negative derivative −dF/dT of
// every curve against the temperature on a linear axis, each target in its
// colour (in order of first appearance, as the amplification plot colours
// them), the main peak of each curve marked at its Tm, each target's
// expected Tm as a dashed line, a legend of the targets with their dyes,
// curves, mean Tm and flagged curves, and the run's name in the title;
// well, sample, target, peaks and flags of a curve on hover. A result
// without curves gets a picture that says so. A failed analysis gets no
// picture, status -1 and the analysis' failure.
DOROVODOZ_API ExportResult DrawMeltSvg(const QpcrMeltResult& result, COutputSink& out,
                                       const SvgOptions& options = SvgOptions());

// The cluster plot of genotype calls: per marker (one panel above the
// other, 24 at most, the others counted), each well's allele X signal
// against its allele Y signal on axes named by the alleles and their dyes,
// marked by its call: X/X, X/Y and Y/Y each in a colour, NTCs as squares,
// wells without amplification grey, undetermined wells as crosses; a
// legend of the calls by their allele names with their counts, and how
// many wells have no signals to draw or differ from the stored calls.
// Each mark carries its well (data-well) and says its well, sample, call,
// confidence, stored call, signals and flags on hover. A marker that could
// not be called gets a panel that says why. A result without markers gets
// a picture that says so. A failed reading gets no picture, status -1 and
// its failure.
DOROVODOZ_API ExportResult DrawGenotypeSvg(const QpcrGenotypeResult& result, COutputSink& out,
                                           const SvgOptions& options = SvgOptions());

// One pixel column of a reduced signal.
struct SignalColumn {
    int16_t min;
    int16_t max;
};

// Reduces samples to at most `columns` columns, each the minimum and the
// maximum of the samples that fall into it (sample i into column
// i * columns / n), so that no peak is lost however long the signal. Fewer
// samples than columns give one column per sample.
DOROVODOZ_API std::vector<SignalColumn> ReduceColumns(const int16_t* samples, size_t count, int columns);

#endif
