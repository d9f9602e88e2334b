#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "dorovodoz/util/simple_glob.h"
#include "util_test_support.h"

namespace {

using dz::test::ArgVector;
using dz::test::TempDir;

using Names = std::vector<std::string>;

Names listOf(CSimpleGlob& glob, int first = 0) {
    Names out;
    for (int n = first; n < glob.FileCount(); ++n) out.emplace_back(glob.File(n) ? glob.File(n) : "(null)");
    return out;
}

// A directory with files and subdirectories of mixed case:
//   a.fsa  B.fsa  c.txt  sub/{inner.fsa, .hid.fsa}  br/{[ab].dat, a.dat}
//   case/{b.dat, A.dat, a.dat}
class GlobTest : public testing::Test {
protected:
    void SetUp() override {
        tmp.file("B.fsa");
        tmp.file("a.fsa");
        tmp.file("c.txt");
        tmp.dir("sub");
        tmp.file("sub/inner.fsa");
        tmp.file("sub/.hid.fsa");
        tmp.dir("br");
        tmp.file("br/[ab].dat");
        tmp.file("br/a.dat");
        tmp.dir("case");
        tmp.file("case/b.dat");
        tmp.file("case/A.dat");
        tmp.file("case/a.dat");
    }
    Names inTmp(const Names& rel) const {
        Names out;
        for (const std::string& r : rel) out.push_back(tmp / r);
        return out;
    }
    TempDir tmp;
};

struct GlobCase {
    const char* pattern;  // below the scratch directory
    unsigned flags;
    int result;
    Names names;  // below the scratch directory
};

const GlobCase kGlobCases[] = {
    {"*.fsa", 0, 0, {"a.fsa", "B.fsa"}},
    {"?.fsa", 0, 0, {"a.fsa", "B.fsa"}},
    {"*.zzz", 0, GLOBERR_NO_MATCH, {}},
    {"*.zzz", GLOBF_ADD_UNMATCHED, 0, {"*.zzz"}},
    {"*.zzz", GLOBF_ADD_UNMATCHED | GLOBF_DIRS_ONLY, 0, {}},
    {"*", 0, 0, {".", "..", "a.fsa", "B.fsa", "br", "c.txt", "case", "sub"}},
    {"*", GLOBF_SKIP_DOTS, 0, {"a.fsa", "B.fsa", "br", "c.txt", "case", "sub"}},
    {"*", GLOBF_DIRS_ONLY, 0, {".", "..", "br", "case", "sub"}},
    {"*", GLOBF_DIRS_ONLY | GLOBF_SKIP_DOTS | GLOBF_MARK_DIRS, 0, {"br/", "case/", "sub/"}},
    {"*", GLOBF_FILES_ONLY, 0, {"a.fsa", "B.fsa", "c.txt"}},
    {"*", GLOBF_SKIP_DOTS | GLOBF_MARK_DIRS, 0, {"a.fsa", "B.fsa", "br/", "c.txt", "case/", "sub/"}},
    {"*.q", GLOBF_FILES_ONLY, GLOBERR_NO_MATCH, {}},
    {"b*", GLOBF_FILES_ONLY, 0, {}},  // matched, but only a directory
    // Hidden names are matched like any other.
    {"sub/*.fsa", 0, 0, {"sub/.hid.fsa", "sub/inner.fsa"}},
    {"sub\\*.fsa", 0, 0, {"sub/.hid.fsa", "sub/inner.fsa"}},
    // '[' is no wildcard.
    {"br/[ab]*", 0, 0, {"br/[ab].dat"}},
    {"br/?.dat", 0, 0, {"br/a.dat"}},
    // Several stars, which may have to give back what they took.
    {"*a*a", 0, 0, {"a.fsa"}},
    {"*.*a", 0, 0, {"a.fsa", "B.fsa"}},
    {"c*t*", 0, 0, {"c.txt"}},
    {"?*?", 0, 0, {"..", "a.fsa", "B.fsa", "br", "c.txt", "case", "sub"}},
    // Case-insensitive order; names equal that way by their bytes.
    {"case/*.dat", 0, 0, {"case/A.dat", "case/a.dat", "case/b.dat"}},
    {"case/A*", 0, 0, {"case/A.dat"}},
    // Plain names.
    {"a.fsa", 0, 0, {"a.fsa"}},
    {"sub", GLOBF_MARK_DIRS, 0, {"sub/"}},
    {"sub", GLOBF_FILES_ONLY, 0, {}},
    {"a.fsa", GLOBF_DIRS_ONLY, 0, {}},
    {"missing.fsa", 0, GLOBERR_NO_MATCH, {}},
    {"missing.fsa", GLOBF_ADD_UNMATCHED, 0, {"missing.fsa"}},
    {"missing.fsa", GLOBF_ADD_UNMATCHED | GLOBF_DIRS_ONLY, 0, {}},
    {"sub/..", GLOBF_SKIP_DOTS, 0, {}},
    {"sub/..", 0, 0, {"sub/.."}},
    {"nodir/*.fsa", 0, GLOBERR_NO_MATCH, {}},
    {"nodir/*.fsa", GLOBF_ADD_UNMATCHED, 0, {"nodir/*.fsa"}},
};

TEST_F(GlobTest, ExpandsTheCaseTable) {
    for (const GlobCase& c : kGlobCases) {
        CSimpleGlob glob(c.flags);
        EXPECT_EQ(glob.Add((tmp / c.pattern).c_str()), c.result) << c.pattern << " flags " << c.flags;
        EXPECT_EQ(listOf(glob), inTmp(c.names)) << c.pattern << " flags " << c.flags;
    }
}

// With GLOBF_NO_SORT the names come in the order the directory returns them.
TEST_F(GlobTest, NoSortKeepsDirectoryOrder) {
    Names expected;
    DIR* d = ::opendir(tmp.path().c_str());
    ASSERT_NE(d, nullptr);
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".fsa") == 0) expected.push_back(tmp / name);
    }
    ::closedir(d);
    ASSERT_EQ(expected.size(), 2u);

    CSimpleGlob unsorted(GLOBF_NO_SORT);
    EXPECT_EQ(unsorted.Add((tmp / "*.fsa").c_str()), 0);
    EXPECT_EQ(listOf(unsorted), expected);
}

