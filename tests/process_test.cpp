// Tests of the process interface: the kind and format codes, the value types,
// the model file envelope and the drawing of a trace from a model.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "library_test_util.h"
#include "process/dist.h"
#include "process/process.h"
#include "process/trace.h"
#include "test_util.h"

using tarvex::Exception;
using tarvex::Process;
using tarvex::Trace;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

// A model that draws one fixed value for ever and writes a one-line text; its
// XML form can be refused to check that saving leaves the file alone.
class FixedProcess : public Process {
public:
    explicit FixedProcess(double v, bool refuseXml = false)
        : Process(tarvex::PROCESS_DIST, "Dist"), value(v), refuse(refuseXml) {}
    std::string getProcessDescription() override { return typeName; }
    // Records what the reader of each form saw: the key "model" of a
    // parameter file, the root tag of an XML document.
    void load(std::string file, tarvex::format f) override {
        loadModelFile(file, f, "fixed", "Unsupported form.",
                      [this](tarvex::Config* c) { loaded = "ini:" + c->getValue("model"); },
                      [this](tarvex::XMLConfig* x) { loaded = "xml:" + x->getDocumentRoot()->getTag(); });
    }
    std::string loaded;
    void save(std::string file, tarvex::format f) override { saveModelFile(file, f, "fixed"); }
    std::string toString(tarvex::format f) override {
        if (f == tarvex::FORMAT_INI) return "model = fixed\n";
        if (f == tarvex::FORMAT_XML && !refuse) return "<fixed/>\n";
        throw Exception("fixed", __LINE__, "Invalid format.");
    }
    std::string getSummary() override { return getSummary(1, 2, 3); }
    std::string getSummary(unsigned m, unsigned j, unsigned l) override {
        return std::to_string(m) + std::to_string(j) + std::to_string(l);
    }
    std::vector<double> getMoments(unsigned, unsigned) const override { return {}; }
    tarvex::Matrix getJointMoments(unsigned, unsigned) const override { return tarvex::Matrix(); }
    std::vector<double> getAutocorrelations(unsigned, unsigned) const override { return {}; }
    tarvex::Distribution computeDistribution(double, double) override { return tarvex::Distribution(); }
    double evalCDF(double) override { return 0; }
    double evalCCDF(double) override { return 1; }
    double evalPDF(double) override { return 0; }
    double computeLikelihood(Trace*) override { return 0; }
    void initRandomNumberGeneration(unsigned int) override { randomInitialised = true; }
    double getNextRandomVariate() override {
        if (!randomInitialised) throw Exception("fixed", __LINE__, "Initialize Random Number Generation first.");
        return value;
    }

private:
    double value;
    bool refuse;
};

template <class F>
std::string messageOf(F f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.message;
    }
    return "";
}

// Draws up, down, up, down, ...: the running sum swings by `up` and back by
// `down` at every pair of draws.
class SwingingProcess : public FixedProcess {
public:
    SwingingProcess(double upStep, double downStep) : FixedProcess(0), up(upStep), down(downStep) {}
    void initRandomNumberGeneration(unsigned int seed) override {
        FixedProcess::initRandomNumberGeneration(seed);
        goingUp = true;
    }
    double getNextRandomVariate() override {
        FixedProcess::getNextRandomVariate();
        const double x = goingUp ? up : -down;
        goingUp = !goingUp;
        return x;
    }

private:
    double up, down;
    bool goingUp = true;
};

// A fixed value with a mean of its own (or a failing moment computation),
// counting its draws.
class MeanProcess : public FixedProcess {
public:
    MeanProcess(double v, double m, bool failing = false) : FixedProcess(v), mean(m), fails(failing) {}
    std::vector<double> getMoments(unsigned, unsigned) const override {
        if (fails) throw Exception("fixed", __LINE__, "No moments.");
        return {mean};
    }
    double getNextRandomVariate() override {
        ++draws;
        return FixedProcess::getNextRandomVariate();
    }
    unsigned long draws = 0;

private:
    double mean;
    bool fails;
};

std::vector<double> drawn(Process& p, int mode, unsigned count, double horizon) {
    std::unique_ptr<Trace> t(p.simulate(mode, count, horizon, 1));
    return t->getValues();
}

}  // namespace

