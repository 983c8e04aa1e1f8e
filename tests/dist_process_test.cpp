// Tests of the distribution process: its file forms byte for byte and read
// back, the summary text, moments and autocorrelations, the tabulation of the
// distribution functions, the likelihood of a small trace, the variates, and
// the refusals of bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "library_test_util.h"
#include "process/dist.h"
#include "process/trace.h"
#include "test_util.h"

using namespace tarvex;
using testutil::expectError;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(DistProcess, Kind) {
    DistProcess p(new Exponential(2));
    EXPECT_EQ(p.getProcessType(), PROCESS_DIST);
    EXPECT_EQ(p.getProcessTypeString(), "Dist");
    EXPECT_EQ(p.getProcessDescription(), "Dist");
}

TEST(DistProcess, WrittenFormsExact) {
    DistProcess p(new Exponential(2));
    EXPECT_EQ(p.toString(FORMAT_INI), "model = distribution\ndistribution = exponential\nrate = 2\n\n");
    // The XML form carries the mean 1/2.
    EXPECT_EQ(p.toString(FORMAT_XML), "<dist>\n<expodist>\n<mean>0.5</mean>\n</expodist>\n</dist>\n\n");
    expectError([&] { p.toString(static_cast<format>(2)); }, "dist", "Output format not supported by Dists.");
}

TEST(DistProcess, SavedFilesExactAndReadBack) {
    testutil::TempDir dir;
    DistProcess p(new Exponential(2));
    const std::string ini = dir.file("e.txt"), xml = dir.file("e.xml");
    p.save(ini, FORMAT_INI);
    p.save(xml, FORMAT_XML);
    EXPECT_EQ(testutil::readFile(ini), "model = distribution\ndistribution = exponential\nrate = 2\n\n");
    EXPECT_EQ(testutil::readFile(xml),
              "<?xml version=\"1.0\"?>\n<tarvex>\n<dist>\n<expodist>\n<mean>0.5</mean>\n</expodist>\n</dist>\n\n"
              "</tarvex>\n");

    // Saving what was read gives the same bytes again, in both forms and for
    // families with lists and counts too.
    std::vector<Dist*> models = {new Exponential(2), new HyperErlang({1, 2}, {1, 2}, {0.25, 0.75}),
                                 new Johnson(0.5, 2, 3, -1, JOHNSON_SB)};
    for (Dist* d : models) {
        DistProcess original(d);
        for (format f : {FORMAT_INI, FORMAT_XML}) {
            const std::string first = dir.file("first"), second = dir.file("second");
            original.save(first, f);
            DistProcess back(first, f);
            back.save(second, f);
            EXPECT_EQ(testutil::readFile(second), testutil::readFile(first));
            EXPECT_EQ(back.toString(f), original.toString(f));
        }
    }
}

TEST(DistProcess, SaveRefusals) {
    testutil::TempDir dir;
    DistProcess p(new Exponential(2));
    expectError([&] { p.save(dir.file("no/such/folder/x.txt"), FORMAT_INI); }, "dist",
                "Cannot write the file \"" + dir.file("no/such/folder/x.txt") + "\": the folder does not exist.");
    // The deterministic family has no XML form.
    DistProcess point(new Deterministic(1));
    expectError([&] { point.save(dir.file("p.xml"), FORMAT_XML); }, "dist",
                  "Output format not supported by Dists.");
}

TEST(DistProcess, SummaryText) {
    DistProcess p(new Uniform(0, 1));
    // Mean 1/2 and variance 1/12 = 0.08333..., six decimals.
    const std::string expected =
        "Distribution: \n=============\nmodel = distribution\ndistribution = uniform\na = 0\nb = 1\n\n\n"
        "mean = 0.500000\nvariance = 0.083333\n";
    EXPECT_EQ(p.getSummary(), expected);
    EXPECT_EQ(p.getSummary(5, 3, 10), expected);
}

TEST(DistProcess, Moments) {
    DistProcess e(new Exponential(2));
    // E[X^k] = k! / 2^k: 1/2 and 2/4.
    EXPECT_EQ(e.getMoments(0, 2), (std::vector<double>{1.0, 0.5, 0.5}));
    EXPECT_EQ(e.getMoments(0, 0), (std::vector<double>{1.0}));
    EXPECT_TRUE(e.getMoments(3, 2).empty());
    EXPECT_EQ(e.getMoments(2, 2), (std::vector<double>{0.5}));

    // Standard normal: odd moments 0, even ones (2k-1)!! = 3, 15, 105; the
    // family stops at order 8, so orders 9 and 10 are left out.
    DistProcess n(new Normal(0, 1));
    const std::vector<double> m = n.getMoments(3, 10);
    ASSERT_EQ(m.size(), 6u);
    const double expected[] = {0, 3, 0, 15, 0, 105};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(m[i], expected[i], 1e-12) << "order " << i + 3;  // rounding only
}

