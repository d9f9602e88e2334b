// The plate's size, its wells' detector tasks with their detectors, and the
// passive reference, as multicomponenting and the curves read them.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "plate_source.h"

namespace dz::qpcr {

namespace {

// Only ASCII space, tab, CR and LF count as space when trimming.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ASCII only: bytes outside A–Z are returned unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Rows count in bijective base 26. Row 25 gives r 26 and "Z". Row 26 gives r 27: first 'A' from
// (27−1)%26 = 0, then r = 1 gives another 'A', so "AA". Columns are shown from 1, so row 0, column
// 11 is "A12".
std::string WellLabel(int row, int column) {
    std::string letters;
    for (int r = row + 1; r > 0; r = (r - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (r - 1) % 26));
    return letters + std::to_string(column + 1);
}

std::string StoredText(const std::string& bytes) {
    // Without a 0 byte, find gives npos and substr keeps the whole text.
    std::string text = bytes.substr(0, bytes.find('\0'));
    size_t begin = 0, end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string StoredText(const std::vector<uint8_t>& bytes) {
    return StoredText(std::string(bytes.begin(), bytes.end()));
}

bool SameDye(const std::string& a, const std::string& b) {
    // Differing lengths never match, so the loop can index b by a's positions.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string PassiveReferenceName(const QDX2FileManager& doc) {
    // Empty when the settings list or its RefN string is missing or is another kind of item.
    const auto* settings = dynamic_cast<const ItemList*>(doc.FindItem("GLBL"));
    if (!settings) return "";
    const auto* reference = dynamic_cast<const CellStringItem*>(settings->FindChild("RefN"));
    return reference ? StoredText(reference->Data()) : "";
}

std::string SampleType(const std::string& task) {
    static const struct {
        const char* task;
        const char* type;
    } kTypes[] = {{"Unknown", "unkn"}, {"Standard", "std"}, {"NTC", "ntc"}, {"", "unkn"}};
    for (const auto& t : kTypes)
        if (SameDye(task, t.task)) return t.type;
    return task;
}

std::string BaseName(const char* path) {
    const std::string p = path ? path : "";
    // Only '/' separates here; a path without one is returned whole.
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string RunId(const QDX2FileManager& doc, const std::string& name) {
    const PlateHeader& h = doc.Header();
    // The stored length is capped at the barcode array's size, so a larger length never reads past
    // it.
    const size_t length = std::min<size_t>(h.barcodeLength, sizeof h.barcode);
    const std::string barcode = StoredText(std::string(h.barcode, length));
    return barcode.empty() ? name : barcode;
}

int ReadPlateSetup(const QDX2FileManager& doc, PlateSetup* setup, std::string* failure, bool strict) {
    const PlateHeader& header = doc.Header();
    const int rows = header.plateRows, columns = header.plateColumns;
    auto fail = [&](const std::string& why) {
        if (failure) *failure = why;
        return -1;
    };
    const std::string size = std::to_string(rows) + " × " + std::to_string(columns);
    // A zero in either dimension is a plate without wells and fails before anything is set.
    if (rows == 0 || columns == 0) return fail("the plate has no wells (" + size + ")");
    // Raw readings number their positions with 16 bits, one per well.
    if (static_cast<int64_t>(rows) * columns > UINT16_MAX)
        return fail("the plate's " + size + " wells are more than raw readings can hold");
    setup->rows = rows;
    setup->columns = columns;
    setup->wells = rows * columns;
    // Emptied even when no CELS item follows, so a reused setup keeps no earlier tasks.
    setup->tasks.clear();

    const auto* cells = dynamic_cast<const PlateSetupItem*>(doc.FindItem("CELS"));
    // A plate without a setup item succeeds with no tasks.
    if (!cells) return 0;
    std::vector<DetectorRecord> detectors;
    doc.GetDetectors(&detectors);  // none without a "DETL" item: a task then names a missing detector
    // Marks wells already read, so a well stored twice is refused.
    std::vector<bool> placed(static_cast<size_t>(setup->wells), false);
    for (const WellRecord& well : cells->GetWells()) {
        // Wells not in use, or with no used task naming a detector, are skipped before the range
        // and duplicate checks. Only wells that give curves are checked.
        if (!well.inUse) continue;
        std::vector<const DetectorTaskRecord*> used;
        for (const DetectorTaskRecord& task : well.tasks)
            if (task.use && !StoredText(task.detector).empty()) used.push_back(&task);
        if (used.empty()) continue;
        if (well.row >= rows || well.column >= columns)
            return fail("the plate setup places a well at row " + std::to_string(well.row + 1) + ", column " +
                        std::to_string(well.column + 1) + ", outside the " + size + " plate");
        // Row by row: with 12 columns, row 1, column 3 is index 15, label "B4".
        const int index = well.row * columns + well.column;
        const std::string label = WellLabel(well.row, well.column);
        if (placed[static_cast<size_t>(index)]) return fail("the plate setup holds well " + label + " twice");
        placed[static_cast<size_t>(index)] = true;
        for (const DetectorTaskRecord* task : used) {
            const std::string name = StoredText(task->detector);
            // The first detector whose trimmed name equals the task's, compared with case.
            auto found = std::find_if(detectors.begin(), detectors.end(),
                                      [&](const DetectorRecord& d) { return StoredText(d.name.str()) == name; });
            PlateTask t;
            // Non-strict reads keep the task with a detector holding only the name, so its
            // reporter stays empty.
            if (found == detectors.end()) {
                if (strict)
                    return fail("well " + label + " names the detector " + name +
                                ", which the detectors (DETL) do not hold");
                t.detector.name = CString(name);
            } else if (StoredText(found->reporter.str()).empty()) {
                if (strict) return fail("the detector " + name + " has no reporter dye");
                t.detector.name = CString(name);
            } else {
                t.detector = *found;
            }
            t.well = index;
            t.row = well.row;
            t.column = well.column;
            t.sample = StoredText(well.name);
            t.task = *task;
            setup->tasks.push_back(t);
        }
    }
    // Stable, so a well's tasks keep their stored order; since index is row * columns + column,
    // the wells sort row by row.
    std::stable_sort(setup->tasks.begin(), setup->tasks.end(),
                     [](const PlateTask& a, const PlateTask& b) { return a.well < b.well; });
    return 0;
}

}  // namespace dz::qpcr
