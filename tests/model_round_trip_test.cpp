// Model files read back as the models that were written: one model of every
// kind in each of its written forms, and every distribution family in each of
// its forms, with parameters that neither six significant digits, six
// decimals nor ten significant digits hold (1/3, 1/7, 1e-7, 381.5671234, an
// AR coefficient a third of a millionth below 1), saved, read back through
// the readers the programs use (the model factory, loadDistribution, the XML
// reader) and compared parameter by parameter, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "correlated/arima.h"
#include "correlated/arta.h"
#include "correlated/capp.h"
#include "dist_test_util.h"
#include "foundation/conf.h"
#include "foundation/matrix.h"
#include "library_test_util.h"
#include "models/load_process.h"
#include "process/cph.h"
#include "process/dist.h"
#include "process/maps.h"
#include "process/mep_structs.h"
#include "process/mmep.h"
#include "process/process.h"
#include "test_util.h"

using namespace tarvex;
using testutil::paramsOf;
using testutil::TempDir;

namespace {

const double kThird = 1.0 / 3.0;
const double kSeventh = 1.0 / 7.0;
// The AR coefficient of the orbelt fit that six digits wrote as 1.
const double kNearOne = 0.99999967777885079;

// Whether two doubles are the same bits (so -0 and 0 differ, as a written
// sign would).
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

::testing::AssertionResult sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " values, expected " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameBits(a[i], b[i]))
            return ::testing::AssertionFailure() << "value " << i << " is " << std::hexfloat << a[i] << ", expected "
                                                 << b[i];
    return ::testing::AssertionSuccess();
}

std::vector<double> entries(const Matrix& m) {
    std::vector<double> v;
    for (unsigned i = 0; i < m.getNumberRows(); ++i)
        for (unsigned j = 0; j < m.getNumberCols(); ++j) v.push_back(m(i, j));
    return v;
}

std::vector<double> entries(const Vector& v) { return entries(v.toMatrix()); }

