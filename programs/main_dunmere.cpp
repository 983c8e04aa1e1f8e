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
// reason to fall back to unit weights. A value of any of the four inputs that
// is no finite number (spelled "nan" or "inf", or beyond the range of double)
// is refused by their reader, naming the file and the line; a negative
// weight, a distribution of an order above 32 and an output file that is one
// of the inputs are refused before the fit, and an output name that cannot be
// used (too long, in a folder without the right to write, a folder) and two
// outputs that are one file (a link or a hard link from one to the other)
// before the inputs are read; other values that are not numbers (read as 0) are
// counted on a warning line. A fit that is no valid MAP (the fit's warning
// says so) or holds an entry that is not finite ends with an error and writes
// no file. When the distribution ends its intervals from one phase only, or
// starts them in one phase only, every MAP with it is its renewal process,
// whose autocorrelations are all 0: a warning line says so and names the
// phase before the fit, which then writes that MAP. A caught error prints its
// text and an empty line and ends with
// status 1; the usage text (for no argument) and the help ("--help" or "-h")
// end with status 0.
#include <sys/stat.h>

#include <iostream>
#include <string>

#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "foundation/misc_file.h"
#include "frontend.h"
#include "mapfit/ketrel.h"
#include "models/import_export.h"
#include "process/maps.h"
#include "process/mep_structs.h"

