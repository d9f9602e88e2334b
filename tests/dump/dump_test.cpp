// Whole outputs of the generic dump for small crafted files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "dorovodoz/dump/rxif_dump.h"
#include "dorovodoz/output/output.h"
#include "support/trace_fixtures.h"

using namespace dz::test;

namespace {

// Brace lists such as {1, 1, 0} set verbose, header and printChars in that order; {} leaves all
// three off.
struct Flags {
    int verbose = 0, header = 0, printChars = 0;
};

// Everything one dump leaves behind: the return code, captured stdout and stderr, and the .txt and
// .xml files read back afterwards.
struct Result {
    int status = -1;
    std::string console, text, xml, errors;
    int fd = -1;  // the descriptor the dump's file received
};

// Captures stdout and stderr around one dump into outDir, then reads back the two files named
// after the input's base name; a null selection calls RXIFDump and any other calls
// RXIFDumpSelected.
Result RunDump(const std::string& input, const std::string& outDir, Flags f, const TagSelection* selection = nullptr) {
    Result r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        // The writer lives in an inner block, so it is destroyed before the captures end and
        // before the output files are read back.
        CDORovodozOutput w;
        w.Init(1, 1, 0, f.verbose, 0, f.header, f.printChars, CString(outDir), CString(), input.c_str());
        // POSIX open returns the lowest free descriptor; closing it again frees that number, so
        // the dump's own open gets the same one, which VerboseXmlWithHeader expects as
        // OS_Reference_Number.
        r.fd = ::open("/dev/null", O_RDONLY);  // the lowest free descriptor, next in line for the dump
        ::close(r.fd);
        r.status = selection ? RXIFDumpSelected(input.c_str(), &w, selection, nullptr) : RXIFDump(input.c_str(), &w);
    }
    // Buffered stdout must reach the capture before GetCapturedStdout ends it, or the tail of the
    // console text would be lost.
    std::fflush(stdout);
    r.console = testing::internal::GetCapturedStdout();
    r.errors = testing::internal::GetCapturedStderr();
    // If the input has no slash, rfind returns npos and npos + 1 wraps to 0, so the whole name is
    // kept; "/tmp/x/small.fsa" becomes outDir + "/small.fsa", and ".txt" and ".xml" are appended.
    std::string base = outDir + "/" + input.substr(input.rfind('/') + 1);
    r.text = ReadFile(base + ".txt");
    r.xml = ReadFile(base + ".xml");
    return r;
}

// Expected text property block; exists is false when the input file is absent, which drops the
// last-modified line.
std::string Properties(const std::string& source, bool exists = true) {
    std::string s =
        "Creator: Tracelet 1.0\nDate_Created: " + std::string(kFixedCtime) + "\nData_Source: " + source + "\n";
    if (exists) s += "Data_Source_Last_Modified: " + std::string(kFixedCtime) + "\n";
    return s;
}

// Same block in XML; it ends after </Properties> and leaves RX_Root open, so callers append the
// rest and the closing tag.
std::string XmlProperties(const std::string& source, bool exists = true) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RX_Root>\n<Properties>\n"
        "<Creator>Tracelet 1.0</Creator>\n<Date_Created>" +
        std::string(kFixedCtime) + "</Date_Created>\n<Data_Source>" + source + "</Data_Source>\n";
    if (exists) s += "<Data_Source_Last_Modified>" + std::string(kFixedCtime) + "</Data_Source_Last_Modified>\n";
    return s + "</Properties>\n";
}

