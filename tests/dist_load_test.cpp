// Tests of the readers that build a distribution from a parameter file or from
// an XML "dist" element: one table row per family and per default, one per
// refusal message, and the written forms of every family read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/conf.h"
#include "dist_test_util.h"
#include "foundation/libtarvex_settings.h"
#include "library_test_util.h"
#include "process/dist.h"
#include "test_util.h"

using namespace tarvex;
using testutil::expectError;
using testutil::paramsOf;

namespace {

// Reads a parameter file holding the given text, as a model file is read.
std::unique_ptr<Dist> loadText(const std::string& text) {
    // The folder is made on the first call and kept for the rest of the run. Every call writes
    // model.txt in it again, so each load sees only the text passed to that call.
    static testutil::TempDir dir;  // one folder for the whole program
    const std::string file = dir.file("model.txt");
    testutil::writeFile(file, text);
    // The Config is built from the path only after the write, so it reads this call's text rather
    // than a previous row's.
    Config config(file);
    // loadDistribution hands back a raw pointer, or null when the text names no family. Wrapping
    // it gives the caller ownership, so each row's distribution is freed when its unique_ptr goes.
    return std::unique_ptr<Dist>(loadDistribution(&config));
}

// Parses an XML text as the file reader does (lines joined by blanks).
std::unique_ptr<XMLElement> parse(std::string text) {
    // The text is taken by value, so this replacement leaves the caller's string unchanged.
    std::replace(text.begin(), text.end(), '\n', ' ');
    // The raw element from parseXML is wrapped so that it is freed when the caller's unique_ptr
    // goes out of scope.
    return std::unique_ptr<XMLElement>(XMLConfig::parseXML(text, nullptr));
}

// The parsed element is freed when this returns, so the tests use the distribution after its
// source element is gone. A root not named dist still reaches loadDistribution and is refused
// there.
std::unique_ptr<Dist> loadXml(const std::string& text) {
    std::unique_ptr<XMLElement> element = parse(text);
    return std::unique_ptr<Dist>(loadDistribution(element.get()));
}

// One table row. name only labels the trace, text is the input, and type and params are the exact
// result expected; params are compared with ==, with no tolerance. The warnings field is checked
// only by XmlFamiliesAndDefaults, so the key/value rows leave it at its empty default.
struct LoadCase {
    const char* name;
    const char* text;
    dist_type type;
    std::vector<double> params;  // in the order of paramsOf
    // What the XML reader prints of the elements it does not read.
    const char* warnings = "";
};

// Parameters as the lines of the file give them; square roots of the variance
// keys are exact here (4 -> 2, 0.25 -> 0.5); JOHNSON_SB is 1, JOHNSON_SU 2.
const LoadCase kKeyValueCases[] = {
    {"deterministic default", "distribution = deterministic\n", DIST_DETERMINISTIC, {0}},
    {"deterministic", "distribution = deterministic\nval = 2.5\n", DIST_DETERMINISTIC, {2.5}},
    {"uniform default", "distribution = uniform\n", DIST_UNIFORM, {0, 1}},
    {"uniform", "distribution = uniform\na = 1\nb = 3\n", DIST_UNIFORM, {1, 3}},
    {"exponential default", "distribution = exponential\n", DIST_EXPONENTIAL, {1}},
    {"exponential", "distribution = exponential\nrate = 2\n", DIST_EXPONENTIAL, {2}},
    {"key case", "distribution = exponential\nRate = 3\n", DIST_EXPONENTIAL, {3}},
    {"normal default", "distribution = normal\n", DIST_NORMAL, {0, 1}},
    {"normal variance", "distribution = normal\nmean = 1.5\nvar = 4\n", DIST_NORMAL, {1.5, 2}},
    {"normal zero variance", "distribution = normal\nvar = 0\n", DIST_NORMAL, {0, 0}},
    {"lognormal default", "distribution = lognormal\n", DIST_LOGNORMAL, {0, 1}},
    {"lognormal", "distribution = lognormal\nmu = -1\nsigma2 = 0.25\n", DIST_LOGNORMAL, {-1, 0.5}},
    {"johnson default", "distribution = johnson\n", DIST_JOHNSON, {1, 1, 1, 1, 1}},
    {"johnson", "distribution = johnson\njohnson = SU\ngamma = 0.5\ndelta = 2\nlambda = 3\nxi = -1\n",
     DIST_JOHNSON, {0.5, 2, 3, -1, 2}},
    {"erlang default", "distribution = erlang\n", DIST_ERLANG, {1, 1}},
    {"erlang", "distribution = erlang\nphases = 3\nrate = 2\n", DIST_ERLANG, {3, 2}},
    // Within 0.005 of 1: kept as written, not rescaled.
    {"hyperexponential", "distribution = hyperexponential\nphases = 2\nrates = 1 3\nprob = 0.4 0.597\n",
     DIST_HYPEREXPONENTIAL, {1, 3, 0.4, 0.597}},
    {"hyperexponential one phase", "distribution = hyperexponential\nphases = 1\nrates = 2\nprob = 1\n",
     DIST_HYPEREXPONENTIAL, {2, 1}},
    {"hypoexponential", "distribution = hypoexponential\nphases = 7\nrates = 1 2 3\n", DIST_HYPOEXPONENTIAL,
     {1, 2, 3}},
    // 1 + 1 = 2 is rescaled to 1/2 each.
    {"hypererlang rescaled", "distribution = hypererlang\nphases = 1 2\nrates = 1 2\nprob = 1 1\n",
     DIST_HYPERERLANG, {1, 2, 1, 2, 0.5, 0.5}},
    // Six-decimal thirds sum to 0.999999: within 1e-5 of 1, kept.
    {"hypererlang thirds",
     "distribution = hypererlang\nbranches = 3\nphases = 1 1 2\nrates = 1 2 3\nprob = 0.333333 0.333333 0.333333\n",
     DIST_HYPERERLANG, {1, 1, 2, 1, 2, 3, 0.333333, 0.333333, 0.333333}},
    {"weibull default", "distribution = weibull\n", DIST_WEIBULL, {1, 1}},
    {"weibull", "distribution = weibull\nalpha = 2\nbeta = 3\n", DIST_WEIBULL, {2, 3}},
    {"gamma default", "distribution = gamma\n", DIST_GAMMA, {1, 1}},
    {"gamma", "distribution = gamma\nalpha = 2\nbeta = 3\n", DIST_GAMMA, {2, 3}},
    {"beta default", "distribution = beta\n", DIST_BETA, {1, 1}},
    {"beta", "distribution = beta\nalpha1 = 2\nalpha2 = 3\n", DIST_BETA, {2, 3}},
    {"pearsonV default", "distribution = pearsonV\n", DIST_PEARSONV, {1, 1}},
    {"pearsonV", "distribution = pearsonV\nalpha = 2\nbeta = 3\n", DIST_PEARSONV, {2, 3}},
    {"pearsonVI default", "distribution = pearsonVI\n", DIST_PEARSONVI, {1, 1, 1}},
    {"pearsonVI", "distribution = pearsonVI\nalpha1 = 2\nalpha2 = 3\nbeta = 4\n", DIST_PEARSONVI, {2, 3, 4}},
    {"geometric default", "distribution = geometric\n", DIST_GEOMETRIC, {0.5}},
    {"geometric", "distribution = geometric\np = 0.25\n", DIST_GEOMETRIC, {0.25}},
    {"hypogeometric", "distribution = hypogeometric\np = 0.5 0.25\n", DIST_HYPOGEOMETRIC, {0.5, 0.25}},
    {"triangular default", "distribution = triangular\n", DIST_TRIANGULAR, {0, 1, 0.5}},
    {"triangular", "distribution = triangular\na = 1\nb = 4\nc = 2\n", DIST_TRIANGULAR, {1, 4, 2}},
    {"chisquare default", "distribution = chisquare\n", DIST_CHISQUARE, {2}},
    {"chisquare", "distribution = chisquare\nk = 5\n", DIST_CHISQUARE, {5}},
};

// Runs every key/value row in table order. ASSERT_NE returns from the whole test at the first null
// result, before getType would dereference it, and later rows are then not run. Some rows check
// more than a value: a capitalised Rate is read as rate, while the 'Exponential' refusal shows
// that the family word keeps its letter case. The hypoexponential row keeps only its three rates
// though phases says 7, and a variance of 0 is accepted while -1 is refused.
TEST(LoadDistribution, KeyValueFamiliesAndDefaults) {
    for (const LoadCase& c : kKeyValueCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Dist> d = loadText(c.text);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->getType(), c.type);
        // Decimal texts read back as the nearest double, exactly as the literal.
        EXPECT_EQ(paramsOf(d.get()), c.params);
    }
}

