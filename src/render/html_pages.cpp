// The report's page of one input: the facts as plain HTML (a heading, a
// table, the sequence or the well grid), then the data the script draws
// from, as JSON:
//
//   trace: {"page": "trace", "file", "path", "index", "status", "read_whole", "title": {...},
//           "channels": {"analysed": [...], "raw": [...]},
//           "bases": {"calls", "positions", "qualities"}, "trim": {"first", "last"} | null,
//           "sizing": {"standard", "dye", "matched", "ok", "quality", "failure", "text",
//                      "first_bp", "scans"} | null,
//           "entries": [{"name", "number", "type", "count", "size", "values"}]}
//   plate: {"page": "plate", "file", "path", "index", "status", "read_whole", "header": {...},
//           "wells": [[row, column, in_use, name, description, [[detector, task, quantity, use], ...]], ...],
//           "names": [...] (the detector and task names the wells number),
//           "detectors": [...], "markers": [...], "required_dyes": [...], "calibration": {...} | null,
//           "qpcr": {...} | null (see QpcrData), "melt": {...} | null (see MeltData),
//           "rq": {...} | null (see RqData), "genotypes": {...} | null (see GenotypeData)}
//   qpcr:  {"page": "qpcr", "file", "path", "index", "status", "read_whole", "notes", "qpcr": {...},
//           "melt": {...} | null, "rq": {...} | null}
//
// A channel's samples are the base64 of their little-endian 16-bit values,
// a third more than their bytes. "index" links the report's index from
// the page; "status" is "ok" or what failed for the input. A file read in
// part still gets its page, which says where the reading stopped.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codec/base64.h"
#include "codec/bytes.h"
#include "dorovodoz/dump/rxif_dump.h"
#include "dorovodoz/plate/plate_components.h"
#include "dorovodoz/plate/qdx_document.h"
#include "dorovodoz/render/html.h"
#include "export/json_writer.h"
#include "export/plate_data.h"
#include "export/text.h"
#include "export/trace_data.h"
#include "html_writer.h"
#include "picture_parts.h"
#include "qpcr_html.h"
#include "svg_writer.h"
#include "trace/entry_read.h"

