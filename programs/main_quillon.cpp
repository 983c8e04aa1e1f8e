// quillon: analyses a trace or a model.
//
//   quillon -trace=FILE [-traceFormat=1] [-moments=N] [-jointmoments=N]
//           [-autocorrelation=N] [-output=1]
//   quillon -KIND=MODEL.xml [-moments=N] [-jointmoments=N] [-autocorrelation=N]
//
// It prints the summary of the model with N moments, joint moments up to
// order N and N autocorrelation lags (10 each by default). For a trace with
// "-output=1" it writes the trace's statistic files instead, named by the
// trace's file name without its extension: BASE.moments and BASE.weights,
// BASE.jmoments and BASE.jweights, BASE.acorr and BASE.aweights.
//
// With "-trace" the model is built from the whole command line by the model
// factory (a parameter file or kind key given beside it takes precedence
// there). Without it, the first of the keys paramfile, model, arta, mep, map,
// cph, f-arima, distribution, chep, capp names an XML model file.
//
// The counts are whole numbers of at least 1 and at most 1024 moments, 512
// for the joint moments and 1000000 lags; a lag count given for a trace must
// also be fewer than its values. Other values are refused before anything is
// read (the lags of a trace as soon as it is read); an option that quillon
// does not read is named on a warning line. Values of a trace that are not
// numbers (read as 0) are counted on a warning line, and a model that fails
// its own validity test (a phase-type distribution, a MAP) is named on a
// warning line above its summary. A trace without values, a statistic that
// is not finite, and a statistic file that would be the trace file itself (a
// trace named "run.acorr", say, or a link to it), are refused before any
// file is written, so the trace is never overwritten. A caught error prints
// its text, two empty lines and the hint to the help, and ends with status
// 1; no arguments, "--help" or "-h" print the help and end with 0.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "frontend.h"
#include "models/load_process.h"
#include "process/process.h"
#include "process/trace.h"

namespace {

const char* const kHelp =
    "Usage: quillon -trace=FILE [options]\n"
    "       quillon -KIND=MODEL.xml [options]\n"
    "\n"
    "Prints the summary of a trace or of a model: its moments (a trace, a\n"
    "phase-type distribution, a MAP; a CAPP or CHEP its mean and variance; an\n"
    "ARMA, ARTA or distribution model its own statistics), lag-1 joint moments\n"
    "and autocorrelations and, for a trace, a table of its density and\n"
    "distribution function. With -output=1 it writes the statistic files of a\n"
    "trace instead, for Keldrun (moments) and dunmere (autocorrelations).\n"
    "\n"
    "The trace or the model:\n"
    "  -trace=FILE          a trace, one value per line\n"
    "  -traceFormat=1       the trace's first line is a count and is skipped (by\n"
    "                       default every line is a value)\n"
    "  -KIND=MODEL.xml      without -trace: the XML model file named by the first\n"
    "                       of paramfile, model, arta, mep, map, cph, f-arima,\n"
    "                       distribution, chep, capp that is given\n"
    "  With -trace, a model parameter file named by -paramfile, -model or a KIND\n"
    "  key beside it decides instead, and its keys may be given on the command\n"
    "  line too (with -paramfile those of the command line win).\n"
    "\n"
    "Options:\n"
    "  -moments=N           moments of orders up to N (default 10, at most 1024)\n"
    "  -jointmoments=N      joint moments of orders up to N (default 10, at most\n"
    "                       512)\n"
    "  -autocorrelation=N   autocorrelations at lags up to N (default 10, at most\n"
    "                       1000000; for a trace fewer than its values)\n"
    "  -output=1            for a trace: print nothing, write the statistic files\n"
    "                       BASE.moments and BASE.weights (orders 1 to N),\n"
    "                       BASE.jmoments and BASE.jweights (orders 1 to N),\n"
    "                       BASE.acorr and BASE.aweights (lags 1 to N), BASE\n"
    "                       being the trace's file name without its extension;\n"
    "                       refused when a statistic is not a finite number\n"
    "\n"
    "Beyond order 1024 the power of any value of 2 or more exceeds the range of\n"
    "double numbers (and that of any value below 0.48 is 0), so higher moments\n"
    "of a real trace are not finite; a joint moment of orders up to N multiplies\n"
    "two such powers.\n"
    "\n"
    "Example:\n"
    "  quillon -trace=BCpAug89ms.txt -output=1 -moments=5 -autocorrelation=30\n";

}  // namespace

// The program's information text (it has none) and its help.
void quillon_print_info() {}
void quillon_print_help() { frontend::printHelp(kHelp); }

