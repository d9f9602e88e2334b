#include "export/plate_data.h"

#include <cerrno>

#include "dorovodoz/common/status.h"

namespace dz::exports {

int LoadPlate(const char* path, QDX2FileManager& doc, std::string* failure, bool* headerRead) {
    std::string words;
    if (headerRead) *headerRead = false;
    int status = 0;
    if (!path || !doc.OpenFile(path, false, false)) {
        status = QDX_READ_FAILED;
        words = DzStatusText(path ? doc.GetOpenError() : ENOENT);
    } else if (doc.ReadHeader() != 0) {
        status = QDX_READ_FAILED;
        words = "not a plate document (wrong magic)";
        doc.Abort();
    } else {
        if (headerRead) *headerRead = true;
        status = doc.LoadItems(nullptr);
        if (status != 0)
            words = "truncated or damaged: item " + std::to_string(doc.GetItemCount() + 1) + " cannot be read";
        doc.Abort();
    }
    if (failure) *failure = words;
    return status;
}

std::string WellLabel(int row, int column) {
    std::string letters;
    for (int r = row + 1; r > 0; r = (r - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (r - 1) % 26));
    return letters + std::to_string(column + 1);
}

const PlateSetupItem* FindPlateSetup(const QDX2FileManager& doc) {
    for (POSITION pos = doc.Items().GetHeadPosition(); pos;) {
        const auto* item = static_cast<const PlateItem*>(doc.Items().GetNext(pos));
        if (item->IsPlateSetup()) return static_cast<const PlateSetupItem*>(item);
    }
    return nullptr;
}

}  // namespace dz::exports
