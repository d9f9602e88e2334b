// The map of a plate document as SVG: a grid of the wells coloured by their
// first detector, marked by its task, with a legend of the detectors.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dorovodoz/plate/plate_components.h"
#include "dorovodoz/plate/qdx_document.h"
#include "dorovodoz/render/svg.h"
#include "export/plate_data.h"
#include "picture_parts.h"
#include "svg_writer.h"

namespace {

using dz::render::Grid;
using dz::render::PlateGrid;
using dz::render::SvgWriter;

// The largest grid drawn, whatever the document claims.
constexpr int kMaxRows = 32;
// Caps on the grid that keep a bad header or a stray well from making the grid huge.
constexpr int kMaxColumns = 48;
// A detector that is not listed, or a used well without a detector task.
constexpr const char* kNeutral = "#A0A0A0";
// The grey of kNeutral as a channel value, so MarkColor can choose a mark colour for neutral wells
// too.
constexpr uint8_t kNeutralLevel = 0xA0;

// The mark of a task: U(nknown), S(tandard), N(TC), O(ther); none for no task.
char TaskMark(std::string_view task) {
    // Only ASCII letters are lowered, so "NTC" and "Ntc" both give 'N'; an empty task returns 0,
    // which means no mark, and any other text, such as "reference", gives 'O'.
    std::string lower;
    for (char c : task) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower.empty()) return 0;
    if (lower == "unknown") return 'U';
    if (lower == "standard") return 'S';
    if (lower == "ntc" || lower == "no template control") return 'N';
    return 'O';
}

// Black on light fills, white on dark ones.
const char* MarkColor(const uint8_t rgb[3]) {
    // Weighted luma scaled by 1000, with a maximum of 255000: the neutral grey gives 160000 and a
    // black mark, pure red gives 76245 and a white one.
    int luma = 299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2];
    return luma > 140000 ? "#000000" : "#FFFFFF";
}

std::string Number(double value) {
    char text[32];
    // %g writes six significant digits and drops trailing zeros: 1000 gives "1000", 1234567 gives
    // "1.23457e+06".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The letters of a row ("A", ..., "Z", "AA"...).
std::string RowLetters(int row) {
    // The label of the row's first column minus its last character, which relies on the column
    // part being the single "1"; row 0 gives "A".
    std::string label = dz::exports::WellLabel(row, 0);
    return label.substr(0, label.size() - 1);  // without the column's "1"
}

// What a well says on hover: its place, name, description and tasks.
void WellTitle(SvgWriter& w, const std::string& label, const WellRecord* well) {
    // An empty place, with a null well, says only its label; each task adds a line, and a quantity
    // of 0 is left out.
    w.Raw("<title>").Text(label);
    if (well) {
        if (!well->name.empty()) w.Raw(": ").Text(well->name);
        if (!well->inUse) w.Raw(" (not in use)");
        if (!well->description.empty()) w.Raw("\n").Text(well->description);
        for (const DetectorTaskRecord& task : well->tasks) {
            w.Raw("\n").Text(task.detector.empty() ? std::string("(no detector)") : task.detector);
            if (!task.task.empty()) w.Raw(": ").Text(task.task);
            if (task.quantity != 0.0f) w.Raw(", quantity ").Text(Number(task.quantity));
            if (!task.use) w.Raw(" (not used)");
        }
    }
    w.Raw("</title>");
}

// The 14-pixel square starts 11 pixels above y so that it sits level with text whose baseline is
// y.
void Swatch(SvgWriter& w, double x, double y, const std::string& fill) {
    w.Raw("<rect x=\"").Coord(x).Raw("\" y=\"").Coord(y - 11).Raw("\" width=\"14\" height=\"14\" fill=\"");
    w.Raw(fill).Raw("\" stroke=\"#333\"/>");
}

}  // namespace

