// What the sources of module dist share; not part of the library interface.
//
// Module dist is one header (dist.h) over five sources, cut along its seams:
//   dist.cpp        the base Dist, the family registry and DistProcess;
//   dist_basic.cpp  deterministic, uniform, exponential, normal, lognormal,
//                   Johnson;
//   dist_phase.cpp  Erlang, hyper-exponential, hypo-exponential, hyper-Erlang;
//   dist_shape.cpp  Weibull, gamma, chi-square, beta, Pearson V and VI,
//                   geometric, hypogeometric, triangular;
//   dist_load.cpp   the readers of the written forms (loadDistribution).
// All of them raise their exceptions as module "dist", through fail().
// random.cpp includes this header for the parameter messages that its
// variates give as well (from module "random").
#ifndef TARVEX_DIST_INTERNAL_H
#define TARVEX_DIST_INTERNAL_H

#include <string>
#include <vector>

#include "process/dist.h"

namespace tarvex {
namespace dist_detail {

inline constexpr const char* kModule = "dist";

// Throws Exception("dist", line, message); the one way the dist sources throw.
[[noreturn]] void fail(int line, const char* message);

// ---- texts ----

inline constexpr const char* kFormatMsg = "Output format not supported by Dists.";
inline constexpr const char* kInverseMsg = "Invalid value for inverse cdf.";
inline constexpr const char* kUnknownMsg = "Unknown distribution";
inline constexpr const char* kNotDistributionMsg = "Not a distribution.";

// Parameter messages of the families that the readers (for values they
// refuse before the family sees them) and the variates of Rand give as well.
inline constexpr const char* kUniformMsg = "Invalid range for uniform distribution";
inline constexpr const char* kExponentialMsg = "Invalid rate for exponential distribution";
inline constexpr const char* kNormalMsg = "Invalid parameter for normal distribution";
inline constexpr const char* kLognormalMsg = "Invalid parameter for lognormal distribution";
inline constexpr const char* kErlangMsg = "Invalid rate for erlang distribution";
inline constexpr const char* kHyperErlangMsg = "Invalid parameters for Hyper-Erlang distribution.";
inline constexpr const char* kWeibullMsg = "Invalid parameter for weibull distribution";
inline constexpr const char* kGammaMsg = "Invalid parameters for gamma distribution.";
inline constexpr const char* kChiSquareMsg = "Invalid parameter for chi-square distribution.";
inline constexpr const char* kBetaMsg = "Invalid parameter for beta distribution";
inline constexpr const char* kPearsonVMsg = "Invalid parameters for Pearson V distribution.";
inline constexpr const char* kPearsonVIMsg = "Invalid parameters for Pearson VI distribution.";
inline constexpr const char* kTriangularMsg = "Invalid parameters for triangular distribution.";
inline constexpr const char* kJohnsonMsg = "Invalid parameter for Johnson distribution";

// ---- tolerances and caps ----

// Probabilities of hyper-exponential branches may miss 1 by this much (the
// family and its key/value reader); the key/value reader rescales hyper-Erlang
// probabilities that miss 1 by more.
inline constexpr double kHyperExpSumTolerance = 0.005;
// Probabilities of hyper-Erlang branches may miss 1 by this much (the family
// and its XML reader), so that six-decimal written forms read back.
inline constexpr double kHyperErlangSumTolerance = 0.00001;
// The exponential and Weibull quantiles take u at most this close to 1, so
// that u = 1 stays finite.
inline constexpr double kQuantileMaxU = 0.999999;
// The largest double below 1: where u = 1 is taken as a value just inside the
// unit interval (the normal-based and the unbounded shape quantiles).
inline constexpr double kBelowOne = 0x1.fffffffffffffp-1;

// ---- checks and written forms ----

// Results of accepted but extreme parameters. A value that overflows (or
// comes out as NaN) is reported with the family's parameter message instead
// of being returned.
// v itself when finite; otherwise fail(line, message).
double finiteResult(double v, int line, const char* message);
// Statistics fit for returning: mean, variance and every raw moment finite,
// cv, skewness and kurtosis not NaN (an infinite cv of a zero mean stays).
bool usableStats(const DistStats& s);
// fail(line, message) unless usableStats(s).
void checkStats(const DistStats& s, int line, const char* message);

// A quantile's probability argument: [0, 1]; NaN is refused as well
// ("Invalid value for inverse cdf.").
void checkProbability(double u);

// Fixed notation with six decimals (the real parameters of every family but
// deterministic, uniform, exponential and normal), for DIGITS_EXACT only where
// that reads back as v (toExactFixed).
std::string fixed6(double v, number_digits digits);
// Every entry in fixed6, each followed by one blank.
std::string fixedList(const std::vector<double>& values, number_digits digits);
// The stream's default notation (deterministic, uniform, exponential,
// normal), for DIGITS_EXACT only where that reads back as v (toExactString).
std::string formatDefault(double v, number_digits digits);

// One parameter of a written form: its parameter-file key, its XML tag and
// its text. A null key leaves it out of the parameter-file text, a null tag
// out of the XML element (for families whose two forms differ).
struct Field {
    const char* key;
    const char* tag;
    std::string text;
};

// The written form of a family:
//   FORMAT_INI  "distribution = KEYWORD" and one "key = text" line per field;
//   FORMAT_XML  <dist>, <ELEMENT>, one <tag>text</tag> line per field,
//               </ELEMENT>, </dist>, each on a line of its own.
// A null element means the family has no XML form; that and every other
// format throw "Output format not supported by Dists.".
std::string writtenForm(format f, dist_type type, const char* element, const std::vector<Field>& fields);

}  // namespace dist_detail
}  // namespace tarvex

#endif
