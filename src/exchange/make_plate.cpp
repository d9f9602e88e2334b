// A plate document made from a sample sheet or an RDML run.
#include <cerrno>
#include <cstring>
#include <string>

#include "codec/magic.h"
#include "dorovodoz/exchange/plate_sheet.h"
#include "dorovodoz/exchange/rdml.h"
#include "exchange/file_bytes.h"
#include "exchange/zip_member.h"
#include "exchange_text.h"
#include "platform/fs.h"
#include "rdml_xml.h"

namespace {

constexpr size_t kSourceLimit = size_t{64} << 20;

ExchangeResult Failed(const std::string& path, const std::string& words) {
    ExchangeResult result;
    result.ok = false;
    result.path = path;
    result.failure = words;
    return result;
}

// XML, after a byte-order mark and blanks.
bool LooksLikeXml(const std::string& bytes) {
    // The byte-order mark is skipped only when all three bytes are present. An empty or all-blank
    // input leaves at as npos and counts as not XML.
    size_t at = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    at = bytes.find_first_not_of(" \t\r\n", at);
    return at != std::string::npos && bytes[at] == '<';
}

bool EndsWith(const std::string& text, const char* end) {
    const size_t n = std::strlen(end);
    // The suffix is compared in lower case, so "RUN.QDX" matches ".qdx".
    return text.size() >= n && dz::exchange::Lower(text.substr(text.size() - n)) == end;
}

}  // namespace

ExchangeResult MakePlate(const std::string& source, const std::string& out, const MakePlateOptions& options) {
    // Plate 0 is accepted and handed on to the readers as it is.
    if (options.plate != 0 && options.plate != 96 && options.plate != 384)
        return Failed("", "a plate holds 96 or 384 wells, not " + std::to_string(options.plate));
    if (!EndsWith(out, ".qdt") && !EndsWith(out, ".qdx"))
        return Failed(out, "a plate document is named .qdt (a template) or .qdx");

    // The output must not replace its source.
    dz::platform::PathStatus from, to;
    // Device and inode are compared, so another spelling of the same path or a hard link is caught
    // too. When out does not exist yet, StatPath fails and the check is skipped.
    if (dz::platform::StatPath(source.c_str(), &from) == 0 && dz::platform::StatPath(out.c_str(), &to) == 0 &&
        from.device == to.device && from.inode == to.inode)
        return Failed(out, "is the source itself, which the plate document would replace");

    // Told at once; WritePlateDocument tells it again as the document takes
    // the name.
    if (!options.overwrite && dz::platform::PathExists(out.c_str())) {
        ExchangeResult exists = Failed(out, "the file exists already");
        // EEXIST gives callers a system error number, as ReadFileBytes gives for unreadable files.
        exists.error = EEXIST;
        return exists;
    }

    ExchangeResult result;
    std::string bytes;
    if (!dz::exchange::ReadFileBytes(source, kSourceLimit, "a sample sheet or an RDML file", &bytes, &result))
        return result;

    PlateSetup setup;
    // Zip magic or a leading '<' picks the RDML reader. It is worked out before the magic switch,
    // but a plate or trace file is refused there first.
    const bool rdml = bytes.compare(0, 4, dz::exchange::kZipMagic, 4) == 0 || LooksLikeXml(bytes);
    switch (dz::codec::KindOfMagic(bytes.data(), bytes.size())) {
        case dz::codec::MagicKind::Plate: return Failed(source, "a plate document, not a sample sheet or an RDML file");
        case dz::codec::MagicKind::Trace: return Failed(source, "a trace file, not a sample sheet or an RDML file");
        case dz::codec::MagicKind::Unknown: break;
    }
    if (rdml) {
        RdmlReadOptions read;
        read.runId = options.runId;
        read.plate = options.plate;
        result = ReadRdmlBytes(bytes, read, &setup);
    } else {
        // A run id is refused here rather than ignored, since only the RDML reader uses it.
        if (!options.runId.empty())
            return Failed(source, "a sample sheet has no runs to choose from (a run goes with an RDML file)");
        PlateSheetOptions sheet;
        sheet.plate = options.plate;
        sheet.otherTasks = options.otherTasks;
        result = ParsePlateSheet(bytes, sheet, &setup);
    }
    if (!result.ok) {
        // The readers work on bytes, so the failure is tied to the source file here.
        result.path = source;
        return result;
    }
    ExchangeResult written = WritePlateDocument(setup, out, options.overwrite);
    // The reading remarks go before the writing remarks, so they appear in the order the steps
    // ran.
    written.remarks.insert(written.remarks.begin(), result.remarks.begin(), result.remarks.end());
    return written;
}
