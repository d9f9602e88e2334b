// Whole text and XML dumps of small crafted plate documents.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "dorovodoz/plate/plate_components.h"
#include "dorovodoz/plate/qdx_document.h"
#include "dorovodoz/plate/qdx_dump.h"
#include "support/temp_dir.h"

namespace {

// Copies exactly four bytes with no terminator, so text must have at least four characters.
void Code(char* field, const char* text) { std::memcpy(field, text, 4); }

// A small document with one item of each section kind.
std::string Crafted(const std::string& path) {
    // Builds a document with one item of each section kind, saves it at path and returns the path,
    // so calls can be chained.
    QDX2FileManager doc;
    PlateHeader& h = doc.Header();
    Code(h.magic, "QDX2");
    h.versionMajor = 1;
    h.versionMinor = 7;
    Code(h.assayType, "+/- ");
    Code(h.runType, "Run1");
    Code(h.plateCode, "p9C ");
    h.plateRows = 8;
    h.plateColumns = 12;
    // Eight offset entries, all marked empty.
    h.offsetTable.assign(8, PlateHeader::kEmptyOffset);
    h.barcodeLength = 31;
    // All 31 bytes are copied, terminator and junk included. The expected text shows only "BC-1",
    // so the dump stops at the first 0.
    std::memcpy(h.barcode, "BC-1\0junk after the terminator", 31);
    Code(h.instrumentType, "Qorn");
    Code(h.acquisitionStatus, "Done");

    // The first well keeps its default place, row 0 column 0, and is not in use. The second is at
    // column 1, also not in use, with one task whose texts are empty.
    std::vector<WellRecord> wells(2);
    // The text form keeps these characters; the XML form shows each of <, & and % as a dot, giving
    // "a.b . 50.".
    wells[0].name = "a<b & 50%";
    // In the text form the tab, line break and backslash become \t, \n and \\. In the XML form
    // they stay raw, with a single backslash.
    wells[0].description = "std\tline 1\nC:\\x";  // a tab, a line break and a backslash
    wells[0].tasks.push_back({"FAM", "Standard", 12.5f, 1});
    wells[1].row = 0;
    wells[1].column = 1;
    wells[1].inUse = 0;
    wells[1].tasks.push_back({"", "", 0.0f, 0});
    doc.AddItem(PlateSetupItem::FromWells(wells));

    const char program[] = "Hold 95.0 C\n40x: 95/60";
    // sizeof program - 1 leaves out the array's terminator. The dump's Value shows only the
    // letters and digits, "Hold950C40x9560".
    doc.AddItem(new ThermocycleItem(sizeof program - 1, program));

    DetectorRecord detector;
    detector.name = CString("FAM");
    detector.reporter = CString("FAM");
    detector.description = CString("two\tcells");
    // The color bytes 0A B0 00 print as "0AB000". Start 3, End 15 and Threshold 0.200 in the
    // expected text are fields this test does not set.
    detector.color[0] = 0x0A;
    detector.color[1] = 0xB0;
    detector.autoBaseline = -1;
    std::vector<DetectorRecord> detectors = {detector};
    doc.AddItem(DetectorList::FromRecords(detectors));

    auto* dyes = new RequiredDyesList;
    dyes->AddDye(CString("FAM"));
    dyes->AddDye(CString("VIC"));
    doc.AddItem(dyes);

    // Three channels and four well records; of the four, only A3 reaches the dump's table, as the
    // notes on each well say.
    BackgroundCalibrationRecord background;
    Code(background.code, "BKGD");
    background.channelCount = 3;
    background.exposureTime = 512;
    WellBackgroundRecord zeros, huge, kept, unlabelled;
    zeros.label = "A1";
    // 0.0001 prints with three decimals as 0.000, so this well counts as all zeros.
    zeros.spectra = {0.0f, -0.0f, 0.0001f};  // prints as zeros: left out
    huge.label = "A2";
    huge.spectra = {1.0f, -200000.0f, 1.0f};  // beyond 100000: left out
    kept.label = "A3";
    kept.constant = 7;
    // The dump shows ChannelCount 4, which is the number of values held, but prints only the first
    // three, since the channel count is 3. The value 100000 itself is kept.
    kept.spectra = {100000.0f, 0.0f, 2.5f, 9.0f};  // a fourth value beyond the channel count
    unlabelled.spectra = {5.0f};                   // no label: left out
    background.wells = {zeros, huge, kept, unlabelled};
    // The dump shows a CALI list of size 172 holding one BKGD child of size 162: 2 (count) + 8
    // (child's tag and L) + 162 = 172.
    doc.AddItem(CalibrationList::FromRecords(&background, nullptr));

    MarkerRecord marker;
    marker.name = CString("rs1");
    marker.cv = 1.25f;
    // In the dump, CV prints as 1.250 and AutoCT as 1; the unset color shows as 000000.
    marker.autoCt = 1;
    std::vector<MarkerRecord> markers = {marker};
    doc.AddItem(MarkerList::FromRecords(markers));

    const float values[] = {1.5f, 2.25f};
    doc.AddItem(new FloatArrayItem("SPCH", 2, values));
    // SPEC's L is 19: 2 (count) + 8 (skipped item with L 0) + 9 (byte item).
    auto* list = new ItemList("SPEC");
    list->AddChild(new SkippedItem("+/- ", 0));
    list->AddChild(new ByteItem("PRER", -1));
    doc.AddItem(list);
    // A failed save is reported but Crafted still returns the path.
    EXPECT_EQ(doc.SaveDocument(path.c_str()), QDX_OK);
    return path;
}

// The two dump outputs, each cut after its properties block, and the dump's result,
// zero-initialised before the call.
struct Dump {
    std::string text, xml;
    QDXDumpResult result{};
};

// header is passed to Init as its sixth argument; the value 1 gives the header lines and 0 leaves
// them out.
Dump RunDump(const std::string& path, int header) {
    auto text = std::make_shared<CMemorySink>(), xml = std::make_shared<CMemorySink>();
    Dump d;
    {
        // The writer lives in an inner block, so it is destroyed before the sinks' texts are
        // taken. The sinks are shared pointers and outlive it.
        CDORovodozOutput writer;
        writer.SetTextSink(text);
        writer.SetXMLSink(xml);
        ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        writer.Init(1, 1, 0, 0, 1, header, 0, CString(), CString(), path.c_str());
        // QDXDumpEx returns 0 here; its outcome is read from d.result.
        EXPECT_EQ(QDXDumpEx(path.c_str(), writer, &d.result), 0);
    }
    d.text = text->Text();
    d.xml = xml->Text();
    // The properties block depends on the file's time: the dump begins after it.
    d.text = d.text.substr(d.text.find("\n", d.text.find("Data_Source_Last_Modified")) + 1);
    // 14 is the length of "</Properties>\n", so the XML kept begins just after it.
    d.xml = d.xml.substr(d.xml.find("</Properties>\n") + 14);
    return d;
}

bool XmlParses(const std::string& xml, const dz::test::TempDir& dir) {
    // The cut XML has lost its opening root tag but still ends with "</RX_Root>", so "<RX_Root>"
    // is put back in front before checking.
    dz::test::WriteFile(dir / "check.xml", "<RX_Root>" + xml);
    std::string cmd = "xmllint --noout '" + (dir / "check.xml") + "' 2>/dev/null";
    // xmllint --noout exits with 0 only when the file parses; its messages go to /dev/null, so
    // only the exit status counts.
    return std::system(cmd.c_str()) == 0;
}

// The header lines in the order the dump writes them. Version is major.minor, and the barcode is
// cut at its first 0 byte.
const char* const kHeaderText =
    "ByteOrder: QDX2\n"
    "Version: 1.7\n"
    "Instrument_Type: Qorn\n"
    "Assay_Type: +/- \n"
    "Run_Type: Run1\n"
    "Plate_Code: p9C \n"
    "Plate_Rows: 8\n"
    "Plate_Columns: 12\n"
    "Barcode: BC-1\n"
    "Acquisition_Status: Done\n"
    "Thermocycle_Offset: 1223\n"
    "AcquisitionData_Offset: 0\n"
    "Instrument_Platform: 806\n";

// Begins with the line break that opens the data section. Items without a section of their own
// print their ToString line after "Value: ".
const char* const kDataText =
    "\n"
    "Plate_Size: 2\n"
    "Name\tDescription\tColumn\tRow\tInUse\tDetector(s)\tTask(s)\tDetectorUse(s)\tQuantity(s)\n"
    "a<b & 50%\tstd\\tline 1\\nC:\\\\x\t0\t0\t0\tFAM\tStandard\t1\t12.500\t\n"
    "\t\t1\t0\t0\t\t\t0\t0.000\t\n"
    "ThermocycleProgram\n"
    "Value: Hold950C40x9560\n"
    "Detectors_Size: 1\n"
    "ID\tDetector\tReporter\tQuencher\tDescription\tComment\tOwner\tLocus\tColor\tStart\tEnd\tThreshold\t"
    "AutoCT_Quality\tAutoCT_Baseline\tAutoCT_Threshold\n"
    "1\tFAM\tFAM\t\ttwo\\tcells\t\t\t\t0AB000\t3\t15\t0.200\t0\t-1\t0\t\n"
    "Dyes_Size: 2\n"
    "Name: FAM\n"
    "Name: VIC\n"
    "Plate_Size: 4\n"
    "Channel_Count: 3\n"
    "Version: 10\n"
    "Exposure_Time: 512\n"
    "Value: Tag: CALI, Size: 172, Type: ItemList, Items: 1\n"
    "Value: Tag: BKGD, Size: 162\n"
    "WellNumber\tConstant\tChannelCount\tSpectralValues\n"
    "2\t7\t4\t100000.000 0.000 2.500 \t\n"
    "Markers_Size: 1\n"
    "ID\tMarker\tDescription\tComment\tAlleleX\tAlleleY\tColor\tCV\tOwner\tAutoCT\tCluster\n"
    "1\trs1\t\t\t\t\t000000\t1.250\t\t1\t0\t\n"
    "Value: Tag: SPCH, Size: 8, Type: Float[2], Value: 1.500 2.250\n"
    "Value: Tag: SPEC, Size: 19, Type: ItemList, Items: 2\n"
    "Value: Tag:     , Size: 0\n"
    "Value: Tag: PRER, Size: 1, Type: Byte, Value: -1\n";

}  // namespace

