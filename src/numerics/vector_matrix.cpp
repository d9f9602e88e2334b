// CVector and CMatrix: single-precision storage in offset arrays indexed
// from 1, with copies, transposition, products and printing.
#include <climits>
#include <cstdio>
#include <cstring>

#include "dorovodoz/numerics/matrix.h"
#include "dorovodoz/numerics/offset_arrays.h"
#include "dorovodoz/numerics/vector.h"

namespace {

// Counts are held as signed 32-bit values.
int CheckedCount(long n) {
    // Rejects negative counts and counts above INT_MAX before anything is allocated, so the
    // allocators never receive a truncated size.
    if (n < 0 || n > INT_MAX) throw kDimensionError;
    return static_cast<int>(n);
}

// Copies the whole element block of a [1..rows][1..cols] matrix; the block
// is contiguous, row 1 first.
void CopyBlock(float** to, float* const* from, int rows, int cols) {
    // The single memcpy from &[1][1] relies on matrix() placing every row in one contiguous block,
    // with row r+1 directly after row r.
    if (rows > 0 && cols > 0)
        std::memcpy(&to[1][1], &from[1][1], sizeof(float) * static_cast<std::size_t>(rows) * cols);
}

}  // namespace

// ---------------------------------------------------------------- CVector

CVector::CVector() : m_elements(nullptr), m_length(0) { throw kDimensionError; }

// A length of 0 is allowed; vector(1, 0) still returns a pointer that free_vector can release.
CVector::CVector(long n) : m_elements(nullptr), m_length(CheckedCount(n)) { m_elements = ::vector(1, m_length); }

CVector::CVector(const CVector& other) : m_elements(::vector(1, other.m_length)), m_length(other.m_length) {
    // Elements live at 1..m_length, so the copy starts at index 1.
    if (m_length > 0) std::memcpy(&m_elements[1], &other.m_elements[1], sizeof(float) * m_length);
}

// Storage is replaced only when the lengths differ, and the new block is obtained before the old
// one is freed; equal lengths reuse the existing block.
CVector& CVector::operator=(const CVector& other) {
    if (this == &other) return *this;
    if (m_length != other.m_length) {
        float* fresh = ::vector(1, other.m_length);
        free_vector(m_elements, 1, m_length);
        m_elements = fresh;
        m_length = other.m_length;
    }
    if (m_length > 0) std::memcpy(&m_elements[1], &other.m_elements[1], sizeof(float) * m_length);
    return *this;
}

CVector::~CVector() {
    free_vector(m_elements, 1, m_length);
    m_elements = nullptr;
    m_length = 0;
}

CVector* CVector::Clone() const { return new CVector(*this); }

// src is 0-based and the vector 1-based, so src[0] goes to element 1; n must equal the length, and
// a null src is accepted only when n is 0.
void CVector::Copy(const float* src, long n) {
    if (n != m_length || (n > 0 && !src)) throw kDimensionError;
    for (long i = 1; i <= n; ++i) m_elements[i] = src[i - 1];
}

void CVector::Subtract(float x) {
    for (long i = 1; i <= m_length; ++i) m_elements[i] = m_elements[i] - x;
}

CMatrix* CVector::DiagonalMatrix() const {
    CMatrix* d = new CMatrix(m_length, m_length);
    for (long i = 1; i <= m_length; ++i)
        for (long j = 1; j <= m_length; ++j) (*d)[i][j] = i == j ? m_elements[i] : 0.0f;
    return d;
}

// Builds the diagonal of reciprocals for PseudoInverse; a zero, which PseudoInverse writes for
// singular values below its threshold, stays zero instead of being divided by, e.g. (2, 0, 4)
// gives diag(0.5, 0, 0.25).
CMatrix* CVector::DiagSVDMatrix() const {
    CMatrix* d = new CMatrix(m_length, m_length);
    for (long i = 1; i <= m_length; ++i) {
        for (long j = 1; j <= m_length; ++j) (*d)[i][j] = 0.0f;
        if (m_elements[i] != 0.0f) (*d)[i][i] = 1.0f / m_elements[i];
    }
    return d;
}

void CVector::Print() const {
    for (long i = 1; i <= m_length; ++i) std::printf("%#5.1f ", m_elements[i]);
    std::printf("\n\n");
}

// ---------------------------------------------------------------- CMatrix

CMatrix::CMatrix() : m_rows(nullptr), m_rowCount(0), m_colCount(0) {}

// Both counts are checked before matrix() is called, so a throw leaves nothing allocated.
CMatrix::CMatrix(long rows, long cols)
    : m_rows(nullptr), m_rowCount(CheckedCount(rows)), m_colCount(CheckedCount(cols)) {
    m_rows = matrix(1, m_rowCount, 1, m_colCount);
}

CMatrix::CMatrix(const CMatrix& other) : m_rows(nullptr), m_rowCount(other.m_rowCount), m_colCount(other.m_colCount) {
    // A source with no storage, as left by the default constructor, gives a copy that also has
    // none.
    if (!other.m_rows) return;
    m_rows = matrix(1, m_rowCount, 1, m_colCount);
    CopyBlock(m_rows, other.m_rows, m_rowCount, m_colCount);
}

