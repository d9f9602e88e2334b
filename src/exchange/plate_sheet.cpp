// Sample sheets: the table split into rows and cells, then checked row by
// row into a plate setup.
#include "dorovodoz/exchange/plate_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "exchange/file_bytes.h"
#include "exchange_text.h"
#include "export/plate_data.h"
#include "palette.h"
#include "tasks.h"

namespace dz::exchange {
namespace {

// Largest sample sheet that is read: 64 << 20 bytes, which is 67,108,864.
constexpr size_t kSheetLimit = size_t{64} << 20;
// Barcode limit in bytes, checked after the cell has been converted to Windows-1252.
constexpr size_t kBarcodeBytes = 31;

// Indexes into m_at and kColumnNames; kColumns is their count, ten.
enum Column {
    kWell,
    kSample,
    kDetector,
    kReporter,
    kQuencher,
    kTask,
    kQuantity,
    kColor,
    kDescription,
    kBarcode,
    kColumns
};
// Names in Column order; header cells are matched against them after trimming and lowering.
constexpr const char* kColumnNames[kColumns] = {"well", "sample",   "detector", "reporter",    "quencher",
                                                "task", "quantity", "color",    "description", "barcode"};

struct Row {
    // The line on which the row starts; for rows given in memory it is the index plus 2.
    int line = 0;
    std::vector<std::string> cells;
};

// A failure at a place of the sheet.
struct Fault {
    int line = 0;
    std::string column;
    std::string words;
};

// Where a fault lies: "line 5" of a sheet; "row 3" of rows given in
// memory (counted from 0), whose header is no line of its own.
std::string Place(int line, bool inMemory) {
    if (!inMemory) return "line " + std::to_string(line);
    return line >= 2 ? "row " + std::to_string(line - 2) : "";
}

ExchangeResult Failed(const Fault& fault, bool inMemory = false) {
    ExchangeResult result;
    result.ok = false;
    result.line = fault.line;
    result.column = fault.column;
    std::string where = Place(fault.line, inMemory);
    if (!fault.column.empty()) where += (where.empty() ? "column " : ", column ") + fault.column;
    result.failure = where.empty() ? fault.words : where + ": " + fault.words;
    return result;
}

// Splits text into rows of cells: the separator is a tab when the first
// line holds one, else a comma; a cell that begins with a quote mark runs
// to the next lone one ("" inside stands for one) and may hold separators
// and line breaks; lines end at LF, CR LF or CR. Blank lines are dropped.
std::optional<Fault> SplitRows(const std::string& text, std::vector<Row>* rows) {
    // Skips a UTF-8 byte order mark at the start.
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const size_t firstEnd = text.find_first_of("\r\n", pos);
    // The separator is chosen from the first line alone and then holds for every line, including
    // tabs that appear only later.
    const char separator =
        text.substr(pos, firstEnd == std::string::npos ? std::string::npos : firstEnd - pos).find('\t') !=
                std::string::npos
            ? '\t'
            : ',';
    // Counts physical lines, including breaks inside quoted cells, so each row.line is the line
    // where that row begins.
    int line = 1;
    while (pos < text.size()) {
        Row row;
        row.line = line;
        bool ended = false;
        while (!ended) {
            std::string cell;
            if (pos < text.size() && text[pos] == '"') {
                const int opened = line;
                ++pos;
                for (;;) {
                    // An unclosed quote is reported at the line where it was opened.
                    if (pos >= text.size()) return Fault{opened, "", "a quoted cell is not closed"};
                    char c = text[pos++];
                    if (c == '"') {
                        // A doubled quote inside a quoted cell stands for one quote mark.
                        if (pos < text.size() && text[pos] == '"') {
                            cell += '"';
                            ++pos;
                            continue;
                        }
                        break;
                    }
                    // A line break inside a quoted cell is kept in the cell and counted; CR LF is
                    // counted once, at the LF.
                    if (c == '\n' || (c == '\r' && (pos >= text.size() || text[pos] != '\n'))) ++line;
                    cell += c;
                }
            }
            // The rest of the cell up to the separator or the line's end
            // (after a closing quote too).
            while (pos < text.size() && text[pos] != separator && text[pos] != '\n' && text[pos] != '\r')
                cell += text[pos++];
            // Empty cells are kept, so "a,,b" gives three cells and a trailing separator gives a
            // final empty one.
            row.cells.push_back(std::move(cell));
            if (pos < text.size() && text[pos] == separator) {
                ++pos;
                continue;
            }
            ended = true;
            if (pos < text.size()) {
                // CR LF is consumed as one line end.
                if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
                ++pos;
                ++line;
            }
        }
        bool blank = std::all_of(row.cells.begin(), row.cells.end(),
                                 [](const std::string& cell) { return Trimmed(cell).empty(); });
        // Blank rows are dropped only after line has moved past them, so the line numbers of later
        // rows stay true.
        if (!blank) rows->push_back(std::move(row));
    }
    return std::nullopt;
}

// "A1" (or "a01") as row and column from 0; false for anything else.
bool ParseWell(const std::string& text, int* row, int* column) {
    // Letters give the row in base 26 with A as 1: "AB" is 1 * 26 + 2 = 28, which becomes row 27.
    // Digits give the column, with "01" becoming column 0.
    size_t i = 0;
    int r = 0;
    while (i < text.size() && ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) {
        if (i >= 2) return false;
        // OR-ing 0x20 lowers an ASCII letter, so upper and lower case give the same row.
        r = r * 26 + ((text[i] | 0x20) - 'a' + 1);
        ++i;
    }
    // At least one letter and one digit are needed, and at most four digits.
    if (i == 0 || i == text.size() || text.size() - i > 4) return false;
    int c = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        c = c * 10 + (text[i] - '0');
    }
    // Column 0, such as "A0", is not a well.
    if (c == 0) return false;
    *row = r - 1;
    *column = c - 1;
    return true;
}

// A quantity: a decimal number, optionally with an exponent.
bool ParseQuantity(const std::string& text, double* value) {
    // The character filter refuses what strtod alone would accept, such as "inf", "nan",
    // hexadecimal numbers and leading spaces.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The whole text must be consumed: "1e" stops after the "1" and is refused, and "1e999"
    // overflows to infinity and is refused too.
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool ParseColor(const std::string& text, uint8_t rgb[3]) {
    std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    // Each pair of digits becomes one byte: "#FF8000" gives 255, 128, 0.
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>(std::strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
    return true;
}

std::string ColorText(const uint8_t rgb[3]) {
    char text[8];
    // Colours are written back in one form, upper case with '#', so "ff8000" and "#FF8000" settle
    // as the same value.
    std::snprintf(text, sizeof text, "#%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
    return text;
}

// What a row has set of one thing so far (a well's sample, a detector's
// reporter), and on which line.
struct Setting {
    std::string value;
    int line = 0;
};

// Read moves m_setup out, so each reader serves a single Read.
class SheetReader {
public:
    SheetReader(const PlateSheetOptions& options, bool utf8, bool inMemory)
        : m_options(options), m_utf8(utf8), m_inMemory(inMemory) {}

    // Steps run in order: header columns, plate size, each row through Take (which checks wells
    // against the size), then the detectors and their colours.
    ExchangeResult Read(const Row& header, const std::vector<Row>& rows, PlateSetup* setup) {
        if (auto fault = Header(header)) return Failed(*fault);
        if (rows.empty())
            return Failed(
                Fault{header.line, "", m_inMemory ? "there are no rows" : "the sheet holds no rows below its header"});
        if (m_options.plate != 0 && m_options.plate != 96 && m_options.plate != 384)
            return Failed(Fault{header.line, "", "a plate holds 96 or 384 wells"});
        int wells = m_options.plate;
        // Automatic size: any well beyond row H or column 12 picks 384. Wells that cannot be
        // parsed are ignored here and refused later in Take.
        if (wells == 0) {
            // The smallest plate that holds every well named.
            wells = 96;
            for (const Row& row : rows) {
                int r = 0, c = 0;
                if (ParseWell(Trimmed(Cell(row, kWell)), &r, &c) && (r >= 8 || c >= 12)) wells = 384;
            }
        }
        // Set before any Take, because Take checks every well against these bounds.
        m_setup.rows = wells == 96 ? 8 : 16;
        m_setup.columns = wells == 96 ? 12 : 24;
        for (const Row& row : rows)
            if (auto fault = Take(row)) return Failed(*fault);
        std::vector<bool> colored;
        for (const Detector& d : m_detectors) {
            m_setup.detectors.push_back(d.record);
            // A detector counts as coloured when some row gave it a colour.
            colored.push_back(d.color.line != 0);
        }
        GiveDefaultColors(m_setup.detectors, colored);
        ExchangeResult result;
        // Remarks come from the header only; rows add none.
        result.remarks = m_remarks;
        *setup = std::move(m_setup);
        return result;
    }

private:
    struct Well {
        // The well's index in m_setup.wells, which stays valid because wells are only appended.
        size_t index = 0;  // in m_setup.wells
        Setting sample, description;
        // Detector names seen in this well, each with the line that named it, for the repeat
        // message.
        std::map<std::string, int> detectors;  // name, line
    };
    struct Detector {
        DetectorRecord record;
        Setting reporter, quencher, color;
    };

    ExchangeResult Failed(const Fault& fault) const { return dz::exchange::Failed(fault, m_inMemory); }

    // Empty header cells are skipped, unknown names become remarks, and "colour" is another name
    // for the colour column.
    std::optional<Fault> Header(const Row& header) {
        for (size_t i = 0; i < header.cells.size(); ++i) {
            const std::string name = Lower(Trimmed(header.cells[i]));
            if (name.empty()) continue;
            const char* const* known = std::find_if(std::begin(kColumnNames), std::end(kColumnNames),
                                                    [&](const char* n) { return name == n; });
            int column = known != std::end(kColumnNames) ? static_cast<int>(known - kColumnNames)
                         : name == "colour"              ? kColor
                                                         : -1;
            if (column < 0) {
                m_remarks.push_back("column \"" + XmlSafe(Trimmed(header.cells[i])) + "\" is not used");
                continue;
            }
            // A repeated name is refused; this includes a header with both "color" and "colour".
            if (m_at[column] >= 0) return Fault{header.line, kColumnNames[column], "the column is named twice"};
            m_at[column] = static_cast<int>(i);
        }
        // Only well and detector are required; a missing optional column reads as empty cells.
        for (Column required : {kWell, kDetector})
            if (m_at[required] < 0)
                return Fault{header.line, kColumnNames[required],
                             m_inMemory ? std::string("the rows have no ") + kColumnNames[required] + " column"
                                        : std::string("the header names no ") + kColumnNames[required] +
                                              " column (columns are separated by tabs or commas)"};
        return std::nullopt;
    }

    // A cell as written (empty for a column the sheet lacks or a short row).
    const std::string& Cell(const Row& row, Column column) const {
        // A static, so the reference returned for a missing cell stays valid.
        static const std::string empty;
        const int at = m_at[column];
        return at >= 0 && static_cast<size_t>(at) < row.cells.size() ? row.cells[static_cast<size_t>(at)] : empty;
    }

    // A cell trimmed and in Windows-1252. Control characters but for tab
    // and line breaks are refused: a plate document's text cannot end in a
    // zero byte, and no sheet means one.
    std::optional<Fault> Text(const Row& row, Column column, std::string* text) const {
        // The control-character check runs on the trimmed cell.
        const std::string cell = Trimmed(Cell(row, column));
        if (std::any_of(cell.begin(), cell.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
            }))
            return Fault{row.line, kColumnNames[column], "the cell holds a control character"};
        if (!m_utf8) {
            *text = cell;
            return std::nullopt;
        }
        if (!Cp1252FromUtf8(cell, text))
            return Fault{
                row.line, kColumnNames[column],
                "\"" + XmlSafe(cell) + "\" holds a character that a plate document (Windows-1252) cannot hold"};
        return std::nullopt;
    }

    // Sets a value that may be given on several rows but only one way.
    std::optional<Fault> Settle(Setting& setting, const std::string& value, const Row& row, Column column,
                                const std::string& owner) const {
        // An empty cell never sets a value nor conflicts with one, so a value may be given on any
        // single row and left blank on the others.
        if (value.empty()) return std::nullopt;
        if (setting.line == 0) {
            setting = Setting{value, row.line};
            return std::nullopt;
        }
        // The same value on later rows is accepted; a different one fails, citing the row that
        // first set it.
        if (setting.value == value) return std::nullopt;
        return Fault{row.line, kColumnNames[column],
                     owner + " has " + kColumnNames[column] + " " + Quoted(setting.value) + " (" +
                         Place(setting.line, m_inMemory) + "), not " + Quoted(value)};
    }

    std::optional<Fault> Take(const Row& row) {
        std::string cells[kColumns];
        // All cells are converted before any checks, so a bad character in any column fails the
        // row first.
        for (int c = 0; c < kColumns; ++c)
            if (auto fault = Text(row, static_cast<Column>(c), &cells[c])) return fault;
        auto fault = [&](Column column, const std::string& words) {
            return Fault{row.line, kColumnNames[column], words};
        };

        // The well.
        const std::string& wellText = cells[kWell];
        if (wellText.empty()) return fault(kWell, "no well");
        int r = 0, c = 0;
        if (!ParseWell(wellText, &r, &c)) return fault(kWell, Quoted(wellText) + " is not a well (A1 to P24)");
        if (r >= m_setup.rows || c >= m_setup.columns)
            return fault(kWell, "well " + Quoted(wellText) + " lies outside the " +
                                    std::to_string(m_setup.WellCount()) + "-well plate");
        const std::string label = dz::exports::WellLabel(r, c);
        // Wells are keyed by row and column; the first row naming a well appends its record, and
        // later rows add tasks to it.
        auto [place, added] = m_wells.try_emplace(std::make_pair(r, c));
        Well& well = place->second;
        if (added) {
            well.index = m_setup.wells.size();
            WellRecord record;
            record.row = static_cast<uint16_t>(r);
            record.column = static_cast<uint16_t>(c);
            record.inUse = 1;
            m_setup.wells.push_back(record);
        }
        // Taken after any push_back, and Take appends no more wells, so the reference stays valid
        // for the rest of the call.
        WellRecord& record = m_setup.wells[well.index];

        // The detector, once per well.
        const std::string& name = cells[kDetector];
        if (name.empty()) return fault(kDetector, "no detector");
        // Detector names are compared as written, with case counting.
        if (auto repeat = well.detectors.find(name); repeat != well.detectors.end())
            return fault(kDetector, "well " + label + " names detector " + Quoted(name) + " again (" +
                                        Place(repeat->second, m_inMemory) + ")");
        well.detectors.emplace(name, row.line);

        if (auto f = Settle(well.sample, cells[kSample], row, kSample, "well " + label)) return f;
        if (auto f = Settle(well.description, cells[kDescription], row, kDescription, "well " + label)) return f;

        // The task and its quantity.
        DetectorTaskRecord task;
        task.detector = name;
        task.use = 1;
        const std::string& word = cells[kTask];
        // An empty task cell means Unknown; otherwise KindOfTask classifies the word.
        const TaskKind kind = word.empty() ? TaskKind::Unknown : KindOfTask(word);
        switch (kind) {
            case TaskKind::Unknown: task.task = kUnknownTask; break;
            case TaskKind::Standard: task.task = kStandardTask; break;
            case TaskKind::Ntc: task.task = kNtcTask; break;
            case TaskKind::Other: {
                auto known = std::find_if(m_options.otherTasks.begin(), m_options.otherTasks.end(),
                                          [&](const std::string& other) { return Lower(other) == Lower(word); });
                if (known == m_options.otherTasks.end()) return fault(kTask, "unknown task " + Quoted(word));
                task.task = *known;
            }
        }
        const std::string& quantity = cells[kQuantity];
        if (!quantity.empty()) {
            double value = 0;
            if (!ParseQuantity(quantity, &value))
                return fault(kQuantity, "quantity " + Quoted(quantity) + " is not a number");
            if (value < 0) return fault(kQuantity, "quantity " + Quoted(quantity) + " is negative");
            // Refused because the value is stored as a float; for example "1e39" is larger than
            // any float.
            if (value > std::numeric_limits<float>::max())
                return fault(kQuantity, "quantity " + Quoted(quantity) + " is too large");
            task.quantity = static_cast<float>(value);
        } else if (kind == TaskKind::Standard) {
            return fault(kQuantity, "a standard needs a quantity");
        }

        // The detector's dyes and colour, the same on every row.
        auto [known, first] = m_detectorOf.try_emplace(name, m_detectors.size());
        if (first) {
            Detector d;
            d.record.name = name;
            m_detectors.push_back(d);
        }
        Detector& d = m_detectors[known->second];
        const std::string owner = "detector " + Quoted(name);
        if (auto f = Settle(d.reporter, cells[kReporter], row, kReporter, owner)) return f;
        if (auto f = Settle(d.quencher, cells[kQuencher], row, kQuencher, owner)) return f;
        if (!cells[kColor].empty()) {
            uint8_t rgb[3];
            // The colour is parsed and written in one form before it is settled, and its bytes are
            // copied only after the settle succeeds.
            if (!ParseColor(cells[kColor], rgb))
                return fault(kColor, "colour " + Quoted(cells[kColor]) + " is not #RRGGBB");
            if (auto f = Settle(d.color, ColorText(rgb), row, kColor, owner)) return f;
            std::copy(rgb, rgb + 3, d.record.color);
        }
        // Refreshed on each row from the settled values, so the first non-empty reporter and
        // quencher are the ones that stay.
        d.record.reporter = d.reporter.value;
        d.record.quencher = d.quencher.value;

        // The plate's barcode.
        const std::string& barcode = cells[kBarcode];
        if (barcode.size() > kBarcodeBytes)
            return fault(kBarcode, "barcode " + Quoted(barcode) + " is longer than 31 bytes");
        // One barcode for the whole plate, which any row may give.
        if (auto f = Settle(m_barcode, barcode, row, kBarcode, "the plate")) return f;
        m_setup.barcode = m_barcode.value;

        // Rewritten on each row from the settled values, so the well keeps the first non-empty
        // sample and description.
        record.name = well.sample.value;
        record.description = well.description.value;
        record.tasks.push_back(task);
        return std::nullopt;
    }

    const PlateSheetOptions& m_options;
    const bool m_utf8;
    const bool m_inMemory;  // rows given in memory, not a sheet's lines
    // -1 means the header lacks that column; otherwise the entry is the cell index.
    int m_at[kColumns] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    PlateSetup m_setup;
    std::map<std::pair<int, int>, Well> m_wells;
    std::vector<Detector> m_detectors;
    // Detector name mapped to its index in m_detectors.
    std::map<std::string, size_t> m_detectorOf;
    Setting m_barcode;
    std::vector<std::string> m_remarks;
};

// Shared by sheet text and rows given in memory; inMemory only changes how places are worded.
ExchangeResult ReadRows(const Row& header, const std::vector<Row>& rows, bool utf8, bool inMemory,
                        const PlateSheetOptions& options, PlateSetup* setup) {
    SheetReader reader(options, utf8, inMemory);
    return reader.Read(header, rows, setup);
}

}  // namespace
}  // namespace dz::exchange

// Task words that are accepted as Other tasks.
std::vector<std::string> DefaultOtherTasks() { return {"IPC", "Blocked IPC", "Positive Control", "Negative Control"}; }

ExchangeResult ParsePlateSheet(const std::string& text, const PlateSheetOptions& options, PlateSetup* setup) {
    using namespace dz::exchange;
    std::vector<Row> rows;
    // A quote left unclosed fails the whole sheet before any row is checked.
    if (auto fault = SplitRows(text, &rows)) return Failed(*fault);
    if (rows.empty()) return Failed(Fault{1, "", "the sheet is empty"});
    // The first non-blank row is the header.
    const Row header = rows.front();
    rows.erase(rows.begin());
    // Decided on the whole text: cells are converted only when all of it is valid UTF-8.
    const bool utf8 = IsUtf8(text);
    return ReadRows(header, rows, utf8, false, options, setup);
}

ExchangeResult ReadPlateSheet(const std::string& path, const PlateSheetOptions& options, PlateSetup* setup) {
    ExchangeResult result;
    std::string text;
    // ReadFileBytes fills result itself when it fails.
    if (!dz::exchange::ReadFileBytes(path, dz::exchange::kSheetLimit, "a sample sheet", &text, &result)) return result;
    result = ParsePlateSheet(text, options, setup);
    if (!result.ok) result.path = path;
    return result;
}

ExchangeResult PlateSetupFromRows(const std::vector<std::string>& columns,
                                  const std::vector<std::vector<std::string>>& rows, const PlateSheetOptions& options,
                                  PlateSetup* setup) {
    using namespace dz::exchange;
    Row header{1, columns};
    std::vector<Row> body;
    // Cells are converted from UTF-8 only when every header name and every cell is UTF-8.
    bool utf8 = std::all_of(columns.begin(), columns.end(), IsUtf8);
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::vector<std::string>& cells = rows[i];
        utf8 = utf8 && std::all_of(cells.begin(), cells.end(), IsUtf8);
        // Blank rows are skipped, but the rows after them keep their own index numbers.
        if (std::any_of(cells.begin(), cells.end(), [](const std::string& cell) { return !Trimmed(cell).empty(); }))
            body.push_back(Row{static_cast<int>(i) + 2, cells});
    }
    return ReadRows(header, body, utf8, true, options, setup);
}
