// The items of a plate document: a four-character tag, a data length L and
// a value, read from and written to a file as tag, L (u32, big-endian) and
// L data bytes. One class per value kind; lists nest further items.
//
// Reading never trusts a length or a count beyond the bytes that remain in
// the enclosing item and in the file: such an item fails before anything
// is allocated for it.
#ifndef DOROVODOZ_PLATE_PLATE_ITEMS_H
#define DOROVODOZ_PLATE_PLATE_ITEMS_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dorovodoz/export.h"
#include "dorovodoz/platform/cstring.h"
#include "dorovodoz/platform/file.h"
#include "dorovodoz/platform/object.h"

class CMNEventLog;
class QDX2FileManagerComponent;
// The plain records of plate_components.h.
struct WellRecord;
struct DetectorRecord;
struct MarkerRecord;
struct BackgroundCalibrationRecord;
struct PureDyeCalibrationRecord;
struct GlobalSettingsRecord;

// Results of the plate document code.
constexpr int QDX_OK = 0;
constexpr int QDX_CANCELLED = -50;     // the file dialog was cancelled
constexpr int QDX_READ_FAILED = -100;  // not opened, wrong magic, or a short read of a value
constexpr int QDX_NOT_OPEN = -200;     // a write with no open file, or to a file shorter than its header
constexpr int QDX_BAD_INDEX = -260;    // a raw data reading beyond those held
constexpr int QDX_BAD_ITEM = -300;     // an item's tag or length cannot be read, or a required list is missing

// The deepest nesting of lists a document may have; deeper lists fail to
// read with QDX_BAD_ITEM.
constexpr int kPlateMaxListDepth = 32;

class DOROVODOZ_API PlateItem : public CObject {
    DECLARE_DYNCREATE(PlateItem)
public:
    PlateItem();
    // tag: four characters (a shorter text is padded with zeros).
    explicit PlateItem(const char* tag, uint32_t length = 0);
    ~PlateItem() override;
    PlateItem(const PlateItem&) = delete;
    PlateItem& operator=(const PlateItem&) = delete;

    // Takes the other item's L and value (buffers and children copied) when
    // it has the same tag and class; 0, or QDX_BAD_ITEM when they differ.
    virtual int CopyFrom(const PlateItem& other);
    // Reads tag, L and data at the file position and adds L + 8 to consumed.
    virtual int Read(CFile* file, uint64_t& consumed);
    virtual int Read(CFile* file);
    // Writes tag, L and the data; QDX_NOT_OPEN for a null file.
    virtual int Write(CFile* file);
    virtual uint64_t GetTotalSize() const;  // L + 8
    // Makes the value buffer L bytes long / releases the value or children.
    virtual void PrepareBuffer();
    virtual void ReleaseBuffer();

    virtual bool IsPlateSetup() const;
    virtual bool IsThermocycleProgram() const;
    virtual bool IsItemList() const;
    virtual bool IsDetectorList() const;
    virtual bool IsRequiredDyes() const;
    virtual bool IsCalibrationList() const;
    virtual bool IsMarkerList() const;

    // One line describing the item: "Tag: DATA, Size: 4" and, by class,
    // its value.
    virtual CString ToString() const;
    // The item's text (empty but for text items).
    virtual CString GetText();

    // The data part alone, L bytes.
    virtual int WriteData(CFile* file);
    virtual int ReadData(CFile* file);

    // Why the last Read failed, in plain words, when the item can tell: a
    // list that holds fewer whole children than its count promises
    // ("truncated or damaged: item DETL holds 2 of 65535 children", or the
    // words of the damaged list inside it). Empty otherwise.
    virtual std::string GetDamage() const;

    // Whether the item as read holds a value that the format writes in one
    // form only, so that writing it back gives other bytes than were read:
    // an "Expt" flag stored as neither 0 nor 1 (written as 1 or 0), an
    // "EvFX" whose first word is not 32768 (written as 32768), an event list
    // whose padding records are not zero (written as zeros). A list, a plate
    // setup and an embedded plate ask what they hold.
    virtual bool HoldsNormalisedValue() const;

