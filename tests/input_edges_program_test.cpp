// The programs end to end on input files at the edges of their readers, each
// case a run of the built program in a temporary folder:
//   - a file as a Windows editor saves it (a UTF-8 byte-order mark at its
//     start), a trace with lines of only blanks and tabs, rows of sparse and
//     tolvane files, multi-class traces and parameter files with tabs for
//     blanks, an XML value with comments, processing instructions or CDATA
//     sections among its text (holding ">" or whole elements): each gives
//     exactly the run of the same input written plainly (status, output and
//     every file written);
//   - a number beyond the range of double: a warning with the count and the
//     first line in traces, which keep the largest double of its sign; a
//     refusal naming the entry in model files, and naming the entry, the
//     line and the file in the sparse files, as for a value spelled "nan" or
//     "inf" there; the end of ketrel's run, and of Keldrun's and Varnholt's
//     as at a word;
//   - an element inside an XML element that holds a value: refused, naming
//     both; a comment, processing instruction or CDATA section without its
//     end: refused.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program_test_util.h"
#include "test_util.h"

using testutil::filesIn;
using testutil::kHintTail;
using testutil::kPlainTail;
using testutil::printedError;
using testutil::readFile;
using testutil::runProgram;
using testutil::TempDir;
using testutil::writeFile;

namespace {

typedef std::map<std::string, std::string> Files;

const char* const kMark = "\xEF\xBB\xBF";

// A trace of four values with a count line (orbelt's default form) and
// without (quillon's).
const char* const kTrace = "4\n1\n2\n4\n3\n";
const char* const kTraceWithoutCount = "1\n2\n4\n3\n";
// A two-class trace after its count line.
const char* const kTwoClasses = "5\na 1\nb 2\na 3\nb 4\na 5\n";

const char* const kUniformXml =
    "<?xml version=\"1.0\"?>\n<tarvex>\n<dist>\n<uniformdist>\n<a>0</a>\n<b>1</b>\n</uniformdist>\n</dist>\n"
    "</tarvex>\n";
const char* const kHyperErlangIni =
    "model = distribution\ndistribution = hypererlang\nbranches = 2\nphases = 1 2\nrates = 0.5 4\nprob = 0.25 0.75\n";
const char* const kTolvane =
    "# number of different Erlang branches, m\n2\n"
    "# number of phases of i-th Erlang branch, i = 1,...,m\n1\n2\n"
    "# lambda values of i-th Erlang branch, i = 1,...,m\n0.5\n4\n"
    "# initial probabilities of i-th Erlang branch, i = 1,...,m\n0.25\n0.75\n";
const char* const kTolvaneTabs =
    "# number of different Erlang branches, m\n2\t\n"
    "# number of phases of i-th Erlang branch, i = 1,...,m\n1\t2\n\n"
    "# lambda values of i-th Erlang branch, i = 1,...,m\n\t0.5\n4\t\n"
    "# initial probabilities of i-th Erlang branch, i = 1,...,m\n0.25\t \n\t0.75\n";
const char* const kTolvaneRateBeyond =
    "# number of different Erlang branches, m\n2\n"
    "# number of phases of i-th Erlang branch, i = 1,...,m\n1\n2\n"
    "# lambda values of i-th Erlang branch, i = 1,...,m\n0.5\n4e999\n"
    "# initial probabilities of i-th Erlang branch, i = 1,...,m\n0.25\n0.75\n";
const char* const kMapXml =
    "<?xml version=\"1.0\"?>\n<tarvex>\n<map>\n<d0>-1 0\n0 -2</d0>\n<d1>0.75 0.25\n0.5 1.5</d1>\n</map>\n</tarvex>\n";
const char* const kMapModel = "model = map\nD0 = -1 0\n0 -2\nD1 = 0.75 0.25\n0.5 1.5\n";
const char* const kAph3Xml =
    "<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<states>3</states>\n<d0>-2 1 0 \n0 -3 3 \n0 0 -1 \n</d0>\n"
    "<pi>1 0 0 \n</pi>\n</ph>\n</tarvex>\n";
// An APH of order 2 as Keldrun writes it (rates 1 and 2 in series, started
// in either phase with probability 1/2), and as Varnholt writes it.
const char* const kD0Out = "1\n\n0\n2\n\n1  -1.000000000000e+00\n1 1.000000000000e+00\n0  -2.000000000000e+00\n";
const char* const kD0OutTabs = "1\n\n0\n2\n\n1\t-1.000000000000e+00\n\t1\t1.000000000000e+00\t\n0 \t-2.000000000000e+00\n";
const char* const kPiOut = "2\n5.000000000000e-01\n5.000000000000e-01\n";
const char* const kD0Vok = "1\n1\n0\n2\n0 -1.000000000000000e+00\n0 -2.000000000000000e+00\n\n\n";
const char* const kD0VokTabs = "1\n1\n0\n2\n0\t-1.000000000000000e+00\n\t0\t-2.000000000000000e+00\n\n\n";
const char* const kPiVok = "1\n2\n5.000000000000e-01\n5.000000000000e-01\n";
const char* const kAcorr = "2\n0.05\n0.01\n";
const char* const kMoments = "3\n1\n2.5\n9\n";

std::string arimaXml(const std::string& ar) {
    return "<?xml version=\"1.0\"?>\n<tarvex>\n<arima>\n<ar>" + ar + "</ar>\n<mean>1</mean>\n</arima>\n</tarvex>\n";
}

// The AR(1) model with coefficient 0.5 and mean 1, with `inside` between its
// two elements.
std::string ar1XmlWith(const std::string& inside) {
    return "<?xml version=\"1.0\"?>\n<tarvex>\n<arima>\n<ar>0.5</ar>\n" + inside +
           "<mean>1</mean>\n</arima>\n</tarvex>\n";
}

// What a run left: its status, its standard output with the elapsed and
// processor times it names written as "#", and every file in the folder
// that is not one of its inputs, by name.
struct Outcome {
    int status = -1;
    std::string out;
    Files written;
};

Outcome runOn(const std::string& program, const std::vector<std::string>& args, const Files& inputs) {
    TempDir dir;
    for (const auto& f : inputs) writeFile(dir.file(f.first), f.second);
    const testutil::RunResult r = runProgram(program, args, dir.path());
    Outcome o;
    o.status = r.status;
    static const std::regex times("Elapsed time: [0-9]+ sec\\.|time used [-+.e0-9]+ sec");
    o.out = std::regex_replace(r.out, times, "#");
    for (const std::string& name : filesIn(dir.path()))
        if (inputs.count(name) == 0) o.written[name] = readFile(dir.file(name));
    return o;
}

// ---------------------------------------------------------------------------
// Inputs that read as the plain input

struct SameRunCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    Files plain;          // the inputs as written plainly
    std::string file;     // the input written otherwise
    std::string variant;  // its other content
    int status;           // of the plain run
};

