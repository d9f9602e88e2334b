// The XML document of an RDML file (rdml_data.xml): written from a plate
// setup, and read back into one.
#ifndef DOROVODOZ_SRC_EXCHANGE_RDML_XML_H
#define DOROVODOZ_SRC_EXCHANGE_RDML_XML_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dorovodoz/exchange/plate_setup.h"
#include "dorovodoz/exchange/rdml.h"
#include "exchange/rdml_document.h"

namespace dz::exchange {

// The annotations of a sample that keep what RDML has no element for: its
// name when its id is not the name, and a task word other than unknown,
// standard and ntc (for every target, or "task for " and the target's id).
inline constexpr char kSampleNameProperty[] = "sample name";
inline constexpr char kTaskProperty[] = "task";
inline constexpr char kTaskForProperty[] = "task for ";

// Ids of things the document leaves without a name.
inline constexpr char kUnnamedSample[] = "unnamed sample";
inline constexpr char kUnnamedDetector[] = "unnamed detector";
inline constexpr char kUnnamedDye[] = "unnamed dye";
// The description of the dye that stands for no dye at all.
inline constexpr char kUnnamedDyeDescription[] = "no reporter dye is named in the plate document";

// rdml_data.xml of setup, its reacts' data elements carrying data. The
// experiment and the run are named by the barcode, else by name (UTF-8),
// else "run". What was made unique or left out goes to remarks.
std::string RdmlXml(const PlateSetup& setup, const std::string& name, int64_t dateMade,
                    std::vector<std::string>* remarks, const std::vector<RdmlReactData>& data = {});

// The setup of one run of rdml_data.xml.
ExchangeResult SetupFromRdmlXml(const std::string& xml, const RdmlReadOptions& options, PlateSetup* setup);

// The shortest text of a float that reads back as the same float, in the
// XML Schema's form ("NaN", "INF", "-INF" for those).
std::string FloatText(float value);

}  // namespace dz::exchange

#endif
