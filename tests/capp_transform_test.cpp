// Tests of the distribution-preserving enlargement of phase-type
// representations.
//
// Oracles: the raw moments of every input in closed form, written down
// independently of the library:
//   exponential, rate l          m! / l^m
//   Erlang, k phases of rate l   (k + m - 1)! / ((k - 1)! l^m)
//   hypo-exponential, distinct rates l_i
//                                m! sum_i c_i / l_i^m, c_i = prod_(j != i) l_j / (l_j - l_i)
//   mixtures                     the same weighted by the branch probabilities.
// A representation in series canonical form with rates l_0 <= ... <= l_(n-1)
// started in phase i is the hypo-exponential law of the rates l_i .. l_(n-1).
// The expected matrices of the enlargements follow from the construction by
// hand; their entries are halves of binary numbers, so they compare exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "correlated/capp_transform.h"
#include "foundation/matrix.h"
#include "library_test_util.h"
#include "process/cph.h"
#include "process/dist.h"

using tarvex::CPH;
using tarvex::Matrix;
using tarvex::Vector;
using testutil::expectError;
namespace capptrans = tarvex::capptrans;

namespace {

typedef std::vector<double> List;

double factorial(unsigned n) { return std::tgamma(n + 1.0); }

// Raw moments 1..4 of the hypo-exponential law of distinct rates.
List hypoMoments(const List& rates) {
    List m(4, 0.0);
    for (unsigned order = 1; order <= 4; ++order) {
        double s = 0.0;
        for (std::size_t i = 0; i < rates.size(); ++i) {
            double c = 1.0;
            for (std::size_t j = 0; j < rates.size(); ++j)
                if (j != i) c *= rates[j] / (rates[j] - rates[i]);
            s += c / std::pow(rates[i], order);
        }
        m[order - 1] = factorial(order) * s;
    }
    return m;
}

List erlangMoments(unsigned k, double l) {
    List m(4, 0.0);
    for (unsigned order = 1; order <= 4; ++order)
        m[order - 1] = factorial(k + order - 1) / (factorial(k - 1) * std::pow(l, order));
    return m;
}

List mix(const List& probabilities, const std::vector<List>& moments) {
    List m(4, 0.0);
    for (std::size_t b = 0; b < probabilities.size(); ++b)
        for (unsigned i = 0; i < 4; ++i) m[i] += probabilities[b] * moments[b][i];
    return m;
}

CPH makeCph(const Matrix& T, const List& tau) { return CPH(T, Vector(tau, true)); }

// Relative 1e-12: moments of representations of a few phases through one
// matrix inverse and at most two canonical-form rewrites lose a few units of
// the last place.
void expectMoments(const CPH& c, const List& expected) {
    const List m = c.getMoments(1, 4);
    ASSERT_EQ(m.size(), 4u);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-12 * std::fabs(expected[i])) << "moment " << i + 1;
}

void expectMatrix(const Matrix& actual, const Matrix& expected) {
    ASSERT_EQ(actual.getNumberRows(), expected.getNumberRows());
    ASSERT_EQ(actual.getNumberCols(), expected.getNumberCols());
    for (unsigned i = 0; i < expected.getNumberRows(); ++i)
        for (unsigned j = 0; j < expected.getNumberCols(); ++j)
            EXPECT_EQ(actual(i, j), expected(i, j)) << "(" << i << ", " << j << ")";
}

void expectTau(const Vector& actual, const List& expected) {
    ASSERT_EQ(actual.getNumberEntries(), expected.size());
    for (unsigned i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << i;
}

}  // namespace

