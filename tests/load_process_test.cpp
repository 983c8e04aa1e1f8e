// Tests of the model factory: which selector key decides and how it merges
// its file into the parameter set, the model built for each kind, the XML
// model elements and their order, and the failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "library_test_util.h"
#include "models/load_process.h"
#include "process/process.h"
#include "test_util.h"

using tarvex::Config;
using tarvex::Process;
using tarvex::XMLConfig;
using testutil::expectError;
using testutil::TempDir;
using testutil::writeFile;

namespace {

// Model files written by hand in the key/value form.
const char* const kMapText = "model = map\nD0 = -2 1\n0 -3\nD1 = 1 0\n2 1\n";
const char* const kCphText = "model = cph\nT = -2 1\n0 -3\ntau = 0.5 0.5\n";
// Normal law with mean 1 and variance 4: E[X^2] = 4 + 1 = 5.
const char* const kDistText = "model = distribution\ndistribution = normal\nmean = 1\nvar = 4\n";
const char* const kTraceText = "1\n2\n3\n";
// AR(1) base process with phi = 0.5 under an exponential marginal of rate 2.
const char* const kArtaText = "model = arta\ndistribution = exponential\nrate = 2\nar = 0.5\n";
const char* const kArimaText = "model = f-arima\nar = 0.5\nvariance = 2\n";
// Two Erlang branches (2 + 1 phases) and an AR(1) base.
const char* const kChepText =
    "model = chep\ndistribution = hypererlang\nbranches = 2\nphases = 2 1\nrates = 1 3\nprob = 0.5 0.5\nar = 0.5\n";
const char* const kCappText = "model = capp\nT = -2 1\n0 -3\ntau = 0.5 0.5\nar = 0.5\n";

// A folder with one file per model kind; names are replaced in arguments.
class ModelFiles {
public:
    ModelFiles() {
        writeFile(path("MAP"), kMapText);
        writeFile(path("CPH"), kCphText);
        writeFile(path("DIST"), kDistText);
        writeFile(path("TRACE"), kTraceText);
        writeFile(path("ARTA"), kArtaText);
        writeFile(path("ARIMA"), kArimaText);
        writeFile(path("CHEP"), kChepText);
        writeFile(path("CAPP"), kCappText);
        writeFile(path("NOMODEL"), "distribution = exponential\nrate = 2\n");
        writeFile(path("MIXEDCASE"), "model = Map\nD0 = -1\nD1 = 1\n");
        writeFile(path("NOTAU"), "model = cph\nT = -1\n");
        writeFile(path("BADDIST"), "model = distribution\ndistribution = nonsense\n");
    }
    std::string path(const std::string& name) const { return dir_.file(name); }

