// ketrel: fits a marked Markovian arrival process to a multi-class trace by
// moment matching.
//
//   ketrel <trace> <order> <output>
//
// The trace is a multi-class trace in text form (a first line that is
// dropped, then one "label value" per line). The MMAP of the given order
// matches the first (2 order - 1) moments of all intervals and the per-class
// lag-1 joint moments; it is written to the output file as an XML document,
// the file's content replaced. A successful run prints nothing; arguments
// after the third are ignored.
//
// The order must be a whole number from 1 to 32; anything else, an output
// file that is the trace and an output name that cannot be used (too long, in
// a missing folder or one without the right to write, a folder) are refused
// before the trace is read. Values of the trace that are not numbers (read as
// 0) are counted on a warning line; a value that is not finite (written "nan"
// or "inf", or beyond the range of double, "1e999") is refused before the
// fit, naming its line. A fit
// whose result is not a valid MMAP (the fit's own warning says so for wrong
// signs; a state that is never left, as order 1 gives on values whose mean
// overflows, is found here) or holds an entry that is not a finite number
// ends with an error and writes no file; so does one whose rows of D0 plus
// the class matrices miss 0 by more than mnordace::kRowSumTolerance (5 %)
// of their diagonal entry, which is no generator (the message shows the miss
// with as many digits as set it above the bound). Both tests are relative to
// the scale of the rates, and the fit works in a unit of its own near the
// mean, so a trace gets the same verdict in every unit it is written in. A
// caught error (also a trace of fewer than three elements, a fit that fails,
// an output file that cannot be written) prints its text and an empty line and
// ends with status 1, writing no output. A trace file that cannot be opened
// ends the program in the trace reader with its message and status 255. The
// usage text (fewer than three arguments) and the help ("--help" or "-h") end
// with status 0.
#include <cstddef>
#include <memory>
#include <string>

#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "foundation/misc_file.h"
#include "foundation/misc_string.h"
#include "frontend.h"
#include "mapfit/mketrel.h"
#include "process/mmep.h"
#include "process/process.h"
#include "process/trace_mc.h"

namespace {

const char* const kModule = "main_ketrel";
const char* const kUsage = "ketrel <trace> <order> <output>";

// The largest order. The search over the transformation has order (order -
// 1) variables and runs up to 120,000 evaluations, each inverting four
// matrices of the order: order 32 takes one to two minutes on the shipped
// two-class example (and about as long with ten classes), and the time grows
// with the fourth power of the order beyond.
const long long kMaxOrder = 32;

const char* const kHelp =
    "Usage: ketrel <trace> <order> <output>\n"
    "\n"
    "Fits a marked Markovian arrival process (MMAP) to a multi-class trace by\n"
    "moment matching: the first (2 order - 1) moments of all intervals and, for\n"
    "each class, the lag-1 joint moments of orders 0 to order - 1.\n"
    "\n"
    "  <trace>   the multi-class trace: a first line (the count, skipped), then\n"
    "            one \"label value\" per line (a value alone has the label\n"
    "            class1)\n"
    "  <order>   the order of the MMAP, 1 to 32 (the search runs over\n"
    "            order (order - 1) variables: order 32 takes a minute or two)\n"
    "  <output>  the file to write: the MMAP as an XML document (replaced)\n"
    "\n"
    "A fit whose result is no valid MMAP (a negative rate, a state that is\n"
    "never left, an entry that is not a finite number, a row of D0 plus the\n"
    "class matrices that misses 0 by more than 5 % of its diagonal entry) ends\n"
    "with an error and writes no file; a successful run prints nothing.\n"
    "\n"
    "Example:\n"
    "  ketrel BCpAug89ms_classes.txt 2 BCpAug89ms_classes.mmap.xml\n";

// Refuses a trace with a value that is not a finite number: one spelled as
// such ("nan", "inf") or written beyond the range of double ("1e999"), which
// the reader takes as 0 or as the largest double. Either would make moments
// of another trace or no finite moments at all; the first such line is named.
void requireFiniteValues(const std::string& file, const tarvex::NonNumbers& found) {
    std::size_t line = 0;
    if (found.nonFinite > 0) line = found.firstNonFiniteLine;
    if (found.beyondRange > 0 && (line == 0 || found.firstBeyondRangeLine < line)) line = found.firstBeyondRangeLine;
    if (line > 0)
        throw tarvex::Exception(kModule, __LINE__,
                                "The value on line " + std::to_string(line) + " of " + file +
                                    " is not a finite number; no MMAP is fitted.");
}

bool allFinite(const tarvex::MMAP& mmap) {
    for (const tarvex::Matrix& m : mmap.getMatrices())
        if (!frontend::allFinite(m)) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (frontend::helpAsked(argc, argv)) return frontend::printHelp(kHelp);
    if (frontend::usageWanted(argc, 3)) return frontend::printUsage(kUsage);
    return frontend::run(frontend::kErrorTail, [&] {
        const unsigned int order = static_cast<unsigned int>(frontend::wholeNumber("The order", argv[2], 1, kMaxOrder));
        const std::string file = argv[1];
        const std::string output = argv[3];
        frontend::requireInputKept("output file", output, "trace file", file);
        tarvex::requireOutputNamesUsable({output});
        tarvex::MCTrace trace(file, false);
        requireFiniteValues(file, trace.getNonNumbers());
        frontend::warnNonNumbers(file, trace.getNonNumbers());
        std::unique_ptr<tarvex::MMAP> mmap(tarvex::mnordace::moments_matching(&trace, order));
        const std::string ofOrder = "The fitted MMAP of order " + std::to_string(order);
        if (!allFinite(*mmap))
            throw tarvex::Exception(kModule, __LINE__,
                                    ofOrder + " holds entries that are not finite numbers; no file is written.");
        if (!tarvex::mnordace::has_mmap_signs(*mmap))
            throw tarvex::Exception(kModule, __LINE__, ofOrder + " is no valid MMAP; no file is written.");
        const tarvex::mnordace::RowSumMiss miss = tarvex::mnordace::row_sum_miss(*mmap);
        if (!(miss.miss <= tarvex::mnordace::kRowSumTolerance))
            throw tarvex::Exception(
                kModule, __LINE__,
                ofOrder + " is no generator: the sum of row " + std::to_string(miss.row + 1) +
                    " of D0 and the class matrices is " +
                    frontend::textAboveBound(miss.miss, tarvex::mnordace::kRowSumTolerance) +
                    " times its diagonal entry in magnitude, not 0 (at most " +
                    tarvex::toString(tarvex::mnordace::kRowSumTolerance) + " is allowed); no file is written.");
        mmap->save(output, tarvex::FORMAT_XML);
    });
}