namespace {

const char* const kModule = "main_dunmere";
const char* const kUsage = "dunmere <prefix>";

// The largest order of the distribution. The search runs over the order^2
// entries of D1 with a simplex of order^2 + 1 vertices, so its memory grows
// with the fourth power of the order and its time faster still: order 20
// takes seconds, order 30 about half a minute, order 50 more than ten
// minutes.
const unsigned int kMaxOrder = 32;
const char* const kOrderBoundReason = "the search over the order^2 entries of D1 takes a minute at order 32";

const char* const kHelp =
    "Usage: dunmere <prefix>\n"
    "\n"
    "Fits a MAP to autocorrelations, keeping a given phase-type distribution\n"
    "(its D0 and initial vector) as its inter-arrival distribution: the MAP's\n"
    "D1 is chosen so that its autocorrelations come as close to the targets\n"
    "as the distribution allows.\n"
    "\n"
    "Reads:\n"
    "  PREFIX.d0_vok     D0, sparse row-wise, as Varnholt writes it; of an order\n"
    "                    up to 32 (the search runs over the order^2 entries of\n"
    "                    D1 and takes about a minute at order 32)\n"
    "  PREFIX.pi_vok     the initial vector, as Varnholt writes it\n"
    "  PREFIX.acorr      the target autocorrelations at lags 1 to K, as quillon\n"
    "                    -output=1 writes them; each must be a finite number\n"
    "  PREFIX.aweights   one weight per lag, each a finite number, none negative\n"
    "                    (optional: without the file every lag weighs 1)\n"
    "Writes:\n"
    "  PREFIX.map_acorr  D0 and D1 of the MAP, sparse row-wise\n"
    "  PREFIX.map_model  the MAP as a text model (quillon reads it as a parameter\n"
    "                    file: quillon -trace=PREFIX.txt -map=PREFIX.map_model;\n"
    "                    the kind key decides, the trace is not read)\n"
    "and prints the inputs and the fitted MAP. A fit that is no valid MAP ends\n"
    "with an error and writes no file. A distribution whose intervals end from\n"
    "one phase only, or start in one phase only, allows no MAP but its renewal\n"
    "process (autocorrelation 0 at every lag): a warning says so, and that MAP\n"
    "is written.\n"
    "\n"
    "Example:\n"
    "  dunmere BCpAug89ms\n";

// Whether a directory entry of that name exists (a dangling link or an
// unreadable file counts: reading it then reports the error).
bool entryExists(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
}

// Refuses, before the fit, a distribution of an order beyond kMaxOrder.
void requireOrderWithinBound(const std::string& file, const tarvex::Matrix& D0) {
    if (D0.getNumberRows() > kMaxOrder)
        throw tarvex::Exception(kModule, __LINE__,
                                "The order of D0 in " + file + " is " + std::to_string(D0.getNumberRows()) +
                                    "; dunmere fits orders up to " + std::to_string(kMaxOrder) + " (" +
                                    kOrderBoundReason + ").");
}

// Refuses a fitted MAP that is no valid MAP (the fit has warned about it) or
// holds entries that are not finite numbers: nothing is written then.
void requireValidResult(const tarvex::map_markovian_rep& rep) {
    const std::string ofOrder = "The fitted MAP of order " + std::to_string(rep.D0.getNumberRows());
    if (!frontend::allFinite(rep.D0) || !frontend::allFinite(rep.D1))
        throw tarvex::Exception(kModule, __LINE__,
                                ofOrder + " holds entries that are not finite numbers; no file is written.");
    if (!tarvex::MAP::valid_map(rep.D0, rep.D1))
        throw tarvex::Exception(kModule, __LINE__, ofOrder + " is no valid MAP; no file is written.");
}

// Says so when every MAP with the distribution (D0, pi) is its renewal
// process: the fit then has one D1 to choose, and it has autocorrelation 0 at
// every lag whatever the targets. The fit runs all the same and writes that
// MAP, the only one with the distribution (and the right one for targets of 0).
void warnIfRenewalOnly(const std::string& d0File, const std::string& piFile, const tarvex::Matrix& D0,
                       const tarvex::Vector& pi) {
    const tarvex::nordace::renewal_only_reason reason = tarvex::nordace::nordace_renewal_only(D0, pi);
    if (reason.side == tarvex::nordace::renewal_only_reason::NONE) return;
    const std::string phase = std::to_string(reason.phase + 1);
    const std::string why = reason.side == tarvex::nordace::renewal_only_reason::ONE_END
                                ? "ends its intervals from phase " + phase + " only"
                                : "starts its intervals in phase " + phase + " only";
    tarvex::libtarvex_warning("the distribution of " + d0File + " and " + piFile + " " + why +
                              ", so every MAP with it is its renewal process (D1 = the exit rates times pi): "
                              "the fitted MAP has autocorrelation 0 at every lag.");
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

        for (const std::string& output : {mapAcorrFile, mapModelFile})
            for (const std::string& input : {d0File, piFile, acorrFile, weightsFile})
                frontend::requireInputKept("output file", output, "input file", input);
        tarvex::requireOutputNamesUsable({mapAcorrFile, mapModelFile});

        tarvex::NonNumbers inD0, inPi;
        const tarvex::Matrix D0 = tarvex::import::import_sparse_matrix(d0File, true, &inD0);
        requireOrderWithinBound(d0File, D0);
        const tarvex::Vector pi = tarvex::import::import_sparse_vector(piFile, true, &inPi).transpose();
        frontend::warnNonNumbers(d0File, inD0);
        frontend::warnNonNumbers(piFile, inPi);
        std::cout << "D0: " << D0.toString(10) << "\n";
        std::cout << "pi: " << pi.toString(10) << "\n";

        tarvex::NonNumbers inAcs;
        const tarvex::Vector acs = tarvex::import::import_sparse_vector(acorrFile, false, &inAcs);
        frontend::warnNonNumbers(acorrFile, inAcs);
        std::cout << "acorr: " << acs.toString(10) << "\n";

        warnIfRenewalOnly(d0File, piFile, D0, pi);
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

        requireValidResult(rep);
        tarvex::writeFileOrThrow(mapAcorrFile, tarvex::io_export::export_sparse_matrices(rep.D0, rep.D1) + "\n",
                                 kModule, __LINE__);
        tarvex::save_map_markovian_rep(rep, mapModelFile);
        std::cout << tarvex::map_markovian_rep_to_string(rep) << "\n";
    });
}