    // A parameter set from command-line arguments "-key=NAME", NAME a file of
    // this folder (other values are kept as they are).
    std::unique_ptr<Config> commandLine(const std::vector<std::string>& args) const {
        std::vector<std::string> texts = {"prog"};
        for (const std::string& a : args) {
            const std::string::size_type eq = a.find('=');
            const std::string value = a.substr(eq + 1);
            const bool isFile = value == "MAP" || value == "CPH" || value == "DIST" || value == "TRACE" ||
                                value == "NOMODEL" || value == "MIXEDCASE" || value == "NOTAU" || value == "BADDIST" ||
                                value == "ARTA" || value == "ARIMA" || value == "CHEP" || value == "CAPP";
            texts.push_back(isFile ? a.substr(0, eq + 1) + path(value) : a);
        }
        std::vector<char*> argv;
        for (std::string& t : texts) argv.push_back(&t[0]);
        return std::unique_ptr<Config>(new Config(static_cast<int>(argv.size()), argv.data()));
    }

private:
    TempDir dir_;
};

std::unique_ptr<Process> load(Config* config) { return std::unique_ptr<Process>(tarvex::load_process(config)); }

struct SelectorCase {
    std::vector<std::string> args;
    std::string description;  // getProcessDescription of the result
};

TEST(LoadProcessConfig, EachSelectorAndItsPrecedence) {
    // Selector order: paramfile, model, arta, mep, map, cph, f-arima, trace,
    // distribution, chep, capp.
    const std::vector<SelectorCase> cases = {
        {{"-map=MAP"}, "MAP(2)"},
        // "model" is set to the key after the merge: the file's "map" line is replaced.
        {{"-mep=MAP"}, "MEP(2)"},
        {{"-cph=CPH"}, "CPH(2)"},
        {{"-trace=TRACE"}, "Trace"},
        {{"-distribution=DIST"}, "Dist"},
        {{"-arta=ARTA"}, "ARTA(1)"},
        {{"-f-arima=ARIMA"}, "ARIMA(1,0,0)"},
        // An ARIMA file named by "arta" goes to the ARTA reader.
        {{"-arta=ARIMA"}, "ARTA(1)"},
        {{"-model=ARTA"}, "ARTA(1)"},
        {{"-model=ARIMA"}, "ARIMA(1,0,0)"},
        {{"-chep=CHEP"}, "CHEP(3,1,0)"},
        {{"-capp=CAPP"}, "CAPP(2,1,0)"},
        // The file's own "model" line replaces the file name.
        {{"-model=MAP"}, "MAP(2)"},
        {{"-model=CPH"}, "CPH(2)"},
        {{"-model=DIST"}, "Dist"},
        {{"-model=CHEP"}, "CHEP(3,1,0)"},
        {{"-model=CAPP"}, "CAPP(2,1,0)"},
        {{"-paramfile=CPH"}, "CPH(2)"},
        // Precedence among the kind keys.
        {{"-map=MAP", "-mep=MAP"}, "MEP(2)"},
        {{"-cph=CPH", "-map=MAP"}, "MAP(2)"},
        {{"-trace=TRACE", "-cph=CPH"}, "CPH(2)"},
        {{"-distribution=DIST", "-trace=TRACE"}, "Trace"},
        {{"-mep=MAP", "-arta=ARTA"}, "ARTA(1)"},
        {{"-f-arima=ARIMA", "-cph=CPH"}, "CPH(2)"},
        {{"-trace=TRACE", "-f-arima=ARIMA"}, "ARIMA(1,0,0)"},
        {{"-chep=CHEP", "-distribution=DIST"}, "Dist"},
        {{"-capp=CAPP", "-chep=CHEP"}, "CHEP(3,1,0)"},
        // "model" wins over the kind keys.
        {{"-map=MAP", "-model=CPH"}, "CPH(2)"},
        // "distribution" beside "paramfile" or "model" does not select.
        {{"-distribution=DIST", "-paramfile=CPH"}, "CPH(2)"},
        {{"-distribution=DIST", "-model=CPH"}, "CPH(2)"},
    };
    ModelFiles files;
    for (const SelectorCase& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);
        std::unique_ptr<Config> config = files.commandLine(c.args);
        std::unique_ptr<Process> p = load(config.get());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getProcessDescription(), c.description);
    }
}

TEST(LoadProcessConfig, TheSelectorNamedIsTheOneApplied) {
    // The first selector present in the order paramfile, model, arta, mep,
    // map, cph, f-arima, trace, distribution, chep, capp; other keys do not
    // select.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, ""},
        {{"output"}, ""},
        {{"trace"}, "trace"},
        {{"trace", "distribution", "capp"}, "trace"},
        {{"trace", "f-arima"}, "f-arima"},
        {{"trace", "map", "mep"}, "mep"},
        {{"capp", "chep"}, "chep"},
        {{"trace", "model"}, "model"},
        {{"model", "paramfile"}, "paramfile"},
    };
    for (const auto& c : cases) {
        Config config;
        for (const std::string& key : c.first) config.setValue(key, "x", true);
        EXPECT_EQ(tarvex::load_process_selector(config), c.second) << c.first.size();
    }
}

