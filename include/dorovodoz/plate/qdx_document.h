// Plate documents (".qdx", ".qdt"): a 1024-byte header, then a run of
// tagged items (see plate_items.h). The document is the file object
// itself; it owns the header and the top-level items.
#ifndef DOROVODOZ_PLATE_QDX_DOCUMENT_H
#define DOROVODOZ_PLATE_QDX_DOCUMENT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dorovodoz/export.h"
#include "dorovodoz/plate/plate_components.h"
#include "dorovodoz/plate/plate_items.h"
#include "dorovodoz/platform/cstring.h"
#include "dorovodoz/platform/file.h"
#include "dorovodoz/platform/object.h"

// The header record. Integers in host order; codes as stored.
struct DOROVODOZ_API PlateHeader {
    static constexpr size_t kSize = 1024;       // the header block
    static constexpr size_t kTableOffset = 72;  // where the offset table begins
    static constexpr uint32_t kEmptyOffset = 4095;

    char magic[4] = {0, 0, 0, 0};
    uint16_t versionMajor = 0;
    uint16_t versionMinor = 0;
    char assayType[4] = {0, 0, 0, 0};
    char runType[4] = {0, 0, 0, 0};
    char plateCode[4] = {0, 0, 0, 0};
    uint16_t plateRows = 0;
    uint16_t plateColumns = 0;
    uint32_t thermocycleOffset = 0;
    uint8_t barcodeLength = 0;  // at most 31
    char barcode[31] = {};
    char instrumentType[4] = {0, 0, 0, 0};
    char acquisitionStatus[4] = {0, 0, 0, 0};
    uint32_t acquisitionDataOffset = 0;
    std::vector<uint32_t> offsetTable;  // plateRows entries
    // The bytes between the table and the items, as read (written back;
    // empty: zeros, or 0xFF in an embedded plate; as many as the file held).
    std::vector<uint8_t> fill;
    // The header's bytes as read (up to where the items begin, or fewer
    // when the file ends first) and its fields as they then encoded. While
    // the fields encode the same and the fill is as read, a write gives the
    // stored bytes back (a barcode length above 31 included); after a change
    // the bytes of the fields that changed are written anew. Empty for a
    // header made in memory.
    std::vector<uint8_t> stored;
    std::vector<uint8_t> storedFields;

    // Where the items begin: 1024, or the end of a table that reaches past it.
    uint64_t ItemsOffset() const;
    // Whether the file this header was read from ends inside the header
    // block (stored holds fewer than ItemsOffset() bytes). The reader takes
    // such a header as read, the fields it did not reach zero; the dump and
    // LoadPlateDocument tell the document as truncated. False for a header
    // made in memory.
    bool IsCut() const { return !stored.empty() && stored.size() < ItemsOffset(); }
};

// Per-well arrays of the instrument support code, made by PreparePlate.
class DOROVODOZ_API PlateWellTable {
public:
    explicit PlateWellTable(int wells);
    int GetWellCount() const { return m_wells; }
    // One of the four arrays (index 0 to 3) of one value per well.
    std::vector<double>& Array(int index) { return m_arrays[static_cast<size_t>(index & 3)]; }

private:
    int m_wells;
    std::vector<double> m_arrays[4];
};

// String-keyed map of owned objects.
class DOROVODOZ_API CMapStringToOwnedOb {
public:
    CMapStringToOwnedOb() = default;
    ~CMapStringToOwnedOb();
    CMapStringToOwnedOb(const CMapStringToOwnedOb&) = delete;
    CMapStringToOwnedOb& operator=(const CMapStringToOwnedOb&) = delete;
    // Stores value under key, destroying what was there.
    void SetAt(const char* key, CObject* value);
    // The object under key, or null.
    CObject* Lookup(const char* key) const;
    bool RemoveKey(const char* key);
    // Destroys every object and empties the map.
    void RemoveAll();
    int GetCount() const;

private:
    struct Entries;
    std::unique_ptr<Entries> m_entries;
};

class DOROVODOZ_API QDX2FileManager : public CFile {
    DECLARE_DYNAMIC(QDX2FileManager)
public:
    QDX2FileManager();
    ~QDX2FileManager() override;
    QDX2FileManager(const QDX2FileManager&) = delete;
    // Discards this document's items, then copies the header, the path, the
    // platform and the settings, and clones every item.
    QDX2FileManager& operator=(const QDX2FileManager& other);

