// Whole texts of the structured report for crafted files of both forms.
#include <gtest/gtest.h>

#include <string>

#include "dorovodoz/dump/tessel_dump.h"
#include "dorovodoz/output/output.h"
#include "support/report_fixtures.h"

using namespace dz::test;

namespace {

struct Outcome {
    // status starts at -1 so a run that never sets it is visible; console is standard output, text
    // the written text file and errors standard error.
    int status = -1;
    std::string console, text, errors;
};

// The lines the writer puts at the head of the text file; both times come from kFixedCtime, so the
// text can be compared exactly.
std::string Properties(const std::string& source) {
    return "Creator: Tracelet 1.0\nDate_Created: " + std::string(kFixedCtime) + "\nData_Source: " + source +
           "\nData_Source_Last_Modified: " + std::string(kFixedCtime) + "\n";
}

// A tag the full form looks for but cannot find gets a line of its own, five spaces in.
std::string NotFound(const std::string& label) { return "     " + label + " : TAG NOT FOUND\n"; }
// Every section title sits between a newline and a trailing space before the line ends.
std::string Section(const std::string& title) { return "\n" + title + " \n"; }

class TesselReport : public ::testing::Test {
protected:
    // With the clock fixed, Date_Created matches kFixedCtime in every test.
    void SetUp() override { UseFixedClock(); }

    // Runs the report through a writer with a text file and a silent
    // console, so standard output holds the report alone; the text file
    // must hold the properties and then the very same bytes.
    Outcome Run(const std::string& input) {
        Outcome r;
        // The input file is given the fixed modification time, so the Data_Source_Last_Modified
        // line matches as well.
        SetMtime(input);
        std::string outDir = m_dir.path();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        {
            // The writer lives only inside this block, so its lifetime ends before the captured
            // output and the text file are read.
            CDORovodozOutput w;
            w.Init(1, 0, 0, 0, 1, 0, 0, CString(outDir), CString(), input.c_str());
            r.status = RXIFDumpTessel(input.c_str(), &w);
        }
        std::fflush(stdout);
        r.console = testing::internal::GetCapturedStdout();
        r.errors = testing::internal::GetCapturedStderr();
        // The text file is written into outDir, named after the base name of the input with ".txt"
        // appended.
        r.text = ReadFile(outDir + "/" + input.substr(input.rfind('/') + 1) + ".txt");
        // The text file must hold the property lines and then exactly what the console showed.
        EXPECT_EQ(r.text, Properties(input) + r.console) << "text file and console differ";
        return r;
    }

