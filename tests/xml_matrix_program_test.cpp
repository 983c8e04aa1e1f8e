// The programs that read XML model files, end to end, on matrices written one
// row per line: rows of different lengths, or several rows of one length
// other than the order (which could only fill the matrix shifted or out of
// place), are refused with "Invalid matrix dimensions." and a status of 1,
// and no output file is written; the same entries in rows of equal length,
// or all on one line, are read as before. Entries that are not wholly
// numbers are refused in the same way, in XML models and in the text form.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "program_test_util.h"
#include "test_util.h"

using testutil::filesIn;
using testutil::printedError;
using testutil::runProgram;
using testutil::TempDir;
using testutil::writeFile;

namespace {

std::string phDocument(const std::string& d0, const std::string& states = "2", const std::string& pi = "0.5 0.5") {
    return "<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<states>" + states + "</states>\n<d0>" + d0 +
           "</d0>\n<pi>" + pi + "</pi>\n</ph>\n</tarvex>\n";
}

std::string mapDocument(const std::string& d0, const std::string& d1) {
    return "<?xml version=\"1.0\"?>\n<tarvex>\n<map>\n<states>2</states>\n<d0>" + d0 + "</d0>\n<d1>" + d1 +
           "</d1>\n</map>\n</tarvex>\n";
}

// T = [[-1, 1], [0, -2]] and the MAP D0 = [[-2, 1], [0, -1]], D1 = [[1, 0],
// [0.5, 0.5]] in rows of equal length; the ragged forms hold the same four
// entries in rows of 1 and 3, or 3 and 1.
const char* const kRows = "-1 1\n0 -2\n";
const char* const kOneLine = "-1 1 0 -2";
const char* const kRagged13 = "-1\n1 0 -2\n";
const char* const kRagged31 = "-1 1 0\n-2\n";
const char* const kMapD0 = "-2 1\n0 -1\n";
const char* const kMapD1 = "1 0\n0.5 0.5\n";
const char* const kMapD1Ragged = "1\n0 0.5 0.5\n";
// T = [[-2, 1, 0, 0], [0, -3, 3, 0], [0, 0, -1, 1], [0, 0, 0, -1]] of four
// states in rows of 4, and the same sixteen entries in two rows of 8 (of one
// length, but not 4).
const char* const kRows4 = "-2 1 0 0\n0 -3 3 0\n0 0 -1 1\n0 0 0 -1\n";
const char* const kRows8 = "-2 1 0 0 0 -3 3 0\n0 0 -1 1 0 0 0 -1\n";
const char* const kPi4 = "0.25 0.25 0.25 0.25";

struct RunCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;  // the model file is m.xml
    const char* tail;               // what follows a printed error
    bool beforeError;               // whether lines may stand before the error
};

// Every program run on the model m.xml, with the files it would write.
const RunCase kRuns[] = {
    {"quillon_cph", "quillon", {"-cph=m.xml", "-moments=2", "-jointmoments=1", "-autocorrelation=1"},
     testutil::kHintTail, false},
    {"quillon_map", "quillon", {"-map=m.xml", "-moments=2", "-jointmoments=1", "-autocorrelation=1"},
     testutil::kHintTail, false},
    {"sarnet", "sarnet", {"-paramfile=m.xml", "-trace=out.txt", "-observations=5"}, testutil::kHintTail, false},
    {"pallow", "pallow", {"m.xml", "out.xml"}, testutil::kPlainTail, false},
    {"orbelt", "orbelt", {"-trace=t.txt", "-dist=m.xml", "-ac=1", "-p=1", "-q=0", "-plot=0", "-output=out.xml"},
     testutil::kHintTail, true},
};

struct ModelCase {
    const char* name;
    std::string document;
    bool ragged;
    std::set<std::string> programs;  // the runs that read this kind of model
};