    // The document virtuals.
    // Writes the header and every top-level item to destination (null: the
    // document's own file). Saving the document's own file writes a new
    // file beside it and puts it in place only when every item was written
    // and flushed, so a failed save leaves the document as it was. 0, or
    // the first error. A document loaded whole and not changed saves as the
    // bytes it was loaded from (items keep the bytes their L held beyond
    // what was read of them, the header and the bytes after the place where
    // the walk stopped are written as stored), but for what the format
    // writes in one way only: the RQSt assay's items and end item, the ends
    // of "TPro" and "RAWa" recorded in the header, and values written in one
    // form (see HoldsNormalisedValue).
    virtual int SaveItems(CFile* destination);
    // Discards the items held and loads the header and items of source
    // (null: the document's own file). 0, or the first failing item's error;
    // the items read before it stay loaded. A list whose count promises more
    // children than its L holds fails with QDX_BAD_ITEM. An item whose L
    // runs past the end of the file ends the walk; it is kept when it could
    // be read as far as the file goes (the result is then 0), and either
    // way GetDamage tells of it.
    virtual int LoadItems(CFile* source);
    // Called after each top-level item is written: "TPro" and "RAWa" record
    // their end as the thermocycle and acquisition data offsets.
    virtual void RecordItemOffset(PlateItem* item, CFile* destination);
    virtual int ReadHeader();
    virtual int ReadHeader(PlateHeader& header, CFile* source);
    virtual int WriteHeader(CFile* destination);

    // Opens path (prompting for it when path is null or prompt is true) and
    // loads it. 0 once the file opened, QDX_CANCELLED, or QDX_READ_FAILED.
    int OpenDocument(const char* path, bool prompt);
    // Opens the document's file for reading, or for writing (created when
    // missing; never cut here: a save replaces it whole) at its start, or
    // with append at its end.
    bool OpenFile(const char* path, bool write, bool append);
    // The system's error number of the last OpenFile that failed, else 0.
    int GetOpenError() const { return m_openError; }
    // How the last LoadItems found the document damaged, in plain words:
    // "truncated: item RAWe declares 5000 bytes, 10 remain" for an item whose
    // L runs past the end of the file, "truncated or damaged: item DETL
    // holds 2 of 65535 children" for a list that holds fewer children than
    // its count. Empty for a whole document and for other failures.
    const std::string& GetDamage() const { return m_damage; }
    // Saves the document to path (a new file put in place whole). 0, or
    // the first error; the old file stays when the save fails.
    int SaveDocument(const char* path);

    int WriteThermocycleOffset(uint32_t offset, CFile* destination = nullptr);
    int WriteAcquisitionOffset(uint32_t offset, CFile* destination = nullptr);
    int GetWellCount() const;  // 96, 384 or 0 by the plate code
    int GetAssayKind() const;  // 950 to 1006, or 0
    int GetPlatform() const { return m_platform; }

    PlateHeader& Header() { return m_header; }
    const PlateHeader& Header() const { return m_header; }
    const CString& GetDocumentPath() const { return m_documentPath; }

    // The top-level items, in file order (owned).
    const CObList& Items() const { return m_items; }
    int GetItemCount() const { return m_items.GetCount(); }
    // Appends an item (owned).
    void AddItem(PlateItem* item);
    // The first top-level item with this tag, or null.
    PlateItem* FindItem(const char* tag) const;
    // Destroys a top-level item and takes it out of the list.
    bool RemoveItem(PlateItem* item);

    // The detectors of the first "DETL" item: their count, or their records.
    // QDX_BAD_ITEM (and a count of 0) when the document has none.
    int GetDetectorCount(int* count) const;
    int GetDetectors(std::vector<DetectorRecord>* records) const;
    // The same for the markers of the first "MRKL" item.
    int GetMarkerCount(int* count) const;
    int GetMarkers(std::vector<MarkerRecord>* records) const;

    // Makes (mode 1) or drops the well table; the well count, 0 changing nothing.
    int PreparePlate(int mode);
    PlateWellTable* GetWellTable() const { return m_wellTable.get(); }

    // The "Path" and "RQPD" texts: setting replaces the item by a new one
    // holding at most 1023 characters, at the end of the list; getting gives
    // its text, or empty. Both return 0.
    int SetPath(const CString& text);
    int GetPath(CString& text);
    int SetRQPD(const CString& text);
    int GetRQPD(CString& text);

    // Whether an item holds a value that the format writes in one form only
    // (see PlateItem::HoldsNormalisedValue): saving then gives other bytes
    // than were loaded.
    bool HoldsNormalisedValue() const;

    // Event records ("EvFX", "EvVR"): -1 until examined, then 0.
    int GetEventRecordState() const { return m_eventState; }
    // Examines them once; with rebuild, replaces both by a fresh "EvFX"
    // item at the head of the list.
    void ExamineEventRecords(bool rebuild);