    TempDir m_dir;
};

// The entries both crafted files share: a bit of every kind of value.
void ShortFormEntries(TraceBuilder& b) {
    // PDMF 1 is present here, so this file gives the short form, which leaves out every absent
    // tag.
    b.PString("PDMF", 1, "Mobility_P7");
    b.PString("PDMF", 2, "v2");
    // MODL is 20 characters long, but the report shows only the first 15.
    b.Chars("MODL", 1, "CE-MODEL-XYZ-1234567");
    b.PString("SVER", 1, "2.1.0");
    b.Raw("CpEP", 1, TD_TYPE_BYTE, "\x01");
    b.PString("EVNT", 1, "Run Started");
    b.Time("RUNT", 1, 14, 3, 9, 50);
    b.Date("RUND", 1, 2006, 7, 22);
    // Three 32-bit values, printed one per line as time, scan period and line.
    b.Record("Rate", 1, Be32(100) + Be32(250) + Be32(3));
    b.Longs("SCAN", 1, {8000});
    b.Shorts("LANE", 1, {7});
    b.Chars("FWO_", 1, "GATC");
    b.PString("TUBE", 1, "A1");
    b.PString("DyeN", 1, "Dye-B");
    b.Shorts("Dye#", 1, {4});
    b.PString("APFN", 3, "params");
    b.PString("SMPL", 1, "Sample 1");
    // A DATA line shows at most five values and pads a shorter entry with -999, so DATA2 loses its
    // last five.
    b.Shorts("DATA", 1, {5, -6, 7});
    b.Shorts("DATA", 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    b.Shorts("DATA", 8, {-1});
    // OfSc is padded with 0 instead of -999.
    b.Longs("OfSc", 1, {11, 22});
    b.Chars("PBAS", 1, "GA");
    b.Chars("PBAS", 2, "GATTACA");
    b.Shorts("PLOC", 1, {100, 112, 125, 137, 150, 162});
    // PCON byte 255 prints as -1, so the bytes are shown as signed values.
    b.Chars("PCON", 1, Bytes({20, 255, 3}));
    // S/N% takes four 16-bit values of 8 bytes in all, and all four are printed.
    b.Put("S/N%", 1, TD_TYPE_WORD, 2, 4, std::vector<int16_t>{412, 388, 297, 355}.data(), 8);
    // The SPAC entries print in the order 1, 3, 2: the two numbers first, then the text.
    b.Float("SPAC", 1, 12.5f);
    b.PString("SPAC", 2, "basecaller");
    b.Float("SPAC", 3, -0.25f);
    b.Shorts("B1Pt", 2, {42});
}

TEST_F(TesselReport, ShortFormSkipsAbsentTagsSilently) {
    std::string path = m_dir / "short.fsa";
    {
        TraceBuilder b(path);
        ShortFormEntries(b);
        ASSERT_EQ(b.status(), 0);
    }
    Outcome r = Run(path);
    // A complete short-form report returns status 0 and prints nothing to standard error.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
    // No MCHN: the section header is followed directly by the MODL line
    // (15 characters at most).
    EXPECT_EQ(r.console,
              "\n1.1 GENERAL INFORMATION \n"
              "     MODL = CE-MODEL-XYZ-12\n"
              "     SVER 1 = 2.1.0\n"
              "     CpEP = 1\n"
              "\n1.2 RUN INFORMATION \n"
              "     EVNT 1 = Run Started\n"
              "     RUNT 1 = 14:3:9\n"
              "     RUND 1 = 7/22/2006\n"
              "     Rate structure (each element is byte swapped)\n"
              "\t\trate.time = 100\n"
              "\t\trate.scanPeriod = 250\n"
              "\t\trate.line = 3\n"
              "    scan rate = 4.000000\n"
              "     SCAN = 8000\n"
              "     FWO_ = GATC\n"
              "\n1.3 SEPARATION MEDIUM INFORMATION \n"
              "\n1.4 SAMPLE SOURCE INFORMATION \n"
              "     LANE = 7\n"
              "     TUBE = A1\n"
              "\n1.5 MOBILITY INFORMATION \n"
              "     PDMF 1 = Mobility_P7\n"
              "     PDMF 2 = v2\n"
              "\n1.6 DYE AND FILTER INFORMATION \n"
              "     DyeN = Dye-B\n"
              "     Dye# = 4\n"
              "\n1.9 ANALYSIS PARAMETERS INFORMATION \n"
              "     APFN 3 = params\n"
              "\n1.11 SAMPLE INFORMATION \n"
              "     SMPL = Sample 1\n"
              "\n1.12 MODULE FILE INFORMATION \n"
              "\n1.14 ELECTROPHORESIS AND TEMPERATURE INFORMATION \n"
              "     totalScans = 3 \n"
              "     DATA1 = 5 -6 7 -999 -999\n"
              "     DATA2 = 1 2 3 4 5\n"
              "     DATA8 = -1 -999 -999 -999 -999\n"
              "     OfSc = 11 22 0 0 0\n"
              "\n1.15 ANALYZED DATA INFORMATION \n"
              "     PBAS1 = GA\n"
              "     PBAS2 = GATTA\n"
              "     PLOC1 = 100 112 125 137 150\n"
              "     PCON1 = 20 -1 3 0 0\n"
              "     S/N% = 412 388 297 355\n"
              "     SPAC1 = 12.500000\n"
              "     SPAC3 = -0.250000\n"
              "     SPAC2 = basecaller\n"
              "     B1Pt2 = 42\n");
}

// A file rich in records and dye tags, without PDMF 1: the full form.
void FullFormEntries(TraceBuilder& b) {
    // Without PDMF 1 the full form is used, which writes a TAG NOT FOUND line for each absent tag.
    b.PString("MCHN", 1, "CE-Unit-07");
    b.PString("SVER", 2, "3.0");
    b.PString("EVNT", 2, "Run Stopped");
    b.Time("RUNT", 2, 9, 41, 5, 0);
    b.Date("RUND", 1, 2006, 7, 22);
    // An all-zero Rate record is shown with each field 0 and a scan rate of inf.
    b.Record("Rate", 1, std::string(12, '\0'));
    b.Shorts("Scan", 1, {3});
    b.PString("SMED", 1, "Polymer-7");
    b.Shorts("LANE", 1, {12});
    b.PString("DyeN", 1, "Dye-B");
    b.Shorts("Dye#", 1, {2});
    b.Chars("DyeB", 1, "ab");
    b.PString("StdF", 1, "Ladder500");
    // The fields numDyes to pkThresholds, then fifteen further 16-bit values the report does not
    // print.
    std::string prms = Be16(4) + Be16(1) + Be16(1) + Be16(0) + Be16(50);
    for (int i = 1; i < 16; ++i) prms += Be16(60 + i);
    // Be32(-7) shows that pkCorrLimit is printed as a signed value.
    prms += Be16(2) + Be16(3) + Be16(4) + Be16(1) + Be32(1000) + Be32(7000) + Be16(1) + Be16(35) + Be16(500) + Be32(2) +
            Be32(-7) + Be32(5) + Be32(123456789);
    b.Record("PRMS", 1, prms);
    b.Longs("PRMV", 1, {7});
    b.Shorts("ACel", 1, {1});
    b.PString("SMPL", 1, "Sample 2");
    b.PString("CMNT", 1, std::string(255, 'c'));
    b.Longs("EPVt", 1, {15000});
    b.Longs("Tmpr", 1, {60});
    b.Shorts("DATA", 1, {1, 2, 3, 4, 5, 6});
    // A fixed 64-byte name field; the report prints it only up to the first zero byte, as "Default
    // params".
    std::string name(64, '\0');
    name.replace(0, 14, "Default params");
    // Date and time fields are stored as single bytes after a 16-bit year.
    std::string stat = Be16(1) + Be16(0) + Be16(2024) + Bytes({3, 9, 13, 5, 59, 99}) + Be16(1) + Be32(900) +
                       Be32(7100) + Be16(1) + Be16(1) + Be16(0) + Be16(2) + Be16(3) + Be16(1) + Be16(50) + Be16(400) +
                       name + std::string(64, 'S') + Be32(-1) + Be32(70000) + Be16(2) + Be16(-3) + Be16(4) + Be16(75);
    // Like the fifteen extra values of PRMS, these do not appear in the report.
    for (int i = 1; i < 16; ++i) stat += Be16(80 + i);
    stat += Be32(1) + Be32(2) + Be32(3) + Be16(16) + Be16(17) + Be16(15);
    b.Record("STAT", 1, stat);
    b.Shorts("PK_#", 1, {1});
    b.Record("PEAK", 1,
             Be32(1234) + Be16(-5) + Be32(1200) + Be32(1270) + Be16(10) + Be16(12) + Be32(99999) + Be32(-2) +
                 Bytes({0x42, 0xF7, 0x00, 0x00}) + Be16(1) + std::string("peak-A\0", 7));
    b.Shorts("SdOk", 1, {1});
    b.Shorts("SdNm", 1, {3});
    // SdCs bytes print unsigned, so 200 stays 200, unlike PCON.
    b.Raw("SdCs", 1, TD_TYPE_BYTE, Bytes({1, 200, 3}));
    b.Raw("SdIC", 1, TD_TYPE_CHAR, "Y");
    b.Longs("SdSM", 1, {250});
    b.Shorts("Sd#P", 1, {16});
    b.Record("SdPk", 1, Be16(35) + Be32(1500) + Be16(800));
    b.Record("SdPk", 2, Be16(-1) + Be32(70000));  // pkHeight not supplied
    b.Shorts("SdNm", 100, {2});
    b.Raw("SdCs", 100, TD_TYPE_BYTE, Bytes({9}));  // one of the two values counted
    b.Record("OffS", 1, Be32(5000));               // stopPt not supplied
}

std::string FullFormText() {
    // In the full form each tag is listed in a fixed order, found or not, and SVER is looked up as
    // entries 1 and 2.
    std::string s = Section("1.1 GENERAL INFORMATION") + "     MCHN = CE-Unit-07\n" + NotFound("MODL") +
                    NotFound("SVER1") + "     SVER 2 = 3.0\n" + NotFound("CpEP");
    // EVNT, RUNT and RUND are each tried as numbers 1 to 4.
    s += Section("1.2 RUN INFORMATION") + NotFound("EVNT 1") + "     EVNT 2 = Run Stopped\n" + NotFound("EVNT 3") +
         NotFound("EVNT 4") + NotFound("RUNT 1") + "     RUNT 2 = 9:41:5\n" + NotFound("RUNT 3") + NotFound("RUNT 4") +
         "     RUND 1 = 7/22/2006\n" + NotFound("RUND 2") + NotFound("RUND 3") + NotFound("RUND 4") +
         "     Rate structure (each element is byte swapped)\n"
         "\t\trate.time = 0\n\t\trate.scanPeriod = 0\n\t\trate.line = 0\n"
         "    scan rate = inf\n"
         "     Scan = 3\n" +
         NotFound("SCAN") + NotFound("LNTD");
    s += Section("1.3 SEPARATION MEDIUM INFORMATION") + NotFound("SMLt") + "     SMED = Polymer-7\n" + NotFound("GTyp");
    s += Section("1.4 SAMPLE SOURCE INFORMATION") + NotFound("NAVG") + NotFound("TRKC") + NotFound("TRKP") +
         NotFound("NLNE") + "     LANE = 12\n" + NotFound("TUBE");
    s += Section("1.5 MOBILITY INFORMATION");
    s += Section("1.6 DYE AND FILTER INFORMATION") + "     DyeN = Dye-B\n     Dye# = 2\n" + NotFound("DySN") +
         "     DyeB = ab\n";
    s += Section("1.7 MULTICOMPONENT MATRIX INFORMATION");
    s += Section("1.8 SIZE STANDARD INFORMATION") + "     StdF = Ladder500\n" + NotFound("Std#") + NotFound("StdP");
    s += Section("1.9 ANALYSIS PARAMETERS INFORMATION") + NotFound("APFN 1") +
         "     PRMS structure (each element is byte swapped)\n"
         "\t\tAnalParams.numDyes = 4\n"
         "\t\tAnalParams.baseline = 1\n"
         "\t\tAnalParams.multicomp = 1\n"
         "\t\tAnalParams.normalize = 0\n"
         "\t\tAnalParams.pkThresholds = 50\n"
         "\t\tAnalParams.pkSmoothValue = 2\n"
         "\t\tAnalParams.pkMinPeakWidth = 3\n"
         "\t\tAnalParams.pkBackground = 4\n"
         "\t\tAnalParams.fullRange = 1\n"
         "\t\tAnalParams.analStartPt = 1000\n"
         "\t\tAnalParams.analStopPt = 7000\n"
         "\t\tAnalParams.allSizes = 1\n"
         "\t\tAnalParams.startSize = 35\n"
         "\t\tAnalParams.stopSize = 500\n"
         "\t\tAnalParams.pkCorrMethod = 2\n"
         "\t\tAnalParams.pkCorrLimit = -7\n"
         "\t\tAnalParams.sizeMethod = 5\n"
         "\t\tAnalParams.modDate = 123456789\n"
         "     PRMV = 7\n";
    s += Section("1.10 AUTO ANALYSIS INFORMATION") + "     ACel = 1\n" + NotFound("PCel");
    s += Section("1.11 SAMPLE INFORMATION") + NotFound("CTTL") + "     SMPL = Sample 2\n" +
         "     CMNT = " + std::string(255, 'c') + "\n" + NotFound("SpNm");
    s += Section("1.12 MODULE FILE INFORMATION") + NotFound("MODF");
    s += Section("1.13 COLLECTION SETTINGS INFORMATION") + "     EPVt = 15000\n" + NotFound("EPCr") + NotFound("EPPr") +
         NotFound("InSc") + NotFound("InVt") + "     Tmpr = 60\n" + NotFound("LsrP");
    // totalScans counts all six DATA 1 values, while the DATA1 line still shows only five.
    s += Section("1.14 ELECTROPHORESIS AND TEMPERATURE INFORMATION") + "     totalScans = 6 \n" +
         "     DATA1 = 1 2 3 4 5\n";
    // DATA 2 to DATA 8 are missing here, so each gets a line of its own.
    for (int n = 2; n <= 8; ++n) s += NotFound("DATA" + std::to_string(n));
    s += NotFound("OfSc");
    s += Section("1.15 ANALYZED DATA INFORMATION") + NotFound("OFFS") + NotFound("ScSt") + NotFound("AOFF") +
         "     STAT structure (each element is byte swapped)\n"
         "\t\tAnalStats.hasAnalData = 1\n"
         "\t\tAnalStats.wasSizeCalled = 0\n"
         "\t\tAnalStats.analDate.year = 2024\n"
         "\t\tAnalStats.analDate.month = 3\n"
         "\t\tAnalStats.analDate.day = 9\n"
         "\t\tAnalStats.analTime.hour = 13\n"
         "\t\tAnalStats.analTime.minute = 5\n"
         "\t\tAnalStats.analTime.second = 59\n"
         "\t\tAnalStats.analTime.hsecond = 99\n"
         "\t\tAnalStats.fullRange = 1\n"
         "\t\tAnalStats.analStartPt = 900\n"
         "\t\tAnalStats.analStopPt = 7100\n"
         "\t\tAnalStats.baselined = 1\n"
         "\t\tAnalStats.multicomped = 1\n"
         "\t\tAnalStats.normalized = 0\n"
         "\t\tAnalStats.smoothValue = 2\n"
         "\t\tAnalStats.minPeakWidth = 3\n"
         "\t\tAnalStats.allSizes = 1\n"
         "\t\tAnalStats.startSize = 50\n"
         "\t\tAnalStats.stopSize = 400\n"
         "\t\tAnalStats.paramName = Default params\n"
         "\t\tAnalStats.stdName = " +
         std::string(64, 'S') +
         "\n"
         "\t\tAnalStats.paramModDate = -1\n"
         "\t\tAnalStats.stdModDate = 70000\n"
         "\t\tAnalStats.paramDfltIndex = 2\n"
         "\t\tAnalStats.stdDfltIndex = -3\n"
         "\t\tAnalStats.dyeStdNum = 4\n"
         "\t\tAnalStats.pkThresholds = 75\n"
         "\t\tAnalStats.sizeMethod = 1\n"
         "\t\tAnalStats.pkCorrMethod = 2\n"
         "\t\tAnalStats.corrLimit = 3\n"
         "\t\tAnalStats.numDyeStdPks = 16\n"
         "\t\tAnalStats.numDefStdPks = 17\n"
         "\t\tAnalStats.numMatchedPks = 15\n"
         "     PK_# = 1\n"
         "     PEAK structure (each element is byte swapped)\n"
         "\t\tPeakData.position = 1234\n"
         "\t\tPeakData.height = -5\n"
         "\t\tPeakData.beginPos = 1200\n"
         "\t\tPeakData.endPos = 1270\n"
         "\t\tPeakData.beginHt = 10\n"
         "\t\tPeakData.endHt = 12\n"
         "\t\tPeakData.area = 99999\n"
         "\t\tPeakData.volume = -2\n"
         "\t\tPeakData.fragSize = 123.5\n"
         "\t\tPeakData.isEdited = 1\n"
         "\t\tPeakData.label = peak-A\n";
    // One block per dye up to the Dye# count of 2, then a block for dye 100; SdCs gives one line
    // per value, up to the SdNm count.
    s += "\n     Tags for dye 1\n"
         "     SdOk = 1\n"
         "     SdNm = 3\n"
         "     SdCs 1 = 1\n"
         "     SdCs 2 = 200\n"
         "     SdCs 3 = 3\n"
         "     SdIC = Y\n"
         "     SdSM = 250\n"
         "     Sd#P = 16\n"
         "     SdPk structure (each element is byte swapped)\n"
         "\t\tPeakDefinition.pkSize = 35\n"
         "\t\tPeakDefinition.pkPosition = 1500\n"
         "\t\tPeakDefinition.pkHeight = 800\n";
    // Dye 2 has no SdNm: the count 3 of dye 1 still applies.
    s += "\n     Tags for dye 2\n" + NotFound("SdOk") + NotFound("SdNm") + NotFound("SdCs") + NotFound("SdIC") +
         NotFound("SdSM") + NotFound("Sd#P") +
         "     SdPk structure (each element is byte swapped)\n"
         "\t\tPeakDefinition.pkSize = -1\n"
         "\t\tPeakDefinition.pkPosition = 70000\n"
         "\t\tPeakDefinition.pkHeight = 0\n";
    // SdNm 100 is 2 but only one value is stored, so SdCs 2 shows 0.
    s += "\n     Tags for dye 100\n" + NotFound("SdOk") + "     SdNm = 2\n     SdCs 1 = 9\n     SdCs 2 = 0\n" +
         NotFound("SdIC") + NotFound("SdSM") + NotFound("Sd#P") + NotFound("SdPk");
    // The off-scale record comes last, after the dye blocks.
    s += "     OffS structure (each element is byte swapped)\n"
         "\t\tOffscaleRgnRec.startPt = 5000\n"
         "\t\tOffscaleRgnRec.stopPt = 0\n";
    return s;
}

TEST_F(TesselReport, FullFormInBothByteOrders) {
    // Records are stored big-endian whatever the file's byte order, so a
    // little-endian file gives the same report.
    for (int16_t swap : {4, 1}) {
        // The byte orders 4 and 1 are both handed to TraceBuilder, and each must give the same
        // text.
        SCOPED_TRACE(swap);
        std::string path = m_dir / ("full" + std::to_string(swap) + ".fsa");
        {
            TraceBuilder b(path, swap);
            FullFormEntries(b);
            ASSERT_EQ(b.status(), 0);
        }
        Outcome r = Run(path);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, "");
        // The records are written big-endian in both files, so one expected text serves both byte
        // orders.
        EXPECT_EQ(r.console, FullFormText());
    }
}

TEST_F(TesselReport, FullFormOfAFileWithoutTagsEndsAtDye100) {
    // No Dye#: one block, for dye 100; without SdNm 100 the count is 0 and
    // the SdCs request of that block fails, which ends the report.
    std::string path = m_dir / "bare.fsa";
    {
        TraceBuilder b(path);
        b.Shorts("DATA", 1, {8, 9});
        ASSERT_EQ(b.status(), 0);
    }
    // Only DATA 1 is stored, so nearly every lookup gives TAG NOT FOUND; the sections are the same
    // as in the full form.
    std::string expected = Section("1.1 GENERAL INFORMATION") + NotFound("MCHN") + NotFound("MODL") +
                           NotFound("SVER1") + NotFound("SVER2") + NotFound("CpEP") + Section("1.2 RUN INFORMATION");
    for (const char* tag : {"EVNT", "RUNT", "RUND"})
        for (int n = 1; n <= 4; ++n) expected += NotFound(std::string(tag) + " " + std::to_string(n));
    expected += NotFound("Rate") + NotFound("Scan") + NotFound("SCAN") + NotFound("LNTD") +
                Section("1.3 SEPARATION MEDIUM INFORMATION") + NotFound("SMLt") + NotFound("SMED") + NotFound("GTyp") +
                Section("1.4 SAMPLE SOURCE INFORMATION") + NotFound("NAVG") + NotFound("TRKC") + NotFound("TRKP") +
                NotFound("NLNE") + NotFound("LANE") + NotFound("TUBE") + Section("1.5 MOBILITY INFORMATION") +
                Section("1.6 DYE AND FILTER INFORMATION") + NotFound("DyeN") + NotFound("Dye#") + NotFound("DySN") +
                NotFound("DyeB") + Section("1.7 MULTICOMPONENT MATRIX INFORMATION") +
                Section("1.8 SIZE STANDARD INFORMATION") + NotFound("StdF") + NotFound("Std#") + NotFound("StdP") +
                Section("1.9 ANALYSIS PARAMETERS INFORMATION") + NotFound("APFN 1") + NotFound("PRMS") +
                NotFound("PRMV") + Section("1.10 AUTO ANALYSIS INFORMATION") + NotFound("ACel") + NotFound("PCel") +
                Section("1.11 SAMPLE INFORMATION") + NotFound("CTTL") + NotFound("SMPL") + NotFound("CMNT") +
                NotFound("SpNm") + Section("1.12 MODULE FILE INFORMATION") + NotFound("MODF") +
                Section("1.13 COLLECTION SETTINGS INFORMATION");
    for (const char* tag : {"EPVt", "EPCr", "EPPr", "InSc", "InVt", "Tmpr", "LsrP"}) expected += NotFound(tag);
    // Two DATA 1 values are padded with -999 to five.
    expected += Section("1.14 ELECTROPHORESIS AND TEMPERATURE INFORMATION") +
                "     totalScans = 2 \n     DATA1 = 8 9 -999 -999 -999\n";
    for (int n = 2; n <= 8; ++n) expected += NotFound("DATA" + std::to_string(n));
    // The text ends with the SdNm line of dye 100, and the status is still 0.
    expected += NotFound("OfSc") + Section("1.15 ANALYZED DATA INFORMATION") + NotFound("OFFS") + NotFound("ScSt") +
                NotFound("AOFF") + NotFound("STAT") + NotFound("PK_#") + NotFound("PEAK") +
                "\n     Tags for dye 100\n" + NotFound("SdOk") + NotFound("SdNm");
    Outcome r = Run(path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, expected);
}

TEST_F(TesselReport, ShortFormStopsWithoutRawData) {
    // The entry information of DATA 1 is required in both forms.
    std::string path = m_dir / "nodata.fsa";
    {
        TraceBuilder b(path);
        b.PString("PDMF", 1, "m");
        ASSERT_EQ(b.status(), 0);
    }
    Outcome r = Run(path);
    // A report that stops for want of DATA 1 still returns 0; the short form leaves out sections
    // 1.7, 1.8, 1.10 and 1.13 altogether.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, Section("1.1 GENERAL INFORMATION") + Section("1.2 RUN INFORMATION") +
                             Section("1.3 SEPARATION MEDIUM INFORMATION") + Section("1.4 SAMPLE SOURCE INFORMATION") +
                             Section("1.5 MOBILITY INFORMATION") + "     PDMF 1 = m\n" +
                             Section("1.6 DYE AND FILTER INFORMATION") +
                             Section("1.9 ANALYSIS PARAMETERS INFORMATION") + Section("1.11 SAMPLE INFORMATION") +
                             Section("1.12 MODULE FILE INFORMATION") +
                             Section("1.14 ELECTROPHORESIS AND TEMPERATURE INFORMATION"));
}

