// orbelt: fits a correlated process (CAPP, CHEP or ARTA) to a trace with a
// given marginal distribution.
//
//   orbelt -trace=FILE -dist=MARGINAL [-format=xml|ini|tolvane|sparse]
//          [-ac=K] [-pmin=P] [-pmax=P] [-qmin=Q] [-qmax=Q] [-p=P] [-q=Q]
//          [-traceFormat=0] [-plot=0] [-output=NAME]
//
// The trace file begins with a count line, which is skipped unread, unless
// "-traceFormat=0". The marginal is read by its format:
//   xml      an XML model file with a "ph" element (a CPH) or a "dist"
//            element (a distribution);
//   ini      a parameter file with "model = cph" or "model = distribution";
//   tolvane  a tolvane result file (a hyper-Erlang distribution);
//   sparse   the files MARGINAL.d0_out and MARGINAL.pi_out that Keldrun
//            writes (a CPH).
// The fit matches the trace's autocorrelations at lags 1 to K (30 by
// default) with ARMA base processes of AR orders P (7 to 7 by default) and MA
// orders Q (2 to 2); "-p" and "-q" set both bounds of their range. The class
// of the result follows from the marginal (see arta_capp_fit.h).
//
// Without "-output" the fitted model is printed as its XML element; with it,
// saved as an XML model file of that name. Unless "-plot=0", the
// autocorrelations (lags 1 to K), the density and the distribution function
// on [0, 5] of the trace and the model are drawn as pdf pictures through
// gnuplot: NAME.plot.ac, NAME.plot.pdf and NAME.plot.cdf (scripts) with
// their data files and pictures, NAME being the output name or "orbelt". A
// picture that gnuplot could not draw whole (it failed, or left the picture
// empty or cut short by a full disk or a file-size limit) is an error that
// names it, and the old picture of that name stays.
//
// K must be at least 1 and, when given, at most 2 fewer than the values of the
// trace (checked as soon as the trace is read: the estimate at lag k divides
// by N - k - 1); no order may be negative, the largest AR and MA orders (of
// -pmax and -qmax, or of -p and -q that override them, or the defaults) may
// not exceed K, and no order range may be empty. An output file (the model or
// a plot file) that is the trace or a file of the marginal, one whose name
// cannot be used (too long, with the hidden files of its write, in a missing
// folder or one without the right to write, a folder), and two output files
// that are one file (a link or a hard link from one to the other), are
// refused before anything is read. An output whose write fails (a full disk)
// ends the run naming the file and the cause. Values that are not whole numbers, numbers beyond these
// ranges, and values of -traceFormat and -plot other than 0 and 1, are
// refused before anything is read (orders of 0 are valid);
// an option orbelt does not read is named on a warning line. Values of the
// trace or of a sparse marginal that are not numbers (read as 0) are counted
// on a warning line; a value of a sparse marginal that is no finite number
// (spelled "nan" or "inf", or beyond the range of double) is refused by its
// reader, naming the file and the line. A caught error prints its text, two empty lines and the
// hint to the help, and ends with status 1; no arguments, "--help" or "-h"
// print the help and end with 0.
#include <algorithm>
#include <climits>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "correlated/arta_capp_fit.h"
#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "foundation/misc_file.h"
#include "frontend.h"
#include "models/import_export.h"
#include "plot/plotter.h"
#include "process/cph.h"
#include "process/dist.h"
#include "process/process.h"
#include "process/trace.h"