    const char* Tag() const { return m_tag; }  // four characters, not terminated
    std::string TagText() const { return std::string(m_tag, 4); }
    bool HasTag(const char* tag) const;
    void SetTag(const char* tag);
    uint32_t GetLength() const { return m_length; }
    void SetLength(uint32_t length) { m_length = length; }

protected:
    // "Tag: ABCD, Size: L", the start of every ToString.
    CString BaseText() const;

    // The bytes inside L that the reader did not take into the item (after
    // a value, after a list's children, after an event list): kept so that
    // an item written unchanged gives back what it was read from. `value`
    // is the item's value as read, encoded, for items that tell a change by
    // their value. Held only when there are such bytes.
    struct Unread {
        std::vector<uint8_t> value;
        std::vector<uint8_t> bytes;
    };
    // Keeps the n bytes at the position as unread, with the size bytes of
    // the value as read (n = 0: nothing is kept). false, keeping nothing, on
    // a short read.
    bool KeepUnread(CFile* file, uint64_t n, const uint8_t* value = nullptr, size_t size = 0);
    size_t UnreadSize() const { return m_unread ? m_unread->bytes.size() : 0; }
    // The item was changed: what follows its value in L is zeros from now on.
    void DropUnread() { m_unread.reset(); }
    // Writes the n bytes that follow the value in L: the unread bytes while
    // the value encoded now (size bytes at valueNow; null for items that
    // tell no change by it) is the value as read, then zeros. Raises like
    // the file's Write.
    void WriteRest(CFile* file, uint64_t n, const uint8_t* valueNow = nullptr, size_t size = 0) const;
    // A value of size bytes at the start of the data: read into value with
    // the rest of L kept as unread (tooShort when L is shorter than the
    // value, QDX_READ_FAILED when the file is), or written followed by the
    // rest of L.
    int ReadValue(CFile* file, uint8_t* value, size_t size, int tooShort);
    int WriteValue(CFile* file, const uint8_t* value, size_t size);

    char m_tag[4] = {0, 0, 0, 0};
    uint32_t m_length = 0;
    std::unique_ptr<Unread> m_unread;
};

// An item whose data is passed over when read: unknown tags and a few known
// ones. Its bytes are kept, so that writing it back gives what was read.
// One that runs past the end of the file keeps its L as stored (so that it
// is told as it was declared) and the bytes there were; it is written back
// with those bytes alone.
class DOROVODOZ_API SkippedItem : public PlateItem {
    DECLARE_DYNCREATE(SkippedItem)
public:
    explicit SkippedItem(const char* tag = "", uint32_t length = 0);
    int CopyFrom(const PlateItem& other) override;
    void ReleaseBuffer() override;
    int WriteData(CFile* file) override;
    int ReadData(CFile* file) override;
    uint64_t GetTotalSize() const override;
    const std::vector<uint8_t>& Data() const { return m_data; }
    // Whether the file ended before the L bytes it declared.
    bool IsCut() const { return m_cut; }

private:
    std::vector<uint8_t> m_data;
    bool m_cut = false;
};

class DOROVODOZ_API LongItem : public PlateItem {
    DECLARE_DYNCREATE(LongItem)
public:
    explicit LongItem(const char* tag = "", uint32_t value = 0);
    int CopyFrom(const PlateItem& other) override;
    CString ToString() const override;
    int WriteData(CFile* file) override;
    int ReadData(CFile* file) override;
    uint32_t GetValue() const { return m_value; }
    void SetValue(uint32_t value) { m_value = value; }

protected:
    uint32_t m_value = 0;
};

class DOROVODOZ_API ShortItem : public PlateItem {
    DECLARE_DYNCREATE(ShortItem)
public:
    explicit ShortItem(const char* tag = "", uint16_t value = 0);
    int CopyFrom(const PlateItem& other) override;
    CString ToString() const override;
    int WriteData(CFile* file) override;
    int ReadData(CFile* file) override;
    uint16_t GetValue() const { return m_value; }
    void SetValue(uint16_t value) { m_value = value; }

private:
    uint16_t m_value = 0;
};

