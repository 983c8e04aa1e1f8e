// Tests of the vector modules of the APH tools (mat_char_vektor,
// mat_int_vektor, mat_double_vektor, mat_state_vektor). Expected values are
// worked out by hand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools_test_util.h"

extern "C" {
#include "mat_char_vektor.h"
#include "mat_double_vektor.h"
#include "mat_int_vektor.h"
#include "mat_state_vektor.h"
}

using testutil::contentOf;
using testutil::streamOf;

namespace {

// Builds a Double_vektor of v.size() entries that holds v's values in order. The caller owns the
// result and releases it with mat_double_vektor_free.
Double_vektor* vec(const std::vector<double>& v) {
    Double_vektor* d = mat_double_vektor_new(static_cast<unsigned>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) d->vektor[i] = v[i];
    return d;
}
// Copies the no_of_entries doubles of d into a std::vector, so a whole vector can be checked with
// one EXPECT_EQ.
std::vector<double> asVector(const Double_vektor* d) {
    return std::vector<double>(d->vektor, d->vektor + d->no_of_entries);
}

// ---------------------------------------------------------------------------
// Construction.

TEST(Vektor, NewIsZeroFilledAndEmptyHasNoArray) {
    // Every constructor must hand back zero-filled storage: 3 ints, 2 doubles and 4 chars.
    Int_vektor* iv = mat_int_vektor_new(3);
    Double_vektor* dv = mat_double_vektor_new(2);
    Char_vektor* cv = mat_char_vektor_new(4);
    // mat_state_vektor_new(2, 3) records 2 states with offset 3, and the check below reads 2 × 3 =
    // 6 ints from its array.
    State_vektor* sv = mat_state_vektor_new(2, 3);
    EXPECT_EQ(std::vector<int>(iv->vektor, iv->vektor + 3), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(asVector(dv), (std::vector<double>{0, 0}));
    EXPECT_EQ(std::string(cv->vektor, 4), std::string(4, '\0'));
    EXPECT_EQ(sv->no_of_states, 2u);
    EXPECT_EQ(sv->offset, 3);
    EXPECT_EQ(std::vector<int>(sv->vektor, sv->vektor + 6), std::vector<int>(6, 0));
    // Each free routine reports success with 0.
    EXPECT_EQ(mat_int_vektor_free(iv), 0);
    EXPECT_EQ(mat_double_vektor_free(dv), 0);
    EXPECT_EQ(mat_char_vektor_free(cv), 0);
    EXPECT_EQ(mat_state_vektor_free(sv), 0);

    // A length of zero gives a struct whose vektor pointer is null instead of an empty allocation,
    // and such structs can still be freed.
    iv = mat_int_vektor_new(0);
    dv = mat_double_vektor_new(0);
    cv = mat_char_vektor_new(0);
    sv = mat_state_vektor_new(0, 3);
    EXPECT_EQ(iv->vektor, nullptr);
    EXPECT_EQ(dv->vektor, nullptr);
    EXPECT_EQ(cv->vektor, nullptr);
    EXPECT_EQ(sv->vektor, nullptr);
    mat_int_vektor_free(iv);
    mat_double_vektor_free(dv);
    mat_char_vektor_free(cv);
    mat_state_vektor_free(sv);
    // Freeing a null pointer is accepted and returns 0 for each of the four kinds.
    EXPECT_EQ(mat_int_vektor_free(nullptr), 0);
    EXPECT_EQ(mat_double_vektor_free(nullptr), 0);
    EXPECT_EQ(mat_char_vektor_free(nullptr), 0);
    EXPECT_EQ(mat_state_vektor_free(nullptr), 0);
}

// ---------------------------------------------------------------------------
// Text forms.

TEST(IntVektor, OutputInputAndRealloc) {
    Int_vektor* v = mat_int_vektor_new(3);
    // The text mixes a comment line, a count line, a trailing comment and a hexadecimal entry. The
    // output below shows 0x10 read as 16 and text after '#' skipped, while output writes the count
    // and then one value per line.
    FILE* fp = streamOf("# three values\n3\n  5 # first\n0x10\n-7\n");
    ASSERT_EQ(mat_int_vektor_input(fp, v), 0);
    std::fclose(fp);
    FILE* out = std::tmpfile();
    EXPECT_EQ(mat_int_vektor_output(out, v), 0);
    EXPECT_EQ(contentOf(out), "3\n5\n16\n-7\n");
    std::fclose(out);
    // Added entries are 0.
    mat_int_vektor_realloc(v, 2);
    // The second argument of realloc is the number of entries added: 3 + 2 gives 5, with the old
    // values kept in front.
    ASSERT_EQ(v->no_of_entries, 5u);
    EXPECT_EQ(std::vector<int>(v->vektor, v->vektor + 5), (std::vector<int>{5, 16, -7, 0, 0}));
    mat_int_vektor_free(v);
}

TEST(DoubleVektor, OutputAndInput) {
    Double_vektor* v = vec({0.5, -2});
    FILE* out = std::tmpfile();
    EXPECT_EQ(mat_double_vektor_output(out, v), 0);
    // Values are written in %.15e form after the count, and an extra empty line ends the text.
    // Rewinding lets the same stream be read back into w.
    EXPECT_EQ(contentOf(out), "2\n5.000000000000000e-01\n-2.000000000000000e+00\n\n");
    std::rewind(out);
    Double_vektor* w = mat_double_vektor_new(2);
    EXPECT_EQ(mat_double_vektor_input(out, w), 0);
    EXPECT_EQ(asVector(w), (std::vector<double>{0.5, -2}));
    std::fclose(out);
    mat_double_vektor_free(v);
    mat_double_vektor_free(w);
}

// One malformed text: name becomes the suffix of the test instance, and text is fed to each
// reader.
struct BadVectorInput {
    const char* name;
    const char* text;
};

class VektorBadInput : public ::testing::TestWithParam<BadVectorInput> {};

// Each reader of a vector of length 2 rejects the text with 7.
TEST_P(VektorBadInput, ReturnsSeven) {
    // The text is opened once per reader because each reader consumes its stream. Every vector has
    // length 2, so a count of 3 is a mismatch.
    const char* text = GetParam().text;
    Int_vektor* iv = mat_int_vektor_new(2);
    Double_vektor* dv = mat_double_vektor_new(2);
    Char_vektor* cv = mat_char_vektor_new(2);
    FILE* fp = streamOf(text);
    EXPECT_EQ(mat_int_vektor_input(fp, iv), 7);
    std::fclose(fp);
    fp = streamOf(text);
    EXPECT_EQ(mat_double_vektor_input(fp, dv), 7);
    std::fclose(fp);
    fp = streamOf(text);
    EXPECT_EQ(mat_char_vektor_input(fp, cv), 7);
    std::fclose(fp);
    mat_int_vektor_free(iv);
    mat_double_vektor_free(dv);
    mat_char_vektor_free(cv);
}

// The cases are an empty stream, a count of 3 against length 2, a negative count, one value where
// two are due, and a count that is not a number. The lambda turns each case's name into its test
// name.
INSTANTIATE_TEST_SUITE_P(Cases, VektorBadInput,
                         ::testing::Values(BadVectorInput{"Empty", ""}, BadVectorInput{"CountDiffers", "3\n1\n1\n1\n"},
                                           BadVectorInput{"NegativeCount", "-2\n1\n1\n"},
                                           BadVectorInput{"EndsEarly", "2\n1\n"},
                                           BadVectorInput{"CountNotANumber", "two\n1\n1\n"}),
                         [](const ::testing::TestParamInfo<BadVectorInput>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// Readers return 7 and writers return 8 when either the stream or the vector is null.
TEST(Vektor, NullArgumentsOfTheFileRoutines) {
    FILE* fp = std::tmpfile();
    Double_vektor* dv = mat_double_vektor_new(1);
    EXPECT_EQ(mat_double_vektor_input(fp, nullptr), 7);
    EXPECT_EQ(mat_double_vektor_input(nullptr, dv), 7);
    EXPECT_EQ(mat_int_vektor_input(fp, nullptr), 7);
    EXPECT_EQ(mat_char_vektor_input(fp, nullptr), 7);
    EXPECT_EQ(mat_char_vektor_reduced_input(fp, nullptr), 7);
    EXPECT_EQ(mat_double_vektor_output(fp, nullptr), 8);
    EXPECT_EQ(mat_int_vektor_output(nullptr, nullptr), 8);
    EXPECT_EQ(mat_char_vektor_output(fp, nullptr), 8);
    EXPECT_EQ(mat_char_vektor_reduced_output(fp, nullptr), 8);
    std::fclose(fp);
    mat_double_vektor_free(dv);
}

TEST(CharVektor, CharactersReadAreStored) {
    // The texts 0 and 1 store the characters '0' and '1', both non-zero bytes.
    Char_vektor* v = mat_char_vektor_new(3);
    // The count is 3 and the entries are 0, 1 and, after a comment line, 0, stored as the
    // characters "010".
    FILE* fp = streamOf("3\n0\n1\n# comment\n0\n");
    ASSERT_EQ(mat_char_vektor_input(fp, v), 0);
    std::fclose(fp);
    EXPECT_EQ(std::string(v->vektor, 3), "010");
    // Clearing the last byte shows how output maps bytes: any non-zero byte, the character '0'
    // included, prints as 1, and a zero byte prints as 0.
    v->vektor[2] = 0;
    FILE* out = std::tmpfile();
    EXPECT_EQ(mat_char_vektor_output(out, v), 0);
    EXPECT_EQ(contentOf(out), "3\n1\n1\n0\n");
    std::fclose(out);
    out = std::tmpfile();
    // The reduced form lists the length, then the number of non-zero entries, then their indices:
    // 3, then 2, then indices 0 and 1.
    EXPECT_EQ(mat_char_vektor_reduced_output(out, v), 0);
    EXPECT_EQ(contentOf(out), "3\n2\n0\n1\n");
    std::fclose(out);
    mat_char_vektor_free(v);
}

TEST(CharVektor, ReducedInput) {
    Char_vektor* v = mat_char_vektor_new(4);
    // Length 4 with two set indices, 3 and 1, given out of order. Listed indices store '1' and the
    // others store '0', which gives "0101".
    FILE* fp = streamOf("4\n2\n3\n1\n");
    ASSERT_EQ(mat_char_vektor_reduced_input(fp, v), 0);
    std::fclose(fp);
    EXPECT_EQ(std::string(v->vektor, 4), "0101");
    struct {
        const char* text;
    } bad[] = {{"5\n1\n0\n"}, {"4\n5\n0\n1\n2\n3\n4\n"}, {"4\n1\n4\n"}, {"4\n2\n0\n"}, {"4\n-1\n"}};
    for (const auto& b : bad) {
        fp = streamOf(b.text);
        EXPECT_EQ(mat_char_vektor_reduced_input(fp, v), 7) << b.text;
        std::fclose(fp);
    }
    mat_char_vektor_free(v);
}

// print_file returns 1 and prints a German header with the count, ten entries per line and a
// closing line, so 11 entries wrap after the tenth.
TEST(Vektor, PrintFile) {
    Int_vektor* iv = mat_int_vektor_new(11);
    for (int i = 0; i < 11; ++i) iv->vektor[i] = i;
    FILE* out = std::tmpfile();
    EXPECT_EQ(mat_int_vektor_print_file(out, iv), 1);
    EXPECT_EQ(contentOf(out),
              "\nAusgabe eines Int-Vektors mit 11 Eintraegen\n (10 Eintraege pro Zeile):\n"
              " 0 1 2 3 4 5 6 7 8 9\n 10\nEnde des Vektors \n");
    std::fclose(out);
    out = std::tmpfile();
    mat_int_vektor_print_file(out, nullptr);
    // A null vector prints a single "ist leer" line, and doubles print in %E form with six digits.
    Double_vektor* dv = vec({1.5});
    mat_double_vektor_print_file(out, dv);
    mat_double_vektor_print_file(out, nullptr);
    EXPECT_EQ(contentOf(out),
              "Int_vektor ist leer\n"
              "\nAusgabe eines Double-Vektors mit 1 Eintraegen\n (10 Eintraege pro Zeile):\n"
              " 1.500000E+00\nEnde des Vektors \n"
              "Double_vektor ist leer\n");
    std::fclose(out);
    mat_int_vektor_free(iv);
    mat_double_vektor_free(dv);
}

// ---------------------------------------------------------------------------
// Arithmetic of double vectors.

TEST(DoubleVektor, SumsNormsAndProducts) {
    Double_vektor* x = vec({3, -4});
    Double_vektor* y = vec({1, 1, 9});
    Double_vektor* z = vec({0.5, 2});
    // For x = (3, -4) the sum is -1 and the Euclidean norm is 5. mat_compute_norms gives the
    // largest absolute value, 4, and the sum of absolute values, 7.
    EXPECT_EQ(mat_double_vektor_sum(x), -1.0);
    EXPECT_EQ(mat_double_vektor_tnorm(x), 5.0);  // 3-4-5 triangle
    double mx = 0, sum = 0;
    mat_compute_norms(x, &mx, &sum);
    EXPECT_EQ(mx, 4.0);
    EXPECT_EQ(sum, 7.0);
    mat_double_vektor_norm_diff(x, y, &mx, &sum);  // over the first two: |2|, |-5|
    EXPECT_EQ(mx, 5.0);
    EXPECT_EQ(sum, 7.0);
    // The inner product is 3·0.5 + (-4)·2 = -6.5. A length mismatch or a null argument yields 0.
    EXPECT_EQ(mat_double_vektor_inner_product(x, z), -6.5);
    EXPECT_EQ(mat_double_vektor_inner_product(x, y), 0.0);
    EXPECT_EQ(mat_double_vektor_inner_product(nullptr, y), 0.0);
    // Scaling by -2 gives (-6, 8). add_vektor then adds 2·z, giving (-6 + 1, 8 + 4) = (-5, 12),
    // and returns 7 when the lengths differ.
    mat_double_vektor_scalar_mult(x, -2);
    EXPECT_EQ(asVector(x), (std::vector<double>{-6, 8}));
    EXPECT_EQ(mat_double_vektor_add_vektor(x, z, 2), 0);
    EXPECT_EQ(asVector(x), (std::vector<double>{-5, 12}));
    EXPECT_EQ(mat_double_vektor_add_vektor(x, y, 2), 7);
    // This adds 0.5·z, giving (-5 + 0.25, 12 + 1) = (-4.75, 13), and also zeroes z itself.
    mat_add_vektor_skalar(x, z, 0.5);
    EXPECT_EQ(asVector(x), (std::vector<double>{-4.75, 13}));
    EXPECT_EQ(asVector(z), (std::vector<double>{0, 0}));
    mat_double_vektor_reset(x);
    EXPECT_EQ(asVector(x), (std::vector<double>{0, 0}));
    mat_double_vektor_free(x);
    mat_double_vektor_free(y);
    mat_double_vektor_free(z);
}

// Different lengths print a message on standard output and exit with status 1. Flushing first
// keeps buffered output from being written twice, and dup2 sends standard output to standard
// error, which EXPECT_EXIT matches.
TEST(DoubleVektorDeath, AddVektorSkalarOfDifferentLengths) {
    Double_vektor* x = vec({1, 2});
    Double_vektor* y = vec({1});
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);  // show the standard-output message to the check
            mat_add_vektor_skalar(x, y, 1.0);
        },
        ::testing::ExitedWithCode(1), "^Fatal error wrong vector dimensions\n$");
    mat_double_vektor_free(x);
    mat_double_vektor_free(y);
}

// Copy returns 0 on equal lengths. A different length or a null source returns 7 and prints the
// same line on standard output each time.
TEST(DoubleVektor, Copy) {
    Double_vektor* v = vec({1, 2});
    Double_vektor* w = vec({0, 0});
    Double_vektor* u = vec({0});
    EXPECT_EQ(mat_double_vektor_copy(v, w), 0);
    EXPECT_EQ(asVector(w), (std::vector<double>{1, 2}));
    testing::internal::CaptureStdout();
    EXPECT_EQ(mat_double_vektor_copy(v, u), 7);
    EXPECT_EQ(mat_double_vektor_copy(nullptr, u), 7);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Can not copy vectors of different length\nCan not copy vectors of different length\n");
    mat_double_vektor_free(v);
    mat_double_vektor_free(w);
    mat_double_vektor_free(u);
}

// One case: input vector, expected vector after the call, expected return code and expected
// standard output.
struct NormaliseCase {
    const char* name;
    std::vector<double> in, out;
    int result;
    const char* printed;
};

class DoubleVektorNormalise : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(DoubleVektorNormalise, GivesAProbabilityVector) {
    Double_vektor* v = vec(GetParam().in);
    testing::internal::CaptureStdout();
    EXPECT_EQ(mat_double_vektor_normalise(v), GetParam().result);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().printed);
    EXPECT_EQ(asVector(v), GetParam().out);
    mat_double_vektor_free(v);
}

