// The output writer: destinations, element forms, XML safety and sharing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "dorovodoz/output/console.h"
#include "dorovodoz/output/output.h"
#include "platform/fs.h"
#include "support/trace_fixtures.h"

using namespace dz::test;

namespace {

// Fixture for the writer tests: each test runs with a fixed clock and its own temporary directory,
// and Console runs a body with stdout captured and returns exactly what it printed.
class Writer : public ::testing::Test {
protected:
    // The date lines the writer prints are compared byte for byte against fixed strings, so the
    // clock is fixed before every test.
    void SetUp() override { UseFixedClock(); }
    std::string Console(const std::function<void()>& body) {
        testing::internal::CaptureStdout();
        body();
        // Anything still held in stdout's buffer would be missing from the capture, so it is
        // flushed before the captured text is taken.
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    TempDir m_dir;
};

// The properties block every output starts with; the one %s takes the data source path as given to
// Init.
const char* const kProps = "Creator: Tracelet 1.0\nDate_Created: Tue Nov 14 22:13:20 2023\nData_Source: %s\n";

std::string PropsFor(const std::string& source) {
    // The 200 spare bytes hold the fixed text of kProps beside a path of any length, so snprintf
    // never has to cut the result.
    std::vector<char> buf(source.size() + 200);
    std::snprintf(buf.data(), buf.size(), kProps, source.c_str());
    return buf.data();
}

}  // namespace

// With the text and XML flags off, only calls that write text reach the console: XML-only calls
// and the element brackets print nothing, and no file is created.
TEST_F(Writer, WithoutFilesEverythingTextualGoesToTheConsole) {
    // The source is missing, so the properties block has no Data_Source_Last_Modified line, unlike
    // the tests that create and stamp their source.
    std::string source = m_dir / "none.fsa";  // does not exist
    std::string console = Console([&] {
        CDORovodozOutput w;
        w.Init(0, 0, 0, 0, 0, 0, 0, CString(), CString(), source.c_str());
        w.StartElement("Tag");
        w.PrintToXMLOnly("<%s>", "x");
        w.PrintXMLTagData(1, "%d", 5);
        w.PrintToAll("all ");
        w.PrintToTextOnly("%s=%d ", "n", 3);
        w.PrintTextTagData(1, "%u", 7u);
        w.EndElement("Tag");
    });
    // "n=3 " comes from PrintToTextOnly and " 7" from PrintTextTagData: a tag value at index 1 is
    // written with one leading space, while index 0 gets none.
    EXPECT_EQ(console, PropsFor(source) + "all n=3  7");
    EXPECT_FALSE(Exists(source + ".txt"));
    EXPECT_FALSE(Exists(source + ".xml"));
}

// A text file opened with the fifth flag set (console silenced) must hold the same bytes the
// console gets when no file is open.
TEST_F(Writer, SilentTextFileGetsWhatTheConsoleWould) {
    std::string source = m_dir / "s.fsa";
    WriteFile(source, "x");
    // SetMtime gives the existing source a known modification time, so its
    // Data_Source_Last_Modified line equals kFixedCtime.
    SetMtime(source);
    auto body = [&](CDORovodozOutput& w) {
        w.PrintElement("Version", "%hd", static_cast<short>(101));
        // On the text side PrintPlate writes the bare value and a tab, with no name, which is
        // where "A1\t" in the expected text comes from.
        w.PrintPlate("Well", "%s", "A1");
        // Indices 0, 1 and 2 give "0", " 10" and " 20", the leading space coming from the nonzero
        // index.
        for (int i = 0; i < 3; ++i) w.PrintTagData(i, "%d", i * 10);
        w.PrintToTextOnly("\n");
    };
    std::string console = Console([&] {
        CDORovodozOutput w;
        w.Init(0, 0, 0, 0, 0, 0, 0, CString(), CString(), source.c_str());
        body(w);
    });
    std::string quiet = Console([&] {
        CDORovodozOutput w;
        w.Init(1, 0, 0, 0, 1, 0, 0, CString(m_dir.path() + "/"), CString(), source.c_str());
        body(w);
    });
    EXPECT_EQ(quiet, "");
    std::string expected =
        PropsFor(source) + "Data_Source_Last_Modified: " + kFixedCtime + "\nVersion: 101\nA1\t0 10 20\n";
    EXPECT_EQ(console, expected);
    // The directory already ends in '/': no second separator.
    EXPECT_EQ(ReadFile(m_dir / "s.fsa.txt"), expected);
}

TEST_F(Writer, ElementFormsAndXmlValues) {
    std::string source = m_dir / "e.fsa";
    {
        CDORovodozOutput w;
        Console([&] {
            // The stylesheet name holds double quotes, which appear as &quot; inside the href of
            // the stylesheet instruction.
            w.Init(1, 1, 0, 0, 0, 0, 0, CString(m_dir.path()), CString("style \"a\".xsl"), source.c_str());
            w.StartElement("Block");
            w.PrintElement("Version", "%hd", static_cast<short>(101));
            // The text output keeps "<", "&" and "%" as they are; the XML output replaces each of
            // them with '.', the same rule CheckValidXML applies.
            w.PrintElement("Note", "%s", "a<b & 50%");
            w.PrintPlate("Cell", "%s", "a<b & 50%");
            // Formatting "[%c]" with a zero byte ends the value at that byte, so the text has
            // "Zero: [" and the XML "<Zero>[</Zero>", yet the line still ends with its newline.
            w.PrintElement("Zero", "[%c]", 0);
            // A 5000-character value comes out as 4095 characters in both the text and the XML.
            w.PrintElement("Long", "%s", std::string(5000, 'y').c_str());
            w.EndElement("Block");
        });
    }
    std::string text = ReadFile(m_dir / "e.fsa.txt");
    EXPECT_EQ(text, PropsFor(source) +
                        "Version: 101\nNote: a<b & 50%\na<b & 50%\tZero: [\nLong: " + std::string(4095, 'y') + "\n");
    std::string xml = ReadFile(m_dir / "e.fsa.xml");
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<?xml-stylesheet type=\"text/xsl\" href=\"style &quot;a&quot;.xsl\" ?>\n<RX_Root>\n<Properties>\n"
              "<Creator>Tracelet 1.0</Creator>\n<Date_Created>Tue Nov 14 22:13:20 2023</Date_Created>\n"
              "<Data_Source>" +
                  source +
                  "</Data_Source>\n</Properties>\n<Block>\n<Version>101</Version>\n"
                  "<Note>a.b . 50.</Note>\n<Cell>a.b . 50.</Cell>\n<Zero>[</Zero>\n<Long>" +
                  std::string(4095, 'y') + "</Long>\n</Block>\n</RX_Root>\n");
    EXPECT_TRUE(XmlParses(m_dir / "e.fsa.xml"));
}