// A text with parameters but no distribution key, and a default-made Config with no keys at all,
// both give null rather than an error. The XML reader, by contrast, refuses a missing or null dist
// with an error.
TEST(LoadDistribution, KeyValueWithoutFamilyKeyIsNull) {
    EXPECT_EQ(loadText("rate = 2\n"), nullptr);
    Config empty;
    EXPECT_EQ(loadDistribution(&empty), nullptr);
}

// Input text and the message its load must fail with. The same shape serves the tables of both
// readers.
struct RefusalCase {
    const char* text;
    const char* message;
};

// Key/value laws the reader must refuse. Zero and negative erlang phases give the 'Invalid rate'
// message, not one about phases. Hyperexponential list lengths are checked both ways: three phases
// with two rates, and two phases with three probabilities. A hypererlang with no prob line counts
// as a length mismatch, not as a sum of zero.
const RefusalCase kKeyValueRefusals[] = {
    {"distribution = Exponential\n", "Unknown distribution"},
    {"distribution = normal\nvar = -1\n", "Invalid parameter for normal distribution"},
    {"distribution = lognormal\nsigma2 = -0.5\n", "Invalid parameter for lognormal distribution"},
    {"distribution = exponential\nrate = 0\n", "Invalid rate for exponential distribution"},
    {"distribution = uniform\na = 2\nb = 1\n", "Invalid range for uniform distribution"},
    {"distribution = johnson\njohnson = SX\n", "Unknown type of Johnson distribution."},
    {"distribution = erlang\nphases = 0\n", "Invalid rate for erlang distribution"},
    {"distribution = erlang\nphases = -2\n", "Invalid rate for erlang distribution"},
    {"distribution = hyperexponential\nphases = 2\nrates = 1 3\nprob = 0.4 0.5\n",
     "Sum of initial probabilities for Hyper-Exponential must equal 1."},
    {"distribution = hyperexponential\nphases = 3\nrates = 1 2\nprob = 0.5 0.5\n",
     "Dimensions for Hyper-Exponential vectors do not match."},
    {"distribution = hyperexponential\nphases = 2\nrates = 1 2\nprob = 0.5 0.25 0.25\n",
     "Dimensions for Hyper-Exponential vectors do not match."},
    {"distribution = hypererlang\nbranches = 3\nphases = 1 2\nrates = 1 2\nprob = 1 1\n",
     "Dimensions for Hyper-Erlang vectors do not match."},
    {"distribution = hypererlang\nphases = 1 2\nrates = 1 2\n", "Dimensions for Hyper-Erlang vectors do not match."},
    // A sum of 0 cannot be rescaled; a negative one would be turned into positive probabilities.
    {"distribution = hypererlang\nphases = 1 2\nrates = 1 2\nprob = 0 0\n",
     "Sum of initial probabilities for Hyper-Erlang must equal 1."},
    {"distribution = hypererlang\nphases = 1 2\nrates = 1 2\nprob = -1 -1\n",
     "Sum of initial probabilities for Hyper-Erlang must equal 1."},
    // The list lengths are checked before such a sum: one probability for two
    // branches is a mismatch, whatever it is.
    {"distribution = hypererlang\nphases = 1 2\nrates = 1 2\nprob = 0\n",
     "Dimensions for Hyper-Erlang vectors do not match."},
    {"distribution = hypererlang\nphases = 1 2\nrates = 1 2\nprob = -1 -1 -1\n",
     "Dimensions for Hyper-Erlang vectors do not match."},
    {"distribution = hypererlang\nphases = 0 2\nrates = 1 2\nprob = 0.5 0.5\n",
     "Invalid parameters for Hyper-Erlang distribution."},
    {"distribution = hypererlang\nphases = -1 2\nrates = 1 2\nprob = 0.5 0.5\n",
     "Invalid parameters for Hyper-Erlang distribution."},
    // Off by 0.001: neither rescaled (within 0.005) nor within the family's 1e-5.
    {"distribution = hypererlang\nphases = 1 2\nrates = 1 2\nprob = 0.5 0.501\n",
     "Invalid parameters for Hyper-Erlang distribution."},
    {"distribution = chisquare\nk = 0\n", "Invalid parameter for chi-square distribution."},
    {"distribution = chisquare\nk = -3\n", "Invalid parameter for chi-square distribution."},
};

