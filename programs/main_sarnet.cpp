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
// nothing more happens. The number of observations must be at least 1 and
// the time greater than 0 when it is the only limit; both are checked
// before the model is read. A model whose values never bring the running
// sum to the time ends with an error instead of drawing for ever. A
// caught error prints its text, two empty lines and the hint to the help,
// and ends with status 1; no arguments or "--help" end with 0.
#include <iostream>
#include <memory>
#include <string>

#include "conf.h"
#include "frontend.h"
#include "libtarvex_settings.h"
#include "misc_string.h"
#include "process.h"
#include "trace.h"

namespace {

const char* const kModule = "main_sarnet";
const char* const kObservationsRefused = "The number of observations must be at least 1.";
const char* const kTimeNotPositive = "The time to draw must be greater than 0.";

// The stop modes of Process::simulate.
const int kStopBoth = 0;
const int kStopCount = 1;
const int kStopTime = 2;

// "observations" as a count. Below 1 (also a text without a number, which
// reads as 0) it would wrap to an enormous unsigned count, or ask for an
// empty trace, and is refused.
unsigned int observationsOf(const tarvex::Config& config) {
    const int value = config.getValueAsInt("observations");
    if (value < 1) throw tarvex::Exception(kModule, __LINE__, kObservationsRefused);
    return static_cast<unsigned int>(value);
}

// "time" as a horizon. Alone, without "observations", one of 0 or below is
// reached before the first value and would give an empty trace.
double timeOf(const tarvex::Config& config) {
    const double value = config.getValueAsDouble("time");
    if (value <= 0 && !config.existsKey("observations"))
        throw tarvex::Exception(kModule, __LINE__, kTimeNotPositive);
    return value;
}

}  // namespace

// The program's information and help texts (it has none of either).
void sarnet_print_info() {}
void sarnet_print_help() {}

// Reads the run settings from the parameter set into the out-arguments; an
// absent key leaves its argument as the caller set it. "time" selects the
// time stop; "time" together with "observations" the stop on both. Prints
// the settings, ending with an empty line.
void sarnet_load_config(tarvex::Config* config, bool& traceFormat, std::string& trace, unsigned int& seed,
                        double& time, unsigned int& observations, int& stop) {
    if (config->existsKey("traceformat") && config->getValueAsInt("traceformat") == 1) traceFormat = true;
    if (config->existsKey("trace")) trace = config->getValue("trace");
    if (config->existsKey("seed")) seed = static_cast<unsigned int>(config->getValueAsInt("seed"));
    if (config->existsKey("time")) {
        time = timeOf(*config);
        stop = kStopTime;
    }
    if (config->existsKey("observations")) {
        observations = observationsOf(*config);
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
        return frontend::kStatusOk;
    }
    return frontend::run(frontend::kErrorTailWithHint, [&] {
        tarvex::Config config(argc, argv);
        // A bad count or time is refused before anything is read.
        if (config.existsKey("observations")) observationsOf(config);
        if (config.existsKey("time")) timeOf(config);

        const char* modelKey = config.existsKey("paramfile") ? "paramfile" : "model";
        if (!config.existsKey(modelKey)) throw tarvex::Exception(kModule, __LINE__, "Unknown model type.");
        std::unique_ptr<tarvex::Process> model;
        {
            tarvex::XMLConfig document(config.getValue(modelKey));
            model.reset(tarvex::load_process(&document));
        }

        bool traceFormat = false;
        std::string trace;
        unsigned int seed = 13;
        double time = 10000.0;
        unsigned int observations = 1000;
        int stop = kStopCount;
        sarnet_load_config(&config, traceFormat, trace, seed, time, observations, stop);
        if (trace.empty()) {
            sarnet_print_help();
            return;
        }

        std::unique_ptr<tarvex::Trace> drawn(model->simulate(stop, observations, time, seed));
        drawn->save(trace, traceFormat);
        std::cout << model->getSummary() << "\n";
        std::cout << drawn->getSummary() << "\n";
    });
}
