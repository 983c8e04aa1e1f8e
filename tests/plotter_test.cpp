// The plotter: tables, gnuplot data files and scripts compared byte for byte,
// the start of gnuplot, the refusals, the loading of model files, and names
// that reach gnuplot as plain files (the drawing of the pictures whole:
// picture_test.cpp).
//
// The processes (plot_test_util.h) are small enough to derive every value by hand:
//   - the trace 0.01, 0.05, 0.09, 0.13: evenly spaced, so its autocorrelations
//     are those of 1, 2, 3, 4 (deviations -1.5, -0.5, 0.5, 1.5 times 0.04):
//     lag 0: 1; lag 1: 1.25 / (2 * 5/3) = 0.375; lag 2: -1.5 / (5/3) = -0.9.
//     Moments: m1 = 0.28 / 4 = 0.07, m2 = 0.0276 / 4 = 0.0069,
//     m3 = 0.003052 / 4 = 0.000763. Joint moments over the 3 neighbour pairs:
//     (1,1) = 0.0167 / 3 = 0.00556667, (2,2) = 1.5739e-4 / 3 = 5.24633e-05;
//   - the exponential law of rate 2 as a distribution process: autocorrelations
//     1, 0, 0, ...; moments k! / 2^k = 0.5, 0.5, 0.75; F(x) = 1 - exp(-2x),
//     f(x) = 2 exp(-2x); log-likelihood of the trace 4 ln 2 - 2 * 0.28;
//   - the one-phase CPH of rate 1 (an exponential law of rate 1): moments k! =
//     1, 2, 6; as an arrival process a Poisson process, so its joint moments
//     are i! j! (diagonal 1, 4) and its log-likelihood of the trace is -0.28.
// Numbers of six significant digits or six decimals are far from a rounding
// boundary in every case below, so the last bits of a computation do not
// change the text.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/matrix.h"
#include "library_test_util.h"
#include "plot/plotter.h"
#include "plot_test_util.h"
#include "process/cph.h"
#include "process/dist.h"
#include "process/maps.h"
#include "process/mep.h"
#include "process/trace.h"
#include "test_util.h"

using plottest::baseNames;
using plottest::exponential2;
using plottest::FakeGnuplot;
using plottest::drawing;
using plottest::filesIn;
using plottest::hiddenFilesIn;
using plottest::kStandInPng;
using plottest::onePhaseCph;
using plottest::PlotFixture;
using plottest::ProcessList;
using plottest::realGnuplotDir;
using plottest::SearchPath;
using plottest::smallTrace;
using plottest::standInPicture;
using plottest::threeProcesses;
using tarvex::CPH;
using tarvex::DistProcess;
using tarvex::Exponential;
using tarvex::Matrix;
using tarvex::Plotter;
using tarvex::Process;
using tarvex::Trace;
using tarvex::Vector;
using testutil::expectError;
using testutil::fileExists;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

std::string fixed6(double x) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(6) << x;
    return s.str();
}

// The terminal lines and picture extensions of the graphic formats; any
// format that is not one of the named ones draws a pdf.
struct Terminal {
    const char* format;
    const char* line;
    const char* extension;
};

const Terminal kTerminals[] = {
    {"ps", "set terminal postscript enhanced color landscape \"Times-Roman\" 18\n", ".ps"},
    {"png", "set terminal png size 1024,768\n", ".png"},
    {"epslatex", "set terminal epslatex color colortext\n", ".tex"},
    {"pdf", "set terminal pdf\n", ".pdf"},
    {"svg", "set terminal pdf\n", ".pdf"},
};

// Replaces the first `from` in `text` by `to`.
std::string replacedOnce(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A two-line template: the lines, each with its newline, and one more newline
// go between the output line and the plot line.
const char* const kTemplateLines = "set grid\nset key left top\n";

}  // namespace

// ---------------------------------------------------------------------------
// Options and labels

TEST(Plotter, OptionsStartWithTheirDefaults) {
    Plotter p;
    EXPECT_EQ(p.getOption("format"), "ps");
    EXPECT_EQ(p.getOption("linewidth"), "3");
    EXPECT_EQ(p.getOption("template"), "");
    EXPECT_EQ(p.getOption("relative"), "true");
    EXPECT_EQ(p.getOption("colour"), "");

    // Keys are compared lower-cased; a new value replaces the old one.
    p.setOption("Format", "png");
    EXPECT_EQ(p.getOption("FORMAT"), "png");
    p.setOption("format", "latex");
    EXPECT_EQ(p.getOption("format"), "latex");
    p.initDefaults();
    EXPECT_EQ(p.getOption("format"), "ps");
}

TEST(Plotter, CompleteNamesLabelsUnlabeledEntries) {
    Plotter owner(ProcessList{{smallTrace(), ""}, {onePhaseCph(), ""}, {exponential2(), "mine"}, {smallTrace(), ""}});
    // The static form on a list of the same kinds: description, and the
    // index after the description of a trace.
    Trace t(std::vector<double>{1.0});
    CPH c(Matrix({{-1.0}}), Vector(std::vector<double>{1.0}, true));
    DistProcess d(new Exponential(1.0));
    const ProcessList named = Plotter::completeNames(ProcessList{{&t, ""}, {&c, ""}, {&d, "mine"}, {&t, ""}});
    ASSERT_EQ(named.size(), 4u);
    EXPECT_EQ(named[0].second, "Trace0");
    EXPECT_EQ(named[1].second, "CPH(1)");
    EXPECT_EQ(named[2].second, "mine");
    EXPECT_EQ(named[3].second, "Trace3");
    EXPECT_EQ(named[1].first, &c);

    // The member form replaces the plotter's labels, as a table shows.
    TempDir dir;
    owner.completeNames();
    owner.setOption("format", "txt");
    owner.plot_autocorrelations(1, 1, dir.file("ac"));
    EXPECT_EQ(readFile(dir.file("ac.txt")),
              "lag \t Trace0 \t CPH(1) \t mine \t Trace3\n"
              "1 \t 0.375000 \t 0.000000 \t 0.000000 \t 0.375000\n"
              "\n");
}

TEST(Plotter, TemplateIsEveryLineWithANewline) {
    TempDir dir;
    writeFile(dir.file("t.gp"), "set grid\nset key left");  // the last line has no newline
    EXPECT_EQ(Plotter::loadGnuplotTemplate(dir.file("t.gp")), "set grid\nset key left\n");
    writeFile(dir.file("empty.gp"), "");
    EXPECT_EQ(Plotter::loadGnuplotTemplate(dir.file("empty.gp")), "");
    expectError([&] { Plotter::loadGnuplotTemplate(dir.file("missing.gp")); }, "plotter", "Cannot open file.");
    expectError([&] { Plotter::loadGnuplotTemplate(dir.path()); }, "plotter", "Cannot open file.");
}

// ---------------------------------------------------------------------------
// Autocorrelations

