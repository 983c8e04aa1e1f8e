// The programs that read XML model files, end to end, on elements that their
// readers do not read: a misspelt or unknown element, the element of a
// parameter under its name in the text form, a second family beside the
// first, a second model beside the first, an element given twice. Each run
// ends with status 0 and reads the model as it reads the same document
// without those elements (the same standard output and the same files
// written), and its standard output holds one warning for each such element,
// once. The model files the programs write read back without any warning.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "program_test_util.h"
#include "test_util.h"

using testutil::readFile;
using testutil::runProgram;
using testutil::TempDir;
using testutil::writeFile;

namespace {

std::string document(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<tarvex>\n" + body + "\n</tarvex>\n";
}

// T = [[-2, 1], [0, -3]], tau = (0.5, 0.5): an acyclic phase-type law.
const char* const kPh = "<ph>\n<states>2</states>\n<d0>-2 1\n0 -3\n</d0>\n<pi>0.5 0.5</pi>\n</ph>";
// D0 = [[-2, 1], [0, -3]], D1 = [[1, 0], [2, 1]].
const char* const kMap = "<map>\n<states>2</states>\n<d0>-2 1\n0 -3\n</d0>\n<d1>1 0\n2 1\n</d1>\n</map>";
const char* const kArima = "<arima>\n<ar>0.5</ar>\n<ma>0.25</ma>\n<mean>1</mean>\n<variance>2</variance>\n</arima>";
const char* const kExpoMean4 = "<dist>\n<expodist>\n<mean>4</mean>\n</expodist>\n</dist>";

struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> args;  // the model file is m.xml, the trace t.txt
    std::string hostile;            // the document with elements not read
    std::string plain;              // the same model without them
    std::string warnings;           // what the run on `hostile` adds
    std::vector<std::string> written;  // the files both runs write
};