class DOROVODOZ_API ByteItem : public PlateItem {
    DECLARE_DYNCREATE(ByteItem)
public:
    explicit ByteItem(const char* tag = "", int8_t value = 0);
    int CopyFrom(const PlateItem& other) override;
    CString ToString() const override;
    int WriteData(CFile* file) override;
    int ReadData(CFile* file) override;
    int8_t GetValue() const { return m_value; }
    void SetValue(int8_t value) { m_value = value; }

private:
    int8_t m_value = 0;
};

// A single float, stored little-endian.
class DOROVODOZ_API FloatItem : public PlateItem {
    DECLARE_DYNCREATE(FloatItem)
public:
    explicit FloatItem(const char* tag = "", float value = 0.0f);
    int CopyFrom(const PlateItem& other) override;
    CString ToString() const override;
    int WriteData(CFile* file) override;
    int ReadData(CFile* file) override;
    float GetValue() const { return m_value; }
    void SetValue(float value) { m_value = value; }

private:
    float m_value = 0.0f;
};

// L bytes of text; a final 0 byte is a terminator.
class DOROVODOZ_API CellStringItem : public PlateItem {
    DECLARE_DYNCREATE(CellStringItem)
public:
    explicit CellStringItem(const char* tag = "");
    // A copy of length bytes (none when bytes is null).
    CellStringItem(const char* tag, uint32_t length, const void* bytes);
    // The text without a terminator.
    CellStringItem(const char* tag, const CString& text);
    int CopyFrom(const PlateItem& other) override;
    void PrepareBuffer() override;
    void ReleaseBuffer() override;
    CString ToString() const override;
    // The stored bytes as text, each 0 byte and each '%', '<', '>' and '&'
    // made '.'; afterwards a final 0 byte no longer counts in L.
    CString GetText() override;
    int WriteData(CFile* file) override;
    int ReadData(CFile* file) override;
    // Terminators dropped from L (when read, or by GetText) are written back,
    // so a text reads the same however often it is loaded and saved.
    int Write(CFile* file) override;
    uint64_t GetTotalSize() const override;
    const std::vector<uint8_t>& Data() const { return m_data; }
    void SetData(const void* bytes, uint32_t length);

protected:
    std::vector<uint8_t> m_data;
    uint32_t m_droppedZeros = 0;  // 0 bytes after the text, not counted in L
};

// The thermocycle program ("TPro").
class DOROVODOZ_API ThermocycleItem : public CellStringItem {
    DECLARE_DYNCREATE(ThermocycleItem)
public:
    ThermocycleItem();
    ThermocycleItem(uint32_t length, const void* bytes);
    bool IsThermocycleProgram() const override;
};

// The thermocycle extension ("TCex").
class DOROVODOZ_API ThermocycleExtensionItem : public CellStringItem {
    DECLARE_DYNCREATE(ThermocycleExtensionItem)
public:
    ThermocycleExtensionItem();
};

// Three colour component bytes, in stored order.
class DOROVODOZ_API ColorItem : public PlateItem {
    DECLARE_DYNCREATE(ColorItem)
public:
    explicit ColorItem(const char* tag = "COLR");
    ColorItem(uint8_t first, uint8_t second, uint8_t third);
    int CopyFrom(const PlateItem& other) override;
    CString ToString() const override;
    int WriteData(CFile* file) override;
    int ReadData(CFile* file) override;
    const std::array<uint8_t, 3>& GetValue() const { return m_value; }
    void SetValue(uint8_t first, uint8_t second, uint8_t third) { m_value = {first, second, third}; }

private:
    std::array<uint8_t, 3> m_value{};
};

// L / 4 floats, stored little-endian (bytes after the last whole one are
// written back as read until the values are prepared or released).
class DOROVODOZ_API FloatArrayItem : public PlateItem {
    DECLARE_DYNCREATE(FloatArrayItem)
public:
    explicit FloatArrayItem(const char* tag = "");
    FloatArrayItem(const char* tag, uint32_t count, const float* values);
    int CopyFrom(const PlateItem& other) override;
    void PrepareBuffer() override;
    void ReleaseBuffer() override;
    CString ToString() const override;
    int WriteData(CFile* file) override;
    int ReadData(CFile* file) override;
    const std::vector<float>& GetValues() const { return m_values; }

private:
    std::vector<float> m_values;
};