TEST(QDXDump, WholeTextWithAndWithoutTheHeader) {
    dz::test::TempDir dir;
    std::string path = Crafted(dir / "crafted.qdx");
    Dump with = RunDump(path, 1);
    EXPECT_EQ(with.text, std::string(kHeaderText) + kDataText);
    // Eight items, one for each AddItem call in Crafted.
    EXPECT_EQ(with.result.items, 8);
    EXPECT_EQ(with.result.loadStatus, 0);
    Dump without = RunDump(path, 0);
    // With no header, the text begins straight with the data section's opening line break.
    EXPECT_EQ(without.text, kDataText);  // the first output is the line break before the data
    EXPECT_TRUE(XmlParses(with.xml, dir));
    EXPECT_TRUE(XmlParses(without.xml, dir));
}

TEST(QDXDump, WholeXml) {
    dz::test::TempDir dir;
    std::string path = Crafted(dir / "crafted.qdx");
    Dump d = RunDump(path, 1);
    // Unlike the text form, the XML leaves out a well's empty name, description, detector and
    // task, but writes empty detector and marker fields as empty elements.
    const std::string expected =
        "<Header>\n<ByteOrder>QDX2</ByteOrder>\n<Version>1.7</Version>\n<Instrument_Type>Qorn</Instrument_Type>\n"
        "<Assay_Type>+/- </Assay_Type>\n<Run_Type>Run1</Run_Type>\n<Plate_Code>p9C </Plate_Code>\n"
        "<Plate_Rows>8</Plate_Rows>\n<Plate_Columns>12</Plate_Columns>\n<Barcode>BC-1</Barcode>\n"
        "<Acquisition_Status>Done</Acquisition_Status>\n<Thermocycle_Offset>1223</Thermocycle_Offset>\n"
        "<AcquisitionData_Offset>0</AcquisitionData_Offset>\n<Instrument_Platform>806</Instrument_Platform>\n"
        "</Header>\n<Data>\n"
        "<Plate_Setup>\n<Plate_Size>2</Plate_Size>\n"
        "<Well>\n<Name>a.b . 50.</Name>\n<Description>std\tline "
        "1\nC:\\x</Description>\n<Column>0</Column>\n<Row>0</Row>\n"
        "<Used>0</Used>\n<Detector_Task>\n<Detector>FAM</Detector>\n<Task>Standard</Task>\n<Used>1</Used>\n"
        "<Quantity>12.500</Quantity>\n</Detector_Task>\n</Well>\n"
        "<Well>\n<Column>1</Column>\n<Row>0</Row>\n<Used>0</Used>\n<Detector_Task>\n<Used>0</Used>\n"
        "<Quantity>0.000</Quantity>\n</Detector_Task>\n</Well>\n</Plate_Setup>\n"
        "<Thermocycle_Program>\n<Value>Hold950C40x9560</Value>\n</Thermocycle_Program>\n"
        "<Detectors_List>\n<Detectors_Size>1</Detectors_Size>\n<Detector>\n<ID>1</ID>\n<Name>FAM</Name>\n"
        "<Reporter>FAM</Reporter>\n<Quencher></Quencher>\n<Description>two\tcells</Description>\n<Comment></Comment>\n"
        "<Owner></Owner>\n<Locus></Locus>\n<Color>0AB000</Color>\n<Start_Baseline>3</Start_Baseline>\n"
        "<End_Baseline>15</End_Baseline>\n<Threshold>0.200</Threshold>\n<AutoCT_Quality>0</AutoCT_Quality>\n"
        "<AutoCT_Baseline>-1</AutoCT_Baseline>\n<AutoCT_Threshold>0</AutoCT_Threshold>\n</Detector>\n"
        "</Detectors_List>\n"
        "<Required_Dyes>\n<Dyes_Size>2</Dyes_Size>\n<Dye>\n<Name>FAM</Name>\n</Dye>\n<Dye>\n<Name>VIC</Name>\n"
        "</Dye>\n</Required_Dyes>\n"
        "<Calibration_List>\n<Plate_Size>4</Plate_Size>\n<Channel_Count>3</Channel_Count>\n<Version>10</Version>\n"
        "<Exposure_Time>512</Exposure_Time>\n<Components_List>\n"
        "<Value>Tag: CALI, Size: 172, Type: ItemList, Items: 1</Value>\n<Component>\n"
        "<Value>Tag: BKGD, Size: 162</Value>\n</Component>\n</Components_List>\n"
        "<Well>\n<ID>2</ID>\n<Constant>7</Constant>\n<Channel_Count>4</Channel_Count>\n"
        "<Spectra>100000.000 0.000 2.500 </Spectra>\n</Well>\n</Calibration_List>\n"
        "<Markers_List>\n<Markers_Size>1</Markers_Size>\n<Marker>\n<ID>1</ID>\n<Name>rs1</Name>\n"
        "<Description></Description>\n<Comment></Comment>\n<Allele_X></Allele_X>\n<Allele_Y></Allele_Y>\n"
        "<Color>000000</Color>\n<CV>1.250</CV>\n<Owner></Owner>\n<AutoCT>1</AutoCT>\n<Cluster>0</Cluster>\n"
        "</Marker>\n</Markers_List>\n"
        "<Component>\n<Value>Tag: SPCH, Size: 8, Type: Float[2], Value: 1.500 2.250</Value>\n</Component>\n"
        "<Components_List>\n<Value>Tag: SPEC, Size: 19, Type: ItemList, Items: 2</Value>\n"
        "<Component>\n<Value>Tag:     , Size: 0</Value>\n</Component>\n"
        "<Component>\n<Value>Tag: PRER, Size: 1, Type: Byte, Value: -1</Value>\n</Component>\n"
        "</Components_List>\n</Data>\n</RX_Root>\n";
    EXPECT_EQ(d.xml, expected);
}