TEST(LoadProcessConfig, ParamfileWinsOverModelAndKeepsTheCommandLine) {
    ModelFiles files;
    // "paramfile" decides although "model" is given; the merge keeps the
    // command line's "model" (a file name), which names no kind.
    std::unique_ptr<Config> config = files.commandLine({"-model=CPH", "-paramfile=DIST"});
    expectError([&] { load(config.get()); }, "process", "Error loading model.");
    EXPECT_EQ(config->getValue("model"), files.path("CPH"));
    EXPECT_EQ(config->getValue("distribution"), "normal");
}

TEST(LoadProcessConfig, MergeRules) {
    // The file holds var = 4, the command line var = 9; mean 1, so
    // E[X^2] = var + 1.
    struct Case {
        std::string selector;
        double secondMoment;
    };
    const std::vector<Case> cases = {
        {"-paramfile=DIST", 10.0},     // keys already present win
        {"-model=DIST", 5.0},          // the file's keys win
        {"-distribution=DIST", 5.0},   // the file's keys win
    };
    ModelFiles files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        std::unique_ptr<Config> config = files.commandLine({c.selector, "-var=9"});
        std::unique_ptr<Process> p = load(config.get());
        ASSERT_EQ(p->getProcessType(), tarvex::PROCESS_DIST);
        // Exact: 1 + 9 and 1 + 4 are sums of small integers.
        EXPECT_EQ(p->getMoments(2, 2), std::vector<double>{c.secondMoment});
        EXPECT_EQ(config->getValue("model"), "distribution");
    }
}

TEST(LoadProcessConfig, TraceReadsTheFileItNames) {
    ModelFiles files;
    std::unique_ptr<Config> config = files.commandLine({"-trace=TRACE"});
    std::unique_ptr<Process> p = load(config.get());
    EXPECT_EQ(p->getProcessType(), tarvex::PROCESS_TRACE);
    // Values 1, 2, 3: mean 2.
    EXPECT_EQ(p->getMoments(1, 1), std::vector<double>{2.0});
    EXPECT_EQ(config->getValue("trace"), files.path("TRACE"));
    EXPECT_EQ(config->getValue("model"), "trace");

    // The other keys reach the trace reader: with traceFormat 1 the first
    // line is dropped, values 2 and 3, mean 2.5.
    std::unique_ptr<Config> headed = files.commandLine({"-trace=TRACE", "-traceFormat=1"});
    EXPECT_EQ(load(headed.get())->getMoments(1, 1), std::vector<double>{2.5});
}

TEST(LoadProcessConfig, ArtaAndArimaReadTheirFiles) {
    ModelFiles files;
    // The marginal's keys stand in the ARTA file: exponential of rate 2, mean 0.5.
    std::unique_ptr<Config> arta = files.commandLine({"-arta=ARTA"});
    std::unique_ptr<Process> a = load(arta.get());
    EXPECT_EQ(a->getProcessType(), tarvex::PROCESS_ARTA);
    EXPECT_EQ(a->getMoments(1, 1), std::vector<double>{0.5});
    EXPECT_EQ(arta->getValue("model"), "arta");
    // phi = 0.5 and white-noise variance 2: gamma(0) = 2 / 0.75, the second
    // moment of a mean-0 process.
    std::unique_ptr<Config> arima = files.commandLine({"-f-arima=ARIMA"});
    std::unique_ptr<Process> r = load(arima.get());
    EXPECT_EQ(r->getProcessType(), tarvex::PROCESS_ARIMA);
    EXPECT_NEAR(r->getMoments(2, 2)[0], 8.0 / 3.0, 1e-14);
    EXPECT_EQ(arima->getValue("model"), "f-arima");
}