// A list of items: a u16 child count, then the children. Its L is kept
// equal to its encoded size as children are added and removed. Bytes that
// a stored L holds after the children are written back after them until
// a child is added or removed.
class DOROVODOZ_API ItemList : public PlateItem {
    DECLARE_DYNCREATE(ItemList)
public:
    explicit ItemList(const char* tag = "");
    ~ItemList() override;
    int CopyFrom(const PlateItem& other) override;
    void ReleaseBuffer() override;
    bool IsItemList() const override;
    CString ToString() const override;
    int WriteData(CFile* file) override;
    int ReadData(CFile* file) override;
    // Writes the children in order, stopping at the first error.
    virtual int WriteChildren(CFile* file);
    // Reads the child count and the children.
    virtual int ReadChildren(CFile* file);

    // Appends a child (the list owns it) and grows L by its total size.
    void AddChild(PlateItem* child);
    // Takes a child out (destroying it) and shrinks L by its total size.
    bool RemoveChild(PlateItem* child);
    int GetCount() const { return m_children.GetCount(); }
    uint16_t GetStoredCount() const { return m_count; }
    // The child at index (0-based), or null.
    PlateItem* GetChild(int index) const;
    // The first child with this tag, or null.
    PlateItem* FindChild(const char* tag) const;
    const CObList& Children() const { return m_children; }

    // The encoded size: its own fields and its children's total sizes, + 8.
    // A list stored with no data at all (L = 0) stays so until a child is
    // added: 8.
    uint64_t GetTotalSize() const override;
    std::string GetDamage() const override;
    bool HoldsNormalisedValue() const override;

protected:
    // Bytes of the list's own fields before the children.
    virtual uint32_t FixedSize() const { return 2; }
    // Bytes of the children as written.
    virtual uint64_t ChildrenSize() const;
    // The count written before the children.
    virtual uint16_t CountToWrite() const;
    // Reads or writes those fields after the count (CELL's row, column, flag).
    virtual int ReadFixed(CFile* file);
    virtual int WriteFixed(CFile* file);
    void ClearChildren();
    // Reads count children from file; an error ends the reading. A child is
    // read only when its header and its L bytes lie inside the list; when
    // they do not, the list is damaged (QDX_BAD_ITEM, and words of it).
    int ReadChildItems(CFile* file, int count);

    CObList m_children{true};
    uint16_t m_count = 0;
    std::string m_damage;  // why the last read failed, when it can be told
};

// One well: row, column and in-use flag, then its items.
class DOROVODOZ_API CellComplexItem : public ItemList {
    DECLARE_DYNCREATE(CellComplexItem)
public:
    CellComplexItem();
    int CopyFrom(const PlateItem& other) override;
    CString ToString() const override;
    // The well as a record, and a new well built from one.
    WellRecord ToRecord() const;
    static CellComplexItem* FromRecord(const WellRecord& record);
    uint16_t GetRow() const { return m_row; }
    uint16_t GetColumn() const { return m_column; }
    uint8_t GetInUse() const { return m_inUse; }
    void SetPlace(uint16_t row, uint16_t column) {
        m_row = row;
        m_column = column;
    }
    void SetInUse(uint8_t inUse) { m_inUse = inUse; }

protected:
    uint32_t FixedSize() const override { return 7; }
    int ReadFixed(CFile* file) override;
    int WriteFixed(CFile* file) override;

private:
    uint16_t m_row = 0;
    uint16_t m_column = 0;
    uint8_t m_inUse = 1;
};

// The plate setup ("CELS"): a u16 well count, then one CELL per well (and,
// as for lists, the bytes a stored L holds after them until a well is added).
class DOROVODOZ_API PlateSetupItem : public PlateItem {
    DECLARE_DYNCREATE(PlateSetupItem)
public:
    PlateSetupItem();
    ~PlateSetupItem() override;
    int CopyFrom(const PlateItem& other) override;
    void ReleaseBuffer() override;
    bool IsPlateSetup() const override;
    int WriteData(CFile* file) override;
    int ReadData(CFile* file) override;

