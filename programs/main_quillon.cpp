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
// The counts must be at least 1; other values are refused before anything
// is read. A trace without values, and a statistic file that would be the
// trace file itself (a trace named "run.acorr", say, or a link to it), are
// refused before any file is written, so the trace is never overwritten. A
// caught error prints its text, two empty lines and the hint to the help,
// and ends with status 1; no arguments or "--help" end with 0.
#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <string>

#include "conf.h"
#include "frontend.h"
#include "libtarvex_settings.h"
#include "process.h"
#include "trace.h"

// The program's information and help texts (it has none of either).
void quillon_print_info() {}
void quillon_print_help() {}

namespace {

const char* const kModule = "main_quillon";

// Keys that name an XML model file when no trace is given, in the order in
// which they are looked for.
const char* const kModelKeys[] = {"paramfile", "model", "arta",         "mep",  "map",
                                  "cph",       "f-arima", "distribution", "chep", "capp"};

const unsigned int kDefaultCount = 10;

struct Counts {
    unsigned int moments = kDefaultCount;
    unsigned int jointMoments = kDefaultCount;
    unsigned int lags = kDefaultCount;
};

// The value of key as a count, or `fallback` when the key is absent. A count
// below 1 (also a text without a number, which reads as 0) would wrap to an
// enormous unsigned order and is refused.
unsigned int countOf(const tarvex::Config& config, const char* key, unsigned int fallback, const char* refusal) {
    if (!config.existsKey(key)) return fallback;
    const int value = config.getValueAsInt(key);
    if (value < 1) throw tarvex::Exception(kModule, __LINE__, refusal);
    return static_cast<unsigned int>(value);
}

Counts readCounts(const tarvex::Config& config) {
    Counts c;
    c.moments = countOf(config, "moments", c.moments, "The number of moments must be at least 1.");
    c.jointMoments =
        countOf(config, "jointmoments", c.jointMoments, "The order of the joint moments must be at least 1.");
    c.lags = countOf(config, "autocorrelation", c.lags, "The number of autocorrelation lags must be at least 1.");
    return c;
}

std::unique_ptr<tarvex::Process> loadModel(tarvex::Config& config) {
    if (config.existsKey("trace")) return std::unique_ptr<tarvex::Process>(tarvex::load_process(&config));
    for (const char* key : kModelKeys) {
        if (config.existsKey(key)) {
            tarvex::XMLConfig document(config.getValue(key));
            return std::unique_ptr<tarvex::Process>(tarvex::load_process(&document));
        }
    }
    throw tarvex::Exception(kModule, __LINE__, "Unknown model type.");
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
        tarvex::Config config(argc, argv);
        // Refuse a bad count before the model is read; read the counts again
        // afterwards, since a parameter file merged by the factory may bring
        // them.
        readCounts(config);
        std::unique_ptr<tarvex::Process> model = loadModel(config);
        const Counts counts = readCounts(config);
        const std::string output = config.existsKey("output") ? config.getValue("output") : "0";

        if (model->getProcessType() == tarvex::PROCESS_TRACE && output == "1") {
            tarvex::Trace& trace = static_cast<tarvex::Trace&>(*model);
            const std::string traceFile = config.getValue("trace");
            // Without values every statistic would be written as "nan" (and
            // the summary of such a trace fails as well): refuse it.
            if (trace.getSize() == 0) throw tarvex::Exception(kModule, __LINE__, "The trace holds no values.");
            const std::string base = statisticsBase(traceFile);
            requireTraceKept(traceFile, base);
            trace.saveMoments(base + ".moments", counts.moments, base + ".weights");
            trace.saveJointMoments(base + ".jmoments", counts.jointMoments, base + ".jweights");
            trace.saveAutocorrelations(base + ".acorr", counts.lags, base + ".aweights");
            return;
        }
        std::cout << model->getSummary(counts.moments, counts.jointMoments, counts.lags) << "\n";
    });
}
