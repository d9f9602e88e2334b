// Single-precision matrix whose rows carry detector names: the name at
// position k (from 0) labels matrix row k + 1.
#ifndef DOROVODOZ_NUMERICS_DETECTOR_MATRIX_H
#define DOROVODOZ_NUMERICS_DETECTOR_MATRIX_H

#include <cstdio>

#include "dorovodoz/export.h"
#include "dorovodoz/numerics/matrix.h"
#include "dorovodoz/numerics/vector.h"
#include "dorovodoz/platform/cstring.h"

class DOROVODOZ_API CDetectorMatrix {
public:
    // A rows x cols matrix (elements not initialised) and a copy of the names.
    CDetectorMatrix(long rows, long cols, const CStringArray& names);
    // Copies hold their own matrix.
    CDetectorMatrix(const CDetectorMatrix& other);
    CDetectorMatrix& operator=(const CDetectorMatrix& other);
    ~CDetectorMatrix();

    int GetNumRows() const;
    int GetNumCols() const;
    // Element (row, col), 1-based; 0 outside the matrix.
    float GetAt(int row, int col) const;
    // Stores the value and returns true inside the matrix; false otherwise.
    bool SetAt(int row, int col, float value);
    // Address of element (row, col); the block is contiguous and row-major,
    // so the caller may walk on along the row and into the following rows.
    // Null when (row, col) is not an element of the matrix.
    float* GetPtrTo(int row, int col);

    // Forwarded to the matrix, with its checks and dimension error.
    void CopyToRow(const CVector* v, long r);
    void CopyToCol(const CVector* v, long c);
    void CopyToCol(const float* p, long n, long c);
    CVector* Mult(const CVector* v) const;
    void Mult(const float* in, long n, float* out, long m) const;

    // New detector matrix with a copy of the names holding this x b; b must
    // be square with as many rows as this matrix has columns, otherwise the
    // dimension error is thrown.
    CDetectorMatrix* Mult(const CMatrix* b) const;

    // Replaces the values with a copy of m; the names stay as they are.
    void SetMatrix(const CMatrix* m);
    const CMatrix* GetMatrix() const { return m_matrix; }

    // Independent copy of names and values; the caller deletes it.
    CDetectorMatrix* Clone() const;

    const CStringArray& GetDetectorNameArray() const { return m_detectorNames; }
    void SetDetectorNameArray(const CStringArray& a);
    // The name at position i (0-based), or the empty string out of range.
    CString GetDetectorName(int i) const;
    // Replaces the name at position i; false when i is out of range.
    bool SetDetectorName(int i, const CString& s);

    // Each row as its label ("%s ", empty where names run short), its
    // elements ("%f ") and "\n"; then one more "\n".
    void Print(FILE* f) const;
    void Dump() const {}

private:
    CDetectorMatrix(CMatrix* owned, const CStringArray& names);

    CStringArray m_detectorNames;
    CMatrix* m_matrix;
};

#endif
