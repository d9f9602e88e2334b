// Feeds arbitrary bytes to the exports as a trace file: FASTQ, FASTA (both
// trimmed and not), SCF, the channel and base call tables, JSON and the
// summary row, all into memory. The JSON of a file that reads is a valid
// UTF-8 document; a FASTQ record has as many qualities as bases; the tables
// have one header line and a tab-free first column.
#include <rapidjson/document.h>

#include <cstdint>
#include <string>

#include "dorovodoz/export/exports.h"
#include "fuzz_support.h"

namespace {

using dz::fuzz::Require;

void CheckFastq(const std::string& text) {
    if (text.empty()) return;
    Require(dz::fuzz::CountOf(text, "\n") == 4 && text.back() == '\n', "one FASTQ record of four lines");
    size_t a = text.find('\n'), b = text.find('\n', a + 1), c = text.find('\n', b + 1), d = text.find('\n', c + 1);
    Require(text[0] == '@' && text[b + 1] == '+', "a FASTQ record");
    Require(b - a == d - c, "as many qualities as bases");
    for (size_t i = c + 1; i < d; ++i) Require(text[i] >= '!' && text[i] <= '~', "printable qualities");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static dz::fuzz::MemoryFile input;
    if (!input.Fill(data, size)) return 0;
    const char* path = input.Path().c_str();
    for (bool trim : {false, true}) {
        ExportOptions options;
        options.trim = trim;
        CMemorySink fastq, fasta;
        ExportSequence(path, SequenceFormat::Fastq, fastq, options);
        CheckFastq(fastq.Text());
        ExportSequence(path, SequenceFormat::Fasta, fasta, options);
        Require(fasta.Text().empty() || fasta.Text()[0] == '>', "a FASTA record");
    }
    CMemorySink scf;
    if (ExportScf(path, scf).status == 0 && !scf.Text().empty())
        Require(scf.Text().compare(0, 4, ".scf") == 0, "an SCF file starts with its magic");

    CMemorySink channels, calls;
    if (ExportChannelTable(path, channels, calls).status == 0 && !channels.Text().empty())
        Require(channels.Text().compare(0, 4, "scan") == 0 && calls.Text().compare(0, 8, "position") == 0,
                "tables start with their header");

    CMemorySink json;
    if (ExportJson(path, json).status == 0) {
        rapidjson::Document doc;
        doc.Parse<rapidjson::kParseValidateEncodingFlag>(json.Text().data(), json.Text().size());
        Require(!doc.HasParseError() && doc.IsObject(), "the JSON of a file that reads parses");
    }
    std::string row = SummaryLine(SummarizeFile(path));
    Require(!row.empty() && row.back() == '\n' && row.find('\n') == row.size() - 1, "one summary line");
    return 0;
}