TEST(ProcessCodes, KindAndFormatValues) {
    EXPECT_EQ(0, tarvex::PROCESS_MAP);
    EXPECT_EQ(1, tarvex::PROCESS_MEP);
    EXPECT_EQ(2, tarvex::PROCESS_CPH);
    EXPECT_EQ(3, tarvex::PROCESS_ARIMA);
    EXPECT_EQ(4, tarvex::PROCESS_ARTA);
    EXPECT_EQ(5, tarvex::PROCESS_TRACE);
    EXPECT_EQ(6, tarvex::PROCESS_DIST);
    EXPECT_EQ(7, tarvex::PROCESS_CHEP);
    EXPECT_EQ(8, tarvex::PROCESS_CAPP);
    EXPECT_EQ(9, tarvex::PROCESS_XML);
    EXPECT_EQ(0, tarvex::FORMAT_INI);
    EXPECT_EQ(1, tarvex::FORMAT_XML);
    tarvex::DistStats s;
    EXPECT_EQ(0.0, s.mean + s.variance + s.skewness + s.cv + s.kurtosis);
    EXPECT_TRUE(s.moments.empty());
}

TEST(ProcessInterface, KindAndSummaryThroughTheBase) {
    std::unique_ptr<Process> p(new FixedProcess(1));
    EXPECT_EQ(tarvex::PROCESS_DIST, p->getProcessType());
    EXPECT_EQ("Dist", p->getProcessTypeString());
    EXPECT_EQ("123", p->getSummary());
}

TEST(ProcessEnvelope, XmlAndKeyValueFiles) {
    TempDir dir;
    FixedProcess p(1);
    p.save(dir.file("m.xml"), tarvex::FORMAT_XML);
    EXPECT_EQ("<?xml version=\"1.0\"?>\n<tarvex>\n<fixed/>\n</tarvex>\n", readFile(dir.file("m.xml")));
    p.save(dir.file("m.txt"), tarvex::FORMAT_INI);
    EXPECT_EQ("model = fixed\n", readFile(dir.file("m.txt")));
    try {
        p.save(dir.file("no/m.txt"), tarvex::FORMAT_INI);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ("Cannot write the file \"" + dir.file("no/m.txt") + "\": the folder does not exist.", e.message);
        EXPECT_EQ("fixed", e.file);
    }
}

TEST(ProcessEnvelope, RefusedFormatKeepsTheExistingFile) {
    TempDir dir;
    writeFile(dir.file("m.xml"), "old content\n");
    FixedProcess p(1, true);
    EXPECT_EQ("Invalid format.", messageOf([&] { p.save(dir.file("m.xml"), tarvex::FORMAT_XML); }));
    EXPECT_EQ("Invalid format.", messageOf([&] { p.save(dir.file("m.xml"), static_cast<tarvex::format>(7)); }));
    EXPECT_EQ("old content\n", readFile(dir.file("m.xml")));
}

TEST(ProcessEnvelope, LoadReadsEachFormThroughItsReader) {
    TempDir dir;
    writeFile(dir.file("m.txt"), "model = fixed\n");
    writeFile(dir.file("m.xml"), "<?xml version=\"1.0\"?>\n<tarvex>\n<fixed></fixed>\n</tarvex>\n");
    FixedProcess p(1);
    p.load(dir.file("m.txt"), tarvex::FORMAT_INI);
    EXPECT_EQ("ini:fixed", p.loaded);
    p.load(dir.file("m.xml"), tarvex::FORMAT_XML);
    EXPECT_EQ("xml:tarvex", p.loaded);
    // Another form is refused with the model's message and module; a missing
    // file fails in the reader.
    testutil::expectError([&] { p.load(dir.file("m.txt"), static_cast<tarvex::format>(2)); }, "fixed",
                          "Unsupported form.");
    testutil::expectError([&] { p.load(dir.file("none.xml"), tarvex::FORMAT_XML); }, "conf", "Cannot open file.");
}

