// Built-in descriptions of trace-file tags, looked up by "NAME-number" and
// then by the bare tag name when a verbose dump prints an entry.
#include "tag_descriptions.h"

#include <cstdint>
#include <cstring>

#include "output/tag_names.h"

namespace {

// Table order matters: it is the order in which the rows are inserted.
const TagDescriptionRow kRows[] = {
    {"ACel-1", "Capillary array serial number"},
    {"AEPt-1", "Analysis ending scan number for basecalled data"},
    {"AEPt-2", "Analysis ending scan number for basecalled data, as set by the user"},
    {"ANME-1", "Analysis method name"},
    {"APFA-1", "Default analysis protocol name"},
    {"APFN-1", "Name of the base-calling analysis parameters file"},
    {"APFN-2", "Analysis protocol name"},
    {"APFN-3", "Analysis protocol name of the secondary analysis"},
    {"APrN-1", "Analysis protocol settings name"},
    {"APrV-1", "Analysis protocol settings version"},
    {"APrX-1", "Analysis protocol settings as XML text"},
    {"APXV-1", "Analysis protocol XML schema version"},
    {"ASPF-1", "Flag to start the analysis at the first scan"},
    {"ASPt-1", "Analysis starting scan number for basecalled data"},
    {"ASPt-2", "Analysis starting scan number for basecalled data, as set by the user"},
    {"AUTO-1", "Automatic analysis after the run (boolean)"},
    {"B1Pt-1", "Reference scan number for base number 1"},
    {"B1Pt-2", "Reference scan number for base number 1, as set by the user"},
    {"BufT-1", "Buffer tray heater temperature in Degrees Celsius"},
    {"CAGT-1", "Chemistry type of the run"},
    {"CLRG-1", "Start of the clear range (first base kept)"},
    {"CLRG-2", "End of the clear range (last base kept)"},
    {"CMBF-1", "Comb name used to load the gel"},
    {"COMA-1", "Data collection option flags"},
    {"CONF-1", "Base call confidence values, one per base"},
    {"CpEP-1", "Capillary instrument (1) or slab gel instrument (0)"},
    {"CTID-1", "Container identifier (plate barcode)"},
    {"CTNM-1", "Container name (plate name)"},
    {"CTOw-1", "Container owner"},
    {"CTTL-1", "Comment title"},
    {"DATA-6", "EPT current in milliamps"},
    {"DATA-7", "Laser power in milliwatts"},
    {"DATA-8", "Separation medium temperature in Degrees Celsius"},
    {"DATA-9", "Analyzed data for dye 1"},
    {"DATA-10", "Analyzed data for dye 2"},
    {"DATA-11", "Analyzed data for dye 3"},
    {"DATA-12", "Analyzed data for dye 4"},
    {"DATA-205", "Analyzed data for dye 5"},
    {"DATA-1", "Raw data for dye 1"},
    {"DATA-2", "Raw data for dye 2"},
    {"DATA-3", "Raw data for dye 3"},
    {"DATA-4", "Raw data for dye 4"},
    {"DATA-5", "EPT voltage in volts"},
    {"DATA-105", "Raw data for dye 5"},
    {"DCHT-1", "Detection cell heater temperature in Degrees Celsius"},
    {"drty-1", "Data edited since the last save (boolean)"},
    {"DSam-1", "Downsampling factor of the data"},
    {"Dye#-1", "Number of dyes represented in the data set (i.e. 4 or 5)"},
    {"DySN-1", "Dye set name"},
    {"EEND-1", "End of electrophoresis (scan number)"},
    {"EPCr-1", "Electrophoresis current setting in microamps"},
    {"EPPr-1", "Electrophoresis power setting in watts"},
    {"EPVt-1", "EP Voltage Setting in Volts ($8000 0000 = variable setting)"},
    {"ESTR-1", "Electrophoresis run state"},
    {"EVNT-1", "Run start event"},
    {"EVNT-2", "Run stop event"},
    {"EVNT-3", "Data collection start event"},
    {"EVNT-4", "Data collection stop event"},
    {"FEAT-1", "Sequence feature records (older layout)"},
    {"Feat-1", "Feature table records, one per feature"},
    {"FILT-1", "Filter set name"},
    {"FTAB-1", "Feature table header (older layout)"},
    {"FTab-1", "Feature table header"},
    {"FVOC-1", "Feature vocabulary (older layout)"},
    {"FVoc-1", "Feature vocabulary: names of feature types and qualifiers"},
    {"FWO_-1", "Base order of the dyes (e.g. GATC)"},
    {"GELA-1", "Gel acrylamide to bis ratio"},
    {"GELN-1", "Gel name"},
    {"GELP-1", "Gel preparation notes"},
    {"GELT-1", "Gel type"},
    {"GPer-1", "Gel percentage"},
    {"GPts-1", "Number of gel image points per lane"},
    {"GThk-1", "Gel thickness in millimetres"},
    {"GTyp-1", "Gel type description"},
    {"HCFG-1", "Instrument class"},
    {"HCFG-2", "Instrument family"},
    {"HCFG-3", "Instrument model name"},
    {"HCFG-4", "Instrument parameters"},
    {"INDX-1", "Index of the sample within the run"},
    {"InSc-1", "Injection time in seconds"},
    {"InVt-1", "Injection voltage in volts"},
    {"LANE-1", "Lane or capillary number"},
    {"LIMS-1", "Sample tracking identifier from the laboratory system "},
    {"LNTD-1", "Length to detector in centimetres"},
    {"LsrP-1", "Laser power setting in milliwatts"},
    {"MCHN-1", "Instrument name and serial number"},
    {"MODF-1", "Data collection module file name"},
    {"MODL-1", "Instrument model number"},
    {"MTRD-1", "Matrix run date"},
    {"MTRD-2", "Matrix run name"},
    {"MTRD-4", "Software that created the matrix"},
    {"MTRD-5", "Matrix quality value"},
    {"MTRX-1", "Matrix name"},
    {"MTRX-2", "Matrix dimension (number of dyes)"},
    {"MTRX-3", "Matrix values as a square array of floats"},
    {"MTRX-4", "Matrix \x91quality\x92 value \x97 the condition number of the matrix"},
    {"MTRX-5", "Matrix reference dye"},
    {"MTRX-10", "Matrix comment"},
    {"MTRX-101", "Matrix for the first dye set"},
    {"MTRX-102", "Matrix for the second dye set"},
    {"MTRX-103", "Matrix for the third dye set"},
    {"MTXA-1", "Spectral calibration matrix \x97 one row per dye, one column per filter\x85 "},
    {"MTXA-2",
     "Matrix \x91"
     "A\x92 source file name "},
    {"MTXA-4", "Matrix creation date"},
    {"MTXA-5", "Matrix creation time"},
    {"MTXF-1", "Matrix file name"},
    {"MTXF-2", "Matrix file path"},
    {"MTXF-4", "Matrix file for four dyes \x97 \x91old style\x92 layout "},
    {"NAVG-1", "Number of pixels averaged per lane"},
    {"Nick-1", "Sample nickname"},
    {"NLNE-1", "Number of lanes or capillaries"},
    {"NOIS-1", "Estimated noise level for each dye"},
    {"OFFS-1", "Baseline offset of each dye"},
    {"OfSc-1", "List of scans marked off-scale"},
    {"PANL-1", "Panel name"},
    {"PBAS-1", "Array of basecalls, as edited by the user"},
    {"PBAS-2", "Array of basecalls, as called by the basecaller"},
    {"PCel-1", "Capillary position of the sample"},
    {"PCON-1", "Quality values, as edited by the user"},
    {"PCON-2", "Quality values, as called by the basecaller"},
    {"PDMA-1", "Primary analysis module name, as edited by the user"},
    {"PDMA-2", "Primary analysis module name, as used by the basecaller"},
    {"PDMF-1", "Mobility file name, as edited by the user"},
    {"PDMF-2", "Mobility file name, as used by the basecaller"},
    {"PLOC-1", "Peak locations in scans, as edited by the user"},
    {"PLOC-2", "Peak locations in scans, as called by the basecaller"},
    {"PRJT-1", "Project template name"},
    {"PRMS-1", "Run module parameter settings"},
    {"PRMV-1", "Run module parameter version"},
    {"PROJ-1", "Project name"},
    {"PROJ-2", "Project type"},
    {"PROJ-3", "Project version"},
    {"PROJ-4", "Project identifier"},
    {"PXLB-1", "Pixel bin size"},
    {"Rate-1", "Scan rate in milliseconds per scan"},
    {"RevC-1", "Sequence shown reverse complemented (boolean)"},
    {"REVC-1", "Sequence shown reverse complemented (older tag, boolean)"},
    {"RGCm-1", "Results group comment"},
    {"RGNm-1", "Results group name"},
    {"RGOw-1", "Results group owner"},
    {"RMdN-1", "Run module name"},
    {"RMdV-1", "Run module version"},
    {"RMdX-1", "Run module settings as XML text"},
    {"RMXV-1", "Run module XML schema version"},
    {"RPrN-1", "Run protocol name"},
    {"RPrV-1", "Run protocol version"},
    {"RUND-1", "Run Start date"},
    {"RUND-2", "Run Stop date"},
    {"RUND-3", "Data collection Start date"},
    {"RUND-4", "Data collection Stop date"},
    {"RunN-1", "Run name"},
    {"RUNT-1", "Run Start time"},
    {"RUNT-2", "Run Stop time"},
    {"RUNT-3", "Data collection Start time"},
    {"RUNT-4", "Data collection Stop time"},
    {"S/N%-1", "Signal strength for each dye"},
    {"Satd-1", "List of scans flagged as saturated"},
    {"Scal-1", "Scale factor applied to the data"},
    {"Scan-1", "Number of scans"},
    {"SCAN-1", "Total scan lines = total data points per dye"},
    {"ScSt-1", "Raw data start point (scan number)"},
    {"SMED-1", "Separation medium expiration date"},
    {"SMLt-1", "Separation medium lot number"},
    {"SPAC-1", "Average peak spacing used in the last analysis, in scans"},
    {"SPAC-2", "Basecaller name"},
    {"SPAC-3", "Average peak spacing computed by the basecaller, in scans"},
    {"SPEC-1", "Spectral calibration data"},
    {"SpNm-1", "Spectral calibration name"},
    {"Std#-1", "Number of size standard peaks"},
    {"StdA-1", "Size standard peak sizes in base pairs"},
    {"StdF-1", "Size standard file name"},
    {"StdP-1", "Size standard peak positions in scans"},
    {"STYP-1", "Run type (sequencing or fragment analysis)"},
    {"SVER-1", "Data collection software version"},
    {"SVER-2", "Basecaller version"},
    {"SVER-3", "Firmware version"},
    {"SVER-4", "Sample file format version"},
    {"THUM-1", "Thumbprint (checksum) of the raw data"},
    {"THUM-2", "Thumbprint (checksum) of the analyzed data"},
    {"Tmpr-1", "Run temperature setting in Degrees Celsius"},
    {"TRKC-1", "Lane tracking: centre positions"},
    {"TRKI-1", "Lane tracking: tracker version"},
    {"TRKP-1", "Lane tracking: peak positions"},
    {"TUBE-1", "Well position of the sample (e.g. A1)"},
    {"User-1", "User name(Pascal string)"},
    {"WTRD-1", "Detection wavelength readings in nanometres"},
    {"DyeB", "Dye significance"},
    {"DyeN", "Dye Name"},
    {"DyeS", "Dye set name"},
    {"DyeW", "Dye Wavelength"},
    {"DyeZ", "Dye size correction"},
    {"CCDF", "Camera configuration"},
    {"AOFF", "Analysis offset of each dye"},
    {"CMNT", "Comment about sample"},
    {"OffS", "Offset of each dye"},
    {"OvrI", "Oversize data indices: scans whose values do not fit in two bytes"},
    {"OvrV",
     "Oversize data values. Arrays of 4-byte integers representing the actual values of the scans "
     "flagged as Oversize in tag OvrI. There must be one such array for every OvrI tag, with matching "
     "tag number and the same number of values"},
    {"PEAK", "Peak data for each dye"},
    {"PK_#", "Number of peaks"},
    {"Sd#P", "Number of size standard peaks found"},
    {"SdCs", "Size calling quality score"},
    {"SdIC", "Size calling internal calibration"},
    {"SdNm", "Size standard name"},
    {"SdOk", "Size standard accepted (boolean)"},
    {"SdPk", "Size standard peak positions"},
    {"SdSM", "Size calling method"},
    {"SMPL", "Sample name"},
    {"STAT", "Analysis status"},
    {"UDEF", "User-defined data"},
    {"DATA-100+n", "Raw data for filter n (n > 5)"},
    {"DATA-200+n", "Analyzed data for filter n (n > 5)"},
};

// Counted from the array itself. The assertion below stops the build when a row is added or
// removed until its number is updated, and every loop here runs over exactly kRowCount rows.
constexpr int kRowCount = static_cast<int>(sizeof(kRows) / sizeof(kRows[0]));
static_assert(kRowCount == 211, "the description table has 211 rows");

}  // namespace

