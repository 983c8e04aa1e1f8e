// The drawing of a picture whole: gnuplot started without a shell on a
// hidden copy of the script, the checks of a whole PDF, PostScript, PNG and
// epslatex picture, the hidden files and the renaming, the old picture kept
// on every failure, and real pictures drawn by gnuplot. The scripts come
// from the plotter's plots, which hand them to drawPicture; the processes
// and the gnuplot stand-in are those of plot_test_util.h.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "library_test_util.h"
#include "plot/plotter.h"
#include "plot_test_util.h"
#include "test_util.h"

using plottest::baseNames;
using plottest::Drawing;
using plottest::drawing;
using plottest::FakeGnuplot;
using plottest::filesIn;
using plottest::hiddenFilesIn;
using plottest::kDrawNothing;
using plottest::kExitWithError;
using plottest::kKilledBySignal;
using plottest::kStandInPdf;
using plottest::kStandInPng;
using plottest::onePhaseCph;
using plottest::ProcessList;
using plottest::realGnuplotDir;
using plottest::SearchPath;
using plottest::smallTrace;
using plottest::standInPicture;
using plottest::standInTex;
using plottest::threeProcesses;
using tarvex::Plotter;
using testutil::expectError;
using testutil::fileExists;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

// ---------------------------------------------------------------------------
// gnuplot that fails, pictures that are not whole

TEST(Picture, GnuplotThatFailsOrDrawsNothingIsAnError) {
    // A status other than 0 or an end by a signal: the picture was not
    // drawn; a clean end without a picture, or with an empty one: the
    // picture is empty. Each plot kind reports it, naming the picture; the
    // script and the data files stay for a look at what went wrong, an old
    // picture stays as it was (and the message says so), and no hidden file
    // is left.
    struct Case {
        const char* what;
        std::string action;
        bool failed;  // the failure message, else the empty picture message
    };
    const Case cases[] = {
        {"status 1", kExitWithError, true},
        {"killed", kKilledBySignal, true},
        {"no picture", kDrawNothing, false},
        {"empty picture", drawing(Drawing{"", "", "", "", ""}), false},
    };
    const std::vector<std::pair<std::string, std::function<void(Plotter&, const std::string&)> > > operations = {
        {"autocorrelations", [](Plotter& p, const std::string& n) { p.plot_autocorrelations(1, 2, n); }},
        {"pdf", [](Plotter& p, const std::string& n) { p.plot_pdf(n, 0, 0.16); }},
        {"moments", [](Plotter& p, const std::string& n) { p.plot_moments(1, 2, n); }},
        {"joint moments", [](Plotter& p, const std::string& n) { p.plot_joint_moments(1, 2, n); }},
    };
    for (const Case& c : cases) {
        for (const auto& op : operations) {
            for (bool oldPicture : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + " " + op.first + (oldPicture ? " over an old picture" : ""));
                TempDir out;
                TempDir bin;
                FakeGnuplot gnuplot(bin.path(), c.action);
                Plotter p(ProcessList{{smallTrace(), "trace"}, {onePhaseCph(), "cph"}});
                p.setOption("format", "png");
                const std::string name = out.file("plot");
                if (oldPicture) writeFile(name + ".png", "old picture");
                const std::string message =
                    (c.failed ? "gnuplot failed on \"" + name + "\": the picture \"" + name + ".png\" was not drawn."
                              : "gnuplot left the picture \"" + name + ".png\" empty.") +
                    (oldPicture ? " The old picture is kept." : "");
                expectError([&] { op.second(p, name); }, "plotter", message);
                EXPECT_EQ(gnuplot.calls(), "1:" + name + "\n");
                EXPECT_TRUE(fileExists(name));
                EXPECT_TRUE(hiddenFilesIn(out.path()).empty());
                if (oldPicture)
                    EXPECT_EQ(readFile(name + ".png"), "old picture");
                else
                    EXPECT_FALSE(fileExists(name + ".png"));
            }
        }
    }
}