// A vector whose entries are all zero or all non-positive becomes uniform, returns 4 and prints a
// message. {1, 3} divides by its sum 4 to give (0.25, 0.75). In {1e-101, -2, 4} the tiny and
// negative entries end as 0, leaving 4/4 = 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoubleVektorNormalise,
    ::testing::Values(
        NormaliseCase{"Zero", {0, 0}, {0.5, 0.5}, 4, "Zero or negative vector reset to uniform distribution\n"},
        NormaliseCase{"Negative", {-1, -3, -4, 0}, {0.25, 0.25, 0.25, 0.25}, 4,
                      "Zero or negative vector reset to uniform distribution\n"},
        NormaliseCase{"Scaled", {1, 3}, {0.25, 0.75}, 0, ""},
        NormaliseCase{"TinyAndNegativeDropped", {1e-101, -2, 4}, {0, 0, 1}, 0, ""},
        NormaliseCase{"AlreadyNormal", {0.5, 0.5}, {0.5, 0.5}, 0, ""}),
    [](const ::testing::TestParamInfo<NormaliseCase>& caseInfo) { return std::string(caseInfo.param.name); });

// Entries with magnitude below 1e-10 become 0, and the call returns 1. A second call finds nothing
// to change and returns 0.
TEST(DoubleVektor, EliminateSmallValues) {
    Double_vektor* v = vec({1e-12, -1e-12, 0.5, -3});
    EXPECT_EQ(mat_double_vektor_eliminate_small_values(v, 1e-10), 1);
    EXPECT_EQ(asVector(v), (std::vector<double>{0, 0, 0.5, -3}));
    EXPECT_EQ(mat_double_vektor_eliminate_small_values(v, 1e-10), 0);
    mat_double_vektor_free(v);
}