// Hands out the static row array, which lives for the whole program; count may be null when only
// the rows are wanted.
const TagDescriptionRow* TagDescriptionRows(int* count) {
    // count receives 211, the value the assertion fixes.
    if (count) *count = kRowCount;
    return kRows;
}

// Folds each key byte in as h = 4*h + byte, wrapping at 32 bits, then takes the magnitude of h
// read as a signed 32-bit value and its remainder by bucketCount. A null key, an empty key or a
// non-positive bucketCount gives -1. For "AB" with 10009 buckets: h = 65, then 4*65 + 66 = 326,
// and 326 % 10009 = 326.
int TagDescriptionHash(const char* key, int bucketCount) {
    if (!key || key[0] == '\0' || bucketCount <= 0) return -1;
    // Unsigned arithmetic gives the 32-bit two's-complement wrap-around
    // without signed overflow.
    uint32_t h = 0;
    // Each byte is read as a signed char, so one of 0x80 or above subtracts: "A\xFF" gives 4*65 -
    // 1 = 259. Each step multiplies by 4, so a byte's share is multiplied by 4^16 = 2^32, which
    // wraps to zero, once sixteen more bytes follow. Only the last sixteen bytes of a key affect
    // the hash.
    for (const char* p = key; *p; ++p)
        h = 4u * h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p)));
    // Reading h as signed makes wrapped sums above 2^31 - 1 negative. A lone 0xFF byte gives h =
    // 0xFFFFFFFF, which reads as -1, and its magnitude 1 becomes s.
    int32_t s = static_cast<int32_t>(h);
    if (s < 0) s = static_cast<int32_t>(0u - h);  // -2^31 stays -2^31
    // For every other h, s is non-negative here, so the remainder lies in 0 .. bucketCount-1. The
    // description tables in this document are made with 10009 buckets, which gives 0 .. 10008.
    return static_cast<int>(s % bucketCount);
}