class DumpOutput : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixing the clock before any dump makes Date_Created equal kFixedCtime.
        UseFixedClock();
        m_out = m_dir / "out";
        ::mkdir(m_out.c_str(), 0777);
    }

    // One entry of each kind; data blocks land at 1024 (CMNT), 1034 (DATA), 1040 (NOIS).
    std::string Crafted(int16_t swap = 4, const std::string& name = "small.fsa") {
        // Ten entries are written, so the verbose header expects Directory_Elements 10; swap is
        // passed through and shows up as SwapSize.
        std::string path = m_dir / name;
        TraceBuilder b(path, swap);
        // Nine characters, which the rows report as 10 elements and 10 bytes.
        b.PString("CMNT", 1, "a<b & 50%");
        // Three shorts give 6 bytes in the Size column.
        b.Shorts("DATA", 1, {10, -2, 7});
        double noise = 1.0;
        // The dump shows this entry's type as Unknown and prints its data offset, 1040 = 0x410,
        // instead of the value; 1040 + 8 bytes is the 1048 reported as Next_Free_Position.
        b.Put("NOIS", 1, 8, 8, 1, &noise, 8);
        b.Bytes("PBAS", 1, TD_TYPE_CHAR, "xyz");
        // The length constructor keeps the embedded NUL, so the entry holds 3 bytes, printed as
        // "120 0 122", or as "x.z" with printChars.
        b.Bytes("PCON", 1, TD_TYPE_CHAR, std::string("x\0z", 3));
        b.Dates("RUND", 1, {{2006, 5, 17}});
        // The row shows the first three bytes, 0x0e 0x03 0x09, as 14:3:9.
        b.Put("RUNT", 1, TD_TYPE_TIME, 4, 1, "\x0e\x03\x09\x32", 4);
        b.Floats("Rate", 1, {0.25f});
        b.Bytes("Satd", 1, TD_TYPE_BYTE, "\xff");
        b.Put("UDEF", 1, TD_TYPE_USER, 3, 1, "\x01\x02\x03", 3);
        // EXPECT rather than ASSERT, because ASSERT_* can only be used in a function returning
        // void.
        EXPECT_EQ(b.status(), 0);
        EXPECT_EQ(b.Close(), 0);
        // The mtime is set so Data_Source_Last_Modified also equals kFixedCtime.
        SetMtime(path);
        return path;
    }

    TempDir m_dir;
    std::string m_out;
};

// Non-verbose rows in directory order, shared by several tests; the columns are tag, number, type,
// elements, size in bytes and data.
const char* const kTextRows =
    "CMNT\t1\tpString\t10\t10\t\"a<b & 50%\"\n"
    "DATA\t1\tshort\t3\t6\t10 -2 7\n"
    "NOIS\t1\tUnknown\t1\t8\t1040 [0x410]\n"
    "PBAS\t1\tchar\t3\t3\txyz\n"
    "PCON\t1\tchar_byte\t3\t3\t120 0 122\n"
    "RUND\t1\tdate\t1\t4\t5/17/2006\n"
    "RUNT\t1\ttime\t1\t4\t14:3:9\n"
    "Rate\t1\tfloat\t1\t4\t0.25\n"
    "Satd\t1\tbyte\t1\t1\t255\n"
    "UDEF\t1\tuser_defined\t1\t3\t1 2 3\n";

// A null description leaves out the Description element, as non-verbose dumps do; value must
// already be XML-escaped by the caller.
std::string XmlTag(const char* name, const char* description, const char* type, int count, int size,
                   const char* value) {
    std::string s = std::string("<Tag>\n<Name>") + name + "</Name>\n<ID>1</ID>\n";
    if (description) s += std::string("<Description>") + description + "</Description>\n";
    return s + "<Type>" + type + "</Type>\n<Elements>" + std::to_string(count) + "</Elements>\n<Size>" +
           std::to_string(size) + "</Size>\n<Value>" + value + "</Value>\n</Tag>\n";
}

}  // namespace

TEST_F(DumpOutput, TextFormIsIdenticalOnConsoleAndFile) {
    std::string input = Crafted();
    Result r = RunDump(input, m_out, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
    // Without verbose or header, the text holds only properties, the column line and the rows, and
    // the console gets exactly the same bytes.
    std::string expected = Properties(input) + "Tag\tID\tType\tElements\tSize(bytes)\t\t\tData\n" + kTextRows;
    EXPECT_EQ(r.text, expected);
    EXPECT_EQ(r.console, expected);
}

TEST_F(DumpOutput, SelectionKeepsTheNamedEntriesInDirectoryOrder) {
    std::string input = Crafted();
    TagSelection selection;
    // Satd has no number 2 in the file, so it selects nothing; DATA and RUND still come out in
    // directory order, not in the order listed.
    ASSERT_EQ(TagSelection::Parse("RUND.1,DATA,Satd.2", &selection, nullptr), 0);
    Result r = RunDump(input, m_out, {}, &selection);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text, Properties(input) +
                          "Tag\tID\tType\tElements\tSize(bytes)\t\t\tData\n"
                          "DATA\t1\tshort\t3\t6\t10 -2 7\n"
                          "RUND\t1\tdate\t1\t4\t5/17/2006\n");
    EXPECT_TRUE(XmlParses(m_out + "/small.fsa.xml"));
    // An empty selection is the whole dump.
    TagSelection none;
    // The same output directory is reused, so this run overwrites the files of the selected run.
    Result all = RunDump(input, m_out, {}, &none);
    EXPECT_NE(all.text.find(kTextRows), std::string::npos);
}