TEST(ProcessEnvelope, ModelElementIsADirectChildOfTheTarvexRoot) {
    // Each document's answer follows from its shape: the root must be
    // <tarvex>, and only its direct children count, the first of a tag first.
    // Where the element is found, the root's other children are named as not
    // read; where it is not, the reader's refusal stands alone.
    struct Case {
        const char* document;
        bool root;          // xmlModelRoot finds the root
        const char* arta;   // value of xmlModelElement(doc, "arta"), or null
        const char* warnings;
    };
    const Case cases[] = {
        {"<tarvex><arta>1</arta><arta>2</arta></tarvex>", true, "1",
         "Warning: The element arta of tarvex is given twice; the first is used.\n"},
        {"<tarvex><map>3</map><arta>4</arta></tarvex>", true, "4",
         "Warning: The element map of tarvex is not read; arta is used.\n"},
        {"<tarvex><map>3</map></tarvex>", true, nullptr, ""},
        {"<tarvex><x><arta>5</arta></x></tarvex>", true, nullptr, ""},
        {"<other><arta>6</arta></other>", false, nullptr, ""},
        {"<arta>7</arta>", false, nullptr, ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        writeFile(dir.file("m.xml"), std::string("<?xml version=\"1.0\"?>\n") + c.document + "\n");
        tarvex::XMLConfig document(dir.file("m.xml"));
        EXPECT_EQ(c.root ? document.getDocumentRoot() : nullptr, tarvex::xmlModelRoot(&document));
        const tarvex::XMLElement* arta = nullptr;
        std::string out;
        testutil::capturing(&out, [&] { arta = tarvex::xmlModelElement(&document, "arta"); });
        EXPECT_EQ(c.warnings, out);
        if (c.arta == nullptr) {
            EXPECT_EQ(nullptr, arta);
        } else {
            ASSERT_NE(nullptr, arta);
            EXPECT_EQ(c.arta, arta->getValue());
        }
    }
    // No document at all has no model element either.
    EXPECT_EQ(nullptr, tarvex::xmlModelRoot(nullptr));
    EXPECT_EQ(nullptr, tarvex::xmlModelElement(nullptr, "arta"));
}

TEST(ProcessXmlChildren, WarnsOnceOfEachTagItsReaderDoesNotRead) {
    // The element's children against what its reader reads and knows to
    // leave unread (passed): each other tag is named once, at its first
    // occurrence, and each read tag given more than once with the number of
    // times. Each case calls the check as a reader does, its lists in place.
    using tarvex::warnXmlChildren;
    using tarvex::XMLElement;
    struct Case {
        const char* name;
        const char* element;
        std::function<void(const XMLElement&)> check;
        const char* warnings;
    };
    const Case cases[] = {
        {"all read", "<arima><ar>1</ar><ma>2</ma><mean>3</mean></arima>",
         [](const XMLElement& e) { warnXmlChildren(e, {"ar", "ma", "mean"}); }, ""},
        {"no children", "<expodist>5</expodist>", [](const XMLElement& e) { warnXmlChildren(e, {"mean"}); }, ""},
        {"unknown", "<expodist><rate>2</rate></expodist>", [](const XMLElement& e) { warnXmlChildren(e, {"mean"}); },
         "Warning: The element rate of expodist is not read.\n"},
        // Tags are compared exactly: AR is not ar.
        {"letter case", "<arima><AR>0.5</AR></arima>", [](const XMLElement& e) { warnXmlChildren(e, {"ar"}); },
         "Warning: The element AR of arima is not read.\n"},
        {"twice", "<arima><ar>0.5</ar><ar>0.3</ar></arima>", [](const XMLElement& e) { warnXmlChildren(e, {"ar"}); },
         "Warning: The element ar of arima is given twice; the first is used.\n"},
        {"three times", "<arima><ma>1</ma><ar>1</ar><ma>2</ma><ma>3</ma></arima>",
         [](const XMLElement& e) { warnXmlChildren(e, {"ar", "ma"}); },
         "Warning: The element ma of arima is given 3 times; the first is used.\n"},
        // An unknown tag given twice is named once.
        {"unknown twice", "<ph><x>1</x><d0>-1</d0><x>2</x></ph>",
         [](const XMLElement& e) { warnXmlChildren(e, {"d0"}); }, "Warning: The element x of ph is not read.\n"},
        // Passed elements are neither warned of nor counted.
        {"passed", "<ph><states>1</states><states>2</states><d0>-1</d0></ph>",
         [](const XMLElement& e) { warnXmlChildren(e, {"d0"}, {"states"}); }, ""},
        // In the order of the first occurrence of each tag.
        {"order", "<arima><z>1</z><ar>1</ar><y>2</y><ar>2</ar><z>3</z></arima>",
         [](const XMLElement& e) { warnXmlChildren(e, {"ar"}); },
         "Warning: The element z of arima is not read.\n"
         "Warning: The element ar of arima is given twice; the first is used.\n"
         "Warning: The element y of arima is not read.\n"},
        // Of alternatives, the one read is named in each warning of another child.
        {"alternatives", "<dist><expodist></expodist><normaldist></normaldist><note>x</note></dist>",
         [](const XMLElement& e) { warnXmlChildren(e, {"expodist"}, {}, "expodist"); },
         "Warning: The element normaldist of dist is not read; expodist is used.\n"
         "Warning: The element note of dist is not read; expodist is used.\n"},
        // A tag is named by its first 40 characters, a tab as an escape.
        {"long tag",
         "<arima><a\tbcdefghijklmnopqrstuvwxyzabcdefghijklmnopq>1</a\tbcdefghijklmnopqrstuvwxyzabcdefghijklmnopq>"
         "</arima>",
         [](const XMLElement& e) { warnXmlChildren(e, {"ar"}); },
         "Warning: The element a\\tbcdefghijklmnopqrstuvwxyzabcdefghijklm... of arima is not read.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<XMLElement> element(tarvex::XMLConfig::parseXML(c.element, nullptr));
        std::string out;
        testutil::capturing(&out, [&] { c.check(*element); });
        EXPECT_EQ(c.warnings, out);
    }
}

TEST(ProcessXmlText, ValuesAndSquareMatrices) {
    tarvex::XMLElement e("d0", "1 2  3 4");
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4}), tarvex::xmlValues(e));
    // Four numbers fill a 2 x 2 matrix row by row.
    EXPECT_EQ(tarvex::Matrix({{1, 2}, {3, 4}}), tarvex::xmlSquareMatrix(e));
    tarvex::XMLElement empty("d0", "");
    EXPECT_TRUE(tarvex::xmlValues(empty).empty());
    // Five numbers are no square: floor(sqrt(5)) = 2 leaves one over.
    tarvex::XMLElement five("d0", "1 2 3 4 5");
    testutil::expectError([&] { tarvex::xmlSquareMatrix(five); }, "matrix", "Invalid matrix dimensions.");

    // The lines of the file are the rows: lines of equal length (also one
    // entry per line, or lines without entries between them) are read row by
    // row over all the entries; lines of different lengths are refused, even
    // when the count is a square, and so are several lines of one length
    // other than n.
    struct Case {
        const char* value;
        std::vector<std::string::size_type> lineEnds;
        bool refused;
    };
    const Case cases[] = {
        {"1 2 3 4", {3}, false},           // "1 2" / "3 4"
        {"1 2 3 4", {1, 3, 5}, false},     // one entry per line
        {"1 2  3 4", {3, 4}, false},       // "1 2" / "" / "3 4"
        {"1 2 3 4", {1}, true},            // "1" / "2 3 4"
        {"1 2 3 4", {5}, true},            // "1 2 3" / "4"
        {"1 2 3 4 5 6 7 8 9", {5, 9}, true},  // "1 2 3" / "4 5" / "6 7 8 9"
        // 16 entries (n = 4) in two rows of 8, or eight rows of 2.
        {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", {15}, true},
        {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", {3, 7, 11, 15, 20, 26, 32}, true},
        {"1 2 3 4 5 6", {5}, true},  // "1 2 3" / "4 5 6": rows of 3, n = 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.value) + " " + testing::PrintToString(c.lineEnds));
        tarvex::XMLElement element("d0", "");
        element.setValue(c.value, c.lineEnds);
        if (c.refused) {
            testutil::expectError([&] { tarvex::xmlSquareMatrix(element); }, "process", "Invalid matrix dimensions.");
        } else {
            EXPECT_EQ(tarvex::Matrix({{1, 2}, {3, 4}}), tarvex::xmlSquareMatrix(element));
        }
    }
    // The same 16 entries in four rows of 4 are the 4 x 4 matrix.
    tarvex::XMLElement rows4("d0", "");
    rows4.setValue("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", {7, 15, 26});
    EXPECT_EQ(tarvex::Matrix({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}),
              tarvex::xmlSquareMatrix(rows4));
}

TEST(ProcessXmlText, AnElementWhereAValueBelongsIsRefused) {
    // An element inside an element that holds a value is refused by every
    // reader of values, naming both, whether or not text stands beside it.
    std::unique_ptr<tarvex::XMLElement> root(
        tarvex::XMLConfig::parseXML("<r><ar>0.5<x>1</x></ar><ma><y></y></ma><d0>1 2 3 4</d0></r>", nullptr));
    const tarvex::XMLElement& ar = *root->getChildElement("ar");
    const tarvex::XMLElement& ma = *root->getChildElement("ma");
    testutil::expectError([&] { tarvex::xmlText(ar); }, "process", "The value of ar holds the element x.");
    testutil::expectError([&] { tarvex::xmlValues(ar); }, "process", "The value of ar holds the element x.");
    testutil::expectError([&] { tarvex::xmlSquareMatrix(ma); }, "process", "The value of ma holds the element y.");
    EXPECT_EQ(tarvex::xmlText(*root->getChildElement("d0")), "1 2 3 4");
}

TEST(ProcessModelNumbers, BeyondTheRangeOfDoubleIsRefusedInEveryForm) {
    // One number, a list and a matrix of a model file: an entry beyond the
    // range of double (also inside a matrix row) is no value of the model.
    struct Case {
        const char* text;
        int form;  // 0 one number, 1 a list, 2 a matrix
        const char* entry;
    };
    const Case cases[] = {
        {"1e999", 0, "1e999"},        {"-2e308", 0, "-2e308"},   {"0.5 1e400", 1, "1e400"},
        {"-1 1e999", 2, "1e999"},     {"-1 0\n1e999 -2", 2, "1e999"}, {"1.8e308", 2, "1.8e308"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string message = std::string("The entry '") + c.entry + "' of T is not within the range of numbers.";
        testutil::expectError(
            [&] {
                if (c.form == 0) tarvex::modelNumber(c.text, "T");
                if (c.form == 1) tarvex::modelNumbers(c.text, "T");
                if (c.form == 2) tarvex::modelMatrix(c.text, "T");
            },
            "process", message);
    }
    // The largest double itself, and a number too small for a double, are
    // within the range.
    EXPECT_EQ(tarvex::modelMatrix("1.7976931348623157e308 1e-999", "T"),
              tarvex::Matrix({{std::numeric_limits<double>::max(), 0.0}}));
}

TEST(ProcessSimulate, CountAndHorizonModes) {
    FixedProcess four(4);
    EXPECT_TRUE(drawn(four, 1, 0, 100).empty());       // no value asked for
    EXPECT_TRUE(drawn(four, 2, 5, 0.0).empty());       // horizon 0 is reached at once
    EXPECT_TRUE(drawn(four, 7, 5, 100).empty());       // unknown mode
    EXPECT_EQ((std::vector<double>{4, 4, 4}), drawn(four, 1, 3, 0));
    EXPECT_EQ((std::vector<double>{4, 4, 4}), drawn(four, 2, 0, 10));   // sums 4, 8, 12
    EXPECT_EQ((std::vector<double>{4, 4, 4}), drawn(four, 2, 0, 12));   // 12 reaches it exactly
    EXPECT_EQ((std::vector<double>{4, 4, 4}), drawn(four, 0, 3, 5));    // horizon after 2, count 3
    EXPECT_EQ((std::vector<double>{4, 4, 4, 4}), drawn(four, 0, 1, 13));  // count after 1, horizon 16
}

TEST(ProcessSimulate, ACountIsHeldInRoomForExactlyThatMany) {
    // The values of a count take room for that many and no more, whatever
    // the count (grown one value at a time, the room would be the next power
    // of two or beyond); with both limits the count is reserved as well.
    struct Case {
        int mode;
        unsigned count;
        double horizon;
    };
    FixedProcess four(4);
    for (const Case c : {Case{1, 1, 0}, Case{1, 1000, 0}, Case{1, 1025, 0}, Case{1, 100003, 0},
                         Case{0, 100003, 8}}) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.count));
        std::unique_ptr<Trace> t(four.simulate(c.mode, c.count, c.horizon, 1));
        EXPECT_EQ(c.count, t->getSize());
        EXPECT_EQ(c.count, t->getValues().capacity());
        EXPECT_EQ(4.0, t->getValues().back());
    }
}

