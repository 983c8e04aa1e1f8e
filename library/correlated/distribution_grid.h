// What the sources of ARIMA, ARTA and CAPP share for computeDistribution; not
// part of the library interface.
#ifndef TARVEX_DISTRIBUTION_GRID_H
#define TARVEX_DISTRIBUTION_GRID_H

#include <utility>

#include "process/process.h"

namespace tarvex {
namespace grid_detail {

// The distribution functions of f (anything with evalCDF, evalCCDF and
// evalPDF) at most steps + 1 points x_i = lo + i * (hi - lo) / steps in
// [lo, hi], each formed from its index, so that the count of steps bounds the
// grid also for lo = hi. The caller has checked lo <= hi.
template <class F>
Distribution distributionOnGrid(F& f, double lo, double hi, unsigned steps) {
    Distribution dist;
    const double step = (hi - lo) / steps;
    for (unsigned i = 0; i <= steps; ++i) {
        const double x = (i == 0) ? lo : lo + static_cast<double>(i) * step;
        if (!(x <= hi)) break;
        // lo = hi, or a step below the resolution of lo, repeats points.
        if (i > 0 && !(x > dist.cdf.back().first)) continue;
        dist.cdf.push_back(std::make_pair(x, f.evalCDF(x)));
        dist.ccdf.push_back(std::make_pair(x, f.evalCCDF(x)));
        dist.pdf.push_back(std::make_pair(x, f.evalPDF(x)));
    }
    return dist;
}

}  // namespace grid_detail
}  // namespace tarvex

#endif
