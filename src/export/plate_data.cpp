/*
 * Helpers for plate exports: a well's letter-and-number label, a four-character code as cell text,
 * and the document's first plate setup item.
 */
#include "export/plate_data.h"

#include "export/text.h"

namespace dz::exports {

std::string WellLabel(int row, int column) {
    std::string letters;
    // Rows are counted in letters with no zero digit: row 25 gives "Z", and row 26 gives r=27,
    // 'A', then r=1, 'A', so "AA".
    for (int r = row + 1; r > 0; r = (r - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (r - 1) % 26));
    return letters + std::to_string(column + 1);
}

std::string CodeText(const char (&code)[4]) {
    std::string text(code, 4);
    // The code ends at its first zero byte, if any.
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return CellText(text);
}

const PlateSetupItem* FindPlateSetup(const QDX2FileManager& doc) {
    for (POSITION pos = doc.Items().GetHeadPosition(); pos;) {
        const auto* item = static_cast<const PlateItem*>(doc.Items().GetNext(pos));
        if (item->IsPlateSetup()) return static_cast<const PlateSetupItem*>(item);
    }
    return nullptr;
}

}  // namespace dz::exports