TEST(Plotter, AutocorrelationTables) {
    TempDir dir;
    Plotter p(threeProcesses());
    p.setOption("format", "latex");
    p.plot_autocorrelations(0, 2, dir.file("ac"));
    EXPECT_EQ(readFile(dir.file("ac.tex")),
              "\\begin{tabular}[t]{|r|rrr|}\n"
              "\\hline\n"
              "\\textbf{lag} & \\textbf{trace} & \\textbf{exp} & \\textbf{cph}\\\\\n"
              " \\hline\n"
              "0 & 1.000000 & 1.000000 & 1.000000\\\\\n"
              "1 & 0.375000 & 0.000000 & 0.000000\\\\\n"
              "2 & -0.900000 & 0.000000 & 0.000000\\\\\n"
              "\\hline\n"
              "\\end{tabular}\n");
    p.setOption("format", "txt");
    p.plot_autocorrelations(1, 2, dir.file("ac"));
    EXPECT_EQ(readFile(dir.file("ac.txt")),
              "lag \t trace \t exp \t cph\n"
              "1 \t 0.375000 \t 0.000000 \t 0.000000\n"
              "2 \t -0.900000 \t 0.000000 \t 0.000000\n"
              "\n");
    // Tables start no gnuplot and write nothing else.
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"ac.tex", "ac.txt"}));
}

TEST(Plotter, AutocorrelationScriptsInEveryFormat) {
    for (const Terminal& t : kTerminals) {
        for (bool withTemplate : {false, true}) {
            SCOPED_TRACE(std::string(t.format) + (withTemplate ? " with template" : " without template"));
            PlotFixture f;
            const std::string name = f.file("ac");
            Plotter p(threeProcesses());
            p.setOption("format", t.format);
            if (withTemplate) {
                writeFile(f.bin.file("t.gp"), kTemplateLines);
                p.setOption("template", f.bin.file("t.gp"));
            }
            p.setOption("linewidth", "2");
            p.plot_autocorrelations(1, 2, name);

            EXPECT_EQ(readFile(name + ".dat"), "1\t0.375\t0\t0\t\n2\t-0.9\t0\t0\t\n");
            const std::string expected =
                std::string("set title \"Autocorrelations for lags 1-2\"\n"
                            "set xlabel \"lag\"\n"
                            "set xrange [1:2]\n"
                            "set border\n"
                            "set style data lines\n"
                            "set ylabel \"autocorrelation\"\n") +
                t.line + "set output \"" + name + t.extension + "\"\n" +
                (withTemplate ? std::string(kTemplateLines) + "\n" : std::string()) + "plot \"" + name +
                ".dat\" using 1:2 title \"trace\" lw 2, \"" + name + ".dat\" using 1:3 title \"exp\" lw 2, \"" +
                name + ".dat\" using 1:4 title \"cph\" lw 2\n";
            EXPECT_EQ(readFile(name), expected);
            EXPECT_EQ(f.gnuplot.calls(), "1:" + name + "\n");
            // gnuplot ran on a hidden copy of the script that draws into a
            // hidden picture beside the final one.
            ASSERT_EQ(f.gnuplot.arguments().size(), 1u);
            const std::string copy = f.gnuplot.arguments()[0];
            EXPECT_EQ(f.gnuplot.copies(), replacedOnce(expected, "set output \"" + name + t.extension + "\"",
                                                       "set output \"" + copy + t.extension + "\""));
            // The stand-in's picture, under its final name and with that name
            // in it, is the only file besides the plotter's: no hidden file
            // is left.
            const std::map<std::string, std::string> picture = standInPicture(name, t.extension, name);
            EXPECT_EQ(filesIn(f.out.path()), baseNames(picture, {"ac", "ac.dat"}));
            for (const auto& file : picture) EXPECT_EQ(readFile(file.first), file.second) << file.first;
        }
    }
}

TEST(Plotter, PictureOutputsAreTheFilesADrawingMakes) {
    // What pictureOutputs lists, which a program checks before its work, is
    // what a drawing makes: while gnuplot runs, the hidden files beside the
    // script are its stem followed by the hidden extensions of the script;
    // afterwards the folder holds the data file and the outputs listed.
    for (const Terminal& t : kTerminals) {
        SCOPED_TRACE(t.format);
        TempDir out;
        TempDir bin;
        const std::string log = bin.file("hidden.log");
        const FakeGnuplot gnuplot(bin.path(), "for f in \"${1%/*}\"/.*; do case \"${f##*/}\" in .|..) ;; *) "
                                              "printf '%s\\n' \"${f##*/}\" >> '" + log + "';; esac; done\n" +
                                                  drawing());
        const std::string name = out.file("ac");
        Plotter p(threeProcesses());
        p.setOption("format", t.format);
        p.plot_autocorrelations(1, 2, name);

        const std::vector<tarvex::PlannedOutput> outputs = Plotter::pictureOutputs(name, t.format);
        ASSERT_FALSE(outputs.empty());
        EXPECT_EQ(outputs[0].file, name);
        ASSERT_EQ(gnuplot.arguments().size(), 1u);
        const std::string stem = gnuplot.arguments()[0];
        std::vector<std::string> hidden;
        for (const std::string& extension : outputs[0].hiddenExtensions)
            hidden.push_back(stem.substr(stem.rfind('/') + 1) + extension);
        std::sort(hidden.begin(), hidden.end());
        std::vector<std::string> listed;
        std::istringstream lines(fileExists(log) ? readFile(log) : std::string());
        for (std::string line; std::getline(lines, line);) listed.push_back(line);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, hidden);

        std::vector<std::string> written = {"ac.dat"};
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            written.push_back(outputs[i].file.substr(outputs[i].file.rfind('/') + 1));
            if (i > 0) {
                EXPECT_TRUE(outputs[i].hiddenExtensions.empty()) << outputs[i].file;
            }
        }
        std::sort(written.begin(), written.end());
        EXPECT_EQ(filesIn(out.path()), written);
    }
}

TEST(Plotter, AutocorrelationOfOneLagWidensTheRange) {
    PlotFixture f;
    Plotter p(ProcessList{{exponential2(), "exp"}});
    p.setOption("format", "png");
    p.plot_autocorrelations(0, 0, f.file("ac"));
    EXPECT_EQ(readFile(f.file("ac.dat")), "0\t1\t\n");
    EXPECT_EQ(readFile(f.file("ac")),
              "set title \"Autocorrelations for lags 0-0\"\n"
              "set xlabel \"lag\"\n"
              "set xrange [-1:1]\n"
              "set border\n"
              "set style data linespoints\n"
              "set ylabel \"autocorrelation\"\n"
              "set terminal png size 1024,768\n"
              "set output \"" + f.file("ac") + ".png\"\n"
              "plot \"" + f.file("ac") + ".dat\" using 1:2 title \"exp\" lw 3\n");
}

// ---------------------------------------------------------------------------
// Distribution functions

