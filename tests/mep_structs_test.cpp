// Tests of the MAP matrix pair record and its ".map_model" file.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "process/maps.h"
#include "process/mep_structs.h"
#include "test_util.h"

using tarvex::Matrix;

// The record must hold its own matrices: changing d0 after creation, or a copy's D1 afterwards,
// leaves the record's values as they were.
TEST(MapMarkovianRep, HoldsCopies) {
    Matrix d0({{-1, 1}, {0, -1}}), d1({{0, 0}, {1, 0}});
    tarvex::map_markovian_rep rep = tarvex::create_map_markovian_rep(d0, d1);
    d0(0, 0) = 5;
    EXPECT_TRUE(rep.D0 == Matrix({{-1, 1}, {0, -1}}));
    EXPECT_TRUE(rep.D1 == Matrix({{0, 0}, {1, 0}}));
    tarvex::map_markovian_rep copy = rep;
    copy.D1(0, 0) = 7;
    EXPECT_EQ(rep.D1(0, 0), 0.0);
}

TEST(MapMarkovianRep, MapModelFileExactBytes) {
    testutil::TempDir dir;
    const std::string file = dir.file("fit.map_model");
    // The old text is longer than the new one, so a tail left over from an in-place write would
    // show in the byte comparison below.
    testutil::writeFile(file, "previous content, longer than the new one................................");
    const tarvex::map_markovian_rep rep = tarvex::create_map_markovian_rep(Matrix({{-1}}), Matrix({{1}}));
    // Each entry is followed by a blank and each row by a newline, with an empty line closing each
    // matrix; the saved file holds this text plus one more newline.
    EXPECT_EQ(tarvex::map_markovian_rep_to_string(rep), "model = map\nD0 = -1 \n\nD1 = 1 \n\n");
    tarvex::save_map_markovian_rep(rep, file);
    EXPECT_EQ(testutil::readFile(file), "model = map\nD0 = -1 \n\nD1 = 1 \n\n\n");
}

TEST(MapMarkovianRep, MapModelFileReadsBackAsAMap) {
    testutil::TempDir dir;
    const std::string file = dir.file("fit.map_model");
    // Values with at most 10 significant digits survive the text exactly.
    const Matrix d0({{-2.5, 0.125, 0.375}, {0.0625, -1, 0.4375}, {1e-05, 0.5, -3}});
    const Matrix d1({{1.25, 0.5, 0.25}, {0.25, 0.25, 0}, {0.49999, 1, 1}});
    tarvex::save_map_markovian_rep(tarvex::create_map_markovian_rep(d0, d1), file);
    // The saved text is read back by the MAP reader as INI, so the record's keys and number form
    // must match what that reader parses.
    tarvex::MAP map(file, tarvex::FORMAT_INI);
    EXPECT_TRUE(map.getD0() == d0);
    EXPECT_TRUE(map.getD1() == d1);
    EXPECT_TRUE(map.valid_map());
}

TEST(MapMarkovianRep, UnopenableFile) {
    testutil::TempDir dir;
    try {
        // The missing folder chain makes the save throw before anything is written; the message
        // names the file and its cause.
        tarvex::save_map_markovian_rep(tarvex::create_map_markovian_rep(Matrix({{-1}}), Matrix({{1}})),
                                       dir.file("no/such/dir/x.map_model"));
        ADD_FAILURE() << "no exception";
    } catch (const tarvex::Exception& e) {
        EXPECT_EQ(e.message,
                  "Cannot write the file \"" + dir.file("no/such/dir/x.map_model") + "\": the folder does not exist.");
        EXPECT_EQ(e.file, "mep_structs");
    }
}