// Each load runs inside expectError with the 'dist' category and the row's message. Whatever the
// load would have returned is dropped.
TEST(LoadDistribution, KeyValueRefusals) {
    for (const RefusalCase& c : kKeyValueRefusals) {
        SCOPED_TRACE(c.text);
        expectError([&] { loadText(c.text); }, "dist", c.message);
    }
}

// XML rows, which differ from the key/value form in several ways. Exponential takes a mean and
// stores its reciprocal, while normal takes std and lognormal takes sigma as written, with no
// square root. Element names keep their letter case, so 'letter case' leaves shape at 1. Missing
// elements fall back one at a time: 'triangular a only' keeps b = 1 and c = 0.5. Hypererlang
// parameters come out as phases, then rates, then probabilities, as 'hypererlang thirds' shows,
// and trailing blanks in a list are accepted. Only the family that is read has its children
// checked: the unread triangulardist's d draws no warning.
const LoadCase kXmlCases[] = {
    {"uniform", "<dist><uniformdist><a>1</a><b>3</b></uniformdist></dist>", DIST_UNIFORM, {1, 3}},
    {"uniform default", "<dist><uniformdist></uniformdist></dist>", DIST_UNIFORM, {0, 1}},
    // The mean 4 gives the rate 1/4.
    {"exponential mean", "<dist><expodist><mean>4</mean></expodist></dist>", DIST_EXPONENTIAL, {0.25}},
    {"exponential default", "<dist><expodist></expodist></dist>", DIST_EXPONENTIAL, {1}},
    {"normal", "<dist><normaldist><mean>1</mean><std>2</std></normaldist></dist>", DIST_NORMAL, {1, 2}},
    {"normal default", "<dist><normaldist></normaldist></dist>", DIST_NORMAL, {0, 1}},
    {"lognormal", "<dist><lognormaldist><mu>-1</mu><sigma>0.5</sigma></lognormaldist></dist>", DIST_LOGNORMAL,
     {-1, 0.5}},
    {"lognormal default", "<dist><lognormaldist></lognormaldist></dist>", DIST_LOGNORMAL, {0, 1}},
    {"johnson",
     "<dist><johnsondist><type>SU</type><shape1>0.5</shape1><shape2>2</shape2><location>-1</location>"
     "<scale>3</scale></johnsondist></dist>",
     DIST_JOHNSON, {0.5, 2, 3, -1, 2}},
    {"johnson default", "<dist><johnsondist></johnsondist></dist>", DIST_JOHNSON, {1, 1, 1, 1, 1}},
    {"erlang", "<dist><erlangdist><phases>3</phases><rate>2</rate></erlangdist></dist>", DIST_ERLANG, {3, 2}},
    {"erlang default", "<dist><erlangdist></erlangdist></dist>", DIST_ERLANG, {1, 1}},
    {"hypererlang",
     "<dist><hypererlangdist><prob>0.1 0.2 0.7 </prob><phases>1 2 3 </phases><rates>1 2 3 </rates>"
     "</hypererlangdist></dist>",
     DIST_HYPERERLANG, {1, 2, 3, 1, 2, 3, 0.1, 0.2, 0.7}},
    // 0.7 + 0.2 + 0.1 is just below 1 in double precision; within 1e-5 it is accepted.
    {"hypererlang reversed",
     "<dist><hypererlangdist><prob>0.7 0.2 0.1</prob><phases>1 2 3</phases><rates>1 2 3</rates>"
     "</hypererlangdist></dist>",
     DIST_HYPERERLANG, {1, 2, 3, 1, 2, 3, 0.7, 0.2, 0.1}},
    {"hypererlang thirds",
     "<dist><hypererlangdist><prob>0.333333 0.333333 0.333333</prob><phases>1 1 2</phases>"
     "<rates>1 2 3</rates></hypererlangdist></dist>",
     DIST_HYPERERLANG, {1, 1, 2, 1, 2, 3, 0.333333, 0.333333, 0.333333}},
    {"weibull", "<dist><weibulldist><shape>2</shape><scale>3</scale></weibulldist></dist>", DIST_WEIBULL, {2, 3}},
    {"weibull default", "<dist><weibulldist></weibulldist></dist>", DIST_WEIBULL, {1, 1}},
    {"gamma", "<dist><gammadist><shape>2</shape><scale>3</scale></gammadist></dist>", DIST_GAMMA, {2, 3}},
    {"gamma default", "<dist><gammadist></gammadist></dist>", DIST_GAMMA, {1, 1}},
    {"triangular", "<dist><triangulardist><a>1</a><b>4</b><c>2</c></triangulardist></dist>", DIST_TRIANGULAR,
     {1, 4, 2}},
    {"triangular b c only", "<dist><triangulardist><b>4</b><c>2</c></triangulardist></dist>", DIST_TRIANGULAR,
     {0, 4, 2}},
    {"triangular a only", "<dist><triangulardist><a>0.25</a></triangulardist></dist>", DIST_TRIANGULAR,
     {0.25, 1, 0.5}},
    {"chisquare", "<dist><chisquaredist><deg>5</deg></chisquaredist></dist>", DIST_CHISQUARE, {5}},
    {"chisquare default", "<dist><chisquaredist></chisquaredist></dist>", DIST_CHISQUARE, {2}},
    // The uniform element is looked for before the exponential one.
    {"first family wins", "<dist><expodist><mean>4</mean></expodist><uniformdist><b>2</b></uniformdist></dist>",
     DIST_UNIFORM, {0, 2}, "Warning: The element expodist of dist is not read; uniformdist is used.\n"},
    // What the reader does not read is named, and read as before: the rate
    // of the text form is no element of expodist, so the rate stays 1.
    {"key of the text form", "<dist><expodist><rate>2</rate></expodist></dist>", DIST_EXPONENTIAL, {1},
     "Warning: The element rate of expodist is not read.\n"},
    {"text keys beside elements", "<dist><normaldist><mean>1</mean><var>4</var><std>3</std></normaldist></dist>",
     DIST_NORMAL, {1, 3}, "Warning: The element var of normaldist is not read.\n"},
    {"letter case", "<dist><weibulldist><Shape>2</Shape><scale>3</scale></weibulldist></dist>", DIST_WEIBULL, {1, 3},
     "Warning: The element Shape of weibulldist is not read.\n"},
    // The number of branches is only in the text form.
    {"hypererlang branches",
     "<dist><hypererlangdist><branches>2</branches><prob>0.5 0.5</prob><phases>1 2</phases><rates>1 2</rates>"
     "</hypererlangdist></dist>",
     DIST_HYPERERLANG, {1, 2, 1, 2, 0.5, 0.5}, "Warning: The element branches of hypererlangdist is not read.\n"},
    {"parameter twice", "<dist><expodist><mean>4</mean><mean>2</mean></expodist></dist>", DIST_EXPONENTIAL, {0.25},
     "Warning: The element mean of expodist is given twice; the first is used.\n"},
    {"family twice", "<dist><gammadist><shape>2</shape></gammadist><gammadist><shape>5</shape></gammadist></dist>",
     DIST_GAMMA, {2, 1}, "Warning: The element gammadist of dist is given twice; the first is used.\n"},
    // Two families: the first of the reader's order is read, and each other
    // child of the dist is named with it, a family without a reader too.
    {"two families", "<dist><normaldist><mean>1</mean></normaldist><expodist><mean>4</mean></expodist></dist>",
     DIST_EXPONENTIAL, {0.25}, "Warning: The element normaldist of dist is not read; expodist is used.\n"},
    {"family without reader beside one",
     "<dist><hyperexpdist><phases>1</phases></hyperexpdist><chisquaredist><deg>3</deg></chisquaredist>"
     "<note>x</note></dist>",
     DIST_CHISQUARE, {3},
     "Warning: The element hyperexpdist of dist is not read; chisquaredist is used.\n"
     "Warning: The element note of dist is not read; chisquaredist is used.\n"},
    // Each level names what it does not read.
    {"both levels",
     "<dist><triangulardist><a>1</a><b>4</b><c>2</c><d>3</d></triangulardist><uniformdist></uniformdist></dist>",
     DIST_UNIFORM, {0, 1}, "Warning: The element triangulardist of dist is not read; uniformdist is used.\n"},
    {"both levels read",
     "<dist><triangulardist><a>1</a><b>4</b><c>2</c><d>3</d></triangulardist><x></x></dist>", DIST_TRIANGULAR,
     {1, 4, 2},
     "Warning: The element x of dist is not read; triangulardist is used.\n"
     "Warning: The element d of triangulardist is not read.\n"},
};