TEST(ProcessSimulate, ReplaysATraceAndPropagatesItsEnd) {
    Trace t(std::vector<double>{1, 2, 3});
    EXPECT_EQ((std::vector<double>{1, 2}), drawn(t, 1, 2, 0));
    EXPECT_EQ((std::vector<double>{1, 2}), drawn(t, 2, 0, 2.5));  // seeding restarts the replay
    EXPECT_EQ("End of trace reached.", messageOf([&] { drawn(t, 1, 4, 0); }));
}

TEST(ProcessSimulate, HorizonThatIsNeverApproachedStops) {
    FixedProcess zero(0), negative(-1), four(4);
    EXPECT_EQ("Simulation does not advance towards the time horizon.", messageOf([&] { drawn(zero, 2, 0, 1); }));
    EXPECT_EQ("Simulation does not advance towards the time horizon.", messageOf([&] { drawn(negative, 0, 3, 1); }));
    EXPECT_EQ("Invalid time horizon.",
              messageOf([&] { drawn(four, 2, 0, std::numeric_limits<double>::infinity()); }));
    // Half of the draws step the sum up, but it only swings between 0 and 1:
    // no draw after the first brings it above its highest value.
    SwingingProcess swinging(1, 1);
    EXPECT_EQ("Simulation does not advance towards the time horizon.", messageOf([&] { drawn(swinging, 2, 0, 2); }));
    // With a drift of +1 per pair (sums 2, 1, 3, 2, 4, ...) the horizon is reached.
    SwingingProcess drifting(2, 1);
    EXPECT_EQ((std::vector<double>{2, -1, 2, -1, 2, -1, 2, -1, 2}), drawn(drifting, 2, 0, 6));
    // Draws made for the count do not count as stalled.
    EXPECT_EQ(1500000u, drawn(zero, 0, 1500000, -1).size());
}

