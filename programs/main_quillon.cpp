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
// The counts are whole numbers of at least 1 and at most 1024 moments, 512 for
// the joint moments and 1000000 lags; a lag count given for a trace, and the
// default one for its statistic files, must also be at most 2 fewer than its
// values (the estimate at lag k divides by N - k - 1). Other values are
// refused before anything is read (the lags of a trace as soon as it is read);
// an option that quillon does not read is named on a warning line. Values of a
// trace that are not numbers (read as 0) are counted on a warning line, and a
// model that fails its own validity test (a phase-type distribution, a MAP) is
// named on a warning line above its summary. A trace without values, a
// statistic or a weight (the reciprocal of a moment) that is not finite, and a
// statistic file that would be the trace file itself (a trace named
// "run.acorr", say, or a link to it) or the parameter file merged beside it,
// are refused before any file is written, so the trace is never overwritten;
// so are a statistic file whose name cannot be used (too long, in a folder
// without the right to write, a folder) and two statistic files that are one
// file (a link or a hard link from one to the other), before
// the trace is read (after it, before any statistic is computed, when a
// parameter file merged beside it asks for the files). An option given twice keeps its first
// value (a warning line says so), and each of its values is checked. A caught
// error prints its text, two empty lines and the hint to the help, and ends
// with status 1; no arguments, "--help" or "-h" print the help and end with 0.
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_file.h"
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
    "                       1000000; for a trace at most its values less 2)\n"
    "  -output=1            for a trace: print nothing, write the statistic files\n"
    "                       BASE.moments and BASE.weights (orders 1 to N),\n"
    "                       BASE.jmoments and BASE.jweights (orders 1 to N),\n"
    "                       BASE.acorr and BASE.aweights (lags 1 to N), BASE\n"
    "                       being the trace's file name without its extension;\n"
    "                       refused when a statistic or a weight (the\n"
    "                       reciprocal of a moment) is not a finite number\n"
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
void quillon_print_help() { std::cout << kHelp; }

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

const char* const kNoStatisticFile = " of the trace is not a finite number; no statistic file is written.";

// The statistics of the trace that the files hold: the moments of orders 0
// to n (as Trace::getMoments gives them), the joint moments of orders 1 to n
// and the autocorrelations at lags 1 to n. Each is computed once, checked,
// and written as it is.
struct Statistics {
    std::vector<double> moments;
    tarvex::Matrix joint;
    std::vector<double> autocorrelations;
};

// The statistics of the trace, refused, before any file is written, when one
// of them is not a finite number, or the weight of a moment or joint moment
// (its reciprocal, inf for a moment of 0, which no fit takes) is not.
Statistics finiteStatistics(const tarvex::Trace& trace, const Counts& c) {
    Statistics s;
    s.moments = trace.getMoments(c.moments);
    for (unsigned int k = 1; k <= c.moments; ++k) {
        const std::string what = "moment of order " + std::to_string(k);
        if (!std::isfinite(s.moments[k])) throw tarvex::Exception(kModule, __LINE__, "The " + what + kNoStatisticFile);
        if (!std::isfinite(1.0 / s.moments[k]))
            throw tarvex::Exception(kModule, __LINE__, "The weight of the " + what + kNoStatisticFile);
    }
    s.joint = trace.getJointMoments(1, c.jointMoments, 1, c.jointMoments);
    for (unsigned int i = 0; i < c.jointMoments; ++i)
        for (unsigned int j = 0; j < c.jointMoments; ++j) {
            const std::string what =
                "joint moment of orders (" + std::to_string(i + 1) + ", " + std::to_string(j + 1) + ")";
            if (!std::isfinite(s.joint(i, j)))
                throw tarvex::Exception(kModule, __LINE__, "The " + what + kNoStatisticFile);
            if (!std::isfinite(1.0 / s.joint(i, j)))
                throw tarvex::Exception(kModule, __LINE__, "The weight of the " + what + kNoStatisticFile);
        }
    s.autocorrelations = trace.getAutocorrelations(1, c.lags);
    for (unsigned int k = 1; k <= c.lags; ++k)
        if (!std::isfinite(s.autocorrelations[k - 1]))
            throw tarvex::Exception(kModule, __LINE__,
                                    "The autocorrelation at lag " + std::to_string(k) + kNoStatisticFile);
    return s;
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

const char* const kStatisticSuffixes[] = {".moments", ".weights", ".jmoments", ".jweights", ".acorr", ".aweights"};

// Refuses, before anything is written, a statistic file that is the trace
// or the parameter file merged beside it (`merged`, empty for none), then one
// whose name cannot be used and two that are one file
// (requireOutputNamesUsable).
void requireStatisticFilesUsable(const std::string& trace, const std::string& merged, const std::string& base) {
    std::vector<tarvex::PlannedOutput> files;
    for (const char* suffix : kStatisticSuffixes) {
        frontend::requireInputKept("statistic file", base + suffix, "trace file", trace);
        if (!merged.empty()) frontend::requireInputKept("statistic file", base + suffix, "parameter file", merged);
        files.emplace_back(base + suffix);
    }
    tarvex::requireOutputNamesUsable(files);
}

}  // namespace

