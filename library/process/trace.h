// A measured or drawn sequence of values (typically inter-event times) held in
// memory, treated as a Process of kind PROCESS_TRACE ("Trace").
//
// With x_0 .. x_(N-1) the values and m_1 their mean:
//   raw moment m_p        = (x_0^p + ... + x_(N-1)^p) / N         (0^0 = 1)
//   variance              = sum (x_k - m_1)^2 / (N - 1)
//   joint moment (i, j)   = sum_{k=0}^{N-2} x_k^i x_(k+1)^j / (N - 1)
//   autocovariance at i   = sum_{j=0}^{N-i-1} (x_j - m_1)(x_(j+i) - m_1) / N
//   autocorrelation at i  = the same sum / ((N - i - 1) variance)
// Every sum runs from index 0 upward in double; the integer powers of a value
// are formed by running products (x^p = x^(p-1) x), which agrees with pow to a
// few units in the last place. Figures a trace is too short
// for are NaN: moments of an empty trace, the variance of fewer than 2 values,
// joint moments of fewer than 2 values, autocovariances at lags >= N and
// autocorrelations at lags >= N - 1. Nothing reads outside the values.
//
// The distribution functions are histogram estimates (computeDistribution);
// drawing values replays the trace from its first value.
//
// Trace text file: optionally one header line (dropped unread on reading, the
// count on writing), then one value per line. Lines end with LF or CRLF, and
// a UTF-8 byte-order mark at the start of the file is no part of its first
// line. On reading, an empty line, a line of only blanks and tabs and a line
// starting with "#" are skipped; any other line gives exactly one value, its
// leading number as formatted stream extraction reads it (white space
// skipped, the longest numeric prefix taken, the rest ignored; a line that
// does not start with a number gives 0, and is counted with the line of the
// first such value: getNonNumbers). A line whose number is followed by other
// text than white space ("1,340" read as 1, "3 x", "2.5 7") is counted there
// too, and so is a number beyond the range of double ("1e999"), which gives
// the largest double of its sign. Values are written in the stream's default
// notation (6 significant digits). Every file is replaced as a whole or, when
// it cannot be written, left as it was.
//
// Statistic files (read by the APH and MAP fitting programs):
//   saveMoments            "n", then m_1 .. m_n;        weights 1/m_k
//   saveJointMoments       "n", "n", then the n x n joint moments of orders
//                          1..n, 10 significant digits, each entry followed by
//                          a blank;                     weights 1/entry
//   saveAutocorrelations   "n", then the lags 1..n;     weights 1 per lag
// one item per line, 6 significant digits unless said otherwise.
#ifndef TARVEX_TRACE_H
#define TARVEX_TRACE_H

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/matrix.h"
#include "foundation/misc_string.h"
#include "process/process.h"

namespace tarvex {

class Config;

namespace detail {
// The values of a trace text file (the rules above), read in blocks of
// `block` bytes. threads = 1 reads sequentially (any kind of file, also a
// pipe); threads > 1 splits a regular file into that many byte ranges, each
// read on a thread of its own and holding the lines that start in it, and
// joins them in file order: the values are exactly those of the sequential
// reader. threads = 0 chooses: sequential below 4 MiB, else one thread per
// MiB up to the number of hardware threads (at most 16). "Cannot open file."
// when the file cannot be opened or read. With `nonNumbers` given, it
// receives the tally of the data lines that do not begin with a number (each
// read as 0): their count and the line of the first, lines counted from 1
// including the header line, comments and empty lines (its non-finite
// spellings are not looked for and stay 0), and in the same way those with
// text after their number and the numbers beyond the range of double. A
// parallel read that met any of them reads the file once more from its start
// up to the first of each, for their lines. With sideBySide false the ranges are read one after the other
// in the calling thread (the same ranges and passes without the cost of
// starting threads, for tests and fuzzing of the range splitting).
std::vector<double> readTraceValues(const std::string& file, bool header, unsigned int threads, std::size_t block,
                                    NonNumbers* nonNumbers = nullptr, bool sideBySide = true);

// x^lo, x^(lo+1), .. x^(lo+width-1) into out by running products from x^0 = 1:
// each power is the one before it times x. 0^0 = 1, and any x^0 is 1 (also for
// infinities and NaN), as with the mathematics library's pow.
inline void runningPowers(double x, unsigned int lo, std::size_t width, double* out) {
    double pw = 1.0;
    for (unsigned int e = 0; e < lo; ++e) pw *= x;
    out[0] = pw;
    for (std::size_t q = 1; q < width; ++q) {
        pw *= x;
        out[q] = pw;
    }
}

// The autocovariances and autocorrelations of `values` at the lags from..to
// from one walk of the lag sums S_i = sum over j = 0 .. N - i - 1 of
// (x_j - mean)(x_(j+i) - mean), each summed in the order of j: the
// autocovariance is S_i / N (NaN for lags i >= N), the autocorrelation
// S_i / ((N - i - 1) variance) (NaN for lags i >= N - 1). Either output may be
// null; each given one is resized to to - from + 1 entries (nothing when
// from > to). Trace::getAutocovariances, getAutocorrelations and getSummary
// compute their values through it.
void lagStatistics(const std::vector<double>& values, double mean, double variance, unsigned int from,
                   unsigned int to, std::vector<double>* autocovariances, std::vector<double>* autocorrelations);
}  // namespace detail

class Trace : public Process {
public:
    Trace();
    explicit Trace(std::vector<double> values);
    Trace(std::string file, bool header);
    explicit Trace(Config* config);
    ~Trace() override;

