// Single-precision matrix with rows and columns indexed from 1, held as one
// contiguous row-major element block behind an array of row pointers.
#ifndef DOROVODOZ_NUMERICS_MATRIX_H
#define DOROVODOZ_NUMERICS_MATRIX_H

#include <cstdio>

#include "dorovodoz/export.h"
#include "dorovodoz/numerics/vector.h"

class DOROVODOZ_API CMatrix {
public:
    // Empty: no storage, 0 x 0.
    CMatrix();
    // Storage [1..rows][1..cols], not initialised. Negative counts, or counts
    // that do not fit a signed 32-bit value, throw the dimension error.
    CMatrix(long rows, long cols);
    // Copies hold their own elements.
    CMatrix(const CMatrix& other);
    CMatrix& operator=(const CMatrix& other);
    ~CMatrix();

    // A new matrix of the same size with the elements copied.
    CMatrix* Clone() const;

    // Row r := v (v's length must equal the column count, 1 <= r <= rows).
    void CopyToRow(const CVector* v, long r);
    // Column c := v (v's length must equal the row count, 1 <= c <= cols).
    void CopyToCol(const CVector* v, long c);
    // Column c := p[0..n-1] (n must equal the row count, 1 <= c <= cols).
    void CopyToCol(const float* p, long n, long c);

    // Transposes in place and returns this object.
    CMatrix* Transpose();

    // Products: each element is summed in ascending order in double precision
    // and rounded to single precision once.
    // New vector this x v; v's length must equal the column count.
    CVector* Mult(const CVector* v) const;
    // out[0..m-1] = this x in[0..n-1]; n must equal the column count, m the
    // row count, and n must not exceed 128. Allocates nothing.
    void Mult(const float* in, long n, float* out, long m) const;
    // New matrix this x b; b's row count must equal this column count.
    CMatrix* Mult(const CMatrix* b) const;

    // Singular value decomposition this = u x diag(w) x v-transposed: u is a
    // new rows x cols matrix, w a new vector of cols singular values (not
    // negative, not sorted), v a new cols x cols orthogonal matrix. This
    // matrix is not changed; the caller deletes u, w and v.
    void SVD(CMatrix*& u, CVector*& w, CMatrix*& v) const;
    // New cols x rows Moore-Penrose pseudo-inverse. Singular values below
    // 1.0e-5 times the largest are treated as 0. When pw is not null it
    // receives the singular values after that cut-off (the caller deletes it).
    CMatrix* PseudoInverse(CVector** pw = nullptr) const;

    // Each row as "%f " per element and "\n"; then one more "\n".
    void Print(FILE* f) const;
    void Dump() const {}

    long GetNumRows() const { return m_rowCount; }
    long GetNumCols() const { return m_colCount; }
    // The offset storage: element (i, j) is GetRows()[i][j]; null when empty.
    float** GetRows() { return m_rows; }
    const float* const* GetRows() const { return m_rows; }
    // Row i (1-based, unchecked), itself indexed from 1: m[i][j].
    float* operator[](long i) { return m_rows[i]; }
    const float* operator[](long i) const { return m_rows[i]; }

private:
    void Release();

    float** m_rows;
    int m_rowCount;
    int m_colCount;
};

#endif
