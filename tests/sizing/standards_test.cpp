// Size standards: the built-in ladders and the files users write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorovodoz/sizing/sizing.h"
#include "support/temp_dir.h"

namespace {

// The names come back in a fixed order. Each one finds a standard whose count, ends and order the
// table checks. Being sorted with no equal neighbours means every list rises strictly.
TEST(SizeStandards, BuiltIn) {
    EXPECT_EQ(SizeStandardNames(), (std::vector<std::string>{"ladder500-16", "ladder600-36", "ladder1200-68"}));
    struct Case {
        const char* name;
        size_t count;
        double first, last;
    } cases[] = {{"ladder500-16", 16, 35, 500}, {"ladder600-36", 36, 20, 600}, {"ladder1200-68", 68, 20, 1200}};
    for (const Case& c : cases) {
        SizeStandard s;
        ASSERT_TRUE(FindSizeStandard(c.name, &s)) << c.name;
        EXPECT_EQ(s.name, c.name);
        ASSERT_EQ(s.fragments.size(), c.count) << c.name;
        EXPECT_EQ(s.fragments.front(), c.first);
        EXPECT_EQ(s.fragments.back(), c.last);
        EXPECT_TRUE(std::is_sorted(s.fragments.begin(), s.fragments.end())) << c.name;
        EXPECT_EQ(std::adjacent_find(s.fragments.begin(), s.fragments.end()), s.fragments.end()) << c.name;
    }
    SizeStandard s;
    // A default-made standard holds no lengths, so the check below shows FindSizeStandard filling
    // it in.
    EXPECT_EQ(s.fragments, (std::vector<double>{}));
    FindSizeStandard("ladder500-16", &s);
    EXPECT_EQ(s.fragments,
              (std::vector<double>{35, 50, 75, 100, 139, 150, 160, 200, 250, 300, 340, 350, 400, 450, 490, 500}));
    // Lookup wants the exact name: an empty name, a bare prefix and a trailing space all fail.
    EXPECT_FALSE(FindSizeStandard("", &s));
    EXPECT_FALSE(FindSizeStandard("ladder500", &s));
    EXPECT_FALSE(FindSizeStandard("ladder500-16 ", &s));
}

TEST(SizeStandards, Load) {
    // A name in any case, else a file; neither: the names built in.
    dz::test::TempDir dir;
    dz::test::WriteFile(dir / "lab.txt", "50\n100\n150\n200\n");
    dz::test::WriteFile(dir / "bad.txt", "50\n100\n");
    // Every refusal of something neither built in nor a readable file lists the built-in names,
    // joined by comma and space, in the order SizeStandardNames gives them.
    const std::string names = "ladder500-16, ladder600-36, ladder1200-68";
    struct Case {
        std::string given;
        std::string name;  // empty: refused with failure
        size_t count;
        std::string failure;
    } cases[] = {
        {"ladder600-36", "ladder600-36", 36, ""},
        {"LADDER500-16", "ladder500-16", 16, ""},
        {"Ladder1200-68", "ladder1200-68", 68, ""},
        {dir / "lab.txt", "lab.txt", 4, ""},
        {"nosuch", "", 0, "no such file, nor a size standard built in (" + names + ")"},
        {"", "", 0, "no such file, nor a size standard built in (" + names + ")"},
        {dir / "missing.txt", "", 0, "no such file, nor a size standard built in (" + names + ")"},
        {dir / "bad.txt", "", 0, "the standard has 2 lengths; it needs at least 4"},
        {dir.path(), "", 0, "is a directory"},
    };
    // Each case checks the return, the failure, the name and the count together. A file standard
    // takes its last path part as its name (lab.txt), and a built-in one its lowercase name. A
    // refusal keeps the name empty and no lengths, and a short file is refused for its count
    // rather than as unknown.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        SizeStandard s;
        std::string failure;
        EXPECT_EQ(LoadSizeStandard(c.given, &s, &failure), !c.name.empty());
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.fragments.size(), c.count);
    }
}

