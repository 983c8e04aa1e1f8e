#include "trace.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

#include "conf.h"
#include "libtarvex_settings.h"

namespace tarvex {

namespace {

const char* const kModule = "trace";
const char* const kInvalidElement = "Invalid trace element.";
const char* const kInvalidJointRange = "Invalid range for joint moments.";

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Histograms beyond this many bins are refused instead of allocating without bound.
const double kMaxHistogramBins = 1e8;

// Size of the blocks in which trace files are read.
const std::size_t kReadBlock = 1 << 20;

inline bool isStreamSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// x^p as the mathematics library's pow gives it; orders 0 and 1 are exact
// without the call (pow(x, 0) = 1 for every x, pow(x, 1) = x).
inline double power(double x, unsigned int p) {
    if (p == 0) return 1.0;
    if (p == 1) return x;
    return std::pow(x, static_cast<double>(p));
}

// Sum over j = 0 .. N - i - 1 of (x_j - m)(x_(j+i) - m) for every lag i in
// [from, to], written to out[i - from]; lags >= N give NaN. Each sum runs
// strictly in the order of j; several lags are summed side by side in one pass
// so that a long trace is walked once per block of lags, never copied.
void lagSums(const std::vector<double>& v, double m, unsigned int from, unsigned int to, double* out) {
    const std::size_t n = v.size();
    const double* x = v.data();
    constexpr unsigned int kBlock = 16;
    for (unsigned long long a = from; a <= to; a += kBlock) {
        const unsigned long long b = std::min<unsigned long long>(a + kBlock - 1, to);
        double* o = out + (a - from);
        const unsigned int lanes = static_cast<unsigned int>(b - a + 1);
        if (a >= n) {
            for (unsigned int q = 0; q < lanes; ++q) o[q] = kNaN;
            continue;
        }
        const std::size_t bb = static_cast<std::size_t>(std::min<unsigned long long>(b, n - 1));
        const unsigned int valid = static_cast<unsigned int>(bb - a + 1);
        double acc[kBlock] = {};
        // j from 0 to n - 1 - bb serves every lag of the block.
        const std::size_t common = n - bb;
        const double* xa = x + a;
        if (valid == kBlock) {
            for (std::size_t j = 0; j < common; ++j) {
                const double dj = x[j] - m;
                const double* y = xa + j;
                for (unsigned int q = 0; q < kBlock; ++q) acc[q] += dj * (y[q] - m);
            }
        } else {
            for (std::size_t j = 0; j < common; ++j) {
                const double dj = x[j] - m;
                const double* y = xa + j;
                for (unsigned int q = 0; q < valid; ++q) acc[q] += dj * (y[q] - m);
            }
        }
        // The remaining terms of the shorter lags, still in the order of j.
        for (unsigned int q = 0; q < valid; ++q) {
            const std::size_t lag = static_cast<std::size_t>(a) + q;
            double s = acc[q];
            for (std::size_t j = common; j + lag < n; ++j) s += (x[j] - m) * (x[j + lag] - m);
            o[q] = s;
        }
        for (unsigned int q = valid; q < lanes; ++q) o[q] = kNaN;
    }
}

// The bin table of a histogram: counts[0] below lo, counts[1..s] the bins,
// counts[s + 1] above hi (and values that compare with nothing, NaN).
struct Histogram {
    bool degenerate = false;  // no usable bins: step 0, negative or not finite
    std::size_t s = 0;
    std::vector<double> counts;
};

Histogram countBins(const std::vector<double>& values, double lo, double hi, double step) {
    Histogram h;
    const double q = std::fabs(hi - lo) / step;
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(lo) || !std::isfinite(hi) || !(q >= 0.0)) {
        h.degenerate = true;
        h.counts.assign(1, 0.0);
        for (double x : values)
            if (x < lo) h.counts[0] += 1.0;
        return h;
    }
    if (q > kMaxHistogramBins) throw Exception(kModule, __LINE__, "Too many histogram bins.");
    h.s = static_cast<std::size_t>(q);  // truncation toward zero
    h.counts.assign(h.s + 2, 0.0);
    const double sd = static_cast<double>(h.s);
    for (double x : values) {
        if (x < lo) {
            h.counts[0] += 1.0;
        } else if (x > hi) {
            h.counts[h.s + 1] += 1.0;
        } else {
            const double t = std::trunc((x - lo) / step);
            if (t < sd)
                h.counts[static_cast<std::size_t>(t) + 1] += 1.0;
            else
                h.counts[h.s + 1] += 1.0;
        }
    }
    return h;
}

void throwCannotOpen(int line) { throw Exception(kModule, line, kMsgCannotOpenFile); }

// Writes text to file (truncating); "Cannot open file." when the file cannot
// be opened or the text cannot be written completely.
void writeTextFile(const std::string& file, const std::string& text) {
    std::ofstream out(file.c_str(), std::ios::out | std::ios::trunc);
    if (!out) throwCannotOpen(__LINE__);
    out << text;
    out.flush();
    if (!out) throwCannotOpen(__LINE__);
    out.close();
    if (out.fail()) throwCannotOpen(__LINE__);
}

}  // namespace

