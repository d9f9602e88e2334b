// The report's pages: texts escaped for their place, the data block read
// back, links, the pages of crafted, hostile, damaged and example files,
// their size against the channels they carry, the index and the shared
// files; the qPCR results on a plate's page and on a page of their own.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dorovodoz/dump/rxif_dump.h"
#include "dorovodoz/export/file_kind.h"
#include "dorovodoz/output/output.h"
#include "dorovodoz/render/html.h"
#include "dorovodoz/render/svg.h"
#include "html_writer.h"
#include "large_trace.h"
#include "model_melt.h"
#include "qpcr_result.h"
#include "qpcr_view.h"
#include "support/trace_fixtures.h"

namespace dz::test {
namespace {

// DZ_SOURCE_DIR is defined by the build. The example files live under it, so the tests read them
// where they are, not from a copy.
const std::string kExamples = std::string(DZ_SOURCE_DIR) + "/examples/";
// Ends a script element early if written unescaped. Used both in visible text and in the data
// block.
constexpr const char* kScriptAttack = "</script><script>alert(1)</script>";
// Closes a quoted attribute and opens an element if written unescaped. Used for names that end up
// in title attributes and table cells.
constexpr const char* kAttributeAttack = "\"><img src=x onerror=alert(1)>";

// The page's data block, as it stands between its tags.
std::string DataBlock(const std::string& page) {
    // Finds the first data block opened exactly this way. The block ends at the first "</script>"
    // after it, so a JSON text that held "</script>" would cut the block short here, just as it
    // would in a browser. Returns an empty string when either tag is missing.
    const std::string open = "<script type=\"application/json\" id=\"dz-data\">";
    size_t from = page.find(open);
    if (from == std::string::npos) return std::string();
    from += open.size();
    size_t to = page.find("</script>", from);
    return to == std::string::npos ? std::string() : page.substr(from, to - from);
}

// The data block parsed (an object, or a failed test).
void ParseData(const std::string& page, rapidjson::Document* data) {
    std::string block = DataBlock(page);
    ASSERT_FALSE(block.empty());
    data->Parse(block.c_str(), block.size());
    ASSERT_FALSE(data->HasParseError()) << "offset " << data->GetErrorOffset();
    ASSERT_TRUE(data->IsObject());
}

// Returns "?" for any non-string, such as null or a number, so a comparison fails on the text
// instead of calling GetString on the wrong type.
std::string Str(const rapidjson::Value& v) {
    return v.IsString() ? std::string(v.GetString(), v.GetStringLength()) : "?";
}

// True when xmllint's HTML parser finds nothing wrong with the page.
bool HtmlParses(const TempDir& dir, const std::string& page) {
    std::string path = dir / "page.html";
    WriteFile(path, page);
    std::string cmd = "xmllint --html --noout '" + path + "' >'" + path + ".log' 2>&1";
    return std::system(cmd.c_str()) == 0 && ReadFile(path + ".log").empty();
}

// The elements of the page outside its data block that the writer does not
// write (a text that became markup would be one).
std::set<std::string> Unexpected(const std::string& page) {
    std::string outside = page;
    std::string block = DataBlock(page);
    if (!block.empty()) outside.erase(outside.find(block), block.size());
    std::set<std::string> names;
    static const std::set<std::string> kWritten = {
        "html", "head", "meta",  "title", "link",  "script", "body", "noscript", "p",   "div", "h1",
        "h2",   "h3",   "table", "thead", "tbody", "tr",     "th",   "td",       "pre", "a",   "span"};
    for (size_t at = outside.find('<'); at != std::string::npos; at = outside.find('<', at + 1)) {
        size_t from = at + 1 + (outside.compare(at + 1, 1, "/") == 0 ? 1 : 0), to = from;
        while (to < outside.size() && std::isalnum(static_cast<unsigned char>(outside[to]))) ++to;
        if (to == from || !std::isalpha(static_cast<unsigned char>(outside[from]))) continue;  // no tag: "<!", "< "
        if (!kWritten.count(outside.substr(from, to - from))) names.insert(outside.substr(at + 1, to - at - 1));
    }
    return names;
}

// Lets the script counts catch end tags in any case, such as the "</SCRIPT >" written into a
// comment entry.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Decodes the standard base64 alphabet. Each character adds 6 bits, and a byte is taken whenever 8
// or more bits are held. Example: "TWFu" gives 24 bits and the bytes "Man". Only the lowest
// held-plus-8 bits of bits are ever read, so older bits shifted past 32 do not matter. Decoding
// stops at the first '='.
std::string Base64Decode(const std::string& text) {
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        if (c == '=') break;
        bits = (bits << 6) | static_cast<uint32_t>(digits.find(c));
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    return out;
}

// Two bytes per sample, low byte first: -2 gives FE FF, and -32768 gives 00 80. This is the byte
// order the page's base64 channel data is checked against.
std::string LittleEndian(const std::vector<int16_t>& samples) {
    std::string bytes;
    for (int16_t s : samples) {
        bytes += static_cast<char>(static_cast<uint16_t>(s) & 0xFF);
        bytes += static_cast<char>(static_cast<uint16_t>(s) >> 8);
    }
    return bytes;
}

// Chooses the writer by probing the file: plates get the plate page, and everything else,
// including files that cannot be probed, gets the trace page. The page result is copied out only
// when asked for.
std::string Page(const std::string& path, ReportPageResult* result = nullptr) {
    CMemorySink sink;
    FileKindProbe probe = ProbeFileKind(path.c_str());
    ReportPageResult r =
        probe.kind == FileKind::Plate ? WritePlatePage(path.c_str(), sink) : WriteTracePage(path.c_str(), sink);
    if (result) *result = r;
    return sink.Text();
}

// Each input must come out of AppendHtmlText exactly as given. Tabs, newlines and carriage returns
// become spaces. Other control bytes, NUL and the listed UTF-8 sequences become the replacement
// character. A single quote becomes "&#39;" so the text is also valid in quoted attributes.
TEST(ReportHtml, TextsAreEscapedForTheirPlace) {
    const struct {
        std::string in, out;
    } cases[] = {
        {kScriptAttack, "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
        {kAttributeAttack, "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
        {"a'b&c", "a&#39;b&amp;c"},
        {"\xE9t\xE9 \x80", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},              // not UTF-8: Windows-1252
        {"\xE6\x97\xA5\xE6\x9C\xAC.fsa", "\xE6\x97\xA5\xE6\x9C\xAC.fsa"},  // UTF-8 stays
        {"a\tb\nc\rd", "a b c d"},
        {std::string("\x01|\x7F|\0|", 6), "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD|"},
        {"\xC2\x85|\xEF\xBF\xBE|\xEF\xB7\x90", "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD"},
        {"\x81", "\xEF\xBF\xBD"},  // a gap of the code page
        // Not UTF-8 throughout: every byte is Windows-1252, a valid sequence too.
        {"\xC3\xA9 \xE9", "\xC3\x83\xC2\xA9 \xC3\xA9"},
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // a surrogate is no UTF-8: three Windows-1252 bytes
    };
    // AppendHtmlText appends to out, so out is made fresh for each case; otherwise texts would
    // pile up.
    for (const auto& c : cases) {
        std::string out;
        dz::render::AppendHtmlText(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(ReportHtml, ScriptDataCannotEndTheBlockHoweverItIsCut) {
    const std::string json =
        "{\"a\":\"</script><!--\xE2\x80\xA8\xE2\x80\xA9\x7F\xC2\x9F\xEF\xBF\xBF\xC3\xA9\xE2\x82\xAC\"}";
    const std::string expected =
        "{\"a\":\"\\u003c/script>\\u003c!--\\u2028\\u2029\\u007f\\u009f\\uffff\xC3\xA9\xE2\x82\xAC\"}";
    // Splits the same JSON into two writes at every byte offset from 0 to its full size, including
    // cuts inside "</script" and inside multibyte sequences. The output must be identical each
    // time, so the sink has to hold back an unfinished sequence until the next write or the flush.
    for (size_t cut = 0; cut <= json.size(); ++cut) {
        CMemorySink out;
        {
            dz::render::ScriptDataSink script(out);
            script.Write(json.data(), cut);
            script.Write(json.data() + cut, json.size() - cut);
            script.Flush();
        }
        EXPECT_EQ(out.Text(), expected) << "cut at " << cut;
    }
    CMemorySink bytewise;
    {
        dz::render::ScriptDataSink script(bytewise);
        // One byte per write and no Flush. The expected text must still arrive whole, which relies
        // on the sink handing over what it held when it is destroyed at the closing brace.
        for (char c : json) script.Write(&c, 1);
    }  // the sink hands on what it held when it goes
    EXPECT_EQ(bytewise.Text(), expected);
    rapidjson::Document back;
    back.Parse(expected.c_str());
    ASSERT_FALSE(back.HasParseError());
    // The escaped JSON must decode to the original value. The substr strips the 6 leading
    // characters `{"a":"` and the 2 trailing ones `"}`.
    EXPECT_EQ(Str(back["a"]), json.substr(6, json.size() - 8));
}

// ReportLink keeps letters, digits, "-_.~" and '/' and percent-encodes every other byte in
// uppercase hex, without re-encoding UTF-8. A leading '/' and any '/' right after another '/' are
// encoded as well, so a link always stays relative to the report folder.
TEST(ReportHtml, LinksArePercentEncoded) {
    const struct {
        const char *name, *link;
    } cases[] = {
        {"run 1#.fsa.html", "run%201%23.fsa.html"},
        {"100%.fsa.html", "100%25.fsa.html"},
        {"a?b.fsa.html", "a%3Fb.fsa.html"},
        {"\xC3\xA9t\xC3\xA9.fsa.html", "%C3%A9t%C3%A9.fsa.html"},  // UTF-8 as it is
        {"\xE9t\xE9.fsa.html", "%E9t%E9.fsa.html"},                // other bytes as they are
        {"javascript:alert(1).html", "javascript%3Aalert%281%29.html"},
        {"\"><img src=x>.html", "%22%3E%3Cimg%20src%3Dx%3E.html"},
        {"Run_2-a~b.html", "Run_2-a~b.html"},
        {"r1/A 01.fsa.html", "r1/A%2001.fsa.html"},  // folders of the report folder
        {"/etc/x.html", "%2Fetc/x.html"},            // never from the root
        {"//host/x.html", "%2F%2Fhost/x.html"},      // nor from another host
        {"a//b.html", "a/%2Fb.html"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReportLink(c.name), c.link) << c.name;
}

// Each test gets its own temporary folder, used for built inputs and for xmllint's page and log.
class ReportPage : public ::testing::Test {
protected:
    TempDir dir;
};

// The skeleton every page starts with; up leads to the report folder.
std::string Head(const std::string& title, const char* kind, const std::string& up = "") {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'self'; "
           "style-src 'self'; img-src 'self' data:; connect-src 'none'; font-src 'none'; base-uri 'none'; "
           "form-action 'none'\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" +
           title + "</title>\n<link rel=\"stylesheet\" href=\"" + up + "report.css\">\n<script src=\"" + up +
           "report.js\" defer></script>\n"
           "</head><body data-page=\"" +
           kind + "\">\n<noscript>";
}

TEST_F(ReportPage, TraceStructureAndData) {
    // A name with a space. It must appear as it is in the title, in "file" and in "path".
    const std::string path = dir / "small run.fsa";
    // The raw samples include both ends of the int16 range, so the low-byte-first base64 round
    // trip is checked at -32768 and 32767.
    const std::vector<int16_t> raw = {1, -2, 300, -32768, 32767}, analysed = {10, 20, 30, 40, 50};
    {
        TraceBuilder b(path);
        b.Shorts("DATA", 1, raw);
        b.Shorts("DATA", 9, analysed);
        // Channel 205 has no DyeN entry, so its name falls back to "DATA 205". Channel 1 is the
        // only raw one here, and 9 and 205 are the analysed ones.
        b.Shorts("DATA", 205, {7, 8});
        b.PString("DyeN", 1, "6-FAM");
        // The page must show this sample name converted to UTF-8, both in the title and in the h1.
        b.PString("SMPL", 1, "Sample \xB5");  // a micro sign in Windows-1252
        b.PString("MCHN", 1, "CE-7");
        b.Date("RUND", 1, 2026, 11, 3);
        b.Time("RUNT", 1, 9, 41, 5, 0);
        b.Chars("PBAS", 1, "ACGTN");
        b.Chars("PCON", 1, std::string{10, 20, 30, 40, 50});
        b.Shorts("PLOC", 1, {0, 1, -1, 3, 4});
        // Forty 4-byte values, so the entry's size is 160. Enough values to force the cut at 80
        // characters checked below.
        b.Longs("LONG", 1, std::vector<int32_t>(40, -123456));
        ASSERT_EQ(b.status(), 0);
    }
    ReportPageResult r;
    const std::string page = Page(path, &r);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.damage, "");
    // rfind with position 0 only matches at the start, so equality to 0 is a prefix test.
    EXPECT_EQ(page.rfind(Head("small run.fsa \xC2\xB7 Sample \xC2\xB5", "trace"), 0), 0u) << page.substr(0, 800);
    const std::string tail = "</script>\n</body></html>\n";
    // The page must end with the data block's closing tag, so the data block is the last thing in
    // the body.
    EXPECT_EQ(page.substr(page.size() - tail.size()), tail);
    EXPECT_NE(page.find("<h1>Sample \xC2\xB5</h1>"), std::string::npos);
    EXPECT_TRUE(HtmlParses(dir, page)) << ReadFile(dir / "page.html.log");
    EXPECT_EQ(Unexpected(page), std::set<std::string>());

    rapidjson::Document d;
    ASSERT_NO_FATAL_FAILURE(ParseData(page, &d));
    EXPECT_EQ(Str(d["page"]), "trace");
    EXPECT_EQ(Str(d["file"]), "small run.fsa");
    EXPECT_EQ(Str(d["path"]), path);
    EXPECT_EQ(Str(d["status"]), "ok");
    EXPECT_EQ(Str(d["title"]["sample"]), "Sample \xC2\xB5");
    EXPECT_EQ(Str(d["title"]["instrument"]), "CE-7");
    EXPECT_EQ(Str(d["title"]["run_date"]), "2026-11-03T09:41:05");
    const rapidjson::Value& a = d["channels"]["analysed"];
    const rapidjson::Value& w = d["channels"]["raw"];
    ASSERT_EQ(a.Size(), 2u);
    ASSERT_EQ(w.Size(), 1u);
    EXPECT_EQ(a[0]["number"].GetInt(), 9);
    EXPECT_EQ(a[0]["dye"].GetInt(), 1);
    EXPECT_EQ(Str(a[0]["name"]), "6-FAM");
    EXPECT_EQ(Str(a[0]["color"]), "#1F4FD8");  // as the chromatogram draws dye 1
    EXPECT_EQ(a[0]["count"].GetInt(), 5);
    EXPECT_EQ(Base64Decode(Str(a[0]["data"])), LittleEndian(analysed));
    EXPECT_EQ(Str(a[1]["name"]), "DATA 205");  // no DyeN 5
    EXPECT_EQ(Base64Decode(Str(a[1]["data"])), LittleEndian({7, 8}));
    EXPECT_EQ(Base64Decode(Str(w[0]["data"])), LittleEndian(raw));
    EXPECT_EQ(Str(d["bases"]["calls"]), "ACGTN");
    std::vector<int> positions, qualities;
    for (const auto& v : d["bases"]["positions"].GetArray()) positions.push_back(v.GetInt());
    for (const auto& v : d["bases"]["qualities"].GetArray()) qualities.push_back(v.GetInt());
    EXPECT_EQ(positions, (std::vector<int>{0, 1, -1, 3, 4}));
    EXPECT_EQ(qualities, (std::vector<int>{10, 20, 30, 40, 50}));
    // Five bases are kept whole, as the sequence exports keep them.
    EXPECT_EQ(d["trim"]["first"].GetInt(), 0);
    EXPECT_EQ(d["trim"]["last"].GetInt(), 4);
    // The data's trim is 0-based and inclusive (0 to 4). The index's kept range is 1-based, which
    // turns it into "1-5".
    EXPECT_EQ(r.row.kept, "1-5");
    bool sawLong = false;
    for (const auto& e : d["entries"].GetArray()) {
        if (Str(e["name"]) != "LONG") continue;
        sawLong = true;
        EXPECT_EQ(Str(e["type"]), "long");
        EXPECT_EQ(e["count"].GetInt(), 40);
        EXPECT_EQ(e["size"].GetInt(), 160);
        // Whole values up to 80 characters, then a mark of the cut.
        EXPECT_EQ(Str(e["values"]),
                  "-123456 -123456 -123456 -123456 -123456 -123456 -123456 -123456 -123456 -123456 ...");
    }
    EXPECT_TRUE(sawLong);
    // The prefix "data:image/svg+xml;base64," is 26 characters long, which is why the base64 text
    // is taken from offset 26.
    EXPECT_EQ(r.row.thumbnail.rfind("data:image/svg+xml;base64,", 0), 0u);
    const std::string svg = Base64Decode(r.row.thumbnail.substr(26));
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"90\"", 0), 0u) << svg;
    // One polyline per analysed channel (9 and 205). The raw channel is not drawn in the
    // thumbnail.
    EXPECT_EQ(Count(svg, "<polyline"), 2u);  // the analysed channels
}

// The range the page marks is the one the sequence exports keep.
TEST_F(ReportPage, TrimmedRangeAsTheSequenceExportsKeepIt) {
    const struct {
        const char* name;
        std::string qualities;  // none: no PCON
        const char* trim;       // the data's range
        const char* kept;       // the index's, 1-based
    } cases[] = {
        {"middle.fsa", std::string(5, 2) + std::string(20, 40) + std::string(5, 2), "{5,24}", "6-25"},
        {"none.fsa", std::string(25, 0), "{0,-1}", ""},
        {"short.fsa", std::string(8, 0), "{0,7}", "1-8"},  // 20 bases or fewer are kept whole
        {"unscored.fsa", "", "null", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        // With no scores, 12 bases are still written, so the page has calls but nothing to trim
        // by.
        const size_t n = c.qualities.empty() ? 12 : c.qualities.size();
        {
            TraceBuilder b(path);
            b.Chars("PBAS", 1, std::string(n, 'A'));
            if (!c.qualities.empty()) b.Chars("PCON", 1, c.qualities);
        }
        ReportPageResult r;
        rapidjson::Document d;
        ASSERT_NO_FATAL_FAILURE(ParseData(Page(path, &r), &d));
        const rapidjson::Value& trim = d["trim"];
        EXPECT_EQ(trim.IsNull() ? std::string("null")
                                : "{" + std::to_string(trim["first"].GetInt()) + "," +
                                      std::to_string(trim["last"].GetInt()) + "}",
                  c.trim);
        EXPECT_EQ(r.row.kept, c.kept);
        // Only for a non-empty kept range: the trimmed FASTQ export must report the same 1-based
        // range, which ties the page to the sequence exports.
        if (*c.kept) {
            CMemorySink fastq;
            ExportOptions trimmed;
            trimmed.trim = true;
            ExportSequence(path.c_str(), SequenceFormat::Fastq, fastq, trimmed);
            EXPECT_NE(fastq.Text().find(" kept " + std::string(c.kept) + " of "), std::string::npos) << fastq.Text();
        }
    }
}

TEST_F(ReportPage, HostileTextsShowAsTextAndRunNothing) {
    // A file name holding U+2028, which a script block must not hold as it is.
    const std::string file = std::string(kAttributeAttack) + "\xE2\x80\xA8.fsa";
    const std::string path = dir / file;
    {
        TraceBuilder b(path);
        b.Shorts("DATA", 1, {1, 2, 3});
        b.PString("SMPL", 1, kScriptAttack);
        b.PString("MCHN", 1, kAttributeAttack);
        b.PString("DyeN", 1, "<!--");
        // Upper case plus a space before '>' is still an end tag to an HTML parser. Counting on
        // the lowered page catches it if it is left unescaped.
        b.PString("CMNT", 1, "</SCRIPT >");
    }
    const std::string page = Page(path);
    ASSERT_FALSE(page.empty());
    EXPECT_TRUE(HtmlParses(dir, page)) << ReadFile(dir / "page.html.log");
    // Two scripts: the shared one and the data block; nothing else is markup.
    EXPECT_EQ(Count(Lower(page), "<script"), 2u);
    EXPECT_EQ(Count(Lower(page), "</script"), 2u);
    EXPECT_EQ(Unexpected(page), std::set<std::string>());
    EXPECT_EQ(Count(page, "<img"), 0u);
    EXPECT_EQ(Count(page, "<!--"), 0u);
    EXPECT_EQ(DataBlock(page).find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_NE(page.find("<h1>&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;</h1>"), std::string::npos);
    EXPECT_NE(page.find("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    // Every '<' inside the data block is escaped, so no text placed there can end or open
    // anything.
    EXPECT_EQ(DataBlock(page).find('<'), std::string::npos);
    rapidjson::Document d;
    ASSERT_NO_FATAL_FAILURE(ParseData(page, &d));
    // After JSON decoding, the data block gives back the texts as they were in the file. Only
    // their HTML and script forms are escaped.
    EXPECT_EQ(Str(d["title"]["sample"]), kScriptAttack);
    EXPECT_EQ(Str(d["title"]["instrument"]), kAttributeAttack);
    EXPECT_EQ(Str(d["file"]), file);
    EXPECT_EQ(Str(d["channels"]["raw"][0]["name"]), "<!--");
}

// Each entry's values are the start of the text dump's value column.
TEST_F(ReportPage, EntryValuesAreTheStartOfTheDump) {
    for (const char* name : {"run_4dye.fsa", "run_5dye.fsa", "run_le.fsa"}) {
        SCOPED_TRACE(name);
        const std::string path = kExamples + name;
        // The dump writes its table into this memory sink. The writer goes out of scope before the
        // text is read, so everything written is in the sink by then.
        auto text = std::make_shared<CMemorySink>();
        {
            CDORovodozOutput writer;
            writer.SetTextSink(text);
            writer.Init(1, 0, 0, 0, 1, 0, 0, CString(), CString(), path.c_str());
            RXIFDump(path.c_str(), &writer);
        }
        // name \t number \t type \t count \t size \t values
        std::vector<std::vector<std::string>> lines;
        std::istringstream in(text->Text());
        // Splits each line at its first five tabs and keeps the rest whole as the values cell,
        // since values may themselves hold tabs. Lines with fewer than five tabs are skipped.
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> cells;
            size_t at = 0;
            for (int i = 0; i < 5 && at != std::string::npos; ++i) {
                size_t tab = line.find('\t', at);
                // When no tab is left, substr with npos takes the rest of the line, and at becomes
                // npos to end the loop.
                cells.push_back(line.substr(at, tab == std::string::npos ? tab : tab - at));
                at = tab == std::string::npos ? tab : tab + 1;
            }
            if (cells.size() == 5 && at != std::string::npos) {
                cells.push_back(line.substr(at));
                lines.push_back(cells);
            }
        }
        rapidjson::Document d;
        ASSERT_NO_FATAL_FAILURE(ParseData(Page(path), &d));
        const auto entries = d["entries"].GetArray();
        // One entry per dump line, not counting the dump's heading line.
        ASSERT_EQ(entries.Size(), lines.size() - 1);  // the first line is the heading
        size_t cut = 0;
        for (size_t i = 0; i < entries.Size(); ++i) {
            const std::vector<std::string>& dump = lines[i + 1];
            const auto& e = entries[static_cast<rapidjson::SizeType>(i)];
            EXPECT_EQ(Str(e["name"]), dump[0]);
            EXPECT_EQ(std::to_string(e["number"].GetInt()), dump[1]);
            EXPECT_EQ(Str(e["type"]), dump[2]);
            EXPECT_EQ(std::to_string(e["count"].GetInt()), dump[3]);
            EXPECT_EQ(std::to_string(e["size"].GetInt()), dump[4]);
            std::string values = Str(e["values"]);
            // A value counts as cut only when it ends in "..." and the dump's value is longer than
            // 80 characters. With the mark and its space removed, it must be at most 80 characters
            // and a prefix of the dump's value. Any other value must match the dump exactly.
            if (values.size() > 3 && values.compare(values.size() - 3, 3, "...") == 0 && dump[5].size() > 80) {
                ++cut;
                values.resize(values.size() - 3);
                if (!values.empty() && values.back() == ' ') values.pop_back();
                EXPECT_LE(values.size(), 80u);
                EXPECT_EQ(dump[5].rfind(values, 0), 0u) << dump[0] << " " << dump[1];
            } else {
                EXPECT_EQ(values, dump[5]) << dump[0] << " " << dump[1];
            }
        }
        // The channel entries have long value lists, so each file must have more than eight cut
        // values.
        EXPECT_GT(cut, 8u);  // the channels at least
    }
}

// A page holds its channels as base64 (a third more than their bytes) and
// little else: at most 1.4 times the channel bytes and 64 KiB; a plate of
// 384 wells within the 64 KiB.
TEST_F(ReportPage, SizeFollowsTheChannels) {
    // A generated trace with five channels (9, 10, 11, 12 and 205), each holding 200000 samples,
    // as the case's count of 5 × 200000 states.
    dz::bench::LargeTrace large({9, 10, 11, 12, 205});
    struct Case {
        std::string path;
        size_t samples;  // embedded
    };
    const Case cases[] = {
        {large.input, 5u * 200000u},
        {kExamples + "run_4dye.fsa", 8u * 7000u},
        {kExamples + "run_5dye.fsa", 10u * 8000u},
        {kExamples + "run_le.fsa", 0},  // counted from the page below
        {kExamples + "plate_96.qdt", 0},
        {kExamples + "plate_384.qdx", 0},
    };
    // A case count of 0 means the samples are only counted from the page. Plates have no
    // "channels" member, so their budget is just the fixed 65536 bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string page = Page(c.path);
        rapidjson::Document d;
        ASSERT_NO_FATAL_FAILURE(ParseData(page, &d));
        size_t samples = 0;
        if (d.HasMember("channels"))
            for (const char* set : {"analysed", "raw"})
                for (const auto& ch : d["channels"][set].GetArray()) samples += ch["count"].GetUint();
        if (c.samples > 0) {
            EXPECT_EQ(samples, c.samples);
        }
        // Two bytes per sample, times 1.4 (base64 adds a third), plus 64 KiB for everything else.
        // For the large trace that is 2,000,000 bytes of samples and a budget of 2,865,536.
        const double budget = 1.4 * 2.0 * static_cast<double>(samples) + 65536;
        EXPECT_LE(static_cast<double>(page.size()), budget) << page.size() << " bytes for " << samples << " samples";
    }
    EXPECT_TRUE(HtmlParses(dir, Page(large.input)));
}

// The example plate page. Its title is the file name and its barcode, and its header comes
// straight from the plate.
TEST_F(ReportPage, PlateStructureAndData) {
    ReportPageResult r;
    const std::string page = Page(kExamples + "plate_96.qdt", &r);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.row.barcode, "PL96-G007");
    EXPECT_EQ(r.row.kept, "");
    EXPECT_EQ(page.rfind(Head("plate_96.qdt \xC2\xB7 PL96-G007", "plate"), 0), 0u);
    EXPECT_TRUE(HtmlParses(dir, page)) << ReadFile(dir / "page.html.log");
    rapidjson::Document d;
    ASSERT_NO_FATAL_FAILURE(ParseData(page, &d));
    EXPECT_EQ(Str(d["page"]), "plate");
    EXPECT_EQ(Str(d["status"]), "ok");
    const rapidjson::Value& h = d["header"];
    EXPECT_EQ(Str(h["barcode"]), "PL96-G007");
    EXPECT_EQ(Str(h["plate_code"]), "p9C ");
    EXPECT_EQ(h["rows"].GetInt(), 8);
    EXPECT_EQ(h["columns"].GetInt(), 12);
    EXPECT_EQ(h["well_count"].GetInt(), 96);
    EXPECT_EQ(Str(h["assay_type"]), "AllD");
    // [row, column, in_use, name, description, [[detector, task, quantity,
    // use], ...]], the names numbers into "names".
    ASSERT_EQ(d["wells"].Size(), 96u);
    const rapidjson::Value& names = d["names"];
    const rapidjson::Value& a1 = d["wells"][0];
    ASSERT_EQ(a1.Size(), 6u);
    EXPECT_EQ(a1[0].GetInt(), 0);
    EXPECT_EQ(a1[1].GetInt(), 0);
    EXPECT_EQ(a1[2].GetInt(), 1);
    EXPECT_EQ(Str(a1[3]), "Sample 1");
    EXPECT_EQ(Str(a1[4]), "");
    ASSERT_EQ(a1[5].Size(), 2u);
    const rapidjson::Value& task = a1[5][0];
    EXPECT_EQ(Str(names[task[0].GetUint()]), "A");
    EXPECT_EQ(Str(names[task[1].GetUint()]), "Unknown");
    EXPECT_EQ(task[2].GetDouble(), 0.0);
    EXPECT_EQ(task[3].GetInt(), 1);
    EXPECT_EQ(Str(names[a1[5][1][0].GetUint()]), "T");
    // Wells are listed row by row across 12 columns, so index 89 is row 7 (H), column 5 (6), which
    // is H6.
    const rapidjson::Value& h6 = d["wells"][89];
    EXPECT_EQ(Str(h6[4]), "no template control");
    EXPECT_EQ(Str(names[h6[5][0][1].GetUint()]), "NTC");
    EXPECT_EQ(names.Size(), 6u);  // A, Unknown, T, 845G, 845A, NTC
    ASSERT_EQ(d["detectors"].Size(), 4u);
    EXPECT_EQ(Str(d["detectors"][0]["color"]), "#0080FF");
    EXPECT_EQ(Str(d["detectors"][0]["reporter"]), "FAM");
    EXPECT_EQ(d["markers"].Size(), 2u);
    EXPECT_EQ(d["required_dyes"].Size(), 3u);
    EXPECT_EQ(d["calibration"]["wells"].GetInt(), 96);
    EXPECT_EQ(d["calibration"]["channels"].GetInt(), 5);
    // The well grid is also written as plain table cells, so the plate can be read without the
    // script.
    EXPECT_NE(page.find("<td>Sample 1</td>"), std::string::npos);  // the well grid, as text
}

// A file read in part still gets its page, which says where the reading
// stopped; one that cannot be read gets none.
TEST_F(ReportPage, DamagedFilesArePagedUnreadableOnesAreNot) {
    std::string plate = ReadFile(kExamples + "plate_96.qdt");
    size_t at = plate.find("DETL");
    ASSERT_NE(at, std::string::npos);
    // The two bytes after "DETL" are overwritten to claim far more detectors than the list holds.
    // The reader stops at 4 of them, and the page still gets written.
    plate[at + 8] = plate[at + 9] = '\xFF';  // a detector list claiming 65535 detectors
    WriteFile(dir / "over.qdt", plate);
    // The first 100000 bytes of a trace, cut inside its data, so an entry lies past the end.
    WriteFile(dir / "cut.fsa", ReadFile(kExamples + "run_4dye.fsa").substr(0, 100000));
    // A 128-byte file that starts like a trace but has no directory, so it cannot be paged at all.
    WriteFile(dir / "bare.fsa", std::string("RXIF\0\2", 6) + std::string(122, '\0'));
    const struct {
        std::string name;
        bool paged;
        std::string words;
    } cases[] = {
        {"over.qdt", true, "truncated or damaged: item DETL holds 4 of 65535 children"},
        {"cut.fsa", true, "truncated: entry APFN 1 lies beyond the end of the file"},
        {"bare.fsa", false, "the trace file has no directory"},
        {"missing.fsa", false, "no such file"},
        {"missing.qdx", false, "no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportPageResult r;
        CMemorySink sink;
        const std::string path = dir / c.name;
        // The writer is chosen by ".qd" in the name, not by probing, because missing files cannot
        // be probed.
        r = c.name.find(".qd") != std::string::npos ? WritePlatePage(path.c_str(), sink)
                                                    : WriteTracePage(path.c_str(), sink);
        EXPECT_EQ(r.status == 0, c.paged);
        // A paged file reports what stopped its reading as damage, with status 0. An unpaged one
        // reports it as failure and has a non-zero status.
        EXPECT_EQ(c.paged ? r.damage : r.failure, c.words);
        if (!c.paged) continue;
        EXPECT_TRUE(HtmlParses(dir, sink.Text())) << ReadFile(dir / "page.html.log");
        // The damage is shown in the banner after "Not read whole: ", and it is the data block's
        // status.
        EXPECT_NE(sink.Text().find("Not read whole: " + c.words), std::string::npos);
        rapidjson::Document d;
        ASSERT_NO_FATAL_FAILURE(ParseData(sink.Text(), &d));
        EXPECT_EQ(Str(d["status"]), c.words);
    }
}

// A page shows the input's status: what failed before it (the dump, the
// sizing) and what it could not read itself, each once, under one banner;
// and how the sizing went, failed or not.
TEST_F(ReportPage, StatusAndSizingAreShown) {
    const std::string whole = dir / "whole.fsa", cut = dir / "cut.fsa";
    {
        TraceBuilder b(whole);
        b.Shorts("DATA", 9, {1, 2, 3});
    }
    WriteFile(cut, ReadFile(kExamples + "run_4dye.fsa").substr(0, 100000));
    const std::string damage = "truncated: entry APFN 1 lies beyond the end of the file";
    SizingResult failed;
    failed.standardName =
        "L\xE4"
        "dder";  // Windows-1252, as in a file
    failed.standardDye = 4;
    failed.fragments = 16;
    failed.matched = 3;
    failed.failure = "3 of 16 ladder fragments found";
    SizingResult sized = failed;
    sized.ok = true;
    sized.matched = 16;
    // Stored with more decimals; both the JSON and the text round it to 0.999.
    sized.quality = 0.99876;
    sized.failure.clear();
    const struct {
        const char* name;
        std::string path;
        std::vector<std::string> before;  // the caller's failures
        const SizingResult* sizing;
        std::string status;
        bool readWhole;
        std::string banner;  // the plain page's; empty: none
        std::string sizingJson;
    } cases[] = {
        {"ok", whole, {}, nullptr, "ok", true, "", "null"},
        {"sizing failed",
         whole,
         {"sizing failed: 3 of 16 ladder fragments found"},
         &failed,
         "sizing failed: 3 of 16 ladder fragments found",
         true,
         "<p class=\"dz-failure\">Failed: sizing failed: 3 of 16 ladder fragments found</p>",
         "{\"standard\":\"L\xC3\xA4"
         "dder\",\"dye\":4,\"matched\":\"3 of 16\",\"ok\":false,\"quality\":null,"
         "\"failure\":\"3 of 16 ladder fragments found\",\"text\":\"L\xC3\xA4"
         "dder in dye 4, 3 of 16 matched: sizing "
         "failed, 3 of 16 ladder fragments found\"}"},
        {"sized",
         whole,
         {},
         &sized,
         "ok",
         true,
         "",
         "{\"standard\":\"L\xC3\xA4"
         "dder\",\"dye\":4,\"matched\":\"16 of 16\",\"ok\":true,\"quality\":0.999,"
         "\"failure\":null,\"text\":\"L\xC3\xA4"
         "dder in dye 4, 16 of 16 matched, quality 0.999 (local_southern)\"}"},
        {"read in part, said before too",
         cut,
         {damage, "", "sizing failed: 3 of 16 ladder fragments found", damage},
         nullptr,
         damage + "; sizing failed: 3 of 16 ladder fragments found",
         false,
         "<p class=\"dz-failure\">Not read whole: " + damage + "; sizing failed: 3 of 16 ladder fragments found</p>",
         "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportPageContext context;
        context.failures = c.before;
        CMemorySink sink;
        WriteTracePage(c.path.c_str(), sink, ExportOptions(), c.sizing, context);
        const std::string page = sink.Text();
        EXPECT_TRUE(HtmlParses(dir, page)) << ReadFile(dir / "page.html.log");
        rapidjson::Document d;
        ASSERT_NO_FATAL_FAILURE(ParseData(page, &d));
        EXPECT_EQ(Str(d["status"]), c.status);
        EXPECT_EQ(d["read_whole"].GetBool(), c.readWhole);
        const std::string block = DataBlock(page);
        // The sizing member sits between the status members and "entries". Matching the whole
        // fragment checks its text, its null when there is no sizing, and its place in the block.
        EXPECT_NE(block.find(",\"sizing\":" + c.sizingJson + ",\"entries\":"), std::string::npos)
            << block.substr(0, 400);
        // At most one failure banner, however many failures there are.
        EXPECT_EQ(Count(page, "dz-failure"), c.banner.empty() ? 0u : 1u);
        if (!c.banner.empty()) {
            EXPECT_NE(page.find(c.banner), std::string::npos);
        }
    }
    // A plate's page the same way.
    ReportPageContext context;
    context.failures = {"cannot write the .txt output: no space left on device"};
    CMemorySink sink;
    WritePlatePage((kExamples + "plate_96.qdt").c_str(), sink, context);
    rapidjson::Document d;
    ASSERT_NO_FATAL_FAILURE(ParseData(sink.Text(), &d));
    EXPECT_EQ(Str(d["status"]), context.failures[0]);
    EXPECT_NE(sink.Text().find("<p class=\"dz-failure\">Failed: " + context.failures[0] + "</p>"), std::string::npos);
}

// A page in a folder of the report finds the shared files and the index
// as many folders up.
TEST_F(ReportPage, PagesInFoldersLinkUp) {
    const struct {
        const char* page;
        const char* up;
    } cases[] = {{"", ""}, {"run_le.fsa.html", ""}, {"r1/run_le.fsa.html", "../"}, {"a/b/run_le.fsa.html", "../../"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        for (const char* name : {"run_le.fsa", "plate_96.qdt"}) {
            ReportPageContext context;
            context.page = c.page;
            CMemorySink sink;
            const std::string path = kExamples + name;
            if (std::string(name).find(".qd") != std::string::npos)
                WritePlatePage(path.c_str(), sink, context);
            else
                WriteTracePage(path.c_str(), sink, ExportOptions(), nullptr, context);
            const std::string page = sink.Text();
            // The first stylesheet link must be the one with the prefix, followed directly by the
            // shared script.
            EXPECT_EQ(page.find("<link rel=\"stylesheet\" href=\"" + std::string(c.up) +
                                "report.css\">\n<script src=\"" + c.up + "report.js\" defer></script>\n"),
                      page.find("<link rel="))
                << page.substr(0, 800);
            EXPECT_NE(page.find("<p><a href=\"" + std::string(c.up) + "index.html\">All files of the report</a></p>"),
                      std::string::npos);
            rapidjson::Document d;
            ASSERT_NO_FATAL_FAILURE(ParseData(page, &d));
            EXPECT_EQ(Str(d["index"]), std::string(c.up) + "index.html");
        }
    }
}

// RDML files are counted apart from trace files and plate documents.
TEST_F(ReportPage, IndexCountsRdmlFiles) {
    // An RDML row counts only as RDML, and the summary line then names RDML files.
    std::vector<ReportIndexRow> rows(2);
    rows[0].path = "a.rdml";
    rows[0].kind = "rdml";
    rows[0].status = "ok";
    rows[1].path = "b.fsa";
    rows[1].kind = "trace";
    rows[1].status = "ok";
    CMemorySink sink;
    WriteReportIndexPage(rows, 0, sink);
    const std::string page = sink.Text();
    EXPECT_NE(page.find("1 trace file, 0 plate documents, 1 RDML file; 0 failed"), std::string::npos);
    rapidjson::Document d;
    ASSERT_NO_FATAL_FAILURE(ParseData(page, &d));
    EXPECT_EQ(d["counts"]["rdml"].GetInt(), 1);
    EXPECT_EQ(d["counts"]["traces"].GetInt(), 1);
}

TEST_F(ReportPage, IndexRowsCountsAndLinks) {
    std::vector<ReportIndexRow> rows(3);
    // The path holds characters that links must encode. The row's page name is encoded in the
    // href, and its file name (the last part of the path) is shown, with the full path in the
    // title.
    rows[0].path = "runs/run 1#%.fsa";
    rows[0].kind = "trace";
    rows[0].status = "ok";
    rows[0].summary.sample = kScriptAttack;
    rows[0].summary.dyes = 4;
    rows[0].summary.meanQuality = 22.258;
    rows[0].report.page = "run 1#%.fsa.html";
    rows[0].report.kept = "6-412";
    rows[0].report.thumbnail = "data:image/svg+xml;base64,PHN2Zy8+";
    // The name is shown in UTF-8, converted from the single-byte code page.
    rows[1].path = "\xE9t\xE9.fsa";  // not UTF-8: read as Windows-1252
    rows[1].kind = "trace";
    rows[1].status = std::string("truncated: ") + kAttributeAttack;
    // Only the library's own SVG data URI is taken as a thumbnail. Anything else is dropped and
    // shows as null.
    rows[1].report.thumbnail = "javascript:alert(1)";  // not the library's picture: left out
    rows[2].path = "runs/run 2/p.qdt";
    rows[2].kind = "plate";
    rows[2].status = "ok";
    rows[2].summary.wells = 96;
    rows[2].report.page = "run 2/p.qdt.html";  // the inputs of several folders
    // Giving a name keeps the folder part ("run 2/p.qdt"), where the first row shows only the last
    // part of its path.
    rows[2].report.name = "run 2/p.qdt";
    rows[2].report.barcode = "PL<96>";
    CMemorySink sink;
    // The 2 passed here comes out as the "skipped" count.
    WriteReportIndexPage(rows, 2, sink);
    const std::string page = sink.Text();
    EXPECT_EQ(page.rfind(Head("Report of 3 files", "index"), 0), 0u);
    EXPECT_TRUE(HtmlParses(dir, page)) << ReadFile(dir / "page.html.log");
    EXPECT_EQ(Unexpected(page), std::set<std::string>());
    EXPECT_EQ(Count(page, "<img"), 0u);
    EXPECT_EQ(Count(page, "<script"), 2u);
    // The rows as plain HTML, the link to a page percent-encoded.
    EXPECT_EQ(Count(page, "<tr"), 4u);
    EXPECT_NE(page.find("<a href=\"run%201%23%25.fsa.html\" title=\"runs/run 1#%.fsa\">run 1#%.fsa</a>"),
              std::string::npos);
    EXPECT_NE(page.find("<span title=\"\xC3\xA9t\xC3\xA9.fsa\">\xC3\xA9t\xC3\xA9.fsa</span>"), std::string::npos);
    EXPECT_NE(page.find("<td>&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>PL&lt;96&gt;</td>"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"run%202/p.qdt.html\" title=\"runs/run 2/p.qdt\">run 2/p.qdt</a>"),
              std::string::npos);
    rapidjson::Document d;
    ASSERT_NO_FATAL_FAILURE(ParseData(page, &d));
    EXPECT_EQ(Str(d["page"]), "index");
    const rapidjson::Value& counts = d["counts"];
    EXPECT_EQ(counts["files"].GetInt(), 3);
    // Only the row whose status is not "ok" counts as failed.
    EXPECT_EQ(counts["failed"].GetInt(), 1);
    EXPECT_EQ(counts["traces"].GetInt(), 2);
    EXPECT_EQ(counts["plates"].GetInt(), 1);
    EXPECT_EQ(counts["skipped"].GetInt(), 2);
    EXPECT_EQ(counts["rdml"].GetInt(), 0);
    EXPECT_EQ(page.find("RDML file"), std::string::npos);  // said only when there are some
    const auto r = d["rows"].GetArray();
    ASSERT_EQ(r.Size(), 3u);
    EXPECT_EQ(Str(r[0]["file"]), "run 1#%.fsa");
    EXPECT_EQ(Str(r[0]["href"]), "run%201%23%25.fsa.html");
    EXPECT_EQ(Str(r[0]["sample"]), kScriptAttack);
    EXPECT_EQ(r[0]["dyes"].GetInt(), 4);
    // A mean quality of 22.258 is rounded to two decimals, 22.26.
    EXPECT_EQ(r[0]["mean_quality"].GetDouble(), 22.26);
    EXPECT_TRUE(r[0]["scans"].IsNull());
    EXPECT_EQ(Str(r[0]["kept"]), "6-412");
    EXPECT_EQ(Str(r[0]["thumbnail"]), "data:image/svg+xml;base64,PHN2Zy8+");
    EXPECT_TRUE(r[1]["href"].IsNull());
    EXPECT_EQ(Str(r[1]["file"]), "\xC3\xA9t\xC3\xA9.fsa");
    EXPECT_EQ(Str(r[1]["status"]), std::string("truncated: ") + kAttributeAttack);
    EXPECT_TRUE(r[1]["thumbnail"].IsNull());
    EXPECT_TRUE(r[1]["mean_quality"].IsNull());
    EXPECT_EQ(Str(r[2]["file"]), "run 2/p.qdt");
    EXPECT_EQ(Str(r[2]["href"]), "run%202/p.qdt.html");
    EXPECT_EQ(r[2]["wells"].GetInt(), 96);
    EXPECT_EQ(Str(r[2]["barcode"]), "PL<96>");
}

// The shared script and style sheet are the source files byte for byte. Writing them puts exactly
// those bytes into the report folder.
TEST_F(ReportPage, SharedFilesAreTheSourcesWholeOrNotAtAll) {
    EXPECT_EQ(ReportScript(), ReadFile(std::string(DZ_SOURCE_DIR) + "/src/render/report/report.js"));
    EXPECT_EQ(ReportStyleSheet(), ReadFile(std::string(DZ_SOURCE_DIR) + "/src/render/report/report.css"));
    std::string failure;
    EXPECT_EQ(WriteReportAssets(dir.path(), &failure), 0) << failure;
    EXPECT_EQ(ReadFile(dir / "report.js"), ReportScript());
    EXPECT_EQ(ReadFile(dir / "report.css"), ReportStyleSheet());
    // A folder in the way of the style sheet: it fails and leaves nothing
    // half written.
    const std::string other = dir / "other";
    // A folder named report.css blocks that file. The script is still written before it, and the
    // failure names the path and the reason.
    std::filesystem::create_directories(other + "/report.css");
    EXPECT_NE(WriteReportAssets(other, &failure), 0);
    EXPECT_EQ(failure, "cannot write " + other + "/report.css: is a directory");
    EXPECT_EQ(ReadFile(other + "/report.js"), ReportScript());
    std::vector<std::string> left;
    // The listing must show only the two names, so no temporary file is left behind by the failed
    // write.
    for (const auto& entry : std::filesystem::directory_iterator(other)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"report.css", "report.js"}));
    EXPECT_TRUE(std::filesystem::is_empty(other + "/report.css"));
}

// --- qPCR results ---

std::string PageOf(const QpcrResult* result, const std::string& plate = "", ReportPageResult* r = nullptr) {
    CMemorySink sink;
    ReportPageContext context;
    context.qpcr = result;
    ReportPageResult written =
        plate.empty() ? WriteQpcrPage("runs/a.rdml", sink, context) : WritePlatePage(plate.c_str(), sink, context);
    if (r) *r = written;
    return sink.Text();
}

// The part of a page between two markers.
std::string Between(const std::string& page, const std::string& from, const std::string& to) {
    size_t a = page.find(from);
    size_t b = a == std::string::npos ? a : page.find(to, a);
    return b == std::string::npos ? std::string() : page.substr(a, b - a);
}

// A run of two wells drawn whole: the results as text, and the data block
// with each text and number once, the curves in steps of the run's scale.
TEST_F(ReportPage, QpcrPageWhole) {
    // One standard well (A1) with a Cq and one NTC well (B1) without amplification. B1's curve
    // holds a NaN and a small negative value, to check how curves are stored.
    QpcrResult r;
    r.ok = true;
    r.source = "rdml";
    r.notes = {"run R1: 1 react without data"};
    QpcrWell a;
    a.run = "R1";
    a.well = "A1";
    a.sample = "S<1>";
    a.sampleType = "std";
    a.target = "T";
    a.dye = "FAM";
    a.quantity = 100;
    a.cq = 20.456789;
    a.efficiency = 1.951234;
    a.n0 = 1.234567e-7;
    a.cqMean = 20.5;
    a.cqSd = 0.0512345;
    a.cycles = {1, 2, 3};
    a.corrected = {0.01, 0.1, 1};
    QpcrWell b = a;
    b.well = "B1";
    b.sample = "NTC";
    b.sampleType = "ntc";
    b.quantity.reset();
    b.cq.reset();
    b.efficiency.reset();
    b.n0.reset();
    b.cqMean.reset();
    b.cqSd.reset();
    b.flags = kQpcrNoAmplification;
    // With the run's scale of 0.0001, B1's curve is stored as [0,null,-10]. 0 is 0 units, the NaN
    // is null, and -0.001 is -10 units measured from the last stored total, 0.
    b.corrected = {0, std::nan(""), -0.001};
    r.wells = {a, b};
    QpcrTarget t;
    t.run = "R1";
    t.target = "T";
    t.dye = "FAM";
    t.threshold = 0.1;
    t.thresholdAuto = true;
    t.meanEfficiency = 1.95;
    t.wells = 2;
    t.amplified = 1;
    r.targets = {t};
    QpcrStandardCurve sc;
    sc.run = "R1";
    sc.target = "T";
    sc.points = 1;
    sc.slope = -3.3;
    sc.intercept = 27.05;
    sc.r2 = 1;
    sc.efficiency = 2.00923;
    sc.efficiencyPercent = 100.923;
    r.standards = {sc};

    ReportPageResult result;
    const std::string page = PageOf(&r, "", &result);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.damage, "");
    EXPECT_EQ(page.rfind(Head("a.rdml", "qpcr"), 0), 0u) << page.substr(0, 800);
    EXPECT_TRUE(HtmlParses(dir, page)) << ReadFile(dir / "page.html.log");
    EXPECT_EQ(Unexpected(page), std::set<std::string>());
    // The table shows Cq with two decimals (20.46). An undetermined Cq is shown with its flags.
    // The standard curve line shows the slope with three decimals and R² with four.
    EXPECT_EQ(Between(page, "<p class=\"dz-meta\">", "<p><a href"),
              "<p class=\"dz-meta\">RDML \xC2\xB7 1 run \xC2\xB7 2 curves</p></div>\n"
              "<table class=\"dz-facts\">\n"
              "<tr><th>Path</th><td>runs/a.rdml</td></tr>\n"
              "<tr><th>Source</th><td>RDML</td></tr>\n"
              "<tr><th>Runs</th><td>1</td></tr>\n"
              "<tr><th>Curves</th><td>2</td></tr>\n"
              "<tr><th>Targets</th><td>T</td></tr>\n"
              "<tr><th>Notes</th><td>run R1: 1 react without data</td></tr>\n"
              "</table>\n"
              "<h2>Amplification</h2>\n"
              "<h2>Run R1</h2>\n"
              "<table class=\"dz-cq\"><tr><th>Well</th><th>Sample</th><th>Type</th><th>T Cq</th></tr>\n"
              "<tr><td>A1</td><td>S&lt;1&gt;</td><td>std</td><td>20.46</td></tr>\n"
              "<tr><td>B1</td><td>NTC</td><td>ntc</td><td>undetermined <span class=\"dz-flags\">no_amplification</span>"
              "</td></tr>\n"
              "</table>\n"
              "<p class=\"dz-standard\">Standard curve of T: Cq = -3.300 \xC2\xB7 log10(q) + 27.05, R\xC2\xB2 1.0000, "
              "efficiency 2.009 (100.9 %), 1 points</p>\n");
    // The threshold 0.1 puts the floor at 0.001, the scale at 0.0001.
    const std::string block = DataBlock(page);
    // A1's curve [0.01,0.1,1] becomes totals of 100, 1000 and 10000 units, stored as differences
    // [100,900,9000]. Numbers are kept to four decimals (20.4568, 1.9512, 0.0512), except n0,
    // which keeps four significant digits. Positions 2 to 4 and 12 of each well are numbers into
    // "names", 13 is a number into "cycles", and 14 is the curve. Both wells share cycle list 0.
    EXPECT_EQ(block.substr(std::min(block.size(), block.find("\"notes\""))),
              R"("notes":["run R1: 1 react without data"],"qpcr":{"source":"rdml","value":"corrected fluorescence",)"
              R"("ok":true,"failure":"","runs":[{"name":"R1","first_cycle":1,"last_cycle":3,"highest":1,)"
              R"("floor":0.001,"low":-0.001,"scale":0.0001}],"targets":[{"run":0,"name":"T","dye":"FAM",)"
              R"("color":"#1F77B4","threshold":0.1,"auto":true,"mean_efficiency":1.95,"wells":2,"amplified":1}],)"
              R"("standards":[{"run":0,"target":"T","points":1,"slope":-3.3,"intercept":27.05,"r2":1,)"
              R"("efficiency":2.0092,"efficiency_percent":100.9,"equation":"Cq = -3.300 · log10(q) + 27.05",)"
              R"("wells":[0]}],"names":["S\u003c1>","std","T","","NTC","ntc","no_amplification"],)"
              R"("cycles":[[1,2,3]],"wells":[[0,"A1",0,1,2,100,20.4568,1.9512,1.235e-07,null,20.5,0.0512,3,0,)"
              R"([100,900,9000]],[0,"B1",4,5,2,null,null,null,null,null,null,null,6,0,[0,null,-10]]]},)"
              R"("melt":null,"rq":null})");
    EXPECT_EQ(result.row.thumbnail.rfind("data:image/svg+xml;base64,", 0), 0u);
    const std::string thumbnail = Base64Decode(result.row.thumbnail.substr(26));
    EXPECT_EQ(Count(thumbnail, "<path"), 1u) << thumbnail;
    WriteFile(dir / "thumbnail.svg", thumbnail);
    // The thumbnail must parse as XML on its own, not only as part of an HTML page.
    EXPECT_TRUE(XmlParses(dir / "thumbnail.svg"));
}

// The simulated run on the example plate's page: the Cq per well beside
// the plate's own facts, and the results in the data block, each curve
// back within half a unit of its scale.
TEST_F(ReportPage, PlatePageWithQpcrResults) {
    // The modelled 96-well run of two targets. The table's first row shows A1 with GeneX and
    // RefGene, taken from the first two wells' Cq to two decimals.
    const QpcrResult r = dz::bench::ModelQpcrResult(dz::bench::QpcrPlan(96, 40));
    ReportPageResult result;
    const std::string page = PageOf(&r, kExamples + "plate_96.qdt", &result);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(HtmlParses(dir, page)) << ReadFile(dir / "page.html.log");
    EXPECT_EQ(Unexpected(page), std::set<std::string>());
    EXPECT_NE(page.find("<h2>Wells</h2>"), std::string::npos);  // the plate's own
    EXPECT_NE(page.find("<h2>Amplification</h2>\n<table class=\"dz-cq\"><tr><th>Well</th><th>Sample</th><th>Type</th>"
                        "<th>GeneX Cq</th><th>RefGene Cq</th></tr>\n<tr><td>A1</td><td>Std 1</td><td>std</td><td>" +
                        dz::render::FixedNumber(*r.wells[0].cq, 2) + "</td><td>" +
                        dz::render::FixedNumber(*r.wells[1].cq, 2) + "</td></tr>\n"),
              std::string::npos);
    EXPECT_NE(page.find("<tr><td>G1</td><td>NTC</td><td>ntc</td><td>undetermined <span class=\"dz-flags\">"
                        "no_amplification</span></td><td>undetermined <span class=\"dz-flags\">no_amplification"
                        "</span></td></tr>\n"),
              std::string::npos);
    EXPECT_NE(page.find("<p class=\"dz-standard\">Standard curve of GeneX: " +
                        dz::render::StandardEquation(r.standards[0]) + ", R\xC2\xB2 "),
              std::string::npos);

    rapidjson::Document d;
    ASSERT_NO_FATAL_FAILURE(ParseData(page, &d));
    EXPECT_EQ(Str(d["page"]), "plate");
    const rapidjson::Value& q = d["qpcr"];
    ASSERT_TRUE(q.IsObject());
    EXPECT_EQ(Str(q["value"]), "\xCE\x94Rn");
    ASSERT_EQ(q["runs"].Size(), 1u);
    EXPECT_EQ(Str(q["runs"][0]["name"]), "QPCR-0001");
    const double scale = q["runs"][0]["scale"].GetDouble();
    // Equal to the expected scale, as in the two-well page, where a threshold of 0.1 gives 0.0001.
    EXPECT_EQ(scale, 1e-4);
    ASSERT_EQ(q["targets"].Size(), 2u);
    EXPECT_EQ(Str(q["targets"][0]["color"]), "#1F77B4");
    EXPECT_EQ(Str(q["targets"][1]["color"]), "#D62728");
    ASSERT_EQ(q["standards"].Size(), 1u);
    EXPECT_EQ(q["standards"][0]["wells"].Size(), 18u);  // the six standards in triplicate
    EXPECT_EQ(q["cycles"].Size(), 1u);
    ASSERT_EQ(q["wells"].Size(), r.wells.size());
    const rapidjson::Value& names = q["names"];
    for (size_t i = 0; i < r.wells.size(); ++i) {
        const rapidjson::Value& w = q["wells"][static_cast<rapidjson::SizeType>(i)];
        SCOPED_TRACE(r.wells[i].well + " " + r.wells[i].target);
        EXPECT_EQ(Str(w[1]), r.wells[i].well);
        EXPECT_EQ(Str(names[w[2].GetUint()]), r.wells[i].sample);
        EXPECT_EQ(Str(names[w[4].GetUint()]), r.wells[i].target);
        EXPECT_EQ(w[6].IsNull(), !r.wells[i].cq);
        ASSERT_EQ(w[14].Size(), r.wells[i].corrected.size());
        // Each curve value is checked against the running sum of the stored differences. A total
        // within half a unit at every step means the writer rounds totals, not single steps, so
        // error never builds up along a curve.
        int64_t units = 0;
        for (rapidjson::SizeType k = 0; k < w[14].Size(); ++k) {
            units += w[14][k].GetInt64();
            EXPECT_NEAR(static_cast<double>(units) * scale, r.wells[i].corrected[k], scale / 2 + 1e-12);
        }
    }

    // Without results the plate's page has none.
    ASSERT_NO_FATAL_FAILURE(ParseData(PageOf(nullptr, kExamples + "plate_96.qdt"), &d));
    EXPECT_TRUE(d["qpcr"].IsNull());
}

// Genotype calls on a plate's page: per marker its calls as text (a marker
// that failed says why), and in the data block the markers, how each call
// is drawn and the wells with their texts numbered, hostile names kept as
// text; a failed reading says why; none, none in the data.
TEST_F(ReportPage, PlatePageWithGenotypes) {
    // Genotype calls beside the plate: one called marker with a hostile name and allele, and one
    // failed marker.
    QpcrGenotypeResult g;
    g.ok = true;
    g.data.run = "AD-1";
    g.data.notes = {"1 well names one detector only"};
    QpcrGenotypeMarker m;
    m.name = kAttributeAttack;
    m.alleleX = "A";
    m.alleleY = "<G>";
    m.dyeX = "FAM";
    m.dyeY = "VIC";
    m.originX = 0.01;
    m.originY = -0.02;
    m.noise = 0.0312345;
    m.wells = 3;
    m.xx = 1;
    m.ntc = 1;
    m.undetermined = 1;
    QpcrGenotypeMarker failed;
    failed.name = "rs2";
    failed.alleleX = "C";
    failed.alleleY = "T";
    failed.failure = "no detector named C";
    g.data.markers = {m, failed};
    // A1's computed call differs from its stored call, and the disagrees flag says so. B1 has an
    // Other stored call known only by its code. C1 has no signals, no stored call and a single
    // detector.
    QpcrGenotypeWell a;
    a.run = "AD-1";
    a.well = "A1";
    a.row = 0;
    a.column = 0;
    a.sample = kScriptAttack;
    a.sampleType = "unkn";
    a.x = 1.234567;
    a.y = 0.1;
    a.call = QpcrGenotypeCall::XX;
    a.confidence = 0.99876;
    a.storedCall = QpcrGenotypeCall::XY;
    a.storedConfidence = 0.5;
    a.flags = kGenotypeDisagrees;
    QpcrGenotypeWell b = a;
    b.well = "B1";
    b.row = 1;
    b.sample = "NTC";
    b.sampleType = "ntc";
    b.x = 0.01;
    b.y = 0.02;
    b.call = QpcrGenotypeCall::Ntc;
    b.confidence.reset();
    b.storedCall = QpcrGenotypeCall::Other;
    b.storedCode = 9;
    b.storedConfidence.reset();
    b.flags = 0;
    QpcrGenotypeWell c = a;
    c.well = "C1";
    c.row = 2;
    c.sample = "S3";
    c.x.reset();
    c.y.reset();
    c.call = QpcrGenotypeCall::Undetermined;
    c.confidence.reset();
    c.storedCall = QpcrGenotypeCall::None;
    c.storedConfidence.reset();
    c.flags = kGenotypeSingleDetector;
    g.data.wells = {a, b, c};

    CMemorySink sink;
    ReportPageContext context;
    context.genotypes = &g;
    const ReportPageResult result = WritePlatePage((kExamples + "plate_96.qdt").c_str(), sink, context);
    const std::string page = sink.Text();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(HtmlParses(dir, page)) << ReadFile(dir / "page.html.log");
    EXPECT_EQ(Unexpected(page), std::set<std::string>());
    // Confidence is shown with three decimals (0.99876 as 0.999). An Other stored call shows as
    // "code 9", and a None stored call as an empty cell. The failed marker gets its heading and
    // reason instead of a table.
    EXPECT_EQ(Between(page, "<h2>Genotypes</h2>", "<p><a href"),
              "<h2>Genotypes</h2>\n"
              "<h3>Marker &quot;&gt;&lt;img src=x onerror=alert(1)&gt; (X A, Y &lt;G&gt;)</h3>\n"
              "<table class=\"dz-genotypes\"><tr><th>Well</th><th>Sample</th><th>Call</th><th>Confidence</th>"
              "<th>Stored call</th><th>Flags</th></tr>\n"
              "<tr><td>A1</td><td>&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;</td><td>A/A</td>"
              "<td>0.999</td><td>A/&lt;G&gt;</td><td><span class=\"dz-flags\">disagrees</span></td></tr>\n"
              "<tr><td>B1</td><td>NTC</td><td>ntc</td><td></td><td>code 9</td><td></td></tr>\n"
              "<tr><td>C1</td><td>S3</td><td>undetermined</td><td></td><td></td>"
              "<td><span class=\"dz-flags\">single_detector</span></td></tr>\n"
              "</table>\n"
              "<h3>Marker rs2 (X C, Y T)</h3>\n"
              "<p class=\"dz-failure\">Not called: no detector named C</p>\n");
    const std::string block = DataBlock(page);
    // Each well is run, well, row, column, sample name, type name, x, y, call kind (a number into
    // "calls"), call words, confidence, stored words, stored confidence and flags. x keeps six
    // significant digits (1.23457) and confidence four decimals (0.9988). The failed marker has
    // zero counts and empty dyes.
    EXPECT_EQ(
        block.substr(std::min(block.size(), block.find("\"genotypes\""))),
        R"("genotypes":{"ok":true,"failure":"","run":"AD-1","notes":["1 well names one detector only"],)"
        R"("calls":[{"kind":"xx","color":"#1F77B4","mark":"circle"},{"kind":"xy","color":"#2CA02C","mark":"circle"},)"
        R"({"kind":"yy","color":"#D62728","mark":"circle"},{"kind":"undetermined","color":"#000000","mark":"cross"},)"
        R"({"kind":"ntc","color":"#9467BD","mark":"square"},)"
        R"({"kind":"no_amplification","color":"#A0A0A0","mark":"circle"},)"
        R"({"kind":"other","color":"#000000","mark":"cross"}],)"
        R"("markers":[{"name":"\">\u003cimg src=x onerror=alert(1)>","allele_x":"A","allele_y":"\u003cG>",)"
        R"("dye_x":"FAM","dye_y":"VIC","failure":"","origin_x":0.01,"origin_y":-0.02,"noise":0.0312345,)"
        R"("wells":3,"xx":1,"xy":0,"yy":0,"undetermined":1,"no_amplification":0,"ntc":1},)"
        R"({"name":"rs2","allele_x":"C","allele_y":"T","dye_x":"","dye_y":"","failure":"no detector named C",)"
        R"("origin_x":0,"origin_y":0,"noise":0,"wells":0,"xx":0,"xy":0,"yy":0,"undetermined":0,)"
        R"("no_amplification":0,"ntc":0}],)"
        R"("names":["\u003c/script>\u003cscript>alert(1)\u003c/script>","unkn","A/A","A/\u003cG>","disagrees",)"
        R"("NTC","ntc","code 9","","S3","undetermined","single_detector"],)"
        R"("wells":[[0,"A1",0,0,0,1,1.23457,0.1,0,2,0.9988,3,0.5,4],)"
        R"([0,"B1",1,0,5,6,0.01,0.02,4,6,null,7,null,8],)"
        R"([0,"C1",2,0,9,1,null,null,3,10,null,8,null,11]]}})");

    // A failed reading says why; no calls, no member.
    g.ok = false;
    // The failure holds angle brackets. It must be escaped in the banner but kept raw in the data
    // block.
    g.failure = "no post-read: <none>";
    CMemorySink failedSink;
    WritePlatePage((kExamples + "plate_96.qdt").c_str(), failedSink, context);
    EXPECT_NE(failedSink.Text().find("<h2>Genotypes</h2>\n<p class=\"dz-failure\">No genotype calls: no post-read: "
                                     "&lt;none&gt;</p>\n"),
              std::string::npos);
    rapidjson::Document d;
    ASSERT_NO_FATAL_FAILURE(ParseData(failedSink.Text(), &d));
    EXPECT_FALSE(d["genotypes"]["ok"].GetBool());
    EXPECT_EQ(Str(d["genotypes"]["failure"]), "no post-read: <none>");
    // Without genotypes the plate page still writes the member, as null.
    ASSERT_NO_FATAL_FAILURE(ParseData(PageOf(nullptr, kExamples + "plate_96.qdt"), &d));
    EXPECT_TRUE(d["genotypes"].IsNull());
}

// A 384-well run of two targets and 45 cycles: its curves and its table of
// Cq keep the page to a few hundred kilobytes.
TEST_F(ReportPage, QpcrPagesOfALargeRunStaySmall) {
    // 384 wells times two targets gives 768 curves. Both the plate page and the qPCR page of their
    // own must stay within 250000 bytes.
    const QpcrResult r = dz::bench::ModelQpcrResult(dz::bench::QpcrPlan(384, 45));
    ASSERT_EQ(r.wells.size(), 768u);
    for (const std::string& plate : {kExamples + "plate_384.qdx", std::string()}) {
        SCOPED_TRACE(plate);
        const std::string page = PageOf(&r, plate);
        EXPECT_LE(page.size(), 250000u);
        rapidjson::Document d;
        ASSERT_NO_FATAL_FAILURE(ParseData(page, &d));
        EXPECT_EQ(d["qpcr"]["wells"].Size(), 768u);
    }
}

// Hostile names stay text; a failed analysis gets a page that says so and
// counts as the page's damage; no results, no page.
TEST_F(ReportPage, QpcrPageHostileAndFailed) {
    QpcrResult hostile = dz::bench::ModelQpcrResult(dz::bench::QpcrPlan(96, 40));
    hostile.source = "rdml";
    for (QpcrWell& w : hostile.wells) {
        // Every run, sample and GeneX target name is made hostile. The line separator in the
        // target name has to be escaped in the data block too.
        w.run = kScriptAttack;
        w.sample = kAttributeAttack;
        if (w.target == "GeneX") w.target = "<!--\xE2\x80\xA8";
    }
    for (QpcrTarget& t : hostile.targets) {
        t.run = kScriptAttack;
        if (t.target == "GeneX") t.target = "<!--\xE2\x80\xA8";
    }
    for (QpcrStandardCurve& s : hostile.standards) {
        s.run = kScriptAttack;
        s.target = "<!--\xE2\x80\xA8";
    }
    const std::string page = PageOf(&hostile);
    EXPECT_TRUE(HtmlParses(dir, page)) << ReadFile(dir / "page.html.log");
    EXPECT_EQ(Count(Lower(page), "<script"), 2u);
    EXPECT_EQ(Count(Lower(page), "</script"), 2u);
    EXPECT_EQ(Unexpected(page), std::set<std::string>());
    EXPECT_EQ(Count(page, "<img"), 0u);
    EXPECT_EQ(Count(page, "<!--"), 0u);
    EXPECT_EQ(DataBlock(page).find('<'), std::string::npos);
    EXPECT_EQ(DataBlock(page).find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_NE(page.find("<h2>Run &lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;</h2>"), std::string::npos);
    rapidjson::Document d;
    ASSERT_NO_FATAL_FAILURE(ParseData(page, &d));
    // In the data, the hostile names come back exactly as set.
    EXPECT_EQ(Str(d["qpcr"]["runs"][0]["name"]), kScriptAttack);
    EXPECT_EQ(Str(d["qpcr"]["targets"][0]["name"]), "<!--\xE2\x80\xA8");
    EXPECT_EQ(Str(d["qpcr"]["names"][0]), kAttributeAttack);

    // A result that failed, with nothing else set, still gets a page. The failure is the page's
    // damage, with status 0. It appears both in the page banner and under Amplification.
    QpcrResult failed;
    failed.source = "rdml";
    failed.failure = "run 1: cycle 3 repeated";
    ReportPageResult result;
    const std::string failedPage = PageOf(&failed, "", &result);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.damage, "run 1: cycle 3 repeated");
    EXPECT_TRUE(HtmlParses(dir, failedPage)) << ReadFile(dir / "page.html.log");
    EXPECT_NE(failedPage.find("<p class=\"dz-failure\">Failed: run 1: cycle 3 repeated</p>"), std::string::npos);
    EXPECT_NE(failedPage.find("<h2>Amplification</h2>\n<p class=\"dz-failure\">No amplification results: run 1: "
                              "cycle 3 repeated</p>"),
              std::string::npos);
    ASSERT_NO_FATAL_FAILURE(ParseData(failedPage, &d));
    EXPECT_EQ(Str(d["status"]), "run 1: cycle 3 repeated");
    EXPECT_FALSE(d["qpcr"]["ok"].GetBool());

    // With no results at all there is no page: empty text, status -1 and this failure.
    EXPECT_EQ(PageOf(nullptr, "", &result), "");
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.failure, "no qPCR results to show");
}

// --- melt results and relative quantities ---

QpcrRqRow RqRow(const std::string& sample, const std::string& target, std::optional<double> rq, double low, double high,
                unsigned flags = 0) {
    QpcrRqRow row;
    row.sample = sample;
    row.target = target;
    row.reference = "RefGene";
    row.calibrator = "Cal";
    row.efficiency = 1.95;
    row.replicates = 3;
    row.flags = flags;
    if (rq) {
        row.dcq = 2.5;
        row.ddcq = -1.25;
        row.rq = rq;
        row.rqLow = low;
        row.rqHigh = high;
    }
    return row;
}

// Three rows, given as calibrator, sample and NTC. The NTC has no RQ, and its two flags are joined
// as "no_cq,reference_undetermined".
QpcrRqResult RqResult() {
    QpcrRqResult rq;
    rq.ok = true;
    rq.references = {"RefGene"};
    rq.calibrator = "Cal";
    rq.rows = {RqRow("Cal", "GeneX", 1, 0.8, 1.25), RqRow("S<1>", "GeneX", 2.3, 1.9, 2.8),
               RqRow("NTC", "GeneX", std::nullopt, 0, 0, kRqNoCq | kRqReferenceUndetermined)};
    return rq;
}

// The simulated run's melt and relative quantities on the example plate's
// page: the peaks and the quantities as text after the amplification
// results, and in the data block the melt's targets in the amplification's
// colours, each curve's derivative and fluorescence back within half a unit
// of their scales, and the quantities with their flags.
TEST_F(ReportPage, PlatePageWithMeltAndRelativeQuantities) {
    const QpcrResult r = dz::bench::ModelQpcrResult(dz::bench::QpcrPlan(96, 40));
    const QpcrMeltResult melt = ModelMeltResult(r);
    const QpcrRqResult rq = RqResult();
    CMemorySink sink;
    ReportPageContext context;
    context.qpcr = &r;
    context.melt = &melt;
    context.rq = &rq;
    const ReportPageResult result = WritePlatePage((kExamples + "plate_96.qdt").c_str(), sink, context);
    const std::string page = sink.Text();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(HtmlParses(dir, page)) << ReadFile(dir / "page.html.log");
    EXPECT_EQ(Unexpected(page), std::set<std::string>());
    EXPECT_LT(page.find("<h2>Amplification</h2>"), page.find("<h2>Melt</h2>"));
    // A Tm is shown with two decimals and its unit. A second peak also shows its share as a whole
    // percentage.
    EXPECT_NE(page.find("<h2>Melt</h2>\n<table class=\"dz-melt\"><tr><th>Well</th><th>Sample</th><th>Target</th>"
                        "<th>Tm</th><th>Other peaks</th><th>Flags</th></tr>\n"
                        "<tr><td>A1</td><td>Std 1</td><td>GeneX</td><td>84.50 \xC2\xB0"
                        "C</td><td></td><td></td></tr>\n"),
              std::string::npos);
    // A GeneX curve with a second product.
    const QpcrMeltWell* two = nullptr;
    // Takes the first melt well with exactly two peaks. Its second peak's share, times 100 with no
    // decimals, must appear in its row.
    for (const QpcrMeltWell& w : melt.wells)
        if (!two && w.peaks.size() == 2) two = &w;
    ASSERT_NE(two, nullptr);
    EXPECT_NE(page.find("<tr><td>" + two->well + "</td><td>" + two->sample +
                        "</td><td>GeneX</td><td>84.50 \xC2\xB0"
                        "C</td><td>88.50 \xC2\xB0"
                        "C (" +
                        dz::render::FixedNumber(two->peaks[1].share * 100, 0) +
                        " %)</td><td><span class=\"dz-flags\">several_products</span></td></tr>\n"),
              std::string::npos);
    EXPECT_NE(page.find("<td>NTC</td><td>GeneX</td><td>74.00 \xC2\xB0"
                        "C</td><td></td><td><span class=\"dz-flags\">"
                        "primer_dimer,unexpected_tm</span></td></tr>\n"),
              std::string::npos);
    EXPECT_EQ(Between(page, "<h2>Relative quantities</h2>", "<p><a href"),
              "<h2>Relative quantities</h2>\n"
              "<p class=\"dz-rq-setup\">Reference RefGene \xC2\xB7 calibrator Cal</p>\n"
              "<table class=\"dz-rq\"><tr><th>Sample</th><th>Target</th><th>RQ</th><th>95 % interval</th>"
              "<th>\xCE\x94"
              "Cq</th><th>\xCE\x94\xCE\x94"
              "Cq</th><th>Efficiency</th><th>Flags</th></tr>\n"
              "<tr><td>Cal</td><td>GeneX</td><td>1</td><td>0.8 \xE2\x80\x93 1.25</td><td>2.5</td><td>-1.25</td>"
              "<td>1.95</td><td></td></tr>\n"
              "<tr><td>S&lt;1&gt;</td><td>GeneX</td><td>2.3</td><td>1.9 \xE2\x80\x93 2.8</td><td>2.5</td><td>-1.25</td>"
              "<td>1.95</td><td></td></tr>\n"
              "<tr><td>NTC</td><td>GeneX</td><td></td><td></td><td></td><td></td><td>1.95</td>"
              "<td><span class=\"dz-flags\">no_cq,reference_undetermined</span></td></tr>\n"
              "</table>\n");

    rapidjson::Document d;
    ASSERT_NO_FATAL_FAILURE(ParseData(page, &d));
    const rapidjson::Value& m = d["melt"];
    ASSERT_TRUE(m.IsObject());
    EXPECT_TRUE(m["ok"].GetBool());
    ASSERT_EQ(m["targets"].Size(), 2u);
    // The melt's targets come in the same order and with the same colours as the amplification
    // targets.
    for (rapidjson::SizeType t = 0; t < 2; ++t) {
        EXPECT_EQ(Str(m["targets"][t]["name"]), Str(d["qpcr"]["targets"][t]["name"]));
        EXPECT_EQ(Str(m["targets"][t]["color"]), Str(d["qpcr"]["targets"][t]["color"]));
    }
    ASSERT_EQ(m["runs"].Size(), 1u);
    const rapidjson::Value& run = m["runs"][0];
    EXPECT_EQ(Str(run["name"]), "QPCR-0001");
    EXPECT_EQ(run["first"].GetDouble(), 65);
    EXPECT_EQ(run["last"].GetDouble(), 95);
    // The derivative and the fluorescence each have their own scale. The curves at positions 9 and
    // 10 are checked against their own unit below.
    const double scale = run["scale"].GetDouble(), fluorScale = run["fluor_scale"].GetDouble();
    EXPECT_GT(scale, 0);
    EXPECT_GT(fluorScale, 0);
    EXPECT_EQ(m["temperatures"].Size(), 1u);
    ASSERT_EQ(m["wells"].Size(), melt.wells.size());
    for (size_t i = 0; i < melt.wells.size(); ++i) {
        const QpcrMeltWell& want = melt.wells[i];
        const rapidjson::Value& w = m["wells"][static_cast<rapidjson::SizeType>(i)];
        SCOPED_TRACE(want.well + " " + want.target);
        EXPECT_EQ(Str(w[1]), want.well);
        EXPECT_EQ(Str(m["names"][w[4].GetUint()]), want.target);
        EXPECT_EQ(Str(m["names"][w[7].GetUint()]), QpcrMeltFlagWords(want.flags));
        for (const auto& [at, values, unit] :
             {std::tuple{9, &want.derivative, scale}, std::tuple{10, &want.fluor, fluorScale}}) {
            ASSERT_EQ(w[at].Size(), values->size());
            int64_t units = 0;
            for (rapidjson::SizeType k = 0; k < w[at].Size(); ++k) {
                units += w[at][k].GetInt64();
                // As for amplification curves, the running sum of differences must stay within
                // half a unit of each value.
                EXPECT_NEAR(static_cast<double>(units) * unit, (*values)[k], unit / 2 + 1e-9);
            }
        }
        ASSERT_EQ(w[11].Size(), want.peaks.size());
        EXPECT_NEAR(w[11][0][0].GetDouble(), want.peaks[0].tm, 1e-3);
    }
    const rapidjson::Value& q = d["rq"];
    ASSERT_TRUE(q.IsObject());
    EXPECT_EQ(Str(q["calibrator"]), "Cal");
    ASSERT_EQ(q["rows"].Size(), 3u);
    EXPECT_EQ(q["rows"][1]["rq"].GetDouble(), 2.3);
    EXPECT_EQ(q["rows"][1]["rq_low"].GetDouble(), 1.9);
    EXPECT_TRUE(q["rows"][2]["rq"].IsNull());
    EXPECT_EQ(Str(q["rows"][2]["flags"]), "no_cq,reference_undetermined");
    ASSERT_EQ(q["samples"].Size(), 3u);
    EXPECT_EQ(Str(q["samples"][1]["name"]), "S<1>");
    // Samples get colours in turn: the second sample takes the same colour as the second
    // amplification target.
    EXPECT_EQ(Str(q["samples"][1]["color"]), "#D62728");
}

// An RDML file's page with melt results of targets of their own, a failed
// melt analysis and failed relative quantities: each says so in its place,
// and the page stays whole; melt results without amplification results
// still get a page.
TEST_F(ReportPage, QpcrPageWithMeltAndFailures) {
    // Amplification results that are ok but hold no wells, one melt curve with hostile names, and
    // an RQ result that is not ok.
    QpcrResult r;
    r.ok = true;
    r.source = "rdml";
    QpcrMeltResult melt;
    melt.ok = true;
    melt.source = "rdml";
    QpcrMeltWell w;
    w.run = kScriptAttack;
    w.well = "A1";
    w.sample = kAttributeAttack;
    w.target = "<!--";
    w.temperatures = {80, 81};
    w.derivative = {0, 1};
    w.fluor = {2, 1};
    melt.wells = {w};
    QpcrRqResult rq;
    rq.failure = "no reference target named";
    // The first pass draws the melt results, and the second marks them failed. In both, the failed
    // RQ says why under its heading and the page stays well-formed.
    for (bool failed : {false, true}) {
        SCOPED_TRACE(failed);
        if (failed) {
            melt.ok = false;
            melt.failure = "no melt curves";
        }
        CMemorySink sink;
        ReportPageContext context;
        context.qpcr = &r;
        context.melt = &melt;
        context.rq = &rq;
        const ReportPageResult result = WriteQpcrPage("runs/a.rdml", sink, context);
        const std::string page = sink.Text();
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(HtmlParses(dir, page)) << ReadFile(dir / "page.html.log");
        EXPECT_EQ(Unexpected(page), std::set<std::string>());
        EXPECT_EQ(Count(Lower(page), "<script"), 2u);
        EXPECT_EQ(Count(page, "<!--"), 0u);
        EXPECT_EQ(DataBlock(page).find('<'), std::string::npos);
        EXPECT_NE(
            page.find("<h2>Relative quantities</h2>\n<p class=\"dz-failure\">No relative quantities: no reference "
                      "target named</p>\n"),
            std::string::npos);
        rapidjson::Document d;
        ASSERT_NO_FATAL_FAILURE(ParseData(page, &d));
        EXPECT_FALSE(d["rq"]["ok"].GetBool());
        if (failed) {
            EXPECT_NE(page.find("<h2>Melt</h2>\n<p class=\"dz-failure\">No melt results: no melt curves</p>\n"),
                      std::string::npos);
            EXPECT_FALSE(d["melt"]["ok"].GetBool());
        } else {
            EXPECT_NE(page.find("<h2>Melt of run &lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;</h2>"),
                      std::string::npos);
            EXPECT_EQ(Str(d["melt"]["runs"][0]["name"]), kScriptAttack);
            // A target the amplification results do not name: the first colour.
            EXPECT_EQ(Str(d["melt"]["targets"][0]["color"]), "#1F77B4");
        }
    }

    // Melt curves alone: a page of them, beside no amplification curves.
    melt.ok = true;
    melt.failure.clear();
    CMemorySink sink;
    ReportPageContext context;
    // Only melt results are given. The page says there are no amplification curves, the qpcr
    // member is still ok, and the RQ member is null because none was given.
    context.melt = &melt;
    const ReportPageResult result = WriteQpcrPage("runs/a.rdml", sink, context);
    const std::string page = sink.Text();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.damage, "");
    EXPECT_TRUE(HtmlParses(dir, page)) << ReadFile(dir / "page.html.log");
    EXPECT_NE(page.find("<h2>Amplification</h2>\n<p>No amplification curves.</p>\n<h2>Melt</h2>\n"), std::string::npos);
    rapidjson::Document d;
    ASSERT_NO_FATAL_FAILURE(ParseData(page, &d));
    EXPECT_TRUE(d["qpcr"]["ok"].GetBool());
    EXPECT_EQ(d["melt"]["wells"].Size(), 1u);
    EXPECT_TRUE(d["rq"].IsNull());
}

// Results no analysis should give still draw: numbers that are not
// finite, cycles far apart or backwards, curves of no length or shorter
// than their cycles, thresholds that are not numbers, a well's target or
// a standard curve's run missing from the lists, a well with two curves of
// one target, and more targets than columns. The picture and the page are
// whole and parse, with every curve.
TEST_F(ReportPage, QpcrOddResultsDrawSafely) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // Every well is a standard with quantity 10 and Cq 5, in run "R". Only its cycles and curve
    // vary.
    auto well = [](const std::string& label, const std::string& target, std::vector<double> cycles,
                   std::vector<double> corrected) {
        QpcrWell w;
        w.run = "R";
        w.well = label;
        w.target = target;
        w.sampleType = "std";
        w.quantity = 10;
        w.cq = 5;
        w.cycles = std::move(cycles);
        w.corrected = std::move(corrected);
        return w;
    };
    auto target = [](const std::string& name, double threshold) {
        QpcrTarget t;
        t.run = "R";
        t.target = name;
        t.threshold = threshold;
        return t;
    };
    struct Case {
        const char* name;
        std::vector<QpcrWell> wells;
        std::vector<QpcrTarget> targets;
    };
    // Cycles and values that are not finite, far apart, backwards or below the smallest normal
    // double. Thresholds that are NaN, infinite or negative. Curves shorter than their cycles. A
    // target missing from the list. The same well twice.
    std::vector<Case> cases = {
        {"not numbers", {well("A1", "T", {1, nan, 3, inf}, {nan, inf, -inf, 1})}, {target("T", nan)}},
        {"cycles far out", {well("A1", "T", {1e300, std::nextafter(1e300, inf)}, {1, 2})}, {target("T", inf)}},
        {"cycles everywhere", {well("A1", "T", {-1e308, 1e308}, {1, 2})}, {target("T", -1)}},
        {"cycles backwards", {well("A1", "T", {3, 2, 1}, {1, 10, 100})}, {target("T", 5)}},
        {"values far out", {well("A1", "T", {1, 2, 3}, {1e308, -1e308, 1e-308})}, {target("T", 1e-300)}},
        {"values too small", {well("A1", "T", {1, 2, 3}, {1e-320, 0, 5e-324})}, {}},
        {"no values", {well("A1", "T", {1, 2, 3}, {}), well("A2", "T", {}, {})}, {target("T", 0.1)}},
        {"missing target", {well("A1", "U", {1, 2}, {0.1, 1})}, {target("T", 0.1)}},
        {"two curves of a well", {well("A1", "T", {1, 2}, {0.1, 1}), well("A1", "T", {1, 2}, {0.2, 2})}, {}},
    };
    // Twelve wells, each with a target of its own, to go beyond the table's usual columns.
    Case many{"twelve targets", {}, {}};
    for (int t = 0; t < 12; ++t)
        many.wells.push_back(well("B" + std::to_string(t + 1), "T" + std::to_string(t), {1, 2}, {1, 2}));
    cases.push_back(many);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QpcrResult r;
        r.ok = true;
        r.source = "rdml";
        r.wells = c.wells;
        r.targets = c.targets;
        QpcrStandardCurve orphan;
        orphan.run = "elsewhere";
        orphan.target = "T";
        // A standard curve in a run no well names. It adds a second run to the data.
        r.standards = {orphan};

        CMemorySink svg;
        EXPECT_EQ(DrawAmplificationSvg(r, svg).status, 0);
        WriteFile(dir / "odd.svg", svg.Text());
        EXPECT_TRUE(XmlParses(dir / "odd.svg"));
        // One path per well, whatever its numbers, including the wells with no values.
        EXPECT_EQ(Count(svg.Text(), "<path d="), c.wells.size());

        ReportPageResult result;
        const std::string page = PageOf(&r, "", &result);
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(HtmlParses(dir, page)) << ReadFile(dir / "page.html.log");
        rapidjson::Document d;
        ASSERT_NO_FATAL_FAILURE(ParseData(page, &d));
        EXPECT_EQ(d["qpcr"]["wells"].Size(), c.wells.size());
        // Run "R" plus the standard curve's run, "elsewhere".
        EXPECT_EQ(d["qpcr"]["runs"].Size(), 2u);  // the run and the standard curve's
        // Every curve in the table of Cq: here each has a row of its own.
        EXPECT_EQ(Count(Between(page, "<table class=\"dz-cq\">", "</table>"), "<tr><td>"), c.wells.size());
    }
}

}  // namespace
}  // namespace dz::test
