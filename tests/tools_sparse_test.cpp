// Tests of the sparse rows and matrices of the APH tools (mat_row,
// mat_sparse_matrix). Expected values are small matrices worked out by hand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools_test_util.h"

extern "C" {
#include "mat_double_vektor.h"
#include "mat_row.h"
#include "mat_sparse_matrix.h"
}

using testutil::contentOf;
using testutil::streamOf;

namespace {

using Dense = std::vector<std::vector<double>>;

// Matrix with the diagonal of d in `diagonals` and its other non-zeros as row
// entries in ascending columns.
Sparse_matrix* fromDense(const Dense& d) {
    // A new matrix has zero diagonals and empty rows, as NewAndFree checks, and this helper fills
    // them in directly.
    Sparse_matrix* q = mat_sparse_matrix_new(static_cast<unsigned>(d.size()));
    for (size_t i = 0; i < d.size(); ++i) {
        // The diagonal goes only into diagonals; zero off-diagonal values are skipped, so rows
        // hold just non-zeros, in ascending column order.
        q->diagonals[i] = d[i][i];
        std::vector<int> cols;
        std::vector<double> vals;
        for (size_t j = 0; j < d.size(); ++j)
            if (j != i && d[i][j] != 0.0) {
                cols.push_back(static_cast<int>(j));
                vals.push_back(d[i][j]);
            }
        Row* r = &q->rowind[i];
        r->no_of_entries = static_cast<unsigned>(cols.size());
        if (!cols.empty()) {
            // The row arrays come from calloc and are handed to the matrix, which releases them in
            // mat_sparse_matrix_free; a row without entries keeps null colind.
            r->colind = static_cast<int*>(std::calloc(cols.size(), sizeof(int)));
            r->val = static_cast<double*>(std::calloc(cols.size(), sizeof(double)));
            for (size_t k = 0; k < cols.size(); ++k) {
                r->colind[k] = cols[k];
                r->val[k] = vals[k];
            }
        }
    }
    return q;
}

// Dense form: diagonal plus entries (repeated columns summed).
Dense toDense(const Sparse_matrix* q) {
    // Diagonal and entries are added, so a repeated column or an entry in the diagonal's own
    // column sums; at() throws on a column outside the order instead of writing past the row.
    Dense d(q->ord, std::vector<double>(q->ord, 0.0));
    for (unsigned i = 0; i < q->ord; ++i) {
        d[i][i] += q->diagonals[i];
        for (unsigned k = 0; k < q->rowind[i].no_of_entries; ++k)
            d[i].at(q->rowind[i].colind[k]) += q->rowind[i].val[k];
    }
    return d;
}

std::vector<int> columns(const Row& r) { return std::vector<int>(r.colind, r.colind + r.no_of_entries); }
std::vector<double> values(const Row& r) { return std::vector<double>(r.val, r.val + r.no_of_entries); }

// A new Double_vektor with the given values; the caller frees it.
Double_vektor* vec(const std::vector<double>& v) {
    Double_vektor* d = mat_double_vektor_new(static_cast<unsigned>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) d->vektor[i] = v[i];
    return d;
}
std::vector<double> asVector(const Double_vektor* d) { return std::vector<double>(d->vektor, d->vektor + d->no_of_entries); }

// ---------------------------------------------------------------------------
// Creation, input and output.

TEST(SparseMatrix, NewAndFree) {
    Sparse_matrix* q = mat_sparse_matrix_new(3);
    EXPECT_EQ(q->ord, 3u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(q->diagonals[i], 0.0);
        EXPECT_EQ(q->rowind[i].no_of_entries, 0u);
        EXPECT_EQ(q->rowind[i].colind, nullptr);
    }
    // l is set only by mat_set_lud, so a fresh matrix has none.
    EXPECT_EQ(q->l, nullptr);
    EXPECT_EQ(mat_sparse_matrix_free(q), 0);
    // Order 0 gives no row array at all.
    Sparse_matrix* e = mat_sparse_matrix_new(0);
    EXPECT_EQ(e->ord, 0u);
    EXPECT_EQ(e->rowind, nullptr);
    EXPECT_EQ(mat_sparse_matrix_free(e), 0);
    // Freeing null is accepted and returns 0.
    EXPECT_EQ(mat_sparse_matrix_free(nullptr), 0);
}

TEST(SparseMatrix, ReadsFreeFormRowsWithDiagonal) {
    // Row 0: two entries in file order (column 2 before 1), column in hex;
    // row 1: count 0, only the diagonal; row 2: column and value on separate
    // lines, comments between numbers.
    FILE* fp = streamOf("2 -3.5\n2 1.5\n0x1\t2.0 # behind a value\n# own line\n0\n-1e0\n1\n-7\n0\n 0.25\n");
    Sparse_matrix* q = mat_sparse_matrix_new(3);
    ASSERT_EQ(mat_sparse_matrix_input(fp, q, 1), 0);
    EXPECT_EQ(q->diagonals[0], -3.5);
    // Entries keep file order; input does not sort them.
    EXPECT_EQ(columns(q->rowind[0]), (std::vector<int>{2, 1}));
    EXPECT_EQ(values(q->rowind[0]), (std::vector<double>{1.5, 2.0}));
    EXPECT_EQ(q->diagonals[1], -1.0);
    EXPECT_EQ(q->rowind[1].no_of_entries, 0u);
    EXPECT_EQ(q->diagonals[2], -7.0);
    EXPECT_EQ(columns(q->rowind[2]), (std::vector<int>{0}));
    EXPECT_EQ(values(q->rowind[2]), (std::vector<double>{0.25}));

    // Written back with the diagonal on the count lines, entries in stored order.
    FILE* out = std::tmpfile();
    // With read_diag 1 the diagonal follows the count on the same line; all values use fifteen
    // decimals in exponent form.
    EXPECT_EQ(mat_sparse_matrix_output(out, q, 1), 0);
    EXPECT_EQ(contentOf(out),
              "2 -3.500000000000000e+00\n2 1.500000000000000e+00\n1 2.000000000000000e+00\n"
              "0 -1.000000000000000e+00\n"
              "1 -7.000000000000000e+00\n0 2.500000000000000e-01\n");
    std::fclose(out);
    out = std::tmpfile();
    // With read_diag 0 only the counts are written and the diagonals -3.5, -1 and -7 are dropped,
    // so this text can only be read back with read_diag 0.
    EXPECT_EQ(mat_sparse_matrix_output(out, q, 0), 0);
    EXPECT_EQ(contentOf(out),
              "2\n2 1.500000000000000e+00\n1 2.000000000000000e+00\n0\n1\n0 2.500000000000000e-01\n");
    std::fclose(out);
    std::fclose(fp);
    mat_sparse_matrix_free(q);
}

TEST(SparseMatrix, ReadsWithoutDiagonal) {
    FILE* fp = streamOf("1\n1 4.0\n0\n");
    Sparse_matrix* q = mat_sparse_matrix_new(2);
    // Set before reading to show that input with read_diag 0 keeps the existing diagonal.
    q->diagonals[0] = 9.0;  // untouched without read_diag
    ASSERT_EQ(mat_sparse_matrix_input(fp, q, 0), 0);
    EXPECT_EQ(q->diagonals[0], 9.0);
    // The text holds row 0 with one entry (column 1, value 4) and row 1 with none.
    EXPECT_EQ(toDense(q), (Dense{{9, 4}, {0, 0}}));
    std::fclose(fp);
    mat_sparse_matrix_free(q);
}

struct BadInput {
    const char* name;
    const char* text;
    unsigned rowsFilled;  // rows read before the failure, which stay filled
};

class SparseMatrixBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(SparseMatrixBadInput, ReturnsSeven) {
    FILE* fp = streamOf(GetParam().text);
    Sparse_matrix* q = mat_sparse_matrix_new(2);
    // Every bad text, empty or cut short or malformed, makes input return 7.
    EXPECT_EQ(mat_sparse_matrix_input(fp, q, 1), 7);
    // Row 0 was complete in these cases and keeps its diagonal and entry despite the later
    // failure.
    if (GetParam().rowsFilled > 0) {
        // Row 0 was "1 -1.0 / 1 1.0".
        EXPECT_EQ(q->diagonals[0], -1.0);
        EXPECT_EQ(columns(q->rowind[0]), (std::vector<int>{1}));
    }
    std::fclose(fp);
    mat_sparse_matrix_free(q);  // also frees the partly filled row
}

// A column must lie between 0 and order - 1, so 2 fails for order 2; negative counts and columns
// fail, and a number beyond double is rejected like a word.
INSTANTIATE_TEST_SUITE_P(
    Cases, SparseMatrixBadInput,
    ::testing::Values(BadInput{"Empty", "", 0}, BadInput{"OnlyComment", "# nothing\n", 0},
                      BadInput{"EndAfterCount", "1 -1.0\n1 1.0\n0\n", 1},
                      BadInput{"EndBeforeEntry", "1 -1.0\n1 1.0\n1 -2.0\n", 1},
                      BadInput{"EndBetweenColumnAndValue", "1 -1.0\n1 1.0\n1 -2.0\n0\n", 1},
                      BadInput{"NegativeCount", "-1 -1.0\n", 0},
                      BadInput{"NegativeColumn", "1 -1.0\n-1 1.0\n", 0},
                      BadInput{"ColumnTooLarge", "1 -1.0\n2 1.0\n", 0},
                      BadInput{"WordForCount", "one -1.0\n", 0},
                      BadInput{"WordForDiagonal", "1 minus\n", 0},
                      BadInput{"WordForValue", "1 -1.0\n1 x\n", 0},
                      // Beyond the range of double, as a word.
                      BadInput{"DiagonalBeyondDouble", "1 -1e999\n", 0},
                      BadInput{"ValueBeyondDouble", "1 -1.0\n1 2e308\n", 0},
                      BadInput{"SecondRowBeyondDouble", "1 -1.0\n1 1.0\n0 -1e400\n", 1}),
    [](const ::testing::TestParamInfo<BadInput>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(SparseMatrix, LongRowGrowsWithTheEntriesRead) {
    // Row 0 of an order-3000 matrix with 2500 entries (columns 1 .. 2500,
    // values c + 0.25, exact in binary), more than the room a row takes at
    // first and than its first doubling; the other rows are empty.
    const unsigned order = 3000, count = 2500;
    // The count line gives 2500 entries and the diagonal -1.
    std::string text = std::to_string(count) + " -1.0\n";
    // Lines such as "17 17.25": quarter values are exact in binary, so the doubles can be compared
    // with equality.
    for (unsigned c = 1; c <= count; ++c) text += std::to_string(c) + " " + std::to_string(c) + ".25\n";
    // The other 2999 rows have count 0 and a diagonal, so the text holds exactly order rows.
    for (unsigned i = 1; i < order; ++i) text += "0 -1.0\n";
    FILE* fp = streamOf(text);
    Sparse_matrix* q = mat_sparse_matrix_new(order);
    ASSERT_EQ(mat_sparse_matrix_input(fp, q, 1), 0);
    const Row& r = q->rowind[0];
    ASSERT_EQ(r.no_of_entries, count);
    for (unsigned k = 0; k < count; ++k) {
        // ASSERT stops at the first wrong entry instead of reporting thousands; the index is
        // streamed into the message.
        ASSERT_EQ(r.colind[k], static_cast<int>(k + 1)) << k;
        ASSERT_EQ(r.val[k], k + 1.25) << k;
    }
    EXPECT_EQ(q->rowind[order - 1].no_of_entries, 0u);
    std::fclose(fp);
    mat_sparse_matrix_free(q);
}

TEST(SparseMatrix, RereadingReplacesRows) {
    // A second read into the same matrix frees the entries of the first.
    FILE* fp = streamOf("2 -1.0\n1 0.5\n1 0.5\n0 -2.0\n1 -3.0\n1 3.0\n1 -4.0\n0 4.0\n");
    Sparse_matrix* q = mat_sparse_matrix_new(2);
    ASSERT_EQ(mat_sparse_matrix_input(fp, q, 1), 0);
    ASSERT_EQ(mat_sparse_matrix_input(fp, q, 1), 0);
    // Only the second matrix remains: the first one's 0.5 entries are gone, not added to.
    EXPECT_EQ(toDense(q), (Dense{{-3, 3}, {4, -4}}));
    std::fclose(fp);
    mat_sparse_matrix_free(q);
}

TEST(SparseMatrix, NullArguments) {
    Sparse_matrix* q = mat_sparse_matrix_new(1);
    FILE* fp = std::tmpfile();
    // Null arguments give 7 for reading and 8 for writing, as for the other routines.
    EXPECT_EQ(mat_sparse_matrix_input(nullptr, q, 1), 7);
    EXPECT_EQ(mat_sparse_matrix_input(fp, nullptr, 1), 7);
    EXPECT_EQ(mat_sparse_matrix_output(nullptr, q, 1), 8);
    EXPECT_EQ(mat_sparse_matrix_output(fp, nullptr, 1), 8);
    EXPECT_EQ(mat_row_output(fp, nullptr), 8);
    EXPECT_EQ(mat_row_input(nullptr, &q->rowind[0]), 7);
    std::fclose(fp);
    mat_sparse_matrix_free(q);
}

TEST(Row, InputOutputAndDump) {
    // mat_row_new(2) fixes the row at two entries with zero columns; mat_row_input then reads
    // exactly that many pairs and no count line.
    Row* r = mat_row_new(2);
    EXPECT_EQ(columns(*r), (std::vector<int>{0, 0}));
    FILE* fp = streamOf("# row\n3 1.25\n010\n-2\n");
    ASSERT_EQ(mat_row_input(fp, r), 0);
    // The leading zero makes 010 an octal column.
    EXPECT_EQ(columns(*r), (std::vector<int>{3, 8}));  // 010 is octal 8
    EXPECT_EQ(values(*r), (std::vector<double>{1.25, -2.0}));
    std::fclose(fp);
    FILE* out = std::tmpfile();
    EXPECT_EQ(mat_row_output(out, r), 0);
    EXPECT_EQ(contentOf(out), "3 1.250000000000000e+00\n8 -2.000000000000000e+00\n");
    std::fclose(out);
    out = std::tmpfile();
    // The dump prints six decimals in exponent form and returns 1.
    EXPECT_EQ(mat_row_print_file(out, r), 1);
    EXPECT_EQ(contentOf(out), "\nAusgabe eines Row-Objektes mit 2 Eintraegen\n (3, 1.250000E+00) (8, -2.000000E+00)\n");
    std::fclose(out);
    out = std::tmpfile();
    // A null row only prints a notice and still returns 1.
    EXPECT_EQ(mat_row_print_file(out, nullptr), 1);
    EXPECT_EQ(contentOf(out), "Row ist leer\n");
    std::fclose(out);
    // A row that ends early reports it.
    fp = streamOf("1 1.0\n");
    // Only one of the two pairs is present, so input fails with 7.
    EXPECT_EQ(mat_row_input(fp, r), 7);
    std::fclose(fp);
    // A number with text right after it is no entry.
    for (const char* text : {"1 2x\n3 4\n", "1,5 2\n3 4\n", "1 2\n3 4,5\n"}) {
        fp = streamOf(text);
        EXPECT_EQ(mat_row_input(fp, r), 7) << text;
        std::fclose(fp);
    }
    EXPECT_EQ(mat_row_free(r), 0);
    // A row of size 0 has no column array.
    Row* empty = mat_row_new(0);
    EXPECT_EQ(empty->colind, nullptr);
    mat_row_free(empty);
}

// ---------------------------------------------------------------------------
// Structure.

TEST(SparseMatrix, DiagonalsCountsAndCopy) {
    // Zero diagonals; row 0 holds (1, 1) and (2, 2), row 1 holds (0, 3), row 2 is empty.
    Sparse_matrix* q = fromDense({{0, 1, 2}, {3, 0, 0}, {0, 0, 0}});
    // With 1 each diagonal becomes minus the row's entry sum: row 0 gives -(1 + 2) = -3, row 1
    // gives -3, row 2 gives 0.
    mat_sparse_matrix_set_diagonals(q, 1);
    EXPECT_EQ(toDense(q), (Dense{{-3, 1, 2}, {3, -3, 0}, {0, 0, 0}}));
    // With 0 the diagonal becomes the plain sum, 3 for row 0.
    mat_sparse_matrix_set_diagonals(q, 0);
    EXPECT_EQ(q->diagonals[0], 3.0);
    // Only row entries are counted, three here, not diagonals; the count is also stored in
    // n_of_nonzeros.
    EXPECT_EQ(mat_sparse_matrix_non_zeros(q), 3u);
    EXPECT_EQ(q->n_of_nonzeros, 3u);
    // l is set and diagmax and active are filled by hand so the copy can be shown to carry them
    // over.
    mat_set_lud(q);
    q->diagmax = 5.0;
    q->active = 1;
    Sparse_matrix* c = mat_sparse_matrix_copy(q);
    EXPECT_EQ(toDense(c), toDense(q));
    EXPECT_EQ(c->n_of_nonzeros, 3u);
    EXPECT_EQ(c->diagmax, 5.0);
    EXPECT_EQ(c->active, 1);
    ASSERT_NE(c->l, nullptr);
    // The copy holds its own l array rather than sharing the original's.
    EXPECT_NE(c->l, q->l);
    c->rowind[0].val[0] = 100.0;  // deep copy
    EXPECT_EQ(q->rowind[0].val[0], 1.0);
    // 100 is now the largest value of the copy; the original's diagonals are 3, 3 and 0, so its
    // largest is 3.
    EXPECT_EQ(mat_sparse_matrix_max_elem(c), 100.0);
    EXPECT_EQ(mat_sparse_matrix_max_diagonal(q), 3.0);
    mat_sparse_matrix_free(q);
    mat_sparse_matrix_free(c);
}

TEST(SparseMatrix, SetLud) {
    // Row 0: columns 0, 2 -> l 0, u 1, d 0; row 1: column 0 only -> l 1, u 1,
    // d -1; row 2: columns 0, 1, 2 -> l 2, u 3, d 2.
    Sparse_matrix* q = fromDense({{0, 0, 5}, {1, 0, 0}, {1, 2, 0}});
    mat_sparse_matrix_insert_diagonals(q);  // nothing: the diagonals are 0
    Row* r0 = &q->rowind[0];
    // Diagonals 7 and 9 move into rows 0 and 2 at their sorted places.
    q->diagonals[0] = 7.0;
    q->diagonals[2] = 9.0;
    // After insertion the moved diagonals read 0 in the diagonals array.
    mat_sparse_matrix_insert_diagonals(q);
    EXPECT_EQ(columns(*r0), (std::vector<int>{0, 2}));
    EXPECT_EQ(columns(q->rowind[2]), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(q->diagonals[0], 0.0);
    // Per row, l counts entries left of the diagonal column, u is the position of the first entry
    // right of it (or the entry count if none), and d is the position of the diagonal entry or -1:
    // row 0 with columns 0, 2 gives 0, 1, 0.
    mat_set_lud(q);
    EXPECT_EQ(std::vector<int>(q->l, q->l + 3), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(std::vector<int>(q->u, q->u + 3), (std::vector<int>{1, 1, 3}));
    EXPECT_EQ(std::vector<int>(q->d, q->d + 3), (std::vector<int>{0, -1, 2}));
    // And back: the entries in their own column become the diagonal.
    mat_sparse_matrix_extract_diagonals(q);
    EXPECT_EQ(q->diagonals[0], 7.0);
    EXPECT_EQ(q->diagonals[1], 0.0);
    EXPECT_EQ(q->diagonals[2], 9.0);
    // Row 0 shrinks back to column 2; row 1 had no entry in its own column, so its diagonal stays
    // 0.
    EXPECT_EQ(columns(q->rowind[0]), (std::vector<int>{2}));
    EXPECT_EQ(toDense(q), (Dense{{7, 0, 5}, {1, 0, 0}, {1, 2, 9}}));
    mat_sparse_matrix_free(q);
}

TEST(SparseMatrix, InsertDiagonalAddsToAnExistingEntry) {
    Sparse_matrix* q = fromDense({{2, 1}, {0, 0}});
    // An entry in the diagonal's own column already present.
    q->rowind[1].no_of_entries = 1;
    q->rowind[1].colind = static_cast<int*>(std::calloc(1, sizeof(int)));
    q->rowind[1].val = static_cast<double*>(std::calloc(1, sizeof(double)));
    q->rowind[1].colind[0] = 1;
    q->rowind[1].val[0] = 0.5;
    q->diagonals[1] = 1.5;
    // The diagonal 1.5 is added to that entry, giving 2.0 without a second entry in column 1; row
    // 0 gets its diagonal 2 before column 1.
    mat_sparse_matrix_insert_diagonals(q);
    EXPECT_EQ(columns(q->rowind[1]), (std::vector<int>{1}));
    EXPECT_EQ(values(q->rowind[1]), (std::vector<double>{2.0}));
    EXPECT_EQ(columns(q->rowind[0]), (std::vector<int>{0, 1}));
    mat_sparse_matrix_free(q);
}

TEST(SparseMatrix, Transpose) {
    Sparse_matrix* q = fromDense({{1, 2, 0}, {0, 3, 4}, {5, 0, 6}});
    Sparse_matrix* t = mat_sparse_matrix_transpose(q, 0);
    EXPECT_EQ(t->ord, 3u);
    EXPECT_EQ(toDense(t), (Dense{{1, 0, 5}, {2, 3, 0}, {0, 4, 6}}));
    // The transpose keeps the diagonal in diagonals: row 0 holds only old (2, 0) = 5, at column 2.
    EXPECT_EQ(columns(t->rowind[0]), (std::vector<int>{2}));
    EXPECT_EQ(columns(t->rowind[1]), (std::vector<int>{0}));
    // The transpose comes with l already set.
    ASSERT_NE(t->l, nullptr);
    mat_sparse_matrix_free(t);
    // The order follows the largest index used, and `col`.
    Sparse_matrix* small = fromDense({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    // An empty order-3 matrix with col 4 gives order 5 and with col -1 order 0, so empty rows do
    // not count towards the order.
    t = mat_sparse_matrix_transpose(small, 4);
    EXPECT_EQ(t->ord, 5u);
    mat_sparse_matrix_free(t);
    t = mat_sparse_matrix_transpose(small, -1);
    EXPECT_EQ(t->ord, 0u);
    mat_sparse_matrix_free(t);
    mat_sparse_matrix_free(small);
    // Only row 2 holds an entry (column 0): the transpose still has order 3,
    // so that the entry's new column 2 lies inside it.
    Sparse_matrix* low = fromDense({{0, 0, 0}, {0, 0, 0}, {8, 0, 0}});
    t = mat_sparse_matrix_transpose(low, 0);
    EXPECT_EQ(t->ord, 3u);
    EXPECT_EQ(toDense(t), (Dense{{0, 0, 8}, {0, 0, 0}, {0, 0, 0}}));
    mat_sparse_matrix_free(t);
    mat_sparse_matrix_free(low);
    mat_sparse_matrix_free(q);
}

TEST(SparseMatrix, ResetCheckZeroAndScalar) {
    Sparse_matrix* q = fromDense({{1, 2}, {3, 4}});
    // 1 while some value is non-zero; after the reset it gives 0.
    EXPECT_EQ(mat_sparse_matrix_check_zero(q), 1);
    // The diagonal is scaled as well as the entries.
    mat_sparse_matrix_mult_scalar(q, -0.5);
    EXPECT_EQ(toDense(q), (Dense{{-0.5, -1}, {-1.5, -2}}));
    mat_sparse_matrix_reset(q);
    EXPECT_EQ(toDense(q), (Dense{{0, 0}, {0, 0}}));
    EXPECT_EQ(q->rowind[0].no_of_entries, 1u);  // structure kept
    EXPECT_EQ(mat_sparse_matrix_check_zero(q), 0);
    mat_sparse_matrix_free(q);
}

TEST(SparseMatrix, AddMatrices) {
    Sparse_matrix* a = fromDense({{1, 2, 0}, {0, 1, 3}, {0, 0, 1}});
    Sparse_matrix* b = fromDense({{1, -2, 4}, {5, 0, 0}, {0, 0, 0}});
    // a becomes a + b entry by entry: row 0 gives (2, 0, 4), with 2 + -2 = 0 in column 1.
    mat_sparse_matrix_add_matrices(a, b);
    EXPECT_EQ(toDense(a), (Dense{{2, 0, 4}, {5, 1, 3}, {0, 0, 1}}));
    // The zero sum in column 1 is dropped; rows stay in ascending columns.
    EXPECT_EQ(columns(a->rowind[0]), (std::vector<int>{2}));
    EXPECT_EQ(columns(a->rowind[1]), (std::vector<int>{0, 2}));
    // a += -2 b: row 0 (2, 0, 4) + (-2, 4, -8) = (0, 4, -4), row 1 (5, 1, 3) + (-10, 0, 0) = (-5,
    // 1, 3).
    mat_sparse_matrix_add_mult_matrices(a, b, -2.0);
    EXPECT_EQ(toDense(a), (Dense{{0, 4, -4}, {-5, 1, 3}, {0, 0, 1}}));
    mat_sparse_matrix_free(a);
    mat_sparse_matrix_free(b);
}

TEST(SparseMatrixDeath, AddMatricesOfDifferentOrders) {
    Sparse_matrix* a = mat_sparse_matrix_new(2);
    Sparse_matrix* b = mat_sparse_matrix_new(3);
    // Adding matrices of orders 2 and 3 ends the process with status 255.
    EXPECT_EXIT(mat_sparse_matrix_add_matrices(a, b), ::testing::ExitedWithCode(255),
                "");
    mat_sparse_matrix_free(a);
    mat_sparse_matrix_free(b);
}

TEST(SparseMatrix, Mult) {
    // Off-diagonal parts only: A = [[0,1,2],[3,0,0],[0,4,0]], B = [[0,5,0],[6,0,7],[0,0,0]].
    // A * B = [[6,0,7],[0,15,0],[24,0,28]]; A * B^T = [[5,14,0],[0,18,0],[20,0,0]].
    Sparse_matrix* a = fromDense({{9, 1, 2}, {3, 9, 0}, {0, 4, 9}});
    Sparse_matrix* b = fromDense({{9, 5, 0}, {6, 9, 7}, {0, 0, 9}});
    // Flag 1 multiplies by B, flag 0 by the transpose of B; the 9s on both diagonals take no part.
    Sparse_matrix* p = mat_sparse_matrix_mult(a, b, 1);
    EXPECT_EQ(toDense(p), (Dense{{6, 0, 7}, {0, 15, 0}, {24, 0, 28}}));
    mat_sparse_matrix_free(p);
    p = mat_sparse_matrix_mult(a, b, 0);
    EXPECT_EQ(toDense(p), (Dense{{5, 14, 0}, {0, 18, 0}, {20, 0, 0}}));
    // Products that land on the main diagonal, such as 18 at (1, 1), are stored as row entries, so
    // the result's diagonals stay 0.
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(p->diagonals[i], 0.0);
    mat_sparse_matrix_free(p);
    mat_sparse_matrix_free(a);
    mat_sparse_matrix_free(b);
}

TEST(SparseMatrix, SortReduceElems) {
    FILE* fp = streamOf("4\n2 1.0\n0 2.0\n2 -0.5\n1 0.0\n2\n0 1.0\n1 -1.0\n0\n");
    Sparse_matrix* q = mat_sparse_matrix_new(3);
    ASSERT_EQ(mat_sparse_matrix_input(fp, q, 0), 0);
    // Sorting by column merges repeats by summing, 1.0 + -0.5 = 0.5 in column 2, and drops zero
    // values.
    mat_sparse_matrix_sort_reduce_elems(q);
    // Row 0 was unsorted with a repeat: sorted, column 2 summed to 0.5, the
    // zero in column 1 dropped. Row 1 was sorted: left alone, negative value too.
    EXPECT_EQ(columns(q->rowind[0]), (std::vector<int>{0, 2}));
    EXPECT_EQ(values(q->rowind[0]), (std::vector<double>{2.0, 0.5}));
    EXPECT_EQ(columns(q->rowind[1]), (std::vector<int>{0, 1}));
    EXPECT_EQ(values(q->rowind[1]), (std::vector<double>{1.0, -1.0}));
    std::fclose(fp);
    mat_sparse_matrix_free(q);
}

// ---------------------------------------------------------------------------
// Products with vectors.

TEST(SparseMatrix, VectorProducts) {
    // Q = [[-3, 1, 2], [0, -1, 1], [4, 0, -4]], p = (1, 2, 3).
    // p * Q = (1*-3 + 3*4, 1 + 2*-1, 2 + 2 + 3*-4) = (9, -1, -8);
    // without the diagonal (12, 1, 4). Q * p = (5, 1, -8); without diagonal (8, 3, 4).
    Sparse_matrix* q = fromDense({{-3, 1, 2}, {0, -1, 1}, {4, 0, -4}});
    Double_vektor* p = vec({1, 2, 3});
    Double_vektor* ph = vec({10, 10, 10});
    Double_vektor* p_before = p;
    // Computes the row vector p times Q into ph and then swaps the two pointers, so p holds the
    // result and ph the old input; flag 1 includes the diagonal, e.g. 1 * -3 + 3 * 4 = 9.
    mat_sparse_matrix_mult_vektor(q, &p, &ph, 1);
    EXPECT_EQ(ph, p_before);  // the pointers were swapped
    EXPECT_EQ(asVector(p), (std::vector<double>{9, -1, -8}));
    mat_double_vektor_free(p);
    mat_double_vektor_free(ph);

    p = vec({1, 2, 3});
    ph = vec({1, 1, 1});
    // The product is added to ph rather than written over it, which is why ph is reset before each
    // later call; flag 0 leaves out the diagonal.
    mat_sparse_matrix_vektor_mult(q, p, ph, 0);
    EXPECT_EQ(asVector(ph), (std::vector<double>{13, 2, 5}));  // p * Q without diagonal (12, 1, 4), added to (1, 1, 1)
    mat_double_vektor_reset(ph);
    // The transposed variant gives Q times p, e.g. -3 * 1 + 1 * 2 + 2 * 3 = 5 for row 0.
    mat_sparse_transposed_matrix_vektor_mult(q, p, ph, 1);
    EXPECT_EQ(asVector(ph), (std::vector<double>{5, 1, -8}));
    mat_double_vektor_reset(ph);
    mat_sparse_transposed_matrix_vektor_mult(q, p, ph, 0);
    EXPECT_EQ(asVector(ph), (std::vector<double>{8, 3, 4}));
    mat_double_vektor_reset(ph);
    // Elementwise diagonal times p: -3 * 1, -1 * 2, -4 * 3.
    mat_diagonal_vektor_mult(q, p, ph);
    EXPECT_EQ(asVector(ph), (std::vector<double>{-3, -2, -12}));
    Double_vektor* w = vec({7, 7, 7});
    // w is overwritten, its 7s discarded, with p times Q including the diagonal.
    mat_sparse_matrix_matrix_vektor_product(q, p, w);
    EXPECT_EQ(asVector(w), (std::vector<double>{9, -1, -8}));
    mat_double_vektor_free(w);
    mat_double_vektor_free(p);
    mat_double_vektor_free(ph);
    mat_sparse_matrix_free(q);
}

TEST(SparseMatrixDeath, VectorOfWrongLength) {
    Sparse_matrix* q = mat_sparse_matrix_new(2);
    Double_vektor* p = mat_double_vektor_new(3);
    Double_vektor* ph = mat_double_vektor_new(2);
    // A vector of length 3 against order 2 ends each routine with status 255.
    EXPECT_EXIT(mat_sparse_matrix_mult_vektor(q, &p, &ph, 1), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(mat_sparse_matrix_vektor_mult(q, p, ph, 1), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(mat_diagonal_vektor_mult(q, p, ph), ::testing::ExitedWithCode(255), "");
    mat_double_vektor_free(p);
    mat_double_vektor_free(ph);
    mat_sparse_matrix_free(q);
}

TEST(SparseMatrix, WrongParameterMessage) {
    Sparse_matrix* q = mat_sparse_matrix_new(2);
    Double_vektor* p = mat_double_vektor_new(3);
    Double_vektor* ph = mat_double_vektor_new(2);
    // The message goes to standard output; the child sends it to standard
    // error, where the death test sees it.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            mat_sparse_matrix_mult_vektor(q, &p, &ph, 1);
        },
        ::testing::ExitedWithCode(255),
        "^Wrong parameter in mat_sparse_matrix_mult_vektor\nSTOP EXECUTION!!\n$");
    mat_double_vektor_free(p);
    mat_double_vektor_free(ph);
    mat_sparse_matrix_free(q);
}

// ---------------------------------------------------------------------------
// Scaling.

TEST(SparseMatrix, ToP) {
    // Rates: row sums 3 and 1, alpha = 3: P = [[0, 1/3, 2/3], [0, 2/3, 1/3], [0, 0, 1]].
    Sparse_matrix* q = fromDense({{-3, 1, 2}, {0, -1, 1}, {0, 0, 0}});
    double alpha = 0;
    // P = I + Q / alpha with alpha = 3, the largest row rate: row 1 gets 1 - 1/3 = 2/3 on the
    // diagonal and 1/3 in column 2.
    EXPECT_EQ(mat_sparse_matrix_to_p(q, &alpha), 0);
    EXPECT_EQ(alpha, 3.0);
    Dense p = toDense(q);
    Dense expected{{0, 1.0 / 3, 2.0 / 3}, {0, 2.0 / 3, 1.0 / 3}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(p[i][j], expected[i][j]);  // a few roundings
    mat_sparse_matrix_free(q);
    // A negative entry returns 2 and changes nothing.
    q = fromDense({{-1, -1}, {0, 0}});
    EXPECT_EQ(mat_sparse_matrix_to_p(q, &alpha), 2);
    EXPECT_EQ(toDense(q), (Dense{{-1, -1}, {0, 0}}));
    mat_sparse_matrix_free(q);
    // No transitions at all: the identity, no division by zero.
    q = mat_sparse_matrix_new(2);
    EXPECT_EQ(mat_sparse_matrix_to_p(q, &alpha), 0);
    EXPECT_EQ(alpha, 0.0);
    EXPECT_EQ(toDense(q), (Dense{{1, 0}, {0, 1}}));
    mat_sparse_matrix_free(q);
}

TEST(SparseMatrix, Normalize) {
    Sparse_matrix* q = fromDense({{1, 3}, {0, 0}});
    // Each row is divided by its sum, 1 + 3 = 4 giving 0.25 and 0.75; with flag 1 the zero row
    // becomes a 1 on the diagonal.
    EXPECT_EQ(mat_sparse_matrix_normalize(q, 1), 0);
    EXPECT_EQ(toDense(q), (Dense{{0.25, 0.75}, {0, 1}}));
    mat_sparse_matrix_free(q);
    q = fromDense({{1, 3}, {0, 0}});
    // With flag 0 the zero row stays zero.
    EXPECT_EQ(mat_sparse_matrix_normalize(q, 0), 0);
    EXPECT_EQ(toDense(q), (Dense{{0.25, 0.75}, {0, 0}}));
    mat_sparse_matrix_free(q);
    q = fromDense({{1, -3}, {0, 0}});
    // A negative value makes normalize return 2 and change nothing.
    EXPECT_EQ(mat_sparse_matrix_normalize(q, 1), 2);
    EXPECT_EQ(toDense(q), (Dense{{1, -3}, {0, 0}}));
    mat_sparse_matrix_free(q);
}

// ---------------------------------------------------------------------------
// Building.

TEST(SparseMatrix, Extract) {
    Sparse_matrix* q = fromDense({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    // Rows 1 to 3 and columns 1 to 3, end excluded; old (1, 1) becomes the new diagonal at (0, 0).
    Sparse_matrix* s = mat_sparse_matrix_extract(q, 1, 3, 1, 3);
    EXPECT_EQ(toDense(s), (Dense{{5, 6}, {8, 9}}));
    EXPECT_EQ(s->diagonals[0], 5.0);
    mat_sparse_matrix_free(s);
    // Rows 0..1, columns 1..2: the old diagonal 5 lands off the new diagonal
    // and the old entry (0, 1) on it.
    s = mat_sparse_matrix_extract(q, 0, 2, 1, 3);
    EXPECT_EQ(toDense(s), (Dense{{2, 3}, {5, 6}}));
    EXPECT_EQ(s->diagonals[0], 2.0);
    EXPECT_EQ(s->diagonals[1], 6.0);
    mat_sparse_matrix_free(s);
    // Ranges beyond the matrix are clipped.
    s = mat_sparse_matrix_extract(q, 2, 10, -5, 10);
    EXPECT_EQ(s->ord, 3u);
    EXPECT_EQ(toDense(s), (Dense{{7, 8, 9}, {0, 0, 0}, {0, 0, 0}}));
    mat_sparse_matrix_free(s);
    mat_sparse_matrix_free(q);
}

TEST(SparseMatrix, GenIdentity) {
    // Flag 0 puts the ones in diagonals with empty rows; flag 1 stores each as a row entry in its
    // own column with zero diagonals.
    Sparse_matrix* a = mat_sparse_matrix_gen_identity(2, 0);
    EXPECT_EQ(toDense(a), (Dense{{1, 0}, {0, 1}}));
    EXPECT_EQ(a->rowind[0].no_of_entries, 0u);
    Sparse_matrix* b = mat_sparse_matrix_gen_identity(2, 1);
    EXPECT_EQ(toDense(b), (Dense{{1, 0}, {0, 1}}));
    EXPECT_EQ(b->diagonals[0], 0.0);
    EXPECT_EQ(columns(b->rowind[1]), (std::vector<int>{1}));
    mat_sparse_matrix_free(a);
    mat_sparse_matrix_free(b);
}

TEST(SparseMatrix, Bandwidth) {
    // Row 0: entry in column 3 (span with diagonal 4, without 1); row 2:
    // columns 0 and 1 (span 2, with diagonal 3).
    Sparse_matrix* q = fromDense({{1, 0, 0, 1}, {0, 1, 0, 0}, {1, 1, 1, 0}, {0, 0, 0, 1}});
    EXPECT_EQ(mat_sparse_matrix_compute_bandwidth(q, 1), 4u);
    // The result is also stored in the matrix's bandwidth field.
    EXPECT_EQ(q->bandwidth, 4u);
    EXPECT_EQ(mat_sparse_matrix_compute_bandwidth(q, 0), 2u);
    mat_sparse_matrix_free(q);
}

TEST(SparseMatrix, PermuteMatrices) {
    // perm = (2, 0, 1): old index i becomes perm[i]; new(perm[i], perm[j]) = old(i, j),
    // e.g. old (1, 2) = 4 -> (0, 1), old (2, 1) = 8 -> (1, 0).
    Sparse_matrix* m[2] = {fromDense({{1, 2, 0}, {0, 3, 4}, {5, 0, 6}}), fromDense({{0, 0, 7}, {0, 0, 0}, {0, 8, 0}})};
    const int perm[3] = {2, 0, 1};
    // The same permutation is applied to each of the two matrices and 0 is returned; old (0, 0) =
    // 1 moves to (2, 2).
    EXPECT_EQ(mat_sparse_matrix_permute_matrices(m, perm, 2), 0);
    EXPECT_EQ(toDense(m[0]), (Dense{{3, 4, 0}, {0, 6, 5}, {2, 0, 1}}));
    EXPECT_EQ(toDense(m[1]), (Dense{{0, 0, 0}, {8, 0, 0}, {0, 7, 0}}));
    EXPECT_EQ(columns(m[0]->rowind[2]), (std::vector<int>{0}));  // old (0, 1) -> (2, 0)
    const int bad[3] = {0, 0, 1};
    // A permutation that repeats 0 returns 2 and leaves the matrices as they were.
    EXPECT_EQ(mat_sparse_matrix_permute_matrices(m, bad, 2), 2);
    EXPECT_EQ(toDense(m[1]), (Dense{{0, 0, 0}, {8, 0, 0}, {0, 7, 0}}));
    mat_sparse_matrix_free(m[0]);
    mat_sparse_matrix_free(m[1]);
}

// ---------------------------------------------------------------------------
// Printing and comparison.

TEST(SparseMatrix, PrintSmallMatrixAndStructure) {
    Sparse_matrix* q = fromDense({{-1.5, 0.25}, {0, -2}});
    testing::internal::CaptureStdout();
    // Dense rows with three decimals in exponent form; the structure marks non-zeros with '*',
    // counting the diagonal with flag 1 and only row entries with flag 0.
    mat_sparse_matrix_prt_small_matrix(q);
    mat_sparse_matrix_prt_structure(q, 1);
    mat_sparse_matrix_prt_structure(q, 0);
    // Flushes the stdio buffer so the captured output holds everything printed.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "-1.500e+00 2.500e-01 \n0.000e+00 -2.000e+00 \n"
              "|**|\n| *|\n"
              "| *|\n|  |\n");
    mat_sparse_matrix_free(q);
}

TEST(SparseMatrix, Norm) {
    Sparse_matrix* a = fromDense({{1, 2}, {0, 4}});
    Sparse_matrix* b = fromDense({{1, 0}, {3, 3.5}});
    double mx = -1, sum = -1;
    // Differences a - b are 0, 2, -3 and 0.5: mx is the largest magnitude, sum the total of
    // magnitudes.
    mat_sparse_matrix_norm(a, b, &mx, &sum);
    EXPECT_EQ(mx, 3.0);   // |0 - 3|
    EXPECT_EQ(sum, 5.5);  // 0 + 2 + 3 + 0.5
    mat_sparse_matrix_free(a);
    mat_sparse_matrix_free(b);
}

TEST(SparseMatrix, OverwriteAndEliminate) {
    Sparse_matrix* a = fromDense({{1, 2}, {3, 4}});
    Sparse_matrix* b = fromDense({{5, 1e-9}, {7, 8}});
    // Values of b are copied into a's slots, so both need equal order, entry counts per row and
    // columns, as the death cases check.
    mat_sparse_matrix_overwrite(a, b);
    EXPECT_EQ(toDense(a), (Dense{{5, 1e-9}, {7, 8}}));
    // 1e-9 is below 1e-6, so the entry goes and 1 is returned; with nothing left to remove the
    // second call returns 0.
    EXPECT_EQ(mat_sparse_matrix_eliminate_small_values(a, 1e-6), 1);
    EXPECT_EQ(a->rowind[0].no_of_entries, 0u);
    EXPECT_EQ(mat_sparse_matrix_eliminate_small_values(a, 1e-6), 0);
    EXPECT_EQ(toDense(a), (Dense{{5, 0}, {7, 8}}));
    mat_sparse_matrix_free(a);
    mat_sparse_matrix_free(b);
}

// Case name, the two dense matrices to overwrite and the expected message pattern.
struct OverwriteFault {
    const char* name;
    Dense a, b;
    const char* message;
};

class SparseMatrixOverwriteDeath : public ::testing::TestWithParam<OverwriteFault> {};

TEST_P(SparseMatrixOverwriteDeath, StopsWithItsMessage) {
    Sparse_matrix* a = fromDense(GetParam().a);
    Sparse_matrix* b = fromDense(GetParam().b);
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);  // the message goes to standard output; show it to the check
            mat_sparse_matrix_overwrite(a, b);
        },
        ::testing::ExitedWithCode(255), GetParam().message);
    mat_sparse_matrix_free(a);
    mat_sparse_matrix_free(b);
}

// Order 1 against 2; row 1 with no entry against one; row 0 with column 2 against column 1 at
// position 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SparseMatrixOverwriteDeath,
    ::testing::Values(
        OverwriteFault{"Order", {{1}}, {{1, 0}, {0, 1}},
                       "^Fatal Error: Different matrix dimensions in  mat_sparse_matrix_overwrite\nSTOP EXECUTION\n$"},
        OverwriteFault{"Count", {{1, 0}, {0, 1}}, {{1, 0}, {2, 1}},
                       "^Fatal Error: Different number of non-zeros in row 1 in mat_sparse_matrix_overwrite\n"
                       "STOP EXECUTION\n$"},
        OverwriteFault{"Column", {{1, 0, 2}, {0, 1, 0}, {0, 0, 1}}, {{1, 2, 0}, {0, 1, 0}, {0, 0, 1}},
                       "^Fatal Error: Different column index in row 0 pos 0 in mat_sparse_matrix_overwrite\n"
                       "STOP EXECUTION\n$"}),
    [](const ::testing::TestParamInfo<OverwriteFault>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(SparseMatrixDeath, NormOfDifferentOrders) {
    Sparse_matrix* a = mat_sparse_matrix_new(1);
    Sparse_matrix* b = mat_sparse_matrix_new(2);
    double mx, sum;
    // Norms of matrices of different orders end the process with status 255 and a message.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            mat_sparse_matrix_norm(a, b, &mx, &sum);
        },
        ::testing::ExitedWithCode(255),
        "^Fatal Error: Different matrix dimensions in  mat_sparse_matrix_norm\nSTOP EXECUTION\n$");
    mat_sparse_matrix_free(a);
    mat_sparse_matrix_free(b);
}

// ---------------------------------------------------------------------------
// Outer products and expansion.

TEST(SparseMatrix, MatrixToVectors) {
    // (1, 2)^T (0.25, 0.75) * total: row sums (1, 2), column sums normalised
    // by the total 3: (0.25, 0.75).
    Sparse_matrix* q = fromDense({{0.25, 0.75}, {0.5, 1.5}});
    Double_vektor *pv = nullptr, *pi = nullptr;
    // Returns 1 for an outer product: pv holds the row sums 1 and 2, pi the column sums 0.75 and
    // 2.25 divided by the total 3.
    EXPECT_EQ(mat_transform_matrix_to_vector(q, &pv, &pi), 1);
    EXPECT_EQ(asVector(pv), (std::vector<double>{1, 2}));
    EXPECT_EQ(asVector(pi), (std::vector<double>{0.25, 0.75}));
    mat_double_vektor_free(pv);
    mat_double_vektor_free(pi);
    mat_sparse_matrix_free(q);
    q = fromDense({{1, 0}, {0, 1}});
    // The identity is not an outer product of two vectors, so -1; the vectors are still allocated
    // and freed.
    EXPECT_EQ(mat_transform_matrix_to_vector(q, &pv, &pi), -1);
    mat_double_vektor_free(pv);
    mat_double_vektor_free(pi);
    mat_sparse_matrix_free(q);
    q = mat_sparse_matrix_new(2);
    // An all-zero matrix gives 0.
    EXPECT_EQ(mat_transform_matrix_to_vector(q, &pv, &pi), 0);
    mat_double_vektor_free(pv);
    mat_double_vektor_free(pi);
    mat_sparse_matrix_free(q);
}

TEST(SparseMatrix, VectorsToMatrix) {
    Double_vektor* a = vec({2, 0, 1});
    Double_vektor* b = vec({0.5, 0, 3});
    // Outer product: row 0 is 2 * (0.5, 0, 3) = (1, 0, 6); its diagonal value is stored as a row
    // entry in column 0.
    Sparse_matrix* q = mat_transform_vectors_to_matrix(a, b);
    EXPECT_EQ(toDense(q), (Dense{{1, 0, 6}, {0, 0, 0}, {0.5, 0, 3}}));
    EXPECT_EQ(columns(q->rowind[0]), (std::vector<int>{0, 2}));  // only non-zero factors
    EXPECT_EQ(q->rowind[1].no_of_entries, 0u);
    mat_sparse_matrix_free(q);
    mat_double_vektor_free(a);
    mat_double_vektor_free(b);
}

TEST(SparseMatrix, ExpandMatrix) {
    // q = [[-1, 1], [0, -2]], l = 2 blocks, u = 1 copy, cols = 2: a block
    // diagonal matrix of two copies.
    Sparse_matrix* q = fromDense({{-1, 1}, {0, -2}});
    // Entry (i, j) of copy k goes to ((block * order + i) * u + k, (block * order + j) * u + k);
    // here u = 1, so the two blocks sit on the diagonal.
    Sparse_matrix* e = mat_expand_matrix(q, 2, 2, 1);
    EXPECT_EQ(toDense(e), (Dense{{-1, 1, 0, 0}, {0, -2, 0, 0}, {0, 0, -1, 1}, {0, 0, 0, -2}}));
    mat_sparse_matrix_free(e);
    // l = 1, u = 2: each row twice, columns 2 * column + copy.
    e = mat_expand_matrix(q, 2, 1, 2);
    EXPECT_EQ(toDense(e), (Dense{{-1, 0, 1, 0}, {0, -1, 0, 1}, {0, 0, -2, 0}, {0, 0, 0, -2}}));
    mat_sparse_matrix_free(e);
    mat_sparse_matrix_free(q);
}

TEST(SparseMatrix, PrintFile) {
    Sparse_matrix* q = fromDense({{-1, 1}, {0, -2}});
    FILE* out = std::tmpfile();
    // Returns 1; only the headings and one row entry are checked, not the whole text.
    EXPECT_EQ(mat_sparse_matrix_print_file(out, q), 1);
    std::string text = contentOf(out);
    EXPECT_NE(text.find("Ausgabe einer Sparse-Matrix der Ordnung 2"), std::string::npos);
    EXPECT_NE(text.find("Ausgabe eines Row-Objektes mit 1 Eintraegen\n (1, 1.000000E+00)"), std::string::npos);
    std::fclose(out);
    mat_sparse_matrix_free(q);
}

}  // namespace