namespace {

const char* const kHelp =
    "Usage: orbelt -trace=FILE -dist=MARGINAL [options]\n"
    "\n"
    "Fits a correlated process with the given marginal distribution to the\n"
    "autocorrelations of a trace, through an ARMA base process: a CHEP for a\n"
    "hyper-Erlang or hyper-exponential marginal (a CAPP when the trace's\n"
    "autocorrelations lie outside what a CHEP reaches), a CAPP for a\n"
    "hypo-exponential or an acyclic phase-type marginal of several phases, an\n"
    "ARTA for any other distribution.\n"
    "\n"
    "Options (each written -key=value):\n"
    "  -trace=FILE       the trace, one value per line (required); its first\n"
    "                    line is a count and is skipped, unless -traceFormat=0\n"
    "  -traceFormat=0    the trace file has no count line (1, the default: it has)\n"
    "  -dist=MARGINAL    the marginal distribution (required)\n"
    "  -format=F         how the marginal is given (default xml):\n"
    "                      xml      an XML model file with a \"ph\" or a \"dist\" element\n"
    "                      ini      a parameter file with model = cph or\n"
    "                               model = distribution\n"
    "                      tolvane  a tolvane result file (a hyper-Erlang distribution)\n"
    "                      sparse   MARGINAL.d0_out and MARGINAL.pi_out, as Keldrun\n"
    "                               writes them (a phase-type distribution)\n"
    "  -ac=K             autocorrelation lags fitted and plotted (default 30),\n"
    "                    at most the values of the trace less 2\n"
    "  -pmin=P -pmax=P   the AR orders tried (default 7 to 7)\n"
    "  -qmin=Q -qmax=Q   the MA orders tried (default 2 to 2)\n"
    "  -p=P -q=Q         set both ends of their range; -pmax, -qmax, -p and -q\n"
    "                    (given or by default) are at most K, and -pmin at\n"
    "                    most -pmax, -qmin at most -qmax\n"
    "  -output=NAME      save the fitted model as the XML model file NAME (by\n"
    "                    default it is printed)\n"
    "  -plot=0           draw no pictures (1, the default: draw them)\n"
    "\n"
    "Writes, unless -plot=0, the gnuplot scripts NAME.plot.ac (autocorrelations\n"
    "at lags 1 to K), NAME.plot.pdf (density) and NAME.plot.cdf (distribution\n"
    "function, both on [0, 5]) of the trace and the model, each with its data\n"
    "files and its picture (the script's name followed by .pdf, drawn by\n"
    "gnuplot); NAME is the output name, or \"orbelt\" without one.\n"
    "\n"
    "Example:\n"
    "  orbelt -trace=BCpAug89ms.txt -traceFormat=0 -dist=BCpAug89ms -format=sparse \\\n"
    "         -ac=30 -p=1 -q=1 -output=BCpAug89ms.capp\n";

}  // namespace

// The program's information text (it has none) and its help.
void orbelt_print_info() {}
void orbelt_print_help() { std::cout << kHelp; }