std::vector<ModelCase> modelCases() {
    const std::set<std::string> ph = {"quillon_cph", "sarnet", "pallow", "orbelt"};
    const std::set<std::string> map = {"quillon_map", "sarnet"};
    return {
        {"ph_rows", phDocument(kRows), false, ph},
        {"ph_one_line", phDocument(kOneLine), false, ph},
        {"ph_rows_of_1_and_3", phDocument(kRagged13), true, ph},
        {"ph_rows_of_3_and_1", phDocument(kRagged31), true, ph},
        {"ph4_rows_of_4", phDocument(kRows4, "4", kPi4), false, ph},
        {"ph4_two_rows_of_8", phDocument(kRows8, "4", kPi4), true, ph},
        {"map_rows", mapDocument(kMapD0, kMapD1), false, map},
        {"map_d1_rows_of_1_and_3", mapDocument(kMapD0, kMapD1Ragged), true, map},
        {"map_d0_rows_of_1_and_3", mapDocument("-2\n1 0 -1\n", kMapD1), true, map},
    };
}

// Runs each program of `programs` (names of kRuns) on the model document
// `document` as m.xml. With a message, each must refuse it with that error
// of module "process", status 1 and no file written; with none, each must
// read it without an error.
void checkEveryReader(const std::string& caseName, const std::string& document,
                      const std::set<std::string>& programs, const std::string& message) {
    for (const RunCase& run : kRuns) {
        if (programs.count(run.name) == 0) continue;
        SCOPED_TRACE(caseName + " " + run.name);
        TempDir dir;
        writeFile(dir.file("m.xml"), document);
        writeFile(dir.file("t.txt"), "4\n1\n2\n4\n3\n");
        const std::set<std::string> before = filesIn(dir.path());
        const testutil::RunResult r = runProgram(run.program, run.args, dir.path());
        if (!message.empty()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(printedError(r.out, "process", message, run.tail, !run.beforeError));
            EXPECT_EQ(filesIn(dir.path()), before);
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
        }
    }
}

}  // namespace

TEST(XmlMatrixRows, RaggedRowsAreRefusedByEveryReader) {
    for (const ModelCase& m : modelCases())
        checkEveryReader(m.name, m.document, m.programs, m.ragged ? "Invalid matrix dimensions." : "");
}

namespace {

// A word, a decimal comma or a non-finite spelling in a matrix, a vector or
// a scalar of a model file describes another model than the one written: the
// programs refuse it with status 1, naming the entry and the element, and
// write nothing (pallow would otherwise write the canonical form of another
// distribution). The first case is the APH of aph3.xml with "abc" for the 3.
struct WordCase {
    const char* name;
    std::string document;
    std::string message;
    std::set<std::string> programs;
};

std::vector<WordCase> wordCases() {
    const std::set<std::string> ph = {"quillon_cph", "sarnet", "pallow", "orbelt"};
    const std::set<std::string> map = {"quillon_map", "sarnet"};
    return {
        {"aph3_word", phDocument("-2 1 0 \n0 -3 abc \n0 0 -1 \n", "3", "1 0 0"), "The entry 'abc' of d0 is not a number.",
         ph},
        {"ph_decimal_comma", phDocument("-1 1\n0 -2,5\n"), "The entry '-2,5' of d0 is not a number.", ph},
        {"ph_number_with_unit", phDocument("-1 1\n0 -2s\n"), "The entry '-2s' of d0 is not a number.", ph},
        {"ph_nan", phDocument("-1 1\n0 nan\n"), "The entry 'nan' of d0 is not a number.", ph},
        {"ph_pi_word", phDocument(kRows, "2", "0.5 half"), "The entry 'half' of pi is not a number.", ph},
        {"map_d1_word", mapDocument(kMapD0, "1 0\n0.5 x\n"), "The entry 'x' of d1 is not a number.", map},
        {"map_d0_inf", mapDocument("-inf 1\n0 -1\n", kMapD1), "The entry '-inf' of d0 is not a number.", map},
    };
}

}  // namespace