// capturing collects what is printed while the load runs. The warnings must match exactly, so an
// extra, missing or reordered warning fails the row. ASSERT_NE returns from the whole test at the
// first null result.
TEST(LoadDistribution, XmlFamiliesAndDefaults) {
    for (const LoadCase& c : kXmlCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Dist> d;
        std::string out;
        testutil::capturing(&out, [&] { d = loadXml(c.text); });
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->getType(), c.type);
        EXPECT_EQ(paramsOf(d.get()), c.params);
        EXPECT_EQ(out, c.warnings);
    }
}

// Tries every pair of families with the later one of the reader's order written first in the
// document. A reader that simply took the first element written would fail here.
TEST(LoadDistribution, XmlFamilyOrder) {
    // Of two family elements the first of this order is read, wherever it
    // stands, and the other is named as not read.
    struct Family {
        const char* tag;
        const char* content;  // a valid law of the family
        dist_type type;
    };
    // The reader's order, lowest first. Hypererlang needs content, because with no prob, phases
    // and rates it is a length mismatch; every other family loads from an empty element. The
    // geometric tag has no 'dist' ending, unlike the rest.
    const Family order[] = {
        {"uniformdist", "", DIST_UNIFORM},
        {"expodist", "", DIST_EXPONENTIAL},
        {"normaldist", "", DIST_NORMAL},
        {"lognormaldist", "", DIST_LOGNORMAL},
        {"johnsondist", "", DIST_JOHNSON},
        {"erlangdist", "", DIST_ERLANG},
        {"hypererlangdist", "<prob>1</prob><phases>2</phases><rates>3</rates>", DIST_HYPERERLANG},
        {"weibulldist", "", DIST_WEIBULL},
        {"gammadist", "", DIST_GAMMA},
        {"triangulardist", "", DIST_TRIANGULAR},
        {"geometric", "", DIST_GEOMETRIC},
        {"chisquaredist", "", DIST_CHISQUARE},
    };
    // Wraps the content in an open and a close tag, e.g. <erlangdist></erlangdist> for an empty
    // one.
    const auto element = [](const Family& f) {
        return "<" + std::string(f.tag) + ">" + f.content + "</" + f.tag + ">";
    };
    for (const Family& first : order) {
        for (const Family& later : order) {
            // Comparing addresses within the one array skips a family paired with itself and every
            // pair already tried. Each unordered pair therefore runs once: 12 families give 12 ×
            // 11 / 2 = 66 loads.
            if (&later <= &first) continue;
            SCOPED_TRACE(std::string(later.tag) + " before " + first.tag);
            std::unique_ptr<Dist> d;
            std::string out;
            // later stands before first in the text, so the expected type follows the reader's
            // order, not the document's.
            testutil::capturing(&out, [&] { d = loadXml("<dist>" + element(later) + element(first) + "</dist>"); });
            EXPECT_EQ(d->getType(), first.type);
            // The warning names the unread tag and the tag used. An empty family element draws no
            // warning of its own.
            EXPECT_EQ(out, "Warning: The element " + std::string(later.tag) + " of dist is not read; " + first.tag +
                               " is used.\n");
        }
    }
}