class SameRun : public ::testing::TestWithParam<SameRunCase> {};

TEST_P(SameRun, AsThePlainInput) {
    const SameRunCase& c = GetParam();
    ASSERT_EQ(c.plain.count(c.file), 1u) << c.file;
    Files other = c.plain;
    other[c.file] = c.variant;
    const Outcome plain = runOn(c.program, c.args, c.plain);
    const Outcome got = runOn(c.program, c.args, other);
    EXPECT_EQ(plain.status, c.status) << plain.out;
    EXPECT_EQ(got.status, plain.status);
    EXPECT_EQ(got.out, plain.out);
    EXPECT_EQ(got.written, plain.written);
    // The plain run wrote what the program writes (a successful run writes
    // at least one file, except quillon's summaries).
    if (c.status == 0 && std::string(c.program) != "quillon") {
        EXPECT_FALSE(plain.written.empty());
    }
}

std::string marked(const std::string& text) { return kMark + text; }

const std::vector<std::string> kQuillonTrace = {"-trace=t.txt", "-moments=3", "-jointmoments=2",
                                                "-autocorrelation=2"};
const std::vector<std::string> kOrbeltFit = {"-plot=0", "-ac=1", "-p=1", "-q=0", "-output=o.xml"};

std::vector<std::string> orbelt(const std::string& dist, const std::string& format) {
    std::vector<std::string> args = {"-trace=t.txt", "-dist=" + dist, "-format=" + format};
    args.insert(args.end(), kOrbeltFit.begin(), kOrbeltFit.end());
    return args;
}