namespace {

const char* const kModule = "main_quillon";

// Keys that name an XML model file when no trace is given, in the order in
// which they are looked for.
const char* const kModelKeys[] = {"paramfile", "model", "arta",         "mep",  "map",
                                  "cph",       "f-arima", "distribution", "chep", "capp"};

// The keys quillon reads: its own, the selectors of the model, and the keys
// that the model factory and the text loaders of the models read from the
// same parameter set (a trace's "traceformat", the ARIMA, ARTA, CAPP and
// CHEP base processes, MEP and MAP, CPH and every distribution family).
const std::vector<std::string> kKeys = {
    "moments", "jointmoments", "autocorrelation", "output",
    "paramfile", "model", "arta", "mep", "map", "cph", "f-arima", "trace", "distribution", "chep", "capp",
    "traceformat",
    "ar", "ma", "mean", "variance", "intercept", "method", "order", "ar_mean", "ar_variance", "arma_mean",
    "arma_variance", "type", "d0", "d1", "t", "tau",
    "johnson", "a", "alpha", "alpha1", "alpha2", "b", "beta", "branches", "c", "delta", "gamma", "k", "lambda",
    "mu", "p", "phases", "prob", "rate", "rates", "sigma2", "val", "var", "xi"};

const unsigned int kDefaultCount = 10;

// The largest orders and lag count. 2^1024 exceeds the largest double, so a
// power of order above 1024 of any value of magnitude 2 or more overflows
// (and one of any value below 2^(-1074 / 1024), about 0.48, is 0): no real
// trace has finite moments beyond that order. A joint moment of orders up to
// n multiplies two powers, of total order up to 2n. A million lags is far
// beyond what the autocorrelations of any model or trace are read for, and
// a model prints them in seconds (a MAP of four states in 5 s, a CAPP or an
// ARTA in about 15 s).
const long long kMaxMoments = 1024;
const long long kMaxJointMoments = 512;
const long long kMaxLags = 1000000;

struct Counts {
    unsigned int moments = kDefaultCount;
    unsigned int jointMoments = kDefaultCount;
    unsigned int lags = kDefaultCount;
};

// The counts given (or the defaults), each checked against its bounds.
Counts readCounts(const frontend::Options& o) {
    Counts c;
    if (o.has("moments")) c.moments = static_cast<unsigned int>(o.whole("moments", 1, kMaxMoments));
    if (o.has("jointmoments")) c.jointMoments = static_cast<unsigned int>(o.whole("jointmoments", 1, kMaxJointMoments));
    if (o.has("autocorrelation")) c.lags = static_cast<unsigned int>(o.whole("autocorrelation", 1, kMaxLags));
    return c;
}

// Whether every sum over the values of a product of their powers, the
// orders adding up to at most `order`, is certainly finite: each product is
// at most M^order in magnitude (M the largest magnitude of a value, or 1 when
// that is smaller), so a sum of N of them stays below N M^order, which is
// below the largest double (2^1024) when log2 N + order log2 M < 1023. The
// statistics of most traces pass, so that they need not be computed twice.
bool powerSumsSurelyFinite(const tarvex::Trace& trace, unsigned int order) {
    const double largest = std::max(1.0, trace.getLargestValueAbs());
    return std::log2(static_cast<double>(trace.getSize())) + order * std::log2(largest) < 1023.0;
}

// Refuses, before any file is written, a statistic of the trace that is not
// a finite number: the moments of orders 1 to n, the joint moments of orders
// 1 to n and the autocorrelations at lags 1 to n, as they would be written.
// The (costly) moments and joint moments are computed only where their
// finiteness is not certain.
void requireFiniteStatistics(const tarvex::Trace& trace, const Counts& c) {
    if (!powerSumsSurelyFinite(trace, c.moments)) {
        const std::vector<double> moments = trace.getMoments(c.moments);
        for (unsigned int k = 1; k <= c.moments; ++k)
            if (!std::isfinite(moments[k]))
                throw tarvex::Exception(kModule, __LINE__,
                                        "The moment of order " + std::to_string(k) +
                                            " of the trace is not a finite number; no statistic file is written.");
    }
    if (!powerSumsSurelyFinite(trace, 2 * c.jointMoments)) {
        const tarvex::Matrix joint = trace.getJointMoments(1, c.jointMoments, 1, c.jointMoments);
        for (unsigned int i = 0; i < c.jointMoments; ++i)
            for (unsigned int j = 0; j < c.jointMoments; ++j)
                if (!std::isfinite(joint(i, j)))
                    throw tarvex::Exception(kModule, __LINE__,
                                            "The joint moment of orders (" + std::to_string(i + 1) + ", " +
                                                std::to_string(j + 1) +
                                                ") of the trace is not a finite number; no statistic file is "
                                                "written.");
    }
    const std::vector<double> acs = trace.getAutocorrelations(1, c.lags);
    for (unsigned int k = 1; k <= c.lags; ++k)
        if (!std::isfinite(acs[k - 1]))
            throw tarvex::Exception(kModule, __LINE__,
                                    "The autocorrelation at lag " + std::to_string(k) +
                                        " of the trace is not a finite number; no statistic file is written.");
}

std::unique_ptr<tarvex::Process> loadModel(tarvex::Config& config) {
    if (config.existsKey("trace")) return std::unique_ptr<tarvex::Process>(tarvex::load_process(&config));
    for (const char* key : kModelKeys) {
        if (config.existsKey(key)) {
            tarvex::XMLConfig document(config.getValue(key));
            return std::unique_ptr<tarvex::Process>(tarvex::load_process(&document));
        }
    }
    throw tarvex::Exception(kModule, __LINE__, tarvex::kMsgUnknownModelType);
}

// The name of the statistic files of a trace file: the trace's name without
// the extension of its last path component ("data/run1.txt" gives
// "data/run1"). Dots in folder names are left alone ("data.v2/run" and
// "./data" stay whole), and so is a leading dot of the file name (".hidden"
// stays whole): the statistic files always lie beside the trace, never in
// another folder or behind an empty name.
std::string statisticsBase(const std::string& trace) {
    const std::string::size_type slash = trace.rfind('/');
    const std::string::size_type start = slash == std::string::npos ? 0 : slash + 1;
    const std::string::size_type dot = trace.rfind('.');
    if (dot == std::string::npos || dot < start) return trace;
    // Nothing but dots before the last one: no name would be left.
    if (trace.find_first_not_of('.', start) >= dot) return trace;
    return trace.substr(0, dot);
}

// Whether both names lead to the same existing file: the same text, or the
// same device and inode (another spelling of the path, a link).
bool sameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

const char* const kStatisticSuffixes[] = {".moments", ".weights", ".jmoments", ".jweights", ".acorr", ".aweights"};

// Refuses, before anything is written, a statistic file that is the trace.
void requireTraceKept(const std::string& trace, const std::string& base) {
    for (const char* suffix : kStatisticSuffixes) {
        const std::string file = base + suffix;
        if (sameFile(file, trace))
            throw tarvex::Exception(kModule, __LINE__,
                                    "The statistic file " + file + " would overwrite the trace file.");
    }
}

}  // namespace