std::vector<double> joined(std::vector<std::vector<double> > parts) {
    std::vector<double> all;
    for (const std::vector<double>& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// One distribution of every family; the XML form of a family is read when it
// has one of the twelve elements.
struct FamilyCase {
    const char* name;
    std::function<Dist*()> make;
    bool xml;
};

const FamilyCase kFamilies[] = {
    {"deterministic", [] { return new Deterministic(kThird); }, false},
    {"uniform", [] { return new Uniform(kSeventh, 381.5671234); }, true},
    // The XML form holds the mean, from which the rate is read as 1 / mean;
    // 1 / (1 / 381.5671234) is 381.5671234 again (not so for every rate: 49
    // is none of the reciprocals of doubles).
    {"exponential", [] { return new Exponential(381.5671234); }, true},
    {"normal", [] { return new Normal(-1234567.25, kThird); }, true},
    // The text form holds sigma^2, read back through its square root.
    {"lognormal", [] { return new Lognormal(-kSeventh, 1e-7); }, true},
    {"johnson", [] { return new Johnson(kThird, 1.2345675, 1e-7, -kSeventh, JOHNSON_SU); }, true},
    {"erlang", [] { return new Erlang(3, 381.5671234); }, true},
    {"hyperexponential", [] { return new HyperExponential({kThird, 7.0}, {0.25, 0.75}); }, false},
    {"hypoexponential", [] { return new HypoExponential({kThird, kSeventh, 1e-7}); }, false},
    {"hypererlang", [] { return new HyperErlang({1, 2, 3}, {kThird, 2.0, 381.5671234}, {kThird, kThird, kThird}); },
     true},
    {"weibull", [] { return new Weibull(1.2345675, 1e-7); }, true},
    {"gamma", [] { return new Gamma(kThird, 381.5671234); }, true},
    {"beta", [] { return new Beta(kThird, kSeventh); }, false},
    {"pearsonV", [] { return new PearsonV(kThird, 1e-7); }, false},
    {"pearsonVI", [] { return new PearsonVI(kThird, kSeventh, 381.5671234); }, false},
    // Below 5e-7, where six decimals wrote 0.000000.
    {"geometric", [] { return new Geometric(3e-7); }, true},
    {"hypogeometric", [] { return new HypoGeometric({kThird, 3e-7}); }, false},
    {"triangular", [] { return new Triangular(-kSeventh, 381.5671234, kThird); }, true},
    {"chisquare", [] { return new ChiSquare(7); }, true},
};

TEST(ModelRoundTrip, EveryDistributionFamilyInEachOfItsForms) {
    TempDir dir;
    for (const FamilyCase& c : kFamilies) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Dist> d(c.make());
        const std::vector<double> written = paramsOf(d.get());

        testutil::writeFile(dir.file("d.txt"), d->toString(FORMAT_INI));
        Config text(dir.file("d.txt"));
        std::unique_ptr<Dist> fromText;
        std::string out;
        testutil::capturing(&out, [&] { fromText.reset(loadDistribution(&text)); });
        EXPECT_EQ(out, "");
        ASSERT_NE(fromText, nullptr);
        EXPECT_EQ(fromText->getType(), d->getType());
        EXPECT_TRUE(sameBits(paramsOf(fromText.get()), written));

        if (!c.xml) continue;
        testutil::writeFile(dir.file("d.xml"),
                            "<?xml version=\"1.0\"?>\n<tarvex>\n" + d->toString(FORMAT_XML) + "</tarvex>\n");
        XMLConfig document(dir.file("d.xml"));
        // Every element written is one the reader reads: nothing is printed.
        std::unique_ptr<Dist> fromXml;
        testutil::capturing(&out, [&] { fromXml.reset(loadDistribution(&document)); });
        EXPECT_EQ(out, "");
        EXPECT_EQ(fromXml->getType(), d->getType());
        EXPECT_TRUE(sameBits(paramsOf(fromXml.get()), written));
    }
}

TEST(ModelRoundTrip, TheRateOfAnExponentialXmlFormIsTheReciprocalOfItsMean) {
    // 1 / (1 / 49) is not 49: the XML form holds the mean 1 / 49 exactly, and
    // the rate read back is its reciprocal.
    TempDir dir;
    Exponential e(49.0);
    testutil::writeFile(dir.file("d.xml"),
                        "<?xml version=\"1.0\"?>\n<tarvex>\n" + e.toString(FORMAT_XML) + "</tarvex>\n");
    XMLConfig document(dir.file("d.xml"));
    const std::unique_ptr<Dist> back(loadDistribution(&document));
    EXPECT_TRUE(sameBits(dynamic_cast<Exponential*>(back.get())->getRate(), 1.0 / (1.0 / 49.0)));
    // 49 is the reciprocal of no double: 1 / m falls as m grows, and it
    // passes 49 between 1 / 49 and its neighbours without taking it, so the
    // rate read back is one unit in the last place from 49.
    const double m = 1.0 / 49.0;
    EXPECT_GT(1.0 / std::nextafter(m, 0.0), 49.0);
    EXPECT_NE(1.0 / m, 49.0);
    EXPECT_LT(1.0 / std::nextafter(m, 1.0), 49.0);
    const double rate = 1.0 / m;
    EXPECT_TRUE(std::nextafter(rate, 0.0) == 49.0 || std::nextafter(rate, 100.0) == 49.0) << rate;
}

// The parameters of a model: its matrices, coefficients and scalars, and an
// ARTA's marginal (CAPP, CHEP and the distribution process give no access to
// their parts and are compared through their written texts).
std::vector<double> parameters(Process* p) {
    if (CPH* c = dynamic_cast<CPH*>(p)) return joined({entries(c->getT()), entries(c->getTau())});
    if (MEP* m = dynamic_cast<MEP*>(p)) return joined({entries(m->getD0()), entries(m->getD1())});
    if (ARIMA* a = dynamic_cast<ARIMA*>(p))
        return joined({a->getARCoefficients(), a->getMACoefficients(),
                       {a->getDegreeOfDifferencing(), a->getMean(), a->getIntercept(), a->getVariance()}});
    if (ARTA* a = dynamic_cast<ARTA*>(p))
        return joined({parameters(a->getBaseProcess()), paramsOf(a->getDistribution())});
    return {};
}

struct ModelCase {
    const char* name;
    std::function<Process*()> make;
    bool comparedByText;
};

// An acyclic marginal: paths with probabilities 1/3 and 2/3 (less the atom).
CPH* aph() {
    return new CPH(Matrix({{-kThird, kThird * 0.75}, {0.0, -381.5671234}}), Vector({kThird, 2 * kThird}, true));
}

ARIMA* base() { return new ARIMA({kNearOne}, {-0.99818}, 0, 0, kSeventh, 0, "unknown"); }

const ModelCase kModels[] = {
    {"cph", [] { return aph(); }, false},
    // The ends of the range of double in a matrix of ten digits.
    {"cph_extremes",
     [] {
         const double largest = std::numeric_limits<double>::max();
         return new CPH(Matrix({{-largest, largest}, {std::numeric_limits<double>::denorm_min(), -1e-300}}),
                        Vector({1.0, 0.0}, true));
     },
     false},
    {"map",
     [] {
         return new MAP(Matrix({{-1.0, kThird}, {1e-7, -381.5671234}}),
                        Matrix({{1.0 - kThird - 1e-12, 1e-12}, {381.5671234 - 1e-7 - kSeventh, kSeventh}}));
     },
     false},
    {"arima", [] { return new ARIMA({0.5 * kNearOne, -kSeventh}, {kThird}, 0, 381.5671234, 1e-7, 0, "unknown"); },
     false},
    {"fractional_noise", [] { return new ARIMA({}, {}, kThird, kSeventh, 2.0, 0, "unknown"); }, false},
    {"arta", [] { return new ARTA(new Weibull(1.2345675, kThird), {kNearOne}, {-0.99818}, kSeventh, 1.0); }, false},
    {"arta_geometric", [] { return new ARTA(new Geometric(kThird), {0.5, kSeventh}, kThird, 1.0); }, false},
    {"capp", [] { return new capp(aph(), base()); }, true},
    {"chep",
     [] { return new chep(new HyperErlang({1, 2}, {kThird, 381.5671234}, {0.25, 0.75}), base(), CHEP_TYPE_1); }, true},
    {"chep_type2",
     [] { return new chep(new HyperErlang({1, 2}, {kThird, 381.5671234}, {0.25, 0.75}), base(), CHEP_TYPE_2); },
     true},
    {"distribution", [] { return new DistProcess(new Gamma(kThird, 1e-7)); }, true},
};

std::unique_ptr<Process> readBack(const std::string& file, format f) {
    if (f == FORMAT_XML) {
        XMLConfig document(file);
        return std::unique_ptr<Process>(load_process(&document));
    }
    // As quillon -model=FILE: the file's "model" line names the kind.
    Config config;
    config.setValue("model", file, true);
    return std::unique_ptr<Process>(load_process(&config));
}

TEST(ModelRoundTrip, EveryKindOfModelInBothForms) {
    TempDir dir;
    for (const ModelCase& c : kModels) {
        for (format f : {FORMAT_INI, FORMAT_XML}) {
            SCOPED_TRACE(std::string(c.name) + (f == FORMAT_XML ? " xml" : " text"));
            const std::unique_ptr<Process> model(c.make());
            const std::string file = dir.file(c.name);
            model->save(file, f);
            // Every element and key written is one the reader reads: nothing
            // is printed.
            std::unique_ptr<Process> back;
            std::string out;
            testutil::capturing(&out, [&] { back = readBack(file, f); });
            EXPECT_EQ(out, "");
            ASSERT_EQ(back->getProcessType(), model->getProcessType());
            if (c.comparedByText) {
                // Each number of the written text reads back as its own double
                // (the model files' number text), so equal texts are equal
                // parameters.
                EXPECT_EQ(back->toString(f), model->toString(f));
            } else {
                EXPECT_TRUE(sameBits(parameters(back.get()), parameters(model.get())));
            }
        }
    }
}

TEST(ModelRoundTrip, TheCappElementOfATypeOneChepReadsAsACapp) {
    // A type-1 CHEP is written as its chep element and the capp element of
    // the same process; the CAPP reader takes the capp element, and neither
    // reader names the other's element.
    TempDir dir;
    chep model(new HyperErlang({1, 2}, {kThird, 381.5671234}, {0.25, 0.75}), base(), CHEP_TYPE_1);
    model.save(dir.file("c.xml"), FORMAT_XML);
    const std::string written = model.toString(FORMAT_XML);
    std::unique_ptr<capp> asCapp;
    std::unique_ptr<chep> asChep;
    std::string out;
    testutil::capturing(&out, [&] {
        asCapp.reset(new capp(dir.file("c.xml"), FORMAT_XML));
        asChep.reset(new chep(dir.file("c.xml"), FORMAT_XML));
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(asCapp->toString(FORMAT_XML), written.substr(written.find("<capp>")));
    EXPECT_EQ(asChep->toString(FORMAT_XML), written);
}

TEST(ModelRoundTrip, TextModelOfAMatrixPair) {
    // dunmere's .map_model, read back as a MAP.
    TempDir dir;
    const Matrix D0({{-1.0, kThird}, {1e-7, -381.5671234}});
    const Matrix D1({{1.0 - kThird - 1e-12, 1e-12}, {381.5671234 - 1e-7 - kSeventh, kSeventh}});
    save_map_markovian_rep(create_map_markovian_rep(D0, D1), dir.file("m.map_model"));
    MAP back(dir.file("m.map_model"), FORMAT_INI);
    EXPECT_TRUE(sameBits(entries(back.getD0()), entries(D0)));
    EXPECT_TRUE(sameBits(entries(back.getD1()), entries(D1)));
}

TEST(ModelRoundTrip, MarkedMapMatrices) {
    // No program reads a marked MAP; its matrices read back through the XML
    // reader and the model files' matrix reader.
    TempDir dir;
    const std::vector<Matrix> matrices = {Matrix({{-1.0, kThird}, {1e-7, -381.5671234}}),
                                          Matrix({{kSeventh, 1e-12}, {kThird, 2.0}}),
                                          Matrix({{1.0 - kThird - kSeventh - 1e-12, 0.0}, {381.5671234, -0.0}})};
    MMAP(matrices).save(dir.file("m.xml"), FORMAT_XML);
    XMLConfig document(dir.file("m.xml"));
    XMLElement* map = document.getDocumentRoot()->getChildElement("map");
    ASSERT_NE(map, nullptr);
    for (std::size_t i = 0; i < matrices.size(); ++i) {
        SCOPED_TRACE(i);
        XMLElement* d = map->getChildElement("d" + std::to_string(i));
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(sameBits(entries(xmlSquareMatrix(*d)), entries(matrices[i])));
    }
    // A marked MAP of one class is a MAP: it reads back as one, and its
    // elements are those of a MAP.
    MMAP({matrices[0], matrices[1]}).save(dir.file("m1.xml"), FORMAT_XML);
    XMLConfig one(dir.file("m1.xml"));
    std::unique_ptr<Process> back;
    std::string out;
    testutil::capturing(&out, [&] { back.reset(load_process(&one)); });
    EXPECT_EQ(out, "");
    const MAP* asMap = dynamic_cast<const MAP*>(back.get());
    ASSERT_NE(asMap, nullptr);
    EXPECT_TRUE(sameBits(entries(asMap->getD0()), entries(matrices[0])));
    EXPECT_TRUE(sameBits(entries(asMap->getD1()), entries(matrices[1])));
}

}  // namespace