TEST(DistProcess, AutocorrelationsAndJointMoments) {
    DistProcess p(new Uniform(0, 1));
    EXPECT_EQ(p.getAutocorrelations(0, 3), (std::vector<double>{1, 0, 0, 0}));
    EXPECT_EQ(p.getAutocorrelations(2, 3), (std::vector<double>{0, 0}));
    EXPECT_TRUE(p.getAutocorrelations(4, 3).empty());
    expectError([&] { p.getJointMoments(1, 2); }, "dist",
                  "Computation of Joint Moments not supported for Distribution.");
}

// The tabulation points of [lo, hi] computed here independently: start at lo,
// add s = (hi - lo) / 1000 in double precision while the point is <= hi.
std::vector<double> accumulatedPoints(double lo, double hi) {
    std::vector<double> points;
    const double s = (hi - lo) / 1000.0;
    for (double x = lo; x <= hi; x += s) points.push_back(x);
    return points;
}

TEST(DistProcess, TabulationUniform) {
    // Uniform on [0, 1] tabulated over [-1, 1]: points -1, -1 + s, ... with
    // s = 2/1000 by repeated addition; F(x) = x clamped to [0, 1], f = 1 on [0, 1].
    DistProcess p(new Uniform(0, 1));
    const Distribution d = p.computeDistribution(-1, 1);
    const std::vector<double> points = accumulatedPoints(-1, 1);
    // The double 0.002 lies above 2/1000 and the rounded sums drift upwards:
    // the 1000th sum is 1 + 1.6e-15, past hi, so 1 itself is not a point and
    // there are 1000 points (the in-test accumulation gives the same).
    ASSERT_EQ(points.size(), 1000u);
    ASSERT_EQ(d.cdf.size(), points.size());
    ASSERT_EQ(d.pdf.size(), points.size());
    ASSERT_EQ(d.ccdf.size(), points.size());
    for (std::size_t i = 0; i < d.cdf.size(); ++i) {
        const double x = d.cdf[i].first;
        EXPECT_EQ(x, points[i]) << "point " << i;
        // Rounding of up to 1000 additions of 0.002 stays far below 1e-12.
        EXPECT_NEAR(x, -1.0 + 0.002 * static_cast<double>(i), 1e-12);
        EXPECT_EQ(d.pdf[i].first, x);
        EXPECT_EQ(d.ccdf[i].first, x);
        const double F = x < 0 ? 0.0 : (x > 1 ? 1.0 : x);
        EXPECT_EQ(d.cdf[i].second, F);
        EXPECT_EQ(d.ccdf[i].second, 1.0 - F);
        EXPECT_EQ(d.pdf[i].second, (x >= 0 && x <= 1) ? 1.0 : 0.0);
    }
    EXPECT_EQ(d.cdf.front().first, -1.0);
    EXPECT_NEAR(d.cdf.back().first, 0.998, 1e-12);  // -1 + 999 steps of 0.002, rounding only

    // Over [0, 1000] the step is 1 and every sum is an exact integer: 1001
    // points 0, 1, ..., 1000, the last one hi itself.
    const Distribution wide = p.computeDistribution(0, 1000);
    ASSERT_EQ(wide.cdf.size(), 1001u);
    for (std::size_t i = 0; i < wide.cdf.size(); ++i) EXPECT_EQ(wide.cdf[i].first, static_cast<double>(i));
}