// An item is taken as a plate document when the path ends in ".qdx" or ".qdt" in any letter case;
// a longer extension, a further extension or no extension does not count.
TEST_F(Writer, PlateDocumentExtensionInAnyCase) {
    struct Case {
        const char* name;
        int isQDX;
    } cases[] = {{"a.qdx", 1}, {"b.QDX", 1}, {"c.Qdt", 1}, {"d.fsa", 0}, {"e", 0}, {"f.qdx.txt", 0}, {"g.qdxx", 0}};
    for (const Case& c : cases) {
        CDORovodozOutput w;
        Console([&] { w.Init(0, 0, 0, 0, 1, 0, 0, CString(), CString(), (m_dir / c.name).c_str()); });
        EXPECT_EQ(w.IsQDX(), c.isQDX) << c.name;
    }
    CDORovodozOutput w;
    // A dot in a directory name does not count: only the extension of the last path component is
    // checked.
    Console([&] { w.Init(0, 0, 0, 0, 1, 0, 0, CString(), CString(), "dir.qdx/plain"); });
    EXPECT_EQ(w.IsQDX(), 0);
}

// The fourth Init flag prints, per tag, the name, the number and a quoted description; DATA 105
// has one, and DATA 106 gets "n/a".
TEST_F(Writer, DescriptionsFallBackToTheBareTagName) {
    std::string source = m_dir / "d.fsa";
    std::string console = Console([&] {
        CDORovodozOutput w;
        w.Init(0, 0, 0, 1, 0, 0, 0, CString(), CString(), source.c_str());
        char dyeN[] = "DyeN", data[] = "DATA";
        w.PrintTagName(dyeN, 3);
        w.PrintTagName(data, 105);
        w.PrintTagName(data, 106);
    });
    EXPECT_EQ(console.substr(PropsFor(source).size()),
              "DyeN\t3\t\"Dye Name\"\tDATA\t105\t\"Raw data for dye 5\"\tDATA\t106\t\"n/a\"\t");
}