TEST_F(TesselReport, DyeBlocksFollowDyeCountAndLimitSdCsTo32) {
    std::string path = m_dir / "dyes.fsa";
    std::string values;
    // Forty distinct byte values, i * 3, all small enough to fit a char.
    for (int i = 0; i < 40; ++i) values += static_cast<char>(i * 3);
    {
        TraceBuilder b(path);
        b.Shorts("DATA", 1, {1});
        b.Shorts("Dye#", 1, {4});
        // SdNm asks for 40 values, but a block shows at most 32.
        b.Shorts("SdNm", 1, {40});  // more than the 32 values a block can show
        b.Raw("SdCs", 1, TD_TYPE_BYTE, values);
        ASSERT_EQ(b.status(), 0);
    }
    Outcome r = Run(path);
    EXPECT_EQ(r.status, 0);
    std::string dyeLines, sdcs;
    std::istringstream lines(r.console);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 tests for a prefix; substr(18) drops the 18-character "     Tags
        // for dye " and keeps the dye number.
        if (line.rfind("     Tags for dye ", 0) == 0) dyeLines += line.substr(18) + ",";
        if (line.rfind("     SdCs ", 0) == 0) sdcs += line + "\n";
    }
    // The Dye# count of 4 gives blocks 1 to 4, then 100.
    EXPECT_EQ(dyeLines, "1,2,3,4,100,");
    std::string expected;
    // The first 32 stored values, (j - 1) * 3 for j from 1.
    for (int j = 1; j <= 32; ++j)
        expected += "     SdCs " + std::to_string(j) + " = " + std::to_string((j - 1) * 3) + "\n";
    // Dyes 2, 3, 4 and 100 keep the count and have no SdCs entry.
    for (int k = 0; k < 4; ++k) expected += NotFound("SdCs");
    EXPECT_EQ(sdcs, expected);
    // The full report ends with the off-scale record, four spaces in.
    const std::string tail = NotFound("SdPk") + "    OffS : TAG NOT FOUND\n";
    ASSERT_GE(r.console.size(), tail.size());
    EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail);
}