namespace {

const char* const kModule = "main_orbelt";
const char* const kInvalidInput = "Invalid input file.";
const char* const kUnknownFormat = "Unknown input format.";

// The plots show the distribution functions on this range.
const double kPlotFrom = 0.0;
const double kPlotTo = 5.0;

struct Settings {
    std::string format = "xml";
    std::string dist;
    unsigned int ac = 30;
    unsigned int pmin = 7;
    unsigned int pmax = 7;
    unsigned int qmin = 2;
    unsigned int qmax = 2;
    std::string trace;
    bool header = true;
    bool plot = true;
    std::string output;
};

// The name the plot files begin with: the output name, or "orbelt".
std::string plotPrefix(const Settings& s) { return s.output.empty() ? "orbelt" : s.output; }

// The keys orbelt reads.
const std::vector<std::string> kKeys = {"format", "dist",  "ac",    "pmin",        "pmax", "qmin",  "qmax",
                                        "p",      "q",     "trace", "traceformat", "plot", "output"};

// The largest AR or MA order: the number of lags fitted.
const char* const kOrderBound = "the number of lags, -ac";

// Refuses an order range (of the `kind` orders, "AR" or "MA") that is empty
// or reaches beyond the `lags` lags fitted; `minGiven` and `maxGiven` tell
// whether the bounds were given or are the defaults. A bound given has
// already been checked against the lags.
void requireOrderRange(const char* kind, const char* minName, unsigned int min, bool minGiven, const char* maxName,
                       unsigned int max, bool maxGiven, unsigned int lags) {
    const auto shown = [](unsigned int value, bool given) {
        return std::to_string(value) + (given ? "" : " (the default)");
    };
    if (max > lags)
        throw tarvex::Exception(kModule, __LINE__,
                                std::string(maxName) + " must be from 0 to " + std::to_string(lags) + " (" +
                                    kOrderBound + "), not '" + std::to_string(max) + "' (the default).");
    if (min > max)
        throw tarvex::Exception(kModule, __LINE__,
                                std::string(minName) + " must be at most " + maxName + " (the " + kind +
                                    " orders run from " + minName + " to " + maxName + "): " + minName + " is " +
                                    shown(min, minGiven) + ", " + maxName + " is " + shown(max, maxGiven) + ".");
}

// The keys in the order in which they are read; "p" and "q" override the
// bounds they set. Counts and orders are whole numbers: -ac at least 1, the
// orders at least 0, and the largest AR and MA orders that stand (those of
// -p and -q where given) at most -ac.
Settings readSettings(const frontend::Options& o) {
    Settings s;
    // Every format given must be one that orbelt reads.
    for (const std::string& f : o.values("format"))
        if (f != "xml" && f != "ini" && f != "tolvane" && f != "sparse")
            throw tarvex::Exception(kModule, __LINE__, kUnknownFormat);
    if (o.has("format")) s.format = o.text("format");
    if (o.has("dist")) s.dist = o.text("dist");
    if (o.has("ac")) s.ac = static_cast<unsigned int>(o.whole("ac", 1, INT_MAX));
    // A largest order that "p" or "q" overrides is only checked for its form.
    const bool pOverrides = o.has("p"), qOverrides = o.has("q");
    if (o.has("pmin")) s.pmin = static_cast<unsigned int>(o.whole("pmin", 0, INT_MAX));
    if (o.has("pmax"))
        s.pmax = static_cast<unsigned int>(pOverrides ? o.whole("pmax", 0, INT_MAX) : o.whole("pmax", 0, s.ac, kOrderBound));
    if (o.has("qmin")) s.qmin = static_cast<unsigned int>(o.whole("qmin", 0, INT_MAX));
    if (o.has("qmax"))
        s.qmax = static_cast<unsigned int>(qOverrides ? o.whole("qmax", 0, INT_MAX) : o.whole("qmax", 0, s.ac, kOrderBound));
    if (o.has("p")) s.pmin = s.pmax = static_cast<unsigned int>(o.whole("p", 0, s.ac, kOrderBound));
    if (o.has("q")) s.qmin = s.qmax = static_cast<unsigned int>(o.whole("q", 0, s.ac, kOrderBound));
    if (o.has("trace")) s.trace = o.text("trace");
    // Both switches take 0 or 1 only; each is on unless it is 0.
    if (o.has("traceFormat")) s.header = o.flag("traceFormat");
    if (o.has("plot")) s.plot = o.flag("plot");
    if (o.has("output")) s.output = o.text("output");
    // The orders that stand, defaults too, must form a range within the lags.
    if (!o.has("p")) requireOrderRange("AR", "-pmin", s.pmin, o.has("pmin"), "-pmax", s.pmax, o.has("pmax"), s.ac);
    if (!o.has("q")) requireOrderRange("MA", "-qmin", s.qmin, o.has("qmin"), "-qmax", s.qmax, o.has("qmax"), s.ac);
    return s;
}

// The kinds the fitted model can be of (its type name decides the name of
// its curve's data file in the density and distribution plots).
const char* const kFittedKinds[] = {"CAPP", "CHEP", "ARTA"};

// The pictures are drawn in this format.
const char* const kPictureFormat = "pdf";

// The files a run writes: the model file (with -output) and, unless -plot=0,
// the scripts (with the hidden files gnuplot draws into beside them),
// pictures and data files of the three plots, whose curves are those of the
// trace and of the fitted model, of any kind it can be of.
std::vector<tarvex::PlannedOutput> outputFiles(const Settings& s) {
    std::vector<tarvex::PlannedOutput> files;
    if (!s.output.empty()) files.emplace_back(s.output);
    if (!s.plot) return files;
    const std::string prefix = plotPrefix(s);
    for (const char* plot : {".plot.ac", ".plot.pdf", ".plot.cdf"})
        for (const tarvex::PlannedOutput& file : tarvex::Plotter::pictureOutputs(prefix + plot, kPictureFormat))
            files.push_back(file);
    files.emplace_back(prefix + ".plot.ac.dat");
    const std::string traceKind = tarvex::Trace().getProcessTypeString();
    std::vector<std::string> dataFiles;
    for (const char* plot : {".plot.pdf", ".plot.cdf"})
        for (const char* kind : kFittedKinds)
            for (const std::string& file : tarvex::Plotter::distributionDataFiles(prefix + plot, {traceKind, kind}))
                if (std::find(dataFiles.begin(), dataFiles.end(), file) == dataFiles.end()) dataFiles.push_back(file);
    files.insert(files.end(), dataFiles.begin(), dataFiles.end());
    return files;
}

// Refuses, before any work, an output file that is the trace or a file of
// the marginal.
void requireInputsKept(const Settings& s) {
    const std::vector<std::string> marginal =
        s.format == "sparse" ? std::vector<std::string>{s.dist + ".d0_out", s.dist + ".pi_out"}
                             : std::vector<std::string>{s.dist};
    for (const tarvex::PlannedOutput& output : outputFiles(s)) {
        const std::string& file = output.file;
        const char* what = file == s.output ? "model file" : "plot file";
        frontend::requireInputKept(what, file, "trace file", s.trace);
        for (const std::string& m : marginal) frontend::requireInputKept(what, file, "marginal file", m);
    }
}

// The marginal: a CPH or a distribution, exactly one of them set.
struct Marginal {
    std::unique_ptr<tarvex::CPH> cph;
    std::unique_ptr<tarvex::Dist> dist;
};

Marginal loadMarginal(const std::string& format, const std::string& file) {
    Marginal m;
    if (format == "xml") {
        tarvex::XMLConfig document(file);
        const tarvex::XMLElement* root = tarvex::xmlModelRoot(&document);
        if (root == nullptr) throw tarvex::Exception(kModule, __LINE__, kInvalidInput);
        // The reader of the marginal found warns of the root's other children.
        if (root->getChildElement("ph") != nullptr)
            m.cph.reset(new tarvex::CPH(&document));
        else if (root->getChildElement("dist") != nullptr)
            m.dist.reset(tarvex::loadDistribution(&document));
        else
            throw tarvex::Exception(kModule, __LINE__, kInvalidInput);
    } else if (format == "ini") {
        tarvex::Config parameters(file);
        if (!parameters.existsKey("model")) throw tarvex::Exception(kModule, __LINE__, kUnknownFormat);
        const std::string model = parameters.getValue("model");
        if (model == "cph")
            m.cph.reset(new tarvex::CPH(&parameters));
        else if (model == "distribution")
            m.dist.reset(tarvex::loadDistribution(&parameters));
        else
            throw tarvex::Exception(kModule, __LINE__, kInvalidInput);
    } else if (format == "tolvane") {
        m.dist.reset(tarvex::import::import_tolvane(file));
    } else if (format == "sparse") {
        tarvex::NonNumbers inT, inTau;
        const tarvex::Matrix T = tarvex::import::import_sparse_matrix(file + ".d0_out", false, &inT);
        const tarvex::Vector tau = tarvex::import::import_sparse_vector(file + ".pi_out", false, &inTau).transpose();
        frontend::warnNonNumbers(file + ".d0_out", inT);
        frontend::warnNonNumbers(file + ".pi_out", inTau);
        m.cph.reset(new tarvex::CPH(T, tau));
    } else {
        throw tarvex::Exception(kModule, __LINE__, kUnknownFormat);
    }
    if (!m.cph && !m.dist) throw tarvex::Exception(kModule, __LINE__, "Error loading marginal distribution.");
    return m;
}

// Fits the model and hands the marginal over to it where the model took it:
// a capp on a CPH of several phases owns that CPH (a one-phase CPH gives an
// ARTA on an exponential law of its own); an ARTA owns the distribution it
// was fitted on, and so does a chep on a hyper-Erlang (a capp fallback of the
// hyper-Erlang, and every model for a hyper- or hypo-exponential marginal,
// are built on objects of their own). When the fit throws the marginal stays
// here and is freed with it.
std::unique_ptr<tarvex::Process> fit(Marginal& m, tarvex::Trace* trace, const Settings& s) {
    std::unique_ptr<tarvex::Process> model;
    if (m.cph) {
        model.reset(tarvex::fit_arta_chep_capp(m.cph.get(), trace, s.ac, s.pmin, s.pmax, s.qmin, s.qmax));
        if (model->getProcessType() == tarvex::PROCESS_CAPP) m.cph.release();
    } else {
        const tarvex::dist_type family = m.dist->getType();
        model.reset(tarvex::fit_arta_chep_capp(m.dist.get(), trace, s.ac, s.pmin, s.pmax, s.qmin, s.qmax));
        const tarvex::process_type type = model->getProcessType();
        if (type == tarvex::PROCESS_ARTA ||
            (type == tarvex::PROCESS_CHEP && family == tarvex::DIST_HYPERERLANG))
            m.dist.release();
    }
    return model;
}

void plot(std::unique_ptr<tarvex::Trace> trace, std::unique_ptr<tarvex::Process> model, const Settings& s) {
    std::vector<std::pair<tarvex::Process*, std::string> > list;
    list.emplace_back(trace.get(), "Trace");
    list.emplace_back(model.get(), "");
    // The plotter owns both from here on.
    trace.release();
    model.release();
    tarvex::Plotter plotter(list);
    plotter.setOption("format", kPictureFormat);
    plotter.setOption("linewidth", "6");
    plotter.completeNames();
    const std::string prefix = plotPrefix(s);
    plotter.plot_autocorrelations(1, s.ac, prefix + ".plot.ac");
    plotter.plot_pdf(prefix + ".plot.pdf", kPlotFrom, kPlotTo);
    plotter.plot_cdf(prefix + ".plot.cdf", kPlotFrom, kPlotTo);
}

}  // namespace

