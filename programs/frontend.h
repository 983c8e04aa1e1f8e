// What the front ends of the library programs share: the usage and help
// handling at the start, the checked reading of options and numbers, the
// warnings about input that was not what it should be, and the tail that
// turns a caught error into output and an exit status.
//
// Every program prints its help for the argument "--help" or "-h", wherever
// it stands; the "-key=value" programs (orbelt, quillon, sarnet) also for no
// argument at all. Programs with positional arguments (dunmere, ketrel,
// pallow) print their usage line when arguments are missing. All of these
// end with status 0 and touch no file. The work of a run goes through run():
// an Exception that reaches it prints its text and the program's tail on
// standard output and ends the program with status 1, as does output that
// cannot be written (a full disk, a closed pipe; the usage and the help
// too), and a run that finds no memory for its work. SIGPIPE and SIGXFSZ are
// ignored from the start, so that a closed pipe or a file-size limit is such
// a failed write and not the end of the program by a signal.
//
//   int main(int argc, char** argv) {
//       if (frontend::helpAsked(argc, argv)) return frontend::printHelp(kHelp);
//       if (frontend::usageWanted(argc, 2)) return frontend::printUsage("pallow <input> <output>");
//       return frontend::run(frontend::kErrorTail, [&] {
//           ...
//       });
//   }
//
// Options are read through Options: a value must be wholly a number of the
// kind asked for ("12x", "2.5" for a count, "abc" are refused, naming the
// option and the value) and lie in the range given (refused, naming the
// bound, rather than clamped); an option that the program does not read is
// named on a warning line and the run goes on. An option given more than once
// keeps its first value, as the parameter store has it: a warning line says
// so, and every value given is checked as the first is.
//
// A program that writes a file refuses, before any work, an output that is
// one of its inputs (requireInputKept), so that no run replaces what it reads,
// and then an output whose name cannot be used or two outputs that are one
// file (the library's requireOutputNamesUsable), so that such a run writes
// no file at all.
#ifndef TARVEX_PROGRAMS_FRONTEND_H
#define TARVEX_PROGRAMS_FRONTEND_H

#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iomanip>
#include <new>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "foundation/misc_file.h"
#include "foundation/misc_string.h"
#include "process/cph.h"
#include "process/maps.h"
#include "process/process.h"

namespace frontend {

const char* const kModule = "frontend";

// Exit statuses of a library program.
const int kStatusOk = 0;     // a run, its usage line or its help
const int kStatusError = 1;  // after a caught error has been printed

// What follows the text of a caught error (which ends in a newline): one
// empty line (dunmere, ketrel, pallow), or two empty lines and the hint to
// the help (orbelt, quillon, sarnet).
const char* const kErrorTail = "\n";
const char* const kErrorTailWithHint = "\n\nUse parameter --help for usage information.\n";

// ---- usage and help ----

// Whether fewer than `needed` positional arguments follow the program name.
inline bool usageWanted(int argc, int needed) { return argc - 1 < needed; }

// What is said on standard error when standard output could not be written.
const char* const kOutputFailed = "Error writing to standard output.\n";

// Whether everything printed so far has reached standard output. A full disk
// or a closed pipe must not let a run end as if its output had been printed.
inline bool outputWritten() {
    std::cout.flush();
    const bool streamGood = static_cast<bool>(std::cout);
    const bool stdioGood = std::fflush(stdout) == 0 && !std::ferror(stdout);
    return streamGood && stdioGood;
}

// The status of a program that has printed all it prints: kStatusOk when it
// reached standard output, otherwise kStatusError, saying so on standard
// error.
inline int outputStatus() {
    if (outputWritten()) return kStatusOk;
    std::cerr << kOutputFailed;
    return kStatusError;
}

// Prints an empty line, the usage line and an empty line; returns kStatusOk,
// or kStatusError when the text could not be written (outputStatus).
inline int printUsage(const char* usage) {
    std::cout << "\n" << usage << "\n\n";
    return outputStatus();
}

// Whether an argument asks for the help: "--help" or "-h", at any place.
inline bool helpAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

// Whether a "-key=value" program is to print its help: no argument at all,
// or an argument that asks for it.
inline bool helpWanted(int argc, char** argv) { return argc < 2 || helpAsked(argc, argv); }

// Prints the help text; returns kStatusOk, or kStatusError when the text
// could not be written (outputStatus).
inline int printHelp(const char* help) {
    std::cout << help;
    return outputStatus();
}

// ---- checked numbers ----

// Whether text begins or ends with white space, which the file readers skip
// around a number and a value on the command line may not hold.
inline bool hasWhiteSpaceAround(const std::string& text) {
    return !text.empty() && (tarvex::isWhiteSpace(text.data(), text.data() + 1) ||
                             tarvex::isWhiteSpace(text.data() + text.size() - 1, text.data() + text.size()));
}

// The digits (with an optional sign) of a whole number, and nothing else.
inline bool isWholeNumberText(const std::string& text) {
    return !hasWhiteSpaceAround(text) && tarvex::isWholeInteger(text.data(), text.data() + text.size());
}

// A number in the grammar of the system's files, and nothing else: an
// optional sign, digits with an optional decimal point (at least one digit),
// an optional exponent ("e" or "E", an optional sign, digits). No white
// space, no "inf", "nan" or hexadecimal forms.
inline bool isNumberText(const std::string& text) {
    return !hasWhiteSpaceAround(text) && tarvex::isWholeNumber(text.data(), text.data() + text.size());
}

// text as a whole number from lo to hi. `name` names it in the messages
// ("-moments must be a whole number, not 'abc'.", "-moments must be from 1
// to 1024, not '2000'."); `bound`, when given, says in brackets where hi
// comes from.
inline long long wholeNumber(const std::string& name, const std::string& text, long long lo, long long hi,
                             const std::string& bound = "") {
    if (!isWholeNumberText(text))
        throw tarvex::Exception(kModule, __LINE__, name + " must be a whole number, not '" + text + "'.");
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < lo || value > hi)
        throw tarvex::Exception(kModule, __LINE__,
                                name + " must be from " + std::to_string(lo) + " to " + std::to_string(hi) +
                                    (bound.empty() ? "" : " (" + bound + ")") + ", not '" + text + "'.");
    return value;
}

