// The small pictures of the report's index: a trace's signal, a plate's
// wells and a qPCR run's curves in 240 x 90 pixels, drawn on a coarse grid of whole units so that
// each takes a few kilobytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "dorovodoz/render/svg.h"
#include "picture_parts.h"
#include "qpcr_view.h"
#include "svg_writer.h"

namespace dz::render {
namespace {

// The fixed pixel size of every thumbnail; each picture's viewBox maps its own units onto these
// 240 x 90 pixels.
constexpr int kWidth = 240, kHeight = 90;  // pixels
// The trace's units: one per pixel column pair, rows of 1.5 pixels.
constexpr int kColumns = 120, kRows = 60;
// A plate well: 10 units, 8 of them filled.
constexpr int kCell = 10, kWell = 8;

// Opens the svg element and paints a white background; the caller appends the picture and the
// closing tag. With "none" the units stretch to fill the pixels, so a trace's 120 x 60 units
// become 2 x 1.5 pixels each.
void Start(std::string& svg, int unitsWide, int unitsHigh, const char* aspect) {
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
           std::to_string(kHeight) + "\" viewBox=\"0 0 " + std::to_string(unitsWide) + " " + std::to_string(unitsHigh) +
           "\" preserveAspectRatio=\"" + aspect + "\">";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>";
}

}  // namespace

std::string TraceThumbnail(const std::vector<const dz::exports::Channel*>& channels) {
    std::string svg;
    Start(svg, kColumns, kRows, "none");
    // The bounds start inverted so that the first sample sets both; they stay inverted only when
    // no channel has any sample.
    int16_t low = INT16_MAX, high = INT16_MIN;
    for (const auto* c : channels) {
        if (c->samples.empty()) continue;
        auto [mn, mx] = std::minmax_element(c->samples.begin(), c->samples.end());
        low = std::min(low, *mn);
        high = std::max(high, *mx);
    }
    // Nothing to scale, so a flat grey line is drawn at row 30, the middle of the 60 rows.
    if (low > high) {
        svg += "<path d=\"M0 30h120\" stroke=\"#BBB\" stroke-width=\"1\" fill=\"none\"/></svg>";
        return svg;
    }
    // A span of 1 when all samples are equal avoids dividing by zero and puts every point on row
    // 0. With low 0 and high 1000, a value of 500 lands on row 500 * 58 / 1000 = 29.
    const double span = high > low ? static_cast<double>(high) - low : 1.0;
    // The top row for the highest value, one row left free at the bottom.
    auto row = [&](int16_t v) { return static_cast<int>(std::lround((high - v) * (kRows - 2) / span)); };
    for (const auto* c : channels) {
        const size_t n = c->samples.size();
        if (n == 0) continue;
        // With 120 or fewer samples each sample keeps its own column; with more, each of the 120
        // columns holds the minimum and maximum of its samples.
        std::vector<SignalColumn> reduced = ReduceColumns(c->samples.data(), n, kColumns);
        svg += "<polyline fill=\"none\" stroke-width=\"0.7\" stroke=\"";
        svg += DyeColor(c->dye);
        svg += "\" points=\"";
        for (size_t i = 0; i < reduced.size(); ++i) {
            // A column's x is the middle of the scans that fall into it.
            int x = static_cast<int>((i * 2 + 1) * kColumns / (2 * reduced.size()));
            // Integer arithmetic: with 120 columns, i = 0 gives x 0 and i = 119 gives 239 * 120 /
            // 240 = 119; with only 30 samples, i = 0 gives x 2.
            std::string column = std::to_string(x) + ",";
            svg += column + std::to_string(row(reduced[i].min)) + " ";
            // A column whose samples differ gets a second point at the same x, so the line draws
            // the column's vertical extent.
            if (reduced[i].max != reduced[i].min) svg += column + std::to_string(row(reduced[i].max)) + " ";
        }
        // Overwrites the space left after the last point with the attribute's closing quote; the
        // channel is not empty, so at least one point was written.
        svg.back() = '"';
        svg += "/>";
    }
    svg += "</svg>";
    return svg;
}

std::string PlateThumbnail(const Grid& grid, const std::vector<WellRecord>& wells,
                           const std::vector<DetectorRecord>& detectors) {
    // At least one well place and at most 64 per side, so the viewBox stays between 10 and 640
    // units wide.
    const int rows = std::clamp(grid.rows, 1, 64), columns = std::clamp(grid.columns, 1, 64);
    // emplace keeps the first detector of a name when a name repeats.
    std::unordered_map<std::string, std::string> colorOf;
    for (const DetectorRecord& d : detectors)
        colorOf.emplace(d.name.str(), HexColor(d.color[0], d.color[1], d.color[2]));
    // The first well stored at each place; a path of squares per colour.
    std::vector<const WellRecord*> at(static_cast<size_t>(rows) * static_cast<size_t>(columns), nullptr);
    for (const WellRecord& well : wells)
        if (well.row < rows && well.column < columns) {
            const WellRecord*& slot = at[static_cast<size_t>(well.row) * static_cast<size_t>(columns) + well.column];
            // A later well at the same place is ignored.
            if (!slot) slot = &well;
        }
    // Keyed by fill, so all squares of one colour share one path and the output order is fixed;
    // hollow places sort first and are drawn first.
    std::map<std::string, std::string> squares;  // fill colour, or "" for hollow wells
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const WellRecord* well = at[static_cast<size_t>(r) * static_cast<size_t>(columns) + c];
            std::string fill;
            // Empty places and unused wells stay hollow. A used well is grey unless its first task
            // names a detector with a colour.
            if (well && well->IsUsed()) {
                fill = "#A0A0A0";
                if (!well->tasks.empty())
                    if (auto found = colorOf.find(well->tasks.front().detector); found != colorOf.end())
                        fill = found->second;
            }
            std::string& d = squares[fill];
            // An 8-unit square inset 1 unit in its 10-unit cell: row 2, column 3 gives M31
            // 21h8v8h-8z.
            d += "M" + std::to_string(c * kCell + 1) + " " + std::to_string(r * kCell + 1) + "h" +
                 std::to_string(kWell) + "v" + std::to_string(kWell) + "h-" + std::to_string(kWell) + "z";
        }
    }
    std::string svg;
    // "meet" keeps the squares square and centres the plate inside the 240 x 90 pixels.
    Start(svg, columns * kCell, rows * kCell, "xMidYMid meet");
    for (const auto& [fill, d] : squares) {
        if (fill.empty())
            svg += "<path fill=\"none\" stroke=\"#AAA\" stroke-width=\"0.8\" d=\"" + d + "\"/>";
        else
            svg += "<path fill=\"" + fill + "\" stroke=\"#333\" stroke-width=\"0.5\" d=\"" + d + "\"/>";
    }
    svg += "</svg>";
    return svg;
}

