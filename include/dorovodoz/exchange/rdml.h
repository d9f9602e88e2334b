// RDML, the exchange format of real-time PCR data (version 1.3): a zip
// archive holding one member, rdml_data.xml.
//
// What a plate document gives an RDML file: one dye per reporter of the
// detectors; one target per detector (its description and comment as the
// description, type "ref" for the endogenous control the "ENDO" item names,
// else "toi"); one sample per sample name and setup of the used wells (the
// wells with a detector task): type "unkn", "std" or "ntc" by the task,
// another task word kept as the annotation "task" on type "unkn", and a
// standard's quantity (unit "other"); one experiment holding one run, both
// named by the barcode or else the file's name, with the plate's format,
// the thermal program as its description, and a react per used well (id
// counted row by row from 1) with one data element per detector task. The
// setup alone carries no data points and no Cq values: those come from the
// analysis of the document's readings, handed in as RdmlReactData (below).
//
// Every id is unique, and a text that would repeat one is written with a
// suffix (" #2") and a remark: a second detector of one name, a sample name
// whose wells are set up in more than one way (a different task or
// quantity). A sample whose id is not its name carries the annotation
// "sample name", so that reading the file back gives the name.
#ifndef DOROVODOZ_EXCHANGE_RDML_H
#define DOROVODOZ_EXCHANGE_RDML_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dorovodoz/exchange/plate_setup.h"
#include "dorovodoz/export.h"
#include "dorovodoz/export/exports.h"
#include "dorovodoz/output/sink.h"

// One amplification data point: a cycle and the fluorescence read there,
// not baseline corrected.
struct DOROVODOZ_API RdmlDataPoint {
    double cycle = 0;
    double fluor = 0;
};

// One melt data point: a temperature (°C) and the fluorescence read there.
struct DOROVODOZ_API RdmlMeltPoint {
    double tmp = 0;
    double fluor = 0;
};

// What the data element of one well and detector carries beside its target.
// It lands on the react of the well's place and on the data element of the
// detector the well's tasks name (with two detectors of one name, the first,
// whose target keeps the bare name). A value RDML cannot hold as a float
// (not finite, beyond a float's range) or would read as "not available" (a
// negative Cq or melting temperature; N0 or an efficiency not above 0) is
// left out, and so is a data point whose cycle repeats an earlier one's,
// each with a remark.
struct DOROVODOZ_API RdmlReactData {
    int row = -1, column = -1;          // the well's place, from 0
    std::string detector;               // the detector's name as the document stores it
    std::vector<RdmlDataPoint> points;  // adp, in the order given
    std::optional<double> cq;           // cq: the fractional cycle; none: undetermined
    std::optional<double> n0;           // N0
    std::optional<double> ampEff;       // ampEff: the amplification factor per cycle (2.0: doubling)
    std::optional<double> meltTemp;     // meltTemp: the melting temperature of the main product, °C
    std::string excluded;               // excl: why the entry should not be evaluated (UTF-8); empty: none
    std::string note;                   // note: what is worth knowing but excludes nothing (UTF-8)
    std::vector<RdmlMeltPoint> melt;    // mdp, in the order given
};

struct DOROVODOZ_API RdmlOptions {
    // The file's dateMade and the time of its member, in seconds since
    // 1970 (UTC); -1: now, or SOURCE_DATE_EPOCH when it is set.
    int64_t dateMade = -1;
    // The data of the reacts, at most one per well and detector (a repeat
    // is left out with a remark, and so is data for a well or detector the
    // setup does not have). Empty: the setup alone.
    std::vector<RdmlReactData> data;
};

// The RDML file of the plate document at path, into out. Fails as the
// other exports do (ExportResult::status and failure) for a document that
// cannot be read whole; a document without a plate setup gives a note and
// nothing to keep. What was made unique is in the result's remarks.
DOROVODOZ_API ExportResult ExportRdml(const char* path, COutputSink& out, const RdmlOptions& options = RdmlOptions());

// The RDML file of a setup: its experiment and run are named by its barcode,
// else by name (UTF-8), else "run".
DOROVODOZ_API ExportResult ExportRdml(const PlateSetup& setup, const std::string& name, COutputSink& out,
                                      const RdmlOptions& options = RdmlOptions());

struct DOROVODOZ_API RdmlReadOptions {
    std::string runId;  // the run to take (in any experiment); empty: the first
    int plate = 0;      // 96 or 384; 0: the smallest that holds the run's format
};

// The setup of one run of an RDML file (a zip archive, or its XML alone):
// a well per react at the place its id gives in the run's format, named by
// its sample (the annotation "sample name", else the sample's id), a
// detector task per data element (the sample's type for that target gives
// the task, the annotation "task" standing before it; a quantity for
// standards); a detector per target (the dye as reporter, a colour of a
// palette apart from the others'), the first "ref" target as endogenous
// control, the run's description as thermal program and its id as the
// plate's barcode (as the export names the run; none, with a remark, for
// an id longer than 31 bytes).
// A file that is not RDML, a run that is not there, a format larger than
// the plate, or a react outside it or given twice fails. Texts turn from
// UTF-8 into Windows-1252 (a character it cannot hold becomes '?', with a
// remark).
DOROVODOZ_API ExchangeResult ReadRdml(const std::string& path, const RdmlReadOptions& options, PlateSetup* setup);
DOROVODOZ_API ExchangeResult ReadRdmlBytes(const std::string& bytes, const RdmlReadOptions& options, PlateSetup* setup);

#endif