INSTANTIATE_TEST_SUITE_P(
    ByteOrderMark, SameRun,
    ::testing::Values(
        SameRunCase{"quillon_trace", "quillon", kQuillonTrace, {{"t.txt", kTraceWithoutCount}}, "t.txt",
                    marked(kTraceWithoutCount), 0},
        SameRunCase{"quillon_statistic_files",
                    "quillon",
                    {"-trace=t.txt", "-output=1", "-moments=3", "-jointmoments=2", "-autocorrelation=2"},
                    {{"t.txt", kTraceWithoutCount}},
                    "t.txt",
                    marked(kTraceWithoutCount),
                    0},
        SameRunCase{"quillon_trace_with_count",
                    "quillon",
                    {"-trace=t.txt", "-traceFormat=1", "-moments=2"},
                    {{"t.txt", kTrace}},
                    "t.txt",
                    marked(kTrace),
                    0},
        SameRunCase{"ketrel", "ketrel", {"trace.txt", "1", "out.xml"}, {{"trace.txt", kTwoClasses}}, "trace.txt",
                    marked(kTwoClasses), 0},
        SameRunCase{"orbelt_exponential", "orbelt", orbelt("e.txt", "ini"),
                    {{"t.txt", kTrace}, {"e.txt", "model = distribution\ndistribution = exponential\nrate = 2\n"}},
                    "e.txt", "model\t=\tdistribution\ndistribution\t=\texponential\nrate\t=\t2\n", 0},
        SameRunCase{"orbelt_parameter_file", "orbelt", orbelt("h.txt", "ini"), {{"t.txt", kTrace}, {"h.txt", kHyperErlangIni}},
                    "h.txt", marked(kHyperErlangIni), 0},
        SameRunCase{"orbelt_trace", "orbelt", orbelt("u.xml", "xml"), {{"t.txt", kTrace}, {"u.xml", kUniformXml}},
                    "t.txt", marked(kTrace), 0},
        SameRunCase{"orbelt_xml", "orbelt", orbelt("u.xml", "xml"), {{"t.txt", kTrace}, {"u.xml", kUniformXml}},
                    "u.xml", marked(kUniformXml), 0},
        SameRunCase{"orbelt_d0_out", "orbelt", orbelt("aph", "sparse"),
                    {{"t.txt", kTrace}, {"aph.d0_out", kD0Out}, {"aph.pi_out", kPiOut}}, "aph.d0_out", marked(kD0Out),
                    0},
        SameRunCase{"orbelt_pi_out", "orbelt", orbelt("aph", "sparse"),
                    {{"t.txt", kTrace}, {"aph.d0_out", kD0Out}, {"aph.pi_out", kPiOut}}, "aph.pi_out", marked(kPiOut),
                    0},
        SameRunCase{"orbelt_tolvane", "orbelt", orbelt("h.tol", "tolvane"), {{"t.txt", kTrace}, {"h.tol", kTolvane}},
                    "h.tol", marked(kTolvane), 0},
        SameRunCase{"quillon_text_map", "quillon", {"-trace=t.txt", "-map=m.map_model", "-moments=2"},
                    {{"t.txt", kTraceWithoutCount}, {"m.map_model", kMapModel}}, "m.map_model", marked(kMapModel), 0},
        SameRunCase{"quillon_xml_map", "quillon", {"-map=m.xml", "-moments=2"}, {{"m.xml", kMapXml}}, "m.xml",
                    marked(kMapXml), 0},
        SameRunCase{"sarnet", "sarnet", {"-paramfile=m.xml", "-trace=out.txt", "-observations=5"},
                    {{"m.xml", kMapXml}}, "m.xml", marked(kMapXml), 0},
        SameRunCase{"pallow", "pallow", {"aph3.xml", "out.xml"}, {{"aph3.xml", kAph3Xml}}, "aph3.xml",
                    marked(kAph3Xml), 0},
        SameRunCase{"dunmere_d0_vok", "dunmere", {"m"},
                    {{"m.d0_vok", kD0Vok}, {"m.pi_vok", kPiVok}, {"m.acorr", kAcorr}}, "m.d0_vok", marked(kD0Vok), 0},
        SameRunCase{"dunmere_pi_vok", "dunmere", {"m"},
                    {{"m.d0_vok", kD0Vok}, {"m.pi_vok", kPiVok}, {"m.acorr", kAcorr}}, "m.pi_vok", marked(kPiVok), 0},
        SameRunCase{"dunmere_acorr", "dunmere", {"m"},
                    {{"m.d0_vok", kD0Vok}, {"m.pi_vok", kPiVok}, {"m.acorr", kAcorr}}, "m.acorr", marked(kAcorr), 0},
        SameRunCase{"dunmere_aweights", "dunmere", {"m"},
                    {{"m.d0_vok", kD0Vok}, {"m.pi_vok", kPiVok}, {"m.acorr", kAcorr}, {"m.aweights", "2\n1\n1\n"}},
                    "m.aweights", marked("2\n1\n1\n"), 0},
        SameRunCase{"keldrun_moments", "Keldrun", {"k", "2", "50", "1e-6", "10", "3"}, {{"k.moments", kMoments}},
                    "k.moments", marked(kMoments), 0},
        SameRunCase{"keldrun_weights", "Keldrun", {"k", "2", "50", "1e-6", "10", "3"},
                    {{"k.moments", kMoments}, {"k.weights", "3\n1\n0.5\n0.25\n"}}, "k.weights",
                    marked("3\n1\n0.5\n0.25\n"), 0},
        SameRunCase{"varnholt_pi_out", "Varnholt", {"aph"}, {{"aph.d0_out", kD0Out}, {"aph.pi_out", kPiOut}},
                    "aph.pi_out", marked(kPiOut), 0},
        SameRunCase{"varnholt_d0_out", "Varnholt", {"aph"}, {{"aph.d0_out", kD0Out}, {"aph.pi_out", kPiOut}},
                    "aph.d0_out", marked(kD0Out), 0}),
    testutil::CaseName());