// The copy constructor and assignment share the original's streams: destroying the original leaves
// them open, and the XML root is closed once, after both copies wrote into it.
TEST_F(Writer, CopiesShareStreamsThatCloseOnce) {
    std::string source = m_dir / "c.fsa";
    {
        auto first = std::make_unique<CDORovodozOutput>();
        Console([&] { first->Init(1, 1, 0, 0, 1, 0, 0, CString(m_dir.path()), CString(), source.c_str()); });
        CDORovodozOutput copy(*first);
        CDORovodozOutput assigned;
        assigned = copy;
        // The original is destroyed before either copy writes, so a close tied to it would lose A
        // and B.
        first.reset();
        copy.PrintElement("A", "%d", 1);
        assigned.PrintElement("B", "%d", 2);
        EXPECT_EQ(copy.TextStream(), assigned.TextStream());
    }
    std::string xml = ReadFile(m_dir / "c.fsa.xml");
    EXPECT_EQ(xml.substr(xml.find("</Properties>")), "</Properties>\n<A>1</A>\n<B>2</B>\n</RX_Root>\n");
    EXPECT_EQ(ReadFile(m_dir / "c.fsa.txt"), PropsFor(source) + "A: 1\nB: 2\n");
}

// Creating files in a missing directory fails; both streams stay null and closed, while console
// output goes on.
TEST_F(Writer, UnwritableOutputsAreDroppedQuietly) {
    std::string source = m_dir / "u.fsa";
    std::string console = Console([&] {
        CDORovodozOutput w;
        w.Init(1, 1, 0, 0, 0, 0, 0, CString(m_dir / "no/such/dir"), CString(), source.c_str());
        EXPECT_EQ(w.TextStream(), nullptr);
        EXPECT_EQ(w.XMLStream(), nullptr);
        EXPECT_FALSE(w.TextOutputOpen());
        EXPECT_FALSE(w.XMLOutputOpen());
        w.PrintElement("A", "%d", 1);
        // The first output that could not be created is the one reported.
        EXPECT_EQ(w.OutputError(), ENOENT);
        // The text output is attempted first, so its path is the one named in the message.
        EXPECT_EQ(w.OutputFailure(), "cannot create " + (m_dir / "no/such/dir/u.fsa.txt"));
    });
    // The element still reaches the console although neither file could be created.
    EXPECT_EQ(console, PropsFor(source) + "A: 1\n");
}

namespace {

// Files of a folder, partial ones included.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    // directory_iterator gives no defined order, so the names are sorted before they are compared.
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A sink that takes everything and then reports a full disk.
class FullSink : public CMemorySink {
public:
    void Write(const char* data, size_t n) override {
        CMemorySink::Write(data, n);
        // The bytes are kept, but the error set after each write lets the writer see the output as
        // failed.
        SetError(ENOSPC);
    }
};

}  // namespace