namespace {

// The data file of the exponential law of rate 2 over [0, hi]: its
// tabulation starts at 0.0001 (the exponential family is not evaluated at 0)
// and adds (hi - 0.0001) / 1000 while x <= hi.
std::string exponentialData(const std::string& kind, double hi) {
    std::ostringstream s;
    const double lo = 0.0001;
    const double step = (hi - lo) / 1000;
    for (double x = lo; x <= hi; x += step) {
        const double F = 1.0 - std::exp(-2.0 * x);
        const double y = kind == "cdf" ? F : kind == "ccdf" ? 1.0 - F : 2.0 * std::exp(-2.0 * x);
        s << x << '\t' << y << '\n';
    }
    return s.str();
}

// The data file of the one-phase CPH of rate 1 over [0, hi], hi a multiple of
// 0.001: the phase-type grid runs from 0 in steps of 0.001 up to one step past
// hi; at 0 the cdf is 0 (left out of the file), the ccdf 1 and the density 1.
std::string cphData(const std::string& kind, unsigned int lastStep) {
    std::ostringstream s;
    if (kind != "cdf") s << 0 << '\t' << 1 << '\n';
    for (unsigned int i = 1; i <= lastStep; ++i) {
        const double x = i / 1000.0;
        const double y = kind == "cdf" ? 1.0 - std::exp(-x) : std::exp(-x);
        s << x << '\t' << y << '\n';
    }
    return s.str();
}

}  // namespace

TEST(Plotter, DistributionScriptsAndDataFiles) {
    // Over [0, 0.16] the trace's histogram has four bins of width 0.04 with
    // one value each: cdf 0.25, 0.5, 0.75, 1 at their right ends, density
    // 1 / (4 * 0.04) = 6.25 on each bin (two points per bin and a closing
    // point at 0.16). Largest y: cdf and ccdf 1 (yrange to 1.01), pdf 6.25
    // (yrange to 6.3125).
    struct Case {
        const char* kind;
        const char* title;
        const char* ylabel;
        const char* trace;
        const char* ymax;
    };
    const Case cases[] = {
        {"cdf", "cumulative distribution function", "distribution", "0.04\t0.25\n0.08\t0.5\n0.12\t0.75\n0.16\t1\n",
         "1.01"},
        {"ccdf", "complementary cumulative distribution function", "distribution",
         "0\t1\n0.04\t0.75\n0.08\t0.5\n0.12\t0.25\n0.16\t0\n", "1.01"},
        {"pdf", "probability density function", "density",
         "0\t6.25\n0.04\t6.25\n0.04\t6.25\n0.08\t6.25\n0.08\t6.25\n0.12\t6.25\n0.12\t6.25\n0.16\t6.25\n0.16\t6.25\n",
         "6.3125"},
    };
    for (const Case& c : cases) {
        for (bool withTemplate : {false, true}) {
            for (const Terminal& t : kTerminals) {
                SCOPED_TRACE(std::string(c.kind) + " " + t.format + (withTemplate ? " with template" : ""));
                PlotFixture f;
                const std::string name = f.file("d");
                Plotter p(threeProcesses());
                p.setOption("format", t.format);
                if (withTemplate) {
                    writeFile(f.bin.file("t.gp"), kTemplateLines);
                    p.setOption("template", f.bin.file("t.gp"));
                }
                const std::string kind = c.kind;
                if (kind == "cdf") p.plot_cdf(name, 0, 0.16);
                if (kind == "ccdf") p.plot_ccdf(name, 0, 0.16);
                if (kind == "pdf") p.plot_pdf(name, 0, 0.16);

                EXPECT_EQ(readFile(name + "_Trace_0.dat"), c.trace);
                EXPECT_EQ(readFile(name + "_Dist_1.dat"), exponentialData(kind, 0.16));
                // 0.16 / 0.001 is exactly 160: the grid ends at 0.161.
                EXPECT_EQ(readFile(name + "_CPH_2.dat"), cphData(kind, 161));
                const std::string expected =
                    std::string("set title \"") + c.title + "\"\n" + "set xlabel \"t\"\n" + "set border\n" +
                    "set style data lines\n" + "set ylabel \"" + c.ylabel + "\"\n" + "set yrange [0:" + c.ymax +
                    "]\n" + t.line + "set output \"" + name + t.extension + "\"\n" +
                    (withTemplate ? std::string(kTemplateLines) + "\n" : std::string()) + "plot \"" + name +
                    "_Trace_0.dat\" using 1:2 title \"trace\" lw 3, \"" + name +
                    "_Dist_1.dat\" using 1:2 title \"exp\" lw 3, \"" + name +
                    "_CPH_2.dat\" using 1:2 title \"cph\" lw 3\n";
                EXPECT_EQ(readFile(name), expected);
                EXPECT_EQ(f.gnuplot.calls(), "1:" + name + "\n");
                // The data files are those that distributionDataFiles names
                // for the kinds of the curves, beside the script and picture.
                const std::vector<std::string> data = Plotter::distributionDataFiles(name, {"Trace", "Dist", "CPH"});
                EXPECT_EQ(data, (std::vector<std::string>{name + "_Trace_0.dat", name + "_Dist_1.dat",
                                                          name + "_CPH_2.dat"}));
                std::vector<std::string> written = {"d"};
                for (const std::string& file : data) written.push_back(file.substr(f.out.path().size() + 1));
                const std::map<std::string, std::string> picture = standInPicture(name, t.extension, name);
                EXPECT_EQ(filesIn(f.out.path()), baseNames(picture, written));
                for (const auto& file : picture) EXPECT_EQ(readFile(file.first), file.second) << file.first;
            }
        }
    }
}

TEST(Plotter, DistributionOfOnePointAndSmallRange) {
    // The CPH alone over [0, 0.002] (0.002 / 0.001 is exactly 2): grid points
    // 0.001, 0.002, 0.003 with F = 1 - exp(-x) = 0.0009995, 0.001998,
    // 0.0029955; the largest value 0.0029955 gives the yrange end
    // 0.0029955 * 1.01 = 0.00302546.
    PlotFixture f;
    Plotter p(ProcessList{{onePhaseCph(), "cph"}});
    p.setOption("format", "pdf");
    p.plot_cdf(f.file("c"), 0, 0.002);
    EXPECT_EQ(readFile(f.file("c_CPH_0.dat")), "0.001\t0.0009995\n0.002\t0.001998\n0.003\t0.0029955\n");
    EXPECT_NE(readFile(f.file("c")).find("set style data lines\nset ylabel \"distribution\"\n"
                                         "set yrange [0:0.00302546]\n"),
              std::string::npos);

    // A single point: the exponential law at 1 only, F(1) = 1 - exp(-2) =
    // 0.864665, drawn with points.
    Plotter q(ProcessList{{exponential2(), "exp"}});
    q.setOption("format", "pdf");
    q.plot_cdf(f.file("one"), 1, 1);
    EXPECT_EQ(readFile(f.file("one_Dist_0.dat")), "1\t0.864665\n");
    EXPECT_NE(readFile(f.file("one")).find("set style data linespoints\n"), std::string::npos);
}

TEST(Plotter, DistributionThatIsZeroEverywhereGetsAUnitRange) {
    // Over [0, 0.002] the trace has no bin (0.002 < 0.04): its cdf is the
    // single point (0, 0) and its density the single point (0, 0), so both
    // data files are empty and every y is 0.
    for (const char* kind : {"cdf", "pdf"}) {
        SCOPED_TRACE(kind);
        PlotFixture f;
        Plotter p(ProcessList{{smallTrace(), "trace"}});
        p.setOption("format", "png");
        if (std::string(kind) == "cdf")
            p.plot_cdf(f.file("z"), 0, 0.002);
        else
            p.plot_pdf(f.file("z"), 0, 0.002);
        EXPECT_EQ(readFile(f.file("z_Trace_0.dat")), "");
        const std::string script = readFile(f.file("z"));
        EXPECT_NE(script.find("set yrange [0:1]\n"), std::string::npos);
        EXPECT_EQ(script.find("[0:0]"), std::string::npos);
    }
}

