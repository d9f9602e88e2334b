/*
 * Exercises the 1-based CVector and CMatrix classes: construction limits, copies that own their
 * storage, in-place transpose, copying in with bounds checks, products with vectors, raw arrays
 * and matrices, and the text printers. Refused calls are detected with ThrowsDimensionError, and
 * each is checked to leave its target unchanged. Printed output is captured from standard output
 * or a file and compared verbatim.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "numerics/numerics_test_support.h"

using dz::test::CaptureFile;
using dz::test::CaptureStandardOutput;
using dz::test::MakeMatrix;
using dz::test::ThrowsDimensionError;

namespace {

// A shape mismatch stops only this helper, because ASSERT returns from the enclosing function. The
// elements are then compared in row-major order, so the list must hold rows x cols values.
void ExpectMatrixEq(const CMatrix& m, long rows, long cols, std::initializer_list<float> values) {
    ASSERT_EQ(m.GetNumRows(), rows);
    ASSERT_EQ(m.GetNumCols(), cols);
    auto it = values.begin();
    for (long i = 1; i <= rows; ++i)
        for (long j = 1; j <= cols; ++j) EXPECT_EQ(m[i][j], *it++) << "element (" << i << ", " << j << ")";
}

// The first listed value goes to index 1.
CVector MakeVector(std::initializer_list<float> values) {
    CVector v(static_cast<long>(values.size()));
    long i = 1;
    for (float x : values) v[i++] = x;
    return v;
}

// A default-constructed vector and negative or beyond-int lengths are refused; a length of 0 is
// accepted.
TEST(CVector, CannotBeCreatedWithoutAValidLength) {
    EXPECT_TRUE(ThrowsDimensionError([] { CVector v; }));
    EXPECT_TRUE(ThrowsDimensionError([] { CVector v(-1); }));
    EXPECT_TRUE(ThrowsDimensionError([] { CVector v(static_cast<long>(INT_MAX) + 1); }));
    CVector empty(0);
    EXPECT_EQ(empty.GetLength(), 0);
}

TEST(CVector, CopySubtractAndClone) {
    CVector v(3);
    const float src[] = {1.5f, -2.0f, 4.0f};
    v.Copy(src, 3);
    EXPECT_EQ(v[1], 1.5f);
    EXPECT_EQ(v[3], 4.0f);

    // Subtracting 0.5 from each element turns (1.5, -2, 4) into (1, -2.5, 3.5).
    v.Subtract(0.5f);
    CVector* c = v.Clone();
    ASSERT_EQ(c->GetLength(), 3);
    EXPECT_EQ((*c)[1], 1.0f);
    EXPECT_EQ((*c)[2], -2.5f);
    EXPECT_EQ((*c)[3], 3.5f);
    (*c)[1] = 99.0f;
    EXPECT_EQ(v[1], 1.0f);  // the clone holds its own elements
    delete c;

    // A wrong count is refused and changes nothing.
    EXPECT_TRUE(ThrowsDimensionError([&] { v.Copy(src, 2); }));
    EXPECT_TRUE(ThrowsDimensionError([&] { v.Copy(src, 4); }));
    EXPECT_EQ(v[1], 1.0f);
}

TEST(CVector, CopiesAndAssignmentsOwnTheirElements) {
    CVector a = MakeVector({1, 2, 3});
    CVector copy(a);
    copy[2] = -7.0f;
    EXPECT_EQ(a[2], 2.0f);

    CVector other = MakeVector({9});
    other = a;  // different length: takes new storage
    ASSERT_EQ(other.GetLength(), 3);
    other[1] = 42.0f;
    EXPECT_EQ(a[1], 1.0f);
    EXPECT_EQ(other[3], 3.0f);

    CVector& alias = other;
    other = alias;  // self-assignment keeps the values
    EXPECT_EQ(other[1], 42.0f);
}

// DiagSVDMatrix puts reciprocals on the diagonal and leaves zero entries at zero instead of
// dividing, so (2, 0, 4) gives diag(0.5, 0, 0.25).
TEST(CVector, DiagonalMatrices) {
    CVector v = MakeVector({2, 0, 4});
    CMatrix* d = v.DiagonalMatrix();
    ExpectMatrixEq(*d, 3, 3, {2, 0, 0, 0, 0, 0, 0, 0, 4});
    delete d;
    CMatrix* s = v.DiagSVDMatrix();
    ExpectMatrixEq(*s, 3, 3, {0.5f, 0, 0, 0, 0, 0, 0, 0, 0.25f});
    delete s;
}

// Each element is printed in a 5-wide field with one decimal and a trailing space, and the output
// ends with an extra blank line. -12.25 prints as -12.2, 1000.0 widens its field, and an empty
// vector prints only the two newlines.
TEST(CVector, PrintText) {
    CVector v = MakeVector({1.0f, 2.5f});
    EXPECT_EQ(CaptureStandardOutput([&] { v.Print(); }), "  1.0   2.5 \n\n");
    CVector w = MakeVector({-12.25f, 1000.0f, 0.0f});
    EXPECT_EQ(CaptureStandardOutput([&] { w.Print(); }), "-12.2 1000.0   0.0 \n\n");
    CVector e(0);
    EXPECT_EQ(CaptureStandardOutput([&] { e.Print(); }), "\n\n");
}

// An empty matrix has no row array. Copying, cloning, transposing (which returns the matrix
// itself) and printing it all work, and printing gives a single newline.
TEST(CMatrix, EmptyMatrixIsHarmless) {
    {
        CMatrix e;
        EXPECT_EQ(e.GetNumRows(), 0);
        EXPECT_EQ(e.GetNumCols(), 0);
        EXPECT_EQ(e.GetRows(), nullptr);
        CMatrix copy(e);
        EXPECT_EQ(copy.GetRows(), nullptr);
        CMatrix* clone = e.Clone();
        EXPECT_EQ(clone->GetNumRows(), 0);
        delete clone;
        EXPECT_EQ(e.Transpose(), &e);
        EXPECT_EQ(CaptureFile([&](FILE* f) { e.Print(f); }), "\n");
    }
    EXPECT_TRUE(ThrowsDimensionError([] { CMatrix m(-1, 2); }));
    // Negative sizes and column counts beyond INT_MAX are refused.
    EXPECT_TRUE(ThrowsDimensionError([] { CMatrix m(2, static_cast<long>(INT_MAX) + 1); }));
}

TEST(CMatrix, CopiesAndAssignmentsOwnTheirElements) {
    CMatrix a = MakeMatrix(2, 2, {1, 2, 3, 4});
    CMatrix copy(a);
    copy[1][1] = -1.0f;
    EXPECT_EQ(a[1][1], 1.0f);

    CMatrix b = MakeMatrix(1, 3, {7, 8, 9});
    b = a;
    ExpectMatrixEq(b, 2, 2, {1, 2, 3, 4});
    b[2][2] = 0.0f;
    EXPECT_EQ(a[2][2], 4.0f);

    CMatrix* clone = a.Clone();
    (*clone)[1][2] = 50.0f;
    EXPECT_EQ(a[1][2], 2.0f);
    delete clone;

    CMatrix empty;
    // Assigning an empty matrix leaves b with no row array; assigning into an empty matrix gives
    // it its own copy of the elements.
    b = empty;
    EXPECT_EQ(b.GetNumRows(), 0);
    EXPECT_EQ(b.GetRows(), nullptr);
    empty = a;
    ExpectMatrixEq(empty, 2, 2, {1, 2, 3, 4});
}

TEST(CMatrix, TransposeInPlace) {
    CMatrix m = MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
    // Transpose reshapes in place and returns this, so a 2 x 3 matrix becomes 3 x 2 with the old
    // columns as its rows.
    EXPECT_EQ(m.Transpose(), &m);
    ExpectMatrixEq(m, 3, 2, {1, 4, 2, 5, 3, 6});
}

TEST(CMatrix, CopyInChecksSizesAndIndices) {
    CMatrix m = MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
    CVector three = MakeVector({7, 8, 9});
    CVector two = MakeVector({-1, -2});
    const float column[] = {10, 20};

    // Traced: row 2 becomes (7, 8, 9), then column 1 becomes (-1, -2), then column 3 becomes (10,
    // 20) from the array, whose call takes the count before the column index.
    m.CopyToRow(&three, 2);
    m.CopyToCol(&two, 1);
    m.CopyToCol(column, 2, 3);
    ExpectMatrixEq(m, 2, 3, {-1, 2, 10, -2, 8, 20});

    struct Case {
        const char* what;
        std::function<void()> call;
    };
    const Case refused[] = {
        {"row 0", [&] { m.CopyToRow(&three, 0); }},
        {"row count + 1", [&] { m.CopyToRow(&three, 3); }},
        {"row, wrong length", [&] { m.CopyToRow(&two, 1); }},
        {"row, null vector", [&] { m.CopyToRow(nullptr, 1); }},
        {"column 0", [&] { m.CopyToCol(&two, 0); }},
        {"column count + 1", [&] { m.CopyToCol(&two, 4); }},
        {"column, wrong length", [&] { m.CopyToCol(&three, 1); }},
        {"array column 0", [&] { m.CopyToCol(column, 2, 0); }},
        {"array column count + 1", [&] { m.CopyToCol(column, 2, 4); }},
        {"array, wrong count", [&] { m.CopyToCol(column, 3, 1); }},
    };
    // Each refused call must throw, and the check after the loop confirms that none of them
    // changed m.
    for (const Case& c : refused) EXPECT_TRUE(ThrowsDimensionError(c.call)) << c.what;
    ExpectMatrixEq(m, 2, 3, {-1, 2, 10, -2, 8, 20});
}

TEST(CMatrix, ProductsWithVectorsArraysAndMatrices) {
    CMatrix m = MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
    CVector v = MakeVector({1, 0, -1});

    // (1, 2, 3)·(1, 0, -1) = -2 and (4, 5, 6)·(1, 0, -1) = -2.
    CVector* mv = m.Mult(&v);
    ASSERT_EQ(mv->GetLength(), 2);
    EXPECT_EQ((*mv)[1], -2.0f);
    EXPECT_EQ((*mv)[2], -2.0f);
    delete mv;

    const float in[] = {2, 1, 1};
    float out[2] = {0, 0};
    // The array form takes both the input length and the output length; (1, 2, 3)·(2, 1, 1) = 7
    // and (4, 5, 6)·(2, 1, 1) = 19.
    m.Mult(in, 3, out, 2);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(out[1], 19.0f);

    CMatrix b = MakeMatrix(3, 2, {1, 0, 0, 1, 1, 1});
    CMatrix* mb = m.Mult(&b);
    ExpectMatrixEq(*mb, 2, 2, {4, 5, 10, 11});
    delete mb;

    CVector two = MakeVector({1, 1});
    // A wrong vector length, input count, output count or inner dimension (2 x 3 times 2 x 3) is
    // refused. The delete around each pointer-returning call frees the result should the call not
    // throw.
    EXPECT_TRUE(ThrowsDimensionError([&] { delete m.Mult(&two); }));
    EXPECT_TRUE(ThrowsDimensionError([&] { m.Mult(in, 2, out, 2); }));
    EXPECT_TRUE(ThrowsDimensionError([&] { m.Mult(in, 3, out, 3); }));
    EXPECT_TRUE(ThrowsDimensionError([&] { delete m.Mult(&m); }));
    EXPECT_EQ(out[0], 7.0f);  // refused calls write nothing
}

// Sums are accumulated in double precision and rounded once: 1e8 + 1 - 1e8
// is 1, where single-precision accumulation would give 0.
TEST(CMatrix, ProductsAccumulateInDoublePrecision) {
    CMatrix m = MakeMatrix(1, 3, {1e8f, 1.0f, -1e8f});
    CVector ones = MakeVector({1, 1, 1});
    CVector* mv = m.Mult(&ones);
    EXPECT_EQ((*mv)[1], 1.0f);
    delete mv;

    const float in[] = {1, 1, 1};
    float out = 0.0f;
    m.Mult(in, 3, &out, 1);
    EXPECT_EQ(out, 1.0f);

    CMatrix column = MakeMatrix(3, 1, {1, 1, 1});
    CMatrix* mc = m.Mult(&column);
    EXPECT_EQ((*mc)[1][1], 1.0f);
    delete mc;
}

TEST(CMatrix, ArrayProductTakesAtMost128Inputs) {
    for (long n : {128L, 129L}) {
        CMatrix m(1, n);
        std::vector<float> in(n, 1.0f);
        // Columns numbered 1 to n times an all-ones input sum to 128 x 129 / 2 = 8256; with 129
        // inputs the call is refused before out is written.
        for (long j = 1; j <= n; ++j) m[1][j] = static_cast<float>(j);
        float out = -1.0f;
        if (n == 128) {
            m.Mult(in.data(), n, &out, 1);
            EXPECT_EQ(out, 128.0f * 129.0f / 2.0f);
        } else {
            EXPECT_TRUE(ThrowsDimensionError([&] { m.Mult(in.data(), n, &out, 1); }));
            EXPECT_EQ(out, -1.0f);
        }
    }
}

TEST(CMatrix, PrintText) {
    CMatrix m = MakeMatrix(1, 2, {1, 2});
    // Matrix printing uses six decimals and a space after each element, a newline per row and one
    // more newline at the end, unlike the vector printer's 5.1 fields.
    EXPECT_EQ(CaptureFile([&](FILE* f) { m.Print(f); }), "1.000000 2.000000 \n\n");
    CMatrix t = MakeMatrix(2, 2, {-0.5f, 3, 1e6f, 0});
    EXPECT_EQ(CaptureFile([&](FILE* f) { t.Print(f); }), "-0.500000 3.000000 \n1000000.000000 0.000000 \n\n");
}

}  // namespace
