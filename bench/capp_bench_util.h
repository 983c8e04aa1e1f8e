// The marginal that the CAPP benchmarks share.
#ifndef TARVEX_BENCH_CAPP_BENCH_UTIL_H
#define TARVEX_BENCH_CAPP_BENCH_UTIL_H

#include "foundation/matrix.h"
#include "process/cph.h"

namespace benchutil {

// Series canonical form with rates 1 .. 10 and start probabilities
// proportional to 1 .. 10.
inline tarvex::CPH seriesForm() {
    const unsigned n = 10;
    tarvex::Matrix T(n, n, tarvex::MATRIX_ZERO);
    tarvex::Vector tau(n, true, tarvex::VECTOR_ZERO);
    for (unsigned i = 0; i < n; ++i) {
        T(i, i) = -(1.0 + i);
        if (i + 1 < n) T(i, i + 1) = 1.0 + i;
        tau[i] = (1.0 + i) / 55.0;
    }
    return tarvex::CPH(T, tau);
}

}  // namespace benchutil

#endif