TEST(Plotter, DistributionTables) {
    // At x = 0.002 (a point of the phase-type grid): trace F = 0 (no value
    // below), density 0; exponential of rate 2: F = 1 - exp(-0.004) =
    // 0.003992, 1 - F = 0.996008, f = 2 exp(-0.004) = 1.992016; CPH of rate 1:
    // F = 1 - exp(-0.002) = 0.001998, 1 - F = 0.998002, f = exp(-0.002) =
    // 0.998002. xmin = xmax gives the step 0.1 and so a single row.
    struct Case {
        const char* kind;
        const char* row;
    };
    const Case cases[] = {
        {"cdf", "0.002000 & 0.000000 & 0.003992 & 0.001998\\\\\n"},
        {"ccdf", "0.002000 & 1.000000 & 0.996008 & 0.998002\\\\\n"},
        {"pdf", "0.002000 & 0.000000 & 1.992016 & 0.998002\\\\\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TempDir dir;
        Plotter p(threeProcesses());
        p.setOption("format", "latex");
        const std::string kind = c.kind;
        if (kind == "cdf") p.plot_cdf(dir.file("t"), 0.002, 0.002);
        if (kind == "ccdf") p.plot_ccdf(dir.file("t"), 0.002, 0.002);
        if (kind == "pdf") p.plot_pdf(dir.file("t"), 0.002, 0.002);
        EXPECT_EQ(readFile(dir.file("t.tex")), std::string("\\begin{tabular}[t]{|r|rrr|}\n"
                                                           "\\hline\n"
                                                           "\\textbf{x} & \\textbf{trace} & \\textbf{exp} & "
                                                           "\\textbf{cph}\\\\\n"
                                                           " \\hline\n") +
                                                   c.row + "\\hline\n\\end{tabular}\n");
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"t.tex"}));
    }
}

TEST(Plotter, DistributionTextTableSteps) {
    // [0, 5/32]: the step 5/32 / 20 = 1/128 is exact, so the rows are
    // x = k/128 for k = 0..20. The trace's F(x) is the share of values below
    // x; its density (a histogram of bin width 1 ending at x) is the same
    // share here. The exponential: F = 1 - exp(-2x), 1 - F, f = 2 exp(-2x).
    const double trace[] = {0.01, 0.05, 0.09, 0.13};
    for (const char* kind : {"cdf", "ccdf", "pdf"}) {
        SCOPED_TRACE(kind);
        const std::string k = kind;
        std::string expected = "x \t trace \t exp\n";
        for (int i = 0; i <= 20; ++i) {
            const double x = i / 128.0;
            double below = 0;
            for (double v : trace) below += v < x ? 0.25 : 0;
            const double F = 1.0 - std::exp(-2.0 * x);
            const double t = k == "ccdf" ? 1.0 - below : below;
            const double e = k == "cdf" ? F : k == "ccdf" ? 1.0 - F : 2.0 * std::exp(-2.0 * x);
            expected += fixed6(x) + " \t " + fixed6(t) + " \t " + fixed6(e) + "\n";
        }
        expected += "\n";
        TempDir dir;
        Plotter p(ProcessList{{smallTrace(), "trace"}, {exponential2(), "exp"}});
        p.setOption("format", "txt");
        if (k == "cdf") p.plot_cdf(dir.file("t"), 0, 5.0 / 32);
        if (k == "ccdf") p.plot_ccdf(dir.file("t"), 0, 5.0 / 32);
        if (k == "pdf") p.plot_pdf(dir.file("t"), 0, 5.0 / 32);
        EXPECT_EQ(readFile(dir.file("t.txt")), expected);
    }

    // [0, 1] with the step 0.05 added up in double: the twentieth sum is
    // just above 1, so there are 20 rows, the last one 0.950000.
    TempDir dir;
    Plotter p(ProcessList{{exponential2(), "exp"}});
    p.setOption("format", "txt");
    p.plot_cdf(dir.file("u"), 0, 1);
    const std::string text = readFile(dir.file("u.txt"));
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(lines, line))
        if (!line.empty() && line != "x \t exp") rows.push_back(line);
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows.back().substr(0, 8), "0.950000");
}

// ---------------------------------------------------------------------------
// Moments and joint moments

TEST(Plotter, MomentTables) {
    TempDir dir;
    Plotter p(threeProcesses());
    p.setOption("format", "latex");
    p.setOption("relative", "false");
    p.plot_moments(1, 3, dir.file("m"));
    EXPECT_EQ(readFile(dir.file("m.tex")),
              "\\begin{tabular}[t]{|r|rrr|}\n"
              "\\hline\n"
              "\\textbf{Moment} & \\textbf{trace} & \\textbf{exp} & \\textbf{cph}\\\\\n"
              " \\hline\n"
              "1 & 0.070000 & 0.500000 & 1.000000\\\\\n"
              "2 & 0.006900 & 0.500000 & 2.000000\\\\\n"
              "3 & 0.000763 & 0.750000 & 6.000000\\\\\n"
              "\\hline\n"
              "\\end{tabular}\n");

    // Relative to the trace: 0.5 / 0.07, 0.5 / 0.0069, 0.75 / 0.000763 and
    // 1 / 0.07, 2 / 0.0069, 6 / 0.000763; the trace has no column. The text
    // table has no empty line at its end.
    p.setOption("format", "txt");
    p.setOption("relative", "true");
    p.plot_moments(1, 3, dir.file("m"));
    EXPECT_EQ(readFile(dir.file("m.txt")),
              "Moment \t exp \t cph\n"
              "1 \t 7.142857 \t 14.285714\n"
              "2 \t 72.463768 \t 289.855072\n"
              "3 \t 982.961992 \t 7863.695937\n");

    // A single process keeps its column whatever "relative" says; the order 0
    // moment is 1.
    Plotter single(ProcessList{{exponential2(), "exp"}});
    single.setOption("format", "txt");
    single.plot_moments(0, 2, dir.file("s"));
    EXPECT_EQ(readFile(dir.file("s.txt")), "Moment \t exp\n0 \t 1.000000\n1 \t 0.500000\n2 \t 0.500000\n");
}