// Outputs appear under their names only when the writer ends them, whole;
// until then they are written under a name of their own. A file of the
// same name is replaced then, and Discard leaves it as it was.
TEST_F(Writer, FilesAppearWholeOrNotAtAll) {
    std::string source = m_dir / "w.fsa";
    WriteFile(source, "x");
    SetMtime(source);
    std::string out = m_dir / "out";
    // A separate output folder keeps the partial files apart from the source file in the listing.
    ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
    WriteFile(out + "/w.fsa.txt", "old text");
    {
        CDORovodozOutput w;
        Console([&] { w.Init(1, 1, 0, 0, 1, 0, 0, CString(out), CString(), source.c_str()); });
        EXPECT_TRUE(w.TextOutputOpen());
        EXPECT_TRUE(w.XMLOutputOpen());
        w.PrintElement("A", "%d", 1);
        std::vector<std::string> during = Listing(out);
        // Both partial names sort before "w.fsa.txt", which is why it is the last entry.
        ASSERT_EQ(during.size(), 3u);  // two partial files and the old text
        EXPECT_EQ(during.back(), "w.fsa.txt");
        EXPECT_EQ(ReadFile(out + "/w.fsa.txt"), "old text");
        // Close returns 0 when both outputs were finished without error; only then do the final
        // names exist, and the old text file is replaced.
        EXPECT_EQ(w.Close(), 0);
        EXPECT_EQ(Listing(out), (std::vector<std::string>{"w.fsa.txt", "w.fsa.xml"}));
        // Its absence from the text read back after the block shows that writes after Close are
        // dropped.
        w.PrintElement("B", "%d", 2);  // after Close: dropped
    }
    EXPECT_EQ(ReadFile(out + "/w.fsa.txt"),
              PropsFor(source) + "Data_Source_Last_Modified: " + kFixedCtime + "\nA: 1\n");
    EXPECT_TRUE(XmlParses(out + "/w.fsa.xml"));
    {
        CDORovodozOutput w;
        // The source v.fsa does not exist; Discard then removes the partial files without creating
        // anything under its names.
        Console([&] { w.Init(1, 1, 0, 0, 1, 0, 0, CString(out), CString(), (m_dir / "v.fsa").c_str()); });
        w.PrintElement("A", "%d", 1);
        w.Discard();
    }
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"w.fsa.txt", "w.fsa.xml"}));
}

// A sink that fails makes the writer's first failure, named as the output.
TEST_F(Writer, FailedWritesAreReported) {
    auto text = std::make_shared<FullSink>();
    CDORovodozOutput w;
    // A sink set before Init takes the place of the text file, so no directory is needed.
    w.SetTextSink(text);
    Console([&] { w.Init(1, 0, 0, 0, 1, 0, 0, CString(), CString(), "none.fsa"); });
    w.PrintElement("A", "%d", 1);
    // Close returns the sink's error; with no file path, the message names the text output
    // generically.
    EXPECT_EQ(w.Close(), ENOSPC);
    EXPECT_EQ(w.OutputFailure(), "cannot write the text output");
}

// The same writes through memory sinks and through the default console and
// files give the same bytes; what is printed to TextStream() joins the text
// output in order.
TEST_F(Writer, MemorySinksReceiveWhatTheConsoleAndFilesWould) {
    std::string source = m_dir / "m.fsa";
    WriteFile(source, "x");
    SetMtime(source);
    auto body = [](CDORovodozOutput& w) {
        w.PrintElement("Version", "%hd", static_cast<short>(101));
        w.PrintToTextOnly("%s", "before ");
        // TextStream still returns a stream when a memory sink stands in for the file, and bytes
        // put there directly land between the writer's own text in call order.
        std::fputs("direct ", w.TextStream());
        w.PrintTagData(1, "%d", 7);
        // The direct XML bytes land right after the tag value " 7" and before the closing root
        // tag, without a newline between them.
        std::fputs("<direct/>", w.XMLStream());
        w.PrintToTextOnly("\n");
    };
    std::string console = Console([&] {
        CDORovodozOutput w;
        w.Init(1, 1, 0, 0, 0, 0, 0, CString(m_dir.path()), CString(), source.c_str());
        body(w);
    });
    auto memConsole = std::make_shared<CMemorySink>();
    auto memText = std::make_shared<CMemorySink>();
    auto memXml = std::make_shared<CMemorySink>();
    std::string quiet = Console([&] {
        CDORovodozOutput w;
        w.SetConsoleSink(memConsole);
        w.SetTextSink(memText);
        w.SetXMLSink(memXml);
        // The directory does not exist, but sinks given for all three outputs mean no file and no
        // directory is created.
        w.Init(1, 1, 0, 0, 0, 0, 0, CString(m_dir.path() + "/nowhere"), CString(), source.c_str());
        body(w);
    });
    EXPECT_EQ(quiet, "");
    EXPECT_FALSE(Exists(m_dir / "nowhere"));
    std::string expected =
        PropsFor(source) + "Data_Source_Last_Modified: " + kFixedCtime + "\nVersion: 101\nbefore direct  7\n";
    EXPECT_EQ(memText->Text(), expected);
    EXPECT_EQ(ReadFile(m_dir / "m.fsa.txt"), expected);
    EXPECT_EQ(ReadFile(m_dir / "m.fsa.xml"), memXml->Text());
    // The console has "before  7" without "direct ": bytes put straight into TextStream reach the
    // text output only.
    EXPECT_EQ(memConsole->Text(),
              PropsFor(source) + "Data_Source_Last_Modified: " + kFixedCtime + "\nVersion: 101\nbefore  7\n");
    EXPECT_EQ(console, memConsole->Text());
    EXPECT_EQ(memXml->Text().substr(memXml->Text().find("</Properties>")),
              "</Properties>\n<Version>101</Version>\n 7<direct/></RX_Root>\n");
}

