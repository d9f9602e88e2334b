// Singular value decomposition of offset-array matrices.
#ifndef DOROVODOZ_NUMERICS_SVD_H
#define DOROVODOZ_NUMERICS_SVD_H

#include "dorovodoz/export.h"

// Decomposes a[1..m][1..n] = U x diag(w) x V-transposed in place: a is
// replaced by U (m x n, column-orthogonal), w[1..n] receives the singular
// values (not negative, not sorted) and v[1..n][1..n] receives V (not its
// transpose). Ends the process through nrerror when a singular value does
// not converge within 30 passes. Keeps no state between calls.
DOROVODOZ_API void svdcmp(float** a, int m, int n, float* w, float** v);

// sqrt(a * a + b * b) without destructive overflow or underflow.
DOROVODOZ_API float pythag(float a, float b);

#endif