// XML laws the reader must refuse. Only a root named dist is accepted, and hyperexpdist and
// betadist have no XML reader. Hypererlang sums off by 0.1 or 0.001 are both refused by the sum
// check. A list that sums to 1 with a negative entry passes that check but is refused by the
// family with another message. Leaving out prob is a length mismatch.
const RefusalCase kXmlRefusals[] = {
    {"<distx><uniformdist></uniformdist></distx>", "Not a distribution."},
    {"<dist><hyperexpdist><phases>2</phases></hyperexpdist></dist>", "Unsupported distribution."},
    {"<dist><betadist></betadist></dist>", "Unsupported distribution."},
    {"<dist><expodist><mean>0</mean></expodist></dist>", "Invalid rate for exponential distribution"},
    {"<dist><expodist><mean>-2</mean></expodist></dist>", "Invalid rate for exponential distribution"},
    {"<dist><normaldist><std>-1</std></normaldist></dist>", "Invalid parameter for normal distribution"},
    {"<dist><johnsondist><type>XX</type></johnsondist></dist>", "Unknown type of Johnson distribution."},
    {"<dist><erlangdist><phases>0</phases></erlangdist></dist>", "Invalid rate for erlang distribution"},
    {"<dist><chisquaredist><deg>-1</deg></chisquaredist></dist>", "Invalid parameter for chi-square distribution."},
    {"<dist><hypererlangdist><prob>0.5 0.4</prob><phases>1 2</phases><rates>1 2</rates></hypererlangdist></dist>",
     "Sum of initial probabilities for Hyper-Erlang must equal 1."},
    // Off by 0.001: beyond the 1e-5 accepted here, though the key/value form
    // would not have rescaled it either.
    {"<dist><hypererlangdist><prob>0.5 0.501</prob><phases>1 2</phases><rates>1 2</rates></hypererlangdist></dist>",
     "Sum of initial probabilities for Hyper-Erlang must equal 1."},
    {"<dist><hypererlangdist><prob>0 0</prob><phases>1 2</phases><rates>1 2</rates></hypererlangdist></dist>",
     "Sum of initial probabilities for Hyper-Erlang must equal 1."},
    {"<dist><hypererlangdist><prob>-1 -1</prob><phases>1 2</phases><rates>1 2</rates></hypererlangdist></dist>",
     "Sum of initial probabilities for Hyper-Erlang must equal 1."},
    {"<dist><hypererlangdist><prob>0.5 0.5</prob><phases>1 2</phases><rates>1</rates></hypererlangdist></dist>",
     "Dimensions for Hyper-Erlang vectors do not match."},
    {"<dist><hypererlangdist><phases>1</phases><rates>1</rates></hypererlangdist></dist>",
     "Dimensions for Hyper-Erlang vectors do not match."},
    {"<dist><hypererlangdist><prob>0.5 0.5</prob><phases>0 2</phases><rates>1 2</rates></hypererlangdist></dist>",
     "Invalid parameters for Hyper-Erlang distribution."},
    // Sums to 1, but a probability is negative: the family refuses it.
    {"<dist><hypererlangdist><prob>-0.5 1.5</prob><phases>1 2</phases><rates>1 2</rates></hypererlangdist></dist>",
     "Invalid parameters for Hyper-Erlang distribution."},
};