TEST(ProcessSimulate, RequestsThatCannotFitInMemoryAreRefusedBeforeDrawing) {
    const std::string tooMany = "The requested trace does not fit in memory.";
    // 2^32 - 1 values, built by doubling, need up to three times 8 bytes per
    // value at once: about 103 GB, more than this machine has.
    const double bytes = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGESIZE));
    const unsigned int most = 4294967295u;
    if (bytes >= 24.0 * most) GTEST_SKIP() << "the machine holds 2^32 - 1 values";
    for (int mode : {0, 1}) {
        MeanProcess one(1, 1);
        EXPECT_EQ(tooMany, messageOf([&] { drawn(one, mode, most, 0); })) << mode;
        EXPECT_EQ(0u, one.draws) << mode;
    }
    // A horizon of 1e300 at a mean of 1e-300 (an exponential of rate 1e300)
    // needs about 1e600 values; at a mean of 1 it needs 1e300.
    for (int mode : {0, 2}) {
        MeanProcess tiny(1e-300, 1e-300), one(1, 1);
        EXPECT_EQ(tooMany, messageOf([&] { drawn(tiny, mode, 1, 1e300); })) << mode;
        EXPECT_EQ(tooMany, messageOf([&] { drawn(one, mode, 1, 1e300); })) << mode;
        EXPECT_EQ(0u, tiny.draws + one.draws) << mode;
    }
    tarvex::DistProcess exponential(new tarvex::Exponential(1e300));
    EXPECT_EQ(tooMany, messageOf([&] { drawn(exponential, 2, 0, 1e300); }));
}

TEST(ProcessSimulate, HorizonsWithinMemoryStillDraw) {
    // A mean that fits (or none: a zero mean, or moments that fail) leaves
    // the horizon to the drawing itself.
    MeanProcess four(4, 4), noMean(4, 0), failing(4, 1, true);
    EXPECT_EQ((std::vector<double>{4, 4, 4}), drawn(four, 2, 0, 10));
    EXPECT_EQ((std::vector<double>{4, 4, 4}), drawn(noMean, 2, 0, 10));
    EXPECT_EQ((std::vector<double>{4, 4, 4}), drawn(failing, 2, 0, 10));
    tarvex::DistProcess exponential(new tarvex::Exponential(2));
    EXPECT_GE(drawn(exponential, 2, 0, 100).size(), 1u);
}
