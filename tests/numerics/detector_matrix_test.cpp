/*
 * Exercises CDetectorMatrix, a float matrix indexed from 1 by row and column that also keeps
 * detector names indexed from 0. The tests cover several behaviours: element access that refuses
 * positions outside the matrix, printing with a name label on each row, row-major storage seen
 * through a raw pointer, and name lookup. They also check products and forwarded operations that
 * throw the numerics dimension error (an int -1), independent copies, and SetMatrix. Names and
 * Numbered build the inputs, and every matrix Numbered or Mult returns is deleted by the test that
 * got it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "numerics/numerics_test_support.h"

using dz::test::CaptureFile;
using dz::test::MakeMatrix;
using dz::test::ThrowsDimensionError;

namespace {

// Names are added in list order, so the detector at position 0 gets the first name; an empty list
// yields an empty array.
CStringArray Names(std::initializer_list<const char*> names) {
    CStringArray a;
    for (const char* n : names) a.Add(n);
    return a;
}

// A rows x cols detector matrix holding 10 * row + col.
CDetectorMatrix* Numbered(long rows, long cols, const CStringArray& names) {
    // Indices run from 1, so row 2, column 1 holds 21; the caller owns the returned matrix and
    // must delete it.
    CDetectorMatrix* d = new CDetectorMatrix(rows, cols, names);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) d->SetAt(i, j, static_cast<float>(10 * i + j));
    return d;
}

// Print writes each row as its name, a space, then each value in six-decimal form followed by a
// space, and ends with one blank line.
TEST(CDetectorMatrix, PrintLabelsEveryRow) {
    CDetectorMatrix* d = Numbered(3, 2, Names({"D1", "D2", "D3"}));
    EXPECT_EQ(CaptureFile([&](FILE* f) { d->Print(f); }),
              "D1 11.000000 12.000000 \n"
              "D2 21.000000 22.000000 \n"
              "D3 31.000000 32.000000 \n"
              "\n");
    // Rows without a name get an empty label.
    d->SetDetectorNameArray(Names({"FAM"}));
    // A name array shorter than the row count is accepted: rows past its end print an empty label
    // before the space.
    EXPECT_EQ(CaptureFile([&](FILE* f) { d->Print(f); }),
              "FAM 11.000000 12.000000 \n"
              " 21.000000 22.000000 \n"
              " 31.000000 32.000000 \n"
              "\n");
    delete d;
}

TEST(CDetectorMatrix, ElementAccessStaysInsideTheMatrix) {
    CDetectorMatrix d(3, 2, Names({"A", "B", "C"}));
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j) ASSERT_TRUE(d.SetAt(i, j, 0.0f));
    EXPECT_EQ(d.GetNumRows(), 3);
    EXPECT_EQ(d.GetNumCols(), 2);

    struct Position {
        int row, col;
    };
    // Row or column 0 (indices start at 1), one past the last row or column, negatives, and both
    // bounds exceeded at once.
    const Position outside[] = {{0, 1}, {1, 0}, {4, 1}, {1, 3}, {-1, -1}, {4, 3}};
    for (const Position& p : outside) {
        EXPECT_FALSE(d.SetAt(p.row, p.col, 9.0f)) << p.row << ", " << p.col;
        // A refused position reads back as 0.0f rather than failing.
        EXPECT_EQ(d.GetAt(p.row, p.col), 0.0f);
        EXPECT_EQ(d.GetPtrTo(p.row, p.col), nullptr);
    }
    // Confirms that none of the refused writes of 9.0f reached a real element.
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j) EXPECT_EQ(d.GetAt(i, j), 0.0f);  // nothing stored

    EXPECT_TRUE(d.SetAt(3, 2, 6.5f));
    EXPECT_EQ(d.GetAt(3, 2), 6.5f);
}

// Elements lie row after row in one block: from (1,2), p[1] is (2,1) and p[4] is (3,2), because
// (3-1)*2 + (2-2) = 4.
TEST(CDetectorMatrix, PointerWalksAlongRowsAndIntoTheNext) {
    CDetectorMatrix* d = Numbered(3, 2, Names({"A", "B", "C"}));
    float* p = d->GetPtrTo(1, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 12.0f);
    EXPECT_EQ(p[1], 21.0f);
    EXPECT_EQ(p[4], 32.0f);
    p[2] = -1.0f;
    EXPECT_EQ(d->GetAt(2, 2), -1.0f);
    delete d;
}

// Names use 0-based positions: an out-of-range read returns an empty string and an out-of-range
// write returns false without changing the array.
TEST(CDetectorMatrix, NamesByPosition) {
    CDetectorMatrix d(2, 1, Names({"FAM", "VIC"}));
    EXPECT_EQ(d.GetDetectorName(0), CString("FAM"));
    EXPECT_EQ(d.GetDetectorName(1), CString("VIC"));
    EXPECT_EQ(d.GetDetectorName(-1), CString(""));
    EXPECT_EQ(d.GetDetectorName(2), CString(""));
    EXPECT_FALSE(d.SetDetectorName(2, "ROX"));
    EXPECT_FALSE(d.SetDetectorName(-1, "ROX"));
    EXPECT_TRUE(d.SetDetectorName(1, "ROX"));
    EXPECT_EQ(d.GetDetectorNameArray().GetSize(), 2);
    EXPECT_EQ(d.GetDetectorNameArray()[1], CString("ROX"));

    // The whole array is replaced, and its size may differ from the two rows.
    d.SetDetectorNameArray(Names({"X", "Y", "Z"}));
    EXPECT_EQ(d.GetDetectorNameArray().GetSize(), 3);
    EXPECT_EQ(d.GetDetectorName(2), CString("Z"));
    d.SetDetectorNameArray(d.GetDetectorNameArray());  // its own names: unchanged
    EXPECT_EQ(d.GetDetectorNameArray().GetSize(), 3);
}

// For d*b, column 2 of the result is d's column 3, because b[3][2] is 1 in the row-major list; the
// product is a new caller-owned matrix with d's names.
TEST(CDetectorMatrix, ProductWithASquareMatrixKeepsTheNames) {
    CDetectorMatrix* d = Numbered(3, 3, Names({"D1", "D2", "D3"}));
    const CMatrix b = MakeMatrix(3, 3, {1, 0, 0, 0, 0, 1, 0, 1, 0});  // swaps columns 2 and 3
    CDetectorMatrix* p = d->Mult(&b);
    ASSERT_EQ(p->GetNumRows(), 3);
    ASSERT_EQ(p->GetNumCols(), 3);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(p->GetAt(i, 1), 10.0f * i + 1);
        EXPECT_EQ(p->GetAt(i, 2), 10.0f * i + 3);
        EXPECT_EQ(p->GetAt(i, 3), 10.0f * i + 2);
        EXPECT_EQ(p->GetDetectorName(i - 1), d->GetDetectorName(i - 1));
    }
    delete p;

    const CMatrix small = MakeMatrix(2, 2, {1, 0, 0, 1});
    const CMatrix notSquare = MakeMatrix(3, 2, {1, 0, 0, 1, 0, 0});
    // A size mismatch, a non-square right operand or a null pointer all throw; the delete frees
    // any result if none is thrown.
    EXPECT_TRUE(ThrowsDimensionError([&] { delete d->Mult(&small); }));
    EXPECT_TRUE(ThrowsDimensionError([&] { delete d->Mult(&notSquare); }));
    EXPECT_TRUE(ThrowsDimensionError([&] { delete d->Mult(static_cast<const CMatrix*>(nullptr)); }));
    delete d;
}

TEST(CDetectorMatrix, ForwardedOperationsKeepTheirChecks) {
    CDetectorMatrix* d = Numbered(2, 3, Names({"A", "B"}));
    CVector three(3);
    for (long i = 1; i <= 3; ++i) three[i] = static_cast<float>(i);
    // Row 2 becomes 1, 2, 3; then column 1 becomes 7, 8, so row 1 is 7, 12, 13 and row 2 is 8, 2,
    // 3.
    d->CopyToRow(&three, 2);
    EXPECT_EQ(d->GetAt(2, 3), 3.0f);
    const float column[] = {7, 8};
    d->CopyToCol(column, 2, 1);
    EXPECT_EQ(d->GetAt(2, 1), 8.0f);

    // CVector results are indexed from 1, so (*mv)[1] is row 1 dotted with (1, 2, 3): 7 + 24 + 39.
    CVector* mv = d->Mult(&three);
    ASSERT_EQ(mv->GetLength(), 2);
    EXPECT_EQ((*mv)[1], 7.0f + 24.0f + 39.0f);
    delete mv;
    float out[2];
    const float in[] = {1, 1, 1};
    // The raw-array form writes a 0-based output, so out[1] is the sum of row 2.
    d->Mult(in, 3, out, 2);
    EXPECT_EQ(out[1], 8.0f + 2.0f + 3.0f);

    // Each call is refused: row 3 of two, a three-long vector for a two-row column, column 4 of
    // three, a null vector, and an output length of 3 for two rows.
    const std::function<void()> refused[] = {
        [&] { d->CopyToRow(&three, 3); },    [&] { d->CopyToCol(&three, 1); },
        [&] { d->CopyToCol(column, 2, 4); }, [&] { delete d->Mult(static_cast<const CVector*>(nullptr)); },
        [&] { d->Mult(in, 3, out, 3); },
    };
    for (const auto& call : refused) EXPECT_TRUE(ThrowsDimensionError(call));
    delete d;
}

// Deleting the source before any reads shows that the clone, the copy and the assigned matrix each
// hold their own values and names.
TEST(CDetectorMatrix, ClonesAndCopiesAreIndependent) {
    CDetectorMatrix* source = Numbered(2, 2, Names({"FAM", "VIC"}));
    CDetectorMatrix* clone = source->Clone();
    CDetectorMatrix copy(*source);
    // Assignment replaces a 1x1 matrix with no names by the source's size, values and names.
    CDetectorMatrix assigned(1, 1, Names({}));
    assigned = *source;
    delete source;
    for (CDetectorMatrix* d : {clone, &copy, &assigned}) {
        EXPECT_EQ(d->GetDetectorName(1), CString("VIC"));
        EXPECT_EQ(d->GetAt(2, 1), 21.0f);
        EXPECT_EQ(d->GetNumRows(), 2);
    }
    clone->SetAt(1, 1, -5.0f);
    EXPECT_EQ(copy.GetAt(1, 1), 11.0f);
    delete clone;
}

// SetMatrix takes the size and values of the given CMatrix but leaves the names alone, so three
// rows keep two names.
TEST(CDetectorMatrix, SetMatrixReplacesValuesAndKeepsNames) {
    CDetectorMatrix d(2, 2, Names({"D1", "D2"}));
    const CMatrix bigger = MakeMatrix(3, 1, {4, 5, 6});
    d.SetMatrix(&bigger);
    EXPECT_EQ(d.GetNumRows(), 3);
    EXPECT_EQ(d.GetNumCols(), 1);
    EXPECT_EQ(d.GetAt(3, 1), 6.0f);
    EXPECT_EQ(d.GetDetectorNameArray().GetSize(), 2);
    EXPECT_EQ(d.GetDetectorName(0), CString("D1"));

    // Setting the matrix from its own storage keeps its values.
    d.SetMatrix(d.GetMatrix());  // its own matrix
    EXPECT_EQ(d.GetAt(2, 1), 5.0f);
    // A null matrix throws and leaves the earlier values in place.
    EXPECT_TRUE(ThrowsDimensionError([&] { d.SetMatrix(nullptr); }));
    EXPECT_EQ(d.GetAt(1, 1), 4.0f);
}

}  // namespace