TEST(LoadDistribution, XmlRefusals) {
    for (const RefusalCase& c : kXmlRefusals) {
        SCOPED_TRACE(c.text);
        expectError([&] { loadXml(c.text); }, "dist", c.message);
    }
    // A null element gives the same refusal as a root not named dist.
    expectError([] { loadDistribution(static_cast<XMLElement*>(nullptr)); }, "dist", "Not a distribution.");
}

// A parameter that is not wholly a number describes another distribution
// than the one written: it is refused, naming the key or element and the
// entry, where it was read as its leading number (or 0 for a word) before.
const RefusalCase kEntryRefusals[] = {
    {"distribution = exponential\nrate = abc\n", "The entry 'abc' of rate is not a number."},
    {"distribution = exponential\nrate = 1,5\n", "The entry '1,5' of rate is not a number."},
    {"distribution = normal\nmean = 2 3\n", "The entry '2 3' of mean is not a number."},
    {"distribution = normal\nvar = nan\n", "The entry 'nan' of var is not a number."},
    {"distribution = uniform\nb = inf\n", "The entry 'inf' of b is not a number."},
    {"distribution = erlang\nphases = 2.5\n", "The entry '2.5' of phases is not a whole number."},
    {"distribution = erlang\nphases = 1e3\n", "The entry '1e3' of phases is not a whole number."},
    {"distribution = chisquare\nk = two\n", "The entry 'two' of k is not a whole number."},
    {"distribution = hypererlang\nbranches = 2x\nphases = 1 2\nrates = 1 2\nprob = 0.5 0.5\n",
     "The entry '2x' of branches is not a whole number."},
    {"distribution = hypererlang\nphases = 1 2\nrates = 1 2\nprob = 0.5 half\n",
     "The entry 'half' of prob is not a number."},
    {"distribution = hypererlang\nphases = 1 two\nrates = 1 2\nprob = 0.5 0.5\n",
     "The entry 'two' of phases is not a whole number."},
    {"distribution = hypoexponential\nrates = 1 2;\n", "The entry '2;' of rates is not a number."},
    // Beyond the range of double or int: refused, not read as the bound.
    {"distribution = exponential\nrate = 1e999\n", "The entry '1e999' of rate is not within the range of numbers."},
    {"distribution = normal\nmean = -2e308\n", "The entry '-2e308' of mean is not within the range of numbers."},
    {"distribution = erlang\nphases = 2147483648\n",
     "The entry '2147483648' of phases is not within the range of whole numbers."},
    {"distribution = hypererlang\nphases = 1 99999999999\nrates = 1 2\nprob = 0.5 0.5\n",
     "The entry '99999999999' of phases is not within the range of whole numbers."},
};