INSTANTIATE_TEST_SUITE_P(
    LinesOfBlanks, SameRun,
    ::testing::Values(
        SameRunCase{"quillon", "quillon", kQuillonTrace, {{"t.txt", kTraceWithoutCount}}, "t.txt",
                    " \n1\n\t\n2\n \t \t\n4\n3\n\t", 0},
        SameRunCase{"quillon_crlf", "quillon", kQuillonTrace, {{"t.txt", kTraceWithoutCount}}, "t.txt",
                    "1\r\n \t\r\n2\r\n4\r\n\t\r\n3\r\n", 0},
        SameRunCase{"orbelt", "orbelt", orbelt("u.xml", "xml"), {{"t.txt", kTrace}, {"u.xml", kUniformXml}},
                    "t.txt", "4\n1\n  \n2\n\t\t\n4\n3\n", 0},
        SameRunCase{"ketrel", "ketrel", {"trace.txt", "1", "out.xml"}, {{"trace.txt", kTwoClasses}}, "trace.txt",
                    "5\na 1\n\t\nb 2\n \t\na 3\nb 4\na 5\n\t \n", 0}),
    testutil::CaseName());

INSTANTIATE_TEST_SUITE_P(
    TabsInRows, SameRun,
    ::testing::Values(
        SameRunCase{"orbelt_d0_out", "orbelt", orbelt("aph", "sparse"),
                    {{"t.txt", kTrace}, {"aph.d0_out", kD0Out}, {"aph.pi_out", kPiOut}}, "aph.d0_out", kD0OutTabs,
                    0},
        SameRunCase{"orbelt_pi_out", "orbelt", orbelt("aph", "sparse"),
                    {{"t.txt", kTrace}, {"aph.d0_out", kD0Out}, {"aph.pi_out", kPiOut}}, "aph.pi_out",
                    "\t2\n\t5.000000000000e-01\t\n \t\n5.000000000000e-01\n", 0},
        SameRunCase{"orbelt_tolvane", "orbelt", orbelt("h.tol", "tolvane"), {{"t.txt", kTrace}, {"h.tol", kTolvane}},
                    "h.tol", kTolvaneTabs, 0},
        SameRunCase{"varnholt", "Varnholt", {"aph"}, {{"aph.d0_out", kD0Out}, {"aph.pi_out", kPiOut}}, "aph.d0_out",
                    kD0OutTabs, 0},
        SameRunCase{"dunmere", "dunmere", {"m"}, {{"m.d0_vok", kD0Vok}, {"m.pi_vok", kPiVok}, {"m.acorr", kAcorr}},
                    "m.d0_vok", kD0VokTabs, 0},
        // A tab between label and value of a multi-class trace, before the
        // label and after the value, as a blank.
        SameRunCase{"ketrel", "ketrel", {"trace.txt", "1", "out.xml"}, {{"trace.txt", kTwoClasses}}, "trace.txt",
                    "5\na\t1\n\tb\t2\na \t3\nb\t\t4\t\na\t5 \n", 0},
        SameRunCase{"ketrel_one_class", "ketrel", {"trace.txt", "1", "out.xml"},
                    {{"trace.txt", "4\n1\n2\n4\n3\n"}}, "trace.txt", "4\n\t1\n2\t\n \t4\n3\n", 0},
        // Tabs around the "=" and at the ends of the lines of a parameter
        // file, and between the entries of a matrix over continuation lines.
        SameRunCase{"orbelt_parameter_file", "orbelt", orbelt("h.txt", "ini"),
                    {{"t.txt", kTrace}, {"h.txt", kHyperErlangIni}}, "h.txt",
                    "model\t=\tdistribution\ndistribution\t= hypererlang\t\nbranches =\t2\nphases = 1\t2\n"
                    "rates\t=\t0.5 4\t\nprob\t\t=  0.25\t0.75\n",
                    0},
        SameRunCase{"quillon_parameter_file", "quillon", {"-trace=t.txt", "-cph=cph.txt", "-moments=2"},
                    {{"t.txt", kTraceWithoutCount}, {"cph.txt", "model = cph\nT = -1 1\n0 -2\ntau = 0.5 0.5\n"}},
                    "cph.txt", "model\t=\tcph\nT\t=\t-1\t1\t\n\t0\t-2\ntau =\t0.5 0.5\t\n", 0}),
    testutil::CaseName());