TEST(LoadProcessConfig, Failures) {
    ModelFiles files;
    std::unique_ptr<Config> none = files.commandLine({"-seed=3"});
    expectError([&] { load(none.get()); }, "process", "Unknown model type.");
    Config empty;
    expectError([&] { load(&empty); }, "process", "Unknown model type.");

    // Kinds are compared exactly.
    std::unique_ptr<Config> mixed = files.commandLine({"-model=MIXEDCASE"});
    expectError([&] { load(mixed.get()); }, "process", "Error loading model.");
    Config direct;
    direct.setValue("model", "arima", true);
    direct.setValue("paramfile", files.path("NOMODEL"), true);
    expectError([&] { load(&direct); }, "process", "Error loading model.");

    // Failures of the parameter store and the file reader pass unchanged.
    std::unique_ptr<Config> noModel = files.commandLine({"-paramfile=NOMODEL"});
    expectError([&] { load(noModel.get()); }, "conf", "Key model does not exist.");
    std::unique_ptr<Config> missing = files.commandLine({"-map=" + files.path("absent")});
    expectError([&] { load(missing.get()); }, "conf", "Cannot open file.");
}

TEST(LoadProcessConfig, FailingConstructorKeepsTheMergedKeys) {
    // The class's error passes unchanged; the partly built model is released
    // (checked by the leak detector of the sanitizer build); the parameter
    // set keeps what was merged.
    ModelFiles files;
    std::unique_ptr<Config> noTau = files.commandLine({"-cph=NOTAU"});
    expectError([&] { load(noTau.get()); }, "conf", "Key tau does not exist.");
    EXPECT_EQ(noTau->getValue("t"), "-1");
    EXPECT_EQ(noTau->getValue("model"), "cph");

    // "model" is set to the key after the merge: the CAPP file goes to the
    // CHEP reader, which finds no distribution in it.
    std::unique_ptr<Config> cappAsChep = files.commandLine({"-chep=CAPP"});
    expectError([&] { load(cappAsChep.get()); }, "capp", "CHEP requires Hyper-Erlang distribution.");
    EXPECT_EQ(cappAsChep->getValue("model"), "chep");

    std::unique_ptr<Config> badDist = files.commandLine({"-distribution=BADDIST"});
    expectError([&] { load(badDist.get()); }, "dist", "Unknown distribution");
    EXPECT_EQ(badDist->getValue("distribution"), "nonsense");
}

// ---------------------------------------------------------------------------
// XML documents

const char* const kPhElement = "<ph>\n<states>2</states>\n<d0>-2 1\n0 -3\n</d0>\n<pi>0.5 0.5\n</pi>\n</ph>\n";
const char* const kMapElement = "<map>\n<states>2</states>\n<d0>-2 1\n0 -3\n</d0>\n<d1>1 0\n2 1\n</d1>\n</map>\n";
const char* const kDistElement = "<dist>\n<expodist>\n<mean>0.5</mean>\n</expodist>\n</dist>\n";
const char* const kArimaElement = "<arima>\n<ar>0.5 </ar>\n<ma></ma>\n<d>0</d>\n<mean>0</mean>\n<variance>1</variance>\n</arima>\n";
const char* const kArtaElement =
    "<arta>\n<arima>\n<ar>0.5 </ar>\n<ma></ma>\n<d>0</d>\n<mean>0</mean>\n<variance>1</variance>\n</arima>\n"
    "<dist>\n<expodist>\n<mean>0.5</mean>\n</expodist>\n</dist>\n</arta>\n";
const char* const kChepElement =
    "<chep>\n<dist>\n<hypererlangdist>\n<prob>1</prob>\n<phases>2</phases>\n<rates>1</rates>\n</hypererlangdist>\n"
    "</dist>\n<arima>\n</arima>\n</chep>\n";
const char* const kChepType2Element =
    "<chep>\n<dist>\n<hypererlangdist>\n<prob>1</prob>\n<phases>2</phases>\n<rates>1</rates>\n</hypererlangdist>\n"
    "</dist>\n<arima>\n</arima>\n<type>2</type>\n</chep>\n";
const std::string kCappElement = std::string("<capp>\n") + kPhElement + "<arima>\n</arima>\n</capp>\n";

std::string document(const std::string& root, const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<" + root + ">\n" + body + "</" + root + ">\n";
}

