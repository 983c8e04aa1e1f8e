#include "foundation/conf.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "library_test_util.h"
#include "test_util.h"
#include "xml_reference.h"

using tarvex::Config;
using tarvex::Exception;
using tarvex::Matrix;
using tarvex::XMLConfig;
using tarvex::XMLElement;
using testutil::expectError;

namespace {

// Holds an argument list as a writable argv.
class Args {
public:
    Args(std::vector<std::string> args) : texts_(std::move(args)) {
        for (std::string& s : texts_) ptrs_.push_back(&s[0]);
        ptrs_.push_back(nullptr);
    }
    int argc() const { return int(texts_.size()); }
    char** argv() { return ptrs_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> ptrs_;
};

// A parameter file in a fresh folder, read into a Config with overwrite false.
struct ParamFile {
    testutil::TempDir dir;
    std::string path;
    explicit ParamFile(const std::string& content) : path(dir.file("params.txt")) {
        testutil::writeFile(path, content);
    }
};

// Parses a document given as text (no file involved).
XMLElement* parseDoc(const std::string& text) { return XMLConfig::parseXML(text, nullptr); }

// The same description of a tree as xmlref::describe gives.
std::string describe(const XMLElement& e) {
    const std::string tag = e.getTag(), value = e.getValue();
    std::string s = std::to_string(tag.size()) + ":" + tag + std::to_string(value.size()) + ":" + value + "[";
    for (const XMLElement* c : e.getChildElements()) s += describe(*c);
    return s + "]";
}

// The reader's tree of a document as a description, or "error".
std::string readerResult(const std::string& text) {
    try {
        std::unique_ptr<XMLElement> root(parseDoc(text));
        return describe(*root);
    } catch (const Exception& e) {
        EXPECT_EQ(e.message, "XML parse error.");
        return "error";
    }
}

std::string referenceResult(const std::string& text, unsigned maxDepth = XMLConfig::MAX_DEPTH) {
    try {
        return xmlref::describe(xmlref::parseDocument(text, maxDepth));
    } catch (const xmlref::ParseError&) {
        return "error";
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Command line

TEST(ConfigCommandLine, KeysLowerCasedValuesKeptWhole) {
    Args a({"prog", "-Trace=in.txt", "-x=1=2", "--dash=v", "-key =v1", "-k2= v2"});
    Config c(a.argc(), a.argv());
    EXPECT_EQ(c.getValue("trace"), "in.txt");
    EXPECT_EQ(c.getValue("TRACE"), "in.txt");
    EXPECT_EQ(c.getValue("x"), "1=2");        // everything after the first "="
    EXPECT_EQ(c.getValue("-dash"), "v");      // only one leading dash is removed
    EXPECT_FALSE(c.existsKey("key"));         // the blank belongs to the key
    EXPECT_EQ(c.getValue("key "), "v1");
    EXPECT_EQ(c.getValue("k2"), " v2");       // and to the value: nothing is trimmed
    EXPECT_FALSE(c.existsKey("prog"));        // argv[0] is not read
}

TEST(ConfigCommandLine, OnlyTheKeyIsLowerCased) {
    // File names and keywords given on the command line keep their capitals.
    Args a({"prog", "-Trace=Data/In.TXT", "-DIST=Model.XML"});
    Config c(a.argc(), a.argv());
    EXPECT_EQ(c.getValue("trace"), "Data/In.TXT");
    EXPECT_EQ(c.getValue("Dist"), "Model.XML");
}

TEST(ConfigCommandLine, FirstOccurrenceWinsUnlessOverwrite) {
    Args a({"prog", "-Trace=a", "-trace=b"});
    Config first(a.argc(), a.argv());
    EXPECT_EQ(first.getValue("trace"), "a");
    Config last;
    last.loadConfigFromCommandLine(a.argc(), a.argv(), true);
    EXPECT_EQ(last.getValue("trace"), "b");
}

TEST(ConfigCommandLine, MalformedArgumentsStopLoadingThere) {
    struct Case { const char* arg; const char* message; };
    const Case cases[] = {
        {"-novalue", "Invalid command line parameter."},
        {"key=v", "Invalid command line parameter."},
        {"-=v", "Invalid command line parameter."},
        {"=v", "Invalid command line parameter."},
        {"", "Invalid command line parameter."},
        {"-k=", "No value for key."},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.arg);
        Args a({"prog", "-before=1", cs.arg, "-after=2"});
        Config c;
        expectError([&] { c.loadConfigFromCommandLine(a.argc(), a.argv(), false); }, "conf", cs.message);
        EXPECT_EQ(c.getValue("before"), "1");  // pairs before the failure stay
        EXPECT_FALSE(c.existsKey("after"));
    }
}

TEST(ConfigCommandLine, RangeOfArguments) {
    Args a({"prog", "-a=1", "-b=2", "-c=3", "-d=4"});
    Config c(a.argc(), a.argv(), 2, 3);
    EXPECT_FALSE(c.existsKey("a"));
    EXPECT_EQ(c.getValue("b"), "2");
    EXPECT_EQ(c.getValue("c"), "3");
    EXPECT_FALSE(c.existsKey("d"));
    Config none(a.argc(), a.argv(), 3, 2);
    EXPECT_FALSE(none.existsKey("c"));
    Args only({"prog"});
    EXPECT_NO_THROW(Config(only.argc(), only.argv()));
}

TEST(ConfigCommandLine, RangeOutsideArgvIsRefused) {
    Args a({"prog", "-a=1"});
    for (int last : {2, 5}) {
        Config c;
        expectError([&] { c.loadConfigFromCommandLine(a.argc(), a.argv(), 1, last, false); }, "conf",
                    "Invalid command line parameter.");
        EXPECT_FALSE(c.existsKey("a"));  // checked before anything is stored
    }
    Config c;
    expectError([&] { c.loadConfigFromCommandLine(a.argc(), a.argv(), -1, 1, false); }, "conf",
                "Invalid command line parameter.");
}

// ---------------------------------------------------------------------------
// Store and typed getters

TEST(ConfigStore, MissingKeyNamesKeyAsWritten) {
    Config c;
    c.setValue("present", "1", false);
    const std::string want = "Key MissingKey does not exist.";
    expectError([&] { c.getValue("MissingKey"); }, "conf", want);
    expectError([&] { c.getValueAsDouble("MissingKey"); }, "conf", want);
    expectError([&] { c.getValueAsInt("MissingKey"); }, "conf", want);
    expectError([&] { c.getValueAsMatrix("MissingKey"); }, "conf", want);
    EXPECT_EQ(c.getValue("PRESENT"), "1");
}

TEST(ConfigStore, SetValueKeepsKeyAsPassed) {
    Config c;
    c.setValue("k", "1", false);
    c.setValue("K", "2", false);  // lower-cased "k" exists: unchanged
    EXPECT_EQ(c.getValue("k"), "1");
    c.setValue("k", "3", true);
    EXPECT_EQ(c.getValue("k"), "3");
    c.setValue("Upper", "x", true);  // stored with capitals, so lookups (lower-cased) miss it
    EXPECT_FALSE(c.existsKey("Upper"));
    EXPECT_FALSE(c.existsKey("upper"));
}

TEST(ConfigStore, TypedGettersOnMalformedValues) {
    // Expected values follow stream extraction: leading white space skipped,
    // longest numeric prefix taken, rest ignored, 0 when there is no number.
    struct Case { const char* text; double asDouble; int asInt; };
    const Case cases[] = {
        {"  2.5e-3abc", 0.0025, 2},
        {"abc", 0.0, 0},
        {"42.9", 42.9, 42},
        {"-7", -7.0, -7},
        {"1e3", 1000.0, 1},
        {"\t3\r", 3.0, 3},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.text);
        Config c;
        c.setValue("v", cs.text, true);
        EXPECT_EQ(c.getValueAsDouble("v"), cs.asDouble);  // exact: decimal literals read the same way
        EXPECT_EQ(c.getValueAsInt("v"), cs.asInt);
    }
}

// ---------------------------------------------------------------------------
// Parameter files

TEST(ConfigFile, KeyLinesCommentsAndBlanks) {
    ParamFile f(
        "# a comment\n"
        "\n"
        "  Model  =  cph  \n"
        "path = a=b\n"
        "=empty key\n"
        "tabbed\t= x\n");
    Config c(f.path);
    EXPECT_EQ(c.getValue("model"), "cph");      // key lower-cased, blanks trimmed
    EXPECT_EQ(c.getValue("path"), "a=b");        // split at the first "="
    EXPECT_EQ(c.getValue(""), "empty key");
    EXPECT_EQ(c.getValue("tabbed"), "x");        // a tab is trimmed as a blank
    EXPECT_FALSE(c.existsKey("# a comment"));
}

TEST(ConfigFile, MatrixOverContinuationLines) {
    // The form the model writers produce: "key = " and the first row, further
    // rows on lines of their own, every entry followed by a blank, and an empty
    // line after each matrix.
    ParamFile f(
        "model = map\n"
        "D0 = -3 1 \n"
        "0.5 -2 \n"
        "\n"
        "D1 = 2 0 \n"
        "1 0.5 \n"
        "\n");
    Config c(f.path);
    EXPECT_EQ(c.getValue("d0"), "-3 1\n0.5 -2");
    Matrix d0 = c.getValueAsMatrix("D0");
    Matrix d1 = c.getValueAsMatrix("d1");
    EXPECT_TRUE(d0 == Matrix(std::vector<std::vector<double> >{{-3, 1}, {0.5, -2}}));
    EXPECT_TRUE(d1 == Matrix(std::vector<std::vector<double> >{{2, 0}, {1, 0.5}}));
    EXPECT_EQ(c.getValue("model"), "map");
}

TEST(ConfigFile, TabsAreBlanks) {
    // Each file with tabs where the other has blanks gives the same keys and
    // values: around the "=", at the ends of key and continuation lines and
    // between the entries of a matrix.
    struct Case {
        const char* tabs;
        const char* blanks;
        const char* key;
    };
    const Case cases[] = {
        {"rate\t=\t2\n", "rate = 2\n", "rate"},
        {"\tModel\t \t=  cph \t\n", " Model   =  cph  \n", "model"},
        {"T\t=\t-1\t1\t\n\t0\t\t-2\t\n", "T = -1 1 \n 0  -2 \n", "t"},
        {"name = Exp\tDist\n", "name = Exp Dist\n", "name"},
        {"list = 1 2\n\t# 3\n", "list = 1 2\n # 3\n", "list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tabs);
        ParamFile tabs(c.tabs), blanks(c.blanks);
        Config a(tabs.path), b(blanks.path);
        ASSERT_TRUE(b.existsKey(c.key));
        ASSERT_TRUE(a.existsKey(c.key));
        EXPECT_EQ(a.getValue(c.key), b.getValue(c.key));
    }
    ParamFile matrix("T\t=\t-1\t1\t\n\t0\t\t-2\t\n");
    EXPECT_TRUE(Config(matrix.path).getValueAsMatrix("t") ==
                Matrix(std::vector<std::vector<double> >{{-1, 1}, {0, -2}}));
    // A key line whose value is only tabs has no value; a line of tabs after
    // a matrix row breaks the matrix, as a line of blanks does.
    ParamFile empty("a = 1\nrate =\t\t\n");
    expectError([&] { Config c(empty.path); }, "conf", "No value for key.");
    ParamFile broken("T = 1 2\n\t\t\n");
    expectError([&] { Config(broken.path).getValueAsMatrix("t"); }, "matrix", "Not a matrix.");
}

TEST(ConfigFile, ValuesKeepTheirCapitals) {
    ParamFile f("Name = Exp Dist\nFILE = Data/A.TXT\n");
    Config c(f.path);
    EXPECT_EQ(c.getValue("name"), "Exp Dist");
    EXPECT_EQ(c.getValue("file"), "Data/A.TXT");
}

TEST(ConfigFile, EmptyAndCommentLinesDoNotEndAValue) {
    // Skipped lines are not seen at all: a later line without "=" still
    // continues the value of the last key line.
    ParamFile f("T = 1 2 \n\n# second row follows\n3 4 \n");
    Config c(f.path);
    EXPECT_EQ(c.getValue("t"), "1 2\n3 4");
    EXPECT_TRUE(c.getValueAsMatrix("t") == Matrix(std::vector<std::vector<double> >{{1, 2}, {3, 4}}));
}

TEST(ConfigFile, BlankStartedHashLineIsContinuation) {
    ParamFile f("list = 1 2\n # 3\n");
    Config c(f.path);
    EXPECT_EQ(c.getValue("list"), "1 2\n# 3");
}

TEST(ConfigFile, LineOfBlanksBreaksMatrix) {
    ParamFile f("T = 1 2 \n   \n");
    Config c(f.path);
    EXPECT_EQ(c.getValue("t"), "1 2\n");
    try {
        c.getValueAsMatrix("t");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message, "Not a matrix.");
    }
}

TEST(ConfigFile, CrlfLineEndsReadAsLf) {
    // The same file with LF and with CRLF line ends: a key line, a comment,
    // an empty line, a matrix over continuation lines and a last line without
    // a line end give the same keys and values, with no carriage return in
    // any of them. A carriage return inside a line is no line end and stays.
    const std::string lf = "rate = 2.5\n# a comment\n\nname = exp\nd0 = -1 1\n0 -2\ncr = a\rb\nlast = 7";
    const std::string crlf = testutil::withCrlf(lf);
    ParamFile lfFile(lf), crlfFile(crlf);
    Config a(lfFile.path), b(crlfFile.path);
    for (const char* key : {"rate", "name", "d0", "cr", "last"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(a.getValue(key), b.getValue(key));
    }
    EXPECT_EQ(b.getValue("name"), "exp");
    EXPECT_EQ(b.getValue("d0"), "-1 1\n0 -2");
    EXPECT_EQ(b.getValue("cr"), "a\rb");
    EXPECT_EQ(b.getValue("last"), "7");
    EXPECT_FALSE(b.existsKey("rate\r"));
    // A key line whose value is only the carriage return has no value.
    ParamFile empty("rate =\r\n");
    expectError([&] { Config c(empty.path); }, "conf", "No value for key.");
}

TEST(ConfigFile, ByteOrderMarkIsNoPartOfTheFirstKey) {
    // A UTF-8 byte-order mark before the first key line, as Windows editors
    // save a file, with LF and with CRLF line ends: the keys of the file
    // without it. A mark later in the file is text like any other.
    const std::string text = "model = distribution\ndistribution = exponential\nrate = 2\n";
    for (const std::string& body : {text, testutil::withCrlf(text)}) {
        ParamFile f("\xEF\xBB\xBF" + body);
        Config c(f.path);
        EXPECT_EQ(c.getValue("model"), "distribution");
        EXPECT_EQ(c.getValue("rate"), "2");
    }
    ParamFile later("a = 1\n\xEF\xBB\xBF" "b = 2\n");
    Config c(later.path);
    EXPECT_FALSE(c.existsKey("b"));
    EXPECT_TRUE(c.existsKey("\xEF\xBB\xBF" "b"));
}

TEST(ConfigFile, RepeatedKeyAndItsContinuation) {
    const std::string text = "a = 1 2\n3 4\na = 5 6\n7 8\nb = 9\n";
    ParamFile f(text);
    Config firstWins(f.path);
    EXPECT_EQ(firstWins.getValue("a"), "1 2\n3 4");
    EXPECT_EQ(firstWins.getValue("b"), "9");
    Config lastWins;
    lastWins.loadConfigFromFile(f.path, true);
    EXPECT_EQ(lastWins.getValue("a"), "5 6\n7 8");
}

TEST(ConfigFile, ContinuationBeforeAnyKeyLine) {
    ParamFile f("orphan\nk = v\n");
    Config kept(f.path);
    EXPECT_FALSE(kept.existsKey(""));
    Config over;
    over.loadConfigFromFile(f.path, true);
    EXPECT_EQ(over.getValue(""), "\norphan");
}

TEST(ConfigFile, MergeWithCommandLine) {
    ParamFile f("trace = file.txt\nac = 5\n");
    Args a({"prog", "-trace=cmd.txt"});
    Config keep(a.argc(), a.argv());
    keep.loadConfigFromFile(f.path, false);
    EXPECT_EQ(keep.getValue("trace"), "cmd.txt");
    EXPECT_EQ(keep.getValueAsInt("ac"), 5);
    Config replace(a.argc(), a.argv());
    replace.loadConfigFromFile(f.path, true);
    EXPECT_EQ(replace.getValue("trace"), "file.txt");
}

TEST(ConfigFile, EmptyValueStopsLoadingAndKeepsEarlierPairs) {
    for (const char* badLine : {"b =", "b =    ", "B = "}) {
        SCOPED_TRACE(badLine);
        ParamFile f(std::string("a = 1 2\n3 4\n") + badLine + "\nc = 3\n");
        Config c;
        expectError([&] { c.loadConfigFromFile(f.path, false); }, "conf", "No value for key.");
        EXPECT_EQ(c.getValue("a"), "1 2\n3 4");  // the continued value was stored before the failure
        EXPECT_FALSE(c.existsKey("b"));
        EXPECT_FALSE(c.existsKey("c"));
    }
}

TEST(ConfigFile, UnreadableFile) {
    testutil::TempDir dir;
    expectError([&] { Config c(dir.file("missing.txt")); }, "conf", "Cannot open file.");
    expectError([&] { Config c(dir.path()); }, "conf", "Cannot open file.");  // a folder
}

// ---------------------------------------------------------------------------
// XML reader

TEST(XMLReader, ModelDocument) {
    testutil::TempDir dir;
    const std::string path = dir.file("model.xml");
    // A hand-written matrix over two lines: the lines are joined with a blank,
    // so the entries "1" and "0" stay apart.
    testutil::writeFile(path,
                        "<?xml version=\"1.0\"?>\n"
                        "<tarvex>\n"
                        "<!-- phase-type model -->\n"
                        "  <ph>\n"
                        "    <states>2</states>\n"
                        "    <d0>  -1 1\n"
                        "0 -2  </d0>\n"
                        "    <pi>1 0</pi>\n"
                        "  </ph>\n"
                        "</tarvex>\n");
    XMLConfig doc(path);
    XMLElement* root = doc.getDocumentRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTag(), "tarvex");
    ASSERT_EQ(root->getChildElements().size(), 1u);
    XMLElement* ph = root->getChildElement("ph");
    ASSERT_NE(ph, nullptr);
    std::vector<XMLElement*> kids = ph->getChildElements();
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(kids[0]->getTag(), "states");
    EXPECT_EQ(kids[1]->getTag(), "d0");
    EXPECT_EQ(kids[2]->getTag(), "pi");
    EXPECT_EQ(kids[0]->getValue(), "2");
    EXPECT_EQ(kids[1]->getValue(), "-1 1 0 -2");
    EXPECT_EQ(kids[2]->getValue(), "1 0");
    EXPECT_EQ(ph->getValue(), "");
}

TEST(XMLReader, ValuesKeepTheirLines) {
    // The lines of a value as the file had them (the blank of each line end
    // belongs to no line): the trimmed ends of a value take their line ends
    // away, a blank line inside stays an empty line, a value after a child
    // keeps the lines of its own text only.
    testutil::TempDir dir;
    const std::string path = dir.file("lines.xml");
    testutil::writeFile(path,
                        "<tarvex>\n"
                        "<d0>  -1 1\n"
                        "0 -2  </d0>\n"
                        "<one>1 2 3</one>\n"
                        "<gap>1\n"
                        "\n"
                        "2\n"
                        "</gap>\n"
                        "<mixed><c>x\ny</c>a b\n"
                        "c</mixed>\n"
                        "</tarvex>\n");
    XMLConfig doc(path);
    const XMLElement* root = doc.getDocumentRoot();
    typedef std::vector<std::string_view> Lines;
    EXPECT_EQ(root->getChildElement("d0")->getValueLines(), (Lines{"-1 1", "0 -2"}));
    EXPECT_EQ(root->getChildElement("one")->getValueLines(), (Lines{"1 2 3"}));
    EXPECT_EQ(root->getChildElement("gap")->getValue(), "1  2");
    EXPECT_EQ(root->getChildElement("gap")->getValueLines(), (Lines{"1", "", "2"}));
    const XMLElement* mixed = root->getChildElement("mixed");
    EXPECT_EQ(mixed->getValueLines(), (Lines{"a b", "c"}));
    EXPECT_EQ(mixed->getChildElement("c")->getValueLines(), (Lines{"x", "y"}));
    // The root's value is empty: one empty line.
    EXPECT_EQ(root->getValueLines(), (Lines{""}));

    // A text parsed without a file, and a value set by hand, are one line
    // (a newline in them is just a character).
    std::unique_ptr<XMLElement> parsed(parseDoc("<a><b>1\n2</b></a>"));
    EXPECT_EQ(parsed->getChildElement("b")->getValueLines(), (Lines{"1\n2"}));
    XMLElement e("d0", "");
    e.setValue("1 2 3 4", {3});
    EXPECT_EQ(e.getValueLines(), (Lines{"1 2", "3 4"}));
    e.setValue("1 2 3 4");
    EXPECT_EQ(e.getValueLines(), (Lines{"1 2 3 4"}));
}

TEST(XMLReader, NestingAndValues) {
    XMLElement* r = parseDoc("<a><a> inner </a></a>");
    ASSERT_EQ(r->getChildElements().size(), 1u);
    EXPECT_EQ(r->getTag(), "a");
    EXPECT_EQ(r->getChildElement("a")->getValue(), "inner");
    EXPECT_TRUE(r->getChildElement("a")->getChildElements().empty());
    delete r;

    // The text around the children is the value, in order: "before", the
    // blanks between them and "after ", joined and trimmed.
    r = parseDoc("<r>before<c>1</c> <c>2</c> < d >3</d>after </r>");
    EXPECT_EQ(r->getValue(), "before  after");
    std::vector<XMLElement*> kids = r->getChildElements();
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(r->getChildElement("c")->getValue(), "1");  // first of two
    EXPECT_EQ(kids[1]->getValue(), "2");
    EXPECT_EQ(kids[2]->getTag(), "d");                    // blanks in the open tag trimmed
    EXPECT_EQ(r->getChildElement("missing"), nullptr);
    EXPECT_EQ(r->getChildElement("C"), nullptr);          // tags match case-sensitively
    delete r;
}

TEST(XMLReader, TextIsAllCharacterDataInOrder) {
    // The pieces of an element's text around comments, declarations and
    // CDATA sections are joined as they stand (the blanks beside a comment
    // stay: two between 0.5 and 0.3), then trimmed of blanks; a CDATA
    // section's content is text, "<" and ">" included.
    struct Case {
        const char* document;
        const char* value;  // of the element ar under the root r
    };
    const Case cases[] = {
        {"<r><ar>0.5 <!-- lag 2 --> 0.3</ar></r>", "0.5  0.3"},
        {"<r><ar>0.5<!-- c --></ar></r>", "0.5"},
        {"<r><ar><!-- c -->0.5</ar></r>", "0.5"},
        {"<r><ar>0.5<!-- a --><!-- b -->0.3</ar></r>", "0.50.3"},
        {"<r><ar>0.5 <?pi x?> 0.3</ar></r>", "0.5  0.3"},
        {"<r><ar><![CDATA[0.5]]></ar></r>", "0.5"},
        {"<r><ar> 0.5 <![CDATA[ 0.3 ]]> 0.2 </ar></r>", "0.5  0.3  0.2"},
        {"<r><ar><![CDATA[1 < 2 > 0]]></ar></r>", "1 < 2 > 0"},
        {"<r><ar><![CDATA[<!-- no comment -->]]></ar></r>", "<!-- no comment -->"},
        {"<r><ar><![CDATA[]]></ar></r>", ""},
        {"<r><ar><!-- only a comment --></ar></r>", ""},
        // A comment ends at "-->", a processing instruction at "?>".
        {"<r><ar>1<!-- a > b -->2</ar></r>", "12"},
        {"<r><ar>1 <?pi a > b?> 2</ar></r>", "1  2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        std::unique_ptr<XMLElement> r(parseDoc(c.document));
        ASSERT_NE(r->getChildElement("ar"), nullptr);
        EXPECT_EQ(r->getChildElement("ar")->getValue(), c.value);
        EXPECT_TRUE(r->getChildElement("ar")->getChildElements().empty());
        EXPECT_EQ(readerResult(c.document), referenceResult(c.document));
    }
    // An element beside the text: the text around it is the parent's value,
    // the element a child of its own (the model readers refuse it where a
    // value belongs).
    std::unique_ptr<XMLElement> r(parseDoc("<r><ar>0.5<x>1</x> 0.3</ar></r>"));
    const XMLElement* ar = r->getChildElement("ar");
    EXPECT_EQ(ar->getValue(), "0.5 0.3");
    ASSERT_EQ(ar->getChildElements().size(), 1u);
    EXPECT_EQ(ar->getChildElement("x")->getValue(), "1");
    // A CDATA section without its end, and one before the root's text, are
    // no document; a tag of blanks is as empty as "<>".
    for (const char* broken : {"<r><ar><![CDATA[0.5</ar></r>", "<r><ar><![CDATA[0.5]></ar></r>", "<r>< >x</></r>"}) {
        SCOPED_TRACE(broken);
        expectError([&] { delete parseDoc(broken); }, "conf", "XML parse error.");
    }
}

TEST(XMLReader, ValueLinesAcrossCommentsAndCData) {
    // The lines of a matrix text stay the lines of the file when a comment
    // or a CDATA section stands among them: the rows of a matrix.
    testutil::TempDir dir;
    const std::string path = dir.file("m.xml");
    testutil::writeFile(path,
                        "<tarvex>\n"
                        "<d0>-1 1 <!-- row 1 -->\n"
                        "<![CDATA[0 -2]]>\n"
                        "<!-- end --></d0>\n"
                        "</tarvex>\n");
    XMLConfig doc(path);
    typedef std::vector<std::string_view> Lines;
    const XMLElement* d0 = doc.getDocumentRoot()->getChildElement("d0");
    EXPECT_EQ(d0->getValue(), "-1 1  0 -2");
    EXPECT_EQ(d0->getValueLines(), (Lines{"-1 1 ", "0 -2"}));
}

TEST(XMLReader, ByteOrderMarkIsSkipped) {
    // A UTF-8 byte-order mark before the declaration, as Windows editors
    // save a file: the document of the file without it.
    testutil::TempDir dir;
    const std::string text = "<?xml version=\"1.0\"?>\n<tarvex>\n<a>1 2</a>\n</tarvex>\n";
    testutil::writeFile(dir.file("plain.xml"), text);
    testutil::writeFile(dir.file("bom.xml"), "\xEF\xBB\xBF" + text);
    XMLConfig plain(dir.file("plain.xml")), bom(dir.file("bom.xml"));
    EXPECT_EQ(describe(*bom.getDocumentRoot()), describe(*plain.getDocumentRoot()));
    EXPECT_EQ(bom.getDocumentRoot()->getTag(), "tarvex");
}

TEST(XMLReader, MarkupEndsAtItsOwnClose) {
    // A comment ends at the first "-->" after its "<!--", a processing
    // instruction at the first "?>" after its "<?", a declaration at the
    // first ">" outside its quoted literals and its internal subset, a
    // CDATA section at the first "]]>": whatever stands inside, a ">", a
    // tag or a whole element, is no markup. Each document is the tree of
    // the same document without that markup.
    struct Case {
        const char* document;
        const char* without;
    };
    const Case cases[] = {
        {"<r><!-- a > b -->tail</r>", "<r>tail</r>"},
        {"<arima><ar>0.5</ar><!-- tried before -> <ma>0.4</ma> --></arima>", "<arima><ar>0.5</ar></arima>"},
        {"<r><ar>0.5 <!-- </ar> --> 0.3</ar></r>", "<r><ar>0.5  0.3</ar></r>"},
        {"<r><ar>0.5 <!-- <ar> --> 0.3</ar></r>", "<r><ar>0.5  0.3</ar></r>"},
        {"<r><!-- -- > --- --></r>", "<r></r>"},
        {"<r><!----><a>1</a></r>", "<r><a>1</a></r>"},
        {"<r><?pi a > b <a>1</a>?><b>2</b></r>", "<r><b>2</b></r>"},
        {"<?xml version=\"1.0\" note=\"a > b\"?><r>1</r>", "<r>1</r>"},
        {"<!DOCTYPE r SYSTEM \"a>b.dtd\"><r>1</r>", "<r>1</r>"},
        {"<!DOCTYPE r PUBLIC 'x' 'y>z' [<!ELEMENT r ANY><!ENTITY e \"]>\">]><r>1</r>", "<r>1</r>"},
        {"<r>1<![CDATA[-->]]>2</r>", "<r>1-->2</r>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(readerResult(c.document), readerResult(c.without));
        EXPECT_NE(readerResult(c.without), "error");
        EXPECT_EQ(readerResult(c.document), referenceResult(c.document));
    }
    // Tags in a CDATA section are its text; they close and open nothing.
    const std::string cdata = "<r><a><![CDATA[</a><a>]]></a></r>";
    std::unique_ptr<XMLElement> r(parseDoc(cdata));
    ASSERT_EQ(r->getChildElements().size(), 1u);
    EXPECT_EQ(r->getChildElement("a")->getValue(), "</a><a>");
    EXPECT_TRUE(r->getChildElement("a")->getChildElements().empty());
    EXPECT_EQ(readerResult(cdata), referenceResult(cdata));
}

TEST(XMLReader, DeclarationsAndCommentsAroundTheRoot) {
    // Declarations and comments are dropped at every level, so one before
    // and one after the root element leave exactly one item.
    XMLElement* r = parseDoc("<?xml version=\"1.0\"?> <!-- head --> <tarvex><a>1</a></tarvex> <!-- tail -->");
    EXPECT_EQ(r->getTag(), "tarvex");
    ASSERT_EQ(r->getChildElements().size(), 1u);
    EXPECT_EQ(r->getChildElement("a")->getValue(), "1");
    delete r;
    // An element holding two children of its own tag: matched by depth.
    r = parseDoc("<a><a>1</a><a>2</a></a>");
    std::vector<XMLElement*> kids = r->getChildElements();
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0]->getValue(), "1");
    EXPECT_EQ(kids[1]->getValue(), "2");
    delete r;
}

TEST(XMLReader, SplitOneLevel) {
    typedef std::vector<std::pair<std::string, std::string> > Items;
    Items want = {{"a", "1"}, {"b", "<c>2</c>"}, {"", "tail"}};
    EXPECT_EQ(XMLConfig::splitXML("<?xml?> <a>1</a> <b> <c>2</c> </b> tail "), want);
    EXPECT_EQ(XMLConfig::splitXML(""), Items());
}

TEST(XMLReader, BrokenDocuments) {
    const char* docs[] = {
        "",                         // empty document
        "   ",                      // blanks only
        "<!-- only a comment -->",  // no element
        "<?xml version=\"1.0\"?>",  // declaration only
        "just text",                // a text, no element
        "<a>x",                     // unclosed
        "<a><b>x</a></b>",          // mismatched
        "<a>x</b>",                 // wrong close tag
        "<a x=\"1\">v</a>",         // attribute
        "<a><b/></a>",              // self-closing
        "<a>1</a><b>2</b>",         // two top-level elements
        "<a>1</a>tail",             // text after the root element
        "<a>1</a>\r",               // carriage return after the root element
        "<>x</>",                   // empty tag
        "a > <b>x</b>",             // ">" before the first "<"
        "<a",                       // no ">"
        "< >x</>",                  // tag of blanks: no element
        "<a>1</ a>",                // blanks in a close tag are not trimmed
        "<A>1</a>",                 // tags match case-sensitively
        // A comment, processing instruction, declaration or CDATA section
        // that does not end, wherever it stands.
        "<r><ar>0.5 <!-- a > 0.3</ar></r>",
        "<r>1</r><!-- tail",
        "<!-- head <r>1</r>",
        "<r><!-- a -- ></r>",
        "<r><!--></r>",
        "<r><ar>0.5 <?pi a > 0.3</ar></r>",
        "<?xml version=\"1.0\"><r>1</r>",
        "<r><?></r>",
        "<r><![CDATA[1]></r>",
        "<!DOCTYPE r SYSTEM \"a>b.dtd><r>1</r>",
        "<!DOCTYPE r [<!ELEMENT r ANY>><r>1</r>",
    };
    for (const char* d : docs) {
        SCOPED_TRACE(d);
        expectError([&] { delete parseDoc(d); }, "conf", "XML parse error.");
    }
}

TEST(XMLReader, NestingDepthIsCapped) {
    auto nested = [](unsigned levels) {
        std::string s;
        for (unsigned i = 0; i < levels; ++i) s += "<e>";
        s += "x";
        for (unsigned i = 0; i < levels; ++i) s += "</e>";
        return s;
    };
    XMLElement* r = parseDoc(nested(XMLConfig::MAX_DEPTH));
    unsigned depth = 1;
    XMLElement* e = r;
    while (XMLElement* c = e->getChildElement("e")) {
        e = c;
        ++depth;
    }
    EXPECT_EQ(depth, XMLConfig::MAX_DEPTH);
    EXPECT_EQ(e->getValue(), "x");
    delete r;
    expectError([&] { delete parseDoc(nested(XMLConfig::MAX_DEPTH + 1)); }, "conf", "XML parse error.");
    // Refused, no stack overflow.
    expectError([&] { delete parseDoc(nested(3 * XMLConfig::MAX_DEPTH)); }, "conf", "XML parse error.");
}

TEST(XMLReader, AgreesWithThePlainReadingOnRandomDocuments) {
    // Random element trees of the names a and b (open tags also written with
    // blanks), with text, CDATA sections, comments, declarations and blanks
    // between the elements; then some of the documents get pieces that break
    // or bend the rules: stray "<" and ">", tags inside comments and CDATA
    // sections, lone close tags, empty tags, tags holding "<" and CDATA
    // sections cut in two.
    const std::vector<std::string> noise = {"<a>", "</a>", "<b>", "</b>", "< a >", "</ a>", "<!x>", "<!<a>>",
                                            "<?", ">", "<", "/", " ", "x", "<>", "</>", "< >", "<a<b>",
                                            "</a<b>", "<//a>", "</b></a>", "<![CDATA[", "]]>", "<![CDATA[<a>]]>",
                                            "<!--", "-->", "?>", "<!-- <a> -->", "<!-- </a> > -->", "<?p <b> > ?>",
                                            "<!D 'x>' [<a>]>", "'", "\"", "[", "]"};
    std::mt19937 gen(2026);
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(gen) < percent; };
    auto any = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(gen); };
    std::function<std::string(int)> element = [&](int depth) {
        const std::string name = chance(50) ? "a" : "b";
        std::string s = chance(20) ? "< " + name + " >" : "<" + name + ">";
        if (chance(30)) s += "text ";
        if (chance(10)) s += "<![CDATA[ 3 ]]>";
        const int children = depth < 4 ? static_cast<int>(any(3)) : 0;
        for (int c = 0; c < children; ++c) {
            if (chance(15)) s += chance(50) ? "<!-- c > </" + name + "> -->" : "<?d > <a>?>";
            s += element(depth + 1);
            if (chance(30)) s += " ";
        }
        if (chance(50)) s += chance(50) ? "1 2 " : "v";
        return s + "</" + name + ">";
    };
    int parsed = 0, refused = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string doc = (chance(20) ? "<?xml?> " : "") + element(0) + (chance(10) ? " " : "");
        for (int k = chance(50) ? static_cast<int>(any(3)) + 1 : 0; k > 0; --k)
            doc.insert(any(doc.size() + 1), noise[any(noise.size())]);
        const std::string want = referenceResult(doc);
        ASSERT_EQ(readerResult(doc), want) << "document \"" << doc << "\"";
        (want == "error" ? refused : parsed) += 1;
    }
    // Both outcomes must be well represented.
    EXPECT_GT(parsed, 5000);
    EXPECT_GT(refused, 2000);
}

