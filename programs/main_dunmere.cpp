// dunmere: fits a MAP to autocorrelations, keeping a given phase-type
// distribution as its inter-arrival distribution.
//
//   dunmere <prefix>
//
// Reads PREFIX.d0_vok (D0, sparse row-wise with a header line), PREFIX.pi_vok
// (the initial vector, with a header line), PREFIX.acorr (the target
// autocorrelations of lags 1 to K) and, when it exists, PREFIX.aweights (one
// weight per lag; without the file every lag weighs 1). Writes the fitted MAP
// (D0, D1) to PREFIX.map_acorr (both matrices, sparse row-wise) and
// PREFIX.map_model (the text model), and prints the names, the inputs and the
// text model. Arguments after the first are ignored.
//
// A weights file that exists but cannot be read or parsed is an error, not a
// reason to fall back to unit weights. A target that is not finite (written
// as "nan" or "inf", which the vector reader takes as 0) and a negative
// weight are refused before the fit; other values that are not numbers (read
// as 0) are counted on a warning line. A caught error prints its text and an
// empty line and ends with status 1; the usage text (for no argument) and the
// help ("--help" or "-h") end with status 0.
#include <sys/stat.h>

#include <iostream>
#include <string>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "foundation/misc_file.h"
#include "frontend.h"
#include "mapfit/ketrel.h"
#include "models/import_export.h"
#include "process/mep_structs.h"

namespace {

const char* const kModule = "main_dunmere";
const char* const kUsage = "dunmere <prefix>";

const char* const kHelp =
    "Usage: dunmere <prefix>\n"
    "\n"
    "Fits a MAP to autocorrelations, keeping a given phase-type distribution\n"
    "(its D0 and initial vector) as its inter-arrival distribution: the MAP's\n"
    "D1 is chosen so that its autocorrelations come as close to the targets\n"
    "as the distribution allows.\n"
    "\n"
    "Reads:\n"
    "  PREFIX.d0_vok     D0, sparse row-wise, as Varnholt writes it\n"
    "  PREFIX.pi_vok     the initial vector, as Varnholt writes it\n"
    "  PREFIX.acorr      the target autocorrelations at lags 1 to K, as quillon\n"
    "                    -output=1 writes them; each must be a finite number\n"
    "  PREFIX.aweights   one weight per lag, none negative (optional: without the\n"
    "                    file every lag weighs 1)\n"
    "Writes:\n"
    "  PREFIX.map_acorr  D0 and D1 of the MAP, sparse row-wise\n"
    "  PREFIX.map_model  the MAP as a text model (quillon reads it as a parameter\n"
    "                    file: quillon -trace=PREFIX.txt -map=PREFIX.map_model;\n"
    "                    the kind key decides, the trace is not read)\n"
    "and prints the inputs and the fitted MAP.\n"
    "\n"
    "Example:\n"
    "  dunmere BCpAug89ms\n";

// Whether a directory entry of that name exists (a dangling link or an
// unreadable file counts: reading it then reports the error).
bool entryExists(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
}

// Refuses targets that the file spells as values that are not finite.
void requireFiniteTargets(const std::string& file, const tarvex::NonNumbers& found) {
    if (found.nonFinite > 0)
        throw tarvex::Exception(kModule, __LINE__,
                                "The target autocorrelation on line " + std::to_string(found.firstNonFiniteLine) +
                                    " of " + file + " is not a finite number; no MAP is fitted.");
}

// Refuses a negative weight.
void requireNonNegativeWeights(const std::string& file, const tarvex::Vector& weights) {
    for (unsigned int k = 0; k < weights.getNumberEntries(); ++k)
        if (weights(k) < 0)
            throw tarvex::Exception(kModule, __LINE__,
                                    "The weight of lag " + std::to_string(k + 1) + " in " + file +
                                        " is negative; no MAP is fitted.");
}

}  // namespace

int main(int argc, char** argv) {
    if (frontend::helpAsked(argc, argv)) return frontend::printHelp(kHelp);
    if (frontend::usageWanted(argc, 1)) return frontend::printUsage(kUsage);
    return frontend::run(frontend::kErrorTail, [&] {
        const std::string prefix = argv[1];
        const std::string d0File = prefix + ".d0_vok";
        const std::string piFile = prefix + ".pi_vok";
        const std::string acorrFile = prefix + ".acorr";
        const std::string weightsFile = prefix + ".aweights";
        const std::string mapAcorrFile = prefix + ".map_acorr";
        const std::string mapModelFile = prefix + ".map_model";

        std::cout << "D0: " << d0File << "\n"
                  << "pi: " << piFile << "\n"
                  << "autocorr: " << acorrFile << "\n"
                  << "weights: " << weightsFile << "\n"
                  << "output: " << mapAcorrFile << "\n";

        const tarvex::Matrix D0 = tarvex::import::import_sparse_matrix(d0File, true);
        const tarvex::Vector pi = tarvex::import::import_sparse_vector(piFile, true).transpose();
        std::cout << "D0: " << D0.toString(10) << "\n";
        std::cout << "pi: " << pi.toString(10) << "\n";

        tarvex::NonNumbers inAcs;
        const tarvex::Vector acs = tarvex::import::import_sparse_vector(acorrFile, false, &inAcs);
        requireFiniteTargets(acorrFile, inAcs);
        frontend::warnNonNumbers(acorrFile, inAcs);
        std::cout << "acorr: " << acs.toString(10) << "\n";

        tarvex::map_markovian_rep rep;
        if (entryExists(weightsFile)) {
            tarvex::NonNumbers inWeights;
            const tarvex::Vector weights = tarvex::import::import_sparse_vector(weightsFile, false, &inWeights);
            frontend::warnNonNumbers(weightsFile, inWeights);
            requireNonNegativeWeights(weightsFile, weights);
            rep = tarvex::nordace::nordace_fit_autocorrelation(D0, pi, acs.asVector(), weights.asVector());
        } else {
            rep = tarvex::nordace::nordace_fit_autocorrelation(D0, pi, acs.asVector());
        }

        if (!tarvex::writeFileAtomic(mapAcorrFile, tarvex::io_export::export_sparse_matrices(rep.D0, rep.D1) + "\n"))
            throw tarvex::Exception(kModule, __LINE__, tarvex::kMsgCannotOpenFile);
        tarvex::save_map_markovian_rep(rep, mapModelFile);
        std::cout << tarvex::map_markovian_rep_to_string(rep) << "\n";
    });
}
