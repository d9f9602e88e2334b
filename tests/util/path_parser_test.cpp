/*
 * Tests PathParser, which splits a path into drive, directory, file name and extension and
 * composes a path from those parts. Each table row goes through both the constructor and the path
 * setter. Each is compared as one string of all seven accessors, so a failure shows every part at
 * once. Further tests cover null input, the per-part setters and how path is recomposed, splitting
 * a name at its last dot, limits on part and path length, and independent copies.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dorovodoz/util/path_parser.h"

namespace {

// Only the input and the four split parts need listing, plus the rebuilt path. expected() derives
// fname_with_ext and path_only by concatenating the parts.
struct SplitCase {
    const char* input;
    const char* drive;
    const char* dir;
    const char* fname;
    const char* ext;
    const char* path;  // rebuilt path
};

// Joins the seven accessors in a fixed order, so one EXPECT_EQ reports every part on a mismatch.
std::string parts(const PathParser& p) {
    return "drive=[" + p.drive() + "] dir=[" + p.dir() + "] fname=[" + p.fname() + "] ext=[" + p.ext() +
           "] fname_with_ext=[" + p.fname_with_ext() + "] path_only=[" + p.path_only() + "] path=[" + p.path() + "]";
}

std::string expected(const SplitCase& c) {
    return std::string("drive=[") + c.drive + "] dir=[" + c.dir + "] fname=[" + c.fname + "] ext=[" + c.ext +
           "] fname_with_ext=[" + c.fname + c.ext + "] path_only=[" + c.drive + c.dir + "] path=[" + c.path + "]";
}

// The rows mix both separators and cover drive letters, names starting with a dot (the whole name
// becomes the extension), a trailing dot, a dot only inside the directory, a bare drive and the
// empty string. For example, in ".." the last dot is at index 1, so fname is "." and ext is ".".
const SplitCase kSplitCases[] = {
    {"C:\\data\\run1\\sample.fsa.txt", "C:", "\\data\\run1\\", "sample.fsa", ".txt", "C:\\data\\run1\\sample.fsa.txt"},
    {"readme", "", "", "readme", "", "readme"},
    {"/home/user/run.fsa", "", "/home/user/", "run", ".fsa", "/home/user/run.fsa"},
    {"mixed\\part/name.ext", "", "mixed\\part/", "name", ".ext", "mixed\\part/name.ext"},
    {".profile", "", "", "", ".profile", ".profile"},
    {"dir/.profile", "", "dir/", "", ".profile", "dir/.profile"},
    {"a.b/c", "", "a.b/", "c", "", "a.b/c"},
    {"name.", "", "", "name", ".", "name."},
    {"..", "", "", ".", ".", ".."},
    {"dir/", "", "dir/", "", "", "dir/"},
    {"C:", "C:", "", "", "", "C:"},
    {"C:file.txt", "C:", "", "file", ".txt", "C:file.txt"},
    {"x:/a/b", "x:", "/a/", "b", "", "x:/a/b"},
    {"", "", "", "", "", ""},
    {"c", "", "", "c", "", "c"},
};

TEST(PathParser, SplitsPathsIntoParts) {
    for (const SplitCase& c : kSplitCases) {
        PathParser p(c.input);
        EXPECT_EQ(parts(p), expected(c)) << "input: " << c.input;
        // The default constructor followed by the path setter must split exactly as the
        // constructor does.
        PathParser q;
        q.path(c.input);
        EXPECT_EQ(parts(q), expected(c)) << "setter, input: " << c.input;
    }
}

// A default parser and a null path both leave every part empty, and setting each part to null
// clears it.
TEST(PathParser, DefaultAndNullAreEmpty) {
    const std::string empty = expected({"", "", "", "", "", ""});
    EXPECT_EQ(parts(PathParser()), empty);
    EXPECT_EQ(parts(PathParser(nullptr)), empty);
    PathParser p("C:/a/b.c");
    p.path(nullptr);
    EXPECT_EQ(parts(p), empty);
    p.path("C:/a/b.c");
    p.drive(nullptr);
    p.dir(nullptr);
    p.fname(nullptr);
    p.ext(nullptr);
    EXPECT_EQ(parts(p), empty);
}

// Each setter replaces one part; path is rebuilt with a separator after a
// directory that lacks one and a '.' before an extension that lacks one,
// while fname_with_ext and path_only are plain concatenations.
TEST(PathParser, SettersRebuildThePath) {
    // "\\x\\y.z" splits into drive "", dir "\\x\\", fname "y" and ext ".z". Setting drive "D"
    // makes path add a colon, giving "D:\\x\\y.z". path_only joins the raw "D" and gives "D\\x\\".
    PathParser p("\\x\\y.z");
    p.drive("D");
    EXPECT_EQ(p.path(), "D:\\x\\y.z");
    EXPECT_EQ(p.path_only(), "D\\x\\");
    EXPECT_EQ(p.drive(), "D");

    p.drive("");
    EXPECT_EQ(p.path(), "\\x\\y.z");

    // "out" has no trailing separator, so path inserts '/', even though the earlier directory used
    // backslashes; path_only stays "out".
    p.dir("out");
    EXPECT_EQ(p.path(), "out/y.z");
    EXPECT_EQ(p.path_only(), "out");

    p.dir("out/");
    EXPECT_EQ(p.path(), "out/y.z");

    p.ext("txt");
    EXPECT_EQ(p.path(), "out/y.txt");
    EXPECT_EQ(p.fname_with_ext(), "ytxt");
    EXPECT_EQ(p.ext(), "txt");

    p.ext(".log");
    p.fname("report");
    EXPECT_EQ(p.path(), "out/report.log");
    EXPECT_EQ(p.fname_with_ext(), "report.log");

    p.ext("");
    EXPECT_EQ(p.path(), "out/report");

    // With drive "EF", path takes only the first letter plus ':', giving "E:out/report", while
    // path_only keeps the raw "EF".
    p.drive("EF");
    EXPECT_EQ(p.path(), "E:out/report");
    EXPECT_EQ(p.path_only(), "EFout/");
}

// The fname_with_ext setter splits at the last dot unless that dot is the first character. In that
// case, or when there is no dot, the whole argument becomes fname and the old extension stays. A
// null argument empties fname and keeps ".old", as n shows.
TEST(PathParser, FnameWithExtSplitsAtTheLastDot) {
    struct Case {
        const char* arg;
        const char* fname;
        const char* ext;
    };
    // Starting from a parser whose extension is ".old".
    const Case cases[] = {
        {"archive.tar.gz", "archive.tar", ".gz"},
        {"README", "README", ".old"},    // no '.': extension kept
        {".bashrc", ".bashrc", ".old"},  // only '.' first: extension kept
        {"a.", "a", "."},
        {"x..y", "x.", ".y"},
        {"", "", ".old"},
    };
    for (const Case& c : cases) {
        PathParser p("dir/name.old");
        p.fname_with_ext(c.arg);
        EXPECT_EQ(p.fname(), c.fname) << c.arg;
        EXPECT_EQ(p.ext(), c.ext) << c.arg;
        EXPECT_EQ(p.path(), std::string("dir/") + c.fname + c.ext) << c.arg;
        EXPECT_EQ(p.fname_with_ext(), std::string(c.fname) + c.ext) << c.arg;
    }
    PathParser n("dir/name.old");
    n.fname_with_ext(nullptr);
    EXPECT_EQ(n.path(), "dir/.old");
}

// Each parsed part keeps at most 255 characters, so the extension is the dot plus 254 'e's. The
// rebuilt path is 255 + 1 + 3 = 259 characters, which is kMaxPath.
TEST(PathParser, LongPartsAreCut) {
    const std::string d(300, 'd');
    const std::string f(300, 'f');
    const std::string e(300, 'e');
    PathParser p((d + "/" + f + "." + e).c_str());
    EXPECT_EQ(p.dir(), std::string(255, 'd'));
    EXPECT_EQ(p.fname(), std::string(255, 'f'));
    EXPECT_EQ(p.ext(), "." + std::string(254, 'e'));
    // The cut directory lost its separator; one is inserted, then the path
    // is cut at its limit.
    EXPECT_EQ(p.path(), std::string(255, 'd') + "/fff");
    EXPECT_EQ(p.path().size(), PathParser::kMaxPath);
    EXPECT_EQ(p.fname_with_ext(), std::string(255, 'f') + "." + std::string(254, 'e'));

    // The composed path is limited; the parts set directly are not.
    PathParser q("a.b");
    // The setter stores all 300 characters of the name; only the composed path is cut to 259.
    q.fname(f.c_str());
    EXPECT_EQ(q.fname(), f);
    EXPECT_EQ(q.path(), f.substr(0, 259));
}

// Copy construction and assignment both copy every part. Later changes to a reach neither b nor c,
// while a heap copy made afterwards sees the new fname "z".
TEST(PathParser, CopiesCarryAllParts) {
    PathParser a("C:/a/b.c");
    PathParser b(a);
    EXPECT_EQ(parts(b), parts(a));
    PathParser c("other");
    c = a;
    EXPECT_EQ(parts(c), parts(a));
    a.fname("z");
    EXPECT_EQ(b.path(), "C:/a/b.c");
    EXPECT_EQ(c.path(), "C:/a/b.c");

    std::unique_ptr<PathParser> owned = std::make_unique<PathParser>(a);
    EXPECT_EQ(owned->path(), "C:/a/z.c");
}

}  // namespace