namespace detail {

double parseLeadingDouble(const char* begin, const char* end) {
    const char* p = begin;
    while (p < end && isStreamSpace(*p)) ++p;
    const char* token = p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    bool mantissa = false;
    while (p < end && isDigit(*p)) {
        ++p;
        mantissa = true;
    }
    if (p < end && *p == '.') {
        ++p;
        while (p < end && isDigit(*p)) {
            ++p;
            mantissa = true;
        }
    }
    if (mantissa && p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        while (p < end && isDigit(*p)) ++p;
    }
    // The stream converts exactly the characters it took; when they do not
    // form a complete number (a lone sign or point, an exponent without
    // digits) the result is 0.
    if (!mantissa) return 0.0;
    const char* first = (*token == '+') ? token + 1 : token;
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(first, p, value, std::chars_format::general);
    if (r.ptr != p) return 0.0;
    if (r.ec == std::errc()) return value;
    if (r.ec != std::errc::result_out_of_range) return 0.0;
    // Out of range: overflow saturates at the largest finite double, an
    // underflow keeps what strtod rounds it to (a subnormal or zero).
    const std::string text(first, p);
    const double v = std::strtod(text.c_str(), nullptr);
    if (v == std::numeric_limits<double>::infinity()) return std::numeric_limits<double>::max();
    if (v == -std::numeric_limits<double>::infinity()) return -std::numeric_limits<double>::max();
    return v;
}

}  // namespace detail

Trace::Trace() : Process(PROCESS_TRACE, "Trace"), position(0) {}

Trace::Trace(std::vector<double> v) : Process(PROCESS_TRACE, "Trace"), values(std::move(v)), position(0) {}

Trace::Trace(std::string file, bool header) : Trace() { load(file, header); }

Trace::Trace(Config* config) : Trace() { load(config); }

Trace::~Trace() {}

unsigned int Trace::getSize() const { return static_cast<unsigned int>(values.size()); }

double Trace::getElement(unsigned int i) const {
    if (i >= values.size()) throw Exception(kModule, __LINE__, kInvalidElement);
    return values[i];
}

void Trace::appendElement(double x) { values.push_back(x); }

double Trace::getSmallestValue() const {
    double r = getElement(0);
    for (double x : values)
        if (x < r) r = x;
    return r;
}

double Trace::getLargestValue() const {
    double r = getElement(0);
    for (double x : values)
        if (x > r) r = x;
    return r;
}

double Trace::getSmallestValueAbs() const {
    double r = std::fabs(getElement(0));
    for (double x : values)
        if (std::fabs(x) < r) r = std::fabs(x);
    return r;
}

double Trace::getLargestValueAbs() const {
    double r = std::fabs(getElement(0));
    for (double x : values)
        if (std::fabs(x) > r) r = std::fabs(x);
    return r;
}

