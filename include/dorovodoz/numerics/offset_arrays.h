// Offset arrays: heap storage addressed by an inclusive index range, with
// one spare element in front of the first one. A vector for [nl..nh] is
// used as p[nl]..p[nh]; a matrix for [nrl..nrh][ncl..nch] is a row-pointer
// array over one contiguous row-major element block, so m[i][j] is element
// (i - nrl) * cols + (j - ncl) + 1 of the block. Elements are not
// initialised. A failed allocation (or a range whose size cannot be
// represented) ends the process through nrerror.
//
// Each allocator has a freeing twin taking the pointer and the same bounds;
// only the low bounds are needed to find the allocation, the high bounds are
// accepted and ignored. Freeing a null pointer does nothing.
#ifndef DOROVODOZ_NUMERICS_OFFSET_ARRAYS_H
#define DOROVODOZ_NUMERICS_OFFSET_ARRAYS_H

#include "dorovodoz/export.h"

// Writes "Numerical Recipes run-time error...", the message and
// "...now exiting to system..." as three lines to standard error and ends
// the process with exit status 1.
[[noreturn]] DOROVODOZ_API void nrerror(const char error_text[]);

DOROVODOZ_API float* vector(long nl, long nh);
DOROVODOZ_API int* ivector(long nl, long nh);
DOROVODOZ_API unsigned char* cvector(long nl, long nh);
DOROVODOZ_API unsigned long* lvector(long nl, long nh);
DOROVODOZ_API double* dvector(long nl, long nh);

DOROVODOZ_API float** matrix(long nrl, long nrh, long ncl, long nch);
DOROVODOZ_API int** imatrix(long nrl, long nrh, long ncl, long nch);
DOROVODOZ_API double** dmatrix(long nrl, long nrh, long ncl, long nch);

// Row pointers only: a view of a[oldrl..oldrh][oldcl..oldch] addressed as
// [newrl..][newcl..]. The elements stay those of a.
DOROVODOZ_API float** submatrix(float** a, long oldrl, long oldrh, long oldcl, long oldch, long newrl, long newcl);

// Row pointers only: a view of the flat row-major array a[0..rows*cols-1]
// addressed as [nrl..nrh][ncl..nch].
DOROVODOZ_API float** convert_matrix(float* a, long nrl, long nrh, long ncl, long nch);

// Three-dimensional tensor t[i][j][k]; element (i, j, k) lies at
// ((i - nrl) * cols + (j - ncl)) * depth + (k - ndl) + 1 of one element block.
DOROVODOZ_API float*** f3tensor(long nrl, long nrh, long ncl, long nch, long ndl, long ndh);

DOROVODOZ_API void free_vector(float* v, long nl, long nh);
DOROVODOZ_API void free_ivector(int* v, long nl, long nh);
DOROVODOZ_API void free_cvector(unsigned char* v, long nl, long nh);
DOROVODOZ_API void free_lvector(unsigned long* v, long nl, long nh);
DOROVODOZ_API void free_dvector(double* v, long nl, long nh);
DOROVODOZ_API void free_matrix(float** m, long nrl, long nrh, long ncl, long nch);
DOROVODOZ_API void free_imatrix(int** m, long nrl, long nrh, long ncl, long nch);
DOROVODOZ_API void free_dmatrix(double** m, long nrl, long nrh, long ncl, long nch);
// Frees the row pointers only, never the elements viewed.
DOROVODOZ_API void free_submatrix(float** b, long nrl, long nrh, long ncl, long nch);
DOROVODOZ_API void free_convert_matrix(float** b, long nrl, long nrh, long ncl, long nch);
DOROVODOZ_API void free_f3tensor(float*** t, long nrl, long nrh, long ncl, long nch, long ndl, long ndh);

#endif
