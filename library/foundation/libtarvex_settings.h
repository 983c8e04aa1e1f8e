// The library's one error type, its message output and the message texts
// that several modules share.
//
// Every failure of the library is reported by throwing an Exception by value;
// the front ends catch it and print toString(). Warnings, information lines and
// debug lines all go to standard output, each line flushed.
#ifndef TARVEX_LIBTARVEX_SETTINGS_H
#define TARVEX_LIBTARVEX_SETTINGS_H

#include <cmath>
#include <string>

namespace tarvex {

// What every reader and writer of the library throws when a file cannot be
// opened, read or written (from its own module).
inline constexpr const char* kMsgCannotOpenFile = "Cannot open file.";

// Message texts that several modules throw, each from its own module.
// An operation that the model does not offer (two spellings, both in use).
inline constexpr const char* kMsgNotImplemented = "Not implemented.";
inline constexpr const char* kMsgNotImplementedBang = "Not implemented!";
// A range or grid of a distribution function that is reversed, not finite
// or too fine.
inline constexpr const char* kMsgInvalidDistributionRange = "Invalid range for distribution.";
// A range of orders of joint moments that is reversed or empty.
inline constexpr const char* kMsgInvalidJointMomentsRange = "Invalid range for joint moments.";
// A model or fit that needs a marginal distribution was given none.
inline constexpr const char* kMsgNoMarginal = "No marginal distribution.";
// A base correlation outside [-1, 1] (or not a number).
inline constexpr const char* kMsgInvalidBaseCorrelation = "Invalid base correlation.";
// Matrix shapes that do not fit the operation.
inline constexpr const char* kMsgInvalidMatrixDimensions = "Invalid matrix dimensions.";
inline constexpr const char* kMsgCannotMultiplyMatrices = "These Matrices cannot be multiplied.";
// D0 and D1 of a MAP or MEP that are not square matrices of one order.
inline constexpr const char* kMsgInvalidD0D1Dimensions = "Invalid dimensions of D0 and D1.";
// A model type that is missing or that no reader knows.
inline constexpr const char* kMsgUnknownModelType = "Unknown model type.";
// A file format number that the model's reader does not know.
inline constexpr const char* kMsgFormatNotSupported = "Format not supported!";
// An ARMA search that ended with no stationary model.
inline constexpr const char* kMsgNoStationaryArma = "No stationary ARMA model has been found.";
// A correlated fit (ARTA, CHEP, CAPP) on a marginal whose variance is 0 (a
// single value) or not a finite number: the correlations it matches divide
// by that variance.
inline constexpr const char* kMsgMarginalVarianceZero =
    "The marginal distribution has variance 0 (a single value, or a spread too small to tell from 0): no "
    "correlation can be fitted to it.";
inline constexpr const char* kMsgMarginalVarianceNotFinite =
    "The marginal distribution has no finite variance: no correlation can be fitted to it.";
// The message of the two above that refuses a marginal of this variance for
// a correlated fit, or null for a finite variance greater than 0.
inline const char* marginalVarianceRefusal(double variance) {
    if (!std::isfinite(variance)) return kMsgMarginalVarianceNotFinite;
    return variance > 0.0 ? nullptr : kMsgMarginalVarianceZero;
}
// A phase-type distribution with cycles where an acyclic one is needed.
inline constexpr const char* kMsgAcyclicPhExpected = "Acyclic Phase-type distribution expected.";
// A trace or trace values that were not given, an element index past the end.
inline constexpr const char* kMsgNoTraceData = "No trace data given.";
inline constexpr const char* kMsgInvalidTraceElement = "Invalid trace element.";

class Exception {
public:
    // file: the raising module without extension ("matrix", "trace", ...), or empty.
    Exception(std::string file, int line, std::string message);

    // "Error[ in: FILE, line LINE]: MESSAGE\n"; the file part only when file is not empty.
    std::string toString() const;

    std::string message;
    int line;
    std::string file;
};

void libtarvex_warning(std::string file, int line, std::string message);
void libtarvex_warning(std::string message);
void libtarvex_infomsg(std::string message);
void libtarvex_debugmsg(std::string file, int line, std::string message);
void libtarvex_debugmsg(std::string message);

// "libTarvex" and the version as four dot-separated numbers.
std::string libTarvex_name_full();

}  // namespace tarvex

#endif