TEST(DistProcess, TabulationExponentialStartsAboveZero) {
    // Rate 2 over [-1, 1]: start 0.0001, step (1 - 0.0001)/1000 = 0.0009999.
    DistProcess p(new Exponential(2));
    const Distribution d = p.computeDistribution(-1, 1);
    ASSERT_GE(d.cdf.size(), 2u);
    EXPECT_EQ(d.cdf[0].first, 0.0001);
    EXPECT_NEAR(d.cdf[1].first - d.cdf[0].first, 0.0009999, 1e-15);  // one rounded addition
    // Every point as the accumulation from 0.0001 gives it; the 1000th sum is
    // 1 + 2.6e-14, past hi, so there are 1000 points, the last near
    // 0.0001 + 999 * 0.0009999 = 0.9990001.
    const std::vector<double> points = accumulatedPoints(0.0001, 1);
    ASSERT_EQ(points.size(), 1000u);
    ASSERT_EQ(d.cdf.size(), points.size());
    ASSERT_EQ(d.ccdf.size(), points.size());
    ASSERT_EQ(d.pdf.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(d.pdf[i].first, points[i]) << "point " << i;
    EXPECT_NEAR(d.cdf.back().first, 0.9990001, 1e-12);  // rounding of 999 additions only
    // A range that starts above 0 is not moved, and no other family is moved.
    EXPECT_EQ(p.computeDistribution(0.5, 1).cdf.front().first, 0.5);
    DistProcess erlang(new Erlang(2, 1));
    EXPECT_EQ(erlang.computeDistribution(-1, 1).cdf.front().first, -1.0);
    // F(x) = 1 - e^(-2x), f(x) = 2 e^(-2x) at x = 0.0001: series
    // 2x - 2x^2 + (4/3) x^3 = 1.99980001333e-4; the next term, (2/3) x^4 =
    // 7e-17, and the rounding of the literal lie within the 1e-16 allowed.
    EXPECT_NEAR(d.cdf[0].second, 1.9998000133332e-4, 1e-16);
    EXPECT_NEAR(d.pdf[0].second, 2.0 * (1.0 - 1.9998000133332e-4), 1e-15);
    EXPECT_NEAR(d.ccdf[0].second, 1.0 - 1.9998000133332e-4, 1e-15);
}

TEST(DistProcess, TabulationOfOnePoint) {
    DistProcess n(new Uniform(0, 2));
    const Distribution d = n.computeDistribution(0.5, 0.5);
    ASSERT_EQ(d.cdf.size(), 1u);
    ASSERT_EQ(d.pdf.size(), 1u);
    ASSERT_EQ(d.ccdf.size(), 1u);
    EXPECT_EQ(d.cdf[0], std::make_pair(0.5, 0.25));  // (x - a)/(b - a)
    EXPECT_EQ(d.pdf[0], std::make_pair(0.5, 0.5));   // 1/(b - a)
    EXPECT_EQ(d.ccdf[0], std::make_pair(0.5, 0.75));
    // The exponential's one point moves to the start of its tabulation.
    DistProcess e(new Exponential(2));
    const Distribution z = e.computeDistribution(0, 0);
    ASSERT_EQ(z.cdf.size(), 1u);
    EXPECT_EQ(z.cdf[0].first, 0.0001);
}

TEST(DistProcess, TabulationRefusals) {
    DistProcess p(new Uniform(0, 1));
    const double bad[][2] = {{1, 0}, {kNaN, 1}, {0, kNaN}, {-kInf, 1}, {0, kInf},
                             // Step (hi - lo)/1000 overflows.
                             {-1.5e308, 1.5e308},
                             // Step 65.536 is below half the spacing (16384) of doubles near 1e20.
                             {1e20, 1e20 + 65536}};
    for (const auto& r : bad) {
        SCOPED_TRACE(std::to_string(r[0]) + " " + std::to_string(r[1]));
        expectError([&] { p.computeDistribution(r[0], r[1]); }, "dist", "Invalid range for distribution.");
    }
}

TEST(DistProcess, TabulationKeepsGoingPastFailedPoints) {
    // The beta family has a density but no distribution function: the cdf and
    // ccdf lists are (0, 0) points, the density is 6 x (1 - x) for Beta(2, 2).
    DistProcess p(new Beta(2, 2));
    const Distribution d = p.computeDistribution(0, 1);
    ASSERT_GE(d.pdf.size(), 1000u);
    ASSERT_EQ(d.cdf.size(), d.pdf.size());
    for (std::size_t i = 0; i < d.pdf.size(); ++i) {
        EXPECT_EQ(d.cdf[i], std::make_pair(0.0, 0.0));
        EXPECT_EQ(d.ccdf[i], std::make_pair(0.0, 0.0));
        const double x = d.pdf[i].first;
        // Relative rounding of the beta function and the powers only.
        EXPECT_NEAR(d.pdf[i].second, 6.0 * x * (1.0 - x), 1e-12);
    }
}

TEST(DistProcess, LikelihoodOfSmallTrace) {
    // Rate 2 at 0.5, 1, 1.5: sum of ln(2) - 2x = 3 ln 2 - 6.
    DistProcess p(new Exponential(2));
    Trace t(std::vector<double>{0.5, 1.0, 1.5});
    EXPECT_NEAR(p.computeLikelihood(&t), 3.0 * std::log(2.0) - 6.0, 1e-12);  // three rounded logs
    Trace empty;
    EXPECT_EQ(p.computeLikelihood(&empty), 0.0);
    // A value of density 0 gives minus infinity.
    Trace outside(std::vector<double>{-1.0});
    EXPECT_EQ(p.computeLikelihood(&outside), -kInf);
}

TEST(DistProcess, DelegatesDistributionFunctions) {
    DistProcess p(new Exponential(2));
    // 1 - e^-2, e^-2, 2 e^-2 at x = 1.
    EXPECT_NEAR(p.evalCDF(1), 1.0 - std::exp(-2.0), 1e-15);
    EXPECT_NEAR(p.evalCCDF(1), std::exp(-2.0), 1e-15);
    EXPECT_NEAR(p.evalPDF(1), 2.0 * std::exp(-2.0), 1e-15);
}

TEST(DistProcess, VariatesFollowTheSeed) {
    DistProcess p(new Exponential(2));
    expectError([&] { p.getNextRandomVariate(); }, "dist", "Initialize Random Number Generation first.");
    p.initRandomNumberGeneration(7);
    Exponential reference(2);
    reference.setSeed(7);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p.getNextRandomVariate(), reference.generateVariate());
    // A further call re-seeds the same generator: the sequence starts again.
    p.initRandomNumberGeneration(7);
    reference.setSeed(7);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.getNextRandomVariate(), reference.generateVariate());

    // Two processes read from one file draw one sequence; simulate seeds the same way.
    testutil::TempDir dir;
    testutil::writeFile(dir.file("m.txt"), "model = distribution\ndistribution = uniform\na = 1\nb = 3\n");
    DistProcess a(dir.file("m.txt"), FORMAT_INI), b(dir.file("m.txt"), FORMAT_INI);
    a.initRandomNumberGeneration(11);
    std::unique_ptr<Trace> drawn(b.simulate(1, 4, 0.0, 11));
    ASSERT_EQ(drawn->getValues().size(), 4u);
    for (double x : drawn->getValues()) EXPECT_EQ(x, a.getNextRandomVariate());
}

