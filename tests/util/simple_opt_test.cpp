/*
 * Tests CSimpleOpt, a command-line parser driven by a table of SOption rows ended by id -1.
 * parse() calls Next until it returns false and records each result as id/error/text/argument. It
 * then collects the remaining file words and the argument vector; the parser reorders that vector
 * in place so options come first and files follow in their original order. A table of cases covers
 * prefixes, dash counts, '=' arguments, slash options, clumps, joined short arguments and flags.
 * Further tests cover null input, many files, copies, the converter's table and the static usage,
 * self-test and file-listing helpers.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dorovodoz/util/simple_opt.h"
#include "util_test_support.h"

namespace {

using dz::test::ArgVector;
using dz::test::TempDir;

using Steps = std::vector<std::string>;
using Words = std::vector<std::string>;

// One Next result as "id/error/text/argument".
std::string describe(const CSimpleOpt& opt) {
    // Null text or argument prints as "(null)" so steps compare as plain strings; an ambiguous
    // "-he", for example, becomes "-1/-2/-he/(null)".
    return std::to_string(opt.OptionId()) + "/" + std::to_string(opt.LastError()) + "/" +
           (opt.OptionText() ? opt.OptionText() : "(null)") + "/" + (opt.OptionArg() ? opt.OptionArg() : "(null)");
}

struct Outcome {
    Steps steps;
    Words files;
    Words vector;  // the argument vector after parsing
};

// The parser works on av's own storage, so av.words() after parsing shows how it reordered the
// words. guard caps the loop at 1000 steps so a parser that never ends still fails the test
// instead of hanging.
Outcome parse(const SOption* table, int flags, const Words& words) {
    ArgVector av(words);
    CSimpleOpt opt(av.argc(), av.argv(), table, flags);
    Outcome out;
    for (int guard = 0; guard < 1000 && opt.Next(); ++guard) out.steps.push_back(describe(opt));
    EXPECT_FALSE(opt.Next()) << "Next keeps returning false at the end";
    for (int n = 0; n < opt.FileCount(); ++n) out.files.emplace_back(opt.Files()[n]);
    out.vector = av.words();
    return out;
}

// "-help" and "-hello" share the prefix "-hel", so "-he" is ambiguous (error -2) while "-hell" can
// only mean id 2.
const SOption kHelpTable[] = {
    {1, "-help", ARG_NONE},
    {2, "-hello", ARG_NONE},
    {-1, nullptr, ARG_NONE},
};

// Single letters for OPTF_CLUMP. "-o" needs a separate argument, which it gets as a word of its
// own but not inside a clump.
const SOption kClumpTable[] = {
    {1, "-v", ARG_NONE},
    {2, "-s", ARG_NONE},
    {3, "-o", ARG_SEPARATE},
    {-1, nullptr, ARG_NONE},
};

// One option per argument kind, for testing joined arguments under OPTF_SHORT_ARG.
const SOption kShortTable[] = {
    {1, "-o", ARG_JOINED}, {2, "-p", ARG_OPTIONAL}, {3, "-i", ARG_SEPARATE},
    {4, "-v", ARG_NONE},   {-1, nullptr, ARG_NONE},
};

// "--long" and "-l" show that a word must start with the same number of dashes as the option it
// abbreviates: "--l" picks "--long", while "-long" matches nothing.
const SOption kDashTable[] = {
    {1, "--long", ARG_NONE},
    {2, "-l", ARG_NONE},
    {-1, nullptr, ARG_NONE},
};

// steps lists each Next result, files the words left over, and vector the argument vector as the
// parser left it.
struct ParseCase {
    const char* name;
    const SOption* table;  // null: the converter's table
    int flags;
    Words words;
    Steps steps;
    Words files;
    Words vector;
};

// As the rows show, "-v=y" on an option without an argument gives error -3 and "-i=x" on a
// separate-argument option gives -4. In both cases the '=' is cut from the word in place. A
// missing argument gives -5 and an unknown word -1, and a word after an option is taken as its
// argument even when it looks like one.
const std::vector<ParseCase>& parseCases() {
    static const std::vector<ParseCase> cases = {
        {"converter line: files move to the end in order",
         nullptr,
         0,
         {"prog", "a.fsa", "-i", "in.fsa", "b.fsa", "-o", "out.txt"},
         {"6/0/-i/in.fsa", "7/0/-o/out.txt"},
         {"a.fsa", "b.fsa"},
         {"prog", "-i", "in.fsa", "-o", "out.txt", "a.fsa", "b.fsa"}},
        {"prefixes: ambiguous, unique, exact, invalid",
         kHelpTable,
         0,
         {"prog", "-he", "-hell", "-help", "-hx", "-helpx"},
         {"-1/-2/-he/(null)", "2/0/-hello/(null)", "1/0/-help/(null)", "-1/-1/-hx/(null)", "-1/-1/-helpx/(null)"},
         {},
         {"prog", "-he", "-hell", "-help", "-hx", "-helpx"}},
        {"exact matching only",
         kHelpTable,
         OPTF_EXACT,
         {"prog", "-he", "-hell", "-help"},
         {"-1/-1/-he/(null)", "-1/-1/-hell/(null)", "1/0/-help/(null)"},
         {},
         {"prog", "-he", "-hell", "-help"}},
        {"dash counts must agree",
         kDashTable,
         0,
         {"prog", "--lo", "-long", "--l", "-l"},
         {"1/0/--long/(null)", "-1/-1/-long/(null)", "1/0/--long/(null)", "2/0/-l/(null)"},
         {},
         {"prog", "--lo", "-long", "--l", "-l"}},
        {"arguments after '=': cut in place",
         nullptr,
         0,
         {"prog", "-i=x", "-v=y"},
         {"6/-4/-i/x", "1/-3/-v/y"},
         {},
         {"prog", "-i", "-v"}},
        {"separate argument missing at the end", nullptr, 0, {"prog", "-o"}, {"7/-5/-o/(null)"}, {}, {"prog", "-o"}},
        {"separate argument missing: next word already a file",
         nullptr,
         0,
         {"prog", "a.fsa", "-v", "-o"},
         {"1/0/-v/(null)", "7/-5/-o/(null)"},
         {"a.fsa"},
         {"prog", "-v", "-o", "a.fsa"}},
        {"separate argument is taken as it is",
         nullptr,
         0,
         {"prog", "-i", "-v", "x"},
         {"6/0/-i/-v"},
         {"x"},
         {"prog", "-i", "-v", "x"}},
        {"'--' and '-' are invalid options",
         nullptr,
         0,
         {"prog", "--", "-"},
         {"-1/-1/--/(null)", "-1/-1/-/(null)"},
         {},
         {"prog", "--", "-"}},
        {"'--' and '-' are files without errors",
         nullptr,
         OPTF_NO_ERROR,
         {"prog", "--", "-", "-v"},
         {"1/0/-v/(null)"},
         {"--", "-"},
         {"prog", "-v", "--", "-"}},
        {"unknown words are files without errors, '=' restored",
         nullptr,
         OPTF_NO_ERROR,
         {"prog", "-zz", "-q=1", "x"},
         {},
         {"-zz", "-q=1", "x"},
         {"prog", "-zz", "-q=1", "x"}},
        {"unknown word is an error", nullptr, 0, {"prog", "-zz=1", "x"}, {"-1/-1/-zz/1"}, {"x"}, {"prog", "-zz", "x"}},
        {"slash options are rewritten in place",
         nullptr,
         0,
         {"prog", "/v", "/i", "in.fsa"},
         {"1/0/-v/(null)", "6/0/-i/in.fsa"},
         {},
         {"prog", "-v", "-i", "in.fsa"}},
        {"a lone slash and slash-dash are files",
         nullptr,
         0,
         {"prog", "/", "/-x"},
         {},
         {"/", "/-x"},
         {"prog", "/", "/-x"}},
        {"slash words that name no option are paths",
         nullptr,
         OPTF_CLUMP,
         {"prog", "/tmp/run.fsa", "/vs", "/q=1", "-v"},
         {"1/0/-v/(null)"},
         {"/tmp/run.fsa", "/vs", "/q=1"},
         {"prog", "-v", "/tmp/run.fsa", "/vs", "/q=1"}},
        {"no slash options", nullptr, OPTF_NO_SLASH, {"prog", "/v"}, {}, {"/v"}, {"prog", "/v"}},
        {"clump of letters between files",
         kClumpTable,
         OPTF_CLUMP,
         {"prog", "a", "-vs", "b", "-o", "out"},
         {"1/0/-v/(null)", "2/0/-s/(null)", "3/0/-o/out"},
         {"a", "b"},
         {"prog", "-vs", "-o", "out", "a", "b"}},
        {"clump with an unknown letter",
         kClumpTable,
         OPTF_CLUMP,
         {"prog", "-vq"},
         {"1/0/-v/(null)", "-1/-1/-q/(null)"},
         {},
         {"prog", "-vq"}},
        {"clump: unknown letters skipped without errors",
         kClumpTable,
         OPTF_CLUMP | OPTF_NO_ERROR,
         {"prog", "-vq", "-qq", "x", "-qsq"},
         {"1/0/-v/(null)", "2/0/-s/(null)"},
         {"x"},
         {"prog", "-vq", "-qq", "-qsq", "x"}},
        {"clump: an option with an argument is missing it",
         kClumpTable,
         OPTF_CLUMP,
         {"prog", "-vo", "x"},
         {"1/0/-v/(null)", "-1/-5/-o/(null)"},
         {"x"},
         {"prog", "-vo", "x"}},
        {"no clumps without the flag", kClumpTable, 0, {"prog", "-vs"}, {"-1/-1/-vs/(null)"}, {}, {"prog", "-vs"}},
        {"joined short arguments",
         kShortTable,
         OPTF_SHORT_ARG,
         {"prog", "-ofile", "-pX", "-p", "-o=eq", "-ifile", "-o"},
         {"1/0/-o/file", "2/0/-p/X", "2/0/-p/(null)", "1/0/-o/eq", "-1/-1/-ifile/(null)", "1/-5/-o/(null)"},
         {},
         {"prog", "-ofile", "-pX", "-p", "-o", "-ifile", "-o"}},
        {"no joined short arguments without the flag",
         kShortTable,
         0,
         {"prog", "-ofile", "-p=1", "-p"},
         {"-1/-1/-ofile/(null)", "2/0/-p/1", "2/0/-p/(null)"},
         {},
         {"prog", "-ofile", "-p", "-p"}},
        {"short argument wins over the clump",
         kShortTable,
         OPTF_SHORT_ARG | OPTF_CLUMP,
         {"prog", "-ofile", "-vo"},
         {"1/0/-o/file", "4/0/-v/(null)", "-1/-5/-o/(null)"},
         {},
         {"prog", "-ofile", "-vo"}},
        {"all words with OPTF_USE_ALL", nullptr, OPTF_USE_ALL, {"-v", "a"}, {"1/0/-v/(null)"}, {"a"}, {"-v", "a"}},
        {"the program name is passed over", nullptr, 0, {"-v", "a"}, {}, {"a"}, {"-v", "a"}},
        {"empty vector", nullptr, 0, {}, {}, {}, {}},
        {"empty vector, all words", nullptr, OPTF_USE_ALL, {}, {}, {}, {}},
        {"no option table", kDashTable + 2, 0, {"prog", "-v", "a"}, {"-1/-1/-v/(null)"}, {"a"}, {"prog", "-v", "a"}},
    };
    return cases;
}

TEST(CSimpleOpt, ParsesTheCaseTable) {
    for (const ParseCase& c : parseCases()) {
        // A null table in a row stands for the converter table.
        const Outcome out = parse(c.table ? c.table : TraceletOptionTable(), c.flags, c.words);
        EXPECT_EQ(out.steps, c.steps) << c.name;
        EXPECT_EQ(out.files, c.files) << c.name;
        EXPECT_EQ(out.vector, c.vector) << c.name;
    }
}

// A null table makes "-v" invalid while "a" is still gathered as a file. Init with a negative
// count or a null vector returns false, and Next then yields nothing.
TEST(CSimpleOpt, NullTableAndNullWords) {
    ArgVector av({"prog", "-v", "a"});
    CSimpleOpt opt(av.argc(), av.argv(), nullptr, 0);
    ASSERT_TRUE(opt.Next());
    EXPECT_EQ(opt.LastError(), OPTERR_INVALID);
    EXPECT_FALSE(opt.Next());
    ASSERT_EQ(opt.FileCount(), 1);
    EXPECT_STREQ(opt.Files()[0], "a");

    // Invalid counts leave the parser without words.
    CSimpleOpt bad;
    EXPECT_FALSE(bad.Init(-3, av.argv(), TraceletOptionTable()));
    EXPECT_FALSE(bad.Next());
    EXPECT_EQ(bad.FileCount(), 0);
    EXPECT_FALSE(bad.Init(2, nullptr, TraceletOptionTable()));
    EXPECT_FALSE(bad.Next());

    // A null word is passed over like a file and never dereferenced.
    char w0[] = "prog", w2[] = "-v";
    // The null word ends up in Files as a null pointer, and "-v" after it is still parsed.
    char* words[] = {w0, nullptr, w2};
    CSimpleOpt holes(3, words, TraceletOptionTable());
    ASSERT_TRUE(holes.Next());
    EXPECT_EQ(holes.OptionId(), 1);
    EXPECT_FALSE(holes.Next());
    ASSERT_EQ(holes.FileCount(), 1);
    EXPECT_EQ(holes.Files()[0], nullptr);
}

// Files of any number are moved, keeping their order.
TEST(CSimpleOpt, MovesMoreThanTwoHundredFiles) {
    Words words{"prog"};
    Words files;
    for (int n = 0; n < 250; ++n) files.push_back("f" + std::to_string(n) + ".fsa");
    words.insert(words.end(), files.begin(), files.end());
    words.push_back("-v");
    for (int n = 0; n < 10; ++n) {
        files.push_back("g" + std::to_string(n));
        words.push_back(files.back());
    }
    words.push_back("-o");
    words.push_back("out.txt");
    for (int n = 0; n < 300; ++n) {
        files.push_back("h" + std::to_string(n));
        words.push_back(files.back());
    }

    const Outcome out = parse(TraceletOptionTable(), 0, words);
    EXPECT_EQ(out.steps, (Steps{"1/0/-v/(null)", "7/0/-o/out.txt"}));
    EXPECT_EQ(out.files, files);
    Words vector{"prog", "-v", "-o", "out.txt"};
    vector.insert(vector.end(), files.begin(), files.end());
    EXPECT_EQ(out.vector, vector);
}

// A copy taken inside the clump "-qv" keeps that position. After opt moves on to '-v', copy and
// assigned still report '-q'. The copy's own Next resumes at '-v' and then ends with "x" as its
// one file.
TEST(CSimpleOpt, CopyKeepsItsOwnState) {
    ArgVector av({"prog", "-qv", "x"});
    CSimpleOpt opt(av.argc(), av.argv(), kClumpTable, OPTF_CLUMP);
    ASSERT_TRUE(opt.Next());
    EXPECT_EQ(describe(opt), "-1/-1/-q/(null)");

    CSimpleOpt copy(opt);
    CSimpleOpt assigned;
    assigned = opt;
    ASSERT_TRUE(opt.Next());
    EXPECT_EQ(describe(opt), "1/0/-v/(null)");
    // The copies still report the clump letter they were copied at.
    EXPECT_EQ(describe(copy), "-1/-1/-q/(null)");
    EXPECT_EQ(describe(assigned), "-1/-1/-q/(null)");
    ASSERT_TRUE(copy.Next());
    EXPECT_EQ(describe(copy), "1/0/-v/(null)");
    EXPECT_FALSE(copy.Next());
    ASSERT_EQ(copy.FileCount(), 1);
    EXPECT_STREQ(copy.Files()[0], "x");
}

// Each row is written as id, text and argument type. The converter table has nine rows, both "-?"
// and "-h" share id 0, and only "-i" and "-o" take an argument. The end row has id -1 and null
// text.
TEST(CSimpleOpt, ConverterTable) {
    const SOption* t = TraceletOptionTable();
    Steps rows;
    for (; t->id >= 0; ++t) rows.push_back(std::to_string(t->id) + t->text + std::to_string(t->argType));
    EXPECT_EQ(rows, (Steps{"0-?0", "0-h0", "1-v0", "2-s0", "3-t0", "4-x0", "5-l0", "6-i1", "7-o1"}));
    EXPECT_EQ(t->id, -1);
    EXPECT_EQ(t->text, nullptr);
}

// ---------------------------------------------------------------------------
// Usage line, file listing and self-test (standard output)

const char kUsage[] = "Usage: Tracelet -i FILE [-v] [-s] [-t] [-x] [-l]  [-o FILE] [-?] [-help]\n";

// The usage text goes to standard output and is captured through gtest's internal capture helpers.
TEST(CSimpleOptSelfTest, ShowUsagePrintsTheUsageLine) {
    testing::internal::CaptureStdout();
    CSimpleOpt::ShowUsage();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kUsage);
}

struct SelfTestCase {
    Words words;
    int result;
    std::string output;
};

// Test parses with the converter table and prints each option, then each file word expanded as a
// pattern. The expected result equals the word count when files are listed, 0 after a usage line
// and 1 on an invalid argument. An unmatched pattern is listed as typed, and "*" skips "." and
// "..".
TEST(CSimpleOptSelfTest, TestReportsOptionsAndFiles) {
    TempDir tmp;
    tmp.file("B.fsa");
    tmp.file("a.fsa");
    tmp.file("c.txt");
    tmp.dir("sub");
    const std::string T = tmp.path();

    // In the second case the slash word "/s" is rewritten to "-s", and "sub" appears twice, once
    // from "*" and once by name. Names sort case-insensitively, so a.fsa comes before B.fsa.
    const std::vector<SelfTestCase> cases = {
        {{"prog", "-v", "-i", "in.fsa", T + "/*.fsa", T + "/none_*.zz"},
         6,
         "Option, ID: 1, Text: '-v', Argument: ''\n"
         "Option, ID: 6, Text: '-i', Argument: 'in.fsa'\n"
         "file 0: '" +
             T +
             "/a.fsa'\n"
             "file 1: '" +
             T +
             "/B.fsa'\n"
             "file 2: '" +
             T + "/none_*.zz'\n"},
        {{"prog", T + "/*", "/s", T + "/sub"},
         4,
         "Option, ID: 2, Text: '-s', Argument: ''\n"
         "file 0: '" +
             T +
             "/a.fsa'\n"
             "file 1: '" +
             T +
             "/B.fsa'\n"
             "file 2: '" +
             T +
             "/c.txt'\n"
             "file 3: '" +
             T +
             "/sub'\n"
             "file 4: '" +
             T + "/sub'\n"},
        {{"prog", "-?", "-v"}, 0, kUsage},
        {{"prog", "-v", "-h"}, 0, std::string("Option, ID: 1, Text: '-v', Argument: ''\n") + kUsage},
        {{"prog", "-help"}, 1, "Invalid argument: -help\n"},
        {{"prog", "-v=1"}, 1, "Invalid argument: -v\n"},
        {{"prog", "-i=x"}, 1, "Invalid argument: -i\n"},
        {{"prog", "-o"}, 1, "Invalid argument: -o\n"},
        {{"prog", "-vs"}, 1, "Invalid argument: -vs\n"},
        {{"prog"}, 1, ""},
    };
    for (const SelfTestCase& c : cases) {
        ArgVector av(c.words);
        testing::internal::CaptureStdout();
        const int result = CSimpleOpt::Test(av.argc(), av.argv());
        const std::string output = testing::internal::GetCapturedStdout();
        // The last word of each case labels a failure.
        EXPECT_EQ(result, c.result) << c.words[c.words.size() - 1];
        EXPECT_EQ(output, c.output) << c.words[c.words.size() - 1];
    }
}

// Every word is expanded, including the first, and names within one pattern sort
// case-insensitively. "missing" is listed as given, and zero words print nothing.
TEST(CSimpleOptSelfTest, ShowFilesListsExpansionsInOrder) {
    TempDir tmp;
    tmp.file("x.fsa");
    tmp.file("Y.fsa");
    tmp.dir("d");
    const std::string T = tmp.path();
    ArgVector av({T + "/*", T + "/missing", T + "/x.fsa"});
    testing::internal::CaptureStdout();
    CSimpleOpt::ShowFiles(av.argc(), av.argv());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "file 0: '" + T +
                                                          "/d'\n"
                                                          "file 1: '" +
                                                          T +
                                                          "/x.fsa'\n"
                                                          "file 2: '" +
                                                          T +
                                                          "/Y.fsa'\n"
                                                          "file 3: '" +
                                                          T +
                                                          "/missing'\n"
                                                          "file 4: '" +
                                                          T + "/x.fsa'\n");

    testing::internal::CaptureStdout();
    CSimpleOpt::ShowFiles(0, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A word that cannot be expanded (here a null word, which even
// GLOBF_ADD_UNMATCHED cannot add) stops the listing before anything is printed.
TEST(CSimpleOptSelfTest, ShowFilesReportsAFailedExpansion) {
    char first[] = "first.fsa";
    char* words[] = {first, nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The two null words end the listing before anything reaches standard output; only the error
    // line goes to standard error.
    CSimpleOpt::ShowFiles(2, words);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(err, "Error expanding wildcards\n");
}

}  // namespace
