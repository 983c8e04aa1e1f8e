// Tests of the marked MAP: its written forms, its file, and that the MAP/MEP
// reader does not take it for a MAP.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "library_test_util.h"
#include "process/maps.h"
#include "process/mmep.h"
#include "test_util.h"

using tarvex::Exception;
using tarvex::Matrix;
using tarvex::MMAP;
using testutil::expectError;

namespace {

// An order-2 MMAP with two classes.
MMAP twoClasses() {
    return MMAP({Matrix({{-3, 1}, {0.5, -2}}), Matrix({{1, 0}, {0, 1}}), Matrix({{0.5, 0.5}, {0.25, 0.25}})});
}

const char* const kTwoClassesXml =
    "<?xml version=\"1.0\"?>\n<tarvex>\n<map>\n<states>2</states>\n"
    "<d0>-3 1 \n0.5 -2 \n</d0>\n"
    "<d1>1 0 \n0 1 \n</d1>\n"
    "<d2>0.5 0.5 \n0.25 0.25 \n</d2>\n"
    "</map>\n</tarvex>\n";

}  // namespace

TEST(MMAP, TextFormOfEachMatrix) {
    MMAP mmap({Matrix({{-2}}), Matrix({{2}})});
    EXPECT_EQ(mmap.toString(tarvex::FORMAT_INI), "D0: -2 \nD1: 2 \n");
    EXPECT_EQ(mmap.toString(tarvex::FORMAT_XML), "<d0>-2 \n</d0>\n<d1>2 \n</d1>\n");
    // Ten significant digits do not hold 1/3: its shortest exact text.
    MMAP third({Matrix({{-1.0 / 3.0}})});
    EXPECT_EQ(third.toString(tarvex::FORMAT_INI), "D0: -0.3333333333333333 \n");
}

TEST(MMAP, XmlFileExactBytes) {
    testutil::TempDir dir;
    const std::string file = dir.file("m.xml");
    testutil::writeFile(file, "old content that must go");
    twoClasses().save(file, tarvex::FORMAT_XML);
    EXPECT_EQ(testutil::readFile(file), kTwoClassesXml);
}

TEST(MMAP, TextFileHoldsTheTextFormAlone) {
    testutil::TempDir dir;
    const std::string file = dir.file("m.txt");
    MMAP mmap({Matrix({{-2}}), Matrix({{2}})});
    mmap.save(file, tarvex::FORMAT_INI);
    EXPECT_EQ(testutil::readFile(file), "D0: -2 \nD1: 2 \n");
}

TEST(MMAP, SaveRefusals) {
    testutil::TempDir dir;
    MMAP empty{std::vector<Matrix>()};
    // An empty list is no model: nothing is written.
    expectError([&] { empty.save(dir.file("e.xml"), tarvex::FORMAT_XML); }, "mmep", "MMAP has no matrices.");
    EXPECT_FALSE(testutil::fileExists(dir.file("e.xml")));
    EXPECT_EQ(empty.toString(tarvex::FORMAT_XML), "");
    // The text form refuses it too, and leaves an existing file alone.
    testutil::writeFile(dir.file("e.txt"), "old");
    expectError([&] { empty.save(dir.file("e.txt"), tarvex::FORMAT_INI); }, "mmep", "MMAP has no matrices.");
    EXPECT_EQ(testutil::readFile(dir.file("e.txt")), "old");
    expectError([&] { twoClasses().save(dir.file("no/such/dir/m.xml"), tarvex::FORMAT_XML); }, "mmep",
                "Cannot write the file \"" + dir.file("no/such/dir/m.xml") + "\": the folder does not exist.");
}

TEST(MMAP, MapReaderRefusesAMarkedMap) {
    testutil::TempDir dir;
    const std::string file = dir.file("m.xml");
    twoClasses().save(file, tarvex::FORMAT_XML);
    expectError([&] { tarvex::MAP map(file, tarvex::FORMAT_XML); }, "mep", "A marked MAP cannot be read as a MAP/MEP.");
    // With one class it is a MAP and reads as one.
    MMAP oneClass({Matrix({{-2}}), Matrix({{2}})});
    oneClass.save(file, tarvex::FORMAT_XML);
    tarvex::MAP map(file, tarvex::FORMAT_XML);
    EXPECT_TRUE(map.getD0() == Matrix({{-2}}));
    EXPECT_TRUE(map.getD1() == Matrix({{2}}));
}