TEST_F(DumpOutput, VerboseXmlWithHeader) {
    std::string input = Crafted();
    Result r = RunDump(input, m_out, {1, 1, 0});
    EXPECT_EQ(r.status, 0);
    // The descriptor number comes from RunDump's probe, since the dump reports the descriptor it
    // opened.
    std::string expected =
        XmlProperties(input) + "<Header>\n<Version>101</Version>\n<ByteOrder>RXIF</ByteOrder>\n" +
        "<OS_Reference_Number>" + std::to_string(r.fd) + "</OS_Reference_Number>\n" +
        "<Directory_Tag_Name>tdir</Directory_Tag_Name>\n<Directory_Tag_Number>1</Directory_Tag_Number>\n"
        "<Directory_Type>Directory (1023)</Directory_Type>\n<Directory_Elements>10</Directory_Elements>\n"
        "<SwapSize>4</SwapSize>\n<Access_Mode>32768</Access_Mode>\n<Next_Free_Position>1048</Next_Free_Position>\n"
        "<File_Extend>256</File_Extend>\n<Dir_Extend>16</Dir_Extend>\n<Next_File>0</Next_File>\n</Header>\n"
        "<Data>\n" +
        XmlTag("CMNT", "Comment about sample", "pString", 10, 10, "\"a&lt;b &amp; 50%\"") +
        XmlTag("DATA", "Raw data for dye 1", "short", 3, 6, "10 -2 7") +
        XmlTag("NOIS", "Estimated noise level for each dye", "Unknown", 1, 8, "1040 [0x410]") +
        XmlTag("PBAS", "Array of basecalls, as edited by the user", "char", 3, 3, "xyz") +
        XmlTag("PCON", "Quality values, as edited by the user", "char_byte", 3, 3, "120 0 122") +
        XmlTag("RUND", "Run Start date", "date", 1, 4, "5/17/2006") +
        XmlTag("RUNT", "Run Start time", "time", 1, 4, "14:3:9") +
        XmlTag("Rate", "Scan rate in milliseconds per scan", "float", 1, 4, "0.25") +
        XmlTag("Satd", "List of scans flagged as saturated", "byte", 1, 1, "255") +
        XmlTag("UDEF", "User-defined data", "user_defined", 1, 3, "1 2 3") + "</Data>\n</RX_Root>\n";
    EXPECT_EQ(r.xml, expected);
    EXPECT_TRUE(XmlParses(m_out + "/small.fsa.xml"));
    // The text form gets the header lines and a Description column.
    EXPECT_NE(r.text.find("Version: 101\nByteOrder: RXIF\n"), std::string::npos);
    // Verbose text inserts a Description column, quoted, between ID and Type.
    EXPECT_NE(r.text.find("Tag\tID\tDescription\tType\tElements\tSize(bytes)\t\t\tData\n"
                          "CMNT\t1\t\"Comment about sample\"\tpString\t10\t10\t\"a<b & 50%\"\n"),
              std::string::npos);
}