CMatrix& CMatrix::operator=(const CMatrix& other) {
    if (this == &other) return *this;
    if (!other.m_rows) {
        Release();
        return *this;
    }
    // The new block is allocated before Release, and Release zeroes the counts, so they are set
    // again from other afterwards.
    if (!m_rows || m_rowCount != other.m_rowCount || m_colCount != other.m_colCount) {
        float** fresh = matrix(1, other.m_rowCount, 1, other.m_colCount);
        Release();
        m_rows = fresh;
        m_rowCount = other.m_rowCount;
        m_colCount = other.m_colCount;
    }
    CopyBlock(m_rows, other.m_rows, m_rowCount, m_colCount);
    return *this;
}

CMatrix::~CMatrix() { Release(); }

// Null storage is skipped; zeroing the counts keeps them consistent with having no storage, which
// copying and assignment rely on.
void CMatrix::Release() {
    if (m_rows) free_matrix(m_rows, 1, m_rowCount, 1, m_colCount);
    m_rows = nullptr;
    m_rowCount = 0;
    m_colCount = 0;
}

CMatrix* CMatrix::Clone() const { return new CMatrix(*this); }

void CMatrix::CopyToRow(const CVector* v, long r) {
    // The vector must hold one value per column and r must lie in 1..row count; otherwise
    // kDimensionError is thrown and nothing is written.
    if (!v || v->GetLength() != m_colCount || r < 1 || r > m_rowCount) throw kDimensionError;
    for (long j = 1; j <= m_colCount; ++j) m_rows[r][j] = (*v)[j];
}

void CMatrix::CopyToCol(const CVector* v, long c) {
    if (!v || v->GetLength() != m_rowCount || c < 1 || c > m_colCount) throw kDimensionError;
    for (long i = 1; i <= m_rowCount; ++i) m_rows[i][c] = (*v)[i];
}

void CMatrix::CopyToCol(const float* p, long n, long c) {
    if (n != m_rowCount || c < 1 || c > m_colCount || (n > 0 && !p)) throw kDimensionError;
    for (long i = 1; i <= m_rowCount; ++i) m_rows[i][c] = p[i - 1];
}

// Allocates a cols x rows block, copies (i, j) to (j, i), frees the old block and swaps the
// counts; a 2x3 becomes 3x2 with [1][3] moved to [3][1], and row pointers taken earlier no longer
// apply.
CMatrix* CMatrix::Transpose() {
    if (!m_rows) return this;
    float** flipped = matrix(1, m_colCount, 1, m_rowCount);
    for (long i = 1; i <= m_rowCount; ++i)
        for (long j = 1; j <= m_colCount; ++j) flipped[j][i] = m_rows[i][j];
    free_matrix(m_rows, 1, m_rowCount, 1, m_colCount);
    m_rows = flipped;
    const int rows = m_rowCount;
    m_rowCount = m_colCount;
    m_colCount = rows;
    return this;
}

// Each entry is accumulated in double and rounded to float once at the end.
CVector* CMatrix::Mult(const CVector* v) const {
    if (!v || v->GetLength() != m_colCount) throw kDimensionError;
    CVector* result = new CVector(m_rowCount);
    for (long i = 1; i <= m_rowCount; ++i) {
        double sum = 0.0;
        for (long j = 1; j <= m_colCount; ++j) sum += static_cast<double>(m_rows[i][j]) * (*v)[j];
        (*result)[i] = static_cast<float>(sum);
    }
    return result;
}

// in and out are plain 0-based arrays: in[j-1] pairs with column j and out[i-1] receives row i.
void CMatrix::Mult(const float* in, long n, float* out, long m) const {
    // The input length is capped at 128 values.
    if (n != m_colCount) throw kDimensionError;
    if (m != m_rowCount) throw kDimensionError;
    if (n > 128) throw kDimensionError;
    if ((n > 0 && !in) || (m > 0 && !out)) throw kDimensionError;
    for (long i = 1; i <= m; ++i) {
        double sum = 0.0;
        for (long j = 1; j <= n; ++j) sum += static_cast<double>(m_rows[i][j]) * in[j - 1];
        out[i - 1] = static_cast<float>(sum);
    }
}

// The result has this matrix's rows and b's columns; the outer loop walks result columns, and each
// entry is a double-precision dot product of row j with column i of b.
CMatrix* CMatrix::Mult(const CMatrix* b) const {
    if (!b || m_colCount != b->m_rowCount) throw kDimensionError;
    CMatrix* result = new CMatrix(m_rowCount, b->m_colCount);
    for (long i = 1; i <= b->m_colCount; ++i) {
        for (long j = 1; j <= m_rowCount; ++j) {
            double sum = 0.0;
            for (long k = 1; k <= m_colCount; ++k) sum += static_cast<double>(m_rows[j][k]) * b->m_rows[k][i];
            result->m_rows[j][i] = static_cast<float>(sum);
        }
    }
    return result;
}

// Prints one line per row with the values separated by spaces, then a blank line.
void CMatrix::Print(FILE* f) const {
    if (!f) return;
    for (long i = 1; i <= m_rowCount; ++i) {
        for (long j = 1; j <= m_colCount; ++j) std::fprintf(f, "%f ", m_rows[i][j]);
        std::fprintf(f, "\n");
    }
    std::fprintf(f, "\n");
}