namespace {

using dz::exports::Channel;
using dz::exports::JsonWriter;
using dz::exports::Key;
using dz::exports::Utf8String;
using dz::render::HtmlWriter;

constexpr double kMottCutoff = 0.05;
constexpr size_t kUntrimmedLength = 20;  // as the sequence exports: kept whole
constexpr size_t kValuesShown = 80;      // characters of an entry's value text

// A text from inside a file as UTF-8 (see StoredText).
std::string FromFile(std::string_view bytes) { return dz::exports::StoredText(std::string(bytes)); }

// Any bytes as a JSON string: valid UTF-8 as it is, other bytes read as
// Windows-1252 (paths, and texts already decoded, pass unchanged).
void String(JsonWriter& w, std::string_view text) { Utf8String(w, dz::exports::PathText(std::string(text))); }

std::string Thumbnail(const std::string& svg) {
    return "data:image/svg+xml;base64," + dz::codec::Base64(svg.data(), svg.size());
}

// A four-character code up to a 0 byte.
std::string Code(const char (&code)[4]) { return FromFile(std::string_view(code, strnlen(code, 4))); }

void Fact(HtmlWriter& w, std::string_view name, std::string_view value) {
    if (value.empty()) return;
    w.Raw("<tr><th>").Raw(name).Raw("</th><td>").Text(value).Raw("</td></tr>\n");
}

// The input's status as its page shows it: "ok", or what failed before the
// page and what the page could not read, each once in the order met.
std::string PageStatus(const ReportPageContext& context, const std::string& damage) {
    std::vector<std::string> said;
    for (const std::string& failure : context.failures)
        if (!failure.empty() && std::find(said.begin(), said.end(), failure) == said.end()) said.push_back(failure);
    if (!damage.empty() && std::find(said.begin(), said.end(), damage) == said.end()) said.push_back(damage);
    std::string status;
    for (const std::string& words : said) status += (status.empty() ? "" : "; ") + words;
    return status.empty() ? "ok" : status;
}

// The banner of a failed input: one read in part says so first.
void Banner(HtmlWriter& w, const std::string& status, bool damaged) {
    if (status == "ok") return;
    w.Raw("<p class=\"dz-failure\">").Raw(damaged ? "Not read whole: " : "Failed: ").Text(status).Raw("</p>\n");
}

// --- trace pages ---

// What the page lists of an entry.
struct EntryFacts {
    std::string name;  // UTF-8
    int32_t number;
    const char* type;
    int32_t count, size;
    std::string values;  // UTF-8
};

// Number of whole elements of `size` bytes the data really holds.
int32_t ElementsWithin(const TDDirEntry& e, int32_t size) {
    if (e.numElements <= 0 || e.dataSize <= 0) return 0;
    return std::min(e.numElements, e.dataSize / size);
}

template <typename T>
long long ValueAt(const uint8_t* data, size_t i) {
    T v;
    std::memcpy(&v, data + i * sizeof(T), sizeof(T));
    return v;
}

// The start of the text the dump gives an entry's value, its values
// separated by spaces: whole values up to kValuesShown characters, then
// " ..." when more follow; a text cut there, then "...".
class ValueText {
public:
    // Adds a value; false once no more are wanted.
    bool Add(std::string_view value, bool separated) {
        if (m_text.size() + (separated ? 1 : 0) + value.size() > kValuesShown) {
            m_text += m_text.empty() ? "..." : " ...";
            return false;
        }
        if (separated) m_text += ' ';
        m_text += value;
        return true;
    }
    // A text in one piece (Windows-1252 bytes).
    void Whole(std::string_view text) {
        m_text = text.size() > kValuesShown ? std::string(text.substr(0, kValuesShown)) + "..." : std::string(text);
    }
    std::string Take() { return FromFile(m_text); }

private:
    std::string m_text;
};

template <typename T>
void Numbers(ValueText& text, const uint8_t* d, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (!text.Add(std::to_string(ValueAt<T>(d, static_cast<size_t>(i))), i > 0)) return;
}

template <class Format>
void Formatted(ValueText& text, int32_t n, Format format) {
    char buffer[64];
    for (int32_t i = 0; i < n; ++i) {
        int length = format(buffer, sizeof buffer, i);
        if (!text.Add(std::string_view(buffer, static_cast<size_t>(std::max(length, 0))), i > 0)) return;
    }
}

// "\"text\"" as the dump prints it: up to the first 0 byte.
std::string Quoted(const uint8_t* d, size_t n) {
    std::string text = "\"" + std::string(reinterpret_cast<const char*>(d), n) + "\"";
    return text.substr(0, text.find('\0'));
}

// The entry's type as the dump names it and its value text; d holds the
// entry's data in host order and 16 bytes more of zeros.
const char* Describe(const TDDirEntry& e, const uint8_t* d, std::string* values) {
    using dz::codec::Host16;
    using dz::codec::Host32;
    ValueText text;
    const char* type = RXIFTypeName(e.elementType);
    const size_t size = static_cast<size_t>(std::max(e.dataSize, 0));
    switch (e.elementType) {
        case TD_TYPE_BYTE: Numbers<uint8_t>(text, d, ElementsWithin(e, 1)); break;
        case TD_TYPE_CHAR: {
            int32_t n = ElementsWithin(e, 1);
            if (std::all_of(d, d + n, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; })) {
                text.Whole(std::string_view(reinterpret_cast<const char*>(d), static_cast<size_t>(n)));
            } else {
                type = "char_byte";
                Numbers<uint8_t>(text, d, n);
            }
            break;
        }
        case TD_TYPE_WORD: Numbers<uint16_t>(text, d, ElementsWithin(e, 2)); break;
        case TD_TYPE_SHORT: Numbers<int16_t>(text, d, ElementsWithin(e, 2)); break;
        case TD_TYPE_LONG: Numbers<int32_t>(text, d, ElementsWithin(e, 4)); break;
        case TD_TYPE_FLOAT:
            Formatted(text, ElementsWithin(e, 4), [&](char* b, size_t n, int32_t i) {
                return std::snprintf(b, n, "%g", static_cast<double>(dz::codec::HostFloat(d + 4 * i)));
            });
            break;
        case TD_TYPE_DATE:
            Formatted(text, ElementsWithin(e, 4), [&](char* b, size_t n, int32_t i) {
                const uint8_t* p = d + 4 * i;
                return std::snprintf(b, n, "%d/%d/%d", p[2], p[3], static_cast<int>(Host16(p)));
            });
            break;
        case TD_TYPE_TIME:
            Formatted(text, ElementsWithin(e, 4), [&](char* b, size_t n, int32_t i) {
                const uint8_t* p = d + 4 * i;
                return std::snprintf(b, n, "%u:%u:%u", unsigned{p[0]}, unsigned{p[1]}, unsigned{p[2]});
            });
            break;
        case TD_TYPE_THUMBPRINT: {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%ld %ld %u %u", static_cast<long>(Host32(d)),
                          static_cast<long>(Host32(d + 4)), unsigned{d[8]}, unsigned{d[9]});
            text.Whole(buffer);
            break;
        }
        case TD_TYPE_PSTRING: {
            if (e.tagName == TDTagName("GELP")) {
                // The gel notes: every byte but zeros, the length byte too.
                std::string notes;
                for (size_t i = 0; i < size; ++i)
                    if (d[i] != 0) notes += static_cast<char>(d[i]);
                text.Whole(notes);
            } else {
                text.Whole(Quoted(d + 1, size > 0 ? std::min<size_t>(d[0], size - 1) : 0));
            }
            break;
        }
        case TD_TYPE_CSTRING: {
            const void* nul = std::memchr(d, 0, size);
            text.Whole(Quoted(d, nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - d) : size));
            break;
        }
        case TD_TYPE_USER: Numbers<uint8_t>(text, d, static_cast<int32_t>(size)); break;
        default: {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%ld [0x%X]", static_cast<long>(e.dataOffset),
                          static_cast<unsigned>(e.dataOffset));
            text.Whole(buffer);
            break;
        }
    }
    *values = text.Take();
    return type;
}