TEST(CappTransform, EnlargementKeepsTheMoments) {
    // Each representation, the orders after one and after two calls, and
    // its moments. An exponential, Erlang or series form grows at once (and
    // the enlarged Erlang is a series form, so it grows again); any other
    // acyclic form is first rewritten in series form of its own order.
    struct Case {
        std::string name;
        CPH cph;
        unsigned first, second;
        List moments;
    };
    const Case cases[] = {
        {"exponential rate 2", makeCph(Matrix({{-2}}), {1}), 2, 3, erlangMoments(1, 2)},
        {"Erlang 2 phases rate 3", makeCph(Matrix({{-3, 3}, {0, -3}}), {1, 0}), 3, 4, erlangMoments(2, 3)},
        {"series form rates 1, 2, 4", makeCph(Matrix({{-1, 1, 0}, {0, -2, 2}, {0, 0, -4}}), {0.2, 0.3, 0.5}), 4,
         4, mix({0.2, 0.3, 0.5}, {hypoMoments({1, 2, 4}), hypoMoments({2, 4}), hypoMoments({4})})},
        {"diagonal", makeCph(Matrix({{-1, 0}, {0, -3}}), {0.4, 0.6}), 2, 3,
         mix({0.4, 0.6}, {erlangMoments(1, 1), erlangMoments(1, 3)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CPH once = capptrans::transform(c.cph);
        EXPECT_EQ(once.getOrder(), c.first);
        EXPECT_TRUE(once.isAcyclic());
        expectMoments(once, c.moments);
        const CPH twice = capptrans::transform(once);
        EXPECT_EQ(twice.getOrder(), c.second);
        EXPECT_TRUE(twice.isAcyclic());
        expectMoments(twice, c.moments);
    }
}

TEST(CappTransform, DistributionFamiliesKeepTheirMoments) {
    {
        SCOPED_TRACE("Exp(2)");
        const CPH c = capptrans::transform(tarvex::Exponential(2));
        EXPECT_EQ(c.getOrder(), 2u);
        expectMoments(c, erlangMoments(1, 2));
    }
    {
        SCOPED_TRACE("Erlang(2, 3)");
        const CPH c = capptrans::transform(tarvex::Erlang(2, 3));
        EXPECT_EQ(c.getOrder(), 3u);
        expectMoments(c, erlangMoments(2, 3));
    }
    {
        SCOPED_TRACE("hyper-Erlang of one branch");
        const CPH c = capptrans::transform(tarvex::HyperErlang({2}, {3}, {1}));
        EXPECT_EQ(c.getOrder(), 3u);
        expectMoments(c, erlangMoments(2, 3));
    }
    {
        // Two branches: only rewritten in series form, of the order 1 + 2.
        SCOPED_TRACE("hyper-Erlang of two branches");
        const CPH c = capptrans::transform(tarvex::HyperErlang({1, 2}, {1, 3}, {0.4, 0.6}));
        EXPECT_EQ(c.getOrder(), 3u);
        EXPECT_TRUE(c.hasSeriesCF());
        expectMoments(c, mix({0.4, 0.6}, {erlangMoments(1, 1), erlangMoments(2, 3)}));
    }
}

TEST(CappTransform, EnlargedRepresentations) {
    // Exponential of rate 2: phases of rates 2 and 4, started in halves.
    {
        const CPH c = capptrans::transform(makeCph(Matrix({{-2}}), {1}));
        expectMatrix(c.getT(), Matrix({{-2, 2}, {0, -4}}));
        expectTau(c.getTau(), {0.5, 0.5});
    }
    // Erlang of 3 phases of rate 1: rates 1, 1, 1, 2 along the chain.
    {
        const CPH c = capptrans::transform(makeCph(Matrix({{-1, 1, 0}, {0, -1, 1}, {0, 0, -1}}), {1, 0, 0}));
        expectMatrix(c.getT(), Matrix({{-1, 1, 0, 0}, {0, -1, 1, 0}, {0, 0, -1, 1}, {0, 0, 0, -2}}));
        expectTau(c.getTau(), {0.5, 0.5, 0, 0});
    }
    // Series form of rates 1 and 3: phase 0 passes half of its flow past the
    // old last phase, whose start probability is split in halves.
    {
        const CPH in = makeCph(Matrix({{-1, 1}, {0, -3}}), {0.4, 0.6});
        const CPH c = capptrans::transform(in);
        expectMatrix(c.getT(), Matrix({{-1, 0.5, 0.5}, {0, -3, 3}, {0, 0, -6}}));
        expectTau(c.getTau(), {0.4, 0.3, 0.3});
        // The argument is left as it was.
        expectMatrix(in.getT(), Matrix({{-1, 1}, {0, -3}}));
        expectTau(in.getTau(), {0.4, 0.6});
    }
    // transform_erlang of one phase, and of three.
    {
        const CPH c = capptrans::transform_erlang(1, 5);
        expectMatrix(c.getT(), Matrix({{-5, 5}, {0, -10}}));
        expectTau(c.getTau(), {0.5, 0.5});
        const CPH d = capptrans::transform_erlang(3, 2);
        expectMatrix(d.getT(), Matrix({{-2, 2, 0, 0}, {0, -2, 2, 0}, {0, 0, -2, 2}, {0, 0, 0, -4}}));
        expectTau(d.getTau(), {0.5, 0.5, 0, 0});
    }
    // One phase that is not exponential (a start vector short of 1 within
    // the validity tolerance) is a series form of one phase: split in halves.
    {
        const CPH c = capptrans::transform_add_state(makeCph(Matrix({{-2}}), {0.999999}));
        expectMatrix(c.getT(), Matrix({{-2, 2}, {0, -4}}));
        expectTau(c.getTau(), {0.999999 / 2, 0.999999 / 2});
    }
}

TEST(CappTransform, Refusals) {
    // A cyclic chain, a representation that is not a series form, no phases.
    const CPH cyclic = makeCph(Matrix({{-2, 1}, {1, -2}}), {1, 0});
    expectError([&] { capptrans::transform(cyclic); }, "capp_transform", "Only APHs are allowed!");
    const CPH diagonal = makeCph(Matrix({{-1, 0}, {0, -3}}), {0.4, 0.6});
    expectError([&] { capptrans::transform_add_state(diagonal); }, "capp_transform",
                "APH in series canonical form expected.");
    expectError([&] { capptrans::transform_add_state(cyclic); }, "capp_transform",
                "APH in series canonical form expected.");
    expectError([] { capptrans::transform_erlang(0, 1.0); }, "capp_transform",
                "Erlang enlargement needs at least one phase.");
}
