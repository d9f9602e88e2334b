// Loading and saving a 384-well plate document with detectors, a
// background calibration, raw data of 40 readings and an "EvFX" event
// record list, in bytes per second of the document; and the peak memory of
// a load against the file size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dorovodoz/dorovodoz.h"

namespace {

// 384 is the header's 16 rows by 24 columns: Build places well w at row w / 24, column w % 24, so
// well 25 lands at row 1, column 1.
constexpr int kWells = 384;
// Each reading adds one block per well to the raw data item.
constexpr int kReadings = 40;

// Copies exactly four bytes and no terminator, so text needs at least four characters; this is why
// "p3C " carries a trailing space.
void Code(char* field, const char* text) { std::memcpy(field, text, 4); }

// Fills the header, then adds the setup, detectors, calibration, raw data and event list in that
// order. Every item is made with new and handed to the document or a parent list; none is deleted
// here.
void Build(QDX2FileManager& doc) {
    PlateHeader& h = doc.Header();
    Code(h.magic, "QDX2");
    h.versionMajor = 2;
    Code(h.assayType, "AbsQ");
    Code(h.runType, "Run1");
    Code(h.plateCode, "p3C ");
    h.plateRows = 16;
    h.plateColumns = 24;
    // All sixteen entries start as kEmptyOffset.
    h.offsetTable.assign(16, PlateHeader::kEmptyOffset);
    Code(h.instrumentType, "Vash");
    auto* setup = new PlateSetupItem;
    // Each well gets a NAME and one DETT list per dye (FAM, VIC), with QANT 1 + w, so well 0 holds
    // 1.0 and well 383 holds 384.0.
    for (int w = 0; w < kWells; ++w) {
        auto* well = new CellComplexItem;
        well->SetPlace(static_cast<uint16_t>(w / 24), static_cast<uint16_t>(w % 24));
        well->AddChild(new CellStringItem("NAME", CString("Sample " + std::to_string(w))));
        for (const char* dye : {"FAM", "VIC"}) {
            auto* task = new ItemList("DETT");
            task->AddChild(new CellStringItem("DNAM", CString(dye)));
            task->AddChild(new CellStringItem("TASK", CString("Unknown")));
            task->AddChild(new FloatItem("QANT", 1.0f + static_cast<float>(w)));
            task->AddChild(new ByteItem("DUSE", 1));
            well->AddChild(task);
        }
        setup->AddWell(well);
    }
    doc.AddItem(setup);
    auto* detectors = new DetectorList;
    for (const char* dye : {"FAM", "VIC", "ROX", "NED"}) {
        auto* d = new DetectorItemList;
        d->AddChild(new CellStringItem("DETN", CString(dye)));
        d->AddChild(new CellStringItem("DYER", CString(dye)));
        d->AddChild(new ColorItem(1, 2, 3));
        d->AddChild(new FloatItem("DATH", 0.2f));
        detectors->AddChild(d);
    }
    doc.AddItem(detectors);
    auto* calibration = new CalibrationList;
    auto* background = new BackgroundCalibrationItem;
    // Five matches the five spectra values each well record is given below; change both together.
    background->channelCount = 5;
    for (int w = 0; w < kWells; ++w) {
        WellBackgroundRecord r;
        r.position[0] = static_cast<uint16_t>(w);
        r.label = "W" + std::to_string(w);
        r.spectra.assign(5, 100.0f + static_cast<float>(w));
        background->wells.push_back(r);
    }
    // Called only after all 384 records are pushed, and before the item joins the calibration
    // list.
    background->UpdateLength();
    calibration->AddChild(background);
    doc.AddItem(calibration);
    auto* raw = new RawDataItem("RAWa", kWells);
    // One set of blocks is reused for every reading; each sample is overwritten before every
    // AddReading.
    std::vector<RawDataItem::Block> blocks(kWells);
    for (int r = 0; r < kReadings; ++r) {
        // A sample is (r * 31 + w + s) masked to 16 bits, e.g. reading 2, well 5, sample 3 gives
        // 62 + 5 + 3 = 70.
        for (int w = 0; w < kWells; ++w)
            for (int s = 0; s < RawDataItem::kBlockSamples; ++s)
                blocks[static_cast<size_t>(w)].samples[s] = static_cast<uint32_t>((r * 31 + w + s) & 0xFFFF);
        raw->AddReading(blocks);
    }
    doc.AddItem(raw);
    doc.AddItem(new EventRecordItem("EvFX"));
}

// Keeps only the saved bytes. The load, save and peak-memory benchmarks all start from this one
// image.
struct Fixture {
    std::vector<unsigned char> image;
    Fixture() {
        QDX2FileManager doc;
        Build(doc);
        CMemFile file;
        if (doc.SaveItems(&file) != QDX_OK) std::abort();
        image = file.GetData();
    }
};

// The function-local static builds the fixture on first use only, outside any timed loop.
const Fixture& Shared() {
    static const Fixture fixture;
    return fixture;
}

void BM_PlateLoad(benchmark::State& state) {
    const Fixture& f = Shared();
    for (auto _ : state) {
        // A fresh file view and an empty document each iteration, so every load starts from
        // nothing; the document's destruction is timed too.
        CMemFile file(f.image.data(), static_cast<unsigned>(f.image.size()));
        QDX2FileManager doc;
        benchmark::DoNotOptimize(doc.LoadItems(&file));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.image.size()));
    state.counters["file_MiB"] = static_cast<double>(f.image.size()) / (1 << 20);
}