TEST(Plotter, MomentScriptsInEveryFormat) {
    for (const Terminal& t : kTerminals) {
        for (bool withTemplate : {false, true}) {
            SCOPED_TRACE(std::string(t.format) + (withTemplate ? " with template" : ""));
            PlotFixture f;
            const std::string name = f.file("m");
            Plotter p(threeProcesses());
            p.setOption("format", t.format);
            if (withTemplate) {
                writeFile(f.bin.file("t.gp"), kTemplateLines);
                p.setOption("template", f.bin.file("t.gp"));
            }
            p.plot_moments(1, 3, name);
            EXPECT_EQ(readFile(name + ".dat"),
                      "1\t7.14286\t14.2857\t\n2\t72.4638\t289.855\t\n3\t982.962\t7863.7\t\n");
            EXPECT_EQ(readFile(name),
                      std::string("set title \"Moments 1-3\"\n"
                                  "set xlabel \"moment\"\n"
                                  "set xrange [1:3]\n"
                                  "set border\n"
                                  "set style data linespoints\n"
                                  "set ylabel \"\"\n") +
                          t.line + "set output \"" + name + t.extension + "\"\n" +
                          (withTemplate ? std::string(kTemplateLines) + "\n" : std::string()) + "plot \"" + name +
                          ".dat\" using 1:2 title \"exp\" lw 3, \"" + name + ".dat\" using 1:3 title \"cph\" lw 3\n");
            EXPECT_EQ(f.gnuplot.calls(), "1:" + name + "\n");
        }
    }

    // One order widens the range to [-1:1].
    PlotFixture f;
    Plotter p(ProcessList{{onePhaseCph(), "cph"}});
    p.setOption("format", "ps");
    p.plot_moments(0, 0, f.file("m0"));
    EXPECT_EQ(readFile(f.file("m0.dat")), "0\t1\t\n");
    EXPECT_NE(readFile(f.file("m0")).find("set xrange [-1:1]\n"), std::string::npos);
}

TEST(Plotter, JointMomentTablesAndScripts) {
    TempDir dir;
    Plotter p(ProcessList{{smallTrace(), "trace"}, {onePhaseCph(), "cph"}});
    p.setOption("format", "txt");
    p.setOption("relative", "false");
    p.plot_joint_moments(1, 2, dir.file("j"));
    EXPECT_EQ(readFile(dir.file("j.txt")),
              "Joint Moment \t trace \t cph\n"
              "1, 1 \t 0.005567 \t 1.000000\n"
              "2, 2 \t 0.000052 \t 4.000000\n");

    // Relative: 1 / 0.00556667 = 179.640719 and 4 / 5.24633e-05 = 76243.725777.
    p.setOption("format", "latex");
    p.setOption("relative", "true");
    p.plot_joint_moments(1, 2, dir.file("j"));
    EXPECT_EQ(readFile(dir.file("j.tex")),
              "\\begin{tabular}[t]{|r|r|}\n"
              "\\hline\n"
              "\\textbf{Joint Moment} & \\textbf{cph}\\\\\n"
              " \\hline\n"
              "1, 1 & 179.640719\\\\\n"
              "2, 2 & 76243.725777\\\\\n"
              "\\hline\n"
              "\\end{tabular}\n");

    for (bool withTemplate : {false, true}) {
        SCOPED_TRACE(withTemplate ? "with template" : "without template");
        PlotFixture f;
        const std::string name = f.file("j");
        p.setOption("format", "epslatex");
        p.setOption("relative", "false");
        if (withTemplate) {
            writeFile(f.bin.file("t.gp"), kTemplateLines);
            p.setOption("template", f.bin.file("t.gp"));
        } else {
            p.setOption("template", "");
        }
        p.plot_joint_moments(1, 2, name);
        EXPECT_EQ(readFile(name + ".dat"), "1\t0.00556667\t1\t\n2\t5.24633e-05\t4\t\n");
        EXPECT_EQ(readFile(name), std::string("set title \"Joint Moments 1-2\"\n"
                                              "set xlabel \"joint moment\"\n"
                                              "set xrange [1:2]\n"
                                              "set border\n"
                                              "set style data linespoints\n"
                                              "set ylabel \"\"\n"
                                              "set terminal epslatex color colortext\n"
                                              "set output \"") +
                                      name + ".tex\"\n" +
                                      (withTemplate ? std::string(kTemplateLines) + "\n" : std::string()) +
                                      "plot \"" + name + ".dat\" using 1:2 title \"trace\" lw 3, \"" + name +
                                      ".dat\" using 1:3 title \"cph\" lw 3\n");
        EXPECT_EQ(f.gnuplot.calls(), "1:" + name + "\n");
        const std::map<std::string, std::string> picture = standInPicture(name, ".tex", name);
        EXPECT_EQ(filesIn(f.out.path()), baseNames(picture, {"j", "j.dat"}));
        for (const auto& file : picture) EXPECT_EQ(readFile(file.first), file.second) << file.first;
    }

    // A distribution process has no joint moments: its refusal passes through.
    Plotter d(ProcessList{{exponential2(), "exp"}});
    d.setOption("format", "txt");
    expectError([&] { d.plot_joint_moments(1, 2, dir.file("x")); }, "dist",
                "Computation of Joint Moments not supported for Distribution.");
}

// ---------------------------------------------------------------------------
// Likelihood

TEST(Plotter, LikelihoodTables) {
    // Log-likelihoods of the trace: 4 ln 2 - 2 * 0.28 = 2.212589 under the
    // exponential law of rate 2, -0.28 under the CPH of rate 1.
    TempDir dir;
    Plotter p(ProcessList{{exponential2(), "exp"}, {smallTrace(), "trace"}, {onePhaseCph(), "cph"}});
    p.setOption("format", "latex");
    p.plot_likelihood(dir.file("l"));
    EXPECT_EQ(readFile(dir.file("l.tex")),
              "\\begin{tabular}[t]{|r|r|}\n"
              "\\hline\n"
              "\\textbf{Likelihood} & \\textbf{trace}\\\\\n"
              " \\hline\n"
              "exp & 2.212589\\\\\n"
              "cph & -0.280000\\\\\n"
              "\\hline\n"
              "\\end{tabular}\n");
    p.setOption("format", "txt");
    p.plot_likelihood(dir.file("l"));
    EXPECT_EQ(readFile(dir.file("l.txt")), "Likelihood \t trace\nexp \t 2.212589\ncph \t -0.280000\n");

    // Two traces give two columns.
    Plotter two(ProcessList{{smallTrace(), "a"}, {smallTrace(), "b"}, {onePhaseCph(), "cph"}});
    two.setOption("format", "txt");
    two.plot_likelihood(dir.file("two"));
    EXPECT_EQ(readFile(dir.file("two.txt")), "Likelihood \t a \t b\ncph \t -0.280000 \t -0.280000\n");
}

TEST(Plotter, LikelihoodRefusals) {
    PlotFixture f;
    Plotter traces(ProcessList{{smallTrace(), "a"}, {smallTrace(), "b"}});
    Plotter models(ProcessList{{exponential2(), "exp"}});
    for (Plotter* p : {&traces, &models}) {
        p->setOption("format", "txt");
        expectError([&] { p->plot_likelihood(f.file("l")); }, "plotter",
                    "At least one trace and one model are required for likelihood computation.");
    }
    Plotter ps(ProcessList{{smallTrace(), "t"}, {onePhaseCph(), "cph"}});
    expectError([&] { ps.plot_likelihood(f.file("l")); }, "plotter",
                "Only Latex output is supported for likelihood.");
    // The likelihoods come first: a model that has none fails with its own
    // message before the format is looked at.
    Plotter mep(ProcessList{{smallTrace(), "t"},
                            {new tarvex::MEP(Matrix({{-1.0}}), Matrix({{1.0}})), "mep"}});
    expectError([&] { mep.plot_likelihood(f.file("l")); }, "mep", "Not implemented.");
    EXPECT_TRUE(filesIn(f.out.path()).empty());
    EXPECT_EQ(f.gnuplot.calls(), "");
}