TEST_F(DumpOutput, PrintCharsShowsCharactersInTextBytesInXml) {
    std::string input = Crafted();
    Result r = RunDump(input, m_out, {0, 0, 1});
    std::string rows = kTextRows;
    // 30 is the length of the replaced PCON row without its newline: 4+1+1+1+9+1+1+1+1+1+9.
    rows.replace(rows.find("PCON\t1\tchar_byte\t3\t3\t120 0 122"), 30, "PCON\t1\tchar\t3\t3\tx.z");
    EXPECT_EQ(r.text, Properties(input) + "Tag\tID\tType\tElements\tSize(bytes)\t\t\tData\n" + rows);
    // No description is passed because verbose is off; the XML keeps char_byte and numbers
    // whatever printChars says.
    EXPECT_NE(r.xml.find(XmlTag("PCON", nullptr, "char_byte", 3, 3, "120 0 122")), std::string::npos);
    EXPECT_TRUE(XmlParses(m_out + "/small.fsa.xml"));
}

TEST_F(DumpOutput, EveryByteOrderDumpsTheSameValues) {
    std::string reference;
    // Swap sizes 4, 2 and 1; the first run sets the reference and the others must match it.
    for (int16_t swap : {4, 2, 1}) {
        std::string input = Crafted(swap, "order" + std::to_string(swap) + ".fsa");
        Result r = RunDump(input, m_out, {1, 0, 0});
        ASSERT_EQ(r.status, 0);
        // Comparison starts at the column line, because the property block names a different
        // Data_Source path in each run.
        std::string body = r.text.substr(r.text.find("Tag\tID"));
        if (reference.empty()) reference = body;
        EXPECT_EQ(body, reference) << "swap size " << swap;
    }
}

TEST_F(DumpOutput, MissingFileAndBadMagic) {
    struct Case {
        const char* name;
        std::string bytes;  // empty: no file at all
        const char* errors;
    } cases[] = {
        {"missing.fsa", "", "Error 2 opening file\nError -10010 closing file\n"},
        {"magic.fsa", std::string(200, 'Z'), "Error -10013 opening file\nError -10010 closing file\n"},
    };
    // Both cases return 2 and report a closing error after the opening one; the text holds only
    // properties, and the XML closes RX_Root with no Data element.
    for (const Case& c : cases) {
        std::string input = m_dir / c.name;
        // An empty byte string means no file is written, and so no mtime is set and the
        // last-modified line is absent.
        if (!c.bytes.empty()) {
            WriteFile(input, c.bytes);
            SetMtime(input);
        }
        Result r = RunDump(input, m_out, {1, 1, 0});
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.errors, c.errors) << c.name;
        EXPECT_EQ(r.text, Properties(input, !c.bytes.empty())) << c.name;
        EXPECT_EQ(r.xml, XmlProperties(input, !c.bytes.empty()) + "</RX_Root>\n") << c.name;
    }
}

TEST_F(DumpOutput, EntryWithoutDataStopsTheDirectory) {
    std::string input = Crafted();
    std::string bytes = ReadFile(input);
    Put32(bytes, 128 + 28 + 16, 0);  // DATA 1 (second slot) now holds 0 bytes
    WriteFile(input, bytes);
    SetMtime(input);
    Result r = RunDump(input, m_out, {});
    // The dump still returns 0 though it stops at the failed entry; the tag name is printed as its
    // integer value.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors,
              "TDGetData Failed! Error = -10002 \nError reading Tag Entry: " + std::to_string(TDTagName("DATA")) +
                  "\nError -10023 dumping directory\nError -10023 dumping file\n");
    EXPECT_EQ(r.text, Properties(input) + "Tag\tID\tType\tElements\tSize(bytes)\t\t\tData\n" +
                          "CMNT\t1\tpString\t10\t10\t\"a<b & 50%\"\n");
    // The failed entry leaves an empty Tag element, and the XML still parses.
    EXPECT_EQ(r.xml, XmlProperties(input) + "<Data>\n" +
                         XmlTag("CMNT", nullptr, "pString", 10, 10, "\"a&lt;b &amp; 50%\"") +
                         "<Tag>\n</Tag>\n</Data>\n</RX_Root>\n");
    EXPECT_TRUE(XmlParses(m_out + "/small.fsa.xml"));
}