void BM_PlateSave(benchmark::State& state) {
    const Fixture& f = Shared();
    CMemFile source(f.image.data(), static_cast<unsigned>(f.image.size()));
    QDX2FileManager doc;
    // Loaded once outside the loop, so only saving is timed. Throughput uses the original image
    // size, not each save's size.
    if (doc.LoadItems(&source) != QDX_OK) std::abort();
    for (auto _ : state) {
        CMemFile file;
        benchmark::DoNotOptimize(doc.SaveItems(&file));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.image.size()));
}

// The peak resident memory a load adds, as a multiple of the file size:
// the document is loaded from disk in a forked child, which measures its own
// high-water mark before and after and reports the growth through a pipe.
void BM_PlateLoadPeakMemory(benchmark::State& state) {
    const Fixture& f = Shared();
    // A fixed path, written before the loop and removed after it.
    std::string path = "/tmp/dzbench-plate.qdx";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(f.image.data(), 1, f.image.size(), out) != f.image.size()) std::abort();
    std::fclose(out);
    long grown = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) std::abort();
        pid_t child = fork();
        // The child exits through _exit, so it runs no static destructors and flushes none of the
        // stdio buffers it inherited.
        if (child == 0) {
            struct rusage before, after;
            getrusage(RUSAGE_SELF, &before);
            {
                // The document's scope closes after the second getrusage, so its teardown is not
                // counted.
                QDX2FileManager doc;
                doc.OpenDocument(path.c_str(), false);
                getrusage(RUSAGE_SELF, &after);
            }
            // On Linux ru_maxrss is in KiB; the growth is how far the load raised the child's
            // high-water mark.
            long kib = after.ru_maxrss - before.ru_maxrss;
            ssize_t n = write(fds[1], &kib, sizeof kib);
            _exit(n == sizeof kib ? 0 : 1);
        }
        // The parent closes its write end so that read sees end-of-file if the child dies before
        // writing.
        close(fds[1]);
        // A short or failed read records -1, which then shows in both memory counters.
        if (read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
    }
    std::remove(path.c_str());
    state.counters["file_KiB"] = static_cast<double>(f.image.size()) / 1024.0;
    state.counters["load_peak_KiB"] = static_cast<double>(grown);
    // Converts KiB to bytes over the file size, e.g. a growth of 2048 KiB for a 1 MiB file gives
    // 2.0.
    state.counters["peak_over_file"] = static_cast<double>(grown) * 1024.0 / static_cast<double>(f.image.size());
}

// The text and XML dump of the bundled 384-well example into files, and a
// baseline that loads the same document and writes the same number of
// bytes to two files.
struct DumpFixture {
    std::string input = std::string(DZ_SOURCE_DIR) + "/examples/plate_384.qdx";
    std::string dir = "/tmp/dzbench-platedump";
    size_t textBytes = 0, xmlBytes = 0;
    DumpFixture() {
        // mkdir -p accepts an existing folder; any other failure aborts.
        std::string cmd = "mkdir -p " + dir;
        if (std::system(cmd.c_str()) != 0) std::abort();
        // One dump at construction yields the byte counts that both dump benchmarks report.
        Dump();
        textBytes = Size(dir + "/plate_384.qdx.txt");
        xmlBytes = Size(dir + "/plate_384.qdx.xml");
    }
    // Returns 0 for a missing file or a non-positive ftell, which makes the reported throughput 0.
    static size_t Size(const std::string& path) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return 0;
        std::fseek(f, 0, SEEK_END);
        long n = std::ftell(f);
        std::fclose(f);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
    // Writes into dir, where the constructor then reads plate_384.qdx.txt and plate_384.qdx.xml.
    void Dump() const {
        CDORovodozOutput w;
        w.Init(1, 1, 0, 0, 1, 1, 0, CString(dir), CString(), input.c_str());
        QDXDump(const_cast<char*>(input.c_str()), w);
    }
};

const DumpFixture& SharedDump() {
    static const DumpFixture fixture;
    return fixture;
}

void BM_PlateDump_TextAndXml(benchmark::State& state) {
    const DumpFixture& f = SharedDump();
    for (auto _ : state) f.Dump();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (f.textBytes + f.xmlBytes)));
}

void BM_PlateDump_LoadAndWriteBaseline(benchmark::State& state) {
    const DumpFixture& f = SharedDump();
    // One buffer of 'x' bytes, sized to the larger dump, serves both writes.
    std::vector<char> bytes(std::max(f.textBytes, f.xmlBytes), 'x');
    for (auto _ : state) {
        QDX2FileManager doc;
        // The result of OpenDocument is ignored; passing GetItemCount to DoNotOptimize keeps the
        // load from being dropped.
        doc.OpenDocument(f.input.c_str(), false);
        benchmark::DoNotOptimize(doc.GetItemCount());
        for (auto [name, size] : {std::pair{"/baseline.txt", f.textBytes}, std::pair{"/baseline.xml", f.xmlBytes}}) {
            // Mode "w" truncates, so each file ends up with exactly the dump's byte count.
            FILE* out = std::fopen((f.dir + name).c_str(), "w");
            if (!out) std::abort();
            std::fwrite(bytes.data(), 1, size, out);
            std::fclose(out);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (f.textBytes + f.xmlBytes)));
}

}  // namespace

BENCHMARK(BM_PlateDump_TextAndXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateDump_LoadAndWriteBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateSave)->Unit(benchmark::kMillisecond);
// One iteration means one fork, and the counters describe that single load.
BENCHMARK(BM_PlateLoadPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