INSTANTIATE_TEST_SUITE_P(
    XmlCharacterData, SameRun,
    ::testing::Values(
        SameRunCase{"comment_between_coefficients", "quillon", {"-f-arima=a.xml", "-moments=2"},
                    {{"a.xml", arimaXml("0.5  0.3")}}, "a.xml", arimaXml("0.5 <!-- lag 2 --> 0.3"), 0},
        SameRunCase{"comment_after_the_value", "quillon", {"-f-arima=a.xml", "-moments=2"},
                    {{"a.xml", arimaXml("0.5")}}, "a.xml", arimaXml("0.5<!-- c -->"), 0},
        SameRunCase{"cdata", "quillon", {"-f-arima=a.xml", "-moments=2"}, {{"a.xml", arimaXml("0.5")}}, "a.xml",
                    arimaXml("<![CDATA[0.5]]>"), 0},
        SameRunCase{"cdata_and_comment", "quillon", {"-f-arima=a.xml", "-moments=2"},
                    {{"a.xml", arimaXml("0.5 0.3")}}, "a.xml", arimaXml("<!-- lags --><![CDATA[0.5]]> 0.3"), 0},
        SameRunCase{"comments_between_matrix_rows", "pallow", {"aph3.xml", "out.xml"}, {{"aph3.xml", kAph3Xml}},
                    "aph3.xml",
                    "<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<states>3</states>\n<d0>-2 1 0 <!-- row 1 -->\n"
                    "0 -3 3 <!-- row 2 -->\n0 0 -1 \n</d0>\n<pi><![CDATA[1 0 0]]> \n</pi>\n</ph>\n</tarvex>\n",
                    0},
        // A comment ends at "-->" and a processing instruction at "?>",
        // whatever stands inside: a ">" or a whole element is no markup
        // there, so the model is the one without them.
        SameRunCase{"comment_holding_an_element", "quillon", {"-f-arima=a.xml", "-moments=2"},
                    {{"a.xml", ar1XmlWith("")}}, "a.xml", ar1XmlWith("<!-- tried before -> <ma>0.4</ma> -->\n"), 0},
        SameRunCase{"sarnet_comment_holding_an_element", "sarnet",
                    {"-paramfile=a.xml", "-trace=out.txt", "-observations=5"}, {{"a.xml", ar1XmlWith("")}}, "a.xml",
                    ar1XmlWith("<!-- tried before -> <ma>0.4</ma> -->\n"), 0},
        SameRunCase{"comment_holding_a_close_tag", "quillon", {"-f-arima=a.xml", "-moments=2"},
                    {{"a.xml", arimaXml("0.5  0.3")}}, "a.xml", arimaXml("0.5 <!-- </ar><ar>0.9 --> 0.3"), 0},
        SameRunCase{"comment_holding_greater_than", "quillon", {"-f-arima=a.xml", "-moments=2"},
                    {{"a.xml", arimaXml("0.5  0.3")}}, "a.xml", arimaXml("0.5 <!-- a > b --> 0.3"), 0},
        SameRunCase{"instruction_holding_greater_than", "sarnet",
                    {"-paramfile=a.xml", "-trace=out.txt", "-observations=5"}, {{"a.xml", arimaXml("0.5  0.3")}},
                    "a.xml", arimaXml("0.5 <?note a > b <ma>1</ma>?> 0.3"), 0},
        SameRunCase{"declarations_holding_greater_than", "pallow", {"aph3.xml", "out.xml"}, {{"aph3.xml", kAph3Xml}},
                    "aph3.xml",
                    std::string("<?xml version=\"1.0\" note=\"a > b\"?>\n<!DOCTYPE tarvex SYSTEM \"a>b.dtd\" "
                                "[<!ELEMENT tarvex ANY>]>\n") +
                        (kAph3Xml + std::string(kAph3Xml).find("<tarvex>")),
                    0}),
    testutil::CaseName());

