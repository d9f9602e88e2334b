// The report's index, one row per input, and the script and style sheet the
// pages share:
//
//   {"page": "index", "counts": {"files", "failed", "plates", "traces", "rdml", "skipped"},
//    "rows": [{"file", "href", "path", "kind", "status", "sample", "instrument", "run_date", "dyes",
//              "scans", "bases", "mean_quality", "kept", "barcode", "wells", "wells_used", "detectors",
//              "thumbnail"}]}
//
// Unknown numbers are null, as are the link of an input without a page and
// a missing thumbnail.
#include <dz_report_assets.h>  // generated from src/render/report/ at build time

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "dorovodoz/common/status.h"
#include "dorovodoz/render/html.h"
#include "export/json_writer.h"
#include "export/text.h"
#include "html_writer.h"
#include "picture_parts.h"

namespace {

using dz::exports::JsonWriter;
using dz::exports::Key;
using dz::render::HtmlWriter;

// Writes the report's index page and the script and style sheet that the pages share.
// WriteReportIndexPage counts failures and input kinds in one pass over the rows, then draws the
// HTML table and the JSON data block from the same rows. RowName, ReportLink and the count helpers
// give both outputs the same text. A negative count means unknown: it becomes an empty cell in the
// table and null in the JSON. WriteReportAssets copies the embedded script and style sheet into a
// folder and stops at the first file that fails.
void String(JsonWriter& w, const std::string& text) { dz::exports::Utf8String(w, dz::exports::PathText(text)); }

// A negative value is unknown and is written as JSON null, never as a number.
void Count(JsonWriter& w, int value) { value < 0 ? w.Null() : w.Int(value); }

// The table's side of the same rule: a negative count gives an empty cell, and zero still prints
// "0".
std::string CountText(int value) { return value < 0 ? std::string() : std::to_string(value); }

std::string QualityText(double value) {
    // The negated comparison also catches NaN. The 1e6 cap keeps the "%.2f" text to at most 10
    // characters, so the 32-byte buffer always fits. For example, 31.456 gives "31.46".
    if (!(value >= 0) || value > 1e6) return std::string();
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Puts exactly one '/' between the folder and the name unless the folder already ends with one. An
// empty folder gives the bare name.
std::string InFolder(const std::string& folder, const char* name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// How the index names an input: as the run placed its page, else by its
// file name.
std::string RowName(const ReportIndexRow& row) {
    return row.report.name.empty() ? dz::render::FileName(row.path) : row.report.name;
}

// For example, Plural(1, "file", "files") gives "1 file" and Plural(0, ...) gives "0 files".
std::string Plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Percent-encodes every byte except ASCII letters, digits, "-._~" and a '/' between two names.
// Each byte of a multi-byte UTF-8 character is escaped on its own. For example, "a b/c.html" gives
// "a%20b/c.html", "/x" gives "%2Fx" and "a//b" gives "a/%2Fb".
std::string ReportLink(const std::string& fileName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string link;
    for (size_t i = 0; i < fileName.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(fileName[i]);
        // A '/' between two folders' names; one at the start or after
        // another would lead out of the report folder.
        const bool between = c == '/' && i > 0 && fileName[i - 1] != '/';
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || between) {
            link += static_cast<char>(c);
        } else {
            link += '%';
            // The high four bits, then the low four bits, in upper-case hex: a space (0x20)
            // becomes "%20".
            link += kHex[c >> 4];
            link += kHex[c & 15];
        }
    }
    return link;
}

void WriteReportIndexPage(const std::vector<ReportIndexRow>& rows, size_t skipped, COutputSink& out) {
    // Any status other than "ok" counts as failed. A row whose kind is none of the three named
    // kinds is counted only in the total of files.
    size_t failed = 0, plates = 0, traces = 0, rdmls = 0;
    for (const ReportIndexRow& row : rows) {
        if (row.status != "ok") ++failed;
        if (row.kind == "plate") ++plates;
        if (row.kind == "trace") ++traces;
        if (row.kind == "rdml") ++rdmls;
    }
    const std::string title = "Report of " + Plural(rows.size(), "file", "files");
    HtmlWriter w(out);
    dz::render::StartPage(w, title, "index");
    w.Raw(
        "<noscript><p>Sorting, filtering and the pictures need JavaScript; the table of the files follows as "
        "text.</p></noscript>\n");
    w.Raw("<div class=\"dz-header\"><h1>").Text(title).Raw("</h1>\n<p class=\"dz-meta\">");
    // The RDML count appears in this line only when it is above zero, though the JSON counts
    // always carry it.
    w.Text(Plural(traces, "trace file", "trace files") + ", " + Plural(plates, "plate document", "plate documents") +
           (rdmls > 0 ? ", " + Plural(rdmls, "RDML file", "RDML files") : std::string()) + "; " +
           std::to_string(failed) + " failed; " + std::to_string(skipped) + " skipped");
    w.Raw(
        "</p></div>\n<table class=\"dz-index-table\">\n<thead><tr><th>File</th><th>Kind</th><th>Status</th>"
        "<th>Sample</th><th>Instrument</th><th>Run date</th><th>Dyes</th><th>Scans</th><th>Bases called</th>"
        "<th>Mean quality</th><th>Kept</th><th>Barcode</th><th>Wells used</th><th>Detectors</th></tr></thead>\n"
        "<tbody>\n");
    for (const ReportIndexRow& row : rows) {
        const SummaryRow& s = row.summary;
        const std::string file = RowName(row);
        // This opens the row's first cell, so each later cell below begins by closing the one
        // before it.
        w.Raw(row.status == "ok" ? "<tr>" : "<tr class=\"dz-failed\">").Raw("<td>");
        // Only an input with a page gets a link. Its href is URL-encoded by ReportLink and then
        // HTML-escaped by Text, and the full path shows as a tooltip.
        if (!row.report.page.empty()) {
            w.Raw("<a href=\"").Text(ReportLink(row.report.page)).Raw("\" title=\"").Text(row.path).Raw("\">");
            w.Text(file).Raw("</a>");
        } else {
            w.Raw("<span title=\"").Text(row.path).Raw("\">").Text(file).Raw("</span>");
        }
        // These 13 cells must stay in the order of the 13 header columns after File. The wells
        // count goes only into the JSON, not into the table.
        for (const std::string& cell :
             {row.kind, row.status, s.sample, s.instrument, s.runDate, CountText(s.dyes), CountText(s.scans),
              CountText(s.bases), QualityText(s.meanQuality), row.report.kept, row.report.barcode,
              CountText(s.wellsUsed), CountText(s.detectors)})
            w.Raw("</td><td>").Text(cell);
        w.Raw("</td></tr>\n");
    }
    w.Raw("</tbody></table>\n");
    if (rows.empty()) w.Raw("<p>No input files.</p>\n");

    // The data block repeats the table as JSON, plus the totals, for the shared script to sort,
    // filter and draw.
    dz::render::EndPage(w, out, [&](dz::render::DataBlock& block) {
        JsonWriter& j = block.Json();
        j.StartObject();
        Key(j, "page");
        j.String("index");
        Key(j, "counts");
        j.StartObject();
        Key(j, "files");
        j.Uint64(rows.size());
        Key(j, "failed");
        j.Uint64(failed);
        Key(j, "plates");
        j.Uint64(plates);
        Key(j, "traces");
        j.Uint64(traces);
        Key(j, "rdml");
        j.Uint64(rdmls);
        Key(j, "skipped");
        j.Uint64(skipped);
        j.EndObject();
        Key(j, "rows");
        j.StartArray();
        for (const ReportIndexRow& row : rows) {
            const SummaryRow& s = row.summary;
            j.StartObject();
            Key(j, "file");
            String(j, RowName(row));
            Key(j, "href");
            // An input without a page gets a null link, matching the table's plain span.
            row.report.page.empty() ? j.Null() : j.String(ReportLink(row.report.page).c_str());
            Key(j, "path");
            String(j, row.path);
            Key(j, "kind");
            String(j, row.kind);
            Key(j, "status");
            String(j, row.status);
            Key(j, "sample");
            String(j, s.sample);
            Key(j, "instrument");
            String(j, s.instrument);
            Key(j, "run_date");
            String(j, s.runDate);
            Key(j, "dyes");
            Count(j, s.dyes);
            Key(j, "scans");
            Count(j, s.scans);
            Key(j, "bases");
            Count(j, s.bases);
            Key(j, "mean_quality");
            // The two-decimal text is written as a raw JSON number, so the data block gives the
            // same value as the table cell. An empty text becomes null.
            if (std::string quality = QualityText(s.meanQuality); quality.empty())
                j.Null();
            else
                j.RawValue(quality.data(), quality.size(), rapidjson::kNumberType);
            Key(j, "kept");
            String(j, row.report.kept);
            Key(j, "barcode");
            String(j, row.report.barcode);
            Key(j, "wells");
            Count(j, s.wells);
            Key(j, "wells_used");
            Count(j, s.wellsUsed);
            Key(j, "detectors");
            Count(j, s.detectors);
            Key(j, "thumbnail");
            // Only the library's own pictures: a data URI of its SVG.
            if (row.report.thumbnail.rfind("data:image/svg+xml;base64,", 0) == 0)
                String(j, row.report.thumbnail);
            else
                j.Null();
            j.EndObject();
        }
        j.EndArray();
        j.EndObject();
    });
}

const std::string& ReportScript() {
    // Built once, on the first call, from the embedded bytes and their stated size rather than
    // read up to a terminating NUL.
    static const std::string script(reinterpret_cast<const char*>(dz::render::assets::kReportJs),
                                    dz::render::assets::kReportJsSize);
    return script;
}

const std::string& ReportStyleSheet() {
    static const std::string style(reinterpret_cast<const char*>(dz::render::assets::kReportCss),
                                   dz::render::assets::kReportCssSize);
    return style;
}

// Returns 0 once both files are written; otherwise it returns the first nonzero status and, if
// failure is given, fills in a message.
int WriteReportAssets(const std::string& folder, std::string* failure) {
    const std::pair<const char*, const std::string*> files[] = {{"report.js", &ReportScript()},
                                                                {"report.css", &ReportStyleSheet()}};
    for (const auto& [name, text] : files) {
        CFileSink file(InFolder(folder, name));
        // The variable what tracks the step reached, so the message says whether creating or
        // writing failed.
        int error = file.IsOpen() ? 0 : file.Error();
        const char* what = "create";
        if (error == 0) {
            file.Write(text->data(), text->size());
            what = "write";
            // After writing, the status checked is the one Close returns, and a failure there is
            // described as a write failure.
            error = file.Close();
        }
        if (error == 0) continue;
        file.Discard();
        if (failure) *failure = std::string("cannot ") + what + " " + file.Path() + ": " + DzStatusText(error);
        return error;
    }
    return 0;
}