// Only the names added by one pattern are sorted, among themselves.
TEST_F(GlobTest, SortsEachPatternSeparately) {
    CSimpleGlob glob;
    EXPECT_EQ(glob.Add((tmp / "*.txt").c_str()), 0);
    EXPECT_EQ(glob.Add((tmp / "case").c_str()), 0);
    EXPECT_EQ(glob.Add((tmp / "*.fsa").c_str()), 0);
    EXPECT_EQ(listOf(glob), inTmp({"c.txt", "case", "a.fsa", "B.fsa"}));
}

TEST_F(GlobTest, AddManyStopsAtTheFirstFailure) {
    const std::string p1 = tmp / "*.txt", p2 = tmp / "*.zzz", p3 = tmp / "*.fsa";
    const char* patterns[] = {p1.c_str(), p2.c_str(), p3.c_str()};
    CSimpleGlob glob;
    EXPECT_EQ(glob.Add(3, patterns), GLOBERR_NO_MATCH);
    EXPECT_EQ(listOf(glob), inTmp({"c.txt"}));

    CSimpleGlob all(GLOBF_ADD_UNMATCHED);
    EXPECT_EQ(all.Add(3, patterns), 0);
    EXPECT_EQ(listOf(all), inTmp({"c.txt", "*.zzz", "a.fsa", "B.fsa"}));

    EXPECT_EQ(all.Add(0, nullptr), 0);
    EXPECT_EQ(all.Add(1, nullptr), GLOBERR_NO_MATCH);
    EXPECT_EQ(all.Add(nullptr), GLOBERR_NO_MATCH);
    EXPECT_EQ(all.FileCount(), 4);
}

TEST_F(GlobTest, ReservedEntriesBelongToTheCaller) {
    CSimpleGlob glob(0, 2);
    EXPECT_EQ(glob.FileCount(), 2);
    EXPECT_EQ(glob.File(0), nullptr);
    EXPECT_EQ(glob.File(1), nullptr);
    char prog[] = "prog";
    glob.Files()[0] = prog;
    EXPECT_EQ(glob.Add((tmp / "*.fsa").c_str()), 0);
    EXPECT_EQ(glob.Add((tmp / "c.txt").c_str()), 0);
    ASSERT_EQ(glob.FileCount(), 5);
    EXPECT_EQ(glob.File(0), prog);
    EXPECT_EQ(glob.File(1), nullptr);
    EXPECT_EQ(listOf(glob, 2), inTmp({"a.fsa", "B.fsa", "c.txt"}));

    EXPECT_EQ(glob.File(-1), nullptr);
    EXPECT_EQ(glob.File(5), nullptr);

    // Init empties the list and starts it again.
    EXPECT_EQ(glob.Init(GLOBF_ADD_UNMATCHED, 1), 0);
    EXPECT_EQ(glob.FileCount(), 1);
    EXPECT_EQ(glob.File(0), nullptr);
    EXPECT_EQ(glob.Add("no such name"), 0);
    EXPECT_EQ(listOf(glob, 1), Names{"no such name"});
    EXPECT_EQ(glob.Init(0, -4), 0);
    EXPECT_EQ(glob.FileCount(), 0);
}

