// Singular value decomposition (Golub-Reinsch) and the pseudo-inverse built
// on it. Every stored value, in the arrays and in the scalars, is single
// precision; the expressions that produce them are evaluated in double
// precision. No state outlives a call, so separate matrices may be
// decomposed concurrently.
#include <cmath>

#include "dorovodoz/numerics/matrix.h"
#include "dorovodoz/numerics/offset_arrays.h"
#include "dorovodoz/numerics/svd.h"
#include "dorovodoz/numerics/vector.h"

namespace {

using Wide = double;

constexpr int kMaxPasses = 30;

// A value is negligible when adding it to the norm estimate leaves the
// estimate unchanged; the sum is formed and compared in double precision.
bool Negligible(float x, float normEstimate) {
    const Wide estimate = normEstimate;
    return Wide(std::fabs(x)) + estimate == estimate;
}

// The same test with the sum rounded to single precision, the precision in
// which the values are stored.
bool NegligibleInSingle(float x, float normEstimate) {
    return static_cast<float>(std::fabs(x) + normEstimate) == normEstimate;
}

// |magnitude| carrying the sign of reference (zero counts as positive).
float WithSignOf(float magnitude, float reference) {
    const float m = std::fabs(magnitude);
    return reference >= 0.0f ? m : -m;
}

// The larger of a running maximum and |x|; a NaN anywhere stays NaN, so a
// matrix holding one is not mistaken for a finite one.
float LargerMagnitude(float largest, float x) {
    const float magnitude = std::fabs(x);
    return (magnitude > largest || std::isnan(magnitude)) && !std::isnan(largest) ? magnitude : largest;
}

// Plane rotation of columns p and q over rows 1..rows:
// (x, y) -> (x c + y s, y c - x s).
void RotateColumns(float** mat, int rows, int p, int q, float c, float s) {
    for (int r = 1; r <= rows; ++r) {
        const float x = mat[r][p];
        const float y = mat[r][q];
        mat[r][p] = Wide(x) * c + Wide(y) * s;
        mat[r][q] = Wide(y) * c - Wide(x) * s;
    }
}

// Householder reduction of a[1..m][1..n] to upper bidiagonal form: the
// diagonal goes to w[1..n], the superdiagonal to e[2..n] with e[1] = 0.
// Reflector i that clears column i below the diagonal is left in
// a[i..m][i]; the one that clears row i right of the superdiagonal is left
// in a[i][i+1..n]. Each reflector is computed on its vector divided by the
// largest magnitude in it, so squares neither overflow nor underflow.
// Returns the norm estimate, the largest |w[i]| + |e[i]|.
float Bidiagonalise(float** a, int m, int n, float* w, float* e) {
    float normEstimate = 0.0f;
    e[1] = 0.0f;
    for (int i = 1; i <= n; ++i) {
        w[i] = 0.0f;
        if (i <= m) {
            float scale = 0.0f;
            for (int k = i; k <= m; ++k) scale = LargerMagnitude(scale, a[k][i]);
            if (scale != 0.0f) {
                float sumSq = 0.0f;
                for (int k = i; k <= m; ++k) {
                    a[k][i] = Wide(a[k][i]) / scale;
                    sumSq = Wide(sumSq) + Wide(a[k][i]) * a[k][i];
                }
                const float head = a[i][i];
                const float beta = -WithSignOf(std::sqrt(Wide(sumSq)), head);
                const float h = Wide(head) * beta - sumSq;  // beta * (head - beta), never 0
                a[i][i] = Wide(head) - beta;
                for (int j = i + 1; j <= n; ++j) {
                    float dot = 0.0f;
                    for (int k = i; k <= m; ++k) dot = Wide(dot) + Wide(a[k][i]) * a[k][j];
                    const float factor = Wide(dot) / h;
                    for (int k = i; k <= m; ++k) a[k][j] = Wide(a[k][j]) + Wide(factor) * a[k][i];
                }
                for (int k = i; k <= m; ++k) a[k][i] = Wide(a[k][i]) * scale;
                w[i] = Wide(scale) * beta;
            }
        }
        if (i < n) {
            e[i + 1] = 0.0f;
            if (i <= m) {
                float scale = 0.0f;
                for (int k = i + 1; k <= n; ++k) scale = LargerMagnitude(scale, a[i][k]);
                if (scale != 0.0f) {
                    float sumSq = 0.0f;
                    for (int k = i + 1; k <= n; ++k) {
                        a[i][k] = Wide(a[i][k]) / scale;
                        sumSq = Wide(sumSq) + Wide(a[i][k]) * a[i][k];
                    }
                    const float head = a[i][i + 1];
                    const float beta = -WithSignOf(std::sqrt(Wide(sumSq)), head);
                    const float h = Wide(head) * beta - sumSq;
                    a[i][i + 1] = Wide(head) - beta;
                    for (int j = i + 1; j <= m; ++j) {
                        float dot = 0.0f;
                        for (int k = i + 1; k <= n; ++k) dot = Wide(dot) + Wide(a[j][k]) * a[i][k];
                        const float factor = Wide(dot) / h;
                        for (int k = i + 1; k <= n; ++k) a[j][k] = Wide(a[j][k]) + Wide(factor) * a[i][k];
                    }
                    for (int k = i + 1; k <= n; ++k) a[i][k] = Wide(a[i][k]) * scale;
                    e[i + 1] = Wide(scale) * beta;
                }
            }
        }
        const float size = Wide(std::fabs(w[i])) + std::fabs(e[i]);
        if (size > normEstimate) normEstimate = size;
    }
    return normEstimate;
}

// V as the product of the row reflectors, built from the last one back
// into v[1..n][1..n]. A reflector exists where its superdiagonal value is
// not 0. Column i below the diagonal holds the scaled reflector vector
// while it is applied, and is cleared afterwards.
void AccumulateRight(float* const* a, int n, const float* e, float** v) {
    for (int i = n; i >= 1; --i) {
        if (i < n) {
            const float beta = e[i + 1];
            if (beta != 0.0f) {
                // Divide twice rather than by the product, which may underflow.
                for (int j = i + 1; j <= n; ++j) v[j][i] = (Wide(a[i][j]) / a[i][i + 1]) / beta;
                for (int j = i + 1; j <= n; ++j) {
                    float dot = 0.0f;
                    for (int k = i + 1; k <= n; ++k) dot = Wide(dot) + Wide(a[i][k]) * v[k][j];
                    for (int k = i + 1; k <= n; ++k) v[k][j] = Wide(v[k][j]) + Wide(dot) * v[k][i];
                }
            }
            for (int j = i + 1; j <= n; ++j) {
                v[i][j] = 0.0f;
                v[j][i] = 0.0f;
            }
        }
        v[i][i] = 1.0f;
    }
}

// U as the product of the column reflectors, built from the last one back
// over the first min(m, n) columns, in place of the reflectors themselves.
// A reflector exists where its diagonal value is not 0.
void AccumulateLeft(float** a, int m, int n, const float* w) {
    for (int i = (m < n ? m : n); i >= 1; --i) {
        for (int j = i + 1; j <= n; ++j) a[i][j] = 0.0f;  // row reflector, already used
        const float diag = w[i];
        if (diag != 0.0f) {
            for (int j = i + 1; j <= n; ++j) {
                float dot = 0.0f;
                for (int k = i + 1; k <= m; ++k) dot = Wide(dot) + Wide(a[k][i]) * a[k][j];
                const float factor = (Wide(dot) / a[i][i]) / diag;
                for (int k = i; k <= m; ++k) a[k][j] = Wide(a[k][j]) + Wide(factor) * a[k][i];
            }
            for (int k = i; k <= m; ++k) a[k][i] = Wide(a[k][i]) / diag;
        } else {
            for (int k = i; k <= m; ++k) a[k][i] = 0.0f;
        }
        a[i][i] = Wide(a[i][i]) + 1.0;
    }
}

// w[l-1] is negligible: chase e[l] out of row l-1 with rotations of that
// row against rows l..k, updating the columns of U to match.
void CancelSuperdiagonal(float** u, int m, float* w, float* e, int l, int k, float normEstimate) {
    const int top = l - 1;
    float c = 0.0f;
    float s = 1.0f;
    for (int i = l; i <= k; ++i) {
        const float f = Wide(s) * e[i];
        e[i] = Wide(c) * e[i];
        if (Negligible(f, normEstimate)) break;
        const float g = w[i];
        const float h = pythag(f, g);
        w[i] = h;
        c = Wide(g) / h;
        s = -Wide(f) / h;
        RotateColumns(u, m, top, i, c, s);
    }
}

// One implicitly shifted QR sweep over the block l..k of the bidiagonal
// form. The shift is the eigenvalue of the trailing 2 x 2 of B-transposed
// x B nearer to its last diagonal entry; the bulge it creates is chased
// down with alternating right (V) and left (U) Givens rotations.
void ShiftedSweep(float** u, int m, float* w, float* e, float** v, int n, int l, int k) {
    const float y0 = w[k - 1];
    const float z0 = w[k];
    const float g0 = e[k - 1];
    const float h0 = e[k];
    float x = w[l];
    // f = (T11 - T22) / (2 T12) of the trailing 2 x 2 T.
    float f = ((Wide(y0) - z0) * (Wide(y0) + z0) + (Wide(g0) - h0) * (Wide(g0) + h0)) / (2.0 * h0 * y0);
    const float root = pythag(f, 1.0f);
    // (x^2 - shift) / x: first component of the shifted column, scaled by 1/x.
    f = ((Wide(x) - z0) * (Wide(x) + z0) + Wide(h0) * (Wide(y0) / (Wide(f) + WithSignOf(root, f)) - h0)) / x;

    float c = 1.0f;
    float s = 1.0f;
    for (int j = l; j < k; ++j) {
        const int i = j + 1;
        float g = e[i];
        float y = w[i];
        float h = Wide(s) * g;
        g = Wide(c) * g;
        float z = pythag(f, h);
        e[j] = z;
        if (z != 0.0f) {
            c = Wide(f) / z;
            s = Wide(h) / z;
        } else {
            c = 1.0f;
            s = 0.0f;
        }
        f = Wide(x) * c + Wide(g) * s;
        g = Wide(g) * c - Wide(x) * s;
        h = Wide(y) * s;
        y = Wide(y) * c;
        RotateColumns(v, n, j, i, c, s);

        z = pythag(f, h);
        w[j] = z;
        if (z != 0.0f) {
            c = Wide(f) / z;
            s = Wide(h) / z;
        }
        f = Wide(c) * g + Wide(s) * y;
        x = Wide(c) * y - Wide(s) * g;
        RotateColumns(u, m, j, i, c, s);
    }
    e[l] = 0.0f;
    e[k] = f;
    w[k] = x;
}

// Diagonalises the bidiagonal form, singular value by singular value from
// k = n down to 1. Each pass first looks for a split; a value that has not
// converged when pass 30 begins ends the process, unless what keeps it
// from converging is negligible in single precision.
void Diagonalise(float** u, int m, int n, float* w, float* e, float** v, float normEstimate) {
    for (int k = n; k >= 1; --k) {
        for (int pass = 1;; ++pass) {
            int l = k;
            bool cancel = false;
            for (; l >= 1; --l) {
                if (l == 1 || Negligible(e[l], normEstimate)) break;  // e[1] is always 0
                if (Negligible(w[l - 1], normEstimate)) {
                    cancel = true;
                    break;
                }
            }
            if (cancel) CancelSuperdiagonal(u, m, w, e, l, k, normEstimate);
            if (l == k) {
                if (w[k] < 0.0f) {
                    w[k] = -w[k];
                    for (int j = 1; j <= n; ++j) v[j][k] = -v[j][k];
                }
                break;
            }
            if (pass == kMaxPasses) {
                // Values are stored in single precision, so where singular
                // values coincide the last superdiagonal value can stall at
                // single-precision rounding noise, never negligible in double
                // precision. Such a value is settled as 0 here instead of
                // ending the process; anything larger still ends it.
                if (!NegligibleInSingle(e[k], normEstimate)) nrerror("no convergence in 30 svdcmp iterations");
                e[k] = 0.0f;
                continue;
            }
            ShiftedSweep(u, m, w, e, v, n, l, k);
        }
    }
}

// Exponent k such that 2^k brings a matrix whose largest magnitude lies
// below 1 into [0.5, 1); 0 for any other matrix, all-zero ones included.
// Every step of the decomposition commutes exactly with scaling by a power
// of two, so this changes no result in the normal range. It keeps tiny
// matrices away from the subnormal range, where values stop shrinking
// below the double-precision negligibility limit and a singular value would
// never converge.
int NormalisingExponent(float* const* a, int m, int n) {
    float largest = 0.0f;
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= n; ++j) largest = LargerMagnitude(largest, a[i][j]);
    if (!(largest > 0.0f && largest < 1.0f)) return 0;
    int exponent = 0;
    std::frexp(largest, &exponent);
    return -exponent;
}