TEST(SizeStandards, Parse) {
    struct Case {
        const char* text;
        std::vector<double> lengths;  // empty: refused with failure
        const char* failure;
    } cases[] = {
        {"35\n50\n75\n100\n", {35, 50, 75, 100}, ""},
        {"# my ladder\n\n  35 \r\n50\t# second\r\n75.5\r100\n\n", {35, 50, 75.5, 100}, ""},
        {"\xEF\xBB\xBF"
         "20\n40\n60\n80",
         {20, 40, 60, 80},
         ""},
        {"35\n50\nfifty\n100\n", {}, "line 3: \"fifty\" is not a length in bp"},
        {"35\n50 75\n100\n", {}, "line 2: \"50 75\" is not a length in bp"},
        {"35\n50\n0\n100\n", {}, "line 3: 0 is not a positive length"},
        {"35\n-50\n", {}, "line 2: -50 is not a positive length"},
        {"35\n# gap\n50\n50\n100\n", {}, "line 4: 50 does not rise above 50 on line 3"},
        {"35\n50\n45\n100\n", {}, "line 3: 45 does not rise above 50 on line 2"},
        {"35\n50\ninf\n", {}, "line 3: \"inf\" is not a length in bp"},
        {"35\n50\n100\n", {}, "the standard has 3 lengths; it needs at least 4"},
        {"# nothing\n", {}, "the standard has 0 lengths; it needs at least 4"},
        {"", {}, "the standard has 0 lengths; it needs at least 4"},
        {"35\n\x01\xff\n", {}, "line 2: \" \xC3\xBF\" is not a length in bp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The standard starts with a name and one length, so a success must show both replaced:
        // the lengths by the parsed ones and the name cleared.
        SizeStandard s{"kept?", {1}};
        std::string failure;
        bool ok = ParseSizeStandard(c.text, &s, &failure);
        EXPECT_EQ(ok, !c.lengths.empty());
        EXPECT_EQ(failure, c.failure);
        if (ok) {
            EXPECT_EQ(s.fragments, c.lengths);
            EXPECT_EQ(s.name, "");
        }
    }
    std::string many;
    for (int k = 1; k <= 201; ++k) many += std::to_string(k * 10) + "\n";
    std::string failure;
    EXPECT_FALSE(ParseSizeStandard(many, nullptr, &failure));
    EXPECT_EQ(failure, "line 201: more than 200 lengths");
}

TEST(SizeStandards, ReadFile) {
    dz::test::TempDir dir;
    dz::test::WriteFile(dir / "my ladder.txt", "# lab ladder\n50\n100\n150\n200\n");
    SizeStandard s;
    std::string failure;
    // The name is the file's last path part as it stands, space and extension kept, and the
    // comment line is skipped as in parsed text.
    ASSERT_TRUE(ReadSizeStandard(dir / "my ladder.txt", &s, &failure)) << failure;
    EXPECT_EQ(s.name, "my ladder.txt");
    EXPECT_EQ(s.fragments, (std::vector<double>{50, 100, 150, 200}));

    EXPECT_FALSE(ReadSizeStandard(dir / "missing.txt", &s, &failure));
    EXPECT_EQ(failure, "no such file");
    EXPECT_FALSE(ReadSizeStandard(dir.path(), &s, &failure));
    EXPECT_EQ(failure, "is a directory");
    // 5 << 20 bytes is 5 MiB of newlines, above the 4 MiB limit. As text it would hold no lengths,
    // so the size failure shows the length is checked before any parsing.
    dz::test::WriteFile(dir / "big.txt", std::string(5 << 20, '\n'));
    EXPECT_FALSE(ReadSizeStandard(dir / "big.txt", &s, &failure));
    EXPECT_EQ(failure, "larger than 4 MiB, not a size standard");
}

}  // namespace
