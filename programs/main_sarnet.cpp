// sarnet: draws a synthetic trace from a model.
//
//   sarnet -paramfile=MODEL.xml -trace=OUT [-seed=S] [-observations=N]
//          [-time=T] [-traceFormat=1]
//
// The model is an XML model file named by "paramfile" (or by "model" when
// "paramfile" is absent). Values are drawn with the seed (13 by default)
// until N values (1000 by default), a running sum of T (10000 by default) or
// both are reached, depending on which of "observations" and "time" are
// given; they are written to OUT, one per line (the count first with
// "-traceFormat=1"). Then the summaries of the model and of the drawn trace
// are printed.
//
// The settings read are printed before drawing; without a trace name
// nothing more happens. The number of observations must be a whole number
// from 1 to 100000000, the seed one from 0 to 4294967295, the time a number,
// greater than 0 when it is the only limit, "traceFormat" 0 or 1; all are
// checked before the model is read, and an option sarnet does not read is
// named on a warning line. A model that fails its own validity test (a
// phase-type distribution, a MAP) is refused before anything is drawn, as is
// a trace file that is the model file, and a trace name that cannot be used
// (too long, in a missing folder or one without the right to write, a folder)
// before the model is read; an option given twice keeps its
// first value (a warning line says so) and each of its values is checked. A
// model whose values never bring the running sum to the time ends with an
// error instead of drawing for ever, and one whose summary cannot be formed
// (an ARTA marginal that the correlation map refuses) before it draws. A
// caught error prints its text, two empty lines and the hint to the help,
// and ends with status 1; no arguments, "--help" or "-h" print the help and
// end with 0.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_file.h"
#include "foundation/misc_string.h"
#include "frontend.h"
#include "models/load_process.h"
#include "process/process.h"
#include "process/trace.h"

namespace {

const char* const kModule = "main_sarnet";
const char* const kTimeNotPositive = "The time to draw must be greater than 0.";

const char* const kHelp =
    "Usage: sarnet -paramfile=MODEL.xml -trace=OUT [options]\n"
    "\n"
    "Draws a synthetic trace from a model and writes it to OUT, one value per\n"
    "line; then prints the summaries of the model and of the drawn trace.\n"
    "\n"
    "Options (each written -key=value):\n"
    "  -paramfile=MODEL.xml  the XML model file (-model=MODEL.xml when -paramfile\n"
    "                        is not given); a phase-type distribution or a MAP\n"
    "                        must pass its validity test\n"
    "  -trace=OUT            the trace file to write; without it the settings are\n"
    "                        printed and nothing is drawn\n"
    "  -observations=N       draw N values (default 1000, at most 100000000:\n"
    "                        about 0.8 GB of memory, a file of about 0.9 GB)\n"
    "  -time=T               draw until the values sum to T; given alone, T alone\n"
    "                        decides; given with -observations, both limits\n"
    "                        must be reached; without it only N decides (the\n"
    "                        settings then show the unused time 10000)\n"
    "  -seed=S               seed of the generator (default 13, 0 to 4294967295)\n"
    "  -traceFormat=1        write the number of values as the first line (0,\n"
    "                        the default: no count line)\n"
    "\n"
    "Example:\n"
    "  sarnet -paramfile=BCpAug89ms.capp -trace=BCpAug89ms.synthetic.txt \\\n"
    "         -observations=100000 -seed=13\n";

// The keys sarnet reads.
const std::vector<std::string> kKeys = {"paramfile", "model", "trace", "seed", "observations", "time",
                                        "traceformat"};

// The most values drawn: they are held in memory once (8 bytes each, room
// reserved for the count) and written as text piece by piece (about 9 bytes
// each).
const long long kMaxObservations = 100000000;
const long long kMaxSeed = 4294967295LL;  // the seeds of the generator

// The stop modes of Process::simulate.
const int kStopBoth = 0;
const int kStopCount = 1;
const int kStopTime = 2;

unsigned int observationsOf(const std::string& text) {
    return static_cast<unsigned int>(frontend::wholeNumber("-observations", text, 1, kMaxObservations));
}

unsigned int seedOf(const std::string& text) {
    return static_cast<unsigned int>(frontend::wholeNumber("-seed", text, 0, kMaxSeed));
}

// "traceFormat" is a switch: 1 writes the count line, 0 does not.
bool traceFormatOf(const std::string& text) { return frontend::switchValue("-traceFormat", text); }

// "time" as a horizon. Alone, without "observations", one of 0 or below is
// reached before the first value and would give an empty trace.
double timeOf(const std::string& text, bool withObservations) {
    const double value = frontend::realNumber("-time", text);
    if (value <= 0 && !withObservations) throw tarvex::Exception(kModule, __LINE__, kTimeNotPositive);
    return value;
}

// Reads and checks every setting that is given, in the order of
// sarnet_load_config, before anything else is read: every value written,
// also those of an option given twice, of which the first is used.
void checkSettings(const frontend::Options& options) {
    for (const std::string& v : options.values("traceformat")) traceFormatOf(v);
    for (const std::string& v : options.values("seed")) seedOf(v);
    for (const std::string& v : options.values("time")) timeOf(v, options.has("observations"));
    for (const std::string& v : options.values("observations")) observationsOf(v);
}

}  // namespace