struct XmlCase {
    std::string name;
    std::string body;
    tarvex::process_type type;
    // What the reader of the model found says of the root's other children.
    std::string warnings;
};

TEST(LoadProcessXml, ElementsAndTheirOrder) {
    // Looked for in the order ph, map, arima, arta, chep, capp, dist, whatever the
    // document order. Every other child of the root is named as not read,
    // with the model that is; a type-1 CHEP is written as its chep element
    // and the capp element of the same process, so a capp beside a chep
    // without a type is no other model.
    const std::vector<XmlCase> cases = {
        {"ph", kPhElement, tarvex::PROCESS_CPH, ""},
        {"map", kMapElement, tarvex::PROCESS_MAP, ""},
        {"dist", kDistElement, tarvex::PROCESS_DIST, ""},
        {"chep", kChepElement, tarvex::PROCESS_CHEP, ""},
        {"capp", kCappElement, tarvex::PROCESS_CAPP, ""},
        {"capp before chep", kCappElement + kChepElement, tarvex::PROCESS_CHEP, ""},
        {"capp beside a type-2 chep", kChepType2Element + kCappElement, tarvex::PROCESS_CHEP,
         "Warning: The element capp of tarvex is not read; chep is used.\n"},
        {"dist before capp", std::string(kDistElement) + kCappElement, tarvex::PROCESS_CAPP,
         "Warning: The element dist of tarvex is not read; capp is used.\n"},
        {"chep before map", std::string(kChepElement) + kMapElement, tarvex::PROCESS_MAP,
         "Warning: The element chep of tarvex is not read; map is used.\n"},
        {"map before ph", std::string(kMapElement) + kPhElement, tarvex::PROCESS_CPH,
         "Warning: The element map of tarvex is not read; ph is used.\n"},
        {"dist before map", std::string(kDistElement) + kMapElement, tarvex::PROCESS_MAP,
         "Warning: The element dist of tarvex is not read; map is used.\n"},
        {"unknown element first", std::string("<foo>1</foo>\n") + kDistElement, tarvex::PROCESS_DIST,
         "Warning: The element foo of tarvex is not read; dist is used.\n"},
        {"arima", kArimaElement, tarvex::PROCESS_ARIMA, ""},
        {"arta", kArtaElement, tarvex::PROCESS_ARTA, ""},
        {"arta before arima", std::string(kArtaElement) + kArimaElement, tarvex::PROCESS_ARIMA,
         "Warning: The element arta of tarvex is not read; arima is used.\n"},
        {"arta before map", std::string(kArtaElement) + kMapElement, tarvex::PROCESS_MAP,
         "Warning: The element arta of tarvex is not read; map is used.\n"},
        {"dist before arta", std::string(kDistElement) + kArtaElement, tarvex::PROCESS_ARTA,
         "Warning: The element dist of tarvex is not read; arta is used.\n"},
        {"chep before arta", std::string(kChepElement) + kArtaElement, tarvex::PROCESS_ARTA,
         "Warning: The element chep of tarvex is not read; arta is used.\n"},
        {"ph twice", std::string(kPhElement) + kPhElement, tarvex::PROCESS_CPH,
         "Warning: The element ph of tarvex is given twice; the first is used.\n"},
    };
    TempDir dir;
    for (const XmlCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file("m.xml"), document("tarvex", c.body));
        XMLConfig xml(dir.file("m.xml"));
        const std::size_t children = xml.getDocumentRoot()->getChildElements().size();
        std::unique_ptr<Process> p;
        std::string out;
        testutil::capturing(&out, [&] { p.reset(tarvex::load_process(&xml)); });
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getProcessType(), c.type);
        EXPECT_EQ(out, c.warnings);
        // The document is left as it was.
        EXPECT_EQ(xml.getDocumentRoot()->getChildElements().size(), children);
    }
    // The element's content is what the model holds: the mean 0.5 of the
    // exponential law.
    writeFile(dir.file("d.xml"), document("tarvex", kDistElement));
    XMLConfig d(dir.file("d.xml"));
    EXPECT_EQ(std::unique_ptr<Process>(tarvex::load_process(&d))->getMoments(1, 1), std::vector<double>{0.5});
    // Of two elements of the model's kind the first is read: the mean 0.5,
    // not 4.
    writeFile(dir.file("dd.xml"), document("tarvex", std::string(kDistElement) +
                                                         "<dist>\n<expodist>\n<mean>4</mean>\n</expodist>\n</dist>\n"));
    XMLConfig dd(dir.file("dd.xml"));
    std::string out;
    testutil::capturing(&out, [&] {
        EXPECT_EQ(std::unique_ptr<Process>(tarvex::load_process(&dd))->getMoments(1, 1), std::vector<double>{0.5});
    });
    EXPECT_EQ(out, "Warning: The element dist of tarvex is given twice; the first is used.\n");
}

