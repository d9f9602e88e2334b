// Numerics: offset arrays, vectors and matrices, singular value
// decomposition and pseudo-inverse, detector matrices.
#ifndef DOROVODOZ_NUMERICS_NUMERICS_H
#define DOROVODOZ_NUMERICS_NUMERICS_H

#include "dorovodoz/numerics/detector_matrix.h"
#include "dorovodoz/numerics/matrix.h"
#include "dorovodoz/numerics/offset_arrays.h"
#include "dorovodoz/numerics/svd.h"
#include "dorovodoz/numerics/vector.h"

#endif