std::string AmplificationThumbnail(const QpcrResult& result) {
    std::string svg;
    Start(svg, kColumns, kRows, "none");
    // A failed result draws no curves.
    const std::vector<QpcrRunView> runs = result.ok ? QpcrRuns(result) : std::vector<QpcrRunView>();
    // With no run or no wells, a grey baseline is drawn on row 58, the bottom of the plotted
    // range.
    if (runs.empty() || runs.front().wells.empty()) {
        svg += "<path d=\"M0 58h120\" stroke=\"#BBB\" stroke-width=\"1\" fill=\"none\"/></svg>";
        return svg;
    }
    // The first run on its log axis; a few dozen curves show its shape.
    const QpcrRunView& view = runs.front();
    const TargetColors colors(result);
    const double low = std::log10(view.floor), high = std::log10(view.highest);
    const double span = high > low ? high - low : 1;
    // A stride that keeps the drawn curves to at most 96: 384 wells give a stride of 4 and 96
    // curves; 100 wells give 2 and 50 curves.
    const size_t every = (view.wells.size() + 95) / 96;
    std::map<std::string, std::string> paths;  // by colour
    for (size_t k = 0; k < view.wells.size(); k += every) {
        const QpcrWell& well = result.wells[view.wells[k]];
        // Curves are grouped by their target's colour, one path per colour.
        std::string& d = paths[colors.Of(well.target)];
        const size_t n = std::min(well.cycles.size(), well.corrected.size());
        char command = 'M';
        for (size_t i = 0; i < n; ++i) {
            const double c = well.cycles[i], v = well.corrected[i];
            // A non-finite cycle or a NaN value breaks the curve; the next good point starts a new
            // subpath with M.
            if (!std::isfinite(c) || std::isnan(v)) {
                command = 'M';
                continue;
            }
            // Values at or below zero have no logarithm and go to the bottom; the rest are clamped
            // into the run's range.
            const double level = v > 0 ? std::clamp(std::log10(v), low, high) : low;
            // The first cycle maps to x 0 and the last to 119: with cycles 1 to 40, cycle 20 gives
            // 19 * 119 / 39, rounded to 58.
            const long x = std::lround((c - view.firstCycle) * (kColumns - 1) / (view.lastCycle - view.firstCycle));
            // The run's highest level maps to row 0 and its floor to row 58.
            const long y = std::lround((high - level) * (kRows - 2) / span);
            d += command + std::to_string(x) + " " + std::to_string(y);
            command = 'L';
        }
    }
    for (const auto& [color, d] : paths)
        svg += "<path fill=\"none\" stroke-width=\"0.6\" stroke=\"" + color + "\" d=\"" + d + "\"/>";
    svg += "</svg>";
    return svg;
}

}  // namespace dz::render
