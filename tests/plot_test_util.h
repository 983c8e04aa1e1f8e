// Helpers of the tests of the plotter and of its pictures: small processes
// whose statistics are known by hand, the files in a folder, a search path
// for the life of an object, and a gnuplot stand-in that logs its starts
// and draws pictures that pass the checks of a whole picture (or fails as
// gnuplot can).
#ifndef TARVEX_TESTS_PLOT_TEST_UTIL_H
#define TARVEX_TESTS_PLOT_TEST_UTIL_H

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/matrix.h"
#include "process/cph.h"
#include "process/dist.h"
#include "process/process.h"
#include "process/trace.h"
#include "test_util.h"

namespace plottest {

using tarvex::CPH;
using tarvex::DistProcess;
using tarvex::Exponential;
using tarvex::Matrix;
using tarvex::Process;
using tarvex::Trace;
using tarvex::Vector;
using testutil::fileExists;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

typedef std::vector<std::pair<Process*, std::string> > ProcessList;

inline Process* smallTrace() { return new Trace(std::vector<double>{0.01, 0.05, 0.09, 0.13}); }
inline Process* exponential2() { return new DistProcess(new Exponential(2.0)); }
inline Process* onePhaseCph() { return new CPH(Matrix({{-1.0}}), Vector(std::vector<double>{1.0}, true)); }

inline ProcessList threeProcesses() { return {{smallTrace(), "trace"}, {exponential2(), "exp"}, {onePhaseCph(), "cph"}}; }

// Names of the files in a folder, sorted (none: nothing was written).
inline std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Replaces the search path for the life of the object.
class SearchPath {
public:
    explicit SearchPath(const std::string& path) {
        const char* old = std::getenv("PATH");
        hadPath_ = old != nullptr;
        if (hadPath_) old_ = old;
        setenv("PATH", path.c_str(), 1);
    }
    ~SearchPath() {
        if (hadPath_)
            setenv("PATH", old_.c_str(), 1);
        else
            unsetenv("PATH");
    }
    SearchPath(const SearchPath&) = delete;
    SearchPath& operator=(const SearchPath&) = delete;

private:
    bool hadPath_ = false;
    std::string old_;
};

// The stand-in's pictures: files that pass the plotter's checks of a
// complete picture. As gnuplot does, the PostScript ones name the output
// file OUT as the script gives it, and the LaTeX text names the eps picture
// by the stem STEM (OUT without ".tex").
//   pdf: the header, a cross-reference table at byte 9 and the trailer that
//        points at it;
//   png: the signature and the empty IEND chunk;
//   ps: the title and the trailer section ("%%Trailer", "%%Pages: 1");
//   epslatex: the text between "\begingroup" and "\endgroup" that includes
//        STEM, and STEM.eps with the title and "%%Trailer".
const char* const kOut = "@OUT@";
const char* const kStem = "@STEM@";
const std::string kStandInPdf =
    "%PDF-1.4\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 >>\nstartxref\n9\n%%EOF\n";
const std::string kStandInPng("\x89PNG\r\n\x1a\n\0\0\0\0IEND\xae\x42\x60\x82", 20);
inline std::string standInPs(const std::string& out) {
    return "%!PS-Adobe-3.0\n%%Title: " + out + "\n%%Trailer\n%%Pages: 1\n";
}
inline std::string standInTex(const std::string& stem) {
    return "\\begingroup\n\\includegraphics[width=1bp]{" + stem + "}\n\\endgroup\n";
}
inline std::string standInEps(const std::string& out) { return "%!PS-Adobe-2.0 EPSF-2.0\n%%Title: " + out + "\n%%Trailer\n"; }

// What the stand-in writes for each terminal; kOut and kStem stand for the
// names it was given.
struct Drawing {
    std::string pdf = kStandInPdf;
    std::string png = kStandInPng;
    std::string ps = standInPs(kOut);
    std::string tex = standInTex(kStem);
    std::string eps = standInEps(kOut);
};

// Shell commands (built-ins only) that print `text` exactly: each byte as an
// octal escape of printf, kOut and kStem as the values of $out and $stem.
inline std::string printing(const std::string& text) {
    std::string commands = "{ :";
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t out = text.find(kOut, at);
        const std::size_t stem = text.find(kStem, at);
        const std::size_t next = std::min(out, stem);
        if (next > at) {
            commands += "; printf '";
            for (std::size_t i = at; i < std::min(next, text.size()); ++i) {
                char octal[8];
                std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(text[i]));
                commands += octal;
            }
            commands += "'";
        }
        if (next == std::string::npos) break;
        commands += next == out ? "; printf '%s' \"$out\"" : "; printf '%s' \"$stem\"";
        at = next + std::string(next == out ? kOut : kStem).size();
    }
    return commands + "; }";
}