TEST_F(TesselReport, AnEntryWithoutDataEndsTheReport) {
    // MCHN exists but holds no data: the report ends right after the first
    // section header, in either form; the file is still closed normally.
    for (bool mobility : {false, true}) {
        SCOPED_TRACE(mobility);
        std::string path = m_dir / (mobility ? "empty_s.fsa" : "empty_f.fsa");
        {
            TraceBuilder b(path);
            b.PString("MCHN", 1, "x");
            b.Shorts("DATA", 1, {1});
            if (mobility) b.PString("PDMF", 1, "m");
            ASSERT_EQ(b.status(), 0);
        }
        // Set the data size of the MCHN entry (directory at 128) to 0.
        std::string bytes = ReadFile(path);
        // The directory begins at 128, so the name is searched for from there onward.
        size_t at = bytes.find("MCHN", 128);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at + 16, 4, std::string(4, '\0'));
        WriteFile(path, bytes);
        Outcome r = Run(path);
        // Ending the report early still returns 0 and prints no error.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, "");
        EXPECT_EQ(r.console, Section("1.1 GENERAL INFORMATION"));
    }
}

TEST_F(TesselReport, MissingFileReportsOpenAndCloseFailures) {
    std::string path = m_dir / "missing.fsa";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A null writer is accepted; only the two error lines reach standard error.
    int status = RXIFDumpTessel(path.c_str(), nullptr);
    std::fflush(stdout);
    std::string console = testing::internal::GetCapturedStdout();
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    EXPECT_EQ(console, "");
    // The failed open gives status 2 in its message, and the close that follows it fails with
    // -10010.
    EXPECT_EQ(errors, "Error: 2 opening input file: " + path + "\nError: -10010 closing input file: " + path + "\n");
}