// A missing file and a file that is no plate document: the all-zero header
// and an empty data section, and a result that says which it was.
TEST(QDXDump, UnreadableFiles) {
    dz::test::TempDir dir;
    // 2000 bytes that open as a file but are not a plate document.
    dz::test::WriteFile(dir / "wrong.qdx", std::string(2000, 'Z'));
    struct Case {
        const char* name;
        int openStatus, headerStatus;
    } cases[] = {{"missing.qdx", QDX_READ_FAILED, 0}, {"wrong.qdx", 0, QDX_READ_FAILED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = std::make_shared<CMemorySink>();
        QDXDumpResult r{};
        {
            CDORovodozOutput writer;
            writer.SetTextSink(text);
            // Only a text sink is set, and no SOURCE_DATE_EPOCH or TZ is set here, so the test
            // matches only time-free pieces of the text.
            writer.Init(1, 0, 0, 0, 1, 1, 0, CString(), CString(), (dir / c.name).c_str());
            EXPECT_EQ(QDXDumpEx((dir / c.name).c_str(), writer, &r), 0);
        }
        EXPECT_EQ(r.openStatus, c.openStatus);
        EXPECT_EQ(r.headerStatus, c.headerStatus);
        EXPECT_EQ(r.items, 0);
        std::string t = text->Text();
        // The all-zero header prints an empty byte order and version 0.0.
        EXPECT_NE(t.find("ByteOrder: \nVersion: 0.0\n"), std::string::npos);
        // Nothing after the empty data section's line break.
        EXPECT_EQ(t.substr(t.size() - 25), "\nInstrument_Platform: 0\n\n");
    }
}

// The wells table keeps its columns: an empty name, description, detector
// or task is an empty cell of the text form (its field between two tabs),
// so that Column, Row and InUse stay under their headings; the XML form
// leaves the element out.
TEST(QDXDump, EmptyWellTextsKeepTheirCells) {
    // WellRecord is filled as {row, column, inUse, name, description, tasks}; each task as
    // {detector, task, quantity, used}. In the text, a task's four cells are detector, task, use
    // and quantity. A row always ends with a tab and a line break, so a well with no tasks ends
    // straight after InUse.
    struct Case {
        const char* what;
        WellRecord well;
        const char* text;  // the well's row
        const char* xml;   // its element
    } cases[] = {
        {"every text",
         {2, 5, 1, "A", "d", {{"FAM", "Unknown", 1.5f, 1}}},
         "A\td\t5\t2\t1\tFAM\tUnknown\t1\t1.500\t\n",
         "<Well>\n<Name>A</Name>\n<Description>d</Description>\n<Column>5</Column>\n<Row>2</Row>\n<Used>1</Used>\n"
         "<Detector_Task>\n<Detector>FAM</Detector>\n<Task>Unknown</Task>\n<Used>1</Used>\n"
         "<Quantity>1.500</Quantity>\n</Detector_Task>\n</Well>\n"},
        {"no description",
         {0, 3, 1, "A", "", {}},
         "A\t\t3\t0\t1\t\n",
         "<Well>\n<Name>A</Name>\n<Column>3</Column>\n<Row>0</Row>\n<Used>1</Used>\n</Well>\n"},
        {"no name",
         {1, 0, 0, "", "d", {}},
         "\td\t0\t1\t0\t\n",
         "<Well>\n<Description>d</Description>\n<Column>0</Column>\n<Row>1</Row>\n<Used>0</Used>\n</Well>\n"},
        {"no texts, no tasks",
         {7, 11, 0, "", "", {}},
         "\t\t11\t7\t0\t\n",
         "<Well>\n<Column>11</Column>\n<Row>7</Row>\n<Used>0</Used>\n</Well>\n"},
        {"tasks without a detector, without a task",
         {0, 1, 1, "", "", {{"", "NTC", 0, 1}, {"VIC", "", 2, 0}}},
         "\t\t1\t0\t1\t\tNTC\t1\t0.000\tVIC\t\t0\t2.000\t\n",
         "<Well>\n<Column>1</Column>\n<Row>0</Row>\n<Used>1</Used>\n"
         "<Detector_Task>\n<Task>NTC</Task>\n<Used>1</Used>\n<Quantity>0.000</Quantity>\n</Detector_Task>\n"
         "<Detector_Task>\n<Detector>VIC</Detector>\n<Used>0</Used>\n<Quantity>2.000</Quantity>\n</Detector_Task>\n"
         "</Well>\n"},
    };
    dz::test::TempDir dir;
    const std::string heading =
        "Name\tDescription\tColumn\tRow\tInUse\tDetector(s)\tTask(s)\tDetectorUse(s)\tQuantity(s)\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDX2FileManager doc;
        Code(doc.Header().magic, "QDX2");
        Code(doc.Header().plateCode, "p9C ");
        doc.AddItem(PlateSetupItem::FromWells({c.well}));
        // Each case saves over the same file and dumps it again.
        const std::string path = dir / "wells.qdx";
        ASSERT_EQ(doc.SaveDocument(path.c_str()), QDX_OK);
        Dump d = RunDump(path, 0);
        // Without the header, the text is the opening line break, the plate size, the heading and
        // this one row.
        EXPECT_EQ(d.text, "\nPlate_Size: 1\n" + heading + c.text);
        EXPECT_EQ(d.xml, std::string("<Data>\n<Plate_Setup>\n<Plate_Size>1</Plate_Size>\n") + c.xml +
                             "</Plate_Setup>\n</Data>\n</RX_Root>\n");
        // A row's cells stand under the headings: the fifth is InUse.
        std::string row = c.text;
        size_t at = 0;
        // Skips four tabs to land on the fifth cell. For example, in "\t\t11\t7\t0\t\n" the tabs
        // sit at 0, 1, 4 and 6, so at becomes 7 and points at "0".
        for (int tab = 0; tab < 4; ++tab) at = row.find('\t', at) + 1;
        EXPECT_EQ(row.substr(at, 1), std::to_string(c.well.inUse));
        EXPECT_TRUE(XmlParses(d.xml, dir));
    }
}