// ---------------------------------------------------------------------------
// Refusals

TEST(Plotter, RangesAndEmptyLists) {
    PlotFixture f;
    Plotter empty;
    const std::string n = f.file("x");
    expectError([&] { empty.plot_autocorrelations(0, 1, n); }, "plotter", "No processes to plot.");
    expectError([&] { empty.plot_cdf(n, 0, 1); }, "plotter", "No processes to plot.");
    expectError([&] { empty.plot_moments(0, 1, n); }, "plotter", "No processes to plot.");
    expectError([&] { empty.plot_joint_moments(0, 1, n); }, "plotter", "No processes to plot.");

    Plotter p(threeProcesses());
    expectError([&] { p.plot_autocorrelations(2, 1, n); }, "plotter", "Invalid range for autocorrelation.");
    expectError([&] { p.plot_moments(2, 1, n); }, "plotter", "Invalid range for moments.");
    expectError([&] { p.plot_joint_moments(2, 1, n); }, "plotter", "Invalid range for moments.");
    for (const char* format : {"ps", "txt"}) {
        p.setOption("format", format);
        expectError([&] { p.plot_pdf(n, 1, 0.5); }, "plotter", "Invalid range for distribution.");
        // Bounds that are not finite would never end the table's walk.
        expectError([&] { p.plot_cdf(n, 0, HUGE_VAL); }, "plotter", "Invalid range for distribution.");
        expectError([&] { p.plot_cdf(n, std::nan(""), 1); }, "plotter", "Invalid range for distribution.");
    }
    expectError([&] { Plotter::plot_distribution("cdf2", ProcessList{{nullptr, "x"}}, n, "ps", 0, 1, 3, ""); },
                "plotter", "Unknown distribution function.");
    EXPECT_TRUE(filesIn(f.out.path()).empty());
    EXPECT_EQ(f.gnuplot.calls(), "");
}

TEST(Plotter, DistributionTableOfAHugeSinglePointEnds) {
    // At 1e20 the step 0.1 does not change x: the table has the one row.
    TempDir dir;
    Plotter p(ProcessList{{exponential2(), "exp"}});
    p.setOption("format", "txt");
    p.plot_cdf(dir.file("h"), 1e20, 1e20);
    EXPECT_EQ(readFile(dir.file("h.txt")), "x \t exp\n100000000000000000000.000000 \t 1.000000\n\n");
}

TEST(Plotter, UnsafeCharactersInNamesAndLabelsAreRefused) {
    const std::string bad[] = {"a\"b", "a`b", "a\\b", "a\nb", "a\rb"};
    // Each of the script-writing operations, with the name or a label at fault.
    const std::vector<std::pair<std::string, std::function<void(Plotter&, const std::string&)> > > operations = {
        {"autocorrelations", [](Plotter& p, const std::string& n) { p.plot_autocorrelations(1, 2, n); }},
        {"cdf", [](Plotter& p, const std::string& n) { p.plot_cdf(n, 0, 0.16); }},
        {"ccdf", [](Plotter& p, const std::string& n) { p.plot_ccdf(n, 0, 0.16); }},
        {"pdf", [](Plotter& p, const std::string& n) { p.plot_pdf(n, 0, 0.16); }},
        {"moments", [](Plotter& p, const std::string& n) { p.plot_moments(1, 2, n); }},
        {"joint moments", [](Plotter& p, const std::string& n) { p.plot_joint_moments(1, 2, n); }},
    };
    // Nothing is written by any refusal, so one output folder serves them all.
    PlotFixture f;
    for (const auto& op : operations) {
        for (const std::string& text : bad) {
            for (bool inLabel : {false, true}) {
                SCOPED_TRACE(op.first + (inLabel ? " label " : " name ") + testing::PrintToString(text));
                Plotter p(ProcessList{{smallTrace(), "trace"}, {onePhaseCph(), inLabel ? text : "cph"}});
                p.setOption("format", "png");
                const std::string name = inLabel ? f.file("ok") : f.file(text);
                expectError([&] { op.second(p, name); }, "plotter", "Invalid character in plot name or label.");
                EXPECT_TRUE(filesIn(f.out.path()).empty());
                EXPECT_EQ(f.gnuplot.calls(), "");
            }
        }
    }

    // A label that would call a shell command from inside the title.
    Plotter p(ProcessList{{smallTrace(), "\" . system(\"touch " + f.file("owned") + "\") . \""}});
    p.setOption("format", "pdf");
    expectError([&] { p.plot_autocorrelations(1, 2, f.file("ac")); }, "plotter",
                "Invalid character in plot name or label.");
    EXPECT_TRUE(filesIn(f.out.path()).empty());

    // Tables are no gnuplot strings: a LaTeX label keeps its backslash.
    Plotter latex(ProcessList{{exponential2(), "$\\lambda=2$"}});
    latex.setOption("format", "latex");
    latex.plot_autocorrelations(1, 1, f.file("t"));
    EXPECT_NE(readFile(f.file("t.tex")).find("\\textbf{$\\lambda=2$}"), std::string::npos);
    EXPECT_EQ(f.gnuplot.calls(), "");
}

namespace {

// Makes a folder the working folder for the life of the object.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder) {
        if (getcwd(previous_, sizeof previous_) == nullptr || chdir(folder.c_str()) != 0)
            throw std::runtime_error("cannot change the working folder");
    }
    ~WorkingFolder() {
        if (chdir(previous_) != 0) std::abort();
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    char previous_[4096];
};