// Frees the work vector on every way out of svdcmp that returns.
class WorkVector {
public:
    explicit WorkVector(int n) : m_n(n), m_data(vector(1, n)) {}
    ~WorkVector() { free_vector(m_data, 1, m_n); }
    WorkVector(const WorkVector&) = delete;
    WorkVector& operator=(const WorkVector&) = delete;
    float* get() const { return m_data; }

private:
    int m_n;
    float* m_data;
};

}  // namespace

float pythag(float a, float b) {
    const float absa = std::fabs(a);
    const float absb = std::fabs(b);
    if (absa > absb) {
        const float r = absb / absa;
        return absa * std::sqrt(1.0 + Wide(r) * r);
    }
    if (absb == 0.0f) return 0.0f;
    const float r = absa / absb;
    return absb * std::sqrt(1.0 + Wide(r) * r);
}

void svdcmp(float** a, int m, int n, float* w, float** v) {
    if (m < 0 || n < 1) return;
    WorkVector work(n);
    float* e = work.get();
    const int exponent = NormalisingExponent(a, m, n);
    if (exponent != 0)
        for (int i = 1; i <= m; ++i)
            for (int j = 1; j <= n; ++j) a[i][j] = std::ldexp(a[i][j], exponent);
    const float normEstimate = Bidiagonalise(a, m, n, w, e);
    AccumulateRight(a, n, e, v);
    AccumulateLeft(a, m, n, w);
    Diagonalise(a, m, n, w, e, v, normEstimate);
    if (exponent != 0)
        for (int i = 1; i <= n; ++i) w[i] = std::ldexp(w[i], -exponent);
}

