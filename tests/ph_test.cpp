// Tests of the phase-type base: representation access, description, summary,
// autocorrelations, file dispatch and generator ownership (through CPH, the
// concrete class).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "library_test_util.h"
#include "process/cph.h"
#include "process/ph.h"
#include "test_util.h"

using tarvex::CPH;
using tarvex::Exception;
using tarvex::Matrix;
using tarvex::PH;
using tarvex::Vector;
using testutil::TempDir;
using testutil::expectError;

namespace {

Vector row(std::vector<double> v) { return Vector(v, true); }
Vector col(std::vector<double> v) { return Vector(v, false); }

}  // namespace

TEST(PH, RepresentationAccess) {
    // A column tau given to the constructor becomes a row; setTau keeps its
    // argument as it is.
    CPH ph(Matrix({{-1.0, 1.0}, {0.0, -2.0}}), col({0.25, 0.5}));
    EXPECT_TRUE(ph.getTau().isRowVector());
    EXPECT_EQ(ph.getTau(), row({0.25, 0.5}));
    EXPECT_EQ(ph.getOrder(), 2u);
    EXPECT_DOUBLE_EQ(ph.getTau0(), 0.25);  // 1 - 0.75
    ph.setTau(col({1.0, 0.0}));
    EXPECT_FALSE(ph.getTau().isRowVector());
    ph.setT(Matrix({{-3.0}}));
    EXPECT_EQ(ph.getOrder(), 1u);
    EXPECT_EQ(ph.getT(), Matrix({{-3.0}}));
    EXPECT_EQ(CPH().getOrder(), 0u);
}

TEST(PH, KindAndDescription) {
    CPH ph(Matrix(3, 3, tarvex::MATRIX_IDENTITY) * -1.0, row({1.0, 0.0, 0.0}));
    EXPECT_EQ(ph.getProcessDescription(), "CPH(3)");
    EXPECT_EQ(ph.getProcessType(), tarvex::PROCESS_CPH);
    EXPECT_EQ(ph.getProcessTypeString(), "CPH");
    // Through the base pointers a model is destroyed properly (checked under
    // the address sanitizer), also with a generator.
    std::unique_ptr<tarvex::Process> p(new CPH(ph));
    static_cast<PH*>(p.get())->initRandomNumberGeneration(9);
    EXPECT_EQ(p->getProcessDescription(), "CPH(3)");
}

TEST(PH, AutocorrelationsOfIndependentValues) {
    CPH ph(Matrix({{-1.0}}), row({1.0}));
    EXPECT_EQ(ph.getAutocorrelations(0, 3), std::vector<double>({1.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(ph.getAutocorrelations(2, 3), std::vector<double>({0.0, 0.0}));
    EXPECT_EQ(ph.getAutocorrelations(0, 0), std::vector<double>({1.0}));
    EXPECT_TRUE(ph.getAutocorrelations(3, 2).empty());
}

TEST(PH, SummaryText) {
    // Rates 1 then 2 in series: m_k = k! (2 - 2^-k), variance 1 + 1/4.
    CPH ph(Matrix({{-1.0, 1.0}, {0.0, -2.0}}), row({1.0, 0.0}));
    const std::string head = "Summary:\n=========================\n\nmodel = cph\nT = -1 1 \n0 -2 \n\ntau = 1 0 \n\n\n";
    EXPECT_EQ(ph.getSummary(),
              head + "Moment 0: 1\nMoment 1: 1.5\nMoment 2: 3.5\nMoment 3: 11.25\nMoment 4: 46.5\n"
                     "Moment 5: 236.25\nVariance: 1.25\n");
    EXPECT_EQ(ph.getSummary(1, 7, 9), head + "Moment 0: 1\nMoment 1: 1.5\nVariance: 1.25\n");
}

TEST(PH, FileDispatch) {
    TempDir dir;
    CPH ph(Matrix({{-1.0}}), row({1.0}));
    expectError([&] { ph.load(dir.file("any"), tarvex::format(2)); }, "ph", "Unsupported format.");
    expectError([&] { ph.save(dir.path() + "/no/such/dir/m", tarvex::FORMAT_INI); },
                "ph", "Cannot write the file \"" + dir.path() + "/no/such/dir/m\": the folder does not exist.");
    // A refused form leaves an existing file alone.
    testutil::writeFile(dir.file("keep"), "old");
    expectError([&] { ph.save(dir.file("keep"), tarvex::format(3)); },
                "cph", "Output format not supported for CPHs.");
    EXPECT_EQ(testutil::readFile(dir.file("keep")), "old");
    ph.save(dir.file("m"), tarvex::FORMAT_INI);
    EXPECT_EQ(testutil::readFile(dir.file("m")), "model = cph\nT = -1 \n\ntau = 1 \n\n");
}

TEST(PH, CopiesNeverShareTheGenerator) {
    CPH a(Matrix({{-1.0, 1.0}, {0.0, -2.0}}), row({1.0, 0.0}));
    a.initRandomNumberGeneration(11);
    CPH b(a);
    EXPECT_EQ(b.getT(), a.getT());
    EXPECT_EQ(b.getTau(), a.getTau());
    EXPECT_EQ(b.getProcessTypeString(), "CPH");
    b.initRandomNumberGeneration(11);
    // Each draws its own sequence from the same seed.
    const double first = a.getNextRandomVariate();
    EXPECT_EQ(b.getNextRandomVariate(), first);
    // A second initialisation replaces the generator and restarts the sequence.
    a.getNextRandomVariate();
    a.initRandomNumberGeneration(11);
    EXPECT_EQ(a.getNextRandomVariate(), first);
}
