/*
 * Implements the normal, bivariate normal, incomplete gamma and chi-square routines, with no state
 * between calls. mvbvn turns each pair of interval codes into signed sums of upper-orthant
 * probabilities from mvbvu. mvbvu integrates with the Gauss-Legendre tables and uses mvphi for its
 * one-dimensional terms. gammad uses alnorm for a large shape and loggamma from misc_numerical
 * otherwise. ppchi2 starts from ppnd16 or a closed-form guess, refines with gammad, and hands hard
 * cases to chiSquareQuantileBySearch, a bisection on gammad.
 */
#include "foundation/misc_numerical_dist.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/libtarvex_settings.h"
#include "foundation/misc_numerical.h"

namespace tarvex {

namespace {

const char* const kModule = "misc_numerical_dist";
const char* const kGammadInvalid = "Invalid parameters for gammad.";
const char* const kMvbvnShape = "Invalid number of limits for mvbvn.";

const double kTwoPi = 6.283185307179586;

// Gauss-Legendre rules of 6, 12 and 20 points on [-1, 1]: the negative
// abscissae of each symmetric rule and their weights.
const double kGaussW[3][10] = {
    {0.1713244923791705, 0.3607615730481384, 0.4679139345726904},
    {0.04717533638651177, 0.1069393259953183, 0.1600783285433464, 0.2031674267230659,
     0.2334925365383547, 0.2491470458134029},
    {0.01761400713915212, 0.04060142980038694, 0.06267204833410906, 0.08327674157670475,
     0.1019301198172404, 0.1181945319615184, 0.1316886384491766, 0.1420961093183821,
     0.1491729864726037, 0.1527533871307259}};
// Rows hold 3, 6 and 10 entries padded with zeros, and mvbvu reads only the first lg of a row.
// Each abscissa x[i] is also used mirrored as -x[i], which gives the full 6, 12 or 20 nodes.
const double kGaussX[3][10] = {
    {-0.9324695142031522, -0.6612093864662647, -0.2386191860831970},
    {-0.9815606342467191, -0.9041172563704750, -0.7699026741943050, -0.5873179542866171,
     -0.3678314989981802, -0.1252334085114692},
    {-0.9931285991850949, -0.9639719272779138, -0.9122344282513259, -0.8391169718222188,
     -0.7463319064601508, -0.6360536807265150, -0.5108670019508271, -0.3737060887154196,
     -0.2277858511416451, -0.07652652113349733}};

// Chebyshev coefficients of Schonfelder's series for the normal tail (the
// full published table; the recurrence uses the first 25).
const double kPhiCoef[44] = {
    6.10143081923200417926465815756e-1, -4.34841272712577471828182820888e-1,
    1.76351193643605501125840298123e-1, -6.0710795609249414860051215825e-2,
    1.7712068995694114486147141191e-2,  -4.321119385567293818599864968e-3,
    8.54216676887098678819832055e-4,    -1.27155090609162742628893940e-4,
    1.1248167243671189468847072e-5,     3.13063885421820972630152e-7,
    -2.70988068537762022009086e-7,      3.0737622701407688440959e-8,
    2.515620384817622937314e-9,         -1.028929921320319127590e-9,
    2.9944052119949939363e-11,          2.6051789687266936290e-11,
    -2.634839924171969386e-12,          -6.43404509890636443e-13,
    1.12457401801663447e-13,            1.7281533389986098e-14,
    -4.264101694942375e-15,             -5.45371977880191e-16,
    1.58697607761671e-16,               2.0899837844334e-17,
    -5.900526869409e-18,                -9.41893387554e-19,
    2.14977356470e-19,                  4.6660985008e-20,
    -7.243011862e-21,                   -2.387966824e-21,
    1.91177535e-22,                     1.20482568e-22,
    -6.72377e-25,                       -5.747997e-24,
    -4.28493e-25,                       2.44856e-25,
    4.3793e-26,                         -8.151e-27,
    -3.089e-27,                         9.3e-29,
    1.74e-28,                           1.6e-29,
    -8.0e-30,                           -2.0e-30};
// The recurrence runs i from 24 down to 0, so coefficients 0 to 24 take part and the rest of the
// table is never read.
const int kPhiTerms = 24;

}  // namespace

double mvphi(double z) {
    const double xa = std::fabs(z) / 1.4142135623730951;
    double p = 0.0;
    if (!(xa > 100.0)) {
        // As xa goes from 0 to infinity, t goes from -2 towards 2. It is twice the usual Chebyshev
        // argument, which is why the recurrence below multiplies by t and not by 2t.
        const double t = (8.0 * xa - 30.0) / (4.0 * xa + 15.0);
        double bm = 0.0;
        double b = 0.0;
        double bp = 0.0;
        // This is the Clenshaw backward recurrence. After the last step bm holds b_0 and bp holds
        // b_2, and their difference gives the series sum.
        for (int i = kPhiTerms; i >= 0; --i) {
            bp = b;
            b = bm;
            bm = t * b - bp + kPhiCoef[i];
        }
        // p is the lower tail Phi(-|z|). When |z| / sqrt(2) exceeds 100, the series is skipped and
        // p stays 0, so the result is exactly 0 or 1.
        p = std::exp(-xa * xa) * (bm - bp) / 4.0;
    }
    // For z = 0, p is kept as the series value Phi(0).
    if (z > 0.0) p = 1.0 - p;
    return p;
}

double mvbvu(double sh, double sk, double r) {
    int ng;
    int lg;
    // The rule grows with |r|: |r| < 0.3 uses 6 points (3 mirrored pairs), |r| < 0.75 uses 12
    // points and anything larger uses 20.
    if (std::fabs(r) < 0.3) {
        ng = 0;
        lg = 3;
    } else if (std::fabs(r) < 0.75) {
        ng = 1;
        lg = 6;
    } else {
        ng = 2;
        lg = 10;
    }
    const double* const x = kGaussX[ng];
    const double* const w = kGaussW[ng];
    const double h = sh;
    double k = sk;
    double hk = h * k;
    double bvn = 0.0;
    // The integrand is integrated over the angle from 0 to asin(r), with each node evaluated at
    // the pair of mirrored points. For r = 0, asr is 0, so the sum contributes nothing and the
    // result is Phi(-h) Phi(-k), the independent case.
    if (std::fabs(r) < 0.925) {
        // Integral over the arcsine of the correlation.
        const double hs = (h * h + k * k) / 2.0;
        const double asr = std::asin(r);
        for (int i = 0; i < lg; ++i) {
            double sn = std::sin(asr * (x[i] + 1.0) / 2.0);
            bvn += w[i] * std::exp((sn * hk - hs) / (1.0 - sn * sn));
            sn = std::sin(asr * (-x[i] + 1.0) / 2.0);
            bvn += w[i] * std::exp((sn * hk - hs) / (1.0 - sn * sn));
        }
        return bvn * asr / (2.0 * kTwoPi) + mvphi(-h) * mvphi(-k);
    }
    // Expansion around |r| = 1.
    if (r < 0.0) {
        k = -k;
        hk = -hk;
    }
    // At |r| = 1 exactly, this block is skipped and bvn stays 0. Only the degenerate terms remain:
    // for r = 1 the result is Phi(-max(h, k)).
    if (std::fabs(r) < 1.0) {
        const double as = (1.0 - r) * (1.0 + r);
        double a = std::sqrt(as);
        const double bs = (h - k) * (h - k);
        const double c = (4.0 - hk) / 8.0;
        const double d = (12.0 - hk) / 16.0;
        bvn = a * std::exp(-(bs / as + hk) / 2.0) *
              (1.0 - c * (bs - as) * (1.0 - d * bs / 5.0) / 3.0 + c * d * as * as / 5.0);
        // The term is left out once hk <= -160, where its factor exp(-hk / 2) is at least exp(80).
        if (hk > -160.0) {
            const double b = std::sqrt(bs);
            bvn -= std::exp(-hk / 2.0) * std::sqrt(kTwoPi) * mvphi(-b / a) * b *
                   (1.0 - c * bs * (1.0 - d * bs / 5.0) / 3.0);
        }
        // After halving, a (x + 1) maps [-1, 1] onto [0, sqrt(1 - r^2)]. The second node, as (1 -
        // x)^2 / 4, equals (a (1 - x))^2, the mirrored point of the same interval.
        a /= 2.0;
        for (int i = 0; i < lg; ++i) {
            double xs = (a * (x[i] + 1.0)) * (a * (x[i] + 1.0));
            double rs = std::sqrt(1.0 - xs);
            bvn += a * w[i] *
                   (std::exp(-bs / (2.0 * xs) - hk / (1.0 + rs)) / rs -
                    std::exp(-(bs / xs + hk) / 2.0) * (1.0 + c * xs * (1.0 + d * xs)));
            xs = as * (-x[i] + 1.0) * (-x[i] + 1.0) / 4.0;
            rs = std::sqrt(1.0 - xs);
            bvn += a * w[i] * std::exp(-(bs / xs + hk) / 2.0) *
                   (std::exp(-hk * (1.0 - rs) / (2.0 * (1.0 + rs))) / rs -
                    (1.0 + c * xs * (1.0 + d * xs)));
        }
        bvn = -bvn / kTwoPi;
    }
    // These corrections apply only when |r| >= 0.925, because the other case has already returned.
    // For r < 0, k has been negated here, so mvphi(-k) uses the reflected limit.
    if (r > 0.0) bvn += mvphi(-std::max(h, k));
    if (r < 0.0) bvn = -bvn + std::max(0.0, mvphi(-h) - mvphi(-k));
    return bvn;
}

double mvbvn(std::vector<double> lower, std::vector<double> upper, std::vector<int> infin,
             double correl) {
    // Only the first two entries of each vector are read, and any further entries are ignored.
    if (lower.size() < 2 || upper.size() < 2 || infin.size() < 2) {
        throw Exception(kModule, __LINE__, kMvbvnShape);
    }
    const double l0 = lower[0];
    const double l1 = lower[1];
    const double u0 = upper[0];
    const double u1 = upper[1];
    const double r = correl;
    const int i0 = infin[0];
    const int i1 = infin[1];
    if (i0 == 2 && i1 == 2) {
        // Inclusion-exclusion over the four corners: P(X > l0, Y > l1) - P(X > u0, Y > l1) - P(X >
        // l0, Y > u1) + P(X > u0, Y > u1).
        return mvbvu(u0, u1, r) + ((mvbvu(l0, l1, r) - mvbvu(u0, l1, r)) - mvbvu(l0, u1, r));
    }
    if (i0 == 2 && i1 == 1) return mvbvu(l0, l1, r) - mvbvu(u0, l1, r);
    if (i0 == 1 && i1 == 2) return mvbvu(l0, l1, r) - mvbvu(l0, u1, r);
    // An upper-bounded side becomes a lower bound after negating its variable. Negating both
    // variables keeps the correlation r.
    if (i0 == 2 && i1 == 0) return mvbvu(-u0, -u1, r) - mvbvu(-l0, -u1, r);
    if (i0 == 0 && i1 == 2) return mvbvu(-u0, -u1, r) - mvbvu(-u0, -l1, r);
    // Negating one variable flips the correlation. For example, {1, 0} gives P(X > l0, Y < u1) =
    // P(X > l0, -Y > -u1), which is evaluated with -r.
    if (i0 == 1 && i1 == 0) return mvbvu(l0, -u1, -r);
    if (i0 == 0 && i1 == 1) return mvbvu(-u0, l1, -r);
    if (i0 == 1 && i1 == 1) return mvbvu(l0, l1, r);
    if (i0 == 0 && i1 == 0) return mvbvu(-u0, -u1, r);
    return 1.0;
}

// ---------------------------------------------------------------------------
// AS 66

double as::alnorm(double x, bool upper) {
    const double ltone = 7.0;
    const double utzero = 18.66;
    const double con = 1.28;
    const double p = 0.398942280444;
    const double q = 0.399903438504;
    const double r = 0.398942280385;
    const double a1 = 5.75885480458;
    const double a2 = 2.62433121679;
    const double a3 = 5.92885724438;
    const double b1 = -29.8213557807;
    const double b2 = 48.6959930692;
    const double c1 = -3.8052e-8;
    const double c2 = 3.98064794e-4;
    const double c3 = -0.151679116635;
    const double c4 = 4.8385912808;
    const double c5 = 0.742380924027;
    const double c6 = 3.99019417011;
    const double d1 = 1.00000615302;
    const double d2 = 1.98615381364;
    const double d3 = 5.29330324926;
    const double d4 = -15.1508972451;
    const double d5 = 30.789933034;

    bool up = upper;
    double z = x;
    // Symmetry: the tail of a negative x on one side equals the tail of |x| on the other side.
    if (z < 0.0) {
        up = !up;
        z = -z;
    }
    double tail;
    // Beyond z = 7 the lower-side result is 1, and beyond z = 18.66 the upper tail is 0. In both
    // cases tail is set to 0.
    if (z <= ltone || (up && z <= utzero)) {
        const double y = 0.5 * z * z;
        // Above z = 1.28 the tail is the density factor r exp(-y) over a continued fraction. Below
        // it, a rational function in y is subtracted from 0.5.
        if (z > con) {
            tail = r * std::exp(-y) /
                   (z + c1 + d1 / (z + c2 + d2 / (z + c3 + d3 / (z + c4 + d4 / (z + c5 + d5 / (z + c6))))));
        } else {
            tail = 0.5 - z * (p - q * y / (y + a1 + b1 / (y + a2 + b2 / (y + a3))));
        }
    } else {
        tail = 0.0;
    }
    return up ? tail : 1.0 - tail;
}

// ---------------------------------------------------------------------------
// AS 241 (PPND16)

double as::ppnd16(double p) {
    const double zero = 0.0;
    const double one = 1.0;
    const double half = 0.5;
    const double split1 = 0.425;
    const double split2 = 5.0;
    const double const1 = 0.180625;
    const double const2 = 1.6;
    // Coefficients for p close to 1/2.
    const double a[8] = {3.3871328727963666080e0, 1.3314166789178437745e+2,
                         1.9715909503065514427e+3, 1.3731693765509461125e+4,
                         4.5921953931549871457e+4, 6.7265770927008700853e+4,
                         3.3430575583588128105e+4, 2.5090809287301226727e+3};
    const double b[8] = {0.0,
                         4.2313330701600911252e+1, 6.8718700749205790830e+2,
                         5.3941960214247511077e+3, 2.1213794301586595867e+4,
                         3.9307895800092710610e+4, 2.8729085735721942674e+4,
                         5.2264952788528545610e+3};
    // Coefficients for p neither close to 1/2 nor to 0 or 1.
    const double c[8] = {1.42343711074968357734e0,  4.63033784615654529590e0,
                         5.76949722146069140550e0,  3.64784832476320460504e0,
                         1.27045825245236838258e0,  2.41780725177450611770e-1,
                         2.27238449892691845833e-2, 7.74545014278341407640e-4};
    const double d[8] = {0.0,
                         2.05319162663775882187e0,  1.67638483018380384940e0,
                         6.89767334985100004550e-1, 1.48103976427480074590e-1,
                         1.51986665636164571966e-2, 5.47593808499534494600e-4,
                         1.05075007164441684324e-9};
    // Coefficients for p close to 0 or 1.
    const double e[8] = {6.65790464350110377720e0,  5.46378491116411436990e0,
                         1.78482653991729133580e0,  2.96560571828504891230e-1,
                         2.65321895265761230930e-2, 1.24266094738807843860e-3,
                         2.71155556874348757815e-5, 2.01033439929228813265e-7};
    const double f[8] = {0.0,
                         5.99832206555887937690e-1, 1.36929880922735805310e-1,
                         1.48753612908506148525e-2, 7.86869131145613259100e-4,
                         1.84631831751005468180e-5, 1.42151175831644588870e-7,
                         2.04426310338993978564e-15};

    const double q = p - half;
    // The central region is |p - 0.5| <= 0.425, that is p in [0.075, 0.925]. There r = 0.180625 -
    // q^2 = 0.425^2 - q^2, which stays >= 0.
    if (std::fabs(q) <= split1) {
        const double r = const1 - q * q;
        return q * (((((((a[7] * r + a[6]) * r + a[5]) * r + a[4]) * r + a[3]) * r + a[2]) * r + a[1]) * r + a[0]) /
               (((((((b[7] * r + b[6]) * r + b[5]) * r + b[4]) * r + b[3]) * r + b[2]) * r + b[1]) * r + one);
    }
    // r is the smaller tail probability, min(p, 1 - p).
    double r = (q < zero) ? p : one - p;
    if (r <= zero) {
        // p outside (0, 1): the published fault indicator is dropped.
        return zero;
    }
    // The split at r <= 5 after the square root means the smaller tail is at least exp(-25), about
    // 1.4e-11. Smaller tails use the e and f coefficients.
    r = std::sqrt(-std::log(r));
    double value;
    if (r <= split2) {
        r -= const2;
        value = (((((((c[7] * r + c[6]) * r + c[5]) * r + c[4]) * r + c[3]) * r + c[2]) * r + c[1]) * r + c[0]) /
                (((((((d[7] * r + d[6]) * r + d[5]) * r + d[4]) * r + d[3]) * r + d[2]) * r + d[1]) * r + one);
    } else {
        r -= split2;
        value = (((((((e[7] * r + e[6]) * r + e[5]) * r + e[4]) * r + e[3]) * r + e[2]) * r + e[1]) * r + e[0]) /
                (((((((f[7] * r + f[6]) * r + f[5]) * r + f[4]) * r + f[3]) * r + f[2]) * r + f[1]) * r + one);
    }
    // The rational functions give the magnitude, and the side of p relative to 1/2 gives the sign.
    return (q < zero) ? -value : value;
}

// ---------------------------------------------------------------------------
// AS 239

double as::gammad(double x, double p) {
    const double oflo = 1.7976931348623157e308;
    const double tol = 1e-14;
    const double xbig = 1e8;
    const double plimit = 1000.0;
    const double elimit = -88.0;

    // NaN fails both comparisons and would make the iterations run for ever.
    if (!(p > 0.0) || !(x >= 0.0)) {
        throw Exception(kModule, __LINE__, kGammadInvalid);
    }
    if (x == 0.0) return 0.0;
    if (p > plimit) {
        // Normal approximation (Wilson and Hilferty).
        const double pn1 = 3.0 * std::sqrt(p) * (std::pow(x / p, 1.0 / 3.0) + 1.0 / (9.0 * p) - 1.0);
        return alnorm(pn1, false);
    }
    // This is reached only with p <= 1000, where x above 1e8 is treated as probability 1.
    if (x > xbig) return 1.0;

    // Each term is the previous one times x / a. When x <= 1, a > 1 from the first step; when x <
    // p, a > x from the start. So the terms shrink in both cases, and the loop ends once a term is
    // <= 1e-14.
    if (x <= 1.0 || x < p) {
        // Pearson's series.
        double arg = p * std::log(x) - x - loggamma(p + 1.0);
        double c = 1.0;
        double g = 1.0;
        double a = p;
        do {
            a += 1.0;
            c = c * x / a;
            g += c;
        } while (c > tol);
        arg += std::log(g);
        // A log-probability below -88 is returned as 0 instead of calling exp.
        return (arg >= elimit) ? std::exp(arg) : 0.0;
    }

    // Continued fraction.
    double arg = p * std::log(x) - x - loggamma(p);
    double a = 1.0 - p;
    double b = a + x + 1.0;
    double c = 0.0;
    double pn1 = 1.0;
    double pn2 = x;
    double pn3 = x + 1.0;
    double pn4 = x * b;
    double g = pn3 / pn4;
    for (;;) {
        a += 1.0;
        b += 2.0;
        c += 1.0;
        const double an = a * c;
        const double pn5 = b * pn3 - an * pn1;
        const double pn6 = b * pn4 - an * pn2;
        // A zero denominator skips the convergence test for this step, and the recurrence carries
        // on.
        if (std::fabs(pn6) > 0.0) {
            const double rn = pn5 / pn6;
            // The loop stops when two successive convergents differ by at most min(1e-14, 1e-14 *
            // rn).
            if (std::fabs(g - rn) <= std::min(tol, tol * rn)) break;
            g = rn;
        }
        pn1 = pn3;
        pn2 = pn4;
        pn3 = pn5;
        pn4 = pn6;
        // All four terms are divided together, so the ratios that form the convergents are
        // unchanged.
        if (std::fabs(pn5) >= oflo) {
            // Rescale the terms once they grow too large.
            pn1 /= oflo;
            pn2 /= oflo;
            pn3 /= oflo;
            pn4 /= oflo;
        }
    }
    arg += std::log(g);
    return (arg >= elimit) ? 1.0 - std::exp(arg) : 1.0;
}

// ---------------------------------------------------------------------------
// AS 91

namespace {

// The p-quantile of the chi-square law with v degrees of freedom, 0 < p < 1,
// by bisection on its distribution function P(v / 2, x / 2): the fallback of
// AS 91 where its iteration leaves (0, inf) or does not settle. The bracket
// [lo, hi] holds the quantile throughout (P(lo) < p <= P(hi)); it is halved
// until the double between its ends is one of them, at most a few hundred
// steps from an upper end doubled out of v + 1.
double chiSquareQuantileBySearch(double p, double v) {
    const double shape = 0.5 * v;
    double lo = 0.0;
    double hi = v + 1.0;
    // The upper end doubles until it covers p. Each old hi becomes lo, so P(lo) < p holds all
    // along.
    while (as::gammad(0.5 * hi, shape) < p) {
        lo = hi;
        hi *= 2.0;
        if (!(hi < std::numeric_limits<double>::max())) return hi;
    }
    for (int step = 0; step < 2200; ++step) {
        const double mid = 0.5 * (lo + hi);
        if (!(mid > lo && mid < hi)) break;
        if (as::gammad(0.5 * mid, shape) < p) lo = mid;
        else hi = mid;
    }
    return hi;
}

}  // namespace

double as::ppchi2(double p, double v) {
    const double e = 0.5e-6;
    const double oflo = std::numeric_limits<double>::max();
    // The published iterations have no limit; near p = 1 with many degrees of freedom
    // the correction can oscillate below its tolerance for ever. After this many
    // steps the quantile is found by bisection instead.
    const int max_steps = 1000;
    const double aa = 0.6931471806;
    const double c1 = 0.01, c2 = 0.222222, c3 = 0.32, c4 = 0.4, c5 = 1.24, c6 = 2.2, c7 = 4.67,
                 c8 = 6.66, c9 = 6.73, c10 = 13.32, c11 = 60.0, c12 = 70.0, c13 = 84.0,
                 c14 = 105.0, c15 = 120.0, c16 = 127.0, c17 = 140.0, c18 = 175.0, c19 = 210.0,
                 c20 = 252.0, c21 = 264.0, c22 = 294.0, c23 = 346.0, c24 = 420.0, c25 = 462.0,
                 c26 = 606.0, c27 = 672.0, c28 = 707.0, c29 = 735.0, c30 = 889.0, c31 = 932.0,
                 c32 = 966.0, c33 = 1141.0, c34 = 1182.0, c35 = 1278.0, c36 = 1740.0,
                 c37 = 2520.0, c38 = 5040.0;

    // g = ln Gamma(v / 2), xx = v / 2 and c = v / 2 - 1 are shared by every start and by the
    // correction loop.
    const double g = loggamma(v / 2.0);
    const double xx = 0.5 * v;
    const double c = xx - 1.0;
    double ch;
    // When v < -1.24 ln p, the start inverts the leading term of the series for small x. A start
    // below 5e-7 is returned as is.
    if (v < -c5 * std::log(p)) {
        // Start for small chi-square values.
        ch = std::pow(p * xx * std::exp(g + xx * aa), 1.0 / xx);
        if (ch < e) return ch;
    } else if (v <= c3) {
        // Start for v <= 0.32 by Newton steps.
        ch = c4;
        const double a = std::log(1.0 - p);
        double q;
        int steps = 0;
        do {
            q = ch;
            const double p1 = 1.0 + ch * (c7 + ch);
            const double p2 = ch * (c9 + ch * (c8 + ch));
            const double t = -0.5 + (c7 + 2.0 * ch) / p1 - (c9 + ch * (c10 + 3.0 * ch)) / p2;
            ch = ch - (1.0 - std::exp(a + g + 0.5 * ch + c * aa) * p2 / p1) / t;
        } while (std::fabs(q / ch - 1.0) > c1 && ++steps < max_steps);
    } else {
        // Wilson and Hilferty start.
        const double x = ppnd16(p);
        const double p1 = c2 / v;
        ch = v * std::pow(x * std::sqrt(p1) + 1.0 - p1, 3);
        // A Wilson-Hilferty start above 2.2 v + 6 is replaced by the start built from ln(1 - p).
        if (ch > c6 * v + 6.0) {
            // Start for p tending to 1.
            ch = -2.0 * (std::log(1.0 - p) - c * std::log(0.5 * ch) + g);
        }
    }
    // Seven-term Taylor series correction.
    double q;
    int steps = 0;
    do {
        q = ch;
        // For many degrees of freedom and a small p the correction can carry
        // ch below 0 (or overflow to inf or NaN); the quantile is then found
        // by a bracketed search instead.
        if (!(ch > 0.0 && ch < oflo)) return chiSquareQuantileBySearch(p, v);
        const double p1 = 0.5 * ch;
        // p2 is the error in probability at the current ch. t scales it into a first-order step,
        // and s1 to s6 add the higher-order terms in t and b = t / ch.
        const double p2 = p - gammad(p1, xx);
        const double t = p2 * std::exp(xx * aa + g + p1 - c * std::log(ch));
        const double b = t / ch;
        const double a = 0.5 * t - b * c;
        const double s1 = (c19 + a * (c17 + a * (c14 + a * (c13 + a * (c12 + c11 * a))))) / c24;
        const double s2 = (c24 + a * (c29 + a * (c32 + a * (c33 + c35 * a)))) / c37;
        const double s3 = (c19 + a * (c25 + a * (c28 + c31 * a))) / c37;
        const double s4 = (c20 + a * (c27 + c34 * a) + c * (c22 + a * (c30 + c36 * a))) / c38;
        const double s5 = (c13 + c21 * a + c * (c18 + c26 * a)) / c37;
        const double s6 = (c15 + c * (c23 + c16 * c)) / c38;
        ch = ch + t * (1.0 + 0.5 * t * s1 -
                       b * c * (s1 - b * (s2 - b * (s3 - b * (s4 - b * (s5 - b * s6))))));
    } while (std::fabs(q / ch - 1.0) > e && ++steps < max_steps);
    // This also catches a final ch that has left (0, inf), in addition to hitting the step limit.
    if (steps >= max_steps || !(ch > 0.0 && ch < oflo)) return chiSquareQuantileBySearch(p, v);
    return ch;
}

}  // namespace tarvex