    unsigned int getSize() const;
    // x_i; i >= N throws "Invalid trace element.".
    double getElement(unsigned int i) const;
    void appendElement(double x);
    // Scans from x_0; an empty trace throws "Invalid trace element.".
    double getSmallestValue() const;
    double getLargestValue() const;
    double getSmallestValueAbs() const;
    double getLargestValueAbs() const;
    // Read-only view of the values, for callers that scan the whole trace.
    const std::vector<double>& getValues() const { return values; }

    // Trace text file with or without header line (see above).
    void load(std::string file, bool header);
    // The data lines of the last file loaded that did not begin with a
    // number and gave 0, those with text after their number and those with
    // a number beyond the range of double, their counts and first lines
    // (none for a trace that was not read from a file).
    const NonNumbers& getNonNumbers() const { return nonNumbers; }
    void load(std::string file, format f) override;
    // Reads the file named by key "trace"; header line when "traceformat" is
    // exactly "1". A key "model" other than "trace" throws "Not a Trace.", a
    // missing "trace" "No trace data given.".
    void load(Config* config);
    // Writes the trace text file (the count line first with header). The
    // text is formed and written a few thousand lines at a time, so that a
    // long trace is not held a second time as text.
    void save(std::string file, bool header);
    void save(std::string file, format f) override;
    // Every value in default notation followed by the separator.
    std::string toString(std::string separator);
    std::string toString(format f) override;
    std::string getProcessDescription() override;

    // Raw moments of orders 0 to n (n + 1 values).
    std::vector<double> getMoments(unsigned int n) const;
    // Entries from..to of getMoments(to); empty when from > to.
    std::vector<double> getMoments(unsigned int from, unsigned int to) const override;
    double getVariance() const;
    // (i2 - i1 + 1) x (j2 - j1 + 1) joint moments of orders i1..i2, j1..j2;
    // i2 < i1 or j2 < j1 throws "Invalid range for joint moments.".
    Matrix getJointMoments(unsigned int i1, unsigned int i2, unsigned int j1, unsigned int j2) const;
    Matrix getJointMoments(unsigned int from, unsigned int to) const override;
    // Orders 0 to n - 1; n = 0 throws "Invalid range for joint moments.".
    Matrix getJointMoments(unsigned int n) const;
    std::vector<double> getAutocovariances(unsigned int from, unsigned int to) const;
    std::vector<double> getAutocorrelations(unsigned int from, unsigned int to) const override;

    // Histogram estimate on bins [lo + t step, lo + (t + 1) step), t = 0 ..
    // s - 1 with s = |hi - lo| / step truncated. The cdf starts with the share
    // below lo; values above hi never enter it. The pdf has 2s + 1 points,
    // cdf and ccdf s + 1. A step that is 0, negative or not finite (or bounds
    // that are not finite) gives the single point lo: cdf the share below lo,
    // pdf 0. More than 1e8 bins throw "Too many histogram bins.".
    Distribution computeDistribution(double lo, double hi, double step);
    Distribution computeDistribution(double lo, double hi) override;
    // Share of values strictly below x (0 for x < 0).
    double evalCDF(double x) override;
    double evalCCDF(double x) override;
    // Share of values in [x - 1, x) (0 for x < 0).
    double evalPDF(double x) override;
    // Throws "Not implemented.".
    double computeLikelihood(Trace* t) override;
    std::string getSummary() override;
    std::string getSummary(unsigned int m, unsigned int j, unsigned int l) override;

    // Replay: restarts at x_0; the seed is not used.
    void initRandomNumberGeneration(unsigned int seed) override;
    // The next value; "Initialize Random Number Generation first." before
    // initRandomNumberGeneration, "End of trace reached." after x_(N-1).
    double getNextRandomVariate() override;

    // Statistic files; an empty weightsFile writes only the main file.
    // "Cannot write the file "NAME": REASON." when a file cannot be written
    // (it then keeps its previous content); the main file is complete before
    // the weights file is written.
    void saveMoments(std::string file, unsigned int n, std::string weightsFile);
    // n = 0 throws "Invalid range for joint moments." before any file.
    void saveJointMoments(std::string file, unsigned int n, std::string weightsFile);
    void saveAutocorrelations(std::string file, unsigned int n, std::string weightsFile);
    // The same files, byte for byte, from statistics already computed (so
    // that a caller that checks them first computes them once): `moments` as
    // getMoments(n) gives them (orders 0 to n), `joint` as
    // getJointMoments(1, n, 1, n) (an empty or non-square matrix throws
    // "Invalid range for joint moments." before any file), `autocorrelations`
    // as getAutocorrelations(1, n).
    static void saveMoments(const std::vector<double>& moments, std::string file, std::string weightsFile);
    static void saveJointMoments(const Matrix& joint, std::string file, std::string weightsFile);
    static void saveAutocorrelations(const std::vector<double>& autocorrelations, std::string file,
                                     std::string weightsFile);

private:
    std::vector<double> values;
    unsigned int position;
    NonNumbers nonNumbers;
};

}  // namespace tarvex

#endif