    bool UniformityCorrection() const { return m_uniformityCorrection; }
    bool RingXTalkUsed() const { return m_ringXTalkUsed; }
    CMapStringToOwnedOb& ObjectMap(int index) { return index == 0 ? m_firstMap : m_secondMap; }
    CObject* Companion() const { return m_companion.get(); }

protected:
    // Releases the offset table, destroys every item, empties the first map
    // and resets the companion object.
    void DiscardItems();
    // Writes the items in order (for the RQSt assay only the tags it keeps,
    // then an "EOF " item), keeping the bytes of unknown items in place.
    int WriteItems(CFile* destination);
    int ReadHeaderFields(PlateHeader& header, CFile* source);
    // The header block to write: the fields, then the fill (pad bytes where
    // there is none), or the bytes as read (see PlateHeader::stored). A
    // header stored shorter than its block stays so when nothing follows.
    std::vector<uint8_t> HeaderImage(uint8_t pad, bool follows) const;
    int SetTextItem(const char* tag, const CString& text);
    int GetTextItem(const char* tag, CString& text);

    PlateHeader m_header;
    CString m_documentPath;
    CObList m_items{true};
    // Unknown top-level items as read: kept to be written back before the
    // known item they preceded.
    struct Preserved {
        const PlateItem* before;  // null: after the last item
        std::vector<uint8_t> bytes;
    };
    // Writes the preserved bytes that stand before item (null: the rest).
    int WritePreserved(const PlateItem* item, CFile* destination);
    std::vector<Preserved> m_preserved;
    // The bytes after the place where the walk stopped (a tag whose first
    // byte is 0, or fewer than 4 bytes left): written back after the items.
    std::vector<uint8_t> m_tail;
    // A plate embedded in a stream, as loaded: its end ("EOPl" item) as
    // read and whole, written in place of a new "EOPl" item; empty when the
    // stream ended otherwise, and m_endMissing then says that saving adds
    // an end the stream did not have.
    std::vector<uint8_t> m_storedEnd;
    bool m_endMissing = false;
    CMapStringToOwnedOb m_firstMap;
    CMapStringToOwnedOb m_secondMap;
    std::unique_ptr<CObject> m_companion;
    std::unique_ptr<PlateWellTable> m_wellTable;
    int m_platform = 0;
    int m_eventState = -1;
    int m_openError = 0;
    std::string m_damage;
    uint8_t m_zeroFlag = 0;
    bool m_uniformityCorrection = true;
    bool m_ringXTalkUsed = true;
};

// A plate embedded in another stream: the header at the current position
// (no magic test), items up to "EOPl", "EOF " or "QDX2". An item that fails
// to read is passed over and reading goes on (its bytes are kept, like
// those of unknown tags, and written back in place); GetDamage tells of
// the first damaged one. Reading stops after an "EOPl" item and before an
// "EOF " or "QDX2" tag. A plate always saves with an "EOPl" item at its
// end: the one it was loaded with, else a new one (L 4, value 0).
class DOROVODOZ_API QDX2FileManagerComponent : public QDX2FileManager {
    DECLARE_DYNAMIC(QDX2FileManagerComponent)
public:
    QDX2FileManagerComponent();
    int SaveItems(CFile* destination) override;
    int LoadItems(CFile* source) override;
    void RecordItemOffset(PlateItem* item, CFile* destination) override;
    int ReadHeader() override;
    int ReadHeader(PlateHeader& header, CFile* source) override;
    int WriteHeader(CFile* destination) override;
    // The bytes SaveItems writes.
    uint64_t GetStoredSize() const;
    // Loaded from a stream that did not end the plate with a whole "EOPl"
    // item: saving adds one, so the bytes saved are not those loaded.
    bool EndIsMissing() const { return m_endMissing; }
};

// Opens path and loads its header and items into doc; the file is closed
// afterwards. 0, or the plate code of the failure with *failure (when
// given) in plain words: the file does not open (the system's reason; its
// error number is doc.GetOpenError()), is no plate document (wrong magic),
// ends inside its header (QDX_READ_FAILED, "truncated: the header holds 4
// of 1024 bytes"), is damaged (the document's GetDamage; QDX_READ_FAILED
// when the item that runs past the end was kept), or an item cannot be
// read (the items before it stay loaded). *headerRead, when given, says
// whether the header was read (a cut one too), so that a damaged
// document's loaded items can still be told.
DOROVODOZ_API int LoadPlateDocument(const char* path, QDX2FileManager& doc, std::string* failure,
                                    bool* headerRead = nullptr);

#endif