// XML entries that are not numbers. An empty element has its own message, which names only the
// element. '3.0' is refused as a whole number although its value is whole, and '-nan' is refused
// like 'nan' in the key/value table.
const RefusalCase kXmlEntryRefusals[] = {
    {"<dist><expodist><mean>4 days</mean></expodist></dist>", "The entry '4 days' of mean is not a number."},
    {"<dist><expodist><mean></mean></expodist></dist>", "The value of mean holds no number."},
    {"<dist><uniformdist><a>0</a><b>1,5</b></uniformdist></dist>", "The entry '1,5' of b is not a number."},
    {"<dist><lognormaldist><sigma>-nan</sigma></lognormaldist></dist>", "The entry '-nan' of sigma is not a number."},
    {"<dist><erlangdist><phases>3.0</phases></erlangdist></dist>", "The entry '3.0' of phases is not a whole number."},
    {"<dist><chisquaredist><deg>x</deg></chisquaredist></dist>", "The entry 'x' of deg is not a whole number."},
    {"<dist><chisquaredist><deg>-99999999999999999999</deg></chisquaredist></dist>",
     "The entry '-99999999999999999999' of deg is not within the range of whole numbers."},
    {"<dist><uniformdist><a>0</a><b>1e400</b></uniformdist></dist>",
     "The entry '1e400' of b is not within the range of numbers."},
    {"<dist><hypererlangdist><prob>0.5 0.5</prob><phases>1 2</phases><rates>1 abc</rates></hypererlangdist></dist>",
     "The entry 'abc' of rates is not a number."},
};

// Refusals of single entries are expected under 'process', not 'dist'. The rows show that each
// entry of a list is checked on its own and named in the message ('two' of phases). Out-of-range
// entries are refused, such as 1e999 for a double or 2147483648, one past the largest int. The
// last check below shows that an underflowing 1e-400 is still read, as 0.
TEST(LoadDistribution, EntriesThatAreNotNumbersAreRefused) {
    for (const RefusalCase& c : kEntryRefusals) {
        SCOPED_TRACE(c.text);
        expectError([&] { loadText(c.text); }, "process", c.message);
    }
    for (const RefusalCase& c : kXmlEntryRefusals) {
        SCOPED_TRACE(c.text);
        expectError([&] { loadXml(c.text); }, "process", c.message);
    }
    // White space around an entry is no text after it: a tab or a carriage
    // return at its end, blanks before.
    EXPECT_EQ(paramsOf(loadText("distribution = uniform\na = 1\t\nb = 3\r\n").get()), (std::vector<double>{1, 3}));
    // In XML, tabs around an entry and a leading plus sign are accepted: phases 3 and rate 2 come
    // back.
    EXPECT_EQ(paramsOf(loadXml("<dist><erlangdist><phases>\t3\t</phases><rate>+2</rate></erlangdist></dist>").get()),
              (std::vector<double>{3, 2}));
    // The largest double written out, and a value that underflows, stand.
    EXPECT_EQ(paramsOf(loadText("distribution = uniform\na = 1e-400\nb = 1.7976931348623157e308\n").get()),
              (std::vector<double>{0, 1.7976931348623157e308}));
}

