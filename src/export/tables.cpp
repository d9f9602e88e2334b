// Tab-separated tables: the channels of a trace (one row per scan), its base
// calls, and the wells of a plate document.
#include <algorithm>
#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "dorovodoz/export/exports.h"
#include "export/chunked_writer.h"
#include "export/plate_data.h"
#include "export/trace_data.h"
#include "text.h"

namespace {

// Rows gathered in a buffer and handed to the sink in large pieces.
class TableWriter : public dz::exports::ChunkedWriter {
public:
    using ChunkedWriter::ChunkedWriter;
    // Text goes through Append, while Char adds its one character straight to the buffer.
    void Text(const std::string& text) { Append(text); }
    void Char(char c) { m_buffer += c; }
    template <typename T>
    void Number(T value) {
        AppendNumber(value);
    }
    // Spill is called only here, so it always sees whole rows.
    void EndRow() {
        m_buffer += '\n';
        Spill();
    }
};

// Column labels made unique: a repeated label gets ".2", ".3"...
std::vector<std::string> UniqueLabels(const std::vector<std::string>& labels) {
    // Each label's count of appearances picks its suffix. For example, {"A", "B", "A", "A"}
    // becomes {"A", "B", "A.2", "A.3"}.
    std::map<std::string, int> seen;
    std::vector<std::string> unique;
    for (const std::string& label : labels) {
        int n = ++seen[label];
        unique.push_back(n == 1 ? label : label + "." + std::to_string(n));
    }
    return unique;
}

}  // namespace

ExportResult ExportChannelTable(const char* path, COutputSink& channelsOut, COutputSink& callsOut,
                                const ExportOptions& options) {
    ExportResult result;
    dz::exports::TraceData trace;
    if (!trace.Open(path, options.selection, result)) return result;
    std::vector<dz::exports::Channel> channels = trace.Channels();
    std::string bases = trace.Bases();
    std::vector<uint8_t> qualities = trace.Qualities();
    std::vector<int32_t> positions = trace.Positions();
    if (dz::exports::TakeReadFailure(trace, result)) return result;
    // If only one of channels and calls is missing, its table still gets a header row, with no
    // data rows.
    if (channels.empty() && bases.empty()) {
        result.note = "no channels (DATA) and no base calls (PBAS): no table";
        return result;
    }

    {
        TableWriter out(channelsOut);
        std::vector<std::string> labels;
        for (const auto& c : channels) labels.push_back(dz::exports::CellText(c.label));
        out.Text("scan");
        for (const std::string& label : UniqueLabels(labels)) {
            out.Char('\t');
            out.Text(label);
        }
        out.EndRow();
        size_t scans = 0;
        // The number of rows is the length of the longest channel.
        for (const auto& c : channels) scans = std::max(scans, c.samples.size());
        // Shorter channels leave their cells empty, which R and pandas read as NA.
        for (size_t scan = 0; scan < scans; ++scan) {
            // Scan numbers start at 0, matching sample indexes.
            out.Number(scan);
            for (const auto& c : channels) {
                out.Char('\t');
                if (scan < c.samples.size()) out.Number(c.samples[scan]);
            }
            out.EndRow();
        }
    }
    {
        TableWriter out(callsOut);
        out.Text("position\tbase\tquality\tscan");
        out.EndRow();
        // Base positions are one-based. A missing quality, or a position of -1, leaves its cell
        // empty.
        for (size_t i = 0; i < bases.size(); ++i) {
            out.Number(i + 1);
            out.Char('\t');
            out.Text(dz::exports::CellText(std::string(1, bases[i])));
            out.Char('\t');
            if (i < qualities.size()) out.Number(qualities[i]);
            out.Char('\t');
            // Positions() returns one entry per base, so positions[i] exists for each i.
            if (positions[i] >= 0) out.Number(positions[i]);
            out.EndRow();
        }
    }
    return result;
}

ExportResult ExportPlateWells(const char* path, COutputSink& sink) {
    ExportResult result;
    QDX2FileManager doc;
    // The load status and failure text go straight into the result, and any nonzero status ends
    // the export.
    if ((result.status = LoadPlateDocument(path, doc, &result.failure)) != 0) return result;
    const PlateSetupItem* setup = dz::exports::FindPlateSetup(doc);
    if (!setup) {
        result.note = "no plate setup: no wells table";
        return result;
    }
    std::vector<WellRecord> wells = setup->GetWells();
    TableWriter out(sink);
    out.Text("well\trow\tcolumn\tname\tdetector\ttask\tquantity");
    out.EndRow();
    // This writes the well label, the one-based row and column, and the cleaned name, each
    // followed by a tab.
    auto wellCells = [&](const WellRecord& well) {
        out.Text(dz::exports::WellLabel(well.row, well.column));
        out.Char('\t');
        out.Number(well.row + 1);
        out.Char('\t');
        out.Number(well.column + 1);
        out.Char('\t');
        out.Text(dz::exports::CellText(well.name));
        out.Char('\t');
    };
    for (const WellRecord& well : wells) {
        // A well with no tasks still gets one row. Its detector, task and quantity cells are left
        // empty, keeping all 7 columns.
        if (well.tasks.empty()) {
            wellCells(well);
            out.Text("\t\t");
            out.EndRow();
        }
        // Each task of a well gets its own row, repeating the well's cells.
        for (const DetectorTaskRecord& task : well.tasks) {
            wellCells(well);
            out.Text(dz::exports::CellText(task.detector));
            out.Char('\t');
            out.Text(dz::exports::CellText(task.task));
            out.Char('\t');
            out.Number(task.quantity);
            out.EndRow();
        }
    }
    return result;
}