// The entries the selection keeps, in directory order. *failure receives
// why the first that could not be read could not (its value stays empty).
std::vector<EntryFacts> ReadEntries(TDFile* file, const TagSelection* selection, std::string* failure) {
    constexpr size_t kPadding = 16;  // a thumbprint's 10 bytes read zeros past a short entry
    std::vector<EntryFacts> entries;
    std::vector<uint8_t> data;
    const size_t slots = std::min(file->directory.size(), static_cast<size_t>(std::max(file->EntryCount(), 0)));
    for (size_t slot = 0; slot < slots; ++slot) {
        const TDDirEntry e = file->directory[slot];
        if (e.tagName == 0) continue;  // a free slot
        if (selection && !selection->IsEmpty() && !selection->Matches(e.tagName, e.tagNumber)) continue;
        char name[5];
        dz::codec::TagChars(e.tagName, name);
        size_t length = strnlen(name, 4);
        EntryFacts facts{FromFile(std::string_view(name, length)),
                         e.tagNumber,
                         RXIFTypeName(e.elementType),
                         e.numElements,
                         e.dataSize,
                         std::string()};
        int16_t status = 0;
        if (e.dataSize == 0)
            data.assign(kPadding, 0);  // no data: an empty value
        else
            status = dz::trace::ReadEntryAt(file, static_cast<int32_t>(slot), data, kPadding);
        if (status == 0)
            facts.type = Describe(e, data.data(), &facts.values);
        else if (failure->empty())
            *failure = dz::exports::EntryFailure(e.tagName, e.tagNumber, status);
        entries.push_back(std::move(facts));
    }
    return entries;
}

void ChannelList(dz::render::DataBlock& block, const std::vector<Channel>& channels, bool analysed,
                 const std::vector<std::string>& dyeNames) {
    JsonWriter& w = block.Json();
    w.StartArray();
    for (const Channel& c : channels) {
        if (c.analysed != analysed) continue;
        w.StartObject();
        Key(w, "number");
        w.Int(c.number);
        Key(w, "dye");
        w.Int(c.dye);
        Key(w, "name");
        const std::string& dye = dyeNames[static_cast<size_t>(std::clamp(c.dye, 1, 5) - 1)];
        String(w, dye.empty() ? "DATA " + std::to_string(c.number) : dye);
        Key(w, "color");
        w.String(dz::render::DyeColor(c.dye));
        Key(w, "count");
        w.Uint64(c.samples.size());
        Key(w, "data");
        block.SamplesString(c.samples);
        w.EndObject();
    }
    w.EndArray();
}

void Head(JsonWriter& w, const char* page, const std::string& path, const std::string& status, bool damaged,
          const std::string& up) {
    Key(w, "page");
    w.String(page);
    Key(w, "file");
    String(w, dz::render::FileName(path));
    Key(w, "path");
    String(w, path);
    Key(w, "index");
    w.String((up + "index.html").c_str());
    Key(w, "status");
    String(w, status);
    Key(w, "read_whole");
    w.Bool(!damaged);
}

// How the fragment sizing went, in one line of the facts.
std::string SizingFact(const SizingResult& sizing) {
    std::string text = FromFile(sizing.standardName) + " in dye " + std::to_string(sizing.standardDye) + ", " +
                       sizing.MatchedText() + " matched";
    if (!sizing.ok) return text + ": sizing failed, " + sizing.failure;
    char quality[32];
    std::snprintf(quality, sizeof quality, "%.3f", sizing.quality);
    return text + ", quality " + quality + " (" + SizingMethodName(sizing.method) + ")";
}

