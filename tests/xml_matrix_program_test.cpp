// The programs that read XML model files, end to end, on matrices written one
// row per line: rows of different lengths, or several rows of one length
// other than the order (which could only fill the matrix shifted or out of
// place), are refused with "Invalid matrix dimensions." and a status of 1,
// and no output file is written; the same entries in rows of equal length,
// or all on one line, are read as before.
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

}  // namespace

TEST(XmlMatrixRows, RaggedRowsAreRefusedByEveryReader) {
    for (const ModelCase& m : modelCases()) {
        for (const RunCase& run : kRuns) {
            if (m.programs.count(run.name) == 0) continue;
            SCOPED_TRACE(std::string(m.name) + " " + run.name);
            TempDir dir;
            writeFile(dir.file("m.xml"), m.document);
            writeFile(dir.file("t.txt"), "4\n1\n2\n4\n3\n");
            const std::set<std::string> before = filesIn(dir.path());
            const testutil::RunResult r = runProgram(run.program, run.args, dir.path());
            if (m.ragged) {
                EXPECT_EQ(r.status, 1);
                EXPECT_TRUE(printedError(r.out, "process", "Invalid matrix dimensions.", run.tail, !run.beforeError));
                EXPECT_EQ(filesIn(dir.path()), before);
            } else {
                EXPECT_EQ(r.status, 0) << r.out;
                EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
            }
        }
    }
}