// Every file under a folder, as paths relative to it, sorted.
std::vector<std::string> filesUnder(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) names.push_back(std::filesystem::relative(entry.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Relative plot names whose first characters mean something else to gnuplot
// than a file: a pipe to a command ("|"), the output of a command ("<"), a
// datablock ("$"), a shell command in some versions ("!"), the standard
// input or an option ("-"), a pseudo file ("+"), the home folder ("~/").
const char* const kSpecialNames[] = {"|touch owned #", "<touch owned #", "$x", "!touch owned", "-x", "+", "~/x"};

}  // namespace

TEST(Plotter, RelativeNamesReachGnuplotAsPlainFiles) {
    // In the scripts and on gnuplot's command line a relative name gets "./"
    // in front; the files keep the name as given. A name that starts with
    // "./" already is left alone (absolute names: every other test).
    std::vector<std::string> names(std::begin(kSpecialNames), std::end(kSpecialNames));
    names.push_back("ac");
    names.push_back("sub/ac");
    names.push_back("./ac");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        PlotFixture f;
        ASSERT_EQ(mkdir(f.file("~").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(f.file("sub").c_str(), 0755), 0);
        const std::string plain = name.compare(0, 2, "./") == 0 ? name : "./" + name;
        WorkingFolder here(f.out.path());
        Plotter p(ProcessList{{smallTrace(), "trace"}});
        p.setOption("format", "png");
        p.plot_autocorrelations(1, 2, name);
        std::string script = readFile(name);
        EXPECT_NE(script.find("set output \"" + plain + ".png\"\nplot \"" + plain + ".dat\" using 1:2"),
                  std::string::npos)
            << script;
        p.plot_cdf(name + "c", 0, 0.16);
        script = readFile(name + "c");
        EXPECT_NE(script.find("set output \"" + plain + "c.png\"\nplot \"" + plain + "c_Trace_0.dat\" using 1:2"),
                  std::string::npos)
            << script;
        // The PostScript picture's title and the LaTeX text's reference to
        // the eps name the files as the script does.
        p.setOption("format", "ps");
        p.plot_autocorrelations(1, 2, name + "p");
        p.setOption("format", "epslatex");
        p.plot_autocorrelations(1, 2, name + "e");
        EXPECT_EQ(f.gnuplot.calls(), "1:" + plain + "\n1:" + plain + "c\n1:" + plain + "p\n1:" + plain + "e\n");
        // The stand-in drew through the plain names: every picture is where
        // the name says.
        EXPECT_EQ(readFile(name + ".png"), kStandInPng);
        EXPECT_EQ(readFile(name + "c.png"), kStandInPng);
        for (const auto& file : standInPicture(name + "p", ".ps", plain + "p"))
            EXPECT_EQ(readFile(file.first), file.second);
        for (const auto& file : standInPicture(name + "e", ".tex", plain + "e"))
            EXPECT_EQ(readFile(file.first), file.second);
        EXPECT_TRUE(hiddenFilesIn(f.out.path()).empty());
        EXPECT_TRUE(hiddenFilesIn(f.file("sub")).empty());
    }
}

TEST(Plotter, RealGnuplotRunsNothingFromANameAndDrawsEveryPicture) {
    const std::string gnuplotDir = realGnuplotDir();
    if (gnuplotDir.empty()) GTEST_SKIP() << "gnuplot is not on the search path";
    for (const std::string name : kSpecialNames) {
        SCOPED_TRACE(name);
        TempDir dir;
        TempDir home;
        ASSERT_EQ(mkdir(dir.file("~").c_str(), 0755), 0);
        SearchPath path(gnuplotDir);
        // gnuplot would put "~/x" into this home folder.
        const char* oldHome = std::getenv("HOME");
        const std::string savedHome = oldHome ? oldHome : "";
        setenv("HOME", home.path().c_str(), 1);
        {
            WorkingFolder here(dir.path());
            Plotter p(threeProcesses());
            p.setOption("format", "pdf");
            p.plot_autocorrelations(1, 2, name + ".ac");
            p.plot_cdf(name + ".cdf", 0, 0.16);
            p.plot_moments(1, 3, name + ".m");
        }
        if (oldHome)
            setenv("HOME", savedHome.c_str(), 1);
        else
            unsetenv("HOME");
        // Exactly the scripts, the data files and the pictures: no file made
        // by a command, nothing in the home folder.
        std::vector<std::string> expected;
        for (const char* file : {".ac", ".ac.dat", ".ac.pdf", ".cdf", ".cdf_Trace_0.dat", ".cdf_Dist_1.dat",
                                 ".cdf_CPH_2.dat", ".cdf.pdf", ".m", ".m.dat", ".m.pdf"})
            expected.push_back(name + file);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(filesUnder(dir.path()), expected);
        EXPECT_TRUE(filesUnder(home.path()).empty());
        for (const char* picture : {".ac.pdf", ".cdf.pdf", ".m.pdf"}) {
            const std::string bytes = readFile(dir.file(name + picture));
            EXPECT_GT(bytes.size(), 1000u) << picture;
            EXPECT_EQ(bytes.compare(0, 4, "%PDF"), 0) << picture;
        }
    }
}

TEST(Plotter, OutputThatCannotBeCreatedIsAnError) {
    PlotFixture f;
    const std::string name = f.file("missing/ac");
    // The first file each plot writes is named: a table, or for a gnuplot
    // output the data file (that of the first curve, the trace, for the
    // distribution function).
    const auto cannotWrite = [&](const std::string& suffix) {
        return "Cannot write the file \"" + name + suffix + "\": the folder does not exist.";
    };
    Plotter p(threeProcesses());
    struct Case {
        const char* format;
        const char* columns;  // the file of the autocorrelations and of the moments
        const char* cdf;      // the file of the distribution function
    };
    for (const Case& c : {Case{"png", ".dat", "_Trace_0.dat"}, Case{"latex", ".tex", ".tex"},
                          Case{"txt", ".txt", ".txt"}}) {
        SCOPED_TRACE(c.format);
        p.setOption("format", c.format);
        expectError([&] { p.plot_autocorrelations(1, 2, name); }, "plotter", cannotWrite(c.columns));
        expectError([&] { p.plot_cdf(name, 0, 0.16); }, "plotter", cannotWrite(c.cdf));
        expectError([&] { p.plot_moments(1, 2, name); }, "plotter", cannotWrite(c.columns));
    }
    p.setOption("format", "txt");
    expectError([&] { p.plot_likelihood(name); }, "plotter", cannotWrite(".txt"));
    EXPECT_TRUE(filesIn(f.out.path()).empty());
    EXPECT_EQ(f.gnuplot.calls(), "");

    // A template that cannot be read stops the plot before any file.
    p.setOption("format", "png");
    p.setOption("template", f.file("no-template.gp"));
    expectError([&] { p.plot_autocorrelations(1, 2, f.file("ac")); }, "plotter", "Cannot open file.");
    EXPECT_TRUE(filesIn(f.out.path()).empty());
    EXPECT_EQ(f.gnuplot.calls(), "");
}

TEST(Plotter, AFileOnAFullDeviceIsNamedWithTheCause) {
    // Each kind of file a plot writes, a link to /dev/full named like it: a
    // table, a data file, a script (gnuplot is then not started) and a
    // picture (drawn whole into its hidden file, which cannot then replace
    // it). The error names the file and the system's cause; the link stays
    // and no hidden file is left.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this machine";
    struct Case {
        const char* format;
        const char* full;  // the file, as an extension of the plot's name, that is the link
        const char* calls; // the starts of gnuplot
    };
    const Case cases[] = {
        {"txt", ".txt", ""},
        {"latex", ".tex", ""},
        {"png", ".dat", ""},
        {"png", "", ""},
        {"png", ".png", "1:@\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.full);
        PlotFixture f;
        const std::string name = f.file("ac");
        ASSERT_EQ(symlink("/dev/full", (name + c.full).c_str()), 0);
        Plotter p(threeProcesses());
        p.setOption("format", c.format);
        expectError([&] { p.plot_autocorrelations(1, 2, name); }, "plotter",
                    "Cannot write the file \"" + name + c.full + "\": no space left on device.");
        std::string calls = c.calls;
        if (!calls.empty()) calls.replace(calls.find('@'), 1, name);
        EXPECT_EQ(f.gnuplot.calls(), calls);
        char target[32] = {0};
        ASSERT_GT(readlink((name + c.full).c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), "/dev/full");
        for (const std::string& file : filesIn(f.out.path())) EXPECT_NE(file[0], '.') << file;
    }
}

namespace {

// A trace whose autocorrelation list and joint-moment matrix are one shorter
// than asked for: a model that delivers less than the first process.
class ShortTrace : public Trace {
public:
    ShortTrace() : Trace(std::vector<double>{0.01, 0.05, 0.09, 0.13}) {}
    std::vector<double> getAutocorrelations(unsigned int from, unsigned int to) const override {
        std::vector<double> v = Trace::getAutocorrelations(from, to);
        v.pop_back();
        return v;
    }
    Matrix getJointMoments(unsigned int from, unsigned int to) const override {
        return Trace::getJointMoments(from, to - 1);
    }
};

}  // namespace

TEST(Plotter, LaterProcessWithAShorterListIsRefused) {
    for (const char* format : {"png", "txt"}) {
        SCOPED_TRACE(format);
        PlotFixture f;
        Plotter p(ProcessList{{smallTrace(), "trace"}, {new ShortTrace(), "short"}});
        p.setOption("format", format);
        expectError([&] { p.plot_autocorrelations(0, 2, f.file("ac")); }, "plotter",
                    "Invalid range for autocorrelation.");
        expectError([&] { p.plot_joint_moments(1, 2, f.file("jm")); }, "plotter", "Invalid range for moments.");
        EXPECT_TRUE(filesIn(f.out.path()).empty());
        EXPECT_EQ(f.gnuplot.calls(), "");
    }
    // The short one first sets the number of rows; the longer lists behind it
    // are read only that far.
    TempDir dir;
    Plotter p(ProcessList{{new ShortTrace(), "short"}, {smallTrace(), "trace"}});
    p.setOption("format", "txt");
    p.setOption("relative", "false");
    p.plot_autocorrelations(0, 2, dir.file("ac"));
    EXPECT_EQ(readFile(dir.file("ac.txt")),
              "lag \t short \t trace\n0 \t 1.000000 \t 1.000000\n1 \t 0.375000 \t 0.375000\n\n");
    p.plot_joint_moments(1, 2, dir.file("jm"));
    EXPECT_EQ(readFile(dir.file("jm.txt")), "Joint Moment \t short \t trace\n1, 1 \t 0.005567 \t 0.005567\n");
}

// ---------------------------------------------------------------------------
// Loading model files

namespace {

// The files of a trace (with its count line), a CPH, a MAP, an MEP and a
// distribution process in their XML forms.
struct ModelFiles {
    TempDir dir;
    std::string trace = dir.file("t.trace");
    std::string cph = dir.file("cph.xml");
    std::string map = dir.file("map.xml");
    std::string mep = dir.file("mep.xml");
    std::string dist = dir.file("dist.xml");
    ModelFiles() {
        writeFile(trace, "4\n0.01\n0.05\n0.09\n0.13\n");
        CPH(Matrix({{-1.0}}), Vector(std::vector<double>{1.0}, true)).save(cph, tarvex::FORMAT_XML);
        tarvex::MAP(Matrix({{-1.0}}), Matrix({{1.0}})).save(map, tarvex::FORMAT_XML);
        tarvex::MEP(Matrix({{-1.0}}), Matrix({{1.0}})).save(mep, tarvex::FORMAT_XML);
        DistProcess(new Exponential(2.0)).save(dist, tarvex::FORMAT_XML);
    }
};

typedef std::vector<std::pair<std::string, std::pair<tarvex::process_type, std::string> > > FileList;

}  // namespace

TEST(Plotter, LoadsEveryKindOfModelFile) {
    ModelFiles m;
    const FileList files = {{m.trace, {tarvex::PROCESS_TRACE, "trace"}}, {m.cph, {tarvex::PROCESS_CPH, "cph"}},
                            {m.map, {tarvex::PROCESS_MAP, "map"}},       {m.mep, {tarvex::PROCESS_MEP, ""}},
                            {m.dist, {tarvex::PROCESS_DIST, "exp"}},     {m.cph, {tarvex::PROCESS_XML, "any"}}};
    Plotter loader;
    const ProcessList list = loader.loadProcesses(files);
    Plotter owner(list);
    const tarvex::process_type kinds[] = {tarvex::PROCESS_TRACE, tarvex::PROCESS_CPH, tarvex::PROCESS_MAP,
                                          tarvex::PROCESS_MEP,   tarvex::PROCESS_DIST, tarvex::PROCESS_CPH};
    ASSERT_EQ(list.size(), 6u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].first->getProcessType(), kinds[i]) << i;
        EXPECT_EQ(list[i].second, files[i].second.second) << i;
    }
    // The trace's count line was dropped: the four values.
    const Trace* trace = dynamic_cast<const Trace*>(list[0].first);
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->getValues(), (std::vector<double>{0.01, 0.05, 0.09, 0.13}));

    // The file-list constructor builds the same list; the moments of the
    // trace and the rate-1 models show what was read.
    Plotter fromFiles(FileList{{m.trace, {tarvex::PROCESS_TRACE, "trace"}},
                               {m.cph, {tarvex::PROCESS_XML, "cph"}},
                               {m.dist, {tarvex::PROCESS_DIST, "exp"}}});
    fromFiles.setOption("format", "txt");
    fromFiles.setOption("relative", "false");
    TempDir dir;
    fromFiles.plot_moments(1, 2, dir.file("m"));
    EXPECT_EQ(readFile(dir.file("m.txt")),
              "Moment \t trace \t cph \t exp\n1 \t 0.070000 \t 1.000000 \t 0.500000\n"
              "2 \t 0.006900 \t 2.000000 \t 0.500000\n");
}