void CMatrix::SVD(CMatrix*& u, CVector*& w, CMatrix*& v) const {
    CMatrix* uNew = Clone();
    CVector* wNew = new CVector(m_colCount);
    CMatrix* vNew = new CMatrix(m_colCount, m_colCount);
    svdcmp(uNew->m_rows, m_rowCount, m_colCount, wNew->GetElements(), vNew->m_rows);
    u = uNew;
    w = wNew;
    v = vNew;
}

CMatrix* CMatrix::PseudoInverse(CVector** pw) const {
    CMatrix* u = nullptr;
    CVector* w = nullptr;
    CMatrix* v = nullptr;
    SVD(u, w, v);

    float wmax = 0.0f;
    for (long i = 1; i <= w->GetLength(); ++i)
        if ((*w)[i] > wmax) wmax = (*w)[i];
    const float threshold = wmax * 1.0e-5f;
    for (long i = 1; i <= w->GetLength(); ++i)
        if ((*w)[i] < threshold) (*w)[i] = 0.0f;

    CMatrix* d = w->DiagSVDMatrix();
    CMatrix* vd = v->Mult(d);
    u->Transpose();
    CMatrix* result = vd->Mult(u);

    delete u;
    delete v;
    delete d;
    delete vd;
    if (pw)
        *pw = w;
    else
        delete w;
    return result;
}