// How the sizing went and, for the page's base-pair axis, the scan of
// every whole bp inside the matched ladder (no first_bp and scans when it
// failed); null when sizing did not run.
void SizingData(JsonWriter& j, const SizingResult* sizing) {
    if (!sizing) {
        j.Null();
        return;
    }
    j.StartObject();
    Key(j, "standard");
    String(j, FromFile(sizing->standardName));
    Key(j, "dye");
    j.Int(sizing->standardDye);
    Key(j, "matched");
    String(j, sizing->MatchedText());
    Key(j, "ok");
    j.Bool(sizing->ok);
    Key(j, "quality");
    if (sizing->ok && std::isfinite(sizing->quality))
        j.Double(std::round(sizing->quality * 1000) / 1000);
    else
        j.Null();
    Key(j, "failure");
    if (sizing->ok)
        j.Null();
    else
        String(j, sizing->failure);
    Key(j, "text");
    String(j, SizingFact(*sizing));
    if (std::vector<dz::render::BpTick> ticks = dz::render::BpTicks(*sizing, 1); !ticks.empty()) {
        Key(j, "first_bp");
        j.Int(static_cast<int>(std::lround(ticks.front().bp)));
        Key(j, "scans");
        j.StartArray();
        for (const auto& tick : ticks) j.Double(std::round(tick.scan * 100) / 100);
        j.EndArray();
    }
    j.EndObject();
}

}  // namespace

