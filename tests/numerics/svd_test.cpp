/*
 * Checks a single-precision singular value decomposition and the pseudo-inverse built on it. A
 * shared list of shapes, each with a factory and an exact rank, drives two property tests. For the
 * decomposition, U x diag(w) x V-transposed must rebuild A, V must be orthogonal, U's columns
 * orthonormal, and the values must match a long-double Jacobi reference taken from A-transposed x
 * A. For the pseudo-inverse, the four Moore-Penrose conditions must hold and as many values must
 * be kept as the rank. Further tests pin down signs, unsorted output, power-of-two scaling,
 * subnormal and NaN input, the hypotenuse helper, independent threads and the relative cut-off.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "numerics/numerics_test_support.h"

using dz::test::MakeMatrix;
using dz::test::RandomMatrix;

namespace {

using Dense = std::vector<std::vector<double>>;

// Copies the 1-based CMatrix into a 0-based double array, entry (i, j) going to d[i-1][j-1], so
// the checks below compute in double without CMatrix arithmetic.
Dense ToDense(const CMatrix& m) {
    Dense d(m.GetNumRows(), std::vector<double>(m.GetNumCols()));
    for (long i = 1; i <= m.GetNumRows(); ++i)
        for (long j = 1; j <= m.GetNumCols(); ++j) d[i - 1][j - 1] = m[i][j];
    return d;
}

// Triple-loop product in double. The inner size comes from b's row count, so each row of a needs
// at least that many entries; an empty b gives rows x 0.
Dense Product(const Dense& a, const Dense& b) {
    const std::size_t rows = a.size(), inner = b.size(), cols = b.empty() ? 0 : b[0].size();
    Dense p(rows, std::vector<double>(cols, 0.0));
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t k = 0; k < inner; ++k)
            for (std::size_t j = 0; j < cols; ++j) p[i][j] += a[i][k] * b[k][j];
    return p;
}

// The column count falls back to 0 for an empty input, so an empty array transposes to an empty
// array.
Dense Transposed(const Dense& a) {
    const std::size_t rows = a.size(), cols = a.empty() ? 0 : a[0].size();
    Dense t(cols, std::vector<double>(rows));
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) t[j][i] = a[i][j];
    return t;
}

// Largest absolute entry, 0 for an empty array; it scales the Moore-Penrose tolerances to the size
// of A or X.
double MaxAbs(const Dense& a) {
    double m = 0.0;
    for (const auto& row : a)
        for (double x : row) m = std::max(m, std::fabs(x));
    return m;
}

// Walks a's shape only, so b must be at least as large in every row; an empty a gives 0.
double MaxAbsDifference(const Dense& a, const Dense& b) {
    double m = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < a[i].size(); ++j) m = std::max(m, std::fabs(a[i][j] - b[i][j]));
    return m;
}

// Singular values as the square roots of the eigenvalues of A-transposed x A,
// found by cyclic Jacobi rotations in long double; ascending.
std::vector<long double> ReferenceSingularValues(const CMatrix& a) {
    const long m = a.GetNumRows(), n = a.GetNumCols();
    // Forms the n x n Gram matrix S = A-transposed x A in long double, so the reference avoids the
    // float rounding of the code under test; S is symmetric and its eigenvalues are the squared
    // singular values.
    std::vector<std::vector<long double>> s(n, std::vector<long double>(n, 0.0L));
    for (long i = 0; i < n; ++i)
        for (long j = 0; j < n; ++j)
            for (long k = 1; k <= m; ++k) s[i][j] += static_cast<long double>(a[k][i + 1]) * a[k][j + 1];
    // Each sweep rotates every off-diagonal pair (p, q) once. The loop runs at most 100 sweeps and
    // stops earlier once the off-diagonal part is negligible.
    for (int sweep = 0; sweep < 100; ++sweep) {
        long double off = 0.0L, trace = 0.0L;
        for (long p = 0; p < n; ++p) {
            trace += std::fabs(s[p][p]);
            for (long q = p + 1; q < n; ++q) off += std::fabs(s[p][q]);
        }
        // Stops when the summed off-diagonal magnitude is at most 1e-30 times the summed diagonal
        // magnitude; a zero matrix stops at once because both sums are 0.
        if (off <= 1e-30L * trace || off == 0.0L) break;
        for (long p = 0; p < n; ++p)
            for (long q = p + 1; q < n; ++q) {
                // A pair that is already zero needs no rotation, and skipping it keeps theta from
                // dividing by zero.
                if (s[p][q] == 0.0L) continue;
                // t is the smaller root of t^2 + 2 theta t - 1 = 0, which makes the rotation zero
                // s[p][q]. For example, s_pp = s_qq gives theta = 0, t = 1 and c = sn = 1/sqrt(2).
                const long double theta = (s[q][q] - s[p][p]) / (2.0L * s[p][q]);
                const long double t =
                    (theta >= 0 ? 1.0L : -1.0L) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0L));
                const long double c = 1.0L / std::sqrt(t * t + 1.0L), sn = t * c;
                // Rotates columns p and q here and rows p and q in the next loop, forming
                // J-transposed x S x J; both passes are needed to keep S symmetric with its
                // eigenvalues unchanged.
                for (long k = 0; k < n; ++k) {
                    const long double kp = s[k][p], kq = s[k][q];
                    s[k][p] = c * kp - sn * kq;
                    s[k][q] = sn * kp + c * kq;
                }
                for (long k = 0; k < n; ++k) {
                    const long double pk = s[p][k], qk = s[q][k];
                    s[p][k] = c * pk - sn * qk;
                    s[q][k] = sn * pk + c * qk;
                }
            }
    }
    std::vector<long double> sv(n);
    // Rounding can leave a slightly negative diagonal entry for a rank-deficient A, so it is
    // clamped at 0 before the square root. The ascending sort matches the sorted output it is
    // compared with.
    for (long i = 0; i < n; ++i) sv[i] = std::sqrt(std::max(0.0L, s[i][i]));
    std::sort(sv.begin(), sv.end());
    return sv;
}

// One test input: a label for SCOPED_TRACE, a factory that builds the matrix afresh on each call,
// and the rank the pseudo-inverse must keep.
struct Shape {
    const char* name;
    std::function<CMatrix()> make;
    int rank;  // exact rank, -1 when full
};

// Multiplies a rows x rank by a rank x cols random matrix, so the result has rank at most `rank`;
// the second seed is offset by 1000 so the two factors differ. Mult returns a heap matrix, which
// is copied into the result and then deleted.
CMatrix LowRank(long rows, long cols, long rank, std::uint32_t seed) {
    CMatrix left = RandomMatrix(rows, rank, seed);
    CMatrix right = RandomMatrix(rank, cols, seed + 1000);
    CMatrix* p = left.Mult(&right);
    CMatrix result(*p);
    delete p;
    return result;
}

// Rank -1 marks a matrix taken as full rank; the pseudo-inverse test then expects min(m, n) kept
// values.
std::vector<Shape> Shapes() {
    return {
        {"1 x 1", [] { return MakeMatrix(1, 1, {-2.5f}); }, -1},
        {"tall 6 x 3", [] { return RandomMatrix(6, 3, 1); }, -1},
        {"wide 3 x 5", [] { return RandomMatrix(3, 5, 2); }, -1},
        {"square 5 x 5", [] { return RandomMatrix(5, 5, 3); }, -1},
        {"square 12 x 12", [] { return RandomMatrix(12, 12, 4); }, -1},
        {"single row 1 x 4", [] { return RandomMatrix(1, 4, 5); }, -1},
        {"single column 4 x 1", [] { return RandomMatrix(4, 1, 6); }, -1},
        {"rank 2 tall 6 x 4", [] { return LowRank(6, 4, 2, 7); }, 2},
        {"rank 1 wide 3 x 6", [] { return LowRank(3, 6, 1, 8); }, 1},
        {"zero 3 x 2",
         [] {
             // All-zero input: every singular value is 0, and the pseudo-inverse keeps none.
             return MakeMatrix(3, 2, {0, 0, 0, 0, 0, 0});
         },
         0},
        {"diagonal unsorted 4 x 4",
         [] {
             // Diagonal 3, -1, 5, 2: the singular values are the magnitudes, out of order, so the
             // property test compares them only after sorting.
             return MakeMatrix(4, 4, {3, 0, 0, 0, 0, -1, 0, 0, 0, 0, 5, 0, 0, 0, 0, 2});
         },
         -1},
        // Householder leaves an exact zero on the diagonal: the
        // superdiagonal next to it is cancelled by rotations.
        {"bidiagonal with zero pivot 4 x 4",
         [] {
             return MakeMatrix(4, 4, {1, 2, 0, 0, 0, 0, 3, 0, 0, 0, 2, 1, 0, 0, 0, 4});
         },
         3},
        {"graded columns 5 x 4",
         [] {
             // Scales column j by 10^-(j-1), so columns 2, 3 and 4 are 10, 100 and 1000 times
             // smaller than column 1.
             CMatrix m = RandomMatrix(5, 4, 9);
             for (long i = 1; i <= 5; ++i)
                 for (long j = 1; j <= 4; ++j) m[i][j] *= std::pow(10.0f, -1.0f * (j - 1));
             return m;
         },
         -1},
    };
}

// SVD allocates its outputs into the null pointers. U is m x n, w has n values and V is n x n,
// also when m < n.
TEST(SVD, DecompositionPropertiesOverShapes) {
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        const CMatrix a = shape.make();
        const long m = a.GetNumRows(), n = a.GetNumCols();
        CMatrix *u = nullptr, *v = nullptr;
        CVector* w = nullptr;
        a.SVD(u, w, v);
        ASSERT_EQ(u->GetNumRows(), m);
        ASSERT_EQ(u->GetNumCols(), n);
        ASSERT_EQ(w->GetLength(), n);
        ASSERT_EQ(v->GetNumRows(), n);
        ASSERT_EQ(v->GetNumCols(), n);

        double wmax = 0.0;
        for (long k = 1; k <= n; ++k) {
            EXPECT_GE((*w)[k], 0.0f) << "w[" << k << "]";
            wmax = std::max(wmax, static_cast<double>((*w)[k]));
        }
        // The tolerance is relative to the largest singular value, so a zero matrix (wmax = 0)
        // must be rebuilt exactly. The reference check adds 1e-30 so that EXPECT_NEAR's bound is
        // not exactly 0.
        const double tol = 1e-5 * wmax;

        // U x diag(w) x V-transposed reproduces A.
        Dense uw = ToDense(*u);
        // Multiplying column k of U by w[k] gives U x diag(w).
        for (long i = 0; i < m; ++i)
            for (long k = 0; k < n; ++k) uw[i][k] *= (*w)[k + 1];
        EXPECT_LE(MaxAbsDifference(Product(uw, Transposed(ToDense(*v))), ToDense(a)), tol);

        // V is orthogonal.
        const Dense vtv = Product(Transposed(ToDense(*v)), ToDense(*v));
        for (long i = 0; i < n; ++i)
            for (long j = 0; j < n; ++j) EXPECT_NEAR(vtv[i][j], i == j ? 1.0 : 0.0, 1e-5);

        // U's columns are orthonormal; a wide matrix has more columns than
        // dimensions, and those beyond the rank are zero and carry w = 0.
        const Dense utu = Product(Transposed(ToDense(*u)), ToDense(*u));
        for (long i = 0; i < n; ++i) {
            for (long j = 0; j < n; ++j) {
                if (i != j) {
                    EXPECT_NEAR(utu[i][j], 0.0, 1e-5);
                }
            }
            // When m >= n, every column must have unit length. In a wide matrix a column may
            // instead be zero, and its singular value must then be zero too; a column whose norm
            // is already 1 is held to the unit check.
            if (m >= n || std::fabs(utu[i][i] - 1.0) <= 1e-5) {
                EXPECT_NEAR(utu[i][i], 1.0, 1e-5) << "column " << i + 1;
            } else {
                EXPECT_NEAR(utu[i][i], 0.0, 1e-5) << "column " << i + 1;
                EXPECT_LE((*w)[i + 1], tol) << "column " << i + 1;
            }
        }

        // The singular values agree with the reference.
        std::vector<float> sorted(&(*w)[1], &(*w)[1] + n);
        // SVD does not order w, so both sides are sorted ascending before they are compared.
        std::sort(sorted.begin(), sorted.end());
        const std::vector<long double> ref = ReferenceSingularValues(a);
        for (long k = 0; k < n; ++k) EXPECT_NEAR(sorted[k], static_cast<double>(ref[k]), tol + 1e-30) << k;

        delete u;
        delete w;
        delete v;
    }
}

// diag(3, -2) must give w = (3, 2), with the sign moved into U or V. Each entry is rebuilt as the
// sum over k of U[i][k] x w[k] x V[j][k] to check that.
TEST(SVD, NegativeDiagonalGivesPositiveValues) {
    const CMatrix a = MakeMatrix(2, 2, {3, 0, 0, -2});
    CMatrix *u, *v;
    CVector* w;
    a.SVD(u, w, v);
    EXPECT_EQ((*w)[1], 3.0f);
    EXPECT_EQ((*w)[2], 2.0f);
    for (long i = 1; i <= 2; ++i)
        for (long j = 1; j <= 2; ++j) {
            const double back = double((*u)[i][1]) * (*w)[1] * (*v)[j][1] + double((*u)[i][2]) * (*w)[2] * (*v)[j][2];
            EXPECT_NEAR(back, a[i][j], 1e-6);
        }
    delete u;
    delete w;
    delete v;
}

// Orthonormal columns: both singular values are 1, and the last
// superdiagonal value stalls at single-precision rounding noise. The
// decomposition settles it rather than ending the process.
TEST(SVD, CoincidentSingularValuesConverge) {
    const CMatrix a = MakeMatrix(
        3, 2, {-0x1.d17d16p-1f, -0x1.6b9e0ap-2f, 0x1.aa6af6p-2f, -0x1.900816p-1f, 0x1.41acacp-8f, 0x1.06cd0ap-1f});
    CMatrix *u, *v;
    CVector* w;
    a.SVD(u, w, v);
    EXPECT_NEAR((*w)[1], 1.0, 1e-6);
    EXPECT_NEAR((*w)[2], 1.0, 1e-6);
    Dense uw = ToDense(*u);
    for (auto& row : uw)
        for (std::size_t k = 0; k < row.size(); ++k) row[k] *= (*w)[static_cast<long>(k) + 1];
    // Only the reconstruction is checked, because with two equal singular values any rotation of
    // the matching singular vectors is an equally valid U and V.
    EXPECT_LT(MaxAbsDifference(Product(uw, Transposed(ToDense(*v))), ToDense(a)), 1e-5);
    delete u;
    delete w;
    delete v;
}

// Diagonal inputs come back as magnitudes in their original positions, for example (3, -1, 5, 2)
// gives w = (3, 1, 5, 2), and the comparison is exact.
TEST(SVD, ValuesAreNotSorted) {
    struct Case {
        std::vector<float> diagonal;
    };
    const Case cases[] = {{{1, 2}}, {{3, -1, 5, 2}}, {{0.25f, 0, 4}}};
    for (const Case& c : cases) {
        const long n = static_cast<long>(c.diagonal.size());
        CMatrix a(n, n);
        for (long i = 1; i <= n; ++i)
            for (long j = 1; j <= n; ++j) a[i][j] = i == j ? c.diagonal[i - 1] : 0.0f;
        CMatrix *u, *v;
        CVector* w;
        a.SVD(u, w, v);
        for (long i = 1; i <= n; ++i) EXPECT_EQ((*w)[i], std::fabs(c.diagonal[i - 1])) << "n=" << n << " i=" << i;
        delete u;
        delete w;
        delete v;
    }
}

// SVD is const and must work on its own copy. The 12 floats of the 4 x 3 input are compared byte
// for byte with a copy taken beforehand, which relies on the elements being contiguous from
// [1][1].
TEST(SVD, LeavesTheMatrixUnchanged) {
    const CMatrix a = RandomMatrix(4, 3, 21);
    CMatrix before(a);
    CMatrix *u, *v;
    CVector* w;
    a.SVD(u, w, v);
    EXPECT_EQ(std::memcmp(&a[1][1], &before[1][1], sizeof(float) * 12), 0);
    delete u;
    delete w;
    delete v;
}

// svdcmp works on any offset arrays, here a flat array seen as a matrix.
TEST(SVD, WorksOnPlainOffsetArrays) {
    float flat[6] = {2, 0, 0, 1, 1, 1};  // rows (2, 0), (0, 1), (1, 1)
    // The flat row-major array is viewed as a 1-based 3 x 2 matrix. svdcmp overwrites it with U
    // and writes w and V, which is why the reconstruction below reads U from a.
    float** a = convert_matrix(flat, 1, 3, 1, 2);
    float* w = vector(1, 2);
    float** v = matrix(1, 2, 1, 2);
    svdcmp(a, 3, 2, w, v);
    // Singular values of this matrix: sqrt(3 +- sqrt(2)) ... from A^T A =
    // ((5, 1), (1, 2)), eigenvalues (7 +- sqrt(13)) / 2.
    std::vector<double> got = {w[1], w[2]};
    std::sort(got.begin(), got.end());
    EXPECT_NEAR(got[0], std::sqrt((7.0 - std::sqrt(13.0)) / 2.0), 1e-6);
    EXPECT_NEAR(got[1], std::sqrt((7.0 + std::sqrt(13.0)) / 2.0), 1e-6);
    // a now holds U, so the input values are kept here for comparison.
    const float original[3][2] = {{2, 0}, {0, 1}, {1, 1}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j)
            EXPECT_NEAR(double(a[i][1]) * w[1] * v[j][1] + double(a[i][2]) * w[2] * v[j][2], original[i - 1][j - 1],
                        1e-5);
    free_matrix(v, 1, 2, 1, 2);
    free_vector(w, 1, 2);
    free_convert_matrix(a, 1, 3, 1, 2);
}

// Scaling a matrix by a power of two scales its singular values by the same
// factor and leaves U and V bit for bit as they were, also for matrices so
// small or large that their decomposition runs near the ends of the
// single-precision range.
TEST(SVD, PowerOfTwoScalingOnlyScalesTheValues) {
    // Ensures the largest entry is at least 0.5; after scaling by 2^-100 it is still at least
    // 2^-101, well within the normal float range.
    CMatrix a = RandomMatrix(7, 5, 31);
    float largest = 0.0f;
    for (long i = 1; i <= 7; ++i)
        for (long j = 1; j <= 5; ++j) largest = std::max(largest, std::fabs(a[i][j]));
    ASSERT_GE(largest, 0.5f);
    CMatrix *u0, *v0;
    CVector* w0;
    a.SVD(u0, w0, v0);
    for (int exponent : {-100, -60, -20, 20, 100}) {
        SCOPED_TRACE("2^" + std::to_string(exponent));
        CMatrix b(a);
        for (long i = 1; i <= 7; ++i)
            for (long j = 1; j <= 5; ++j) b[i][j] = std::ldexp(a[i][j], exponent);
        CMatrix *u, *v;
        CVector* w;
        b.SVD(u, w, v);
        // Each value must equal the unscaled value times 2^exponent exactly. U and V, 35 and 25
        // floats, must match the unscaled run as raw bytes.
        for (long k = 1; k <= 5; ++k) EXPECT_EQ((*w)[k], std::ldexp((*w0)[k], exponent)) << k;
        EXPECT_EQ(std::memcmp(&(*u)[1][1], &(*u0)[1][1], sizeof(float) * 35), 0);
        EXPECT_EQ(std::memcmp(&(*v)[1][1], &(*v0)[1][1], sizeof(float) * 25), 0);
        delete u;
        delete w;
        delete v;
    }
    delete u0;
    delete w0;
    delete v0;
}

// A matrix holding only subnormal values still decomposes.
TEST(SVD, SubnormalMatrixDecomposes) {
    CMatrix a = RandomMatrix(4, 3, 41);
    for (long i = 1; i <= 4; ++i)
        for (long j = 1; j <= 3; ++j) a[i][j] = std::ldexp(std::round(std::ldexp(a[i][j], 8)), -140);
    CMatrix *u, *v;
    CVector* w;
    a.SVD(u, w, v);
    // The tolerance is relative to the largest reference value, since the absolute sizes are tiny.
    const std::vector<long double> ref = ReferenceSingularValues(a);
    std::vector<float> got(&(*w)[1], &(*w)[1] + 3);
    std::sort(got.begin(), got.end());
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], static_cast<double>(ref[k]), 1e-5 * static_cast<double>(ref[2]));
    delete u;
    delete w;
    delete v;
}

// A matrix holding NaN never meets the convergence test.
void DecomposeWithNaN() {
    float flat[4] = {1, std::numeric_limits<float>::quiet_NaN(), 2, 3};
    float** a = convert_matrix(flat, 1, 2, 1, 2);
    float* w = vector(1, 2);
    float** v = matrix(1, 2, 1, 2);
    svdcmp(a, 2, 2, w, v);
}

TEST(SVD, NoConvergenceEndsTheProcess) {
    // EXPECT_EXIT runs the call in a child process. It requires exit code 1 and matches this
    // regex, anchored at both ends, against the whole standard error text.
    EXPECT_EXIT(DecomposeWithNaN(), ::testing::ExitedWithCode(1),
                "^Numerical Recipes run-time error\\.\\.\\.\nno convergence in 30 svdcmp iterations\n"
                "\\.\\.\\.now exiting to system\\.\\.\\.\n$");
}

// The other cases show the helper does not square its inputs directly. 2e38 and 1e38 would
// overflow float when squared, yet the result, about 2.24e38, must be finite. 1e-30 squared would
// underflow to 0, yet the result must be 1.41e-30.
TEST(SVD, PythagAvoidsOverflowAndUnderflow) {
    struct Case {
        float a, b;
        double expected;
    };
    const Case cases[] = {
        {3, 4, 5},
        {-3, 4, 5},
        {4, -3, 5},
        {0, 0, 0},
        {0, -2, 2},
        {5, 0, 5},
        {3e38f, 3e38f, 3e38 * std::sqrt(2.0)},  // beyond the float range: inf
        {2e38f, 1e38f, std::sqrt(5.0) * 1e38},
        {1e-30f, 1e-30f, 1e-30 * std::sqrt(2.0)},
        {1e-45f, 0, 1e-45},
    };
    for (const Case& c : cases) {
        const float r = pythag(c.a, c.b);
        // Rounding to float turns 4.24e38 into infinity and 1e-45 into the smallest subnormal. The
        // relative tolerance of 2e-7, about one or two float ulps, is that small, so the subnormal
        // case must come out exact.
        const double expected = static_cast<float>(c.expected);
        if (std::isinf(expected))
            EXPECT_TRUE(std::isinf(r));
        else
            EXPECT_NEAR(r, expected, 2e-7 * expected) << c.a << ", " << c.b;
    }
}

// The scratch values of the decomposition are local: threads decomposing
// separate matrices get exactly the results of a lone run.
TEST(SVD, SeparateMatricesDecomposeConcurrently) {
    // Expected results come from serial runs first. Four threads then decompose their own inputs
    // 25 times each and count the runs whose flattened output differs in any float.
    constexpr int kThreads = 4;
    std::vector<CMatrix> inputs;
    std::vector<std::vector<float>> expected;
    // Flattens U (m x n), w (n) and V (n x n) into one vector, reading each matrix as contiguous
    // from [1][1], so one operator== compares a whole result.
    auto decompose = [](const CMatrix& a) {
        CMatrix *u, *v;
        CVector* w;
        a.SVD(u, w, v);
        const long m = a.GetNumRows(), n = a.GetNumCols();
        std::vector<float> out(&(*u)[1][1], &(*u)[1][1] + m * n);
        out.insert(out.end(), &(*w)[1], &(*w)[1] + n);
        out.insert(out.end(), &(*v)[1][1], &(*v)[1][1] + n * n);
        delete u;
        delete w;
        delete v;
        return out;
    };
    for (int t = 0; t < kThreads; ++t) {
        inputs.push_back(RandomMatrix(20 + 3 * t, 16 + t, 100 + t));
        expected.push_back(decompose(inputs.back()));
    }
    // Each thread writes only its own counter slot, and all threads are joined before the counters
    // are read.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 25; ++round)
                if (decompose(inputs[t]) != expected[t]) ++mismatches[t];
        });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// ---------------------------------------------------------------- pseudo-inverse

TEST(PseudoInverse, MoorePenroseConditionsOverShapes) {
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        const CMatrix a = shape.make();
        const long m = a.GetNumRows(), n = a.GetNumCols();
        CVector* w = nullptr;
        // Returns X as n x m. Through the out-parameter it also gives the n singular values, with
        // the cut ones set to 0.
        CMatrix* x = a.PseudoInverse(&w);
        ASSERT_EQ(x->GetNumRows(), n);
        ASSERT_EQ(x->GetNumCols(), m);
        ASSERT_EQ(w->GetLength(), n);

        // Rounding errors grow with the size and with the condition number
        // of the part of A that the pseudo-inverse keeps.
        float wmaxKept = 0.0f, wminKept = 0.0f;
        // Zero entries of w are the cut or exactly zero values that X ignores, so only the kept
        // values enter the condition number; with none kept, it falls back to 1.
        for (long k = 1; k <= n; ++k) {
            if ((*w)[k] == 0.0f) continue;
            wmaxKept = std::max(wmaxKept, (*w)[k]);
            wminKept = wminKept == 0.0f ? (*w)[k] : std::min(wminKept, (*w)[k]);
        }
        const double condition = wminKept > 0.0f ? double(wmaxKept) / wminKept : 1.0;
        // tol = 4 x eps x max(m, n) x condition; for example, a 12 x 12 matrix with condition 100
        // gives 4 x 1.19e-7 x 12 x 100, about 5.7e-4.
        const double tol = 4.0 * std::numeric_limits<float>::epsilon() * std::max(m, n) * condition;

        const Dense A = ToDense(a), X = ToDense(*x);
        const Dense AX = Product(A, X), XA = Product(X, A);
        // AXA = A and XAX = X are scaled by the size of the matrix compared; the symmetry of AX
        // and XA uses the bare tolerance.
        EXPECT_LE(MaxAbsDifference(Product(AX, A), A), tol * MaxAbs(A));
        EXPECT_LE(MaxAbsDifference(Product(XA, X), X), tol * MaxAbs(X));
        EXPECT_LE(MaxAbsDifference(AX, Transposed(AX)), tol);
        EXPECT_LE(MaxAbsDifference(XA, Transposed(XA)), tol);

        // Values below the cut-off are zero; a matrix of rank r keeps r values.
        float wmax = 0.0f;
        int kept = 0;
        for (long k = 1; k <= n; ++k) wmax = std::max(wmax, (*w)[k]);
        for (long k = 1; k <= n; ++k) {
            if ((*w)[k] != 0.0f) ++kept;
            // Every value is either zero or at least 1e-5 times the largest, the same cut-off that
            // RelativeCutOff pins down.
            EXPECT_TRUE((*w)[k] == 0.0f || (*w)[k] >= wmax * 1.0e-5f) << k;
        }
        EXPECT_EQ(kept, shape.rank >= 0 ? shape.rank : std::min(m, n));
        delete x;
        delete w;
    }
}

TEST(PseudoInverse, OfAWellConditionedSquareMatrixIsItsInverse) {
    // The matrix is symmetric and strictly diagonally dominant, hence invertible, so its
    // pseudo-inverse must be its inverse.
    const CMatrix a = MakeMatrix(3, 3, {4, 1, 0, 1, 3, 1, 0, 1, 2});
    CMatrix* x = a.PseudoInverse();
    const Dense ax = Product(ToDense(a), ToDense(*x));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(ax[i][j], i == j ? 1.0 : 0.0, 1e-6);
    delete x;
}

// Values strictly below 1.0e-5 (single precision) times the largest are cut;
// a value equal to that threshold stays.
TEST(PseudoInverse, RelativeCutOff) {
    // With diag(1, small), the largest value is 1, so the threshold is exactly 1.0e-5f. A value
    // one float below it is cut, one float above it is kept, and X is exactly diag(1, 1/small) or
    // diag(1, 0).
    struct Case {
        float small;
        bool kept;
    };
    const Case cases[] = {
        {0.000001f, false},
        {1.0e-5f, true},
        {std::nextafter(1.0e-5f, 0.0f), false},
        {std::nextafter(1.0e-5f, 1.0f), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.small);
        const CMatrix a = MakeMatrix(2, 2, {1, 0, 0, c.small});
        CVector* w = nullptr;
        CMatrix* x = a.PseudoInverse(&w);
        EXPECT_EQ((*w)[1], 1.0f);
        EXPECT_EQ((*w)[2], c.kept ? c.small : 0.0f);
        EXPECT_EQ((*x)[1][1], 1.0f);
        EXPECT_EQ((*x)[1][2], 0.0f);
        EXPECT_EQ((*x)[2][1], 0.0f);
        EXPECT_EQ((*x)[2][2], c.kept ? 1.0f / c.small : 0.0f);
        delete x;
        delete w;
    }
}

// Even with every value cut, X takes the transposed 3 x 2 shape and is all zeros, and w still has
// n = 3 entries.
TEST(PseudoInverse, ZeroMatrixGivesZeroTransposedShape) {
    const CMatrix a = MakeMatrix(2, 3, {0, 0, 0, 0, 0, 0});
    CVector* w = nullptr;
    CMatrix* x = a.PseudoInverse(&w);
    ASSERT_EQ(x->GetNumRows(), 3);
    ASSERT_EQ(x->GetNumCols(), 2);
    for (long i = 1; i <= 3; ++i) {
        EXPECT_EQ((*w)[i], 0.0f);
        for (long j = 1; j <= 2; ++j) EXPECT_EQ((*x)[i][j], 0.0f);
    }
    delete x;
    delete w;
}

TEST(PseudoInverse, TallMatrixGivesLeastSquaresSolver) {
    // Fitting y = c0 + c1 t through (0, 1), (1, 3), (2, 5): exactly c = (1, 2).
    const CMatrix a = MakeMatrix(3, 2, {1, 0, 1, 1, 1, 2});
    // A null out-parameter skips returning the singular values.
    CMatrix* x = a.PseudoInverse(nullptr);
    ASSERT_EQ(x->GetNumRows(), 2);
    ASSERT_EQ(x->GetNumCols(), 3);
    const float y[] = {1, 3, 5};
    float c[2];
    // X y gives the least-squares coefficients. They are exact here because the three points lie
    // on the line.
    x->Mult(y, 3, c, 2);
    EXPECT_NEAR(c[0], 1.0, 1e-5);
    EXPECT_NEAR(c[1], 2.0, 1e-5);
    delete x;
}

}  // namespace