void Trace::load(std::string file, bool header) {
    values.clear();
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) throwCannotOpen(__LINE__);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> guard(in, &std::fclose);

    // Most trace lines hold at least 8 bytes; reserving for that avoids most
    // of the regrowth of a long trace without holding much memory unused.
    // Only a regular file has a meaningful size (a directory reports an end
    // offset of 2^63 - 1); a size that cannot be reserved only skips the
    // reservation, and the read itself reports what is wrong with the file.
    struct stat info;
    if (fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode) && std::fseek(in, 0, SEEK_END) == 0) {
        const long size = std::ftell(in);
        if (size > 0) {
            try {
                values.reserve(static_cast<std::size_t>(size) / 8);
            } catch (const std::bad_alloc&) {
            } catch (const std::length_error&) {
            }
        }
        std::rewind(in);
    }

    bool skipFirst = header;
    // One line: skipped when empty or a comment, else its leading number.
    auto line = [&](const char* b, const char* e) {
        if (skipFirst) {
            skipFirst = false;
            return;
        }
        if (b == e || *b == '#') return;
        values.push_back(detail::parseLeadingDouble(b, e));
    };

    std::vector<char> buf(kReadBlock);
    std::size_t kept = 0;  // bytes of an unfinished line at the start of buf
    for (;;) {
        if (kept == buf.size()) buf.resize(buf.size() * 2);  // a line longer than the buffer
        const std::size_t got = std::fread(buf.data() + kept, 1, buf.size() - kept, in);
        if (got == 0) {
            if (std::ferror(in)) {
                values.clear();  // a trace whose load fails is empty
                throwCannotOpen(__LINE__);
            }
            break;
        }
        const char* p = buf.data();
        const char* end = buf.data() + kept + got;
        const char* nl;
        while ((nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
            line(p, nl);
            p = nl + 1;
        }
        kept = static_cast<std::size_t>(end - p);
        if (kept > 0 && p != buf.data()) std::memmove(buf.data(), p, kept);
    }
    if (kept > 0) line(buf.data(), buf.data() + kept);  // last line without a newline
}

void Trace::load(std::string file, format) { load(file, false); }

void Trace::load(Config* config) {
    if (config->existsKey("model") && config->getValue("model") != "trace")
        throw Exception(kModule, __LINE__, "Not a Trace.");
    if (!config->existsKey("trace")) throw Exception(kModule, __LINE__, "No trace data given.");
    const bool header = config->existsKey("traceFormat") && config->getValue("traceFormat") == "1";
    load(config->getValue("trace"), header);
}

void Trace::save(std::string file, bool header) {
    std::string text;
    if (header) text = std::to_string(values.size()) + "\n";
    text += toString(std::string("\n"));
    writeTextFile(file, text);
}

void Trace::save(std::string file, format) { save(file, false); }

std::string Trace::toString(std::string separator) {
    std::ostringstream out;
    for (double x : values) out << x << separator;
    return out.str();
}

std::string Trace::toString(format) { return toString(std::string("\n")); }

std::string Trace::getProcessDescription() { return typeName; }

std::vector<double> Trace::getMoments(unsigned int n) const {
    std::vector<double> sums(static_cast<std::size_t>(n) + 1, 0.0);
    double* s = sums.data();
    for (double x : values) {
        s[0] += 1.0;
        if (n >= 1) s[1] += x;
        for (unsigned int p = 2; p <= n; ++p) s[p] += power(x, p);
    }
    const double count = static_cast<double>(values.size());
    for (double& v : sums) v /= count;
    return sums;
}

std::vector<double> Trace::getMoments(unsigned int from, unsigned int to) const {
    if (from > to) return std::vector<double>();
    std::vector<double> all = getMoments(to);
    return std::vector<double>(all.begin() + from, all.end());
}

double Trace::getVariance() const {
    const std::size_t n = values.size();
    if (n < 2) return kNaN;
    const double m = getMoments(1)[1];
    double s = 0.0;
    for (double x : values) s += (x - m) * (x - m);
    return s / (static_cast<double>(n) - 1.0);
}