TEST(Picture, AnEpsLatexPictureWhoseTextCannotBeWrittenSaysItsEpsIsNew) {
    // The two files of an epslatex picture are replaced one after the other,
    // the eps first: when the LaTeX text then cannot be written (its name is
    // a folder), the message says that the eps is new already.
    TempDir out;
    TempDir bin;
    FakeGnuplot gnuplot(bin.path());
    const std::string name = out.file("plot");
    writeFile(name + ".eps", "old eps");
    ASSERT_EQ(mkdir((name + ".tex").c_str(), 0755), 0);
    Plotter p(ProcessList{{smallTrace(), "trace"}});
    p.setOption("format", "epslatex");
    expectError([&] { p.plot_autocorrelations(1, 2, name); }, "plotter",
                "Cannot write the file \"" + name + ".tex\": it is a folder. The picture \"" + name +
                    ".eps\" is new already.");
    EXPECT_NE(readFile(name + ".eps"), "old eps");
    EXPECT_TRUE(hiddenFilesIn(out.path()).empty());
}

TEST(Picture, IncompletePicturesAreErrors) {
    // gnuplot ends with status 0 but a file of the picture is cut short or
    // not what the terminal writes: the plot fails naming that file, the old
    // picture (both files for epslatex) stays and no hidden file is left.
    // Each drawing differs from the complete stand-in in one point only.
    const std::string pdfEnd = "startxref\n9\n%%EOF\n";
    const std::string pdfBody = kStandInPdf.substr(0, kStandInPdf.size() - pdfEnd.size());
    // The PNG signature and an IHDR chunk that claims 13 bytes of data, then
    // the IEND chunk: the IHDR runs over it.
    const std::string pngSignature("\x89PNG\r\n\x1a\n", 8);
    const std::string pngIend("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    struct Case {
        const char* what;
        const char* format;
        Drawing drawing;
        const char* named;  // the extension of the file named in the message
    };
    auto with = [](std::function<void(Drawing&)> change) {
        Drawing d;
        change(d);
        return d;
    };
    const Case cases[] = {
        {"pdf cut before its end", "pdf",
         with([&](Drawing& d) { d.pdf = kStandInPdf.substr(0, kStandInPdf.size() - 7); }), ".pdf"},
        {"pdf without trailer", "pdf", with([&](Drawing& d) { d.pdf = pdfBody; }), ".pdf"},
        {"pdf offset not at the table", "pdf",
         with([&](Drawing& d) { d.pdf = pdfBody + "startxref\n10\n%%EOF\n"; }), ".pdf"},
        {"pdf offset outside the file", "pdf",
         with([&](Drawing& d) { d.pdf = pdfBody + "startxref\n99999\n%%EOF\n"; }), ".pdf"},
        {"pdf without offset", "pdf", with([&](Drawing& d) { d.pdf = pdfBody + "startxref\n%%EOF\n"; }), ".pdf"},
        {"no pdf header", "pdf", with([&](Drawing& d) { d.pdf = "%PS" + kStandInPdf.substr(4); }), ".pdf"},
        {"png cut before its end", "png", with([&](Drawing& d) { d.png = kStandInPng.substr(0, 19); }), ".png"},
        {"png without signature", "png", with([&](Drawing& d) { d.png = "x" + kStandInPng.substr(1); }), ".png"},
        {"png chunk past the end", "png",
         with([&](Drawing& d) { d.png = pngSignature + std::string("\0\0\0\x0dIHDR", 8) + pngIend; }), ".png"},
        {"png with bytes after IEND", "png", with([&](Drawing& d) { d.png = kStandInPng + "x"; }), ".png"},
        {"ps without trailer", "ps",
         with([](Drawing& d) { d.ps = "%!PS-Adobe-3.0\n%%Title: @OUT@\nshowpage\n"; }), ".ps"},
        {"ps cut in its last line", "ps", with([](Drawing& d) { d.ps = d.ps.substr(0, d.ps.size() - 3); }), ".ps"},
        {"ps pages not a count", "ps",
         with([](Drawing& d) { d.ps = "%!PS-Adobe-3.0\n%%Trailer\n%%Pages: (atend)\n"; }), ".ps"},
        {"eps cut", "epslatex", with([](Drawing& d) { d.eps = d.eps.substr(0, d.eps.size() - 4); }), ".eps"},
        {"eps empty", "epslatex", with([](Drawing& d) { d.eps = ""; }), ".eps"},
        {"tex cut", "epslatex", with([](Drawing& d) { d.tex = d.tex.substr(0, d.tex.size() - 9); }), ".tex"},
        {"tex of another eps", "epslatex",
         with([](Drawing& d) { d.tex = standInTex("./other"); }), ".tex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir out;
        TempDir bin;
        FakeGnuplot gnuplot(bin.path(), drawing(c.drawing));
        const std::string name = out.file("plot");
        const std::string extension = std::string(c.format) == "epslatex" ? ".tex" : std::string(".") + c.format;
        const std::map<std::string, std::string> old = standInPicture(name, extension, "old");
        for (const auto& file : old) writeFile(file.first, file.second);
        Plotter p(ProcessList{{smallTrace(), "trace"}});
        p.setOption("format", c.format);
        const std::string empty = std::string(c.what) == "eps empty" ? " empty." : " incomplete.";
        expectError([&] { p.plot_autocorrelations(1, 2, name); }, "plotter",
                    "gnuplot left the picture \"" + name + c.named + "\"" + empty + " The old picture is kept.");
        for (const auto& file : old) EXPECT_EQ(readFile(file.first), file.second) << file.first;
        EXPECT_EQ(filesIn(out.path()), baseNames(old, {"plot", "plot.dat"}));
    }

    // Complete: a pdf whose "%%EOF" ends the file without an end of line,
    // and one whose offset points at a cross-reference stream (an object).
    const std::string streamPdf = "%PDF-1.5\n12 0 obj\n<< /Type /XRef >>\nendobj\nstartxref\n9\n%%EOF\n";
    for (const std::string& pdf : {kStandInPdf.substr(0, kStandInPdf.size() - 1), streamPdf}) {
        SCOPED_TRACE(pdf);
        TempDir out;
        TempDir bin;
        Drawing d;
        d.pdf = pdf;
        FakeGnuplot gnuplot(bin.path(), drawing(d));
        Plotter p(ProcessList{{smallTrace(), "trace"}});
        p.setOption("format", "pdf");
        p.plot_autocorrelations(1, 2, out.file("plot"));
        EXPECT_EQ(readFile(out.file("plot.pdf")), pdf);
    }
}

TEST(Picture, RealGnuplotFailureAndEmptyPictureAreErrors) {
    const std::string gnuplotDir = realGnuplotDir();
    if (gnuplotDir.empty()) GTEST_SKIP() << "gnuplot is not on the search path";
    // A template line that is no gnuplot command ends gnuplot with status 1;
    // "exit" ends it cleanly after the output line has created the picture
    // file and before anything is drawn into it.
    TempDir dir;
    SearchPath path(gnuplotDir);
    Plotter p(threeProcesses());
    p.setOption("format", "pdf");
    writeFile(dir.file("bad.gp"), "no such command\n");
    p.setOption("template", dir.file("bad.gp"));
    testing::internal::CaptureStderr();
    expectError([&] { p.plot_autocorrelations(1, 2, dir.file("ac")); }, "plotter",
                "gnuplot failed on \"" + dir.file("ac") + "\": the picture \"" + dir.file("ac") +
                    ".pdf\" was not drawn.");
    testing::internal::GetCapturedStderr();
    writeFile(dir.file("exit.gp"), "exit\n");
    p.setOption("template", dir.file("exit.gp"));
    expectError([&] { p.plot_cdf(dir.file("cdf"), 0, 0.16); }, "plotter",
                "gnuplot left the picture \"" + dir.file("cdf") + ".pdf\" empty.");
    // Only the templates, the scripts and the data files are left.
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"ac", "ac.dat", "bad.gp", "cdf", "cdf_CPH_2.dat",
                                                             "cdf_Dist_1.dat", "cdf_Trace_0.dat", "exit.gp"}));
}