int main(int argc, char** argv) {
    quillon_print_info();
    if (frontend::helpWanted(argc, argv)) {
        quillon_print_help();
        return frontend::outputStatus();
    }
    return frontend::run(frontend::kErrorTailWithHint, [&] {
        frontend::Options options(argc, argv, kKeys);
        options.warnUnknown();
        options.warnRepeated();
        // Refuse a bad count before the model is read; read the counts again
        // afterwards, since a parameter file merged by the factory may bring
        // them.
        readCounts(options);
        options.flag("traceFormat");
        // A trace read with no parameter file merged is the model, and the
        // command line alone asks for its statistic files: their names are
        // checked before the trace is read (and need no second check).
        const std::string selector = tarvex::load_process_selector(options.config());
        const bool namesChecked = options.flag("output") && selector == "trace";
        if (namesChecked) {
            const std::string traceFile = options.text("trace");
            requireStatisticFilesUsable(traceFile, "", statisticsBase(traceFile));
        }
        // The parameter file that the model factory merges beside a trace, if
        // any: an input that a statistic file must not replace either.
        const std::string merged = options.has("trace") && !selector.empty() && selector != "trace"
                                       ? options.text(selector)
                                       : std::string();
        std::unique_ptr<tarvex::Process> model = loadModel(options.config());
        const Counts counts = readCounts(options);
        // The switches again, as a parameter file merged by the factory may
        // bring them too.
        options.flag("traceFormat");
        const bool output = options.flag("output");

        if (model->getProcessType() == tarvex::PROCESS_TRACE) {
            tarvex::Trace& trace = static_cast<tarvex::Trace&>(*model);
            const std::string traceFile = options.text("trace");
            frontend::warnNonNumbers(traceFile, trace.getNonNumbers());
            // A lag count given must leave the trace an autocorrelation at
            // each lag; the default stands also for a shorter trace, whose
            // summary shows the lags it is too short for as not numbers.
            const bool lagsGiven = options.has("autocorrelation");
            if (lagsGiven) frontend::requireLagsOfTrace("-autocorrelation", counts.lags, trace.getSize());
            if (output) {
                // Without values every statistic would be written as "nan"
                // (and the summary of such a trace fails as well): refuse it.
                const std::string base = statisticsBase(traceFile);
                if (!namesChecked) requireStatisticFilesUsable(traceFile, merged, base);
                if (trace.getSize() == 0) throw tarvex::Exception(kModule, __LINE__, "The trace holds no values.");
                // The statistic files hold no lag the trace is too short for.
                if (!lagsGiven) frontend::requireLagsOfTrace("-autocorrelation", counts.lags, trace.getSize(), false);
                const Statistics statistics = finiteStatistics(trace, counts);
                tarvex::Trace::saveMoments(statistics.moments, base + ".moments", base + ".weights");
                tarvex::Trace::saveJointMoments(statistics.joint, base + ".jmoments", base + ".jweights");
                tarvex::Trace::saveAutocorrelations(statistics.autocorrelations, base + ".acorr",
                                                    base + ".aweights");
                return;
            }
        }
        const std::string defect = frontend::modelDefect(*model);
        if (!defect.empty())
            tarvex::libtarvex_warning("The model is " + defect + "; its summary below need not describe any model.");
        std::cout << model->getSummary(counts.moments, counts.jointMoments, counts.lags) << "\n";
    });
}