// ---------------------------------------------------------------------------
// State vectors.

TEST(StateVektor, ReadAndWrite) {
    // There are 3 states with offset 2, so state i occupies ints 2i and 2i + 1. Writing state 1
    // fills positions 2 and 3 and returns 1.
    State_vektor* v = mat_state_vektor_new(3, 2);
    const int s1[2] = {4, 5};
    EXPECT_EQ(mat_state_vektor_write(v, s1, 1), 1);
    EXPECT_EQ(std::vector<int>(v->vektor, v->vektor + 6), (std::vector<int>{0, 0, 4, 5, 0, 0}));
    // With a null buffer, read returns a new array that is released with std::free. With a buffer,
    // it fills and returns that buffer. An index outside 0..2 or a null vector yields nullptr.
    int* got = mat_state_vektor_read(v, nullptr, 1);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::vector<int>(got, got + 2), (std::vector<int>{4, 5}));
    int buffer[2] = {9, 9};
    EXPECT_EQ(mat_state_vektor_read(v, buffer, 0), buffer);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(mat_state_vektor_read(v, buffer, 3), nullptr);
    EXPECT_EQ(mat_state_vektor_read(v, buffer, -1), nullptr);
    EXPECT_EQ(mat_state_vektor_read(nullptr, buffer, 0), nullptr);
    std::free(got);

    testing::internal::CaptureStdout();
    // An index of 3 or a null vector makes write return 0 and print the lines checked below.
    EXPECT_EQ(mat_state_vektor_write(v, s1, 3), 0);
    EXPECT_EQ(mat_state_vektor_write(nullptr, nullptr, 0), 0);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalid parameter: mat_state_vektor_write \nInvalid index: 3\n"
              "Invalid parameter: mat_state_vektor_write \nState_vektor, DS for state space is NULL\n"
              "Markingvektor is NULL\n");

    FILE* out = std::tmpfile();
    // The id is set before printing, and print_file returns 1 and lists each state as "Zustand i:"
    // followed by its ints.
    v->id = 7;
    EXPECT_EQ(mat_state_vektor_print_file(out, v), 1);
    std::string text = contentOf(out);
    EXPECT_NE(text.find("Zustand 1: 4 5\n"), std::string::npos) << text;
    std::fclose(out);
    mat_state_vektor_free(v);
}

}  // namespace