Matrix Trace::getJointMoments(unsigned int i1, unsigned int i2, unsigned int j1, unsigned int j2) const {
    if (i2 < i1 || j2 < j1) throw Exception(kModule, __LINE__, kInvalidJointRange);
    const unsigned int rows = i2 - i1 + 1, cols = j2 - j1 + 1;
    Matrix result(rows, cols, MATRIX_ZERO);
    const std::size_t n = values.size();
    if (n < 2) {
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned int c = 0; c < cols; ++c) result(r, c) = kNaN;
        return result;
    }
    // Powers of x_k (orders i1..i2) and of x_(k+1) (orders j1..j2), rolled on
    // from one k to the next through the powers of one value over both ranges.
    const unsigned int lo = std::min(i1, j1), hi = std::max(i2, j2);
    const std::size_t width = static_cast<std::size_t>(hi - lo) + 1;
    std::vector<double> cur(width), next(width), sums(static_cast<std::size_t>(rows) * cols, 0.0);
    for (std::size_t q = 0; q < width; ++q) cur[q] = power(values[0], lo + static_cast<unsigned int>(q));
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double y = values[k + 1];
        for (std::size_t q = 0; q < width; ++q) next[q] = power(y, lo + static_cast<unsigned int>(q));
        const double* a = cur.data() + (i1 - lo);
        const double* b = next.data() + (j1 - lo);
        double* s = sums.data();
        for (unsigned int r = 0; r < rows; ++r, s += cols)
            for (unsigned int c = 0; c < cols; ++c) s[c] += a[r] * b[c];
        cur.swap(next);
    }
    const double divisor = static_cast<double>(n) - 1.0;
    for (unsigned int r = 0; r < rows; ++r)
        for (unsigned int c = 0; c < cols; ++c) result(r, c) = sums[static_cast<std::size_t>(r) * cols + c] / divisor;
    return result;
}

Matrix Trace::getJointMoments(unsigned int from, unsigned int to) const { return getJointMoments(from, to, from, to); }

Matrix Trace::getJointMoments(unsigned int n) const {
    if (n == 0) throw Exception(kModule, __LINE__, kInvalidJointRange);
    return getJointMoments(0, n - 1, 0, n - 1);
}

std::vector<double> Trace::getAutocovariances(unsigned int from, unsigned int to) const {
    if (from > to) return std::vector<double>();
    std::vector<double> r(static_cast<std::size_t>(to - from) + 1);
    const double m = getMoments(1)[1];
    lagSums(values, m, from, to, r.data());
    const double count = static_cast<double>(values.size());
    for (double& v : r) v /= count;
    return r;
}

std::vector<double> Trace::getAutocorrelations(unsigned int from, unsigned int to) const {
    if (from > to) return std::vector<double>();
    std::vector<double> r(static_cast<std::size_t>(to - from) + 1);
    const double m = getMoments(1)[1];
    const double var = getVariance();
    lagSums(values, m, from, to, r.data());
    const std::size_t n = values.size();
    for (std::size_t q = 0; q < r.size(); ++q) {
        const std::size_t lag = from + q;
        // The divisor N - i - 1 is 0 at lag N - 1 and negative beyond.
        if (lag + 1 >= n)
            r[q] = kNaN;
        else
            r[q] = r[q] / (static_cast<double>(n - lag - 1) * var);
    }
    return r;
}

Distribution Trace::computeDistribution(double lo, double hi, double step) {
    const Histogram h = countBins(values, lo, hi, step);
    const double n = static_cast<double>(values.size());
    Distribution d;
    double F = h.counts[0] / n;
    d.cdf.emplace_back(lo, F);
    d.ccdf.emplace_back(lo, 1.0 - F);
    if (h.degenerate) {
        d.pdf.emplace_back(lo, 0.0);
        return d;
    }
    d.pdf.reserve(2 * h.s + 1);
    d.cdf.reserve(h.s + 1);
    d.ccdf.reserve(h.s + 1);
    for (std::size_t t = 0; t < h.s; ++t) {
        const double c = h.counts[t + 1];
        F += c / n;
        const double density = c / (n * step);
        const double x0 = static_cast<double>(t) * step + lo;
        const double x1 = static_cast<double>(t + 1) * step + lo;
        d.pdf.emplace_back(x0, density);
        d.pdf.emplace_back(x1, density);
        d.cdf.emplace_back(x1, F);
        d.ccdf.emplace_back(x1, 1.0 - F);
    }
    d.pdf.emplace_back(static_cast<double>(h.s) * step + lo, h.counts[h.s] / (n * step));
    return d;
}

Distribution Trace::computeDistribution(double lo, double hi) { return computeDistribution(lo, hi, 0.04); }

double Trace::evalCDF(double x) {
    if (x < 0) return 0.0;
    return computeDistribution(x - 1, x, 1.0).cdf.back().second;
}

double Trace::evalCCDF(double x) { return 1.0 - evalCDF(x); }