ReportPageResult WriteTracePage(const char* path, COutputSink& out, const ExportOptions& options,
                                const SizingResult* sizing, const ReportPageContext& context) {
    ReportPageResult result;
    dz::exports::TraceData trace;
    ExportResult opened;
    if (!trace.Open(path, options.selection, opened)) {
        result.status = opened.status;
        result.failure = opened.failure;
        return result;
    }
    const std::string input = path;
    const std::vector<Channel> channels = trace.Channels();
    const std::string bases = trace.Bases();
    const std::vector<uint8_t> qualities = trace.Qualities();
    const std::vector<int32_t> positions = trace.Positions();
    const std::string sample = FromFile(trace.Text(TDTagName("SMPL"), 1));
    const std::string instrument = FromFile(trace.Instrument());
    const std::string runDate = trace.RunDate();
    std::vector<std::string> dyeNames;
    for (int dye = 1; dye <= 5; ++dye) dyeNames.push_back(FromFile(trace.DyeName(dye)));
    std::string damage;
    const std::vector<EntryFacts> entries = ReadEntries(trace.File(), options.selection, &damage);
    if (damage.empty() && trace.FailureStatus() != 0) damage = trace.Failure();

    // The range quality trimming keeps, as the sequence exports keep it.
    int first = 0, last = -1;
    if (!qualities.empty()) {
        if (bases.size() > kUntrimmedLength)
            MottTrim(qualities, kMottCutoff, &first, &last);
        else
            last = static_cast<int>(bases.size()) - 1;
    }
    // With qualities the page has a range; first > last when no base passes.
    const bool trimmed = !qualities.empty();
    if (last >= first) result.row.kept = std::to_string(first + 1) + "-" + std::to_string(last + 1);

    // The index's picture: the analysed channels when there are any, else the raw ones.
    const bool anyAnalysed = std::any_of(channels.begin(), channels.end(), [](const Channel& c) { return c.analysed; });
    std::vector<const Channel*> drawn;
    size_t scans = 0;
    for (const Channel& c : channels) {
        if (c.analysed == anyAnalysed) drawn.push_back(&c);
        scans = std::max(scans, c.samples.size());
    }
    result.row.thumbnail = Thumbnail(dz::render::TraceThumbnail(drawn));
    result.damage = damage;
    const std::string status = PageStatus(context, damage);
    const std::string up = dz::render::UpToReport(context.page);

    const std::string file = dz::render::FileName(input);
    HtmlWriter w(out);
    dz::render::StartPage(w, sample.empty() ? file : file + " \xC2\xB7 " + sample, "trace", up);
    w.Raw("<noscript><p>The chromatogram needs JavaScript; the facts of the file follow as text.</p></noscript>\n");
    w.Raw("<div class=\"dz-header\"><h1>").Text(sample.empty() ? file : sample).Raw("</h1>\n<p class=\"dz-meta\">");
    std::string meta = sample.empty() ? std::string() : file;
    for (const std::string* part : {&instrument, &runDate})
        if (!part->empty()) meta += (meta.empty() ? "" : " \xC2\xB7 ") + *part;
    w.Text(meta).Raw("</p></div>\n");
    Banner(w, status, !damage.empty());
    w.Raw("<table class=\"dz-facts\">\n");
    Fact(w, "Path", input);
    Fact(w, "Sample", sample);
    Fact(w, "Instrument", instrument);
    Fact(w, "Run date", runDate);
    std::string channelText;
    for (bool analysed : {true, false}) {
        std::string names;
        size_t count = 0;
        for (const Channel& c : channels) {
            if (c.analysed != analysed) continue;
            const std::string& dye = dyeNames[static_cast<size_t>(std::clamp(c.dye, 1, 5) - 1)];
            names += (count++ ? ", " : "") + (dye.empty() ? "DATA " + std::to_string(c.number) : dye);
        }
        if (count > 0)
            channelText += (channelText.empty() ? "" : "; ") + std::to_string(count) +
                           (analysed ? " analysed (" : " raw (") + names + ")";
    }
    Fact(w, "Channels", channelText.empty() ? "none" : channelText);
    Fact(w, "Scans", scans > 0 ? std::to_string(scans) : std::string());
    Fact(w, "Bases called", std::to_string(bases.size()));
    if (trimmed)
        Fact(w, "Kept after trimming",
             result.row.kept.empty() ? std::string("none") : result.row.kept + " of " + std::to_string(bases.size()));
    if (sizing) Fact(w, "Sizing", SizingFact(*sizing));
    Fact(w, "Entries", std::to_string(entries.size()));
    w.Raw("</table>\n");
    if (!bases.empty())
        w.Raw("<h2>Sequence</h2>\n<pre class=\"dz-sequence-text\">").Text(FromFile(bases)).Raw("</pre>\n");
    w.Raw("<p><a href=\"").Raw(up).Raw("index.html\">All files of the report</a></p>\n");

    dz::render::EndPage(w, out, [&](dz::render::DataBlock& block) {
        JsonWriter& j = block.Json();
        j.StartObject();
        Head(j, "trace", input, status, !damage.empty(), up);
        Key(j, "title");
        j.StartObject();
        Key(j, "sample");
        String(j, sample);
        Key(j, "instrument");
        String(j, instrument);
        Key(j, "run_date");
        String(j, runDate);
        j.EndObject();
        Key(j, "channels");
        j.StartObject();
        Key(j, "analysed");
        ChannelList(block, channels, true, dyeNames);
        Key(j, "raw");
        ChannelList(block, channels, false, dyeNames);
        j.EndObject();
        Key(j, "bases");
        j.StartObject();
        Key(j, "calls");
        String(j, FromFile(bases));
        Key(j, "positions");
        j.StartArray();
        for (int32_t p : positions) j.Int(p);
        j.EndArray();
        Key(j, "qualities");
        j.StartArray();
        for (uint8_t q : qualities) j.Uint(q);
        j.EndArray();
        j.EndObject();
        Key(j, "trim");
        if (trimmed) {
            j.StartObject();
            Key(j, "first");
            j.Int(first);
            Key(j, "last");
            j.Int(last);
            j.EndObject();
        } else {
            j.Null();
        }
        Key(j, "sizing");
        SizingData(j, sizing);
        Key(j, "entries");
        j.StartArray();
        for (const EntryFacts& e : entries) {
            j.StartObject();
            Key(j, "name");
            String(j, e.name);
            Key(j, "number");
            j.Int(e.number);
            Key(j, "type");
            j.String(e.type);
            Key(j, "count");
            j.Int(e.count);
            Key(j, "size");
            j.Int(e.size);
            Key(j, "values");
            String(j, e.values);
            j.EndObject();
        }
        j.EndArray();
        j.EndObject();
    });
    return result;
}

namespace {

// --- plate pages ---

template <class Item>
const Item* FirstItem(const QDX2FileManager& doc, bool (PlateItem::*test)() const) {
    for (POSITION pos = doc.Items().GetHeadPosition(); pos;) {
        const auto* item = static_cast<const PlateItem*>(doc.Items().GetNext(pos));
        if ((item->*test)()) return static_cast<const Item*>(item);
    }
    return nullptr;
}

std::string Color(const uint8_t (&rgb)[3]) { return dz::render::HexColor(rgb[0], rgb[1], rgb[2]); }

// The "melt" and "rq" members of a qPCR page's data block, null when the
// page has none; the melt's targets keep the amplification's colours.
void MeltAndRqData(JsonWriter& j, const ReportPageContext& context) {
    Key(j, "melt");
    if (context.melt)
        dz::render::MeltData(j, *context.melt,
                             context.qpcr ? dz::render::TargetColors(*context.qpcr) : dz::render::TargetColors());
    else
        j.Null();
    Key(j, "rq");
    if (context.rq)
        dz::render::RqData(j, *context.rq);
    else
        j.Null();
}

}  // namespace

