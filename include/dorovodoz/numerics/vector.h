// Single-precision vector with elements indexed from 1.
#ifndef DOROVODOZ_NUMERICS_VECTOR_H
#define DOROVODOZ_NUMERICS_VECTOR_H

#include "dorovodoz/export.h"

class CMatrix;

// Size and index mismatches throw an int with this value and change nothing.
inline constexpr int kDimensionError = -1;

class DOROVODOZ_API CVector {
public:
    // A vector needs a length: always throws the dimension error.
    CVector();
    // Elements [1..n], not initialised. A negative n, or one that does not
    // fit a signed 32-bit length, throws the dimension error.
    explicit CVector(long n);
    // Copies hold their own elements.
    CVector(const CVector& other);
    CVector& operator=(const CVector& other);
    virtual ~CVector();

    // A new vector of the same length with the elements copied; the caller
    // deletes it.
    virtual CVector* Clone() const;

    // elements[i] = src[i - 1] for i = 1..n (src is 0-based); n must equal
    // the length.
    void Copy(const float* src, long n);
    // elements[i] -= x for every i.
    void Subtract(float x);

    // New length x length matrix with the elements on the diagonal, 0 elsewhere.
    CMatrix* DiagonalMatrix() const;
    // New length x length matrix with 1/elements[i] on the diagonal where the
    // element is not 0, and 0 where it is; 0 elsewhere.
    CMatrix* DiagSVDMatrix() const;

    // Every element with "%#5.1f " on one line of standard output, then "\n\n".
    void Print() const;
    void Dump() const {}

    long GetLength() const { return m_length; }
    // The offset storage: element i is GetElements()[i], 1 <= i <= length.
    float* GetElements() { return m_elements; }
    const float* GetElements() const { return m_elements; }
    // Element i, 1-based, unchecked.
    float& operator[](long i) { return m_elements[i]; }
    float operator[](long i) const { return m_elements[i]; }

private:
    float* m_elements;
    int m_length;
};

#endif
