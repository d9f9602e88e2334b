/*
 * Checks the string, array and list helpers. Searches return -1 instead of failing, and slicing
 * clamps out-of-range counts and positions. Format grows to any length, and the array and list
 * operations keep order and counts.
 */
#include <gtest/gtest.h>

#include "dorovodoz/platform/cstring.h"

TEST(CString, SlicesAndSearchesStayInRange) {
    CString s("sample.fsa.txt");
    // Positions are zero-based: the last dot is at 10 and the first at 6.
    EXPECT_EQ(s.ReverseFind('.'), 10);
    EXPECT_EQ(s.Find('.'), 6);
    EXPECT_EQ(s.Find("fsa"), 7);
    EXPECT_EQ(s.Find('z'), -1);
    EXPECT_EQ(s.Find('.', 99), -1);
    EXPECT_STREQ(s.Left(6), "sample");
    EXPECT_STREQ(s.Right(3), "txt");
    EXPECT_STREQ(s.Right(99), "sample.fsa.txt");
    EXPECT_STREQ(s.Mid(7, 3), "fsa");
    EXPECT_STREQ(s.Mid(99), "");
    EXPECT_STREQ(s.Left(-1), "");
}

TEST(CString, FormatHasNoLengthLimit) {
    CString s;
    std::string longText(10000, 'x');
    // The result is the 7 characters of "-1400 (", 10000 x's and ")", 10008 in all.
    s.Format("%d (%s)", -1400, longText.c_str());
    EXPECT_EQ(s.GetLength(), 10000 + 8);
    EXPECT_EQ(s.Left(7), CString("-1400 ("));
}

TEST(CString, CaseTrimAndReplace) {
    CString s("  A.QdX \t");
    s.Trim().MakeLower();
    EXPECT_STREQ(s, "a.qdx");
    EXPECT_EQ(s.CompareNoCase("A.QDX"), 0);
    CString r("a-b-c");
    EXPECT_EQ(r.Replace("-", "--"), 2);
    EXPECT_STREQ(r, "a--b--c");
}

TEST(CStringArray, InsertRemoveAndCopy) {
    CStringArray a;
    a.Add("D1");
    a.Add("D3");
    a.InsertAt(1, "D2");
    ASSERT_EQ(a.GetSize(), 3);
    EXPECT_STREQ(a[1], "D2");
    CStringArray b;
    b.Copy(a);
    a.RemoveAt(0, 5);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(b.GetSize(), 3);
    // Appending the array to itself doubles it from 3 to 6 entries, with D3 last.
    EXPECT_EQ(b.Append(b), 3);
    EXPECT_EQ(b.GetSize(), 6);
    EXPECT_STREQ(b[5], "D3");
}

TEST(CStringList, OrderAndLookup) {
    CStringList l;
    l.AddTail("b");
    l.AddHead("a");
    l.AddTail("c");
    EXPECT_EQ(l.GetCount(), 3);
    EXPECT_STREQ(l.GetHead(), "a");
    EXPECT_STREQ(l.GetTail(), "c");
    ASSERT_NE(l.GetAt(1), nullptr);
    EXPECT_STREQ(*l.GetAt(1), "b");
    EXPECT_EQ(l.GetAt(3), nullptr);
    // Find gives the zero-based position, 2 for the third entry, or -1 when there is no match.
    EXPECT_EQ(l.Find("c"), 2);
    EXPECT_EQ(l.Find("z"), -1);
}