// text as a finite number; `name` names it in the messages.
inline double realNumber(const std::string& name, const std::string& text) {
    if (!isNumberText(text))
        throw tarvex::Exception(kModule, __LINE__, name + " must be a number, not '" + text + "'.");
    const double value = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(value))
        throw tarvex::Exception(kModule, __LINE__, name + " must be a finite number, not '" + text + "'.");
    return value;
}

// value, which lies above bound, in the stream's general notation with the
// fewest significant digits, six or more, whose text reads back above bound:
// "0.0500001" where six digits would print the bound's own "0.05", so that a
// message that refuses a value beyond a bound does not show one within it. A
// value that is not a finite number, or not above bound, in six digits.
inline std::string textAboveBound(double value, double bound) {
    if (!std::isfinite(value) || !(value > bound)) return tarvex::toString(value);
    std::string text;
    for (int digits = 6; digits <= 17; ++digits) {
        std::ostringstream out;
        out << std::setprecision(digits) << value;
        text = out.str();
        if (std::strtod(text.c_str(), nullptr) > bound) break;
    }
    return text;
}

// text as the value of a switch, which is "0" (off) or "1" (on) exactly;
// `name` names it in the message ("-plot must be 0 or 1, not '2'.").
inline bool switchValue(const std::string& name, const std::string& text) {
    if (text != "0" && text != "1")
        throw tarvex::Exception(kModule, __LINE__, name + " must be 0 or 1, not '" + text + "'.");
    return text == "1";
}

// Refuses the lag count `count` (of option `name`; `given` false when it is
// the program's default) unless the trace of `values` values has an
// autocorrelation at each lag from 1 to count: the estimate at lag k divides
// by N - k - 1, which is 0 at lag N - 1, so the lags go up to N - 2 at most.
inline void requireLagsOfTrace(const std::string& name, long long count, std::size_t values, bool given = true) {
    const unsigned long long most = values < 2 ? 0 : values - 2;
    if (count >= 1 && static_cast<unsigned long long>(count) <= most) return;
    const std::string shown = "'" + std::to_string(count) + "'" + (given ? "" : " (the default)");
    if (most == 0)
        throw tarvex::Exception(kModule, __LINE__,
                                name + " needs a trace of at least 3 values, not " + std::to_string(values) +
                                    " (the autocorrelation at lag k divides by the number of values less k + 1).");
    throw tarvex::Exception(kModule, __LINE__,
                            name + " must be from 1 to " + std::to_string(most) + " (2 fewer than the " +
                                std::to_string(values) + " values of the trace), not " + shown + ".");
}

// ---- inputs and outputs ----