    // 8 for a plate setup stored with no data (L = 0) and given no well.
    uint64_t GetTotalSize() const override;
    std::string GetDamage() const override;
    bool HoldsNormalisedValue() const override;
    int GetWellCount() const { return static_cast<int>(m_wells.size()); }
    CellComplexItem* GetWell(int index) const;
    // Appends a well (owned) and grows L by its total size.
    void AddWell(CellComplexItem* well);
    // One record per well, in stored order.
    std::vector<WellRecord> GetWells() const;
    // A new plate setup with one well per record.
    static PlateSetupItem* FromWells(const std::vector<WellRecord>& wells);

private:
    std::vector<CellComplexItem*> m_wells;
    std::string m_damage;
};

// The global settings ("GLBL").
class DOROVODOZ_API GlobalSettingsList : public ItemList {
    DECLARE_DYNCREATE(GlobalSettingsList)
public:
    GlobalSettingsList();
    static GlobalSettingsList* FromSettings(const GlobalSettingsRecord& settings);
};

// One detector ("DETX").
class DOROVODOZ_API DetectorItemList : public ItemList {
    DECLARE_DYNCREATE(DetectorItemList)
public:
    DetectorItemList();
    DetectorRecord ToRecord() const;
    static DetectorItemList* FromRecord(const DetectorRecord& record);
};

// One marker ("MARK").
class DOROVODOZ_API MarkerItemList : public ItemList {
    DECLARE_DYNCREATE(MarkerItemList)
public:
    MarkerItemList();
    MarkerRecord ToRecord() const;
    static MarkerItemList* FromRecord(const MarkerRecord& record);
};

// Lists with classes of their own and plain list behaviour.
#define DZ_PLATE_LIST_CLASS(cls, tag)           \
    class DOROVODOZ_API cls : public ItemList { \
        DECLARE_DYNCREATE(cls)                  \
    public:                                     \
        cls() : ItemList(tag) {}                \
    };
DZ_PLATE_LIST_CLASS(AnalysisCellList, "ADCe")
DZ_PLATE_LIST_CLASS(AnalysisPlateList, "ADPl")
#undef DZ_PLATE_LIST_CLASS

// The detectors ("DETL"): one DETX list per detector.
class DOROVODOZ_API DetectorList : public ItemList {
    DECLARE_DYNCREATE(DetectorList)
public:
    DetectorList();
    bool IsDetectorList() const override;
    // Appends a detector built from record; a record without a name is
    // refused with a message, and false.
    bool AddDetector(const DetectorRecord& record);
    // The first detector whose name is exactly name, or null (also for an
    // empty name).
    DetectorItemList* FindDetector(const CString& name) const;
    // Destroys the first detector of that name; false when there is none.
    bool RemoveDetector(const CString& name);
    // Removes the detector of the record's name, if any, then adds it.
    bool ReplaceDetector(const DetectorRecord& record);
    std::vector<DetectorRecord> GetDetectors() const;
    static DetectorList* FromRecords(const std::vector<DetectorRecord>& records);
};

// The markers ("MRKL"): one MARK list per marker.
class DOROVODOZ_API MarkerList : public ItemList {
    DECLARE_DYNCREATE(MarkerList)
public:
    MarkerList();
    bool IsMarkerList() const override;
    bool AddMarker(const MarkerRecord& record);
    MarkerItemList* FindMarker(const CString& name) const;
    bool RemoveMarker(const CString& name);
    bool ReplaceMarker(const MarkerRecord& record);
    std::vector<MarkerRecord> GetMarkers() const;
    static MarkerList* FromRecords(const std::vector<MarkerRecord>& records);
};

// The required dyes ("RqDy"): one "aDye" text per dye name.
class DOROVODOZ_API RequiredDyesList : public ItemList {
    DECLARE_DYNCREATE(RequiredDyesList)
public:
    RequiredDyesList();
    bool IsRequiredDyes() const override;
    // Appends an "aDye" holding name (an empty name is ignored).
    void AddDye(const CString& name);
    // The first "aDye" holding exactly name, or null.
    PlateItem* FindDye(const CString& name) const;
    bool RemoveDye(const CString& name);
    std::vector<CString> GetDyes() const;
};