int main(int argc, char** argv) {
    quillon_print_info();
    if (frontend::helpWanted(argc, argv)) {
        quillon_print_help();
        return frontend::kStatusOk;
    }
    return frontend::run(frontend::kErrorTailWithHint, [&] {
        frontend::Options options(argc, argv, kKeys);
        options.warnUnknown();
        // Refuse a bad count before the model is read; read the counts again
        // afterwards, since a parameter file merged by the factory may bring
        // them.
        readCounts(options);
        std::unique_ptr<tarvex::Process> model = loadModel(options.config());
        const Counts counts = readCounts(options);
        const std::string output = options.has("output") ? options.text("output") : "0";

        if (model->getProcessType() == tarvex::PROCESS_TRACE) {
            tarvex::Trace& trace = static_cast<tarvex::Trace&>(*model);
            const std::string traceFile = options.text("trace");
            frontend::warnNonNumbers(traceFile, trace.getNonNumbers());
            // A lag count given must be fewer than the values; the default
            // stands also for a shorter trace, whose summary shows the lags
            // it is too short for as not numbers.
            if (options.has("autocorrelation"))
                frontend::requireFewerThanValues("-autocorrelation", counts.lags, trace.getSize());
            if (output == "1") {
                // Without values every statistic would be written as "nan"
                // (and the summary of such a trace fails as well): refuse it.
                if (trace.getSize() == 0) throw tarvex::Exception(kModule, __LINE__, "The trace holds no values.");
                const std::string base = statisticsBase(traceFile);
                requireTraceKept(traceFile, base);
                requireFiniteStatistics(trace, counts);
                trace.saveMoments(base + ".moments", counts.moments, base + ".weights");
                trace.saveJointMoments(base + ".jmoments", counts.jointMoments, base + ".jweights");
                trace.saveAutocorrelations(base + ".acorr", counts.lags, base + ".aweights");
                return;
            }
        }
        const std::string defect = frontend::modelDefect(*model);
        if (!defect.empty())
            tarvex::libtarvex_warning("The model is " + defect + "; its summary below need not describe any model.");
        std::cout << model->getSummary(counts.moments, counts.jointMoments, counts.lags) << "\n";
    });
}