// Refuses, before any work, to write the output file `output` (`outputWhat`
// says what it is: "statistic file", "model file") when it is the input
// `input` (`inputWhat`: "trace file") as a file (tarvex::oneFile: the same
// name, another spelling of it, a symbolic or hard link, a link that leads
// to the input's name), which the run would replace, naming both:
// "The model file link.txt would overwrite the trace file t.txt."
inline void requireInputKept(const std::string& outputWhat, const std::string& output, const std::string& inputWhat,
                             const std::string& input) {
    if (tarvex::oneFile(output, input))
        throw tarvex::Exception(kModule, __LINE__,
                                "The " + outputWhat + " " + output + " would overwrite the " + inputWhat + " " +
                                    input + ".");
}

// ---- options ----

// The "-key=value" arguments of a program in a parameter store (the rules
// of tarvex::Config: keys compared lower-cased, the first occurrence of a
// key wins, a malformed argument throws), with checked readers of their
// values. `known` lists, in lower case, the keys the program reads.
class Options {
public:
    Options(int argc, char** argv, std::vector<std::string> known) : config_(argc, argv), known_(std::move(known)) {
        // Every argument has passed the store's checks: "-", a key, "=".
        for (int i = 1; i < argc; ++i) {
            const std::string argument = argv[i];
            const std::string::size_type equals = argument.find('=');
            given_.push_back(Given{argument.substr(1, equals - 1), argument.substr(equals + 1)});
        }
    }

    tarvex::Config& config() { return config_; }

    bool has(const std::string& key) const { return config_.existsKey(key); }
    std::string text(const std::string& key) const { return config_.getValue(key); }

    // Every value given for key, in the order written (the first is the one
    // the store keeps); none when the command line does not give key.
    std::vector<std::string> values(const std::string& key) const {
        const std::string lower = tarvex::tolower(key);
        std::vector<std::string> found;
        for (const Given& g : given_)
            if (tarvex::tolower(g.key) == lower) found.push_back(g.value);
        return found;
    }

    // The value of key (which must be present) as a whole number from lo to
    // hi (wholeNumber; the option is named "-" and key). The values that a
    // repetition of the option gives must pass the same check.
    long long whole(const std::string& key, long long lo, long long hi, const std::string& bound = "") const {
        for (const std::string& v : values(key)) wholeNumber("-" + key, v, lo, hi, bound);
        return wholeNumber("-" + key, config_.getValue(key), lo, hi, bound);
    }

    // Whether the switch key is on: every value given must be "0" or "1"
    // exactly (switchValue), as the readers behind the programs take only
    // the text "1" for on. Off when key is not given.
    bool flag(const std::string& key) const {
        for (const std::string& v : values(key)) switchValue("-" + key, v);
        return has(key) && switchValue("-" + key, config_.getValue(key));
    }

    // The value of key (which must be present) as a finite number; the
    // values of a repetition must be finite numbers too.
    double real(const std::string& key) const {
        for (const std::string& v : values(key)) realNumber("-" + key, v);
        return realNumber("-" + key, config_.getValue(key));
    }

    // One warning line for each option given that the program does not read
    // (each named once, as first written).
    void warnUnknown() const {
        std::vector<std::string> named;
        for (const Given& g : given_) {
            const std::string lower = tarvex::tolower(g.key);
            if (contains(known_, lower) || contains(named, lower)) continue;
            named.push_back(lower);
            tarvex::libtarvex_warning("Ignoring the unknown option -" + g.key + ".");
        }
    }

    // One warning line for each option that the program reads and that is
    // given more than once (named as first written): how often, and the
    // value used, the first.
    void warnRepeated() const {
        std::vector<std::string> named;
        for (const Given& g : given_) {
            const std::string lower = tarvex::tolower(g.key);
            if (!contains(known_, lower) || contains(named, lower)) continue;
            named.push_back(lower);
            const std::size_t times = values(lower).size();
            if (times < 2) continue;
            tarvex::libtarvex_warning("The option -" + g.key + " is given " +
                                      (times == 2 ? std::string("twice") : std::to_string(times) + " times") +
                                      "; the first value, '" + g.value + "', is used.");
        }
    }

private:
    static bool contains(const std::vector<std::string>& list, const std::string& key) {
        for (const std::string& k : list)
            if (k == key) return true;
        return false;
    }

    // An argument as written: "-key=value".
    struct Given {
        std::string key;
        std::string value;
    };

    tarvex::Config config_;
    std::vector<std::string> known_;
    std::vector<Given> given_;  // the arguments in the order written
};

// ---- warnings about the input ----