namespace {

// A memory sink that also counts the writes it receives.
class CountingSink : public CMemorySink {
public:
    void Write(const char* data, size_t n) override {
        ++m_writes;
        CMemorySink::Write(data, n);
    }
    int Writes() const { return m_writes; }

private:
    int m_writes = 0;
};

struct Outputs {
    std::string console, text, xml;
    // How many Write calls the console sink received, used to tell batched writes from one write
    // per value.
    int consoleWrites;
};

// What body writes after the properties block to a writer with the
// console, text and XML in memory (the XML up to its closing root tag).
Outputs WriteToMemory(const std::function<void(CDORovodozOutput&)>& body) {
    auto console = std::make_shared<CountingSink>();
    auto text = std::make_shared<CMemorySink>();
    auto xml = std::make_shared<CMemorySink>();
    {
        CDORovodozOutput w;
        w.SetConsoleSink(console);
        w.SetTextSink(text);
        w.SetXMLSink(xml);
        // The source does not exist, so the properties block ends without a modification line and
        // equals PropsFor("none.fsa").
        w.Init(1, 1, 0, 0, 0, 0, 0, CString(), CString(), "none.fsa");
        // The writer is destroyed at the end of this block, which writes the closing root tag
        // before the sinks are read.
        body(w);
    }
    const std::string props = PropsFor("none.fsa");
    auto after = [](const std::string& s, const std::string& head) {
        EXPECT_EQ(s.substr(0, head.size()), head);
        // Checks the expected prefix and strips it; min keeps substr in range when the output is
        // shorter than the prefix.
        return s.substr(std::min(head.size(), s.size()));
    };
    std::string xmlBody = xml->Text();
    // 14 is the length of "</Properties>\n", so everything up to and including it is dropped.
    xmlBody = xmlBody.substr(std::min(xmlBody.size(), xmlBody.find("</Properties>\n") + 14));
    const std::string root = "</RX_Root>\n";
    EXPECT_TRUE(xmlBody.size() >= root.size() && xmlBody.compare(xmlBody.size() - root.size(), root.size(), root) == 0);
    // After the check above, removes the closing root tag; min keeps resize from wrapping when the
    // body is shorter.
    xmlBody.resize(xmlBody.size() - std::min(xmlBody.size(), root.size()));
    return {after(console->Text(), props), after(text->Text(), props), xmlBody, console->Writes()};
}

}  // namespace

