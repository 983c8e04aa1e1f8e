// What the front ends of the library programs share: the usage and help
// handling at the start and the tail that turns a caught error into output and
// an exit status.
//
// Programs with positional arguments (dunmere, ketrel, pallow) print their
// usage line when arguments are missing; programs with "-key=value"
// arguments (orbelt, quillon, sarnet) call their help routine for no argument
// or the single argument "--help". Both end with status 0. The work of a run
// goes through run(): an Exception that reaches it prints its text and the
// program's tail on standard output and ends the program with status 1, as
// does output that cannot be written (a full disk, a closed pipe).
//
//   int main(int argc, char** argv) {
//       if (frontend::usageWanted(argc, 2)) return frontend::printUsage("./pallow.exe <input> <output>");
//       return frontend::run(frontend::kErrorTail, [&] {
//           ...
//       });
//   }
#ifndef TARVEX_PROGRAMS_FRONTEND_H
#define TARVEX_PROGRAMS_FRONTEND_H

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "libtarvex_settings.h"

namespace frontend {

// Exit statuses of a library program.
const int kStatusOk = 0;     // a run, its usage line or its help
const int kStatusError = 1;  // after a caught error has been printed

// What follows the text of a caught error (which ends in a newline): one
// empty line (dunmere, ketrel, pallow), or two empty lines and the hint to
// the help (orbelt, quillon, sarnet).
const char* const kErrorTail = "\n";
const char* const kErrorTailWithHint = "\n\nUse parameter --help for usage information.\n";

// Whether fewer than `needed` positional arguments follow the program name.
inline bool usageWanted(int argc, int needed) { return argc - 1 < needed; }

// Prints an empty line, the usage line and an empty line; returns kStatusOk.
inline int printUsage(const char* usage) {
    std::cout << "\n" << usage << "\n\n";
    return kStatusOk;
}

// Whether the arguments ask for the help of a "-key=value" program: none at
// all, or the single argument "--help".
inline bool helpWanted(int argc, char** argv) {
    return argc < 2 || (argc == 2 && std::strcmp(argv[1], "--help") == 0);
}

// Whether everything printed so far has reached standard output. A full disk
// or a closed pipe must not let a run end as if its output had been printed.
inline bool outputWritten() {
    std::cout.flush();
    const bool streamGood = static_cast<bool>(std::cout);
    const bool stdioGood = std::fflush(stdout) == 0 && !std::ferror(stdout);
    return streamGood && stdioGood;
}

// What is said on standard error when standard output could not be written.
const char* const kOutputFailed = "Error writing to standard output.\n";

// Runs body (a callable without arguments that returns nothing). A
// tarvex::Exception, or any other std::exception, that leaves it is printed
// as its text followed by `tail`; the result is then kStatusError, otherwise
// kStatusOk. A run whose output could not be written also ends with
// kStatusError, saying so on standard error.
template <class Body>
int run(const char* tail, Body body) {
    int status = kStatusOk;
    try {
        body();
    } catch (const tarvex::Exception& e) {
        std::cout << e.toString() << tail;
        status = kStatusError;
    } catch (const std::exception& e) {
        std::cout << tarvex::Exception("", 0, e.what()).toString() << tail;
        status = kStatusError;
    }
    if (!outputWritten()) {
        std::cerr << kOutputFailed;
        status = kStatusError;
    }
    return status;
}

}  // namespace frontend

#endif