namespace dz::render {

Grid PlateGrid(const QDX2FileManager& doc, const std::vector<WellRecord>& wells) {
    // A well count of 96 or 384 decides the grid before the header is looked at.
    switch (doc.GetWellCount()) {
        case 96: return {8, 12};
        case 384: return {16, 24};
        default: break;
    }
    const PlateHeader& h = doc.Header();
    // Header dimensions count only inside 1..32 rows and 1..48 columns.
    if (h.plateRows >= 1 && h.plateRows <= kMaxRows && h.plateColumns >= 1 && h.plateColumns <= kMaxColumns)
        return {h.plateRows, h.plateColumns};
    if (wells.empty()) return {8, 12};
    // The grid reaches the highest row and column of any well, capped: wells up to row 9, column
    // 14 give 10 × 15.
    int rows = 0, columns = 0;
    for (const WellRecord& well : wells) {
        rows = std::max(rows, well.row + 1);
        columns = std::max(columns, well.column + 1);
    }
    return {std::min(rows, kMaxRows), std::min(columns, kMaxColumns)};
}

std::string PlateBarcode(const PlateHeader& h) {
    // The length is capped at the field's size, then cut at the first zero byte; with no zero
    // byte, find returns npos and substr keeps the whole.
    size_t length = std::min<size_t>(h.barcodeLength, sizeof h.barcode);
    std::string barcode(h.barcode, length);
    return barcode.substr(0, barcode.find('\0'));
}

std::string FileName(std::string_view path) {
    // Only '/' is treated as a separator; a path without one is returned whole.
    size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace dz::render

ExportResult DrawPlateSvg(const char* path, COutputSink& out, const SvgOptions& options) {
    ExportResult result;
    QDX2FileManager doc;
    // A document that fails to load returns its status and failure text before anything is
    // written.
    if ((result.status = LoadPlateDocument(path, doc, &result.failure)) != 0) return result;
    // Without a plate setup there are no wells: every place is drawn hollow and a note says so.
    const PlateSetupItem* setup = dz::exports::FindPlateSetup(doc);
    std::vector<WellRecord> wells;
    if (setup) wells = setup->GetWells();
    std::vector<DetectorRecord> detectors;
    doc.GetDetectors(&detectors);  // none listed: an empty legend
    std::unordered_map<std::string, size_t> detectorByName;
    // emplace keeps the first detector of a repeated name.
    for (size_t i = 0; i < detectors.size(); ++i) detectorByName.emplace(detectors[i].name.str(), i);

    // One well per place: the first stored there. Wells beyond the grid and
    // repeated places are counted and said, not drawn over one another.
    const Grid grid = PlateGrid(doc, wells);
    // Row-major index of the well stored at each place, or −1 for an empty place.
    std::vector<int> wellAt(static_cast<size_t>(grid.rows) * static_cast<size_t>(grid.columns), -1);
    size_t notShown = 0, used = 0;
    for (size_t i = 0; i < wells.size(); ++i) {
        const WellRecord& well = wells[i];
        // Wells beyond the grid are only counted.
        if (well.row >= grid.rows || well.column >= grid.columns) {
            ++notShown;
            continue;
        }
        int& slot = wellAt[static_cast<size_t>(well.row) * static_cast<size_t>(grid.columns) + well.column];
        // A second well at a taken place is only counted; the first keeps the place.
        if (slot >= 0) {
            ++notShown;
            continue;
        }
        slot = static_cast<int>(i);
        // In use is counted only for wells that got a place.
        if (well.IsUsed()) ++used;
    }

    const int width = std::clamp(options.width, 200, 20000);
    const int height = std::clamp(options.height, 150, 10000);
    const double legendWidth = std::min(320.0, width / 3.0);
    const double left = 40, top = 76;
    // The cell is the smaller of the width per column and the height per row, at least 4 pixels:
    // 800 × 600 with 8 × 12 gives a legend of 266.67, (800 − 40 − 266.67 − 20) / 12 = 39.44
    // against 508 / 8 = 63.5, so 39.44, a radius of 16.6 and labels of 14.
    const double cell =
        std::max(4.0, std::min((width - left - legendWidth - 20) / grid.columns, (height - top - 16) / grid.rows));
    const double radius = cell * 0.42;
    const double labelSize = std::clamp(cell * 0.45, 6.0, 14.0);

    std::string title = dz::render::FileName(path);
    std::string barcode = dz::render::PlateBarcode(doc.Header());
    // Counts the places of the grid, not the well records.
    const std::string wellCount = std::to_string(grid.rows * grid.columns) + " wells (" + std::to_string(used) +
                                  " in use, " + std::to_string(grid.rows) + " x " + std::to_string(grid.columns) + ")";

    SvgWriter w(out);
    w.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"");
    w.Int(width).Raw("\" height=\"").Int(height).Raw("\" viewBox=\"0 0 ").Int(width).Raw(" ").Int(height);
    w.Raw("\" font-family=\"sans-serif\">\n<title>").Text(title).Raw("</title>\n");
    w.Raw("<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n");
    w.Raw("<text class=\"title\" x=\"").Coord(left).Raw("\" y=\"24\" font-size=\"16\">").Text(title);
    // The barcode is written through Text after this label, and is empty when "no barcode" was
    // written.
    w.Raw(barcode.empty() ? std::string_view("  \xC2\xB7  no barcode") : std::string_view("  \xC2\xB7  barcode "));
    w.Text(barcode).Raw("  \xC2\xB7  ").Raw(wellCount).Raw("</text>\n");
    // The red note line at y 46 is written only when there is something to report.
    if (!setup || notShown > 0) {
        w.Raw("<text class=\"note\" x=\"").Coord(left).Raw("\" y=\"46\" font-size=\"13\" fill=\"#B00000\">");
        if (!setup)
            w.Raw("no plate setup");
        else
            w.Int(static_cast<long long>(notShown))
                .Raw(" well(s) outside the grid or at a place already taken: not shown");
        w.Raw("</text>\n");
    }

    // The plate and its labels.
    const double gridRight = left + cell * grid.columns;
    // The plate's background reaches 4 pixels beyond the cells, with rounded corners.
    w.Raw("<rect class=\"plate\" x=\"").Coord(left - 4).Raw("\" y=\"").Coord(top - 4).Raw("\" width=\"");
    w.Coord(cell * grid.columns + 8).Raw("\" height=\"").Coord(cell * grid.rows + 8);
    w.Raw("\" rx=\"6\" fill=\"#F4F4F4\" stroke=\"#888\"/>\n");
    w.Raw("<g class=\"labels\" font-size=\"").Coord(labelSize).Raw("\" fill=\"#444\" text-anchor=\"middle\">\n");
    for (int c = 0; c < grid.columns; ++c) {
        // Column numbers from 1, centred above each column.
        w.Raw("<text class=\"column-label\" x=\"").Coord(left + cell * (c + 0.5)).Raw("\" y=\"").Coord(top - 9);
        w.Raw("\">").Int(c + 1).Raw("</text>\n");
    }
    for (int r = 0; r < grid.rows; ++r) {
        w.Raw("<text class=\"row-label\" x=\"").Coord(left - 18).Raw("\" y=\"");
        // The row letters are lowered by 0.35 of the font size so they sit near the middle of the
        // row.
        w.Coord(top + cell * (r + 0.5) + labelSize * 0.35).Raw("\">").Raw(RowLetters(r)).Raw("</text>\n");
    }
    w.Raw("</g>\n");

    // The wells: filled by the first task's detector when used, else hollow.
    bool neutralUsed = false;
    w.Raw("<g class=\"wells\" stroke-width=\"1\">\n");
    for (int r = 0; r < grid.rows; ++r) {
        for (int c = 0; c < grid.columns; ++c) {
            const int index = wellAt[static_cast<size_t>(r) * static_cast<size_t>(grid.columns) + c];
            const WellRecord* well = index >= 0 ? &wells[static_cast<size_t>(index)] : nullptr;
            const double cx = left + cell * (c + 0.5), cy = top + cell * (r + 0.5);
            w.Raw("<circle class=\"well ").Raw(well && well->IsUsed() ? "used" : "unused").Raw("\" cx=\"").Coord(cx);
            w.Raw("\" cy=\"").Coord(cy).Raw("\" r=\"").Coord(radius).Raw("\"");
            // Empty places and wells not in use are hollow; pointer-events="visible" keeps their
            // hover title working without a fill.
            if (!well || !well->IsUsed()) {
                w.Raw(" fill=\"none\" stroke=\"#999\" pointer-events=\"visible\">");
                WellTitle(w, dz::exports::WellLabel(r, c), well);
                w.Raw("</circle>\n");
                continue;
            }
            // rgb is told apart from a detector colour by pointer, so a detector whose colour is
            // the same grey still counts as listed.
            const uint8_t neutral[3] = {kNeutralLevel, kNeutralLevel, kNeutralLevel};
            const uint8_t* rgb = neutral;
            if (!well->tasks.empty()) {
                // Only the first task's detector colours the well; a name not in the list leaves
                // it neutral.
                auto found = detectorByName.find(well->tasks.front().detector);
                if (found != detectorByName.end()) rgb = detectors[found->second].color;
            }
            neutralUsed = neutralUsed || rgb == neutral;
            w.Raw(" fill=\"").Raw(rgb == neutral ? kNeutral : dz::render::HexColor(rgb[0], rgb[1], rgb[2]));
            w.Raw("\" stroke=\"#333\">");
            WellTitle(w, dz::exports::WellLabel(r, c), well);
            w.Raw("</circle>\n");
            // A mark only when the first task has non-empty text, at least 4 pixels high and
            // coloured by the fill's brightness.
            if (char mark = well->tasks.empty() ? 0 : TaskMark(well->tasks.front().task)) {
                const double size = std::max(radius, 4.0);
                w.Raw("<text class=\"mark\" x=\"").Coord(cx).Raw("\" y=\"").Coord(cy + size * 0.35);
                w.Raw("\" font-size=\"").Coord(size).Raw("\" text-anchor=\"middle\" fill=\"").Raw(MarkColor(rgb));
                // pointer-events="none" lets the hover reach the circle and its title beneath the
                // letter.
                w.Raw("\" pointer-events=\"none\">").Raw(std::string_view(&mark, 1)).Raw("</text>\n");
            }
        }
    }
    w.Raw("</g>\n");

    // The legend: the detectors as fit beside the plate, then the marks.
    const double lx = gridRight + 30, step = 20;
    double y = top + 8;
    const int marksRows = 7;  // a gap, a heading, four marks and the hollow well
    // Rows of 20 pixels from y down to 16 pixels above the bottom; with height 600, (600 − 16 −
    // 84) / 20 gives 25.
    const int capacity = static_cast<int>((height - 16 - y) / step);
    // The heading, the neutral line when needed and the rows of the marks are always drawn; with a
    // capacity of 25 and all 9 fixed rows, 16 detectors fit, and 20 detectors show 15 plus "and 5
    // more".
    const int fixedRows = 1 + (neutralUsed ? 1 : 0) + marksRows;
    size_t shown = detectors.size();
    if (static_cast<long long>(shown) > capacity - fixedRows)
        shown = static_cast<size_t>(std::max(0, capacity - fixedRows - 1));
    w.Raw("<g class=\"legend\" font-size=\"12\" fill=\"#222\">\n");
    w.Raw("<text x=\"").Coord(lx).Raw("\" y=\"").Coord(y).Raw("\" font-weight=\"bold\">Detectors (reporter)</text>\n");
    // y moves down before each row because the heading already stands at the first y.
    for (size_t i = 0; i < shown; ++i) {
        const DetectorRecord& d = detectors[i];
        y += step;
        w.Raw("<g class=\"detector\">");
        // The swatch uses the detector's own colour, which is what fills its wells.
        Swatch(w, lx, y, dz::render::HexColor(d.color[0], d.color[1], d.color[2]));
        w.Raw("<text x=\"").Coord(lx + 20).Raw("\" y=\"").Coord(y).Raw("\">").Text(d.name.str());
        if (!d.reporter.IsEmpty()) w.Raw(" (").Text(d.reporter.str()).Raw(")");
        w.Raw("</text></g>\n");
    }
    if (shown < detectors.size()) {
        y += step;
        w.Raw("<text x=\"").Coord(lx + 20).Raw("\" y=\"").Coord(y).Raw("\" fill=\"#666\">and ");
        w.Int(static_cast<long long>(detectors.size() - shown)).Raw(" more</text>\n");
    }
    if (detectors.empty()) {
        y += step;
        w.Raw("<text x=\"").Coord(lx + 20).Raw("\" y=\"").Coord(y).Raw("\" fill=\"#666\">none listed</text>\n");
    }
    if (neutralUsed) {
        y += step;
        Swatch(w, lx, y, kNeutral);
        w.Raw("<text x=\"").Coord(lx + 20).Raw("\" y=\"").Coord(y).Raw("\">detector not listed, or none</text>\n");
    }
    // Two steps make the gap before the heading of the marks.
    y += step * 2;
    w.Raw("<text x=\"").Coord(lx).Raw("\" y=\"").Coord(y);
    w.Raw("\" font-weight=\"bold\">Task of the first detector</text>\n");
    // The same letters TaskMark gives, in the same order.
    static constexpr const char* kMarks[4][2] = {
        {"U", "unknown"}, {"S", "standard"}, {"N", "no-template control (NTC)"}, {"O", "other task"}};
    for (const auto& mark : kMarks) {
        y += step;
        w.Raw("<text x=\"")
            .Coord(lx + 7)
            .Raw("\" y=\"")
            .Coord(y)
            .Raw("\" text-anchor=\"middle\" font-weight=\"bold\">");
        w.Raw(mark[0]).Raw("</text><text x=\"").Coord(lx + 20).Raw("\" y=\"").Coord(y).Raw("\">").Raw(mark[1]);
        w.Raw("</text>\n");
    }
    y += step;
    // A sample of the hollow circle used for wells not in use; this closes the legend and the
    // picture.
    w.Raw("<circle cx=\"").Coord(lx + 7).Raw("\" cy=\"").Coord(y - 4).Raw("\" r=\"6\" fill=\"none\" stroke=\"#999\"/>");
    w.Raw("<text x=\"").Coord(lx + 20).Raw("\" y=\"").Coord(y).Raw("\">not in use</text>\n</g>\n</svg>\n");
    // The status is still the one from loading the document.
    return result;
}