TEST(XmlCharacterData, AnElementInACommentIsNoPartOfTheModel) {
    // The MA term 0.4 stands in a comment that holds "->" before it: the
    // model is AR(1) with 0.5, whose variance is 1 / (1 - 0.25) = 4/3.
    TempDir dir;
    writeFile(dir.file("a.xml"), ar1XmlWith("<!-- tried before -> <ma>0.4</ma> -->\n"));
    const testutil::RunResult r = runProgram("quillon", {"-f-arima=a.xml", "-moments=2"}, dir.path());
    EXPECT_EQ(r.status, 0);
    std::ostringstream variance;
    variance << "Distribution of Process: N(1, " << 1 / (1 - 0.25) << ")\n";
    EXPECT_NE(r.out.find("Order (p, d, q): 1 0 0\nAR coefficient 0: 0.5\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("MA coefficient"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(variance.str()), std::string::npos) << r.out;
}

TEST(XmlCharacterData, TheCoefficientsAroundACommentAreTheModel) {
    // AR(2) with 0.5 and 0.3: the white-noise variance 1 gives the process
    // variance (1 - phi2) / ((1 + phi2) ((1 - phi2)^2 - phi1^2)) = 0.7 /
    // (1.3 * 0.24) = 2.24359 (6 digits).
    TempDir dir;
    writeFile(dir.file("a.xml"), arimaXml("0.5 <!-- lag 2 --> 0.3"));
    const testutil::RunResult r = runProgram("quillon", {"-f-arima=a.xml", "-moments=2"}, dir.path());
    EXPECT_EQ(r.status, 0);
    std::ostringstream variance;
    variance << "Distribution of Process: N(1, " << 0.7 / (1.3 * 0.24) << ")\n";
    EXPECT_NE(r.out.find("Order (p, d, q): 2 0 0\nAR coefficient 0: 0.5\nAR coefficient 1: 0.3\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(variance.str()), std::string::npos) << r.out;
}

// ---------------------------------------------------------------------------
// Refusals

struct RefusalCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    Files inputs;
    int status;
    // A library program's printed error (module and message, then the
    // program's tail), or, with an empty module, the end of a C tool's output.
    const char* module;
    std::string message;
    const char* tail;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, EndsTheRunAndWritesNothing) {
    const RefusalCase& c = GetParam();
    const Outcome o = runOn(c.program, c.args, c.inputs);
    EXPECT_EQ(o.status, c.status) << o.out;
    if (std::string(c.module).empty()) {
        ASSERT_GE(o.out.size(), c.message.size()) << o.out;
        EXPECT_EQ(o.out.substr(o.out.size() - c.message.size()), c.message) << o.out;
    } else {
        EXPECT_TRUE(printedError(o.out, c.module, c.message, c.tail, false));
    }
    std::string written;
    for (const auto& f : o.written) written += " " + f.first;
    EXPECT_TRUE(o.written.empty()) << "written:" << written;
}

std::string phXml(const std::string& pi) {
    return "<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<d0>-2 1\n0 -3</d0>\n<pi>" + pi + "</pi>\n</ph>\n</tarvex>\n";
}

const char* const kInputError = "Error reading input file\nstop execution!!!\n\n";

INSTANTIATE_TEST_SUITE_P(
    BeyondDouble, Refusal,
    ::testing::Values(
        RefusalCase{"xml_ph", "quillon", {"-cph=ph.xml"}, {{"ph.xml", phXml("1e999 0")}}, 1, "process",
                    "The entry '1e999' of pi is not within the range of numbers.", kHintTail},
        RefusalCase{"xml_map", "sarnet", {"-paramfile=m.xml", "-trace=out.txt"},
                    {{"m.xml", "<tarvex>\n<map>\n<d0>-1 0\n0 -2</d0>\n<d1>0.75 0.25\n0.5 -2e308</d1>\n</map>\n</tarvex>\n"}},
                    1, "process", "The entry '-2e308' of d1 is not within the range of numbers.", kHintTail},
        RefusalCase{"parameter_file", "quillon", {"-trace=t.txt", "-cph=cph.txt"},
                    {{"t.txt", kTraceWithoutCount}, {"cph.txt", "model = cph\nT = -1 1e999\n0 -2\ntau = 1 0\n"}}, 1,
                    "process", "The entry '1e999' of T is not within the range of numbers.", kHintTail},
        RefusalCase{"orbelt_parameter_file", "orbelt", orbelt("cph.txt", "ini"),
                    {{"t.txt", kTrace}, {"cph.txt", "model = cph\nT = -1 1\n0 -2\ntau = 0.5 1e400\n"}}, 1, "process",
                    "The entry '1e400' of tau is not within the range of numbers.", kHintTail},
        RefusalCase{"text_map", "quillon", {"-trace=t.txt", "-map=m.map_model"},
                    {{"t.txt", kTraceWithoutCount}, {"m.map_model", "model = map\nD0 = -1 0\n0 -2\nD1 = 1e999 0.25\n0.5 1.5\n"}},
                    1, "process", "The entry '1e999' of D1 is not within the range of numbers.", kHintTail},
        RefusalCase{"tolvane", "orbelt", orbelt("h.tol", "tolvane"),
                    {{"t.txt", kTrace}, {"h.tol", kTolvaneRateBeyond}}, 1, "process",
                    "The entry '4e999' of rates is not within the range of numbers.", kHintTail},
        // ketrel fits no trace with a value that is not finite, written
        // beyond double or spelled so; it names the first such line.
        RefusalCase{"ketrel", "ketrel", {"trace.txt", "1", "out.xml"}, {{"trace.txt", "5\na 1\nb 1e999\na 3\nb 4\na 5\n"}},
                    1, "main_ketrel", "The value on line 3 of trace.txt is not a finite number; no MMAP is fitted.",
                    kPlainTail},
        RefusalCase{"ketrel_one_class", "ketrel", {"trace.txt", "2", "out.xml"},
                    {{"trace.txt", "4\n1\n2\n3\n-2e308\n"}}, 1, "main_ketrel",
                    "The value on line 5 of trace.txt is not a finite number; no MMAP is fitted.", kPlainTail},
        RefusalCase{"ketrel_spelled", "ketrel", {"trace.txt", "1", "out.xml"},
                    {{"trace.txt", "5\na 1\nb 2\na inf\nb 1e999\na 5\n"}}, 1, "main_ketrel",
                    "The value on line 4 of trace.txt is not a finite number; no MMAP is fitted.", kPlainTail},
        RefusalCase{"ketrel_nan", "ketrel", {"trace.txt", "1", "out.xml"}, {{"trace.txt", "5\na 1\nb 2\na 3\nb 4\nnan\n"}},
                    1, "main_ketrel", "The value on line 6 of trace.txt is not a finite number; no MMAP is fitted.",
                    kPlainTail},
        // Keldrun and Varnholt stop at such a number as at a word.
        RefusalCase{"keldrun", "Keldrun", {"k"}, {{"k.moments", "3\n1\n1e999\n9\n"}}, 1, "", kInputError, ""},
        RefusalCase{"varnholt_d0_out", "Varnholt", {"aph"},
                    {{"aph.d0_out", "1\n\n0\n2\n\n1  -1e999\n1 1.0\n0  -2.0\n"}, {"aph.pi_out", kPiOut}}, 1, "",
                    kInputError, ""},
        RefusalCase{"varnholt_pi_out", "Varnholt", {"aph"}, {{"aph.d0_out", kD0Out}, {"aph.pi_out", "2\n2e308\n0\n"}},
                    1, "", kInputError, ""}),
    testutil::CaseName());

// The sparse files of orbelt's marginal and dunmere's inputs: a value that
// is no finite number is refused, naming it, its line and its file.
INSTANTIATE_TEST_SUITE_P(
    NotFiniteInSparseFiles, Refusal,
    ::testing::Values(
        RefusalCase{"orbelt_pi_out_nan", "orbelt", orbelt("P", "sparse"),
                    {{"t.txt", kTrace}, {"P.d0_out", kD0Out}, {"P.pi_out", "2\n1\nnan\n"}}, 1, "import_export",
                    "The entry 'nan' on line 3 of P.pi_out is not a number.", kHintTail},
        RefusalCase{"orbelt_pi_out_beyond", "orbelt", orbelt("P", "sparse"),
                    {{"t.txt", kTrace}, {"P.d0_out", kD0Out}, {"P.pi_out", "2\n1e999\n5.000000000000e-01\n"}}, 1,
                    "import_export", "The entry '1e999' on line 2 of P.pi_out is not within the range of numbers.",
                    kHintTail},
        RefusalCase{"orbelt_d0_out_inf", "orbelt", orbelt("P", "sparse"),
                    {{"t.txt", kTrace}, {"P.d0_out", "1\n\n0\n2\n\n1  -1\n1 inf\n0  -2\n"}, {"P.pi_out", kPiOut}},
                    1, "import_export", "The entry 'inf' on line 7 of P.d0_out is not a number.", kHintTail},
        RefusalCase{"orbelt_d0_out_beyond", "orbelt", orbelt("P", "sparse"),
                    {{"t.txt", kTrace}, {"P.d0_out", "1\n\n0\n2\n\n1  -1\n1 1e999\n0  -2\n"}, {"P.pi_out", kPiOut}},
                    1, "import_export", "The entry '1e999' on line 7 of P.d0_out is not within the range of numbers.",
                    kHintTail},
        RefusalCase{"orbelt_d0_out_diagonal_beyond", "orbelt", orbelt("P", "sparse"),
                    {{"t.txt", kTrace}, {"P.d0_out", "1\n\n0\n2\n\n1  -1e999\n1 1\n0  -2\n"}, {"P.pi_out", kPiOut}},
                    1, "import_export", "The entry '-1e999' on line 6 of P.d0_out is not within the range of numbers.",
                    kHintTail},
        RefusalCase{"dunmere_d0_vok_inf", "dunmere", {"m"},
                    {{"m.d0_vok", "1\n1\n0\n2\n0 -1.0\n0 -inf\n"}, {"m.pi_vok", kPiVok}, {"m.acorr", kAcorr}}, 1,
                    "import_export", "The entry '-inf' on line 6 of m.d0_vok is not a number.", kPlainTail},
        RefusalCase{"dunmere_d0_vok_beyond", "dunmere", {"m"},
                    {{"m.d0_vok", "1\n1\n0\n2\n1 -1.0\n1 1e999\n0 -2.0\n"}, {"m.pi_vok", kPiVok}, {"m.acorr", kAcorr}},
                    1, "import_export", "The entry '1e999' on line 6 of m.d0_vok is not within the range of numbers.",
                    kPlainTail},
        RefusalCase{"dunmere_pi_vok_nan", "dunmere", {"m"},
                    {{"m.d0_vok", kD0Vok}, {"m.pi_vok", "1\n2\nNaN\n0.5\n"}, {"m.acorr", kAcorr}}, 1,
                    "import_export", "The entry 'NaN' on line 3 of m.pi_vok is not a number.", kPlainTail},
        RefusalCase{"dunmere_pi_vok_beyond", "dunmere", {"m"},
                    {{"m.d0_vok", kD0Vok}, {"m.pi_vok", "1\n2\n0.5\n1e999\n"}, {"m.acorr", kAcorr}}, 1,
                    "import_export", "The entry '1e999' on line 4 of m.pi_vok is not within the range of numbers.",
                    kPlainTail}),
    testutil::CaseName());

// A comment, processing instruction or CDATA section without its end: no
// document, whatever follows.
INSTANTIATE_TEST_SUITE_P(
    UnendedXmlMarkup, Refusal,
    ::testing::Values(
        RefusalCase{"comment", "quillon", {"-f-arima=a.xml"}, {{"a.xml", arimaXml("0.5 <!-- a > 0.3")}}, 1, "conf",
                    "XML parse error.", kHintTail},
        RefusalCase{"sarnet_comment", "sarnet", {"-paramfile=a.xml", "-trace=out.txt"},
                    {{"a.xml", arimaXml("0.5 <!-- a > 0.3")}}, 1, "conf", "XML parse error.", kHintTail},
        RefusalCase{"instruction", "quillon", {"-f-arima=a.xml"}, {{"a.xml", arimaXml("0.5 <?x > 0.3")}}, 1, "conf",
                    "XML parse error.", kHintTail},
        RefusalCase{"cdata", "orbelt", orbelt("u.xml", "xml"),
                    {{"t.txt", kTrace},
                     {"u.xml", "<tarvex>\n<dist>\n<uniformdist>\n<a><![CDATA[0]></a>\n<b>1</b>\n</uniformdist>\n"
                               "</dist>\n</tarvex>\n"}},
                    1, "conf", "XML parse error.", kHintTail},
        RefusalCase{"declaration", "pallow", {"ph.xml", "out.xml"},
                    {{"ph.xml", "<!DOCTYPE tarvex SYSTEM \"a>b.dtd>\n" + phXml("1 0")}}, 1, "conf",
                    "XML parse error.", kPlainTail}),
    testutil::CaseName());

INSTANTIATE_TEST_SUITE_P(
    ElementInAValue, Refusal,
    ::testing::Values(
        RefusalCase{"arima", "quillon", {"-f-arima=a.xml"}, {{"a.xml", arimaXml("0.5<x>1</x>")}}, 1, "process",
                    "The value of ar holds the element x.", kHintTail},
        RefusalCase{"arima_without_text", "quillon", {"-f-arima=a.xml"}, {{"a.xml", arimaXml("<x>0.5</x>")}}, 1,
                    "process", "The value of ar holds the element x.", kHintTail},
        RefusalCase{"matrix_row", "pallow", {"ph.xml", "out.xml"}, {{"ph.xml", phXml("1 0<row>0 1</row>")}}, 1,
                    "process", "The value of pi holds the element row.", kPlainTail},
        RefusalCase{"distribution", "orbelt", orbelt("u.xml", "xml"),
                    {{"t.txt", kTrace},
                     {"u.xml", "<tarvex>\n<dist>\n<uniformdist>\n<a>0<b>1</b></a>\n</uniformdist>\n</dist>\n</tarvex>\n"}},
                    1, "process", "The value of a holds the element b.", kHintTail}),
    testutil::CaseName());

// ---------------------------------------------------------------------------
// Warnings

const std::string kMax = [] {
    std::ostringstream s;
    s << std::numeric_limits<double>::max();
    return s.str();
}();

TEST(BeyondDouble, ATraceValueIsNamedAndKeepsTheLargestDouble) {
    // 1, 1e999, 3: the second value reads as the largest double M, the mean
    // as (1 + M + 3) / 3 (in double: M / 3, since 4 is far below M's last
    // place), and one warning line names it.
    TempDir dir;
    writeFile(dir.file("t.txt"), "1\n1e999\n3\n");
    const testutil::RunResult r =
        runProgram("quillon", {"-trace=t.txt", "-moments=1", "-jointmoments=1", "-autocorrelation=1"}, dir.path());
    EXPECT_EQ(r.status, 0);
    const std::string warning =
        "Warning: 1 value in t.txt is beyond the range of numbers and was read as the largest number of its sign "
        "(line 2).\n";
    EXPECT_EQ(r.out.substr(0, warning.size()), warning) << r.out;
    std::ostringstream mean;
    mean << "Moment 1: " << (1 + std::numeric_limits<double>::max() + 3) / 3 << "\n";
    EXPECT_NE(r.out.find("Largest value: " + kMax + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(mean.str()), std::string::npos) << r.out;

    // Two of them, and a word: a line each, in the order of the other
    // warnings. With a count line it is line 1.
    writeFile(dir.file("u.txt"), "x\n2\n-2e308\nword\n1e400\n");
    const testutil::RunResult two =
        runProgram("quillon", {"-trace=u.txt", "-traceFormat=1", "-moments=1"}, dir.path());
    EXPECT_EQ(two.status, 0);
    const std::string warnings =
        "Warning: 1 value in u.txt is not a number and was read as 0 (line 4).\n"
        "Warning: 2 values in u.txt are beyond the range of numbers and were read as the largest numbers of their "
        "signs (the first on line 3).\n";
    EXPECT_EQ(two.out.substr(0, warnings.size()), warnings) << two.out;
    EXPECT_NE(two.out.find("Smallest value: -" + kMax + "\n"), std::string::npos) << two.out;
}

}  // namespace