std::vector<Case> cases() {
    const std::vector<std::string> quillonDist = {"-distribution=m.xml", "-moments=3"};
    const std::vector<std::string> quillonArima = {"-f-arima=m.xml", "-autocorrelation=3"};
    const std::vector<std::string> sarnet = {"-paramfile=m.xml", "-trace=s.txt", "-observations=20"};
    const std::vector<std::string> orbelt = {"-trace=t.txt", "-dist=m.xml", "-ac=1",         "-p=1",
                                             "-q=0",         "-plot=0",     "-output=o.xml"};
    return {
        // The key of the text form: the rate stays 1, as without the element.
        {"quillon_expodist_rate", "quillon", quillonDist,
         document("<dist><expodist><rate>2</rate></expodist></dist>"), document("<dist><expodist></expodist></dist>"),
         "Warning: The element rate of expodist is not read.\n", {}},
        // Two families in one dist: the exponential law is read.
        {"quillon_two_families", "quillon", quillonDist,
         document("<dist>\n<normaldist><mean>1</mean></normaldist>\n<expodist>\n<mean>4</mean>\n</expodist>\n</dist>"),
         document(kExpoMean4), "Warning: The element normaldist of dist is not read; expodist is used.\n", {}},
        {"quillon_parameter_twice", "quillon", quillonDist,
         document("<dist>\n<expodist>\n<mean>4</mean>\n<mean>9</mean>\n</expodist>\n</dist>"), document(kExpoMean4),
         "Warning: The element mean of expodist is given twice; the first is used.\n", {}},
        // <AR> is not <ar>: the model is white noise, as without it.
        {"quillon_arima_letter_case", "quillon", quillonArima, document("<arima>\n<AR>0.5</AR>\n</arima>"),
         document("<arima>\n</arima>"), "Warning: The element AR of arima is not read.\n", {}},
        {"quillon_arima_ar_twice", "quillon", quillonArima,
         document("<arima>\n<ar>0.5</ar>\n<ma>0.25</ma>\n<ar>0.9</ar>\n<mean>1</mean>\n<variance>2</variance>\n"
                  "</arima>"),
         document(kArima), "Warning: The element ar of arima is given twice; the first is used.\n", {}},
        // The keys of the text form that the XML form has no element for.
        {"quillon_arima_text_keys", "quillon", quillonArima,
         document("<arima>\n<ar>0.5</ar>\n<ma>0.25</ma>\n<mean>1</mean>\n<intercept>3</intercept>\n<variance>2</variance>"
                  "\n<method>fit</method>\n</arima>"),
         document(kArima),
         "Warning: The element intercept of arima is not read.\nWarning: The element method of arima is not read.\n",
         {}},
        // Two models under the root: the first of the readers' order is read.
        {"quillon_two_models", "quillon", {"-model=m.xml", "-moments=2", "-autocorrelation=2"},
         document(std::string("<arta>\n") + kArima + "\n" + kExpoMean4 + "\n</arta>\n" + kArima), document(kArima),
         "Warning: The element arta of tarvex is not read; arima is used.\n", {}},
        {"quillon_cph_text_key", "quillon", {"-cph=m.xml", "-moments=3"},
         document("<ph>\n<states>2</states>\n<d0>-2 1\n0 -3\n</d0>\n<tau>1 0</tau>\n<pi>0.5 0.5</pi>\n</ph>"),
         document(kPh), "Warning: The element tau of ph is not read.\n", {}},
        {"quillon_map_d1_twice", "quillon", {"-map=m.xml", "-moments=2", "-jointmoments=2", "-autocorrelation=2"},
         document("<map>\n<states>2</states>\n<d0>-2 1\n0 -3\n</d0>\n<d1>1 0\n2 1\n</d1>\n<d1>2 0\n2 1\n</d1>\n</map>"),
         document(kMap), "Warning: The element d1 of map is given twice; the first is used.\n", {}},
        // Each level names what it does not read: the ARTA, its base process
        // and its marginal.
        {"quillon_arta_every_level", "quillon", {"-arta=m.xml", "-autocorrelation=2"},
         document("<arta>\n<arima>\n<ar>0.5</ar>\n<phi>0.3</phi>\n</arima>\n<dist>\n<expodist>\n<mean>4</mean>\n"
                  "<scale>2</scale>\n</expodist>\n</dist>\n<marginal>x</marginal>\n</arta>"),
         document("<arta>\n<arima>\n<ar>0.5</ar>\n</arima>\n" + std::string(kExpoMean4) + "\n</arta>"),
         "Warning: The element marginal of arta is not read.\nWarning: The element phi of arima is not read.\n"
         "Warning: The element scale of expodist is not read.\n",
         {}},
        // The type of a CHEP is no element of a CAPP.
        {"quillon_capp_type", "quillon", {"-capp=m.xml", "-moments=2", "-jointmoments=1", "-autocorrelation=2"},
         document(std::string("<capp>\n") + kPh + "\n" + kArima + "\n<type>2</type>\n</capp>"),
         document(std::string("<capp>\n") + kPh + "\n" + kArima + "\n</capp>"),
         "Warning: The element type of capp is not read.\n", {}},
        {"quillon_chep_states", "quillon", {"-chep=m.xml", "-moments=2", "-jointmoments=1", "-autocorrelation=2"},
         document("<chep>\n<states>3</states>\n<dist>\n<hypererlangdist>\n<prob>0.25 0.75</prob>\n<phases>1 2</phases>\n"
                  "<rates>0.5 4</rates>\n</hypererlangdist>\n</dist>\n" +
                  std::string(kArima) + "\n</chep>"),
         document("<chep>\n<dist>\n<hypererlangdist>\n<prob>0.25 0.75</prob>\n<phases>1 2</phases>\n"
                  "<rates>0.5 4</rates>\n</hypererlangdist>\n</dist>\n" +
                  std::string(kArima) + "\n</chep>"),
         "Warning: The element states of chep is not read.\n", {}},
        // sarnet draws the same trace from the model read.
        {"sarnet_arima_intercept", "sarnet", sarnet,
         document("<arima>\n<ar>0.5</ar>\n<ma>0.25</ma>\n<mean>1</mean>\n<variance>2</variance>\n<intercept>3</intercept>"
                  "\n</arima>"),
         document(kArima), "Warning: The element intercept of arima is not read.\n", {"s.txt"}},
        {"sarnet_two_models", "sarnet", sarnet, document(std::string(kMap) + "\n" + kPh), document(kPh),
         "Warning: The element map of tarvex is not read; ph is used.\n", {"s.txt"}},
        {"sarnet_family_twice", "sarnet", sarnet,
         document("<dist>\n<uniformdist><b>3</b></uniformdist>\n<uniformdist><b>5</b></uniformdist>\n</dist>"),
         document("<dist>\n<uniformdist><b>3</b></uniformdist>\n</dist>"),
         "Warning: The element uniformdist of dist is given twice; the first is used.\n", {"s.txt"}},
        // orbelt fits the same model to the marginal read and writes it alike.
        {"orbelt_expodist_rate", "orbelt", orbelt,
         document("<dist>\n<expodist>\n<mean>2</mean>\n<rate>5</rate>\n</expodist>\n</dist>"),
         document("<dist>\n<expodist>\n<mean>2</mean>\n</expodist>\n</dist>"),
         "Warning: The element rate of expodist is not read.\n", {"o.xml"}},
        {"orbelt_ph_beside_dist", "orbelt", orbelt, document(std::string(kExpoMean4) + "\n" + kPh), document(kPh),
         "Warning: The element dist of tarvex is not read; ph is used.\n", {"o.xml"}},
        {"pallow_unknown_element", "pallow", {"m.xml", "p.xml"},
         document("<ph>\n<order>2</order>\n<states>2</states>\n<d0>-2 1\n0 -3\n</d0>\n<pi>0.5 0.5</pi>\n</ph>"),
         document(kPh), "Warning: The element order of ph is not read.\n", {"p.xml"}},
    };
}