// The formats the dump uses per value, at their edges, give what printf
// gives them; a zero byte through "%c" yields nothing but its space.
TEST_F(Writer, TagValueFormatsAtTheirEdges) {
    Outputs out = WriteToMemory([](CDORovodozOutput& w) {
        w.PrintTagData(0, "%d", INT32_MIN);
        w.PrintTagData(1, "%d", INT32_MAX);
        w.PrintTagData(2, "%u", 4294967295u);
        w.PrintTagData(0, "%c", '<');
        // A zero byte at index 0 writes nothing; at index 3 below only its leading space remains,
        // giving the two spaces before "&".
        w.PrintTagData(0, "%c", 0);
        w.PrintTagData(3, "%c", 0);
        w.PrintTagData(4, "%c", '&');
        // Text-only tag data reaches the console as well: the console and the text output both end
        // in " 7".
        w.PrintTextTagData(5, "%u", 7u);
        w.PrintXMLTagData(6, "%d", -8);
    });
    EXPECT_EQ(out.console, "-2147483648 2147483647 4294967295<  & 7");
    EXPECT_EQ(out.text, out.console);
    // Unlike element values, which turn markup characters into '.', tag values in XML become the
    // entities &lt; and &amp;, and the XML-only -8 appears only here.
    EXPECT_EQ(out.xml, "-2147483648 2147483647 4294967295&lt;  &amp; -8");
}