// A stand-in action that draws: it reads the picture's name from the
// script's "set output" line and writes the drawing for its extension.
inline std::string drawing(const Drawing& d = Drawing()) {
    return "while IFS= read -r line; do\n"
           "  case \"$line\" in 'set output \"'*) out=${line#set output \\\"}; out=${out%\\\"};; esac\n"
           "done < \"$1\"\n"
           "stem=${out%.tex}\n"
           "case \"$out\" in\n"
           "  *.pdf) " + printing(d.pdf) + " > \"$out\";;\n"
           "  *.png) " + printing(d.png) + " > \"$out\";;\n"
           "  *.ps) " + printing(d.ps) + " > \"$out\";;\n"
           "  *.tex) " + printing(d.tex) + " > \"$out\"; " + printing(d.eps) + " > \"$stem.eps\";;\n"
           "esac\n";
}

// The other actions: fail in one of the ways gnuplot can.
const char* const kExitWithError = "exit 1\n";
const char* const kDrawNothing = "exit 0\n";
const char* const kKilledBySignal = "kill -9 $$\n";

// The script whose hidden copy gnuplot was given: FOLDER/.NAME.XXXXXX is a
// copy of FOLDER/NAME. Any other argument comes back with a note.
inline std::string scriptOfCopy(const std::string& copy) {
    const std::size_t slash = copy.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : copy.substr(0, slash + 1);
    static const std::regex hidden("\\.(.+)\\.[A-Za-z0-9]{6}");
    std::smatch m;
    const std::string base = copy.substr(folder.size());
    if (!std::regex_match(base, m, hidden)) return copy + " (no hidden copy)";
    return folder + m[1].str();
}

// A stand-in for gnuplot, alone on the search path: it logs one line per
// start with its arguments and the text of the script it was given, so a
// test sees whether and how gnuplot was run, and then acts as told (by
// default it draws the picture).
class FakeGnuplot {
public:
    explicit FakeGnuplot(const std::string& dir, const std::string& action = drawing())
        : bin_(dir), log_(dir + "/calls.log"), copies_(dir + "/copies.log"), path_(dir) {
        const std::string script = bin_ + "/gnuplot";
        writeFile(script, "#!/bin/sh\necho \"$#:$1\" >> '" + log_ + "'\n" +
                              "while IFS= read -r line; do printf '%s\\n' \"$line\"; done < \"$1\" >> '" + copies_ +
                              "'\n" + action);
        chmod(script.c_str(), 0755);
    }
    // One line "count:script" per start, the script being the one whose
    // hidden copy was the first argument; empty when never started.
    std::string calls() const {
        std::string result;
        for (const std::string& line : lines()) {
            const std::size_t colon = line.find(':');
            result += line.substr(0, colon + 1) + scriptOfCopy(line.substr(colon + 1)) + "\n";
        }
        return result;
    }
    // The first argument of every start.
    std::vector<std::string> arguments() const {
        std::vector<std::string> result;
        for (const std::string& line : lines()) result.push_back(line.substr(line.find(':') + 1));
        return result;
    }
    // The texts of the scripts gnuplot was given, one after the other.
    std::string copies() const { return fileExists(copies_) ? readFile(copies_) : std::string(); }

private:
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream log(fileExists(log_) ? readFile(log_) : std::string());
        for (std::string line; std::getline(log, line);) result.push_back(line);
        return result;
    }

    std::string bin_;
    std::string log_;
    std::string copies_;
    SearchPath path_;
};

// A work folder for the outputs and a second one for the gnuplot stand-in, so
// that the output folder holds nothing but what the plotter writes.
struct PlotFixture {
    TempDir out;
    TempDir bin;
    FakeGnuplot gnuplot{bin.path()};
    std::string file(const std::string& name) const { return out.file(name); }
};

// The directory holding the real gnuplot, or empty.
inline std::string realGnuplotDir() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::string();
    std::istringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        if (access((dir + "/gnuplot").c_str(), X_OK) == 0) return dir;
    }
    return std::string();
}

// The files of the picture of the script `name` as the stand-in draws them,
// with their contents: the output file (name and extension) and, for
// epslatex, the eps picture. `plain` is the name as the script gives it.
inline std::map<std::string, std::string> standInPicture(const std::string& name, const std::string& extension,
                                                  const std::string& plain) {
    if (extension == ".pdf") return {{name + ".pdf", kStandInPdf}};
    if (extension == ".png") return {{name + ".png", kStandInPng}};
    if (extension == ".ps") return {{name + ".ps", standInPs(plain + ".ps")}};
    return {{name + ".tex", standInTex(plain)}, {name + ".eps", standInEps(plain + ".tex")}};
}

// The last parts of the names of the files, with `more` added, sorted.
inline std::vector<std::string> baseNames(const std::map<std::string, std::string>& files, std::vector<std::string> more) {
    for (const auto& file : files) more.push_back(file.first.substr(file.first.rfind('/') + 1));
    std::sort(more.begin(), more.end());
    return more;
}

// The names in a folder that start with a dot: hidden files left behind.
inline std::vector<std::string> hiddenFilesIn(const std::string& dir) {
    std::vector<std::string> hidden;
    for (const std::string& name : filesIn(dir))
        if (name[0] == '.') hidden.push_back(name);
    return hidden;
}

}  // namespace plottest

#endif