// A directory out of order is dumped whole, slot by slot, though lookups by
// name would miss some of its entries.
TEST_F(DumpOutput, UnsortedDirectoryIsDumpedWhole) {
    std::string input = Crafted();
    std::string bytes = ReadFile(input);
    const auto* at = reinterpret_cast<const uint8_t*>(bytes.data()) + 6 + 20;  // the directory's offset
    // The four bytes are read most significant first to get the directory's offset in the file.
    const size_t directory = (size_t{at[0]} << 24) | (size_t{at[1]} << 16) | (size_t{at[2]} << 8) | at[3];
    // Each directory slot is 28 bytes; slot 9 is the tenth and last, UDEF.
    const std::string first = bytes.substr(directory, 28), last = bytes.substr(directory + 9 * 28, 28);
    bytes.replace(directory, 28, last);  // UDEF first, CMNT last
    bytes.replace(directory + 9 * 28, 28, first);
    WriteFile(input, bytes);
    SetMtime(input);
    Result r = RunDump(input, m_out, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
    std::string rows = kTextRows;
    // rfind starts at size - 2 to skip the final newline, so lastRow is the start of the UDEF row;
    // reordered is UDEF, the eight middle rows, then CMNT.
    const size_t secondRow = rows.find('\n') + 1, lastRow = rows.rfind('\n', rows.size() - 2) + 1;
    std::string reordered =
        rows.substr(lastRow) + rows.substr(secondRow, lastRow - secondRow) + rows.substr(0, secondRow);
    EXPECT_EQ(r.text, Properties(input) + "Tag\tID\tType\tElements\tSize(bytes)\t\t\tData\n" + reordered);
}

// A dump into memory sinks holds exactly the bytes of the console and the
// files, and touches neither.
TEST_F(DumpOutput, MemorySinksTakeTheWholeDump) {
    std::string input = Crafted();
    // These flags give the same Init arguments as the sink run below, apart from the output
    // directory.
    Result files = RunDump(input, m_out, {1, 0, 1});
    auto console = std::make_shared<CMemorySink>();
    auto text = std::make_shared<CMemorySink>();
    auto xml = std::make_shared<CMemorySink>();
    // Stdout is captured only to show that the console sink takes everything and nothing reaches
    // the real stdout.
    testing::internal::CaptureStdout();
    int status;
    {
        CDORovodozOutput w;
        w.SetConsoleSink(console);
        w.SetTextSink(text);
        w.SetXMLSink(xml);
        w.Init(1, 1, 0, 1, 0, 0, 1, CString(m_dir / "elsewhere"), CString(), input.c_str());
        status = RXIFDump(input.c_str(), &w);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(status, 0);
    // The output directory is never created when text and XML go to sinks.
    EXPECT_FALSE(Exists(m_dir / "elsewhere"));
    EXPECT_EQ(console->Text(), files.console);
    EXPECT_EQ(text->Text(), files.text);
    EXPECT_EQ(xml->Text(), files.xml);
}

// Whatever bytes a file holds, the XML is well-formed UTF-8; the text form
// keeps the bytes as they are.
TEST_F(DumpOutput, HostileBytesStayWellFormed) {
    std::string input = m_dir / "hostile.fsa";
    {
        TraceBuilder b(input);
        // With the explicit length of 28 the bytes are taken as written; in the text form below
        // the same bytes appear between quotes, 30 bytes in all.
        b.PString("CMNT", 1, std::string("ctl\x01\x1f tab\t caf\xc3\xa9 \x93q\x94 \x81 \xff <&>", 28));
        // The explicit 12 keeps the NUL and what follows in the entry; the expected XML value ends
        // at the '!' just before the NUL.
        b.Bytes("RMdN", 1, TD_TYPE_CSTRING, std::string("\xef\xbf\xbe\xed\xa0\x80!\0tail", 12));
        // An unknown tag name, under number 2, gets the description n/a in the verbose XML, and
        // its name is escaped like a value.
        b.Shorts("A<&\xe9", 2, {1});
        ASSERT_EQ(b.status(), 0);
    }
    SetMtime(input);
    Result r = RunDump(input, m_out, {1, 0, 0});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(XmlParses(m_out + "/hostile.fsa.xml"));
    EXPECT_NE(r.xml.find("<Name>A&lt;&amp;\xc3\xa9</Name>\n<ID>2</ID>\n<Description>n/a</Description>"),
              std::string::npos);
    // A text that is not UTF-8 throughout is Windows-1252 throughout, the
    // UTF-8 sequence in it too.
    EXPECT_NE(r.xml.find("<Value>\"ctl.. tab\t caf\xc3\x83\xc2\xa9 \xe2\x80\x9cq\xe2\x80\x9d . \xc3\xbf "
                         "&lt;&amp;&gt;\"</Value>"),
              std::string::npos)
        << r.xml;
    // A surrogate is no UTF-8: the text is Windows-1252, byte by byte.
    EXPECT_NE(r.xml.find("<Value>\"\xc3\xaf\xc2\xbf\xc2\xbe\xc3\xad\xc2\xa0\xe2\x82\xac!\"</Value>"),
              std::string::npos);
    EXPECT_NE(r.text.find(std::string("\"ctl\x01\x1f tab\t caf\xc3\xa9 \x93q\x94 \x81 \xff <&>\"", 30)),
              std::string::npos)
        << r.text;
}

// RXIFDumpEx tells what RXIFDump's result does not: where the dump stopped.
TEST_F(DumpOutput, ExtendedResultSaysWhereTheDumpStopped) {
    const std::string input = Crafted();
    const std::string good = ReadFile(input);
    struct Case {
        const char* what;
        std::string bytes;  // empty: no file
        RXIFDumpResult want;
    };
    // Copies the good file and overwrites one 32-bit field at the given offset.
    auto with = [&](size_t at, uint32_t value) {
        std::string b = good;
        Put32(b, at, value);
        return b;
    };
    auto v2 = good;
    // This 16-bit change at offset 4 gives the case that expects TDERR_NO_DIRECTORY with no
    // entries dumped.
    Put16(v2, 4, 2);
    const int32_t data = TDTagName("DATA");
    // The whole file expects 10 dumped entries; the two damaged-second-slot cases stop on DATA
    // number 1 with one entry dumped.
    const Case cases[] = {
        {"whole file", good, {0, 0, 0, 0, 0, 0, 10, 0}},
        {"missing file", "", {ENOENT, 0, 0, 0, 0, 0, 0, TDERR_NOT_OPEN}},
        {"second entry beyond the end",
         with(128 + 28 + 20, 0x00100000),
         {0, 0, TDERR_NOT_FOUND, TDERR_BAD_SIZE, data, 1, 1, 0}},
        {"second entry without data", with(128 + 28 + 16, 0), {0, 0, TDERR_NOT_FOUND, TDERR_BAD_MAXLEN, data, 1, 1, 0}},
        {"no directory", v2, {0, 0, TDERR_NO_DIRECTORY, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = m_dir / "ex.fsa";
        // Removing the file first keeps an earlier case's file from turning "missing file" into an
        // existing one.
        std::remove(path.c_str());
        if (!c.bytes.empty()) WriteFile(path, c.bytes);
        RXIFDumpResult r;
        // Filling with 0x55 makes any field the call leaves unset fail its comparison instead of
        // matching a zero by chance.
        std::memset(&r, 0x55, sizeof r);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status;
        {
            CDORovodozOutput w;
            w.Init(0, 0, 0, 0, 1, 0, 0, CString(), CString(), path.c_str());
            status = RXIFDumpEx(path.c_str(), &w, &r);
        }
        // The captured text is discarded; these calls only end the captures.
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        // The expected status is 2 exactly when the close step failed, as for the missing file,
        // and 0 otherwise.
        EXPECT_EQ(status, c.want.closeStatus != 0 ? 2 : 0);
        EXPECT_EQ(r.openStatus, c.want.openStatus);
        EXPECT_EQ(r.headerStatus, c.want.headerStatus);
        EXPECT_EQ(r.directoryStatus, c.want.directoryStatus);
        EXPECT_EQ(r.entryStatus, c.want.entryStatus);
        EXPECT_EQ(r.entryTagName, c.want.entryTagName);
        EXPECT_EQ(r.entryTagNumber, c.want.entryTagNumber);
        EXPECT_EQ(r.entriesDumped, c.want.entriesDumped);
        EXPECT_EQ(r.closeStatus, c.want.closeStatus);
    }
}