// The calibration ("CALI"): a BKGD and/or a PDYE item.
class DOROVODOZ_API CalibrationList : public ItemList {
    DECLARE_DYNCREATE(CalibrationList)
public:
    explicit CalibrationList(const char* tag = "CALI");
    bool IsCalibrationList() const override;
    // The first "BKGD" child as a record; false when there is none.
    bool GetBackgroundCalibration(BackgroundCalibrationRecord& record) const;
    // Removes the first "BKGD" child and appends one built from record.
    void ReplaceBackgroundCalibration(const BackgroundCalibrationRecord& record);
    // The same for the pure dye calibration ("PDYE"; "PDY5" in "CALU").
    bool GetPureDyeCalibration(PureDyeCalibrationRecord& record) const;
    void ReplacePureDyeCalibration(const PureDyeCalibrationRecord& record);
    // A "CALI" from either record (null: left out).
    static CalibrationList* FromRecords(const BackgroundCalibrationRecord* background,
                                        const PureDyeCalibrationRecord* pureDye);

protected:
    virtual const char* PureDyeTag() const { return "PDYE"; }
};

// The uniformity calibration ("CALU"): a calibration list that the type
// test does not count as one.
class DOROVODOZ_API UniformityCalibrationList : public CalibrationList {
    DECLARE_DYNCREATE(UniformityCalibrationList)
public:
    UniformityCalibrationList();
    bool IsCalibrationList() const override;
    // A "CALU" holding the record as "PDY5".
    static UniformityCalibrationList* FromPureDye(const PureDyeCalibrationRecord& record);

protected:
    const char* PureDyeTag() const override { return "PDY5"; }
};

// An embedded plate ("RQPl"): the u16 count of a list (not used), then a
// whole plate in component form up to its "EOPl" item. A damaged list in
// that plate makes the item fail to read (QDX_BAD_ITEM), with its words.
class DOROVODOZ_API EmbeddedPlateItem : public ItemList {
    DECLARE_DYNCREATE(EmbeddedPlateItem)
public:
    EmbeddedPlateItem();
    ~EmbeddedPlateItem() override;
    int CopyFrom(const PlateItem& other) override;
    void ReleaseBuffer() override;
    int WriteChildren(CFile* file) override;
    int ReadChildren(CFile* file) override;
    bool HoldsNormalisedValue() const override;

    // The plate, made on first read (or by this call).
    QDX2FileManagerComponent* GetPlate();
    // Takes a plate (owned) and sets L to its encoded size.
    void SetPlate(QDX2FileManagerComponent* plate);
    // The plate's "Path" and "RQPD" texts, as last read or set.
    const CString& GetPath() const { return m_path; }
    const CString& GetRQPD() const { return m_rqpd; }
    // Recomputes L from the plate held.
    void UpdateLength();

protected:
    uint64_t ChildrenSize() const override;
    uint16_t CountToWrite() const override;

private:
    QDX2FileManagerComponent* m_plate = nullptr;
    CString m_path;
    CString m_rqpd;
};

// The embedded plates ("MPLC"): RQPl children, with their "Path" and "RQPD"
// texts collected as they are read.
class DOROVODOZ_API MultiPlateList : public ItemList {
    DECLARE_DYNCREATE(MultiPlateList)
public:
    MultiPlateList();
    int CopyFrom(const PlateItem& other) override;
    void ReleaseBuffer() override;
    int ReadChildren(CFile* file) override;
    const CStringList& GetPaths() const { return m_paths; }
    const CStringList& GetRQPDs() const { return m_rqpds; }
    // The first child plate whose path is path, or null.
    EmbeddedPlateItem* FindPlate(const char* path) const;

private:
    CStringList m_paths;
    CStringList m_rqpds;
};

// One well of the background calibration.
struct DOROVODOZ_API WellBackgroundRecord {
    uint16_t position[2] = {0, 0};
    uint16_t constant = 0;
    uint16_t second = 0;
    std::string label;           // at most 255 bytes
    std::vector<float> spectra;  // at most 255 values
    uint32_t StoredSize() const { return 10 + static_cast<uint32_t>(label.size() + 4 * spectra.size()); }
};

// The background calibration ("BKGD").
class DOROVODOZ_API BackgroundCalibrationItem : public PlateItem {
    DECLARE_DYNCREATE(BackgroundCalibrationItem)
public:
    BackgroundCalibrationItem();
    int CopyFrom(const PlateItem& other) override;
    void ReleaseBuffer() override;
    int WriteData(CFile* file) override;
    int ReadData(CFile* file) override;