TEST(XmlModelEntries, WordsInMatricesAndVectorsAreRefusedByEveryReader) {
    for (const WordCase& m : wordCases()) checkEveryReader(m.name, m.document, m.programs, m.message);
    // A tab before or after an entry is white space around it, not text
    // after a number (a tab does not separate entries, though): the model is
    // read.
    TempDir dir;
    writeFile(dir.file("m.xml"), phDocument("-1 1\t\n\t0 -2\n", "2", "0.5\t 0.5\t"));
    const testutil::RunResult r = runProgram("pallow", {"m.xml", "out.xml"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(testutil::fileExists(dir.file("out.xml")));
}

TEST(XmlModelEntries, ScalarsAndListsOfEveryModelKindAreRefused) {
    // quillon summarises each kind of model from its XML file; a word in a
    // coefficient list, a scalar or a distribution parameter is refused.
    struct Case {
        const char* key;
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {"f-arima", "<arima>\n<ar>0.5 x</ar>\n</arima>", "The entry 'x' of ar is not a number."},
        {"f-arima", "<arima>\n<ar>0.5</ar>\n<mean>1,5</mean>\n</arima>", "The entry '1,5' of mean is not a number."},
        {"f-arima", "<arima>\n<ar>0.5</ar>\n<variance>one</variance>\n</arima>",
         "The entry 'one' of variance is not a number."},
        {"arta", "<arta>\n<arima>\n<ar>0.5</ar>\n</arima>\n<dist>\n<uniformdist>\n<a>0</a>\n<b>1 2</b>\n"
                 "</uniformdist>\n</dist>\n</arta>",
         "The entry '1 2' of b is not a number."},
        {"capp", "<capp>\n<ph>\n<d0>-3 1\n0 -2</d0>\n<pi>1 0x</pi>\n</ph>\n<arima>\n<ar>0.5</ar>\n</arima>\n</capp>",
         "The entry '0x' of pi is not a number."},
        {"chep", "<chep>\n<dist>\n<hypererlangdist>\n<prob>0.25 0.75</prob>\n<phases>1 2.5</phases>\n"
                 "<rates>0.5 4</rates>\n</hypererlangdist>\n</dist>\n<arima>\n<ar>0.5</ar>\n</arima>\n</chep>",
         "The entry '2.5' of phases is not a whole number."},
        {"distribution", "<dist>\n<expodist>\n<mean>two</mean>\n</expodist>\n</dist>",
         "The entry 'two' of mean is not a number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        TempDir dir;
        writeFile(dir.file("m.xml"), std::string("<?xml version=\"1.0\"?>\n<tarvex>\n") + c.body + "\n</tarvex>\n");
        const testutil::RunResult r =
            runProgram("quillon", {std::string("-") + c.key + "=m.xml", "-moments=2", "-autocorrelation=1"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(printedError(r.out, "process", c.message, testutil::kHintTail));
    }
}

TEST(KeyValueModelEntries, WordsAreRefusedAsInXmlModels) {
    // The text form of a model is a model file as well: orbelt's -format=ini
    // marginal and the MAP model that dunmere writes (read by quillon with a
    // trace) refuse a word in a matrix; orbelt writes no model.
    TempDir dir;
    writeFile(dir.file("t.txt"), "4\n1\n2\n4\n3\n");
    writeFile(dir.file("cph.ini"), "model = cph\nT = -2 1\n0 -3x\ntau = 1 0\n");
    writeFile(dir.file("m.map_model"), "model = map\nD0 = -1 0 \n0 -2 \n\nD1 = 0.75 0.25 \n0.5 1,5 \n");
    const std::set<std::string> before = filesIn(dir.path());
    const testutil::RunResult o = runProgram(
        "orbelt", {"-trace=t.txt", "-dist=cph.ini", "-format=ini", "-ac=1", "-p=1", "-q=0", "-plot=0", "-output=o.txt"},
        dir.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(printedError(o.out, "process", "The entry '-3x' of T is not a number.", testutil::kHintTail, false));
    const testutil::RunResult q =
        runProgram("quillon", {"-trace=t.txt", "-map=m.map_model", "-moments=2", "-autocorrelation=1"}, dir.path());
    EXPECT_EQ(q.status, 1);
    EXPECT_TRUE(printedError(q.out, "process", "The entry '1,5' of D1 is not a number.", testutil::kHintTail));
    EXPECT_EQ(filesIn(dir.path()), before);
}