// Inserts every row, in array order, into table, pairing its key text with the matching entry of a
// shared array of CString descriptions. Description then looks a tag up by "NAME-number" first and
// by the bare name second. So "DyeN" with number 3 misses "DyeN-3" and finds the row "DyeN".
void FillTagDescriptionTable(CHashTable<CString>& table) {
    // Built once and never released, so tables filled from them stay valid
    // for the whole process, including during static destruction.
    static CString* const texts = [] {
        // The lambda runs once, on the first call, and the standard guarantees this for static
        // locals even when first calls run at the same time. Every later call, for any table,
        // reuses the same kRowCount strings rather than making new ones.
        CString* t = new CString[kRowCount];
        // Each description literal is converted to a CString once, here.
        for (int i = 0; i < kRowCount; ++i) t[i] = kRows[i].description;
        return t;
    }();
    // The key passed is the row's string literal, which lives as long as the program.
    for (int i = 0; i < kRowCount; ++i) table.Insert(kRows[i].key, &texts[i]);
}

namespace dz::output {

// Answers from the row array rather than from a filled hash table, so it works whether or not
// LoadTagDescription has run. A row counts when its key is the name itself or the name followed by
// '-'. So "DATA" is known through "DATA-6", and "DyeB" through its bare row.
bool IsKnownTagName(const char* name) {
    // Only names of exactly four characters can match, so "DAT" and "DATAX" are rejected here
    // before any row is read; name must be NUL-terminated for strlen.
    if (!name || std::strlen(name) != 4) return false;
    int count = 0;
    const TagDescriptionRow* rows = TagDescriptionRows(&count);
    // A linear scan over all 211 rows on each call; the first match returns.
    for (int i = 0; i < count; ++i) {
        const char* key = rows[i].key;
        // The comparison is case sensitive: "FTab" and "FTAB" each have rows, while "ftab" matches
        // neither. key[4] is read only after four equal non-NUL characters, so it lies within the
        // key. Testing it for NUL or '-' keeps a four-character name from matching the start of a
        // longer key that continues with anything else.
        if (std::strncmp(key, name, 4) == 0 && (key[4] == '\0' || key[4] == '-')) return true;
    }
    // Reached only when no row's key is the name, or the name followed by '-'.
    return false;
}

}  // namespace dz::output