// A whole XML file read through XMLConfig. The root here is tarvex, and loadDistribution finds the
// dist element under it, across the newlines of the file.
TEST(LoadDistribution, XmlDocumentEnvelope) {
    testutil::TempDir dir;
    const std::string good = dir.file("good.xml");
    testutil::writeFile(good,
                        "<?xml version=\"1.0\"?>\n<tarvex>\n<dist>\n<expodist>\n<mean>0.5</mean>\n</expodist>\n"
                        "</dist>\n</tarvex>\n");
    XMLConfig document(good);
    std::unique_ptr<Dist> d(loadDistribution(&document));
    // ASSERT_EQ stops the test before the dynamic_cast when the type differs, since the cast would
    // then give null.
    ASSERT_EQ(d->getType(), DIST_EXPONENTIAL);
    // 0.5 is exact in binary, so its reciprocal is exactly 2 and the == comparison holds.
    EXPECT_EQ(dynamic_cast<Exponential*>(d.get())->getRate(), 2.0);  // 1 / 0.5

    const char* const refused[] = {
        "<model>\n<dist>\n<expodist></expodist>\n</dist>\n</model>\n",  // wrong root
        "<tarvex>\n<ph></ph>\n</tarvex>\n",                              // no dist child
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        // The same bad.xml is written again for each text, and a new XMLConfig is made from it
        // afterwards. Each row therefore sees only its own text.
        const std::string file = dir.file("bad.xml");
        testutil::writeFile(file, text);
        XMLConfig bad(file);
        expectError([&] { loadDistribution(&bad); }, "dist", "Not a distribution.");
    }
}

// Written forms of every family read back to the same written form.
std::vector<std::unique_ptr<Dist> > everyFamily() {
    // Each of the 19 families once, with parameters exact in binary and short in decimal (2.5,
    // 0.25, 0.75 and small whole numbers). Writing them out and reading them back gives the same
    // digits. The probability lists sum to exactly 1, which keeps the hyper families clear of
    // rescaling and of the sum check.
    std::vector<std::unique_ptr<Dist> > all;
    all.emplace_back(new Deterministic(2.5));
    all.emplace_back(new Uniform(1, 3));
    all.emplace_back(new Exponential(4));  // mean 0.25 is exact in six digits
    all.emplace_back(new Normal(1.5, 2));
    all.emplace_back(new Lognormal(-1, 0.5));
    all.emplace_back(new Johnson(0.5, 2, 3, -1, JOHNSON_SU));
    all.emplace_back(new Erlang(3, 2));
    all.emplace_back(new HyperExponential({1, 3}, {0.25, 0.75}));
    all.emplace_back(new HypoExponential({1, 2, 3}));
    all.emplace_back(new HyperErlang({1, 1, 2}, {1, 2, 3}, {0.25, 0.25, 0.5}));
    all.emplace_back(new Weibull(2, 3));
    all.emplace_back(new Gamma(2, 3));
    all.emplace_back(new Beta(2, 3));
    all.emplace_back(new PearsonV(2, 3));
    all.emplace_back(new PearsonVI(2, 3, 4));
    all.emplace_back(new Geometric(0.25));
    all.emplace_back(new HypoGeometric({0.5, 0.25}));
    all.emplace_back(new Triangular(1, 4, 2));
    all.emplace_back(new ChiSquare(5));
    return all;
}

// Round trip through the key/value form: the FORMAT_INI text is loaded with loadText and written
// again. Comparing texts rather than parameters checks that the writer uses the keys the reader
// reads. It covers every family, including the seven with no XML reader.
TEST(LoadDistribution, TextFormsReadBack) {
    for (const auto& d : everyFamily()) {
        const std::string text = d->toString(FORMAT_INI);
        SCOPED_TRACE(text);
        std::unique_ptr<Dist> back = loadText(text);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->getType(), d->getType());
        EXPECT_EQ(back->toString(FORMAT_INI), text);
    }
}

TEST(LoadDistribution, XmlFormsReadBack) {
    // The twelve families with an XML reader, the same set as XmlFamilyOrder. The other seven
    // families of everyFamily take the first branch below.
    const dist_type readable[] = {DIST_UNIFORM, DIST_EXPONENTIAL, DIST_NORMAL,  DIST_LOGNORMAL,
                                  DIST_JOHNSON, DIST_ERLANG,      DIST_HYPERERLANG, DIST_WEIBULL,
                                  DIST_GAMMA,   DIST_TRIANGULAR,  DIST_GEOMETRIC,   DIST_CHISQUARE};
    for (const auto& d : everyFamily()) {
        if (std::find(std::begin(readable), std::end(readable), d->getType()) == std::end(readable)) {
            // The other families have no XML reader: where they write an XML
            // form at all, reading it back is refused.
            std::string text;
            // A family may refuse to write XML by throwing Exception; that family is then skipped.
            try {
                text = d->toString(FORMAT_XML);
            } catch (const Exception&) {
                continue;
            }
            SCOPED_TRACE(text);
            // A written form that does exist must be refused as an unsupported family.
            expectError([&] { loadXml(text); }, "dist", "Unsupported distribution.");
            continue;
        }
        const std::string text = d->toString(FORMAT_XML);
        SCOPED_TRACE(text);
        // Every element the family writes is one its reader reads.
        std::unique_ptr<Dist> back;
        std::string out;
        testutil::capturing(&out, [&] { back = loadXml(text); });
        // No warning may be printed, so the writer uses no element the reader leaves unread. The
        // text comparison below then checks the values themselves.
        EXPECT_EQ(out, "");
        EXPECT_EQ(back->getType(), d->getType());
        EXPECT_EQ(back->toString(FORMAT_XML), text);
    }
}

}  // namespace