// PrintTagValues writes an array as PrintTagData of each element would, to
// every destination, and reaches the console in blocks, not value by value.
TEST_F(Writer, TagValuesWriteWhatOneCallPerValueWould) {
    std::vector<uint8_t> bytes = {0, 7, 255, 128};
    std::vector<uint16_t> words = {0, 1, 65535, 40000};
    std::vector<int16_t> shorts = {10, -2, 7, -32768, 32767};
    std::vector<int32_t> longs = {-1, INT32_MAX, INT32_MIN, 0};
    std::vector<int16_t> many(100000);
    // The product wraps through the int16_t range when cast: i = 0 gives -30000 and i = 1000 gives
    // 7000.
    for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<int16_t>(i * 37 - 30000);
    struct Case {
        int16_t type;
        const void* data;
        size_t count;
        std::function<int(size_t)> value;  // element i as the dump passes it to PrintTagData
        const char* expected;              // when short enough to spell out
    };
    const Case cases[] = {
        {TD_TYPE_BYTE, bytes.data(), bytes.size(), [&](size_t i) { return int{bytes[i]}; }, "0 7 255 128"},
        {TD_TYPE_CHAR, bytes.data(), bytes.size(), [&](size_t i) { return int{bytes[i]}; }, "0 7 255 128"},
        {TD_TYPE_USER, bytes.data(), 2, [&](size_t i) { return int{bytes[i]}; }, "0 7"},
        {TD_TYPE_WORD, words.data(), words.size(), [&](size_t i) { return int{words[i]}; }, "0 1 65535 40000"},
        {TD_TYPE_SHORT, shorts.data(), shorts.size(), [&](size_t i) { return int{shorts[i]}; }, "10 -2 7 -32768 32767"},
        {TD_TYPE_LONG, longs.data(), longs.size(), [&](size_t i) { return longs[i]; }, "-1 2147483647 -2147483648 0"},
        {TD_TYPE_SHORT, shorts.data(), 0, [&](size_t i) { return int{shorts[i]}; }, ""},
        {TD_TYPE_SHORT, many.data(), many.size(), [&](size_t i) { return int{many[i]}; }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Outputs one = WriteToMemory([&](CDORovodozOutput& w) {
            for (size_t i = 0; i < c.count; ++i) w.PrintTagData(static_cast<int>(i), "%d", c.value(i));
            w.PrintToTextOnly("\n");
        });
        Outputs all = WriteToMemory([&](CDORovodozOutput& w) {
            w.PrintTagValues(c.type, c.data, c.count);
            w.PrintToTextOnly("\n");
        });
        if (c.expected) {
            EXPECT_EQ(all.text, std::string(c.expected) + "\n");
        }
        EXPECT_EQ(all.console, one.console);
        EXPECT_EQ(all.text, one.text);
        EXPECT_EQ(all.xml, one.xml);
        // 100000 values reaching the console in fewer than 100 writes shows they are written in
        // blocks.
        if (c.count == many.size()) {
            EXPECT_LT(all.consoleWrites, 100);
        }
    }
    // Types other than whole numbers of these sizes write nothing.
    Outputs none = WriteToMemory([&](CDORovodozOutput& w) { w.PrintTagValues(TD_TYPE_FLOAT, longs.data(), 4); });
    EXPECT_EQ(none.text + none.console + none.xml, "");
}

// A sink given for an output that Init leaves off receives nothing.
TEST_F(Writer, SinksFollowInitsFlags) {
    auto text = std::make_shared<CMemorySink>();
    auto xml = std::make_shared<CMemorySink>();
    {
        CDORovodozOutput w;
        w.SetTextSink(text);
        w.SetXMLSink(xml);
        // The text flag is off, so the text sink is never used and TextStream is null; the XML
        // flag is on, so its sink receives the element.
        Console([&] { w.Init(0, 1, 0, 0, 1, 0, 0, CString(), CString(), "none.fsa"); });
        EXPECT_EQ(w.TextStream(), nullptr);
        w.PrintElement("A", "%d", 1);
    }
    EXPECT_EQ(text->Text(), "");
    EXPECT_NE(xml->Text().find("<A>1</A>\n</RX_Root>\n"), std::string::npos);
}

// The console handler receives the writer's console output and myprintf's
// console half; myprintf's file half still reaches its stream.
TEST_F(Writer, ConsoleHandlerReceivesTheConsole) {
    std::string seen;
    // The handler appends each console chunk to the string passed as context and returns 0.
    auto handler = [](const char* text, size_t n, void* context) {
        static_cast<std::string*>(context)->append(text, n);
        return 0;
    };
    auto text = std::make_shared<CMemorySink>();
    std::string console = Console([&] {
        // The handler is set before the writer exists, so the properties block printed by Init
        // goes to it rather than to stdout.
        DzSetConsoleHandler(handler, &seen);
        {
            CDORovodozOutput w;
            w.SetTextSink(text);
            w.Init(1, 0, 0, 0, 0, 0, 0, CString(), CString(), "none.fsa");
            w.PrintToTextOnly("a%d ", 1);
            // myprintf with a stream writes to that stream and to the console; with a null stream,
            // as in the next line, to the console only.
            myprintf(w.TextStream(), "b%d ", 2);
            myprintf(nullptr, "c%d", 3);
        }
        void* context = nullptr;
        EXPECT_EQ(DzGetConsoleHandler(&context), handler);
        EXPECT_EQ(context, &seen);
        // DzDiscardConsole drops console text; setting a null handler after it sends console text
        // to stdout again, as "back" shows.
        DzSetConsoleHandler(DzDiscardConsole, nullptr);
        myprintf(nullptr, "dropped");
        DzSetConsoleHandler(nullptr, nullptr);
        myprintf(nullptr, "back");
    });
    EXPECT_EQ(console, "back");
    EXPECT_EQ(seen, PropsFor("none.fsa") + "a1 b2 c3");
    EXPECT_EQ(text->Text(), PropsFor("none.fsa") + "a1 b2 ");
}

// A data source path far longer than any fixed buffer keeps every byte: the
// outputs land beside it under its full name.
TEST_F(Writer, LongDataSourcePathsAreNeverCut) {
    std::string folder = m_dir.path();
    while (folder.size() < 700) folder += "/" + std::string(120, 'd');
    ASSERT_EQ(dz::platform::MakeDirectories(folder), 0);
    std::string source = folder + "/" + std::string(200, 's') + ".fsa";
    WriteFile(source, "x");
    SetMtime(source);
    Console([&] {
        CDORovodozOutput w;
        w.Init(1, 1, 0, 0, 1, 0, 0, CString(), CString(), source.c_str());
        EXPECT_STREQ(w.DataSource(), source.c_str());
    });
    EXPECT_EQ(ReadFile(source + ".txt"), PropsFor(source) + "Data_Source_Last_Modified: " + kFixedCtime + "\n");
    EXPECT_NE(ReadFile(source + ".xml").find("<Data_Source>" + source + "</Data_Source>"), std::string::npos);
}

TEST(CheckValidXML, ReplacesMarkupCharactersInPlace) {
    char s[] = "a<b & 50% >";
    CDORovodozOutput::CheckValidXML(s);
    // Each of '<', '&', '%' and '>' becomes '.', so the string keeps its length.
    EXPECT_STREQ(s, "a.b . 50. .");
}
