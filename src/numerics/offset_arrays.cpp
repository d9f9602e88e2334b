// Offset-array allocators. Pointers are shifted by integer arithmetic on
// their addresses so that p[low] lands on the first element after the spare
// one; the freeing twins shift back from the low bounds.
#include "dorovodoz/numerics/offset_arrays.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// a - b in the modular arithmetic of addresses (no signed overflow for any
// bounds).
std::uintptr_t Diff(long a, long b) { return static_cast<std::uintptr_t>(a) - static_cast<std::uintptr_t>(b); }

// base + by elements (by taken modulo the address width), computed on the
// address.
template <class T>
T* Shifted(T* base, std::uintptr_t by) {
    return reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(base) + by * sizeof(T));
}

// Number of elements in [low..high], or -1 when the range is negative.
long Extent(long low, long high) {
    long n = 0;
    if (__builtin_sub_overflow(high, low, &n) || __builtin_add_overflow(n, 1L, &n) || n < 0) return -1;
    return n;
}

// Bytes for count elements of T plus the spare one; ends the process with
// failureText when the count is negative or the byte size overflows.
template <class T>
std::size_t BytesWithSpare(long count, const char* failureText) {
    std::size_t bytes = 0;
    if (count < 0 || __builtin_mul_overflow(static_cast<std::size_t>(count) + 1, sizeof(T), &bytes))
        nrerror(failureText);
    return bytes;
}

// Allocates the given bytes; when the heap refuses, frees the earlier
// allocations of the same array (which may be null) and ends the process.
template <class T>
T* AllocateOrExit(std::size_t bytes, const char* failureText, void* earlier1 = nullptr, void* earlier2 = nullptr) {
    void* p = std::malloc(bytes);
    if (!p) {
        std::free(earlier1);
        std::free(earlier2);
        nrerror(failureText);
    }
    return static_cast<T*>(p);
}

// Product of two non-negative counts; ends the process on overflow.
long CheckedProduct(long a, long b, const char* failureText) {
    long r = 0;
    if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r)) nrerror(failureText);
    return r;
}

template <class T>
T* OffsetVector(long nl, long nh, const char* failureText) {
    T* base = AllocateOrExit<T>(BytesWithSpare<T>(Extent(nl, nh), failureText), failureText);
    return Shifted(base, Diff(1, nl));
}

template <class T>
void FreeOffsetVector(T* v, long nl) {
    if (v) std::free(Shifted(v, Diff(nl, 1)));
}

// Row pointers plus one element block. All sizes are checked before the
// first allocation. The row-pointer array always has a slot for row nrl,
// even for an empty row range, so the freeing twin can find the element
// block through it.
template <class T>
T** OffsetMatrix(long nrl, long nrh, long ncl, long nch) {
    static const char kRowsFailure[] = "allocation failure 1 in matrix()";
    static const char kBlockFailure[] = "allocation failure 2 in matrix()";
    const long rows = Extent(nrl, nrh);
    if (rows < 0) nrerror(kRowsFailure);
    const std::size_t rowBytes = BytesWithSpare<T*>(rows > 0 ? rows : 1, kRowsFailure);
    const long cols = Extent(ncl, nch);
    if (cols < 0) nrerror(kBlockFailure);
    const std::size_t blockBytes = BytesWithSpare<T>(CheckedProduct(rows, cols, kBlockFailure), kBlockFailure);

    T** rowBase = AllocateOrExit<T*>(rowBytes, kRowsFailure);
    T* block = AllocateOrExit<T>(blockBytes, kBlockFailure, rowBase);
    rowBase[1] = Shifted(block, Diff(1, ncl));
    for (long i = 1; i < rows; ++i) rowBase[1 + i] = Shifted(rowBase[i], cols);
    return Shifted(rowBase, Diff(1, nrl));
}

template <class T>
void FreeOffsetMatrix(T** m, long nrl, long ncl) {
    if (!m) return;
    T** rowBase = Shifted(m, Diff(nrl, 1));
    std::free(Shifted(rowBase[1], Diff(ncl, 1)));
    std::free(rowBase);
}

}  // namespace

void nrerror(const char error_text[]) {
    std::fprintf(stderr, "Numerical Recipes run-time error...\n");
    std::fprintf(stderr, "%s\n", error_text ? error_text : "");
    std::fprintf(stderr, "...now exiting to system...\n");
    std::exit(1);
}

float* vector(long nl, long nh) { return OffsetVector<float>(nl, nh, "allocation failure in vector()"); }
int* ivector(long nl, long nh) { return OffsetVector<int>(nl, nh, "allocation failure in ivector()"); }
unsigned char* cvector(long nl, long nh) {
    return OffsetVector<unsigned char>(nl, nh, "allocation failure in cvector()");
}
unsigned long* lvector(long nl, long nh) {
    return OffsetVector<unsigned long>(nl, nh, "allocation failure in lvector()");
}
double* dvector(long nl, long nh) { return OffsetVector<double>(nl, nh, "allocation failure in dvector()"); }