TEST(Picture, MissingGnuplotLeavesTheFilesAndWarns) {
    TempDir out;
    TempDir emptyBin;
    SearchPath path(emptyBin.path());
    Plotter p(threeProcesses());
    p.setOption("format", "png");
    testing::internal::CaptureStdout();
    p.plot_autocorrelations(1, 2, out.file("ac"));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Cannot start gnuplot on \"" + out.file("ac") + "\": the pictures were not drawn."),
              std::string::npos);
    EXPECT_EQ(printed.rfind("Warning in plotter, line ", 0), 0u);
    EXPECT_EQ(readFile(out.file("ac.dat")), "1\t0.375\t0\t0\t\n2\t-0.9\t0\t0\t\n");
    EXPECT_TRUE(fileExists(out.file("ac")));
}

// ---------------------------------------------------------------------------
// Pictures drawn by the real gnuplot

namespace {

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

TEST(Picture, GnuplotDrawsPdfAndPngPictures) {
    const std::string gnuplotDir = realGnuplotDir();
    if (gnuplotDir.empty()) GTEST_SKIP() << "gnuplot is not on the search path";
    // PNG files begin with the bytes 137 'P' 'N' 'G' CR LF 26 LF.
    const std::string pngMagic("\x89PNG\r\n\x1a\n", 8);
    for (const char* format : {"pdf", "png"}) {
        SCOPED_TRACE(format);
        TempDir dir;
        SearchPath path(gnuplotDir);
        Plotter p(threeProcesses());
        p.setOption("format", format);
        p.plot_autocorrelations(0, 2, dir.file("ac"));
        p.plot_pdf(dir.file("density"), 0, 0.5);
        p.plot_moments(1, 3, dir.file("moments"));
        const std::string extension = std::string(".") + format;
        for (const char* base : {"ac", "density", "moments"}) {
            SCOPED_TRACE(base);
            const std::string picture = dir.file(std::string(base) + extension);
            ASSERT_TRUE(fileExists(picture));
            const std::string bytes = readFile(picture);
            EXPECT_GT(bytes.size(), 1000u);
            EXPECT_TRUE(startsWith(bytes, std::string(format) == "pdf" ? "%PDF" : pngMagic));
        }
    }
}

namespace {

// `bytes` with the time of its making, which gnuplot writes into a
// PostScript or PDF picture, replaced by "#": what follows "CreationDate"
// up to the end of its line or the closing parenthesis.
std::string withoutCreationDate(std::string bytes) {
    const std::string key = "CreationDate";
    for (std::size_t at = bytes.find(key); at != std::string::npos; at = bytes.find(key, at + key.size()))
        for (std::size_t i = at + key.size(); i < bytes.size() && bytes[i] != '\n' && bytes[i] != ')'; ++i)
            bytes[i] = '#';
    return bytes;
}

// Runs gnuplot from the search path on the script, as a user would; its
// exit status, or -1 when it did not end normally.
int runGnuplotOn(const std::string& script) {
    const pid_t pid = testutil::detail::forkFlushed();
    if (pid == 0) {
        execlp("gnuplot", "gnuplot", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return testutil::detail::exitStatusOf(pid);
}

// The formats of the four terminals and the extension of the output file.
const std::pair<const char*, const char*> kPictureFormats[] = {
    {"pdf", ".pdf"}, {"ps", ".ps"}, {"png", ".png"}, {"epslatex", ".tex"}};

// The files of a picture: the output file and, for epslatex, the eps picture.
std::vector<std::string> pictureFiles(const std::string& name, const std::string& extension) {
    if (extension == ".tex") return {name + ".eps", name + ".tex"};
    return {name + extension};
}

}  // namespace

TEST(Picture, RealGnuplotDrawsThePictureItsScriptDraws) {
    // Drawn through the hidden copy and put in place, each picture is the
    // one gnuplot draws on the script under the final name, up to the time
    // of its making: the PostScript titles and the LaTeX text's reference to
    // the eps name the final files (a name with parentheses tests the
    // escaped title), and nothing else is left in the folder.
    const std::string gnuplotDir = realGnuplotDir();
    if (gnuplotDir.empty()) GTEST_SKIP() << "gnuplot is not on the search path";
    SearchPath path(gnuplotDir);
    for (const auto& format : kPictureFormats) {
        SCOPED_TRACE(format.first);
        TempDir dir;
        const std::string name = dir.file("ac (1)");
        Plotter p(threeProcesses());
        p.setOption("format", format.first);
        p.plot_autocorrelations(1, 2, name);
        std::vector<std::string> expected = {"ac (1)", "ac (1).dat"};
        std::map<std::string, std::string> drawn;
        for (const std::string& file : pictureFiles(name, format.second)) {
            expected.push_back(file.substr(dir.path().size() + 1));
            drawn[file] = readFile(file);
            EXPECT_EQ(drawn[file].find(".ac (1)."), std::string::npos) << "hidden name in " << file;
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(filesIn(dir.path()), expected);
        ASSERT_EQ(runGnuplotOn(name), 0);
        for (const auto& file : drawn)
            EXPECT_EQ(withoutCreationDate(file.second), withoutCreationDate(readFile(file.first))) << file.first;
    }
}

TEST(Picture, RealGnuplotPastAFileSizeLimitKeepsTheOldPicture) {
    // The process ignores the signal of the limit, as the programs do. The
    // data file and the script stay below 2000 bytes, every picture does
    // not. gnuplot starts with the signal at its default action and is
    // ended by it; a gnuplot that ignores the signal itself goes on and ends
    // with status 0, leaving a picture cut at the limit, which the check of
    // the picture finds. Either way the old picture stays and no hidden file
    // is left.
    const std::string gnuplotDir = realGnuplotDir();
    if (gnuplotDir.empty()) GTEST_SKIP() << "gnuplot is not on the search path";
    TempDir wrapperBin;
    writeFile(wrapperBin.file("gnuplot"), "#!/bin/sh\ntrap '' XFSZ\nexec '" + gnuplotDir + "/gnuplot' \"$@\"\n");
    ASSERT_EQ(chmod(wrapperBin.file("gnuplot").c_str(), 0755), 0);
    for (bool gnuplotIgnores : {false, true}) {
        SearchPath path(gnuplotIgnores ? wrapperBin.path() : gnuplotDir);
        for (const auto& format : kPictureFormats) {
            SCOPED_TRACE(std::string(format.first) + (gnuplotIgnores ? ", gnuplot ignoring the signal" : ""));
            TempDir dir;
            const std::string name = dir.file("ac");
            const std::vector<std::string> files = pictureFiles(name, format.second);
            for (const std::string& file : files) writeFile(file, "old picture");
            const testutil::LimitedRun run = testutil::runWithFileSizeLimit(
                2000,
                [&] {
                    Plotter p(threeProcesses());
                    p.setOption("format", format.first);
                    p.plot_autocorrelations(1, 2, name);
                    return std::string("drawn");
                },
                testutil::FileSizeSignal::Ignored);
            EXPECT_EQ(run.status, 0);
            // epslatex's eps is checked first.
            const std::string picture = gnuplotIgnores ? files.front() : name + format.second;
            EXPECT_EQ(run.out, "exception plotter: " +
                                   (gnuplotIgnores ? "gnuplot left the picture \"" + picture + "\" incomplete."
                                                   : "gnuplot failed on \"" + name + "\": the picture \"" + picture +
                                                         "\" was not drawn.") +
                                   " The old picture is kept.");
            for (const std::string& file : files) EXPECT_EQ(readFile(file), "old picture") << file;
            std::vector<std::string> expected = {"ac", "ac.dat"};
            for (const std::string& file : files) expected.push_back(file.substr(dir.path().size() + 1));
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(filesIn(dir.path()), expected);
        }
    }
}