    char code[4] = {0, 0, 0, 0};
    uint32_t version = 10;
    uint16_t channelCount = 0;
    uint32_t exposureTime = 0;
    uint8_t carried[2][4] = {};  // the two raw fields carried into the record
    uint8_t reserved[48] = {};
    std::vector<WellBackgroundRecord> wells;  // W = wells.size()
    std::vector<uint8_t> trailing;            // bytes after the records, kept as read
    // Sets L from the fields and records (writing does it too).
    void UpdateLength();
    uint64_t GetTotalSize() const override;
};

// One dye of the pure dye calibration.
struct DOROVODOZ_API PureDyeRecord {
    uint16_t position[2] = {0, 0};
    uint16_t value = 0;
    uint8_t raw[2] = {0, 0};
    std::string label;  // at most 255 bytes
    uint16_t values[3] = {0, 0, 0};
    std::vector<float> spectra;  // at most 255 values
    uint32_t StoredSize() const { return 16 + static_cast<uint32_t>(label.size() + 4 * spectra.size()); }
};

// The pure dye calibration ("PDYE", "PDY5").
class DOROVODOZ_API PureDyeCalibrationItem : public PlateItem {
    DECLARE_DYNCREATE(PureDyeCalibrationItem)
public:
    explicit PureDyeCalibrationItem(const char* tag = "PDYE");
    int CopyFrom(const PlateItem& other) override;
    void ReleaseBuffer() override;
    int WriteData(CFile* file) override;
    int ReadData(CFile* file) override;

    char code[4] = {0, 0, 0, 0};
    uint32_t version = 10;
    uint16_t channelCount = 0;
    uint32_t exposureTime = 0;
    uint8_t raw[3][4] = {};  // the second and third are carried into the record
    uint8_t reserved[44] = {};
    std::vector<PureDyeRecord> dyes;  // D = dyes.size()
    std::vector<uint8_t> trailing;    // bytes after the records, kept as read
    void UpdateLength();
    uint64_t GetTotalSize() const override;
};

// Raw data ("RAWa", "REPr", "REPn", "REPd", "REPt": 16-bit samples;
// "RW32": 32-bit samples).
class DOROVODOZ_API RawDataItem : public PlateItem {
    DECLARE_DYNCREATE(RawDataItem)
public:
    static constexpr int kBlockValues = 8;    // u16 values that open a block
    static constexpr int kBlockSamples = 32;  // samples that follow them

    explicit RawDataItem(const char* tag = "RAWa");
    // Positions 1 to positionCount and no readings.
    RawDataItem(const char* tag, uint16_t positionCount);
    int CopyFrom(const PlateItem& other) override;
    void ReleaseBuffer() override;
    int WriteData(CFile* file) override;
    int ReadData(CFile* file) override;
    // Bytes per sample: 2, or 4 for "RW32".
    virtual int SampleWidth() const;

    uint16_t version = 2;
    uint16_t extensionSize = 12;
    uint8_t stamps[2][6] = {};
    std::vector<uint16_t> positions;
    // Per reading, per position: 8 values then 32 samples.
    struct Block {
        uint16_t values[kBlockValues] = {};
        uint32_t samples[kBlockSamples] = {};
    };
    int GetReadingCount() const { return static_cast<int>(m_readings.size()); }
    // The blocks of one reading (one per position), or QDX_BAD_INDEX.
    int GetReading(int index, std::vector<Block>* blocks) const;
    // Appends a reading of one block per position (others are refused with
    // QDX_BAD_INDEX) and grows L.
    int AddReading(const std::vector<Block>& blocks);
    void UpdateLength();

private:
    uint32_t BlockSize() const { return static_cast<uint32_t>(kBlockSamples * SampleWidth() + 2 * kBlockValues); }
    uint32_t HeaderSize() const;
    std::vector<std::vector<Block>> m_readings;
    std::vector<uint8_t> m_trailing;  // bytes after the last whole reading, kept as read
};