TEST(XMLReader, ATagHoldingALessThanSignIsRefused) {
    // No XML name holds "<"; such a tag is refused even when its close tag
    // stands in the text.
    expectError([&] { delete parseDoc("<a<b>x</a<b>"); }, "conf", "XML parse error.");
    expectError([&] { delete parseDoc("<r><a<b>x</a<b></r>"); }, "conf", "XML parse error.");
}

TEST(XMLReader, DeepDocumentsAreRefusedAtTheCap) {
    // 100000 levels, nested in one name and in a name per level: refused at
    // the depth cap after one pass over the document, not one per level.
    std::string same, distinct;
    for (int i = 0; i < 100000; ++i) same += "<a>";
    for (int i = 0; i < 100000; ++i) same += "</a>";
    for (int i = 0; i < 100000; ++i) distinct += "<t" + std::to_string(i) + ">";
    for (int i = 100000; i-- > 0;) distinct += "</t" + std::to_string(i) + ">";
    expectError([&] { delete parseDoc(same); }, "conf", "XML parse error.");
    expectError([&] { delete parseDoc(distinct); }, "conf", "XML parse error.");
    // Within the cap the same shapes parse, with the depth the reference gives.
    std::string fits;
    for (unsigned i = 0; i < XMLConfig::MAX_DEPTH; ++i) fits += "<t" + std::to_string(i) + ">";
    fits += "v";
    for (unsigned i = XMLConfig::MAX_DEPTH; i-- > 0;) fits += "</t" + std::to_string(i) + ">";
    EXPECT_EQ(readerResult(fits), referenceResult(fits));
}