TEST(Plotter, FailedLoadWarnsAndFreesWhatWasBuilt) {
    // The processes built before the failing entry are freed: the
    // sanitizer build's leak check fails this test otherwise.
    ModelFiles m;
    struct Case {
        const char* what;
        FileList files;
        std::string failing;
    };
    const std::vector<Case> cases = {
        {"missing file", {{m.cph, {tarvex::PROCESS_CPH, "a"}}, {m.dir.file("none.xml"), {tarvex::PROCESS_CPH, "b"}}},
         m.dir.file("none.xml")},
        {"wrong kind", {{m.trace, {tarvex::PROCESS_TRACE, "t"}}, {m.dist, {tarvex::PROCESS_CPH, "c"}}}, m.dist},
        {"phase-type file read as an ARIMA", {{m.cph, {tarvex::PROCESS_CPH, "a"}}, {m.cph, {tarvex::PROCESS_ARIMA, "b"}}},
         m.cph},
        {"trace file as an XML model", {{m.cph, {tarvex::PROCESS_CPH, "a"}}, {m.trace, {tarvex::PROCESS_XML, "b"}}},
         m.trace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plotter loader;
        testing::internal::CaptureStdout();
        expectError([&] { loader.loadProcesses(c.files); }, "plotter", "Error while loading model data.");
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Warning: Ignoring \"" + c.failing + "\". (Error while loading model data.)\n");
        testing::internal::CaptureStdout();
        expectError([&] { Plotter p(c.files); }, "plotter", "Error while loading model data.");
        testing::internal::GetCapturedStdout();
    }
}