TEST_F(TesselReport, WorksWithoutWriter) {
    std::string path = m_dir / "nowriter.fsa";
    {
        TraceBuilder b(path);
        b.PString("PDMF", 1, "m");
        b.PString("MCHN", 1, "Unit");
        b.Shorts("DATA", 1, {1});
        ASSERT_EQ(b.status(), 0);
    }
    testing::internal::CaptureStdout();
    // Without a writer the report still goes to standard output, and the properties lines are not
    // printed.
    int status = RXIFDumpTessel(path.c_str(), nullptr);
    std::fflush(stdout);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    const std::string start = "\n1.1 GENERAL INFORMATION \n     MCHN = Unit\n\n1.2 RUN INFORMATION \n";
    EXPECT_EQ(console.substr(0, start.size()), start);
}

TEST(MyPrintf, WritesConsoleAndStreamAndCutsLongLines) {
    TempDir dir;
    std::string path = dir / "out.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::string longText(1000, 'x');
    testing::internal::CaptureStdout();
    // myprintf formats like printf and writes the result both to standard output and to f.
    myprintf(f, "%s=%d\n", "value", 42);
    myprintf(f, "%s|%s", longText.c_str(), "tail");  // cut to 511 characters
    myprintf(f, nullptr);                            // writes nothing
    myprintf(nullptr, "console only\n");
    std::fflush(stdout);
    std::string console = testing::internal::GetCapturedStdout();
    std::fclose(f);
    // Of the 1000 x characters and the tail, only the first 511 characters are kept, so "|tail" is
    // lost.
    std::string cut(511, 'x');
    EXPECT_EQ(console, "value=42\n" + cut + "console only\n");
    // A null format adds nothing to the file, and a null stream writes to the console alone.
    EXPECT_EQ(ReadFile(path), "value=42\n" + cut);
}

}  // namespace