// Hundreds of long names grow the entry array and the name buffer many
// times, also while addresses handed out earlier are being replaced.
TEST_F(GlobTest, GrowsAcrossManyNames) {
    tmp.dir("many");
    Names expected;
    for (int n = 0; n < 300; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "many/file_%03d_abcdefghijklmnopqrstuvwxyz.dat", n);
        tmp.file(name);
        expected.push_back(tmp / name);
    }
    CSimpleGlob glob;
    EXPECT_EQ(glob.Add((tmp / "many/*.dat").c_str()), 0);
    EXPECT_EQ(listOf(glob), expected);

    CSimpleGlob oneByOne;
    for (int n = 0; n < 300; ++n) {
        EXPECT_EQ(oneByOne.Add(expected[n].c_str()), 0);
        ASSERT_EQ(oneByOne.FileCount(), n + 1);
        EXPECT_EQ(oneByOne.File(n), expected[n]);
        EXPECT_EQ(oneByOne.Files()[0], expected[0]);
    }
    EXPECT_EQ(listOf(oneByOne), expected);
}

TEST_F(GlobTest, CopiesOwnTheirNames) {
    auto original = std::make_unique<CSimpleGlob>(GLOBF_MARK_DIRS, 1);
    char prog[] = "prog";
    original->Files()[0] = prog;
    EXPECT_EQ(original->Add((tmp / "*.fsa").c_str()), 0);
    original->Files();  // entries hold addresses now

    CSimpleGlob copy(*original);
    CSimpleGlob assigned(0);
    EXPECT_EQ(assigned.Add((tmp / "c.txt").c_str()), 0);
    assigned = *original;
    EXPECT_EQ(original->Add((tmp / "sub").c_str()), 0);
    original.reset();

    const Names expected = {"prog", tmp / "a.fsa", tmp / "B.fsa"};
    EXPECT_EQ(listOf(copy), expected);
    EXPECT_EQ(listOf(assigned), expected);
    // The copies keep their flags and grow on their own.
    EXPECT_EQ(copy.Add((tmp / "sub").c_str()), 0);
    EXPECT_EQ(copy.File(3), tmp / "sub/");
    EXPECT_EQ(listOf(assigned).size(), 3u);
    assigned = assigned;
    EXPECT_EQ(listOf(assigned), expected);
}

// A directory longer than the path parser keeps is still searched and
// used whole as the prefix.
TEST_F(GlobTest, LongDirectoriesAreNotCut) {
    const std::string part(100, 'd');
    const std::string deep = part + "/" + part + "/" + part;
    tmp.dir(deep);
    tmp.file(deep + "/x.fsa");
    CSimpleGlob glob;
    EXPECT_EQ(glob.Add((tmp / deep + "/*.fsa").c_str()), 0);
    EXPECT_EQ(listOf(glob), inTmp({deep + "/x.fsa"}));
}

// "C:" at the start of a pattern is no directory on this system: the
// pattern is searched in the current directory.
TEST_F(GlobTest, DrivePrefixIsPartOfTheName) {
    tmp.file("C:x.q");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
    CSimpleGlob glob;
    const int result = glob.Add("C:*.q");
    const Names names = listOf(glob);
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(names, Names{"C:x.q"});
}

TEST(CSimpleGlobUtil, StringPrimitives) {
    EXPECT_LT(CSimpleGlobUtil::StrCaseCmp("a.fsa", "B.fsa"), 0);
    EXPECT_GT(CSimpleGlobUtil::StrCaseCmp("b", "A"), 0);
    EXPECT_EQ(CSimpleGlobUtil::StrCaseCmp("AbC", "aBc"), 0);
    EXPECT_LT(CSimpleGlobUtil::StrCaseCmp("ab", "abc"), 0);
    // Bytes above ASCII are compared as they are (UTF-8 stays intact).
    EXPECT_NE(CSimpleGlobUtil::StrCaseCmp("\xc3\xa4", "\xc3\x84"), 0);
    EXPECT_EQ(CSimpleGlobUtil::StrCaseCmp(L"AbC", L"aBc"), 0);
    EXPECT_LT(CSimpleGlobUtil::StrCaseCmp(L"a", L"B"), 0);
    EXPECT_LT(CSimpleGlobUtil::StrCmp("B", "a"), 0);
    EXPECT_EQ(CSimpleGlobUtil::StrLen("abc"), 3u);
    EXPECT_EQ(CSimpleGlobUtil::StrLen(L"abcd"), 4u);
    EXPECT_STREQ(CSimpleGlobUtil::StrChr("a/b", '/'), "/b");
    EXPECT_EQ(CSimpleGlobUtil::StrChr("ab", '/'), nullptr);
    char buf[8];
    CSimpleGlobUtil::StrCpy(buf, "xyz");
    EXPECT_STREQ(buf, "xyz");
}

}  // namespace