TEST(XMLReader, ParseIntoParentLeavesItUnchangedOnFailure) {
    XMLElement parent("p", "old");
    EXPECT_EQ(XMLConfig::parseXML("<a>1</a>", &parent), &parent);
    // The failing second call must not leave a half-built child behind.
    expectError([&] { XMLConfig::parseXML("<c>1</c><d><e>x</d>", &parent); }, "conf", "XML parse error.");
    std::vector<XMLElement*> kids = parent.getChildElements();
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(kids[0]->getTag(), "a");
    EXPECT_EQ(parent.getValue(), "old");
}

TEST(XMLReader, CrlfLineEndsReadAsLf) {
    // A document with CRLF line ends gives the elements, values and value
    // lines of the same document with LF ends.
    const std::string lf = "<?xml version=\"1.0\"?>\n<tarvex>\n<d0>-1 1 \n0 -2 \n</d0>\n<pi>1 0</pi>\n</tarvex>\n";
    const std::string crlf = testutil::withCrlf(lf);
    testutil::TempDir dir;
    testutil::writeFile(dir.file("lf.xml"), lf);
    testutil::writeFile(dir.file("crlf.xml"), crlf);
    XMLConfig a(dir.file("lf.xml")), b(dir.file("crlf.xml"));
    const XMLElement* ra = a.getDocumentRoot();
    const XMLElement* rb = b.getDocumentRoot();
    ASSERT_EQ(rb->getTag(), "tarvex");
    ASSERT_EQ(rb->getChildElements().size(), 2u);
    for (const char* tag : {"d0", "pi"}) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(rb->getChildElement(tag)->getValue(), ra->getChildElement(tag)->getValue());
        EXPECT_EQ(rb->getChildElement(tag)->getValueLines(), ra->getChildElement(tag)->getValueLines());
    }
    typedef std::vector<std::string_view> Lines;
    EXPECT_EQ(rb->getChildElement("d0")->getValueLines(), (Lines{"-1 1 ", "0 -2"}));
}