ReportPageResult WritePlatePage(const char* path, COutputSink& out, const ReportPageContext& context) {
    ReportPageResult result;
    QDX2FileManager doc;
    std::string failure;
    bool headerRead = false;
    if (int status = LoadPlateDocument(path, doc, &failure, &headerRead); status != 0) {
        if (!headerRead) {
            result.status = status;
            result.failure = failure;
            return result;
        }
        result.damage = failure;  // the items read before the damage are shown
    }
    const std::string input = path;
    const PlateHeader& h = doc.Header();
    const PlateSetupItem* setup = dz::exports::FindPlateSetup(doc);
    std::vector<WellRecord> wells;
    if (setup) wells = setup->GetWells();
    std::vector<DetectorRecord> detectors;
    std::vector<MarkerRecord> markers;
    doc.GetDetectors(&detectors);
    doc.GetMarkers(&markers);
    std::vector<std::string> dyes;
    if (const auto* list = FirstItem<RequiredDyesList>(doc, &PlateItem::IsRequiredDyes))
        for (const CString& dye : list->GetDyes()) dyes.push_back(FromFile(dye.str()));
    BackgroundCalibrationRecord calibration;
    const auto* calibrations = FirstItem<CalibrationList>(doc, &PlateItem::IsCalibrationList);
    const bool calibrated = calibrations && calibrations->GetBackgroundCalibration(calibration);
    const dz::render::Grid grid = dz::render::PlateGrid(doc, wells);
    const std::string barcode = FromFile(dz::render::PlateBarcode(h));
    size_t used = 0;
    for (const WellRecord& well : wells)
        if (well.IsUsed()) ++used;
    result.row.barcode = barcode;
    result.row.thumbnail = Thumbnail(dz::render::PlateThumbnail(grid, wells, detectors));
    const std::string status = PageStatus(context, result.damage);
    const std::string up = dz::render::UpToReport(context.page);

    const std::string file = dz::render::FileName(input);
    HtmlWriter w(out);
    dz::render::StartPage(w, barcode.empty() ? file : file + " \xC2\xB7 " + barcode, "plate", up);
    w.Raw("<noscript><p>The plate view needs JavaScript; the facts of the plate follow as text.</p></noscript>\n");
    w.Raw("<div class=\"dz-header\"><h1>").Text(file).Raw("</h1>\n<p class=\"dz-meta\">");
    w.Text(barcode.empty() ? std::string("no barcode") : "barcode " + barcode).Raw(" \xC2\xB7 ");
    w.Int(grid.rows).Raw(" x ").Int(grid.columns).Raw(" wells, ").Int(static_cast<long long>(used));
    w.Raw(" in use</p></div>\n");
    Banner(w, status, !result.damage.empty());
    w.Raw("<table class=\"dz-facts\">\n");
    Fact(w, "Path", input);
    Fact(w, "Barcode", barcode);
    Fact(w, "Plate code", Code(h.plateCode));
    Fact(w, "Instrument type", Code(h.instrumentType));
    Fact(w, "Run type", Code(h.runType));
    Fact(w, "Assay type", Code(h.assayType));
    std::string dyeText;
    for (const std::string& dye : dyes) dyeText += (dyeText.empty() ? "" : ", ") + dye;
    Fact(w, "Required dyes", dyeText);
    w.Raw("</table>\n");
    if (!detectors.empty()) {
        w.Raw(
            "<h2>Detectors</h2>\n<table class=\"dz-detectors\"><tr><th>Name</th><th>Reporter</th>"
            "<th>Quencher</th><th>Description</th></tr>\n");
        for (const DetectorRecord& d : detectors) {
            w.Raw("<tr><td>").Text(FromFile(d.name.str())).Raw("</td><td>").Text(FromFile(d.reporter.str()));
            w.Raw("</td><td>").Text(FromFile(d.quencher.str())).Raw("</td><td>");
            w.Text(FromFile(d.description.str())).Raw("</td></tr>\n");
        }
        w.Raw("</table>\n");
    }
    // The grid of the wells by their names.
    std::vector<const WellRecord*> at(static_cast<size_t>(grid.rows) * static_cast<size_t>(grid.columns), nullptr);
    for (const WellRecord& well : wells)
        if (well.row < grid.rows && well.column < grid.columns) {
            const WellRecord*& slot =
                at[static_cast<size_t>(well.row) * static_cast<size_t>(grid.columns) + well.column];
            if (!slot) slot = &well;
        }
    w.Raw("<h2>Wells</h2>\n<table class=\"dz-wells\"><tr><th></th>");
    for (int c = 0; c < grid.columns; ++c) w.Raw("<th>").Int(c + 1).Raw("</th>");
    w.Raw("</tr>\n");
    for (int r = 0; r < grid.rows; ++r) {
        std::string label = dz::exports::WellLabel(r, 0);
        w.Raw("<tr><th>").Raw(label.substr(0, label.size() - 1)).Raw("</th>");
        for (int c = 0; c < grid.columns; ++c) {
            const WellRecord* well = at[static_cast<size_t>(r) * static_cast<size_t>(grid.columns) + c];
            w.Raw("<td>");
            if (well && well->IsUsed()) w.Text(FromFile(well->name));
            w.Raw("</td>");
        }
        w.Raw("</tr>\n");
    }
    w.Raw("</table>\n");
    if (context.qpcr) dz::render::QpcrHtml(w, *context.qpcr, false);
    if (context.melt) dz::render::MeltHtml(w, *context.melt, false);
    if (context.rq) dz::render::RqHtml(w, *context.rq);
    if (context.genotypes) dz::render::GenotypeHtml(w, *context.genotypes);
    w.Raw("<p><a href=\"").Raw(up).Raw("index.html\">All files of the report</a></p>\n");

    dz::render::EndPage(w, out, [&](dz::render::DataBlock& block) {
        JsonWriter& j = block.Json();
        j.StartObject();
        Head(j, "plate", input, status, !result.damage.empty(), up);
        Key(j, "header");
        j.StartObject();
        Key(j, "barcode");
        String(j, barcode);
        Key(j, "plate_code");
        String(j, Code(h.plateCode));
        Key(j, "rows");
        j.Int(grid.rows);
        Key(j, "columns");
        j.Int(grid.columns);
        Key(j, "well_count");
        j.Int(grid.rows * grid.columns);
        Key(j, "assay_type");
        String(j, Code(h.assayType));
        Key(j, "instrument_type");
        String(j, Code(h.instrumentType));
        Key(j, "run_type");
        String(j, Code(h.runType));
        j.EndObject();
        // The wells as rows [row, column, in_use, name, description,
        // [[detector, task, quantity, use], ...]], with the detector and
        // task names numbers into "names": a 384-well plate repeats a few
        // names hundreds of times, and objects with keys would double the
        // page.
        std::vector<std::string> names;
        std::map<std::string, int> numbers;
        auto number = [&](const std::string& name) {
            auto [at, added] = numbers.emplace(name, static_cast<int>(names.size()));
            if (added) names.push_back(name);
            return at->second;
        };
        Key(j, "wells");
        j.StartArray();
        for (const WellRecord& well : wells) {
            j.StartArray();
            j.Int(well.row);
            j.Int(well.column);
            j.Int(well.inUse != 0 ? 1 : 0);
            String(j, FromFile(well.name));
            String(j, FromFile(well.description));
            j.StartArray();
            for (const DetectorTaskRecord& task : well.tasks) {
                j.StartArray();
                j.Int(number(FromFile(task.detector)));
                j.Int(number(FromFile(task.task)));
                dz::exports::Float(j, task.quantity);
                j.Int(task.use);
                j.EndArray();
            }
            j.EndArray();
            j.EndArray();
        }
        j.EndArray();
        Key(j, "names");
        j.StartArray();
        for (const std::string& name : names) String(j, name);
        j.EndArray();
        Key(j, "detectors");
        j.StartArray();
        for (const DetectorRecord& d : detectors) {
            j.StartObject();
            Key(j, "name");
            String(j, FromFile(d.name.str()));
            Key(j, "reporter");
            String(j, FromFile(d.reporter.str()));
            Key(j, "quencher");
            String(j, FromFile(d.quencher.str()));
            Key(j, "description");
            String(j, FromFile(d.description.str()));
            Key(j, "color");
            String(j, Color(d.color));
            Key(j, "threshold");
            dz::exports::Float(j, d.threshold);
            j.EndObject();
        }
        j.EndArray();
        Key(j, "markers");
        j.StartArray();
        for (const MarkerRecord& m : markers) {
            j.StartObject();
            Key(j, "name");
            String(j, FromFile(m.name.str()));
            Key(j, "allele_x");
            String(j, FromFile(m.alleleX.str()));
            Key(j, "allele_y");
            String(j, FromFile(m.alleleY.str()));
            Key(j, "color");
            String(j, Color(m.color));
            Key(j, "cv");
            dz::exports::Float(j, m.cv);
            j.EndObject();
        }
        j.EndArray();
        Key(j, "required_dyes");
        j.StartArray();
        for (const std::string& dye : dyes) String(j, dye);
        j.EndArray();
        Key(j, "calibration");
        if (calibrated) {
            j.StartObject();
            Key(j, "wells");
            j.Uint(calibration.WellCount());
            Key(j, "channels");
            j.Uint(calibration.channelCount);
            Key(j, "version");
            j.Int(calibration.version);
            Key(j, "exposure_time");
            j.Uint(calibration.exposureTime);
            j.EndObject();
        } else {
            j.Null();
        }
        Key(j, "qpcr");
        if (context.qpcr)
            dz::render::QpcrData(j, *context.qpcr);
        else
            j.Null();
        MeltAndRqData(j, context);
        Key(j, "genotypes");
        if (context.genotypes)
            dz::render::GenotypeData(j, *context.genotypes);
        else
            j.Null();
        j.EndObject();
    });
    return result;
}

