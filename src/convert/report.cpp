// The report's index from the results of a run, for every front end.
#include <cerrno>
#include <string>
#include <vector>

#include "dorovodoz/common/status.h"
#include "dorovodoz/convert/convert.h"
#include "dorovodoz/export/file_kind.h"
#include "dorovodoz/output/sink.h"
#include "dorovodoz/render/html.h"

namespace {

// Joins with exactly one slash between folder and name, and an empty folder gives the bare name.
// For example, "out" and "out/" both give "out/index.html".
std::string InFolder(const std::string& folder, const char* name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

// The index page must stay first, because WriteReportIndex opens element [0] as the index.
std::vector<std::string> ReportFiles(const std::string& folder) {
    return {InFolder(folder, "index.html"), InFolder(folder, "report.js"), InFolder(folder, "report.css")};
}

std::string ConvertStatusWords(const ConvertResult& result) {
    if (result.Ok()) return "ok";
    // Each failure once, in the order met.
    std::string words;
    // Holds pointers into result.failures so duplicates are found by comparing text. For example,
    // {"a", "", "a", "b"} gives "a; b", and a list that is empty or all blanks falls back to the
    // status name.
    std::vector<const std::string*> said;
    for (const std::string& failure : result.failures) {
        bool again = false;
        for (const std::string* earlier : said) again = again || *earlier == failure;
        if (again || failure.empty()) continue;
        said.push_back(&failure);
        words += (words.empty() ? "" : "; ") + failure;
    }
    return words.empty() ? ConvertStatusName(result.status) : words;
}

ReportIndexRow ReportIndexRowOf(const ConvertResult& result) {
    ReportIndexRow row;
    row.path = result.input;
    row.kind = FileKindName(result.kind);
    row.status = ConvertStatusWords(result);
    if (result.summarized) row.summary = result.summary;
    row.report = result.report;
    return row;
}

// Skipped results get no row and are only counted for the page. Returns 0, or the error number
// with a message in *failure when one is given.
int WriteReportIndex(const std::vector<ConvertResult>& results, const std::string& folder, std::string* failure) {
    std::vector<ReportIndexRow> rows;
    size_t skipped = 0;
    for (const ConvertResult& result : results) {
        if (result.status == ConvertStatus::Skipped)
            ++skipped;
        else
            rows.push_back(ReportIndexRowOf(result));
    }
    // The shared files first: the index is the last to appear.
    if (int error = WriteReportAssets(folder, failure); error != 0) return error;
    CFileSink index(ReportFiles(folder)[0]);
    // A sink that failed to open carries its error, and the page is then never written.
    int error = index.IsOpen() ? 0 : index.Error();
    // Names the step that failed, so the message can tell "create" from "write".
    const char* what = "create";
    if (error == 0) {
        WriteReportIndexPage(rows, skipped, index);
        what = "write";
        error = index.Close();
    }
    if (error == 0) return 0;
    index.Discard();
    // Gives, for example, "cannot write out/index.html: " followed by the status text.
    if (failure) *failure = std::string("cannot ") + what + " " + index.Path() + ": " + DzStatusText(error);
    return error;
}