float** matrix(long nrl, long nrh, long ncl, long nch) { return OffsetMatrix<float>(nrl, nrh, ncl, nch); }
int** imatrix(long nrl, long nrh, long ncl, long nch) { return OffsetMatrix<int>(nrl, nrh, ncl, nch); }
double** dmatrix(long nrl, long nrh, long ncl, long nch) { return OffsetMatrix<double>(nrl, nrh, ncl, nch); }

float** submatrix(float** a, long oldrl, long oldrh, long oldcl, long oldch, long newrl, long newcl) {
    (void)oldch;
    static const char kFailure[] = "allocation failure in submatrix()";
    const long rows = Extent(oldrl, oldrh);
    float** rowBase = AllocateOrExit<float*>(BytesWithSpare<float*>(rows, kFailure), kFailure);
    for (long k = 0; k < rows; ++k) rowBase[1 + k] = Shifted(a[oldrl + k], Diff(oldcl, newcl));
    return Shifted(rowBase, Diff(1, newrl));
}

float** convert_matrix(float* a, long nrl, long nrh, long ncl, long nch) {
    static const char kFailure[] = "allocation failure in convert_matrix()";
    const long rows = Extent(nrl, nrh);
    const long cols = Extent(ncl, nch);
    if (cols < 0) nrerror(kFailure);
    float** rowBase = AllocateOrExit<float*>(BytesWithSpare<float*>(rows, kFailure), kFailure);
    for (long i = 0; i < rows; ++i) rowBase[1 + i] = Shifted(a, Diff(i * cols, ncl));
    return Shifted(rowBase, Diff(1, nrl));
}

float*** f3tensor(long nrl, long nrh, long ncl, long nch, long ndl, long ndh) {
    static const char kRowsFailure[] = "allocation failure 1 in f3tensor()";
    static const char kColsFailure[] = "allocation failure 2 in f3tensor()";
    static const char kBlockFailure[] = "allocation failure 3 in f3tensor()";
    const long rows = Extent(nrl, nrh);
    if (rows < 0) nrerror(kRowsFailure);
    const std::size_t rowBytes = BytesWithSpare<float**>(rows > 0 ? rows : 1, kRowsFailure);
    const long cols = Extent(ncl, nch);
    if (cols < 0) nrerror(kColsFailure);
    const long lines = CheckedProduct(rows, cols, kColsFailure);
    const std::size_t lineBytes = BytesWithSpare<float*>(lines > 0 ? lines : 1, kColsFailure);
    const long depth = Extent(ndl, ndh);
    if (depth < 0) nrerror(kBlockFailure);
    const std::size_t blockBytes = BytesWithSpare<float>(CheckedProduct(lines, depth, kBlockFailure), kBlockFailure);

    float*** rowBase = AllocateOrExit<float**>(rowBytes, kRowsFailure);
    float** colBase = AllocateOrExit<float*>(lineBytes, kColsFailure, rowBase);
    float* block = AllocateOrExit<float>(blockBytes, kBlockFailure, rowBase, colBase);

    // Every (i, j) line points into the block, every row into the lines.
    colBase[1] = Shifted(block, Diff(1, ndl));
    for (long line = 1; line < lines; ++line) colBase[1 + line] = Shifted(colBase[line], depth);
    rowBase[1] = Shifted(colBase, Diff(1, ncl));
    for (long i = 1; i < rows; ++i) rowBase[1 + i] = Shifted(rowBase[i], cols);
    return Shifted(rowBase, Diff(1, nrl));
}

void free_vector(float* v, long nl, long) { FreeOffsetVector(v, nl); }
void free_ivector(int* v, long nl, long) { FreeOffsetVector(v, nl); }
void free_cvector(unsigned char* v, long nl, long) { FreeOffsetVector(v, nl); }
void free_lvector(unsigned long* v, long nl, long) { FreeOffsetVector(v, nl); }
void free_dvector(double* v, long nl, long) { FreeOffsetVector(v, nl); }

void free_matrix(float** m, long nrl, long, long ncl, long) { FreeOffsetMatrix(m, nrl, ncl); }
void free_imatrix(int** m, long nrl, long, long ncl, long) { FreeOffsetMatrix(m, nrl, ncl); }
void free_dmatrix(double** m, long nrl, long, long ncl, long) { FreeOffsetMatrix(m, nrl, ncl); }

void free_submatrix(float** b, long nrl, long, long, long) {
    if (b) std::free(Shifted(b, Diff(nrl, 1)));
}

void free_convert_matrix(float** b, long nrl, long, long, long) {
    if (b) std::free(Shifted(b, Diff(nrl, 1)));
}

void free_f3tensor(float*** t, long nrl, long, long ncl, long, long ndl, long) {
    if (!t) return;
    float*** rowBase = Shifted(t, Diff(nrl, 1));
    float** colBase = Shifted(rowBase[1], Diff(ncl, 1));
    std::free(Shifted(colBase[1], Diff(ndl, 1)));
    std::free(colBase);
    std::free(rowBase);
}