ReportPageResult WriteQpcrPage(const char* path, COutputSink& out, const ReportPageContext& context) {
    ReportPageResult result;
    if (!context.qpcr && !context.melt) {
        result.status = -1;
        result.failure = "no qPCR results to show";
        return result;
    }
    // Melt curves alone (a file without amplification data): no
    // amplification curves, which is no failure.
    QpcrResult none;
    none.ok = true;
    if (context.melt) none.source = context.melt->source;
    const QpcrResult& qpcr = context.qpcr ? *context.qpcr : none;
    const std::string input = path ? path : "";
    if (!qpcr.ok) result.damage = qpcr.failure.empty() ? std::string("no qPCR results") : qpcr.failure;
    result.row.thumbnail = Thumbnail(dz::render::AmplificationThumbnail(qpcr));
    const std::string status = PageStatus(context, result.damage);
    const std::string up = dz::render::UpToReport(context.page);
    std::vector<std::string> runs, targets;
    std::set<std::string> seenRuns, seenTargets;
    for (const QpcrWell& well : qpcr.wells) {
        if (seenRuns.insert(well.run).second) runs.push_back(well.run);
        if (seenTargets.insert(well.target).second) targets.push_back(well.target);
    }
    std::string targetText;
    for (const std::string& t : targets) targetText += (targetText.empty() ? "" : ", ") + FromFile(t);
    std::string notes;
    for (const std::string& n : qpcr.notes) notes += (notes.empty() ? "" : "; ") + FromFile(n);
    const std::string source = qpcr.source == "rdml" ? "RDML" : qpcr.source;

    const std::string file = dz::render::FileName(input);
    HtmlWriter w(out);
    dz::render::StartPage(w, file, "qpcr", up);
    w.Raw("<noscript><p>The plots need JavaScript; the results follow as text.</p></noscript>\n");
    w.Raw("<div class=\"dz-header\"><h1>").Text(file).Raw("</h1>\n<p class=\"dz-meta\">").Text(source);
    w.Raw(" \xC2\xB7 ").Int(static_cast<long long>(runs.size())).Raw(runs.size() == 1 ? " run" : " runs");
    w.Raw(" \xC2\xB7 ").Int(static_cast<long long>(qpcr.wells.size())).Raw(" curves</p></div>\n");
    // A failed analysis is no file read in part: the page says it failed.
    Banner(w, status, false);
    w.Raw("<table class=\"dz-facts\">\n");
    Fact(w, "Path", input);
    Fact(w, "Source", source);
    Fact(w, "Runs", std::to_string(runs.size()));
    Fact(w, "Curves", std::to_string(qpcr.wells.size()));
    Fact(w, "Targets", targetText);
    Fact(w, "Notes", notes);
    w.Raw("</table>\n");
    dz::render::QpcrHtml(w, qpcr, true);
    if (context.melt) dz::render::MeltHtml(w, *context.melt, true);
    if (context.rq) dz::render::RqHtml(w, *context.rq);
    w.Raw("<p><a href=\"").Raw(up).Raw("index.html\">All files of the report</a></p>\n");

    dz::render::EndPage(w, out, [&](dz::render::DataBlock& block) {
        JsonWriter& j = block.Json();
        j.StartObject();
        Head(j, "qpcr", input, status, false, up);
        Key(j, "notes");
        j.StartArray();
        for (const std::string& n : qpcr.notes) String(j, FromFile(n));
        j.EndArray();
        Key(j, "qpcr");
        dz::render::QpcrData(j, qpcr);
        MeltAndRqData(j, context);
        j.EndObject();
    });
    return result;
}