struct Outcome {
    testutil::RunResult result;
    std::vector<std::string> files;
};

Outcome runOn(const Case& c, const std::string& model) {
    TempDir dir;
    writeFile(dir.file("m.xml"), model);
    writeFile(dir.file("t.txt"), "4\n1\n2\n4\n3\n");
    Outcome run;
    run.result = runProgram(c.program, c.args, dir.path());
    for (const std::string& f : c.written) {
        EXPECT_TRUE(testutil::fileExists(dir.file(f))) << f;
        run.files.push_back(readFile(dir.file(f)));
    }
    return run;
}

// orbelt's elapsed time is the one line that two runs need not share.
std::string withoutTimes(const std::string& out) {
    return std::regex_replace(out, std::regex("Elapsed time: [0-9]+ sec\\."), "Elapsed time: N sec.");
}

}  // namespace

class XmlWarnings : public ::testing::TestWithParam<Case> {};

TEST_P(XmlWarnings, EachElementNotReadIsNamedOnceAndTheModelIsReadAsWithoutIt) {
    const Case& c = GetParam();
    const Outcome hostile = runOn(c, c.hostile);
    const Outcome plain = runOn(c, c.plain);
    ASSERT_EQ(plain.result.status, 0) << plain.result.out;
    EXPECT_EQ(plain.result.out.find("Warning"), std::string::npos) << plain.result.out;
    EXPECT_EQ(hostile.result.status, 0) << hostile.result.out;
    // The warnings stand together, once, and apart from them the run
    // printed what the run on the plain document printed.
    std::string out = hostile.result.out;
    const std::string::size_type at = out.find(c.warnings);
    ASSERT_NE(at, std::string::npos) << out;
    out.erase(at, c.warnings.size());
    EXPECT_EQ(out.find("Warning"), std::string::npos) << hostile.result.out;
    EXPECT_EQ(withoutTimes(out), withoutTimes(plain.result.out));
    EXPECT_EQ(hostile.files, plain.files);
}

INSTANTIATE_TEST_SUITE_P(Readers, XmlWarnings, ::testing::ValuesIn(cases()), testutil::CaseName());

namespace {

// A model file that a program writes: orbelt's fitted ARTA (exponential
// marginal), CAPP (phase-type marginal) and CHEP (hyper-Erlang marginal),
// pallow's canonical form.
struct Written {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    std::string input;   // m.xml
    const char* output;  // the model file it writes
    const char* key;     // quillon's option for it
};

std::vector<Written> writtenModels() {
    const char* const hyperErlang =
        "<dist>\n<hypererlangdist>\n<prob>0.25 0.75</prob>\n<phases>1 2</phases>\n<rates>0.5 4</rates>\n"
        "</hypererlangdist>\n</dist>";
    const std::vector<std::string> orbelt = {"-trace=t.txt", "-dist=m.xml", "-ac=1", "-p=1", "-q=0", "-plot=0",
                                             "-output=o.xml"};
    return {
        {"orbelt_arta", "orbelt", orbelt, document(kExpoMean4), "o.xml", "-arta=o.xml"},
        {"orbelt_capp", "orbelt", orbelt, document(kPh), "o.xml", "-capp=o.xml"},
        {"orbelt_chep", "orbelt", orbelt, document(hyperErlang), "o.xml", "-chep=o.xml"},
        {"pallow", "pallow", {"m.xml", "p.xml"}, document(kPh), "p.xml", "-cph=p.xml"},
    };
}

class XmlWrittenModels : public ::testing::TestWithParam<Written> {};

}  // namespace

TEST_P(XmlWrittenModels, ReadBackWithoutWarnings) {
    // Read by quillon and by sarnet.
    const Written& w = GetParam();
    TempDir dir;
    writeFile(dir.file("m.xml"), w.input);
    writeFile(dir.file("t.txt"), "4\n1\n2\n4\n3\n");
    const testutil::RunResult made = runProgram(w.program, w.args, dir.path());
    ASSERT_EQ(made.status, 0) << made.out;
    ASSERT_TRUE(testutil::fileExists(dir.file(w.output)));
    const testutil::RunResult q = runProgram("quillon", {w.key, "-moments=2", "-autocorrelation=2"}, dir.path());
    EXPECT_EQ(q.status, 0) << q.out;
    EXPECT_EQ(q.out.find("Warning"), std::string::npos) << q.out;
    const testutil::RunResult s =
        runProgram("sarnet", {std::string("-paramfile=") + w.output, "-trace=s.txt", "-observations=5"}, dir.path());
    EXPECT_EQ(s.status, 0) << s.out;
    EXPECT_EQ(s.out.find("Warning"), std::string::npos) << s.out;
}

INSTANTIATE_TEST_SUITE_P(Programs, XmlWrittenModels, ::testing::ValuesIn(writtenModels()), testutil::CaseName());
