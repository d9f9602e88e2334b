// CDetectorMatrix: a CMatrix whose rows are labelled with detector names.
#include "dorovodoz/numerics/detector_matrix.h"

// The names are copied as given, whatever their count, and the new rows x cols matrix belongs to
// this object.
CDetectorMatrix::CDetectorMatrix(long rows, long cols, const CStringArray& names) : m_matrix(new CMatrix(rows, cols)) {
    m_detectorNames.Copy(names);
}

// Takes ownership of owned, which the destructor deletes; Mult(const CMatrix*) uses this
// constructor to hand over the product it allocates.
CDetectorMatrix::CDetectorMatrix(CMatrix* owned, const CStringArray& names) : m_matrix(owned) {
    m_detectorNames.Copy(names);
}

// Deep copy: the matrix is cloned, so the two objects never share the storage they each delete.
CDetectorMatrix::CDetectorMatrix(const CDetectorMatrix& other) : m_matrix(other.m_matrix->Clone()) {
    m_detectorNames.Copy(other.m_detectorNames);
}

// Assigns through the existing CMatrix, so m_matrix keeps its address while CMatrix::operator=
// reallocates the element block when the shapes differ.
CDetectorMatrix& CDetectorMatrix::operator=(const CDetectorMatrix& other) {
    if (this != &other) {
        *m_matrix = *other.m_matrix;
        m_detectorNames.Copy(other.m_detectorNames);
    }
    return *this;
}

CDetectorMatrix::~CDetectorMatrix() {
    m_detectorNames.RemoveAll();
    delete m_matrix;
    m_matrix = nullptr;
}

int CDetectorMatrix::GetNumRows() const { return static_cast<int>(m_matrix->GetNumRows()); }
int CDetectorMatrix::GetNumCols() const { return static_cast<int>(m_matrix->GetNumCols()); }

float CDetectorMatrix::GetAt(int row, int col) const {
    if (row < 1 || row > GetNumRows() || col < 1 || col > GetNumCols()) return 0.0f;
    return (*m_matrix)[row][col];
}

// Uses the same 1-based bounds; false means the write was out of range and the matrix is
// unchanged.
bool CDetectorMatrix::SetAt(int row, int col, float value) {
    if (row < 1 || row > GetNumRows() || col < 1 || col > GetNumCols()) return false;
    (*m_matrix)[row][col] = value;
    return true;
}

// Returns null when out of range; the pointer aims into the current element block, which
// SetMatrix, a reshaping assignment or destruction replaces.
float* CDetectorMatrix::GetPtrTo(int row, int col) {
    if (row < 1 || row > GetNumRows() || col < 1 || col > GetNumCols()) return nullptr;
    return &(*m_matrix)[row][col];
}

void CDetectorMatrix::CopyToRow(const CVector* v, long r) { m_matrix->CopyToRow(v, r); }
void CDetectorMatrix::CopyToCol(const CVector* v, long c) { m_matrix->CopyToCol(v, c); }
void CDetectorMatrix::CopyToCol(const float* p, long n, long c) { m_matrix->CopyToCol(p, n, c); }
CVector* CDetectorMatrix::Mult(const CVector* v) const { return m_matrix->Mult(v); }
void CDetectorMatrix::Mult(const float* in, long n, float* out, long m) const { m_matrix->Mult(in, n, out, m); }

CDetectorMatrix* CDetectorMatrix::Mult(const CMatrix* b) const {
    // b must be square with as many rows as this matrix has columns, so the product keeps this
    // matrix's shape and every row still matches its detector name; e.g. 4x3 times 3x3 gives 4x3.
    if (!b || b->GetNumRows() != b->GetNumCols() || b->GetNumRows() != m_matrix->GetNumCols()) throw kDimensionError;
    // The product goes straight to the owning constructor, so it is not copied, and the caller
    // owns the returned object.
    return new CDetectorMatrix(m_matrix->Mult(b), m_detectorNames);
}

void CDetectorMatrix::SetMatrix(const CMatrix* m) {
    if (!m) throw kDimensionError;
    CMatrix* copy = m->Clone();  // before deleting: m may be our own matrix
    delete m_matrix;
    m_matrix = copy;
}

CDetectorMatrix* CDetectorMatrix::Clone() const { return new CDetectorMatrix(*this); }

// Assigning the array to itself is skipped because clearing first would also empty the source.
void CDetectorMatrix::SetDetectorNameArray(const CStringArray& a) {
    if (&a == &m_detectorNames) return;
    m_detectorNames.RemoveAll();
    m_detectorNames.Copy(a);
}

// Names are 0-based while rows are 1-based, so row r is labelled by name r-1; an index out of
// range gives an empty string.
CString CDetectorMatrix::GetDetectorName(int i) const {
    if (i < 0 || i >= m_detectorNames.GetSize()) return CString();
    return m_detectorNames.GetAt(i);
}

bool CDetectorMatrix::SetDetectorName(int i, const CString& s) {
    if (i < 0 || i >= m_detectorNames.GetSize()) return false;
    m_detectorNames.SetAt(i, s);
    return true;
}

void CDetectorMatrix::Print(FILE* f) const {
    if (!f) return;
    const long rows = m_matrix->GetNumRows();
    const long cols = m_matrix->GetNumCols();
    for (long r = 1; r <= rows; ++r) {
        // Rows past the last name get an empty label, e.g. with 3 rows and 2 names row 3 prints
        // unlabelled.
        const char* label =
            r - 1 < m_detectorNames.GetSize() ? m_detectorNames.GetAt(static_cast<int>(r - 1)).c_str() : "";
        std::fprintf(f, "%s ", label);
        for (long c = 1; c <= cols; ++c) std::fprintf(f, "%f ", (*m_matrix)[r][c]);
        std::fprintf(f, "\n");
    }
    std::fprintf(f, "\n");
}