int main(int argc, char** argv) {
    orbelt_print_info();
    if (frontend::helpWanted(argc, argv)) {
        orbelt_print_help();
        return frontend::outputStatus();
    }
    return frontend::run(frontend::kErrorTailWithHint, [&] {
        const frontend::Options options(argc, argv, kKeys);
        options.warnUnknown();
        options.warnRepeated();
        const Settings s = readSettings(options);
        if (s.trace.empty() || s.dist.empty()) throw tarvex::Exception(kModule, __LINE__, "Missing parameters.");
        // A name the plots cannot take is refused before the fit and the model file.
        if (s.plot) tarvex::Plotter::checkPlotName(s.output);
        requireInputsKept(s);
        tarvex::requireOutputNamesUsable(outputFiles(s));

        std::cout << "Load trace data..." << std::endl;
        std::unique_ptr<tarvex::Trace> trace(new tarvex::Trace(s.trace, s.header));
        frontend::warnNonNumbers(s.trace, trace->getNonNumbers());
        // A lag count given must leave the trace an autocorrelation at each
        // lag; it is checked as soon as the trace is read, the default once
        // the marginal is read too.
        if (options.has("ac")) frontend::requireLagsOfTrace("-ac", s.ac, trace->getSize());

        std::cout << "Load distribution..." << std::endl;
        Marginal marginal = loadMarginal(s.format, s.dist);
        if (!options.has("ac")) frontend::requireLagsOfTrace("-ac", s.ac, trace->getSize(), false);

        const std::time_t start = std::time(nullptr);
        std::cout << "Start fitting..." << std::endl;
        std::unique_ptr<tarvex::Process> model = fit(marginal, trace.get(), s);
        std::cout << "Elapsed time: " << static_cast<long long>(std::time(nullptr) - start) << " sec." << std::endl;

        if (s.output.empty())
            std::cout << model->toString(tarvex::FORMAT_XML) << std::endl;
        else
            model->save(s.output, tarvex::FORMAT_XML);

        if (s.plot) plot(std::move(trace), std::move(model), s);
    });
}
