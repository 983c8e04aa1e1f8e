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
// their data files and pictures, NAME being the output name or "orbelt".
//
// K must be at least 1 and no order may be negative; such values are refused
// before anything is read (orders of 0 are valid). A caught error prints its
// text, two empty lines and the hint to the help, and ends with status 1; no
// arguments or "--help" end with 0.
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "arta_capp_fit.h"
#include "conf.h"
#include "cph.h"
#include "dist.h"
#include "frontend.h"
#include "import_export.h"
#include "libtarvex_settings.h"
#include "matrix.h"
#include "plotter.h"
#include "process.h"
#include "trace.h"

// The program's information and help texts (it has none of either).
void orbelt_print_info() {}
void orbelt_print_help() {}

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

// An order read from key: it may be 0, but a negative one would wrap to an
// enormous unsigned order and is refused.
void readOrder(const tarvex::Config& config, const char* key, const char* refusal, unsigned int* order) {
    if (!config.existsKey(key)) return;
    const int value = config.getValueAsInt(key);
    if (value < 0) throw tarvex::Exception(kModule, __LINE__, refusal);
    *order = static_cast<unsigned int>(value);
}

// The keys in the order in which they are read; "p" and "q" override the
// bounds they set.
Settings readSettings(const tarvex::Config& config) {
    Settings s;
    if (config.existsKey("format")) s.format = config.getValue("format");
    if (config.existsKey("dist")) s.dist = config.getValue("dist");
    if (config.existsKey("ac")) {
        // Fewer than one lag (also a text without a number, which reads as 0)
        // leaves nothing to fit; a negative count would wrap.
        const int ac = config.getValueAsInt("ac");
        if (ac < 1) throw tarvex::Exception(kModule, __LINE__, "The number of autocorrelation lags must be at least 1.");
        s.ac = static_cast<unsigned int>(ac);
    }
    readOrder(config, "pmin", "The smallest AR order must not be negative.", &s.pmin);
    readOrder(config, "pmax", "The largest AR order must not be negative.", &s.pmax);
    readOrder(config, "qmin", "The smallest MA order must not be negative.", &s.qmin);
    readOrder(config, "qmax", "The largest MA order must not be negative.", &s.qmax);
    if (config.existsKey("p")) {
        readOrder(config, "p", "The AR order must not be negative.", &s.pmin);
        s.pmax = s.pmin;
    }
    if (config.existsKey("q")) {
        readOrder(config, "q", "The MA order must not be negative.", &s.qmin);
        s.qmax = s.qmin;
    }
    if (config.existsKey("trace")) s.trace = config.getValue("trace");
    if (config.existsKey("traceformat") && config.getValueAsInt("traceformat") == 0) s.header = false;
    if (config.existsKey("plot") && config.getValueAsInt("plot") == 0) s.plot = false;
    if (config.existsKey("output")) s.output = config.getValue("output");
    return s;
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
        const tarvex::XMLElement* root = document.getDocumentRoot();
        if (root->getTag() != "tarvex") throw tarvex::Exception(kModule, __LINE__, kInvalidInput);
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
        const tarvex::Matrix T = tarvex::import::import_sparse_matrix(file + ".d0_out", false);
        const tarvex::Vector tau = tarvex::import::import_sparse_vector(file + ".pi_out", false).transpose();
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
    plotter.setOption("format", "pdf");
    plotter.setOption("linewidth", "6");
    plotter.completeNames();
    const std::string prefix = s.output.empty() ? "orbelt" : s.output;
    plotter.plot_autocorrelations(1, s.ac, prefix + ".plot.ac");
    plotter.plot_pdf(prefix + ".plot.pdf", kPlotFrom, kPlotTo);
    plotter.plot_cdf(prefix + ".plot.cdf", kPlotFrom, kPlotTo);
}

}  // namespace

int main(int argc, char** argv) {
    orbelt_print_info();
    if (frontend::helpWanted(argc, argv)) {
        orbelt_print_help();
        return frontend::kStatusOk;
    }
    return frontend::run(frontend::kErrorTailWithHint, [&] {
        const Settings s = readSettings(tarvex::Config(argc, argv));
        if (s.trace.empty() || s.dist.empty()) throw tarvex::Exception(kModule, __LINE__, "Missing parameters.");
        // A name the plots cannot take is refused before the fit and the model file.
        if (s.plot) tarvex::Plotter::checkPlotName(s.output);

        std::cout << "Load trace data..." << std::endl;
        std::unique_ptr<tarvex::Trace> trace(new tarvex::Trace(s.trace, s.header));

        std::cout << "Load distribution..." << std::endl;
        Marginal marginal = loadMarginal(s.format, s.dist);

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
