// pallow: brings an acyclic phase-type distribution into series canonical form.
//
//   pallow <input> <output>
//
// The input is an XML model file with a "ph" element; the output receives the
// equivalent CPH in series canonical form (bidiagonal, rates ascending along
// the chain) as an XML model file, its content replaced. Arguments after the
// second are ignored. An output that is the input (by name, through a link or
// a hard link, or by another path to the same name),
// and an output name that cannot be used (too long, in a missing folder or
// one without the right to write, a folder), are refused before anything is
// read. A successful run prints nothing; an
// error prints its text and an empty line, writes no output file and ends with
// status 1. The usage text (fewer than two arguments) and the help ("--help"
// or "-h") end with status 0.
#include <string>

#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "foundation/misc_file.h"
#include "frontend.h"
#include "process/cph.h"

namespace {

const char* const kModule = "main_pallow";
const char* const kUsage = "pallow <input> <output>";

const char* const kHelp =
    "Usage: pallow <input> <output>\n"
    "\n"
    "Brings an acyclic phase-type distribution into series canonical form: an\n"
    "equivalent representation whose phases form one chain with rates not\n"
    "decreasing along it, entered at any phase.\n"
    "\n"
    "  <input>   an XML model file with a \"ph\" element: a valid phase-type\n"
    "            distribution whose T is triangular, with no phase of rate 0\n"
    "  <output>  the file to write: the canonical form as an XML model file\n"
    "            (replaced)\n"
    "\n"
    "A successful run prints nothing.\n"
    "\n"
    "Example:\n"
    "  pallow aph3.xml aph3.canonical.xml\n";
// A phase of rate 0 is never left: the paths through it never reach
// absorption and the canonical form would lose their mass.
const char* const kZeroRate = "Phases with rate 0 cannot be transformed into canonical form!";

void requirePositiveRates(const tarvex::Matrix& T) {
    const unsigned n = T.getNumberRows() < T.getNumberCols() ? T.getNumberRows() : T.getNumberCols();
    for (unsigned i = 0; i < n; ++i)
        if (T(i, i) == 0.0) throw tarvex::Exception(kModule, __LINE__, kZeroRate);
}

}  // namespace

int main(int argc, char** argv) {
    if (frontend::helpAsked(argc, argv)) return frontend::printHelp(kHelp);
    if (frontend::usageWanted(argc, 2)) return frontend::printUsage(kUsage);
    return frontend::run(frontend::kErrorTail, [&] {
        const std::string input = argv[1], output = argv[2];
        frontend::requireInputKept("output file", output, "input file", input);
        tarvex::requireOutputNamesUsable({output});
        tarvex::CPH cph(input, tarvex::FORMAT_XML);
        tarvex::CPH canonical = cph.seriesCanonicalForm();
        requirePositiveRates(cph.getT());
        canonical.save(output, tarvex::FORMAT_XML);
    });
}
