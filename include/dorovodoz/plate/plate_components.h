// Plain records of the parts of a plate document that describe the
// experiment (wells, detectors, markers, dyes, calibration, global
// settings), and the conversions between them and the item lists.
#ifndef DOROVODOZ_PLATE_PLATE_COMPONENTS_H
#define DOROVODOZ_PLATE_PLATE_COMPONENTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "dorovodoz/export.h"
#include "dorovodoz/plate/plate_items.h"
#include "dorovodoz/platform/cstring.h"

// One detector task of a well ("DETT").
struct DOROVODOZ_API DetectorTaskRecord {
    std::string detector;   // "DNAM", its L bytes
    std::string task;       // "TASK"
    float quantity = 0.0f;  // "QANT"
    int use = 0;            // "DUSE", non-zero taken as 1
};

// One well of the plate setup ("CELL").
struct DOROVODOZ_API WellRecord {
    uint16_t row = 0;
    uint16_t column = 0;
    uint8_t inUse = 0;        // non-zero taken as 1
    std::string name;         // "NAME"
    std::string description;  // "DESC"
    std::vector<DetectorTaskRecord> tasks;
    // A well in use that holds anything: a detector task or a name.
    bool IsUsed() const { return inUse != 0 && (!tasks.empty() || !name.empty()); }
};

// One detector ("DETX").
struct DOROVODOZ_API DetectorRecord {
    CString name;                  // "DETN"
    CString reporter;              // "DYER"
    CString quencher;              // "DYEQ"
    CString description;           // "DESC"
    CString comment;               // "COMT"
    CString owner;                 // "OWNR"
    CString locus;                 // "LOCS"
    uint8_t color[3] = {0, 0, 0};  // "COLR"
    uint32_t created = 0;          // "DATC"
    uint32_t modified = 0;         // "DATM"
    uint16_t startBaseline = 3;    // "DASB"
    uint16_t endBaseline = 15;     // "DAEB"
    float threshold = 0.2f;        // "DATH"
    uint16_t autoCtQuality = 0;    // "DAQF"
    int autoBaseline = 0;          // "DAAB", the byte with its sign
    int autoThreshold = 0;         // "DAAT", the byte with its sign
    // Back to the defaults above.
    void Reset() { *this = DetectorRecord(); }
};

// One marker ("MARK").
struct DOROVODOZ_API MarkerRecord {
    CString name;                  // "MRKN"
    CString alleleX;               // "ALLX"
    CString alleleY;               // "ALLY"
    CString description;           // "Mdsc"
    CString comment;               // "Mcmt"
    uint8_t color[3] = {0, 0, 0};  // "Mclr"
    uint32_t created = 0;          // "Mdtc"
    uint32_t modified = 0;         // "Mdtm"
    CString owner;                 // "Mown"
    float cv = 0.0f;               // "CONF"
    int autoCt = 0;                // "MRAC", non-zero taken as 1
    int cluster = 0;               // "MR2C", non-zero taken as 1
    void Reset() { *this = MarkerRecord(); }
};

// The background calibration ("BKGD") without its reserved bytes.
struct DOROVODOZ_API BackgroundCalibrationRecord {
    char code[4] = {0, 0, 0, 0};
    int version = 10;
    uint16_t channelCount = 0;
    uint32_t exposureTime = 0;
    uint8_t fields[2][4] = {};
    std::vector<WellBackgroundRecord> wells;  // the well count is wells.size()
    uint16_t WellCount() const { return static_cast<uint16_t>(wells.size()); }
};

// The pure dye calibration ("PDYE", "PDY5") without its reserved bytes.
struct DOROVODOZ_API PureDyeCalibrationRecord {
    char code[4] = {0, 0, 0, 0};
    int version = 10;
    uint16_t channelCount = 0;
    uint32_t exposureTime = 0;
    uint8_t fields[3][4] = {};
    std::vector<PureDyeRecord> dyes;
};

// The global settings ("GLBL").
struct DOROVODOZ_API GlobalSettingsRecord {
    uint32_t version = 0;        // "VERS"
    CString comment;             // "COMM", written only when not empty
    uint16_t pcrVolume = 0;      // "PCRV"
    CString reference;           // "RefN", written only when not empty
    uint16_t unitOfMeasure = 0;  // "UOMC"
    int8_t filter = 0;           // "FTRD"
    int8_t darkSubtraction = 0;  // "DRKS"
    int8_t preRead = 0;          // "PRER"
    int8_t postRead = 0;         // "POSR"
    CString log;                 // "LOGT", written only when not empty
};

#endif
