#include "foundation/misc_numerical.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/libtarvex_settings.h"

namespace tarvex {

cpoly_global cpoly_vars;

namespace {

const char* const kModule = "misc_numerical";
const char* const kLoggammaDomain = "Invalid value for loggamma.";
const char* const kLeadingZero = "Leading coefficient must not be zero.";
const char* const kCpolyFailed = "cpoly failed.";
const char* const kDegreeZero = "Polynomial must have degree of at least 1.";
const char* const kUnequalLists = "Coefficient lists must have equal length.";
const char* const kNotFinite = "Coefficients must be finite.";

// Last row index of the Romberg table (sixteen rows in all).
const unsigned kRombergLastRow = 15;
// Successive rows whose estimates are all exactly 0 that end the iteration.
// The relative test has no value for a zero estimate (0 / 0); a single zero
// row, or two, may still miss a narrow peak between their few points, so the
// earliest such end is after row 3 (nine points).
const unsigned kRombergZeroRows = 4;

}  // namespace

// ---------------------------------------------------------------------------
// ACM Algorithm 291

double as::loggamma(double x) {
    if (!(x > 0.0)) {
        throw Exception(kModule, __LINE__, kLoggammaDomain);
    }
    if (std::isinf(x)) {
        return x;
    }
    double y = x;
    double f = 0.0;
    if (y < 7.0) {
        f = y;
        for (y += 1.0; y < 7.0; y += 1.0) {
            f *= y;
        }
        f = -std::log(f);
    }
    const double z = 1.0 / (y * y);
    return f + (y - 0.5) * std::log(y) - y + 0.918938533204673 +
           (((-0.000595238095238 * z + 0.000793650793651) * z - 0.002777777777778) * z +
            0.083333333333333) /
               y;
}

// ---------------------------------------------------------------------------
// Romberg integration

double RombergIteration(double a, double b, double (*f)(double, std::vector<double>),
                        std::vector<double> params, double eps) {
    const double h = b - a;
    // Two rows of the table suffice: the previous one and the one being built.
    double prev[kRombergLastRow + 1];
    double cur[kRombergLastRow + 1];
    const double fa = f(a, params);
    const double fb = f(b, params);
    prev[0] = (fa + fb) * h / 2.0;
    double estimate = prev[0];
    unsigned zeroRows = (estimate == 0.0) ? 1 : 0;  // successive rows ending here with estimate 0
    double points = 1.0;  // 2^(k-1): number of new points of row k
    for (unsigned k = 1; k <= kRombergLastRow; ++k) {
        const double hk = h / (2.0 * points);  // h / 2^k
        double sum = 0.0;
        const unsigned long n = static_cast<unsigned long>(points);
        for (unsigned long i = 0; i < n; ++i) {
            sum += f(b - static_cast<double>(2 * i + 1) * hk, params);
        }
        cur[0] = prev[0] / 2.0 + hk * sum;
        double r = 1.0;
        for (unsigned j = 1; j <= k; ++j) {
            r *= 4.0;
            cur[j] = (r * cur[j - 1] - prev[j - 1]) / (r - 1.0);
        }
        const double previous = prev[k - 1];
        estimate = cur[k];
        if (std::fabs((estimate - previous) / estimate) < eps) {
            break;
        }
        zeroRows = (estimate == 0.0) ? zeroRows + 1 : 0;
        if (zeroRows >= kRombergZeroRows) {
            break;
        }
        std::copy(cur, cur + k + 1, prev);
        points *= 2.0;
    }
    return estimate;
}

// ---------------------------------------------------------------------------
// ACM Algorithm 419 (CPOLY) and its auxiliary routines

double cmod(double re, double im) {
    const double ar = std::fabs(re);
    const double ai = std::fabs(im);
    if (ar < ai) {
        const double q = ar / ai;
        return ai * std::sqrt(1.0 + q * q);
    }
    if (ar > ai) {
        const double q = ai / ar;
        return ar * std::sqrt(1.0 + q * q);
    }
    return ar * 1.4142135623730951;
}

void cdivid(double ar, double ai, double br, double bi, double* cr, double* ci) {
    if (br == 0.0 && bi == 0.0) {
        *cr = std::numeric_limits<double>::max();
        *ci = std::numeric_limits<double>::max();
        return;
    }
    if (std::fabs(br) < std::fabs(bi)) {
        const double r = br / bi;
        const double d = bi + r * br;
        *cr = (ar * r + ai) / d;
        *ci = (ai * r - ar) / d;
        return;
    }
    const double r = bi / br;
    const double d = br + r * bi;
    *cr = (ar + ai * r) / d;
    *ci = (ai - ar * r) / d;
}

double scale(unsigned int nn, const std::vector<double>& moduli, double eta, double infin,
             double smalno, double base) {
    const double hi = std::sqrt(infin);
    const double lo = smalno / eta;
    double max = 0.0;
    double min = infin;
    for (unsigned i = 0; i < nn; ++i) {
        const double x = moduli[i];
        if (x > max) max = x;
        if (x != 0.0 && x < min) min = x;
    }
    if (min >= lo && max <= hi) {
        return 1.0;
    }
    const double x = lo / min;
    double sc;
    if (x <= 1.0) {
        sc = 1.0 / (std::sqrt(max) * std::sqrt(min));
    } else {
        // Scale the tiny coefficients up unless that would overflow the largest;
        // the power of base taken below can exceed x by a factor up to sqrt(base).
        sc = x;
        if (infin / sc <= max * base) sc = 1.0;
    }
    const int l = static_cast<int>(std::log(sc) / std::log(base) + 0.5);
    return std::pow(base, l);
}

double cauchy(unsigned int nn, std::vector<double>* moduli, std::vector<double>* scratch) {
    std::vector<double>& pt = *moduli;
    std::vector<double>& q = *scratch;
    const unsigned n = nn - 1;
    pt[n] = -pt[n];
    // Upper estimate of the bound.
    double x = std::exp((std::log(-pt[n]) - std::log(pt[0])) / static_cast<double>(n));
    if (pt[n - 1] != 0.0) {
        // Newton step at the origin, when better.
        const double xm = -pt[n] / pt[n - 1];
        if (xm < x) x = xm;
    }
    // Chop the interval (0, x) until f <= 0.
    for (;;) {
        const double xm = x * 0.1;
        double f = pt[0];
        for (unsigned i = 1; i < nn; ++i) f = f * xm + pt[i];
        // An estimate beyond the range of double (coefficient moduli spanning
        // more than about 600 decades) cannot be chopped.
        if (f <= 0.0 || !std::isfinite(x)) break;
        x = xm;
    }
    // Newton iteration until x converges to two decimal places.
    double dx = x;
    while (std::fabs(dx / x) > 0.005) {
        q[0] = pt[0];
        for (unsigned i = 1; i < nn; ++i) q[i] = q[i - 1] * x + pt[i];
        const double f = q[n];
        double df = q[0];
        for (unsigned i = 1; i < n; ++i) df = df * x + q[i];
        dx = f / df;
        x -= dx;
    }
    return x;
}

void polyev(unsigned int nn, double sr, double si, const std::vector<double>& pr,
            const std::vector<double>& pi, std::vector<double>* qr, std::vector<double>* qi,
            double* pvr, double* pvi) {
    std::vector<double>& qR = *qr;
    std::vector<double>& qI = *qi;
    qR[0] = pr[0];
    qI[0] = pi[0];
    double vr = qR[0];
    double vi = qI[0];
    for (unsigned i = 1; i < nn; ++i) {
        const double t = vr * sr - vi * si + pr[i];
        vi = vr * si + vi * sr + pi[i];
        vr = t;
        qR[i] = vr;
        qI[i] = vi;
    }
    *pvr = vr;
    *pvi = vi;
}

double errev(unsigned int nn, const std::vector<double>& qr, const std::vector<double>& qi,
             double ms, double mp, double are, double mre) {
    double e = cmod(qr[0], qi[0]) * mre / (are + mre);
    for (unsigned i = 0; i < nn; ++i) {
        e = e * ms + cmod(qr[i], qi[i]);
    }
    return e * (are + mre) - mp * mre;
}

void calct(bool* hIsSmall) {
    cpoly_global& g = cpoly_vars;
    const unsigned n = g.nn - 1;
    double hvr;
    double hvi;
    polyev(n, g.sr, g.si, g.hr, g.hi, &g.qhr, &g.qhi, &hvr, &hvi);
    *hIsSmall = cmod(hvr, hvi) <= g.are * 10.0 * cmod(g.hr[n - 1], g.hi[n - 1]);
    if (*hIsSmall) {
        g.tr = 0.0;
        g.ti = 0.0;
        return;
    }
    cdivid(-g.pvr, -g.pvi, hvr, hvi, &g.tr, &g.ti);
}

void nexth(bool hIsSmall) {
    cpoly_global& g = cpoly_vars;
    const unsigned n = g.nn - 1;
    if (!hIsSmall) {
        for (unsigned j = 1; j < n; ++j) {
            const double t1 = g.qhr[j - 1];
            const double t2 = g.qhi[j - 1];
            g.hr[j] = g.tr * t1 - g.ti * t2 + g.qpr[j];
            g.hi[j] = g.tr * t2 + g.ti * t1 + g.qpi[j];
        }
        g.hr[0] = g.qpr[0];
        g.hi[0] = g.qpi[0];
        return;
    }
    // H(s) is zero: replace H by the shifted quotient of H.
    for (unsigned j = 1; j < n; ++j) {
        g.hr[j] = g.qhr[j - 1];
        g.hi[j] = g.qhi[j - 1];
    }
    g.hr[0] = 0.0;
    g.hi[0] = 0.0;
}

void noshft(unsigned int steps) {
    cpoly_global& g = cpoly_vars;
    const unsigned n = g.nn - 1;
    const unsigned nm1 = n - 1;
    for (unsigned i = 0; i < n; ++i) {
        const double xni = static_cast<double>(g.nn - 1 - i);
        g.hr[i] = xni * g.pr[i] / static_cast<double>(n);
        g.hi[i] = xni * g.pi[i] / static_cast<double>(n);
    }
    for (unsigned jj = 0; jj < steps; ++jj) {
        if (cmod(g.hr[n - 1], g.hi[n - 1]) > g.eta * 10.0 * cmod(g.pr[n - 1], g.pi[n - 1])) {
            double tr;
            double ti;
            cdivid(-g.pr[g.nn - 1], -g.pi[g.nn - 1], g.hr[n - 1], g.hi[n - 1], &tr, &ti);
            for (unsigned i = 0; i < nm1; ++i) {
                const unsigned j = g.nn - 2 - i;
                const double t1 = g.hr[j - 1];
                const double t2 = g.hi[j - 1];
                g.hr[j] = tr * t1 - ti * t2 + g.pr[j];
                g.hi[j] = tr * t2 + ti * t1 + g.pi[j];
            }
            g.hr[0] = g.pr[0];
            g.hi[0] = g.pi[0];
        } else {
            // The constant term of H is essentially zero: shift the H coefficients.
            for (unsigned i = 0; i < nm1; ++i) {
                const unsigned j = g.nn - 2 - i;
                g.hr[j] = g.hr[j - 1];
                g.hi[j] = g.hi[j - 1];
            }
            g.hr[0] = 0.0;
            g.hi[0] = 0.0;
        }
    }
}

void vrshft(unsigned int steps, double* zr, double* zi, bool* converged) {
    cpoly_global& g = cpoly_vars;
    *converged = false;
    bool clusterTried = false;
    bool hIsSmall = false;
    double omp = 0.0;
    double relstp = 0.0;
    g.sr = *zr;
    g.si = *zi;
    for (unsigned i = 1; i <= steps; ++i) {
        // Evaluate P at s and test for convergence.
        polyev(g.nn, g.sr, g.si, g.pr, g.pi, &g.qpr, &g.qpi, &g.pvr, &g.pvi);
        const double mp = cmod(g.pvr, g.pvi);
        const double ms = cmod(g.sr, g.si);
        if (mp <= 20.0 * errev(g.nn, g.qpr, g.qpi, ms, mp, g.are, g.mre)) {
            // |P(s)| is below the bound on its rounding error: accept s.
            *converged = true;
            *zr = g.sr;
            *zi = g.si;
            return;
        }
        bool clusterStep = false;
        if (i != 1) {
            if (!clusterTried && mp >= omp && relstp < 0.05) {
                // The iteration has stalled, probably at a cluster of roots: take
                // five fixed-shift steps into the cluster so that one root dominates.
                double tp = relstp;
                clusterTried = true;
                if (relstp < g.eta) tp = g.eta;
                const double r1 = std::sqrt(tp);
                const double r2 = g.sr * (r1 + 1.0) - g.si * r1;
                g.si = g.sr * r1 + g.si * (r1 + 1.0);
                g.sr = r2;
                polyev(g.nn, g.sr, g.si, g.pr, g.pi, &g.qpr, &g.qpi, &g.pvr, &g.pvi);
                for (unsigned j = 0; j < 5; ++j) {
                    calct(&hIsSmall);
                    nexth(hIsSmall);
                }
                omp = g.infin;
                clusterStep = true;
            } else if (mp * 0.1 > omp) {
                // |P(s)| increased significantly: give up this third stage.
                return;
            }
        }
        if (!clusterStep) omp = mp;
        // Next iterate.
        calct(&hIsSmall);
        nexth(hIsSmall);
        calct(&hIsSmall);
        if (!hIsSmall) {
            relstp = cmod(g.tr, g.ti) / cmod(g.sr, g.si);
            g.sr += g.tr;
            g.si += g.ti;
        }
    }
}

void fxshft(unsigned int steps, double* zr, double* zi, bool* converged) {
    cpoly_global& g = cpoly_vars;
    const unsigned n = g.nn - 1;
    bool hIsSmall = false;
    polyev(g.nn, g.sr, g.si, g.pr, g.pi, &g.qpr, &g.qpi, &g.pvr, &g.pvi);
    bool test = true;
    bool passed = false;
    calct(&hIsSmall);
    for (unsigned j = 1; j <= steps; ++j) {
        const double otr = g.tr;
        const double oti = g.ti;
        nexth(hIsSmall);
        calct(&hIsSmall);
        *zr = g.sr + g.tr;
        *zi = g.si + g.ti;
        // Weak convergence test, unless H(s) is small, the third stage has
        // failed once already, or this is the last H polynomial.
        if (hIsSmall || !test || j == steps) continue;
        if (cmod(g.tr - otr, g.ti - oti) >= 0.5 * cmod(*zr, *zi)) {
            passed = false;
            continue;
        }
        if (!passed) {
            passed = true;
            continue;
        }
        // Passed twice in succession: start the third stage after saving H and s.
        for (unsigned i = 0; i < n; ++i) {
            g.shr[i] = g.hr[i];
            g.shi[i] = g.hi[i];
        }
        const double svsr = g.sr;
        const double svsi = g.si;
        vrshft(10, zr, zi, converged);
        if (*converged) return;
        // The third stage failed: switch the test off and restore H, s, P(s) and t.
        test = false;
        for (unsigned i = 0; i < n; ++i) {
            g.hr[i] = g.shr[i];
            g.hi[i] = g.shi[i];
        }
        g.sr = svsr;
        g.si = svsi;
        polyev(g.nn, g.sr, g.si, g.pr, g.pi, &g.qpr, &g.qpi, &g.pvr, &g.pvi);
        calct(&hIsSmall);
    }
    // One more third stage from the last H polynomial of the second stage.
    vrshft(10, zr, zi, converged);
}

void cpoly(std::vector<double> re, std::vector<double> im, std::vector<double>* rootsRe,
           std::vector<double>* rootsIm) {
    if (re.size() != im.size()) {
        throw Exception(kModule, __LINE__, kUnequalLists);
    }
    if (re.size() < 2) {
        throw Exception(kModule, __LINE__, kDegreeZero);
    }
    for (std::size_t i = 0; i < re.size(); ++i) {
        // A modulus beyond the range of double (both parts near the largest
        // double) would make the scale factor 0 and the bound search endless.
        if (!std::isfinite(re[i]) || !std::isfinite(im[i]) || !std::isfinite(cmod(re[i], im[i]))) {
            throw Exception(kModule, __LINE__, kNotFinite);
        }
    }
    cpoly_global& g = cpoly_vars;
    const double eta = 2.220446049250313e-16;
    const double infin = 1.7976931348623157e308;
    const double smalno = 2.2250738585072014e-308;
    const double base = 2.0;
    g.eta = eta;
    g.infin = infin;
    g.are = eta;
    g.mre = 2.8284271247461903 * eta;

    const double cosr = -0.0697564737441253;
    const double sinr = 0.9975640502598242;
    double xx = 0.7071067811865475;
    double yy = -0.7071067811865475;

    const unsigned degree = static_cast<unsigned>(re.size() - 1);
    g.nn = degree + 1;

    if (re[0] == 0.0 && im[0] == 0.0) {
        throw Exception(kModule, __LINE__, kLeadingZero);
    }

    std::vector<double>* lists[] = {&g.pr, &g.pi, &g.hr, &g.hi, &g.qpr,
                                    &g.qpi, &g.qhr, &g.qhi, &g.shr, &g.shi};
    for (std::vector<double>* l : lists) {
        l->assign(g.nn, 0.0);
    }
    rootsRe->assign(degree, 0.0);
    rootsIm->assign(degree, 0.0);

    // Roots at the origin.
    while (re[g.nn - 1] == 0.0 && im[g.nn - 1] == 0.0) {
        const unsigned slot = degree + 1 - g.nn;
        (*rootsRe)[slot] = 0.0;
        (*rootsIm)[slot] = 0.0;
        --g.nn;
    }
    if (g.nn == 1) {
        // Every root was at the origin.
        return;
    }

    // Copy and scale the coefficients.
    for (unsigned i = 0; i < g.nn; ++i) {
        g.pr[i] = re[i];
        g.pi[i] = im[i];
        g.shr[i] = cmod(g.pr[i], g.pi[i]);
    }
    const double factor = scale(g.nn, g.shr, eta, infin, smalno, base);
    if (factor != 1.0) {
        for (unsigned i = 0; i < g.nn; ++i) {
            g.pr[i] *= factor;
            g.pi[i] *= factor;
        }
    }

    while (g.nn > 2) {
        // Lower bound on the moduli of the roots.
        for (unsigned i = 0; i < g.nn; ++i) {
            g.shr[i] = cmod(g.pr[i], g.pi[i]);
            // A deflated coefficient that overflowed would keep the bound
            // search below from ever ending.
            if (!std::isfinite(g.shr[i])) {
                throw Exception(kModule, __LINE__, kCpolyFailed);
            }
        }
        const double bnd = cauchy(g.nn, &g.shr, &g.shi);
        if (!std::isfinite(bnd)) {
            throw Exception(kModule, __LINE__, kCpolyFailed);
        }

        bool converged = false;
        double zr = 0.0;
        double zi = 0.0;
        // Two passes with different sequences of shifts.
        for (unsigned cnt1 = 1; cnt1 <= 2 && !converged; ++cnt1) {
            noshft(5);
            for (unsigned cnt2 = 1; cnt2 <= 9; ++cnt2) {
                // The shift has modulus bnd and is rotated by 94 degrees from the last one.
                const double xxx = cosr * xx - sinr * yy;
                yy = sinr * xx + cosr * yy;
                xx = xxx;
                g.sr = bnd * xx;
                g.si = bnd * yy;
                fxshft(10 * cnt2, &zr, &zi, &converged);
                if (converged) break;
            }
        }
        if (!converged) {
            throw Exception(kModule, __LINE__, kCpolyFailed);
        }
        // Store the root and deflate.
        const unsigned slot = degree + 1 - g.nn;
        (*rootsRe)[slot] = zr;
        (*rootsIm)[slot] = zi;
        --g.nn;
        for (unsigned i = 0; i < g.nn; ++i) {
            g.pr[i] = g.qpr[i];
            g.pi[i] = g.qpi[i];
        }
    }
    // The root of the remaining linear factor.
    cdivid(-g.pr[1], -g.pi[1], g.pr[0], g.pi[0], &(*rootsRe)[degree - 1], &(*rootsIm)[degree - 1]);
}

}  // namespace tarvex