// An event record list: "EvVR" (a u32 capacity K, then the list with
// capacity K) or "EvFX" (a u32 that is not used, written as 32768, then the
// list with capacity 32768). L is the list's; bytes a stored L holds after
// the list are written back after it (and counted in the L written) while
// the records are those read.
class DOROVODOZ_API EventRecordItem : public PlateItem {
    DECLARE_DYNCREATE(EventRecordItem)
public:
    static constexpr uint32_t kFixedCapacity = 32768;

    explicit EventRecordItem(const char* tag = "EvFX", uint32_t capacity = kFixedCapacity);
    ~EventRecordItem() override;
    int CopyFrom(const PlateItem& other) override;
    void ReleaseBuffer() override;
    int Write(CFile* file) override;
    int WriteData(CFile* file) override;
    int ReadData(CFile* file) override;
    uint64_t GetTotalSize() const override;
    // True when the padding records were not zero, or an "EvFX" word was
    // not 32768.
    bool HoldsNormalisedValue() const override;
    CMNEventLog& GetLog() { return *m_log; }
    uint32_t GetCapacity() const { return m_capacity; }

private:
    // The bytes after the list that a write gives back: none once the
    // records changed.
    size_t KeptUnreadSize() const;

    CMNEventLog* m_log;
    uint32_t m_capacity;
    bool m_normalised = false;
};

// "VExp" and "FLTM": one u32 with defaults of their own (16 and 4294967295).
class DOROVODOZ_API ValueItem : public LongItem {
    DECLARE_DYNCREATE(ValueItem)
public:
    explicit ValueItem(const char* tag = "VExp");
    CString ToString() const override;  // the base text alone
};

// "Expt": a u16 flag, 1 reading as true, written as 1 or 0.
class DOROVODOZ_API FlagItem : public PlateItem {
    DECLARE_DYNCREATE(FlagItem)
public:
    FlagItem();
    int CopyFrom(const PlateItem& other) override;
    int WriteData(CFile* file) override;
    int ReadData(CFile* file) override;
    // True when the flag was stored as neither 0 nor 1.
    bool HoldsNormalisedValue() const override;
    bool GetValue() const { return m_value; }
    void SetValue(bool value) { m_value = value; }

private:
    bool m_value = false;
    bool m_normalised = false;
};

// "FNam": five filter names of at most 16 characters in 17-byte fields.
class DOROVODOZ_API FilterNamesItem : public PlateItem {
    DECLARE_DYNCREATE(FilterNamesItem)
public:
    static constexpr int kNames = 5;
    static constexpr int kFieldSize = 17;

    FilterNamesItem();
    int CopyFrom(const PlateItem& other) override;
    int WriteData(CFile* file) override;
    int ReadData(CFile* file) override;
    // The name at index (0 to 4), or empty.
    std::string GetName(int index) const;
    // Sets a name, cut to 16 characters.
    void SetName(int index, const std::string& name);

private:
    std::array<std::array<char, kFieldSize>, kNames> m_names{};
};

// "MAtr": a u32, a u8, then five groups of u16, u16 and u32.
class DOROVODOZ_API MatrixItem : public PlateItem {
    DECLARE_DYNCREATE(MatrixItem)
public:
    MatrixItem();
    int CopyFrom(const PlateItem& other) override;
    int WriteData(CFile* file) override;
    int ReadData(CFile* file) override;

    uint32_t first = 1;
    uint8_t second = 0;
    struct Group {
        uint16_t a = 0;
        uint16_t b = 1;
        uint32_t c = 0;
    };
    std::array<Group, 5> groups{};
};

// The tag registry: the 126 known tags, by index.
constexpr int kPlateTagCount = 126;
// The tag text of index (0 to 125), or null.
DOROVODOZ_API const char* PlateTagAt(int index);
// The index of a tag (four characters), or -1 when it is not known. A tag
// known twice ("DESC") gives its later index.
DOROVODOZ_API int PlateTagIndex(const char* tag);
// A new item of the class the tag selects (a SkippedItem for an unknown
// tag); the caller owns it.
DOROVODOZ_API PlateItem* CreatePlateItem(const char* tag);
// A new item of the same class as item, holding a copy of its value; the
// caller owns it.
DOROVODOZ_API PlateItem* ClonePlateItem(const PlateItem& item);

#endif