// The program's information text (it has none) and its help.
void sarnet_print_info() {}
void sarnet_print_help() { std::cout << kHelp; }

// Reads the run settings from the parameter set into the out-arguments; an
// absent key leaves its argument as the caller set it. "time" selects the
// time stop; "time" together with "observations" the stop on both. Prints
// the settings, ending with an empty line.
void sarnet_load_config(tarvex::Config* config, bool& traceFormat, std::string& trace, unsigned int& seed,
                        double& time, unsigned int& observations, int& stop) {
    if (config->existsKey("traceformat") && traceFormatOf(config->getValue("traceformat"))) traceFormat = true;
    if (config->existsKey("trace")) trace = config->getValue("trace");
    if (config->existsKey("seed")) seed = seedOf(config->getValue("seed"));
    if (config->existsKey("time")) {
        time = timeOf(config->getValue("time"), config->existsKey("observations"));
        stop = kStopTime;
    }
    if (config->existsKey("observations")) {
        observations = observationsOf(config->getValue("observations"));
        if (stop == kStopTime) stop = kStopBoth;
    }
    tarvex::libtarvex_infomsg("Parameter file loaded.\nSeed: " + tarvex::toString(seed) + "\n" +
                              "stop: " + tarvex::toString(stop) + "\n" + "time: " + tarvex::toString(time) +
                              "\n" + "observations: " + tarvex::toString(observations) + "\n" +
                              "traceFormat: " + tarvex::toString(traceFormat) + "\n" + "trace: " + trace + "\n");
}

int main(int argc, char** argv) {
    sarnet_print_info();
    if (frontend::helpWanted(argc, argv)) {
        sarnet_print_help();
        return frontend::outputStatus();
    }
    return frontend::run(frontend::kErrorTailWithHint, [&] {
        frontend::Options options(argc, argv, kKeys);
        options.warnUnknown();
        options.warnRepeated();
        // A bad setting is refused before anything is read.
        checkSettings(options);

        const char* modelKey = options.has("paramfile") ? "paramfile" : "model";
        if (!options.has(modelKey)) throw tarvex::Exception(kModule, __LINE__, tarvex::kMsgUnknownModelType);
        if (options.has("trace")) {
            frontend::requireInputKept("trace file", options.text("trace"), "model file", options.text(modelKey));
            tarvex::requireOutputNamesUsable({options.text("trace")});
        }
        std::unique_ptr<tarvex::Process> model;
        {
            tarvex::XMLConfig document(options.text(modelKey));
            model.reset(tarvex::load_process(&document));
        }
        const std::string defect = frontend::modelDefect(*model);
        if (!defect.empty())
            throw tarvex::Exception(kModule, __LINE__, "The model is " + defect + "; no trace is drawn from it.");

        bool traceFormat = false;
        std::string trace;
        unsigned int seed = 13;
        double time = 10000.0;
        unsigned int observations = 1000;
        int stop = kStopCount;
        sarnet_load_config(&options.config(), traceFormat, trace, seed, time, observations, stop);
        if (trace.empty()) {
            sarnet_print_help();
            return;
        }

        // The model's summary is formed before anything is drawn: a model whose
        // statistics cannot be formed (an ARTA marginal the correlation map
        // refuses) ends with its error and leaves no trace file behind.
        const std::string modelSummary = model->getSummary();
        std::unique_ptr<tarvex::Trace> drawn(model->simulate(stop, observations, time, seed));
        drawn->save(trace, traceFormat);
        std::cout << modelSummary << "\n";
        std::cout << drawn->getSummary() << "\n";
    });
}