double Trace::evalPDF(double x) {
    if (x < 0) return 0.0;
    return computeDistribution(x - 1, x, 1.0).pdf.back().second;
}

double Trace::computeLikelihood(Trace*) { throw Exception(kModule, __LINE__, "Not implemented."); }

std::string Trace::getSummary() { return getSummary(5, 3, 5); }

std::string Trace::getSummary(unsigned int m, unsigned int j, unsigned int l) {
    std::ostringstream out;
    out << "Trace statistics: \n" << std::string(27, '=') << "\n";
    out << "Number of elements: " << values.size() << "\n";
    const double smallest = getSmallestValue(), largest = getLargestValue();
    out << "Smallest value: " << smallest << "\n";
    out << "Largest value: " << largest << "\n";
    const std::vector<double> moments = getMoments(m);
    for (unsigned int i = 0; i <= m; ++i) out << "Moment " << i << ": " << moments[i] << "\n";
    out << "Variance: " << getVariance() << "\n";
    const Matrix joint = getJointMoments(0, j);
    for (unsigned int r = 0; r < joint.getNumberRows(); ++r)
        for (unsigned int c = 0; c < joint.getNumberCols(); ++c)
            out << "Joint moment " << r << ", " << c << ": " << joint(r, c) << "\n";
    const std::vector<double> acov = getAutocovariances(0, l);
    for (unsigned int k = 0; k <= l; ++k) out << "Autocovariance at lag " << k << ": " << acov[k] << "\n";
    const std::vector<double> acorr = getAutocorrelations(0, l);
    for (unsigned int k = 0; k <= l; ++k) out << "Autocorrelation at lag " << k << ": " << acorr[k] << "\n";

    out << std::fixed;
    out.precision(5);
    const Distribution d = computeDistribution(smallest, largest, (largest - smallest) / 1000);
    out << "\n" << "t\t\tpdf\t\tcdf\n" << "=\t\t===\t\t===\n";
    for (std::size_t r = 0; r < d.cdf.size(); ++r)
        out << d.cdf[r].first << "\t\t" << d.pdf[2 * r].second << "\t\t" << d.cdf[r].second << "\n";
    return out.str();
}

void Trace::initRandomNumberGeneration(unsigned int) {
    randomInitialised = true;
    position = 0;
}

double Trace::getNextRandomVariate() {
    requireRandomInitialised(kModule, __LINE__);
    if (position >= values.size()) throw Exception(kModule, __LINE__, "End of trace reached.");
    return values[position++];
}

void Trace::saveMoments(std::string file, unsigned int n, std::string weightsFile) {
    const std::vector<double> m = getMoments(n);
    std::ostringstream main, weights;
    main << n << "\n";
    weights << n << "\n";
    for (unsigned int k = 1; k <= n; ++k) {
        main << m[k] << "\n";
        weights << 1.0 / m[k] << "\n";
    }
    writeTextFile(file, main.str());
    if (!weightsFile.empty()) writeTextFile(weightsFile, weights.str());
}

void Trace::saveJointMoments(std::string file, unsigned int n, std::string weightsFile) {
    if (n == 0) throw Exception(kModule, __LINE__, kInvalidJointRange);
    const Matrix j = getJointMoments(1, n, 1, n);
    std::ostringstream main, weights;
    main << n << "\n" << n << "\n" << j.toString(10);
    weights << n << "\n" << n << "\n";
    for (unsigned int r = 0; r < n; ++r) {
        for (unsigned int c = 0; c < n; ++c) weights << 1.0 / j(r, c) << " ";
        weights << "\n";
    }
    writeTextFile(file, main.str());
    if (!weightsFile.empty()) writeTextFile(weightsFile, weights.str());
}

void Trace::saveAutocorrelations(std::string file, unsigned int n, std::string weightsFile) {
    std::ostringstream main, weights;
    main << n << "\n";
    weights << n << "\n";
    if (n > 0) {
        const std::vector<double> r = getAutocorrelations(1, n);
        for (double v : r) main << v << "\n";
    }
    for (unsigned int k = 0; k < n; ++k) weights << 1 << "\n";
    writeTextFile(file, main.str());
    if (!weightsFile.empty()) writeTextFile(weightsFile, weights.str());
}

}  // namespace tarvex
