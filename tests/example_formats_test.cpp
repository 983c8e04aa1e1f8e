// The example files of the README's section on file formats: each is read by
// the program the README names for it, and the figures the README gives for
// it are what the program reports. The expected figures are worked out by
// hand in the comments; the summaries print six significant digits, so a
// printed figure may differ from its exact value by 5e-6 relative.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/conf.h"
#include "foundation/matrix.h"
#include "output_text_util.h"
#include "process/dist.h"
#include "process/mmep.h"
#include "process/trace_mc.h"
#include "program_test_util.h"
#include "test_util.h"

using testutil::elementText;
using testutil::labelledValue;
using testutil::linesOf;
using testutil::numbersIn;
using testutil::printedError;
using testutil::readFile;
using testutil::runProgram;
using testutil::TempDir;

namespace {

const std::string kExamples = TARVEX_EXAMPLES;
const std::string kFormats = kExamples + "/formats/";

// Six significant digits, as the summaries print their numbers.
const double kPrinted = 5e-6;

}  // namespace

TEST(ExampleTraces, CountLineIsReadOnlyWhenAnnounced) {
    // The values 1, 2, 3, 4: mean 2.5, variance (2.25 + 0.25 + 0.25 + 2.25) / 3
    // = 5/3, lag-1 autocorrelation (-1.5 * -0.5 + -0.5 * 0.5 + 0.5 * 1.5) /
    // (2 * 5/3) = 0.375.
    TempDir dir;
    const std::vector<std::string> counts = {"-moments=2", "-jointmoments=1", "-autocorrelation=1"};
    std::vector<std::string> plain = {"-trace=" + kFormats + "trace.txt"};
    plain.insert(plain.end(), counts.begin(), counts.end());
    const testutil::RunResult r = runProgram("quillon", plain, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NEAR(labelledValue(r.out, "Moment 1"), 2.5, 2.5 * kPrinted);
    EXPECT_NEAR(labelledValue(r.out, "Variance"), 5.0 / 3, 5.0 / 3 * kPrinted);
    EXPECT_NEAR(labelledValue(r.out, "Autocorrelation at lag 1"), 0.375, 0.375 * kPrinted);

    // With its count line announced the other file is the same trace.
    std::vector<std::string> announced = {"-trace=" + kFormats + "trace-with-count.txt", "-traceFormat=1"};
    announced.insert(announced.end(), counts.begin(), counts.end());
    const testutil::RunResult withCount = runProgram("quillon", announced, dir.path());
    EXPECT_EQ(withCount.status, 0);
    EXPECT_EQ(withCount.out, r.out);

    // Unannounced, the count 4 is a fifth value: mean 14/5.
    std::vector<std::string> unannounced = {"-trace=" + kFormats + "trace-with-count.txt"};
    unannounced.insert(unannounced.end(), counts.begin(), counts.end());
    const testutil::RunResult misread = runProgram("quillon", unannounced, dir.path());
    EXPECT_EQ(misread.status, 0);
    EXPECT_NEAR(labelledValue(misread.out, "Moment 1"), 2.8, 2.8 * kPrinted);
}

TEST(ExampleTraces, MultiClassTraceGivesPerClassMoments) {
    // The count line is dropped; the moments count all values but the last
    // (1, 2, 3, 4, 1.5, 0.5, 2.5 of the classes a b a b a a b): the first
    // moments are 14.5/7 in all, (1 + 3 + 1.5 + 0.5)/7 = 6/7 for a and
    // (2 + 4 + 2.5)/7 = 8.5/7 for b; the classes' shares 4/7 and 3/7.
    tarvex::MCTrace trace(kFormats + "classes.txt", false);
    ASSERT_EQ(trace.getSize(), 8u);
    std::map<std::string, std::vector<double>> m = trace.getMoments(1);
    EXPECT_EQ(m.size(), 3u);
    EXPECT_NEAR(m["ALL"][1], 14.5 / 7, 1e-12);
    EXPECT_NEAR(m["a"][1], 6.0 / 7, 1e-12);
    EXPECT_NEAR(m["b"][1], 8.5 / 7, 1e-12);
    EXPECT_NEAR(m["a"][0], 4.0 / 7, 1e-12);
    EXPECT_NEAR(m["b"][0], 3.0 / 7, 1e-12);

    // ketrel reads it. Of order 1 the marked MAP is a Poisson process whose
    // rate, -D0, is the reciprocal of the mean, 7/14.5, split between the
    // two classes: D1 + D2 = -D0.
    TempDir dir;
    const testutil::RunResult r =
        runProgram("ketrel", {kFormats + "classes.txt", "1", dir.file("mmap.xml")}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    const std::string written = readFile(dir.file("mmap.xml"));
    const std::vector<double> d0 = numbersIn(elementText(written, "d0"));
    const std::vector<double> d1 = numbersIn(elementText(written, "d1"));
    const std::vector<double> d2 = numbersIn(elementText(written, "d2"));
    ASSERT_EQ(d0.size(), 1u);
    ASSERT_EQ(d1.size(), 1u);
    ASSERT_EQ(d2.size(), 1u);
    EXPECT_NEAR(d0[0], -7 / 14.5, 1e-9);
    EXPECT_NEAR(d1[0] + d2[0], 7 / 14.5, 1e-9);

    // Of order 2 these eight values give no valid marked MAP, as the README
    // says: an error, status 1 and no file.
    const testutil::RunResult two =
        runProgram("ketrel", {kFormats + "classes.txt", "2", dir.file("mmap2.xml")}, dir.path());
    EXPECT_EQ(two.status, 1);
    EXPECT_NE(two.out.find("no valid MMAP"), std::string::npos) << two.out;
    EXPECT_FALSE(testutil::fileExists(dir.file("mmap2.xml")));
}

TEST(ExampleDistributions, HyperErlangProbabilitiesAddUpToOneOrAreRescaledInTheTextForm) {
    // Both forms take a sum within 1e-5 of 1; the text form rescales a sum
    // that misses 1 by more than 0.005 (0.99 here) and refuses a miss in
    // between (0.999), as the README says.
    struct Case {
        const char* prob;
        bool text;
        bool xml;
    };
    const Case cases[] = {{"0.25 0.749995", true, true}, {"0.25 0.749", false, false}, {"0.25 0.74", true, false}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prob);
        testutil::writeFile(dir.file("h.txt"), std::string("model = distribution\ndistribution = hypererlang\nbranches = 2\n"
                                                 "phases = 1 2\nrates = 0.5 4\nprob = ") +
                                         c.prob + "\n");
        testutil::writeFile(dir.file("h.xml"), std::string("<?xml version=\"1.0\"?>\n<tarvex>\n<dist>\n<hypererlangdist>\n<prob>") +
                                         c.prob + "</prob>\n<phases>1 2</phases>\n<rates>0.5 4</rates>\n"
                                                  "</hypererlangdist>\n</dist>\n</tarvex>\n");
        for (bool text : {true, false}) {
            const bool accepted = text ? c.text : c.xml;
            try {
                std::unique_ptr<tarvex::Dist> d;
                if (text) {
                    tarvex::Config config(dir.file("h.txt"));
                    d.reset(tarvex::loadDistribution(&config));
                } else {
                    tarvex::XMLConfig document(dir.file("h.xml"));
                    d.reset(tarvex::loadDistribution(&document));
                }
                EXPECT_TRUE(accepted) << (text ? "text" : "xml");
                const std::vector<double> p = dynamic_cast<tarvex::HyperErlang&>(*d).getProbabilities();
                EXPECT_NEAR(p[0] + p[1], 1.0, 1e-5);
            } catch (const tarvex::Exception& e) {
                EXPECT_FALSE(accepted) << (text ? "text" : "xml") << ": " << e.toString();
                EXPECT_NE(e.toString().find("Hyper-Erlang"), std::string::npos) << e.toString();
            }
        }
    }
}

TEST(ExampleDistributions, TextAndXmlFormsGiveTheSameHyperErlang) {
    // With probability 0.25 an exponential of rate 0.5 (mean 2, second
    // moment 2/0.25 = 8), with 0.75 an Erlang of two phases of rate 4 (mean
    // 0.5, second moment 2 * 3/16 = 0.375): mean 0.25 * 2 + 0.75 * 0.5 =
    // 0.875, second moment 2 + 0.28125, variance 2.28125 - 0.765625 =
    // 1.515625.
    tarvex::Config text(kFormats + "hypererlang.txt");
    tarvex::XMLConfig xml(kFormats + "hypererlang.xml");
    std::unique_ptr<tarvex::Dist> fromText(tarvex::loadDistribution(&text));
    std::unique_ptr<tarvex::Dist> fromXml(tarvex::loadDistribution(&xml));
    for (tarvex::Dist* d : {fromText.get(), fromXml.get()}) {
        ASSERT_NE(d, nullptr);
        const auto* h = dynamic_cast<tarvex::HyperErlang*>(d);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->getPhases(), (std::vector<unsigned int>{1, 2}));
        EXPECT_EQ(h->getRates(), (std::vector<double>{0.5, 4}));
        EXPECT_EQ(h->getProbabilities(), (std::vector<double>{0.25, 0.75}));
        const tarvex::DistStats s = d->getProperties(2);
        EXPECT_NEAR(s.mean, 0.875, 1e-12);
        EXPECT_NEAR(s.variance, 1.515625, 1e-12);
    }

    // quillon reads the XML form and prints the figures with six decimals.
    TempDir dir;
    const testutil::RunResult q = runProgram("quillon", {"-distribution=" + kFormats + "hypererlang.xml"}, dir.path());
    EXPECT_EQ(q.status, 0);
    EXPECT_NE(q.out.find("mean = 0.875000\nvariance = 1.515625\n"), std::string::npos) << q.out;

    // orbelt reads either form as its marginal. A CHEP on it reaches
    // autocorrelations from -0.0928 to 0.278: with base correlation 1 both
    // values come from the same branch, E[X X'] = 0.25 * 2^2 + 0.75 * 0.5^2 =
    // 1.1875, and (1.1875 - 0.875^2) / 1.515625 = 0.278351; with -1 the
    // mirrored branch intervals ([0, 0.75) for the Erlang, the branch of the
    // smaller mean, [0.75, 1) for the exponential) meet in lengths 0.5
    // (Erlang with Erlang) and 0.25 twice (Erlang with exponential), E[X X']
    // = 0.5 * 0.25 + 2 * 0.25 * 0.5 * 2 = 0.625, and (0.625 - 0.765625) /
    // 1.515625 = -0.0927835.
    const double highest = (1.1875 - 0.875 * 0.875) / 1.515625;
    const double lowest = (0.625 - 0.875 * 0.875) / 1.515625;
    const std::string range =
        "possible autocorrelation for HErD: [" + testutil::fmt("%g", lowest) + ", " + testutil::fmt("%g", highest) + "]";
    for (const std::vector<std::string>& form : {std::vector<std::string>{"hypererlang.txt", "-format=ini"},
                                                 std::vector<std::string>{"hypererlang.xml", "-format=xml"}}) {
        SCOPED_TRACE(form[0]);
        const testutil::RunResult o =
            runProgram("orbelt",
                       {"-trace=" + kFormats + "trace-with-count.txt", "-dist=" + kFormats + form[0], form[1], "-ac=1",
                        "-p=1", "-q=0", "-plot=0"},
                       dir.path());
        EXPECT_EQ(o.status, 0) << o.out;
        EXPECT_NE(o.out.find(range), std::string::npos) << o.out;
    }
}