TEST(LoadProcessXml, ModelOrder) {
    // Of two model elements the first of this order is read, wherever it
    // stands, and the other is named as not read; a capp beside a chep is
    // the CAPP form that a type-1 CHEP is written with.
    struct Kind {
        const char* tag;
        std::string element;
        tarvex::process_type type;
    };
    const Kind order[] = {
        {"ph", kPhElement, tarvex::PROCESS_CPH},       {"map", kMapElement, tarvex::PROCESS_MAP},
        {"arima", kArimaElement, tarvex::PROCESS_ARIMA}, {"arta", kArtaElement, tarvex::PROCESS_ARTA},
        {"chep", kChepElement, tarvex::PROCESS_CHEP},   {"capp", kCappElement, tarvex::PROCESS_CAPP},
        {"dist", kDistElement, tarvex::PROCESS_DIST},
    };
    TempDir dir;
    for (const Kind& first : order) {
        for (const Kind& later : order) {
            if (&later <= &first) continue;
            SCOPED_TRACE(std::string(later.tag) + " before " + first.tag);
            writeFile(dir.file("m.xml"), document("tarvex", later.element + first.element));
            XMLConfig xml(dir.file("m.xml"));
            std::unique_ptr<Process> p;
            std::string out;
            testutil::capturing(&out, [&] { p.reset(tarvex::load_process(&xml)); });
            EXPECT_EQ(p->getProcessType(), first.type);
            const bool pair = std::string(first.tag) == "chep" && std::string(later.tag) == "capp";
            EXPECT_EQ(out, pair ? std::string() : "Warning: The element " + std::string(later.tag) +
                                                      " of tarvex is not read; " + first.tag + " is used.\n");
        }
    }
}

TEST(LoadProcessXml, Failures) {
    TempDir dir;
    writeFile(dir.file("root.xml"), document("model", kPhElement));
    XMLConfig wrongRoot(dir.file("root.xml"));
    expectError([&] { tarvex::load_process(&wrongRoot); }, "process", "Error loading model.");

    writeFile(dir.file("none.xml"), document("tarvex", "<mep>\n<d0>-1</d0>\n<d1>1</d1>\n</mep>\n"));
    XMLConfig noModel(dir.file("none.xml"));
    expectError([&] { tarvex::load_process(&noModel); }, "process", "Error loading model.");

    // A marked MAP (a d2 element) is not read as the MAP of its first class.
    writeFile(dir.file("mmap.xml"),
              document("tarvex", "<map>\n<states>1</states>\n<d0>-2</d0>\n<d1>1</d1>\n<d2>1</d2>\n</map>\n"));
    XMLConfig marked(dir.file("mmap.xml"));
    expectError([&] { tarvex::load_process(&marked); }, "mep", "A marked MAP cannot be read as a MAP/MEP.");

    // A failing class constructor passes its error unchanged.
    writeFile(dir.file("bad.xml"), document("tarvex", "<dist>\n<hyperexpdist></hyperexpdist>\n</dist>\n"));
    XMLConfig bad(dir.file("bad.xml"));
    expectError([&] { tarvex::load_process(&bad); }, "dist", "Unsupported distribution.");
}

}  // namespace