TEST(XMLReader, FileErrors) {
    testutil::TempDir dir;
    expectError([&] { XMLConfig x(dir.file("none.xml")); }, "conf", "Cannot open file.");
    expectError([&] { XMLConfig x(dir.path()); }, "conf", "Cannot open file.");
    struct Case { const char* name; const char* content; };
    const Case cases[] = {
        {"empty.xml", ""},
        // A carriage return that ends no line stays: after the root it is a
        // second item.
        {"cr.xml", "<tarvex>\n<a>1</a>\n</tarvex>\r \n"},
        {"unclosed.xml", "<tarvex>\n<ph>\n</tarvex>\n"},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        testutil::writeFile(dir.file(cs.name), cs.content);
        expectError([&] { XMLConfig x(dir.file(cs.name)); }, "conf", "XML parse error.");
    }
}

TEST(XMLReader, BuiltByHand) {
    XMLElement root("tarvex", "");
    root.addChildElement(new XMLElement("dist", "x"));
    root.addChildElement(nullptr);  // ignored: a null child would break every walk of the tree
    root.addChildElement(new XMLElement("dist", "y"));
    std::vector<XMLElement*> kids = root.getChildElements();
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[1]->getValue(), "y");
    EXPECT_EQ(root.getChildElement("dist")->getValue(), "x");
    kids[1]->setTag("ph");
    kids[1]->setValue("z");
    EXPECT_EQ(root.getChildElement("ph")->getValue(), "z");
}

TEST(XMLReader, OwnersAreNotCopyable) {
    static_assert(!std::is_copy_constructible<XMLConfig>::value, "XMLConfig owns its tree");
    static_assert(!std::is_copy_assignable<XMLConfig>::value, "XMLConfig owns its tree");
    static_assert(!std::is_copy_constructible<XMLElement>::value, "XMLElement owns its children");
    static_assert(!std::is_copy_assignable<XMLElement>::value, "XMLElement owns its children");
}