// A figure of a summary: the number after "LABEL: ", after the line
// `section` when one is given.
struct Figure {
    std::string label;
    std::string section;
    double value;
};

struct ModelFile {
    std::string key;   // quillon's option naming the file
    std::string file;  // under examples/
    std::vector<Figure> figures;
};

// The XML models of the README with their figures, worked out by hand:
// - aph3.xml: from phase 0 (rate 2) half the paths go on to phase 1 (rate 3)
//   and then to phase 2 (rate 1): mean 1/2 + 1/2 (1/3 + 1) = 7/6.
// - map.xml: the interval of state i is exponential of rate 1 or 2 (means 1
//   and 1/2), and an arrival keeps the state with probability 3/4, so the
//   states of consecutive intervals are a chain with stationary law (1/2,
//   1/2) and second eigenvalue 1/2. Mean 3/4; variance E[2/r^2] - 9/16 = 5/4
//   - 9/16 = 11/16; the covariance at lag 1 is the variance of the state
//   means, 1/16, times 1/2: autocorrelation (1/32) / (11/16) = 1/22.
// - arima.xml: ARMA(1, 1) with phi 0.5, theta 0.4: lag-1 autocorrelation
//   (1 + phi theta)(phi + theta) / (1 + 2 phi theta + theta^2) = 1.08/1.56.
// - arta.xml: a uniform marginal turns the base correlation rho (0.5 at lag
//   1 for AR(1) with phi 0.5) into the rank correlation (6/pi) asin(rho/2).
// - capp.xml: T = (-3 1; 0 -2), start in phase 0: mean 1/3 + 1/3 * 1/2 = 1/2;
//   second moment 2/9 + 2 * 1/3 * 1/3 * 1/2 + 1/3 * 2/4 = 1/2, variance 1/4.
// - chep.xml: the hyper-Erlang distribution of the distribution example,
//   mean 0.875, variance 1.515625.
const std::vector<ModelFile>& modelFiles() {
    static const std::vector<ModelFile> files = {
        {"cph", "aph3.xml", {{"Moment 1", "", 7.0 / 6}}},
        {"map", "formats/map.xml", {{"Moment 1", "", 0.75}, {"Autocorrelation at lag 1", "", 1.0 / 22}}},
        {"f-arima", "formats/arima.xml", {{"Autocorrelation at lag 1", "", 1.08 / 1.56}}},
        {"arta", "formats/arta.xml", {{"Autocorrelation at lag 1", "ARTA Autocorrelation:", 6 / M_PI * std::asin(0.25)}}},
        {"capp", "formats/capp.xml", {{"mean", "", 0.5}, {"variance", "", 0.25}}},
        {"chep", "formats/chep.xml", {{"mean", "", 0.875}, {"variance", "", 1.515625}}},
    };
    return files;
}