TEST(DistProcess, LoadRefusals) {
    testutil::TempDir dir;
    expectError([&] { DistProcess p(dir.file("m.txt"), static_cast<format>(2)); }, "dist", "Unsupported Format.");
    expectError([&] { DistProcess p(dir.file("missing.txt"), FORMAT_INI); }, "conf", "Cannot open file.");
    expectError([] { DistProcess p(static_cast<Dist*>(nullptr)); }, "dist", "Not a distribution.");

    testutil::writeFile(dir.file("map.txt"), "model = MAP\ndistribution = exponential\n");
    expectError([&] { DistProcess p(dir.file("map.txt"), FORMAT_INI); }, "dist", "Not a distribution.");
    testutil::writeFile(dir.file("nofamily.txt"), "model = distribution\nrate = 2\n");
    expectError([&] { DistProcess p(dir.file("nofamily.txt"), FORMAT_INI); }, "dist",
                  "Key distribution does not exist.");
    testutil::writeFile(dir.file("ph.xml"), "<tarvex>\n<ph></ph>\n</tarvex>\n");
    expectError([&] { DistProcess p(dir.file("ph.xml"), FORMAT_XML); }, "dist", "Not a distribution.");

    // Without the key "model" a plain parameter file is read as well.
    Config config;
    config.setValue("distribution", "exponential", true);
    config.setValue("rate", "4", true);
    DistProcess fromStore(&config);
    EXPECT_EQ(fromStore.toString(FORMAT_INI), "model = distribution\ndistribution = exponential\nrate = 4\n\n");
}

TEST(DistProcess, FailedReloadKeepsTheDistribution) {
    testutil::TempDir dir;
    DistProcess p(new Exponential(2));
    const std::string before = p.toString(FORMAT_INI);

    testutil::writeFile(dir.file("nofamily.txt"), "model = distribution\n");
    testutil::writeFile(dir.file("badrate.txt"), "distribution = exponential\nrate = -1\n");
    testutil::writeFile(dir.file("bad.xml"), "<tarvex>\n<dist><betadist></betadist></dist>\n</tarvex>\n");
    expectError([&] { p.load(dir.file("nofamily.txt"), FORMAT_INI); }, "dist", "Key distribution does not exist.");
    expectError([&] { p.load(dir.file("badrate.txt"), FORMAT_INI); }, "dist",
                  "Invalid rate for exponential distribution");
    expectError([&] { p.load(dir.file("bad.xml"), FORMAT_XML); }, "dist", "Unsupported distribution.");
    EXPECT_EQ(p.toString(FORMAT_INI), before);
    EXPECT_NEAR(p.evalPDF(0), 2.0, 0.0);  // rate at 0, still the first law

    // A successful reload replaces it.
    testutil::writeFile(dir.file("u.xml"), "<tarvex>\n<dist><uniformdist><b>4</b></uniformdist></dist>\n</tarvex>\n");
    p.load(dir.file("u.xml"), FORMAT_XML);
    EXPECT_EQ(p.evalPDF(1), 0.25);  // 1/(4 - 0)
}

}  // namespace
