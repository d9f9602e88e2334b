/*
 * Checks the offset-indexed allocators. Each vector allocator returns a pointer that can be
 * indexed from low to high, with one spare element in front. Each matrix and tensor allocator
 * returns row pointers into one contiguous block in index order. submatrix and convert_matrix
 * return row pointers into elements someone else owns. Every allocation is released by its free_
 * twin given the same low bounds. nrerror prints a framed message and exits with status 1, and the
 * allocators call it with their own text when a range cannot be allocated.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <string>

#include "dorovodoz/numerics/offset_arrays.h"

namespace {

// Inclusive bounds; high = low - 1 is an empty range.
struct Range {
    long low;
    long high;
};

// Every element of [low..high] and the spare one in front are usable
// storage (the sanitizer build reports any access outside the allocation),
// and the high bound given to the freeing twin does not matter.
TEST(OffsetVectors, WholeRangeAndSpareAreUsable) {
    // For {7, 6} the loops touch only index 6, the spare element, which must still exist for an
    // empty range.
    const Range ranges[] = {{1, 5}, {0, 0}, {-3, 2}, {10, 10}, {7, 6}};
    for (const Range& r : ranges) {
        SCOPED_TRACE(std::to_string(r.low) + ".." + std::to_string(r.high));
        float* f = vector(r.low, r.high);
        int* i = ivector(r.low, r.high);
        unsigned char* c = cvector(r.low, r.high);
        unsigned long* l = lvector(r.low, r.high);
        double* d = dvector(r.low, r.high);
        // Starting at low - 1 covers the spare element in front of the range.
        for (long k = r.low - 1; k <= r.high; ++k) {
            f[k] = static_cast<float>(k);
            i[k] = static_cast<int>(k);
            // Negative indices wrap modulo 256 in an unsigned char, which is why the check below
            // applies the same cast.
            c[k] = static_cast<unsigned char>(k);
            l[k] = static_cast<unsigned long>(k);
            d[k] = static_cast<double>(k) / 2;
        }
        for (long k = r.low - 1; k <= r.high; ++k) {
            EXPECT_EQ(f[k], static_cast<float>(k));
            EXPECT_EQ(i[k], static_cast<int>(k));
            EXPECT_EQ(c[k], static_cast<unsigned char>(k));
            EXPECT_EQ(l[k], static_cast<unsigned long>(k));
            EXPECT_EQ(d[k], static_cast<double>(k) / 2);
        }
        free_vector(f, r.low, r.high);
        free_ivector(i, r.low, r.high + 94);
        free_cvector(c, r.low, 0);
        free_lvector(l, r.low, r.high);
        free_dvector(d, r.low, LONG_MAX);
    }
}

// With a null pointer the bounds are never used.
TEST(OffsetVectors, FreeingNullDoesNothing) {
    free_vector(nullptr, 1, 5);
    free_matrix(nullptr, 1, 2, 1, 2);
    free_f3tensor(nullptr, 1, 2, 1, 2, 1, 2);
    free_submatrix(nullptr, 1, 2, 1, 2);
    SUCCEED();
}

// Inclusive row and column bounds of a matrix allocation.
struct Box {
    long nrl, nrh, ncl, nch;
};

// Runs the same layout checks for any element type, given an allocator and its matching free
// function.
template <class T>
void CheckMatrixLayout(T** (*allocate)(long, long, long, long), void (*release)(T**, long, long, long, long)) {
    // The boxes include a negative column low, a single row and a single column.
    const Box boxes[] = {{1, 3, 1, 4}, {0, 2, -1, 1}, {5, 5, 7, 9}, {-2, 1, 3, 3}};
    for (const Box& b : boxes) {
        SCOPED_TRACE(std::to_string(b.nrl) + ".." + std::to_string(b.nrh) + " x " + std::to_string(b.ncl) + ".." +
                     std::to_string(b.nch));
        T** m = allocate(b.nrl, b.nrh, b.ncl, b.nch);
        const long cols = b.nch - b.ncl + 1;
        T* first = &m[b.nrl][b.ncl];
        for (long i = b.nrl; i <= b.nrh; ++i) {
            for (long j = b.ncl; j <= b.nch; ++j) {
                // For box {1, 3, 1, 4}, m[2][3] must be first + 1*4 + 2 = first + 6.
                EXPECT_EQ(&m[i][j], first + (i - b.nrl) * cols + (j - b.ncl));
                m[i][j] = static_cast<T>(100 * i + j);
            }
            // Rows follow one another without gaps: column ncl-1 of a row is
            // the last element of the row before.
            if (i > b.nrl) {
                EXPECT_EQ(&m[i][b.ncl - 1], &m[i - 1][b.nch]);
            }
        }
        m[b.nrl][b.ncl - 1] = T(7);  // the spare element in front of the block
        // Rereading every element shows the write to the spare element clobbered none of them.
        for (long i = b.nrl; i <= b.nrh; ++i)
            for (long j = b.ncl; j <= b.nch; ++j) EXPECT_EQ(m[i][j], static_cast<T>(100 * i + j));
        // The high bounds passed here are three past the real ones; only the low bounds are
        // expected to matter when freeing.
        release(m, b.nrl, b.nrh + 3, b.ncl, b.nch + 3);
    }
}

TEST(OffsetMatrices, RowsLieInOneRowMajorBlock) {
    CheckMatrixLayout<float>(matrix, free_matrix);
    CheckMatrixLayout<int>(imatrix, free_imatrix);
    CheckMatrixLayout<double>(dmatrix, free_dmatrix);
}

// An empty range (high = low - 1) in any dimension allocates and frees without error, whereas a
// range more than one below low ends the process.
TEST(OffsetMatrices, EmptyRangesAllocateAndFree) {
    float** noRows = matrix(1, 0, 1, 3);
    free_matrix(noRows, 1, 0, 1, 3);
    float** noCols = matrix(1, 3, 1, 0);
    free_matrix(noCols, 1, 3, 1, 0);
    float*** noLines = f3tensor(1, 2, 1, 0, 1, 4);
    free_f3tensor(noLines, 1, 2, 1, 0, 1, 4);
    float*** noDepth = f3tensor(0, 0, 0, 1, 1, 0);
    free_f3tensor(noDepth, 0, 0, 0, 1, 1, 0);
    SUCCEED();
}

TEST(OffsetMatrices, SubmatrixViewsTheOriginalElements) {
    float** a = matrix(1, 4, 1, 5);
    for (long i = 1; i <= 4; ++i)
        for (long j = 1; j <= 5; ++j) a[i][j] = static_cast<float>(10 * i + j);

    // a[2..3][2..4] seen as b[0..1][-1..1].
    float** b = submatrix(a, 2, 3, 2, 4, 0, -1);
    // The view starts at row 0 and column -1, so b[k][c - 1] is a[2 + k][2 + c]; for example,
    // b[1][1] is a[3][4], which holds 34.
    for (long k = 0; k <= 1; ++k)
        for (long c = 0; c <= 2; ++c) EXPECT_EQ(&b[k][c - 1], &a[2 + k][2 + c]);
    EXPECT_EQ(b[1][1], 34.0f);
    // b[0][0] is the same element as a[2][3], so the write shows through.
    b[0][0] = -1.0f;
    EXPECT_EQ(a[2][3], -1.0f);
    free_submatrix(b, 0, 1, -1, 1);

    // The view's rows are freed, the elements are not.
    EXPECT_EQ(a[4][5], 45.0f);
    // a still owns its elements and needs its own free.
    free_matrix(a, 1, 4, 1, 5);
}

TEST(OffsetMatrices, ConvertMatrixViewsAFlatArray) {
    float flat[6] = {0, 1, 2, 3, 4, 5};
    // Rows index the caller's array in row-major order: c[2][1] is flat[(2-1)*3 + 0], which is
    // flat[3].
    float** c = convert_matrix(flat, 1, 2, 1, 3);
    for (long i = 1; i <= 2; ++i)
        for (long j = 1; j <= 3; ++j) EXPECT_EQ(&c[i][j], &flat[(i - 1) * 3 + (j - 1)]);
    free_convert_matrix(c, 1, 2, 1, 3);

    // z[1][-1] is flat[(1-0)*2 + 0], which is flat[2].
    float** z = convert_matrix(flat, 0, 2, -1, 0);  // three rows of two
    EXPECT_EQ(&z[0][-1], &flat[0]);
    EXPECT_EQ(&z[2][0], &flat[5]);
    z[1][-1] = 42.0f;
    EXPECT_EQ(flat[2], 42.0f);
    free_convert_matrix(z, 0, 2, -1, 0);
}

TEST(OffsetTensors, ElementsLieInOneBlockInIndexOrder) {
    const long nrl = 1, nrh = 2, ncl = 0, nch = 2, ndl = -1, ndh = 1;
    const long cols = nch - ncl + 1, depth = ndh - ndl + 1;
    float*** t = f3tensor(nrl, nrh, ncl, nch, ndl, ndh);
    float* first = &t[nrl][ncl][ndl];
    for (long i = nrl; i <= nrh; ++i)
        for (long j = ncl; j <= nch; ++j)
            for (long k = ndl; k <= ndh; ++k) {
                // Depth varies fastest: t[2][1][0] lies at ((2-1)*3 + (1-0))*3 + (0+1) = 13 from
                // the first element.
                EXPECT_EQ(&t[i][j][k], first + ((i - nrl) * cols + (j - ncl)) * depth + (k - ndl));
                t[i][j][k] = static_cast<float>(100 * i + 10 * j + k);
            }
    EXPECT_EQ(t[2][1][0], 210.0f);
    EXPECT_EQ(t[1][2][1], 121.0f);
    free_f3tensor(t, nrl, nrh, ncl, nch, ndl, ndh);
}

TEST(NrError, PrintsThreeLinesAndExitsWithStatusOne) {
    // The regex must match the whole of standard error: a header line, the message, then the exit
    // line.
    EXPECT_EXIT(nrerror("something went wrong"), ::testing::ExitedWithCode(1),
                "^Numerical Recipes run-time error\\.\\.\\.\nsomething went wrong\n"
                "\\.\\.\\.now exiting to system\\.\\.\\.\n$");
}

// Ranges whose size cannot be allocated end the process with the
// allocator's own text.
TEST(NrError, AllocatorsReportTheirOwnFailureText) {
    using ::testing::ExitedWithCode;
    // Each size is either huge or has a high bound more than one below low.
    EXPECT_EXIT(vector(0, LONG_MAX - 1), ExitedWithCode(1), "\nallocation failure in vector\\(\\)\n");
    EXPECT_EXIT(ivector(1, -5), ExitedWithCode(1), "\nallocation failure in ivector\\(\\)\n");
    EXPECT_EXIT(cvector(LONG_MIN, LONG_MAX), ExitedWithCode(1), "\nallocation failure in cvector\\(\\)\n");
    EXPECT_EXIT(lvector(0, LONG_MAX / 4), ExitedWithCode(1), "\nallocation failure in lvector\\(\\)\n");
    EXPECT_EXIT(dvector(3, 0), ExitedWithCode(1), "\nallocation failure in dvector\\(\\)\n");
    // The number in the text names the range that failed: 1 for rows, 2 for columns, and, in
    // f3tensor, 3 for depth.
    EXPECT_EXIT(matrix(1, -1, 1, 2), ExitedWithCode(1), "\nallocation failure 1 in matrix\\(\\)\n");
    // imatrix and dmatrix report the text of matrix().
    EXPECT_EXIT(imatrix(1, 2, 1, LONG_MAX / 2), ExitedWithCode(1), "\nallocation failure 2 in matrix\\(\\)\n");
    EXPECT_EXIT(dmatrix(1, 4, 5, 1), ExitedWithCode(1), "\nallocation failure 2 in matrix\\(\\)\n");
    EXPECT_EXIT(f3tensor(2, 0, 1, 1, 1, 1), ExitedWithCode(1), "\nallocation failure 1 in f3tensor\\(\\)\n");
    EXPECT_EXIT(f3tensor(1, 2, 1, -2, 1, 1), ExitedWithCode(1), "\nallocation failure 2 in f3tensor\\(\\)\n");
    EXPECT_EXIT(f3tensor(1, 2, 1, 2, 1, LONG_MAX / 2), ExitedWithCode(1), "\nallocation failure 3 in f3tensor\\(\\)\n");
    // The bad column range ends the process, so the null array is never used.
    EXPECT_EXIT(convert_matrix(nullptr, 1, 2, 1, -3), ExitedWithCode(1),
                "\nallocation failure in convert_matrix\\(\\)\n");
    EXPECT_EXIT(submatrix(nullptr, 4, 1, 1, 1, 1, 1), ExitedWithCode(1), "\nallocation failure in submatrix\\(\\)\n");
}

}  // namespace