TEST(ExampleModels, QuillonReportsTheStatedFigures) {
    TempDir dir;
    for (const ModelFile& m : modelFiles()) {
        SCOPED_TRACE(m.file);
        const testutil::RunResult r = runProgram(
            "quillon", {"-" + m.key + "=" + kExamples + "/" + m.file, "-moments=2", "-jointmoments=1",
                        "-autocorrelation=2"},
            dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        for (const Figure& f : m.figures)
            EXPECT_NEAR(labelledValue(r.out, f.label, f.section), f.value, std::fabs(f.value) * kPrinted) << f.label;
    }
}

TEST(ExampleModels, SarnetDrawsFromEach) {
    std::vector<std::string> files;
    for (const ModelFile& m : modelFiles()) files.push_back(m.file);
    files.push_back("formats/hypererlang.xml");
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        TempDir dir;
        const testutil::RunResult r =
            runProgram("sarnet", {"-paramfile=" + kExamples + "/" + file, "-trace=drawn.txt", "-observations=200"},
                       dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        const std::vector<double> drawn = numbersIn(readFile(dir.file("drawn.txt")));
        EXPECT_EQ(drawn.size(), 200u);
        for (double v : drawn) ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(ExampleMarkedMap, IsWhatKetrelWritesAndNoProgramReads) {
    // The MAP of map.xml with its arrivals split by the state they lead to:
    // D1 holds those into state 0, D2 those into state 1, D1 + D2 the MAP's
    // D1. The file is exactly what the MMAP writer makes of these matrices.
    const tarvex::Matrix d0(std::vector<std::vector<double>>{{-1, 0}, {0, -2}});
    const tarvex::Matrix d1(std::vector<std::vector<double>>{{0.75, 0}, {0.5, 0}});
    const tarvex::Matrix d2(std::vector<std::vector<double>>{{0, 0.25}, {0, 1.5}});
    TempDir dir;
    tarvex::MMAP(std::vector<tarvex::Matrix>{d0, d1, d2}).save(dir.file("mmap.xml"), tarvex::FORMAT_XML);
    EXPECT_EQ(readFile(dir.file("mmap.xml")), readFile(kFormats + "mmap.xml"));

    for (const char* key : {"-map=", "-paramfile="}) {
        const testutil::RunResult r = runProgram("quillon", {key + kFormats + "mmap.xml"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(printedError(r.out, "mep", "A marked MAP cannot be read as a MAP/MEP.", testutil::kHintTail));
    }
    const testutil::RunResult s =
        runProgram("sarnet", {"-paramfile=" + kFormats + "mmap.xml", "-trace=drawn.txt"}, dir.path());
    EXPECT_EQ(s.status, 1);
    EXPECT_TRUE(printedError(s.out, "mep", "A marked MAP cannot be read as a MAP/MEP.", testutil::kHintTail));
}

// The example files saved with Windows line ends: each program reads the
// CRLF copy of a file as the file itself, printing the same and writing the
// same files.
struct CrlfRun {
    std::string program;
    std::vector<std::string> inputs;   // under examples/, copied by their base names
    std::vector<std::string> args;     // naming the copies by their base names
    std::vector<std::string> outputs;  // files written, compared as well
};

TEST(ExampleFiles, CrlfCopiesGiveTheResultsOfTheLfFiles) {
    const std::vector<std::string> stats = {"-moments=2", "-jointmoments=1", "-autocorrelation=2"};
    auto quillon = [&](const std::string& input, const std::string& option) {
        std::vector<std::string> args = {option + input.substr(input.rfind('/') + 1)};
        args.insert(args.end(), stats.begin(), stats.end());
        return CrlfRun{"quillon", {input}, args, {}};
    };
    const std::vector<CrlfRun> runs = {
        quillon("formats/trace.txt", "-trace="),
        CrlfRun{"quillon", {"formats/trace-with-count.txt"}, {"-trace=trace-with-count.txt", "-traceFormat=1",
                                                               "-moments=2", "-autocorrelation=1"}, {}},
        CrlfRun{"quillon", {"BCpAug89ms.txt"}, {"-trace=BCpAug89ms.txt", "-output=1", "-moments=5", "-autocorrelation=30"},
                {"BCpAug89ms.moments", "BCpAug89ms.weights", "BCpAug89ms.jmoments", "BCpAug89ms.jweights",
                 "BCpAug89ms.acorr", "BCpAug89ms.aweights"}},
        quillon("aph3.xml", "-cph="),
        quillon("formats/map.xml", "-map="),
        quillon("formats/arima.xml", "-f-arima="),
        quillon("formats/arta.xml", "-arta="),
        quillon("formats/capp.xml", "-capp="),
        quillon("formats/chep.xml", "-chep="),
        quillon("formats/hypererlang.xml", "-distribution="),
        // With -trace the model factory reads the parameter file.
        CrlfRun{"quillon", {"formats/trace.txt", "formats/hypererlang.txt"},
                {"-trace=trace.txt", "-paramfile=hypererlang.txt", "-moments=2"}, {}},
        CrlfRun{"pallow", {"aph3.xml"}, {"aph3.xml", "canonical.xml"}, {"canonical.xml"}},
        CrlfRun{"ketrel", {"formats/classes.txt"}, {"classes.txt", "1", "classes.mmap.xml"}, {"classes.mmap.xml"}},
        CrlfRun{"sarnet", {"formats/map.xml"}, {"-paramfile=map.xml", "-trace=drawn.txt", "-observations=50", "-seed=3"},
                {"drawn.txt"}},
        CrlfRun{"orbelt", {"formats/trace-with-count.txt", "formats/hypererlang.txt"},
                {"-trace=trace-with-count.txt", "-dist=hypererlang.txt", "-format=ini", "-ac=1", "-p=1", "-q=0",
                 "-plot=0", "-output=model.txt"},
                {"model.txt"}},
        CrlfRun{"orbelt", {"formats/trace-with-count.txt", "aph3.xml"},
                {"-trace=trace-with-count.txt", "-dist=aph3.xml", "-format=xml", "-ac=1", "-p=1", "-q=0", "-plot=0",
                 "-output=model.txt"},
                {"model.txt"}},
    };
    for (const CrlfRun& run : runs) {
        SCOPED_TRACE(run.program + " " + run.args[0]);
        TempDir lf, crlf;
        for (const std::string& input : run.inputs) {
            const std::string base = input.substr(input.rfind('/') + 1);
            const std::string text = readFile(kExamples + "/" + input);
            ASSERT_EQ(text.find('\r'), std::string::npos);
            testutil::writeFile(lf.file(base), text);
            testutil::writeFile(crlf.file(base), testutil::withCrlf(text));
        }
        const testutil::RunResult a = runProgram(run.program, run.args, lf.path());
        const testutil::RunResult b = runProgram(run.program, run.args, crlf.path());
        ASSERT_EQ(a.status, 0) << a.out;
        EXPECT_EQ(b.status, 0) << b.out;
        // orbelt's last line tells the seconds the fit took.
        const std::regex elapsed("Elapsed time: [0-9]+ sec");
        EXPECT_EQ(std::regex_replace(b.out, elapsed, "Elapsed time: N sec"),
                  std::regex_replace(a.out, elapsed, "Elapsed time: N sec"));
        for (const std::string& output : run.outputs) {
            ASSERT_TRUE(testutil::fileExists(lf.file(output))) << output;
            EXPECT_EQ(readFile(crlf.file(output)), readFile(lf.file(output))) << output;
        }
    }
}

TEST(ReadmeFormats, ShowsEachExampleFileAsItIs) {
    // Every code block of the README that follows a paragraph naming a file
    // under examples/ (the last one it names) holds that file's text, and
    // every example of the formats section is shown.
    const std::vector<std::string> lines = linesOf(readFile(kExamples + "/../README.md"));
    std::set<std::string> shown;
    std::string named;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].compare(0, 3, "```") == 0) {
            std::string block;
            std::size_t j = i + 1;
            for (; j < lines.size() && lines[j].compare(0, 3, "```") != 0; ++j) block += lines[j] + "\n";
            ASSERT_LT(j, lines.size()) << "a code block is not closed";
            if (!named.empty()) {
                SCOPED_TRACE(named);
                EXPECT_EQ(block, readFile(kExamples + "/../" + named));
                shown.insert(named);
            }
            named.clear();
            i = j;
            continue;
        }
        if (lines[i].empty()) continue;
        // A paragraph line: the last `examples/...` it names, if any, stays
        // the name of the next block until a line without one follows a
        // blank line.
        for (std::string::size_type at = lines[i].find("`examples/"); at != std::string::npos;
             at = lines[i].find("`examples/", at + 1)) {
            const std::string::size_type end = lines[i].find('`', at + 1);
            if (end != std::string::npos) named = lines[i].substr(at + 1, end - at - 1);
        }
    }
    std::set<std::string> expected = {"examples/aph3.xml"};
    for (const char* f : {"trace.txt", "trace-with-count.txt", "classes.txt", "hypererlang.txt", "hypererlang.xml",
                          "map.xml", "arima.xml", "arta.xml", "capp.xml", "chep.xml", "mmap.xml"})
        expected.insert(std::string("examples/formats/") + f);
    for (const std::string& f : expected) EXPECT_EQ(shown.count(f), 1u) << f << " is not shown";
}