// One warning line when values read from `file` were no numbers (the
// readers take each of them as 0): how many, and the line of the first. One
// more when lines held text after their number (a decimal comma as in
// "1,340", a word, a second number), which the readers ignore: how many
// lines, and the first. One more when values were numbers beyond the range
// of double ("1e999"), which the readers take as the largest double of
// their sign: how many, and the first.
inline void warnNonNumbers(const std::string& file, const tarvex::NonNumbers& found) {
    if (found.count > 0) {
        const std::string line = std::to_string(found.firstLine);
        if (found.count == 1)
            tarvex::libtarvex_warning("1 value in " + file + " is not a number and was read as 0 (line " + line +
                                      ").");
        else
            tarvex::libtarvex_warning(std::to_string(found.count) + " values in " + file +
                                      " are not numbers and were read as 0 (the first on line " + line + ").");
    }
    if (found.textAfter > 0) {
        const std::string line = std::to_string(found.firstTextAfterLine);
        if (found.textAfter == 1)
            tarvex::libtarvex_warning("1 line in " + file +
                                      " holds text after its number; only the number was read (line " + line + ").");
        else
            tarvex::libtarvex_warning(std::to_string(found.textAfter) + " lines in " + file +
                                      " hold text after their numbers; only the numbers were read (the first on line " +
                                      line + ").");
    }
    if (found.beyondRange > 0) {
        const std::string line = std::to_string(found.firstBeyondRangeLine);
        if (found.beyondRange == 1)
            tarvex::libtarvex_warning("1 value in " + file +
                                      " is beyond the range of numbers and was read as the largest number of its sign "
                                      "(line " + line + ").");
        else
            tarvex::libtarvex_warning(std::to_string(found.beyondRange) + " values in " + file +
                                      " are beyond the range of numbers and were read as the largest numbers of their "
                                      "signs (the first on line " + line + ").");
    }
}

// What keeps a model from being what its kind claims, as the model's own
// validity test finds it: "not a valid phase-type distribution" (valid_ph of
// a CPH), "not a valid MAP" (valid_map); empty for a model that passes, or
// whose kind has no such test.
inline std::string modelDefect(const tarvex::Process& model) {
    switch (model.getProcessType()) {
        case tarvex::PROCESS_CPH:
            return static_cast<const tarvex::CPH&>(model).valid_ph() ? "" : "not a valid phase-type distribution";
        case tarvex::PROCESS_MAP:
            return static_cast<const tarvex::MAP&>(model).valid_map() ? "" : "not a valid MAP";
        default:
            return "";
    }
}

// Whether every entry of the matrix is a finite number (the check of a
// fitted model before it is written).
inline bool allFinite(const tarvex::Matrix& m) {
    for (unsigned int i = 0; i < m.getNumberRows(); ++i)
        for (unsigned int j = 0; j < m.getNumberCols(); ++j)
            if (!std::isfinite(m(i, j))) return false;
    return true;
}

// ---- running ----

// Every program ignores SIGXFSZ from its start: a write past the file-size
// limit (`ulimit -f`), to an output file or to a standard output on a file,
// then fails with EFBIG and is reported as a failed write (status 1), where
// the signal's default action would end the program in the middle of it.
inline const bool kFileSizeSignalIgnored = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;

// Every program ignores SIGPIPE from its start too: a write to a pipe whose
// reader has gone (`quillon ... | head -c1`) then fails with EPIPE and is
// reported as a failed write of standard output (status 1), where the
// signal's default action would end the program without a word.
inline const bool kPipeSignalIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

// What a run that finds no memory for its work says.
const char* const kNoMemory = "Not enough memory for this run.";

// Runs body (a callable without arguments that returns nothing). A
// tarvex::Exception, or any other std::exception, that leaves it is printed
// as its text followed by `tail` (a failed allocation as kNoMemory); the
// result is then kStatusError, otherwise kStatusOk. A run whose output could
// not be written also ends with kStatusError, saying so on standard error.
template <class Body>
int run(const char* tail, Body body) {
    int status = kStatusOk;
    try {
        body();
    } catch (const tarvex::Exception& e) {
        std::cout << e.toString() << tail;
        status = kStatusError;
    } catch (const std::bad_alloc&) {
        std::cout << tarvex::Exception(kModule, __LINE__, kNoMemory).toString() << tail;
        status = kStatusError;
    } catch (const std::exception& e) {
        std::cout << tarvex::Exception("", 0, e.what()).toString() << tail;
        status = kStatusError;
    }
    if (outputStatus() != kStatusOk) status = kStatusError;
    return status;
}

}  // namespace frontend

#endif
