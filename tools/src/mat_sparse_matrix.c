/* Square sparse matrices held row by row, with the diagonal apart. */
#include "mat_sparse_matrix.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "basic_io.h"
#include "ememory.h"

/* ---- row helpers ------------------------------------------------------- */

/* Releases the entries of a row, leaving it empty. */
static void row_release(Row *r)
{
    /* The pointers and the count are reset after freeing, so a later row_release or row_allocate
       on the same row does not free these arrays again. */
    efree(r->colind);
    efree(r->val);
    r->colind = NULL;
    r->val = NULL;
    r->no_of_entries = 0;
}

/* Gives a row n zero-filled entries, releasing the old ones. */
static void row_allocate(Row *r, unsigned int n)
{
    /* Old entries are always dropped first; n = 0 leaves the row empty with null arrays. */
    row_release(r);
    if (n > 0) {
        r->no_of_entries = n;
        r->colind = ecalloc(n, sizeof(int));
        r->val = ecalloc(n, sizeof(double));
    }
}

/* Room for this many entries of a row is taken at first when it is read; it
 * doubles as they come. */
#define ROW_FIRST_CAPACITY 1024

/* Gives a row of n > 0 entries n2 >= n, the new ones zero-filled. */
static void row_grow(Row *r, unsigned int n2)
{
    unsigned int n = r->no_of_entries;
    /* erealloc keeps the first n entries; the memsets zero only the n2 - n added ones. */
    r->colind = erealloc(r->colind, (size_t)n2 * sizeof(int));
    r->val = erealloc(r->val, (size_t)n2 * sizeof(double));
    memset(r->colind + n, 0, (size_t)(n2 - n) * sizeof(int));
    memset(r->val + n, 0, (size_t)(n2 - n) * sizeof(double));
    r->no_of_entries = n2;
}

/* Replaces the entries of a row by copies of the given arrays. */
static void row_assign(Row *r, unsigned int n, const int *cols, const double *vals)
{
    /* cols and vals must hold n entries each and must not be the row's own arrays, which
       row_allocate frees first. */
    row_allocate(r, n);
    for (unsigned int k = 0; k < n; k++) {
        r->colind[k] = cols[k];
        r->val[k] = vals[k];
    }
}

/* One entry while a row is rebuilt; `pos` keeps equal columns in order. */
typedef struct {
    int col;
    double val;
    size_t pos;
} Entry;

static int entry_compare(const void *a, const void *b)
{
    const Entry *x = a, *y = b;
    if (x->col != y->col)
        return x->col < y->col ? -1 : 1;
    /* qsort is not stable; comparing pos for equal columns keeps their original order, so repeated
       columns are summed in a fixed order and the floating result does not depend on the sort. */
    return x->pos < y->pos ? -1 : (x->pos > y->pos ? 1 : 0);
}

/* Sorts the entries by column, sums repeated columns and stores the result in
 * the row, keeping an entry only when keep(column, sum) says so. */
static void row_store_merged(Row *r, Entry *e, size_t n, int (*keep)(int, double))
{
    qsort(e, n, sizeof(Entry), entry_compare);
    /* Merged entries are compacted into e itself: out never passes k, so no entry is overwritten
       before it is read. */
    size_t out = 0;
    for (size_t k = 0; k < n;) {
        int col = e[k].col;
        double sum = 0.0;
        while (k < n && e[k].col == col)
            sum += e[k++].val;
        /* Example with keep_non_zero: columns 3, 1, 3 with values 2, 5, -2 sort to (1, 5), (3, 2),
           (3, -2), sum to column 1: 5 and column 3: 0, and the row becomes the single entry 1: 5. */
        if (keep(col, sum)) {
            e[out].col = col;
            e[out].val = sum;
            out++;
        }
    }
    /* The row's old arrays are freed here, so callers copy the row into e before calling. */
    row_allocate(r, (unsigned int)out);
    for (size_t k = 0; k < out; k++) {
        r->colind[k] = e[k].col;
        r->val[k] = e[k].val;
    }
}

static int keep_non_zero(int col, double sum)
{
    (void)col;
    /* Only an exact 0.0 sum is dropped; tiny sums stay. */
    return sum != 0.0;
}

static int keep_positive(int col, double sum)
{
    /* Drops entries with a negative column and sums of 0 or below, so negative values vanish as
       well. */
    return col >= 0 && sum > 0.0;
}

/* Row i of q as a dense array of ord values (diagonal included). */
static void dense_row(const Sparse_matrix *q, unsigned int i, double *dense)
{
    for (unsigned int j = 0; j < q->ord; j++)
        dense[j] = 0.0;
    /* The diagonal and any row entry in column i add up in one slot, and columns outside 0 to
       ord-1 are skipped; dense must hold ord values. */
    dense[i] += q->diagonals[i];
    const Row *r = &q->rowind[i];
    for (unsigned int k = 0; k < r->no_of_entries; k++)
        if (r->colind[k] >= 0 && (unsigned int)r->colind[k] < q->ord)
            dense[r->colind[k]] += r->val[k];
}

/* Largest entry count of the rows of q. */
static unsigned int max_row_entries(const Sparse_matrix *q)
{
    /* Buffers sized from this can hold any single row of q. */
    unsigned int m = 0;
    for (unsigned int i = 0; i < q->ord; i++)
        if (q->rowind[i].no_of_entries > m)
            m = q->rowind[i].no_of_entries;
    return m;
}

static void stop_execution(const char *message)
{
    printf("%s", message);
    fflush(stdout);
    /* Ends the whole program with status -1; no caller gets control back. */
    exit(-1);
}

/* ---- creation, input, output ------------------------------------------ */

Sparse_matrix *mat_sparse_matrix_new(unsigned int anzahl)
{
    /* A zero-filled record: order 0 leaves diagonals and rowind null, and l, u and d start null
       for any order until mat_set_lud fills them. */
    Sparse_matrix *q = ecalloc(1, sizeof(Sparse_matrix));
    if (anzahl > 0) {
        q->ord = anzahl;
        q->diagonals = ecalloc(anzahl, sizeof(double));
        q->rowind = ecalloc(anzahl, sizeof(Row));
    }
    return q;
}

int mat_sparse_matrix_free(Sparse_matrix *q)
{
    if (q == NULL)
        return 0;
    /* rowind is null for an order-0 matrix, hence the test before the rows are released. */
    if (q->rowind != NULL)
        for (unsigned int i = 0; i < q->ord; i++)
            row_release(&q->rowind[i]);
    efree(q->rowind);
    efree(q->diagonals);
    efree(q->l);
    efree(q->u);
    efree(q->d);
    efree(q);
    return 0;
}

/* Reads an entry count: a non-negative decimal number. A sign "-" is
 * rejected here, because "%u" would turn it into a huge count. */
static int read_count(FILE *fp, unsigned int *count)
{
    read_comment(fp);
    /* fscanf with " " skips white space and returns EOF only when the input has ended. */
    if (fscanf(fp, " ") == EOF)
        return APH_READ_FAILED;
    int c = getc(fp);
    if (c == EOF)
        return APH_READ_FAILED;
    /* The first character is peeked and put back, so a leading minus sign is refused without being
       consumed. */
    ungetc(c, fp);
    if (c == '-')
        return APH_READ_FAILED;
    /* bg_number_ended refuses text glued to the number, as in 12x. */
    if (fscanf(fp, "%u", count) != 1 || !bg_number_ended(fp))
        return APH_READ_FAILED;
    return 0;
}

int mat_sparse_matrix_input(FILE *fp, Sparse_matrix *q, short read_diag)
{
    if (fp == NULL || q == NULL)
        return APH_READ_FAILED;
    for (unsigned int i = 0; i < q->ord; i++) {
        unsigned int count = 0;
        if (read_count(fp, &count) != 0)
            return APH_READ_FAILED;
        /* The diagonal is read only when read_diag is exactly 1; for any other value the diagonals
           keep what they held. */
        if (read_diag == 1) {
            read_comment(fp);
            if (!bg_scan_double(fp, &q->diagonals[i]) || !bg_number_ended(fp))
                return APH_READ_FAILED;
        }
        Row *r = &q->rowind[i];
        /* The count is known to be true only once the entries are read: the
         * row grows with them. */
        row_allocate(r, count < ROW_FIRST_CAPACITY ? count : ROW_FIRST_CAPACITY);
        for (unsigned int k = 0; k < count; k++) {
            if (k == r->no_of_entries)
                row_grow(r, r->no_of_entries > count / 2 ? count : 2 * r->no_of_entries);
            read_comment(fp);
            if (fscanf(fp, "%i", &r->colind[k]) != 1 || !bg_number_ended(fp) ||
                !bg_scan_double(fp, &r->val[k]) || !bg_number_ended(fp))
                return APH_READ_FAILED;
            /* Every column must lie in 0 to ord-1; one entry out of range fails the whole read. */
            if (r->colind[k] < 0 || (unsigned int)r->colind[k] >= q->ord)
                return APH_READ_FAILED;
        }
    }
    return 0;
}

int mat_sparse_matrix_output(FILE *fp, const Sparse_matrix *q, short write_diag)
{
    if (fp == NULL || q == NULL)
        return APH_WRITE_FAILED;
    for (unsigned int i = 0; i < q->ord; i++) {
        /* The same layout mat_sparse_matrix_input reads: count, the diagonal when write_diag is 1,
           then one line per entry; both sides need the same flag. */
        fprintf(fp, "%i", (int)q->rowind[i].no_of_entries);
        if (write_diag == 1)
            fprintf(fp, " %.15e\n", q->diagonals[i]);
        else
            fprintf(fp, "\n");
        mat_row_output(fp, &q->rowind[i]);
    }
    return 0;
}

/* ---- structure --------------------------------------------------------- */

void mat_sparse_matrix_set_diagonals(Sparse_matrix *q, short negative)
{
    if (q == NULL)
        return;
    for (unsigned int i = 0; i < q->ord; i++) {
        double sum = 0.0;
        const Row *r = &q->rowind[i];
        for (unsigned int k = 0; k < r->no_of_entries; k++)
            sum += r->val[k];
        /* With negative set, every row including its diagonal sums to 0: entries 2 and 3 give
           diagonal -5. The old diagonal is replaced, not added to. */
        q->diagonals[i] = negative != 0 ? -sum : sum;
    }
}

unsigned int mat_sparse_matrix_non_zeros(Sparse_matrix *q)
{
    if (q == NULL)
        return 0;
    unsigned int count = 0;
    for (unsigned int i = 0; i < q->ord; i++)
        count += q->rowind[i].no_of_entries;
    /* Diagonals are not counted, only stored row entries, including any whose value is 0; the
       total is also kept in n_of_nonzeros. */
    q->n_of_nonzeros = count;
    return count;
}

static int *copy_ints(const int *src, unsigned int n)
{
    /* A null source or length 0 gives null, so a copy has l, u and d only where q had them. */
    if (src == NULL || n == 0)
        return NULL;
    int *dst = ecalloc(n, sizeof(int));
    memcpy(dst, src, n * sizeof(int));
    return dst;
}

Sparse_matrix *mat_sparse_matrix_copy(const Sparse_matrix *q)
{
    if (q == NULL)
        return NULL;
    Sparse_matrix *c = mat_sparse_matrix_new(q->ord);
    for (unsigned int i = 0; i < q->ord; i++) {
        c->diagonals[i] = q->diagonals[i];
        /* Rows are copied entry for entry in stored order, so sortedness and repeated columns
           carry over. */
        row_assign(&c->rowind[i], q->rowind[i].no_of_entries, q->rowind[i].colind,
                   q->rowind[i].val);
    }
    c->n_of_nonzeros = q->n_of_nonzeros;
    c->bandwidth = q->bandwidth;
    c->diagmax = q->diagmax;
    c->diagmin = q->diagmin;
    c->active = q->active;
    /* l, u and d are copied as they are, not recomputed from the rows. */
    c->l = copy_ints(q->l, q->ord);
    c->u = copy_ints(q->u, q->ord);
    c->d = copy_ints(q->d, q->ord);
    return c;
}

void mat_set_lud(Sparse_matrix *q)
{
    if (q == NULL || q->ord == 0)
        return;
    /* Arrays already present are reused and must hold ord values. */
    if (q->l == NULL)
        q->l = ecalloc(q->ord, sizeof(int));
    if (q->u == NULL)
        q->u = ecalloc(q->ord, sizeof(int));
    if (q->d == NULL)
        q->d = ecalloc(q->ord, sizeof(int));
    for (unsigned int i = 0; i < q->ord; i++) {
        const Row *r = &q->rowind[i];
        int n = (int)r->no_of_entries;
        /* n means none found: l is the first position with column at least i, u the first with
           column above i, d the position of column i or -1. For row 2 with columns 0, 2, 5 this
           gives l 1, u 2, d 1; for row 3 with the same columns l 2, u 2, d -1. They split a row
           into lower, diagonal and upper parts only when its columns ascend. */
        int l = n, u = n, d = -1;
        for (int k = 0; k < n; k++) {
            int col = r->colind[k];
            if (l == n && col >= (int)i)
                l = k;
            if (u == n && col > (int)i)
                u = k;
            if (d < 0 && col == (int)i)
                d = k;
        }
        q->l[i] = l;
        q->u[i] = u;
        q->d[i] = d;
    }
}

Sparse_matrix *mat_sparse_matrix_transpose(const Sparse_matrix *q, int col)
{
    if (q == NULL)
        return NULL;
    /* col is a lower bound for the largest index; -1 lets the matrix alone decide. */
    int largest = col;
    for (unsigned int i = 0; i < q->ord; i++) {
        const Row *r = &q->rowind[i];
        if ((q->diagonals[i] != 0.0 || r->no_of_entries > 0) && (int)i > largest)
            largest = (int)i;
        for (unsigned int k = 0; k < r->no_of_entries; k++)
            if (r->colind[k] > largest)
                largest = r->colind[k];
    }
    /* The order is one more than the largest index among rows with a diagonal or entries and all
       columns: with col -1, a 3-by-3 matrix whose only content is row 0 with column 1 gives order
       2, so the transpose can be smaller than q. */
    unsigned int order = largest < 0 ? 0 : (unsigned int)largest + 1;
    Sparse_matrix *t = mat_sparse_matrix_new(order);
    if (order > 0) {
        /* A counting pass sizes each row of t; fill is then reset and reused as the next insert
           position of each row. */
        unsigned int *fill = ecalloc(order, sizeof(unsigned int));
        for (unsigned int i = 0; i < q->ord; i++) {
            const Row *r = &q->rowind[i];
            for (unsigned int k = 0; k < r->no_of_entries; k++)
                if (r->colind[k] >= 0)
                    fill[r->colind[k]]++;
        }
        for (unsigned int j = 0; j < order; j++) {
            row_allocate(&t->rowind[j], fill[j]);
            fill[j] = 0;
        }
        /* Source rows are visited in ascending order, so every row of t gets its columns in
           ascending order, which makes the l, u and d set below meaningful. */
        for (unsigned int i = 0; i < q->ord; i++) {
            const Row *r = &q->rowind[i];
            for (unsigned int k = 0; k < r->no_of_entries; k++) {
                int j = r->colind[k];
                if (j < 0)
                    continue;
                Row *tr = &t->rowind[j];
                tr->colind[fill[j]] = (int)i;
                tr->val[fill[j]] = r->val[k];
                fill[j]++;
            }
        }
        efree(fill);
        /* A smaller order only leaves out rows whose diagonal is 0, so no non-zero diagonal is
           lost. */
        for (unsigned int i = 0; i < q->ord && i < order; i++)
            t->diagonals[i] = q->diagonals[i];
    }
    /* The statistics fields are taken over from q as they are, not recomputed for t. */
    t->n_of_nonzeros = q->n_of_nonzeros;
    t->bandwidth = q->bandwidth;
    t->diagmax = q->diagmax;
    t->diagmin = q->diagmin;
    t->active = q->active;
    mat_set_lud(t);
    return t;
}

double mat_sparse_matrix_max_elem(const Sparse_matrix *q)
{
    double m = 0.0;
    if (q == NULL)
        return m;
    for (unsigned int i = 0; i < q->ord; i++) {
        if (fabs(q->diagonals[i]) > m)
            m = fabs(q->diagonals[i]);
        const Row *r = &q->rowind[i];
        for (unsigned int k = 0; k < r->no_of_entries; k++)
            if (fabs(r->val[k]) > m)
                m = fabs(r->val[k]);
    }
    return m;
}

void mat_sparse_matrix_insert_diagonals(Sparse_matrix *q)
{
    if (q == NULL)
        return;
    for (unsigned int i = 0; i < q->ord; i++) {
        double dv = q->diagonals[i];
        /* Zero diagonals are left out; no column-i entry is added for them. */
        if (dv == 0.0)
            continue;
        Row *r = &q->rowind[i];
        unsigned int n = r->no_of_entries, pos = 0;
        /* Finds the first column at least i, which is the right slot only when the row's columns
           ascend. */
        while (pos < n && r->colind[pos] < (int)i)
            pos++;
        if (pos < n && r->colind[pos] == (int)i) {
            /* An existing column-i entry has the diagonal added to it. */
            r->val[pos] += dv;
        } else {
            int *cols = ecalloc(n + 1, sizeof(int));
            double *vals = ecalloc(n + 1, sizeof(double));
            /* k runs to n inclusive so that pos = n appends at the end. Example: columns 0, 3 in
               row 2 with diagonal -4 become columns 0, 2, 3 with -4 in the middle. */
            for (unsigned int k = 0, o = 0; k <= n; k++) {
                if (k == pos) {
                    cols[o] = (int)i;
                    vals[o++] = dv;
                }
                if (k < n) {
                    cols[o] = r->colind[k];
                    vals[o++] = r->val[k];
                }
            }
            efree(r->colind);
            efree(r->val);
            r->colind = cols;
            r->val = vals;
            r->no_of_entries = n + 1;
        }
        /* Cleared so that the value is held only once, in the row. */
        q->diagonals[i] = 0.0;
    }
}

void mat_sparse_matrix_extract_diagonals(Sparse_matrix *q)
{
    if (q == NULL)
        return;
    for (unsigned int i = 0; i < q->ord; i++) {
        Row *r = &q->rowind[i];
        /* dv starts at 0, so the old diagonal is replaced by the sum of all column-i entries
           rather than added to, and a row without such an entry gets diagonal 0. */
        double dv = 0.0;
        unsigned int out = 0;
        for (unsigned int k = 0; k < r->no_of_entries; k++) {
            if (r->colind[k] == (int)i) {
                dv += r->val[k];
            } else {
                r->colind[out] = r->colind[k];
                r->val[out++] = r->val[k];
            }
        }
        q->diagonals[i] = dv;
        /* The row is compacted in place; its arrays keep their old size when entries remain and
           are freed when none do. */
        if (out < r->no_of_entries) {
            if (out == 0)
                row_release(r);
            else
                r->no_of_entries = out;
        }
    }
}

double mat_sparse_matrix_max_diagonal(const Sparse_matrix *q)
{
    double m = 0.0;
    if (q == NULL)
        return m;
    for (unsigned int i = 0; i < q->ord; i++)
        if (fabs(q->diagonals[i]) > m)
            m = fabs(q->diagonals[i]);
    return m;
}

void mat_sparse_matrix_reset(Sparse_matrix *q)
{
    if (q == NULL)
        return;
    /* The structure stays; only the values become 0. */
    for (unsigned int i = 0; i < q->ord; i++) {
        q->diagonals[i] = 0.0;
        Row *r = &q->rowind[i];
        for (unsigned int k = 0; k < r->no_of_entries; k++)
            r->val[k] = 0.0;
    }
}

int mat_sparse_matrix_check_zero(const Sparse_matrix *q)
{
    if (q == NULL)
        return 0;
    for (unsigned int i = 0; i < q->ord; i++) {
        /* Returns 1 only when no stored value, diagonals included, is exactly 0; an order-0 matrix
           gives 1 and a null one 0. */
        if (q->diagonals[i] == 0.0)
            return 0;
        const Row *r = &q->rowind[i];
        for (unsigned int k = 0; k < r->no_of_entries; k++)
            if (r->val[k] == 0.0)
                return 0;
    }
    return 1;
}

/* ---- arithmetic --------------------------------------------------------- */

void mat_sparse_matrix_add_mult_matrices(Sparse_matrix *q1, const Sparse_matrix *q2, double s)
{
    if (q1 == NULL || q2 == NULL || q1->ord != q2->ord)
        stop_execution("Fatal error try to add matrices with different dimensions\n");
    for (unsigned int i = 0; i < q1->ord; i++) {
        /* Diagonals are added directly; the rows are merged below. */
        q1->diagonals[i] += s * q2->diagonals[i];
        Row *r1 = &q1->rowind[i];
        const Row *r2 = &q2->rowind[i];
        /* Example with s = 2: q1 entries 0: 1 and 2: 4 plus the q2 entry 2: -2 give 0: 1 and 2: 0,
           and the zero is dropped. */
        size_t n = (size_t)r1->no_of_entries + r2->no_of_entries;
        if (n == 0)
            continue;
        Entry *e = ecalloc(n, sizeof(Entry));
        size_t m = 0;
        for (unsigned int k = 0; k < r1->no_of_entries; k++, m++) {
            e[m].col = r1->colind[k];
            e[m].val = r1->val[k];
            /* q1's entries get the lower pos, so for a shared column its value comes first in the
               sum. */
            e[m].pos = m;
        }
        for (unsigned int k = 0; k < r2->no_of_entries; k++, m++) {
            e[m].col = r2->colind[k];
            e[m].val = s * r2->val[k];
            e[m].pos = m;
        }
        /* Every row with any entries comes out sorted with no repeated columns, even when q2's row
           was empty. */
        row_store_merged(r1, e, n, keep_non_zero);
        efree(e);
    }
}

void mat_sparse_matrix_add_matrices(Sparse_matrix *q1, const Sparse_matrix *q2)
{
    mat_sparse_matrix_add_mult_matrices(q1, q2, 1.0);
}

Sparse_matrix *mat_sparse_matrix_mult(const Sparse_matrix *q1, const Sparse_matrix *qi, int trans)
{
    if (q1 == NULL || qi == NULL)
        return NULL;
    /* Row i of the result is the sum over k of q1(i, k) times row k of b,
     * where b is qi for the ordinary product and its transpose otherwise. */
    Sparse_matrix *b = trans > 0 ? (Sparse_matrix *)qi : mat_sparse_matrix_transpose(qi, -1);
    unsigned int order = q1->ord;
    Sparse_matrix *c = mat_sparse_matrix_new(order);
    if (order > 0) {
        double *acc = ecalloc(order, sizeof(double));
        /* acc and used form a dense scatter of one result row; they are cleared while it is
           gathered, ready for the next row. */
        char *used = ecalloc(order, sizeof(char));
        int *cols = ecalloc(order, sizeof(int));
        double *vals = ecalloc(order, sizeof(double));
        for (unsigned int i = 0; i < order; i++) {
            const Row *r = &q1->rowind[i];
            /* Only row entries take part: the diagonals of q1 and b are never read, and the
               result's diagonals stay 0. */
            for (unsigned int k = 0; k < r->no_of_entries; k++) {
                int kk = r->colind[k];
                /* Columns of q1 outside b's rows, and products landing outside the order, are
                   skipped. */
                if (kk < 0 || (unsigned int)kk >= b->ord)
                    continue;
                const Row *br = &b->rowind[kk];
                for (unsigned int m = 0; m < br->no_of_entries; m++) {
                    int j = br->colind[m];
                    if (j < 0 || (unsigned int)j >= order)
                        continue;
                    acc[j] += r->val[k] * br->val[m];
                    used[j] = 1;
                }
            }
            unsigned int n = 0;
            for (unsigned int j = 0; j < order; j++) {
                /* An entry is kept only when it was touched and its sum is not exactly 0; the j
                   loop stores them in ascending column order. */
                if (used[j] && acc[j] != 0.0) {
                    cols[n] = (int)j;
                    vals[n++] = acc[j];
                }
                acc[j] = 0.0;
                used[j] = 0;
            }
            row_assign(&c->rowind[i], n, cols, vals);
        }
        efree(acc);
        efree(used);
        efree(cols);
        efree(vals);
    }
    /* Only the transposed copy is owned here; qi is never freed. */
    if (b != qi)
        mat_sparse_matrix_free(b);
    return c;
}

void mat_sparse_matrix_sort_reduce_elems(Sparse_matrix *q)
{
    if (q == NULL)
        return;
    for (unsigned int i = 0; i < q->ord; i++) {
        Row *r = &q->rowind[i];
        int needs = 0;
        /* A row whose columns already strictly ascend with none negative is left alone, including
           any zero or negative values. */
        for (unsigned int k = 0; k < r->no_of_entries && !needs; k++)
            if (r->colind[k] < 0 || (k > 0 && r->colind[k] <= r->colind[k - 1]))
                needs = 1;
        if (!needs)
            continue;
        Entry *e = ecalloc(r->no_of_entries, sizeof(Entry));
        for (unsigned int k = 0; k < r->no_of_entries; k++) {
            e[k].col = r->colind[k];
            e[k].val = r->val[k];
            e[k].pos = k;
        }
        /* Rebuilt rows are sorted, with repeated columns summed and entries with a negative column
           or a sum of 0 or below dropped. */
        row_store_merged(r, e, r->no_of_entries, keep_positive);
        efree(e);
    }
}

int mat_sparse_matrix_print_file(FILE *fp, const Sparse_matrix *v)
{
    if (v == NULL) {
        fprintf(fp, "Sparse_matrix ist leer\n");
        return 1;
    }
    fprintf(fp, "\nAusgabe einer Sparse-Matrix der Ordnung %i\n", (int)v->ord);
    /* The stored fields are printed as they are; nothing is recomputed here. */
    fprintf(fp, "Anzahl Nicht-Nullen %i, Bandbreite %i, aktiv %i\n", (int)v->n_of_nonzeros,
            (int)v->bandwidth, (int)v->active);
    fprintf(fp, "Groesstes Diagonalelement %E, kleinstes Diagonalelement %E\n", v->diagmax,
            v->diagmin);
    for (unsigned int i = 0; i < v->ord; i++) {
        fprintf(fp, "Zeile %i, Diagonale %E", (int)i, v->diagonals[i]);
        mat_row_print_file(fp, &v->rowind[i]);
    }
    fprintf(fp, "Ende der Matrix \n");
    return 1;
}

/* ---- products with vectors --------------------------------------------- */

/* Stops the program unless q and the vectors fit together: every vector
 * present and as long as the order, every column inside the matrix. */
static void check_vector_arguments(const Sparse_matrix *q, const Double_vektor *a,
                                   const Double_vektor *b, const char *function)
{
    /* Every column is checked too, which takes a pass over all entries on each call; null
       arguments always fail, which callers use to force a stop. */
    int ok = q != NULL && a != NULL && b != NULL && a->no_of_entries == q->ord
             && b->no_of_entries == q->ord;
    for (unsigned int i = 0; ok && i < q->ord; i++) {
        const Row *r = &q->rowind[i];
        for (unsigned int k = 0; k < r->no_of_entries; k++)
            if (r->colind[k] < 0 || (unsigned int)r->colind[k] >= q->ord)
                ok = 0;
    }
    if (!ok) {
        printf("Wrong parameter in %s\nSTOP EXECUTION!!\n", function);
        fflush(stdout);
        /* exit(-1) ends the program; no error is returned. */
        exit(-1);
    }
}

/* ph += p * q (row vector times matrix). */
static void add_row_vector_product(const Sparse_matrix *q, const double *p, double *ph, short diag)
{
    for (unsigned int i = 0; i < q->ord; i++) {
        const Row *r = &q->rowind[i];
        /* Scatters p[i] times row i into ph, so ph[j] gains p[i] q(i, j) and ph grows by p Q.
           Example: p = (1, 2) and a single entry q(1, 0) = 3 add 6 to ph[0]. */
        for (unsigned int k = 0; k < r->no_of_entries; k++)
            ph[r->colind[k]] += p[i] * r->val[k];
        if (diag != 0)
            ph[i] += p[i] * q->diagonals[i];
    }
}

void mat_sparse_matrix_mult_vektor(const Sparse_matrix *q, Double_vektor **p, Double_vektor **ph,
                                   short diag)
{
    /* The same vector for p and ph would be cleared before being read, so it is refused together
       with null pointers. */
    if (p == NULL || ph == NULL || *p == *ph)
        check_vector_arguments(NULL, NULL, NULL, "mat_sparse_matrix_mult_vektor");
    check_vector_arguments(q, *p, *ph, "mat_sparse_matrix_mult_vektor");
    /* ph is cleared, so the result is p Q alone rather than added. */
    mat_double_vektor_reset(*ph);
    add_row_vector_product(q, (*p)->vektor, (*ph)->vektor, diag);
    /* The pointers swap: *p now holds the product and *ph the old input, which the next call may
       overwrite. */
    Double_vektor *swap = *p;
    *p = *ph;
    *ph = swap;
}

void mat_diagonal_vektor_mult(const Sparse_matrix *q, const Double_vektor *p, Double_vektor *ph)
{
    check_vector_arguments(q, p, ph, "mat_diagonal_vektor_mult");
    /* Adds the diagonal part only; ph is not cleared. */
    for (unsigned int i = 0; i < q->ord; i++)
        ph->vektor[i] += p->vektor[i] * q->diagonals[i];
}

void mat_sparse_matrix_vektor_mult(const Sparse_matrix *q, const Double_vektor *p,
                                   Double_vektor *ph, short diag)
{
    check_vector_arguments(q, p, ph, "mat_sparse_matrix_vektor_mult");
    /* Adds to ph without clearing it first. */
    add_row_vector_product(q, p->vektor, ph->vektor, diag);
}

void mat_sparse_transposed_matrix_vektor_mult(const Sparse_matrix *q, const Double_vektor *p,
                                              Double_vektor *ph, short diag)
{
    check_vector_arguments(q, p, ph, "mat_sparse_transposed_matrix_vektor_mult");
    /* Row i is dotted with p, so ph grows by Q p, the column-vector product, whereas the other
       routines form the row-vector product. */
    for (unsigned int i = 0; i < q->ord; i++) {
        const Row *r = &q->rowind[i];
        double sum = diag != 0 ? q->diagonals[i] * p->vektor[i] : 0.0;
        for (unsigned int k = 0; k < r->no_of_entries; k++)
            sum += r->val[k] * p->vektor[r->colind[k]];
        ph->vektor[i] += sum;
    }
}

void mat_sparse_matrix_matrix_vektor_product(const Sparse_matrix *q, const Double_vektor *v,
                                             Double_vektor *w)
{
    check_vector_arguments(q, v, w, "mat_sparse_matrix_matrix_vektor_product");
    /* Equal pointers are refused only after the first check, which already stops on nulls; the
       diagonal is always included. */
    if (v == w)
        check_vector_arguments(NULL, NULL, NULL, "mat_sparse_matrix_matrix_vektor_product");
    mat_double_vektor_reset(w);
    add_row_vector_product(q, v->vektor, w->vektor, 1);
}

/* ---- scaling ------------------------------------------------------------ */

int mat_sparse_matrix_to_p(Sparse_matrix *q, double *alpha)
{
    if (q == NULL)
        return 2;
    double a = 0.0;
    /* First pass: a becomes the largest row-entry sum, diagonals left out. A negative entry
       returns 2 before anything has changed. */
    for (unsigned int i = 0; i < q->ord; i++) {
        const Row *r = &q->rowind[i];
        double sum = 0.0;
        for (unsigned int k = 0; k < r->no_of_entries; k++) {
            if (r->val[k] < 0.0)
                return 2;
            sum += r->val[k];
        }
        if (sum > a)
            a = sum;
    }
    /* alpha receives a even when it is 0. */
    if (alpha != NULL)
        *alpha = a;
    for (unsigned int i = 0; i < q->ord; i++) {
        Row *r = &q->rowind[i];
        if (a == 0.0) {
            /* No transitions at all: every state stays where it is. */
            q->diagonals[i] = 1.0;
            continue;
        }
        double sum = 0.0;
        for (unsigned int k = 0; k < r->no_of_entries; k++) {
            sum += r->val[k];
            r->val[k] /= a;
        }
        /* Old diagonals are replaced: entries 2 and 3 with a = 10 become 0.2 and 0.3 with diagonal
           0.5, so every row sums to 1, and the row with the largest sum gets diagonal 0 up to
           rounding. */
        q->diagonals[i] = 1.0 - sum / a;
    }
    return 0;
}

int mat_sparse_matrix_normalize(Sparse_matrix *q, short diag)
{
    if (q == NULL)
        return 2;
    for (unsigned int i = 0; i < q->ord; i++) {
        /* Every value is checked before any row is scaled, so a return of 2 leaves q unchanged. */
        if (q->diagonals[i] < 0.0)
            return 2;
        const Row *r = &q->rowind[i];
        for (unsigned int k = 0; k < r->no_of_entries; k++)
            if (r->val[k] < 0.0)
                return 2;
    }
    for (unsigned int i = 0; i < q->ord; i++) {
        Row *r = &q->rowind[i];
        /* The sum includes the diagonal: diagonal 1 with entries 1 and 2 becomes 0.25, with
           entries 0.25 and 0.5. */
        double sum = q->diagonals[i];
        for (unsigned int k = 0; k < r->no_of_entries; k++)
            sum += r->val[k];
        if (sum == 0.0) {
            /* An all-zero row gets diagonal 1 only when diag is exactly 1; otherwise it stays all
               zero. */
            if (diag == 1)
                q->diagonals[i] = 1.0;
            continue;
        }
        /* 1e-50 is far below the spacing of doubles near 1, so only a sum of exactly 1.0 skips the
           division. */
        if (fabs(sum - 1.0) > 1e-50) {
            q->diagonals[i] /= sum;
            for (unsigned int k = 0; k < r->no_of_entries; k++)
                r->val[k] /= sum;
        }
    }
    return 0;
}

void mat_sparse_matrix_mult_scalar(Sparse_matrix *q, double s)
{
    if (q == NULL)
        return;
    for (unsigned int i = 0; i < q->ord; i++) {
        q->diagonals[i] *= s;
        Row *r = &q->rowind[i];
        for (unsigned int k = 0; k < r->no_of_entries; k++)
            r->val[k] *= s;
    }
}

/* ---- building ----------------------------------------------------------- */

static int clip(int v, unsigned int ord)
{
    /* Bounds any index to 0 to ord, so the half-open ranges below stay inside the matrix. */
    if (v < 0)
        return 0;
    if ((unsigned int)v > ord)
        return (int)ord;
    return v;
}

Sparse_matrix *mat_sparse_matrix_extract(const Sparse_matrix *q, int row_start, int row_stop,
                                         int col_start, int col_stop)
{
    if (q == NULL)
        return NULL;
    int rs = clip(row_start, q->ord), re = clip(row_stop, q->ord);
    int cs = clip(col_start, q->ord), ce = clip(col_stop, q->ord);
    int rows = re > rs ? re - rs : 0, cols = ce > cs ? ce - cs : 0;
    /* The extract is square with the larger side: rows 2 to 4 and columns 1 to 4 give order 3,
       with its third row empty. */
    unsigned int order = (unsigned int)(rows > cols ? rows : cols);
    Sparse_matrix *s = mat_sparse_matrix_new(order);
    if (order == 0)
        return s;
    /* The +1 leaves room for the old diagonal joining a row's entries. */
    int *bc = ecalloc((size_t)max_row_entries(q) + 1, sizeof(int));
    double *bv = ecalloc((size_t)max_row_entries(q) + 1, sizeof(double));
    for (int r = 0; r < rows; r++) {
        unsigned int i = (unsigned int)(rs + r);
        const Row *src = &q->rowind[i];
        unsigned int n = 0;
        double diag = 0.0;
        /* The old diagonal, when its column lies in the range. */
        if ((int)i >= cs && (int)i < ce && q->diagonals[i] != 0.0) {
            int c = (int)i - cs;
            /* A value landing in local column r goes to the extract's diagonal: with rows from 2
               and columns from 1, source row 2, column 1 becomes the diagonal, while source row
               2's own diagonal becomes the entry in column 1. */
            if (c == r)
                diag += q->diagonals[i];
            else {
                bc[n] = c;
                bv[n++] = q->diagonals[i];
            }
        }
        for (unsigned int k = 0; k < src->no_of_entries; k++) {
            int j = src->colind[k];
            if (j < cs || j >= ce)
                continue;
            int c = j - cs;
            if (c == r)
                diag += src->val[k];
            else {
                bc[n] = c;
                bv[n++] = src->val[k];
            }
        }
        s->diagonals[r] = diag;
        /* Entries keep source order with the old diagonal first, so the row need not ascend. */
        row_assign(&s->rowind[r], n, bc, bv);
    }
    efree(bc);
    efree(bv);
    return s;
}

Sparse_matrix *mat_sparse_matrix_gen_identity(unsigned int ord, short in_row)
{
    Sparse_matrix *q = mat_sparse_matrix_new(ord);
    for (unsigned int i = 0; i < ord; i++) {
        /* With in_row exactly 1 the ones are stored as column-i row entries and the diagonals stay
           0; any other value puts them in the diagonals. */
        if (in_row == 1) {
            row_allocate(&q->rowind[i], 1);
            q->rowind[i].colind[0] = (int)i;
            q->rowind[i].val[0] = 1.0;
        } else {
            q->diagonals[i] = 1.0;
        }
    }
    return q;
}

unsigned int mat_sparse_matrix_compute_bandwidth(Sparse_matrix *q, short diag)
{
    if (q == NULL)
        return 0;
    unsigned int width = 0;
    for (unsigned int i = 0; i < q->ord; i++) {
        const Row *r = &q->rowind[i];
        /* hi < lo marks an empty span; with diag set the span starts at i. */
        int lo = 0, hi = -1;
        if (diag != 0) {
            lo = (int)i;
            hi = (int)i;
        }
        for (unsigned int k = 0; k < r->no_of_entries; k++) {
            int c = r->colind[k];
            if (hi < lo) {
                lo = c;
                hi = c;
            }
            if (c < lo)
                lo = c;
            if (c > hi)
                hi = c;
        }
        /* The width is the span from the lowest to the highest column plus one: row 3 with columns
           1 and 5 gives 5; a row with no entries adds nothing unless diag is set, and then gives
           1. */
        if (hi >= lo && (unsigned int)(hi - lo + 1) > width)
            width = (unsigned int)(hi - lo + 1);
    }
    q->bandwidth = width;
    return width;
}

int mat_sparse_matrix_permute_matrices(Sparse_matrix **matrices, const int *perm, int n)
{
    if (matrices == NULL || perm == NULL || n < 0)
        return 2;
    /* All matrices and the permutation are checked before any matrix is changed, so a return of 2
       leaves every one as it was. */
    for (int m = 0; m < n; m++) {
        const Sparse_matrix *q = matrices[m];
        if (q == NULL)
            return 2;
        if (q->ord == 0)
            continue;
        char *seen = ecalloc(q->ord, sizeof(char));
        int ok = 1;
        for (unsigned int i = 0; i < q->ord && ok; i++) {
            /* perm must map 0 to ord-1 onto itself with no repeats, for each matrix's ord. */
            if (perm[i] < 0 || (unsigned int)perm[i] >= q->ord || seen[perm[i]])
                ok = 0;
            else
                seen[perm[i]] = 1;
        }
        for (unsigned int i = 0; i < q->ord && ok; i++) {
            const Row *r = &q->rowind[i];
            for (unsigned int k = 0; k < r->no_of_entries; k++)
                if (r->colind[k] < 0 || (unsigned int)r->colind[k] >= q->ord)
                    ok = 0;
        }
        efree(seen);
        if (!ok)
            return 2;
    }
    for (int m = 0; m < n; m++) {
        Sparse_matrix *q = matrices[m];
        Sparse_matrix *p = mat_sparse_matrix_new(q->ord);
        for (unsigned int i = 0; i < q->ord; i++) {
            const Row *r = &q->rowind[i];
            /* Row i moves to row perm[i] and every column j becomes perm[j]: with perm (2, 0, 1)
               the entry (0, 1) moves to (2, 0). */
            unsigned int ni = (unsigned int)perm[i];
            p->diagonals[ni] = q->diagonals[i];
            if (r->no_of_entries == 0)
                continue;
            Entry *e = ecalloc(r->no_of_entries, sizeof(Entry));
            for (unsigned int k = 0; k < r->no_of_entries; k++) {
                e[k].col = perm[r->colind[k]];
                e[k].val = r->val[k];
                e[k].pos = k;
            }
            /* Remapped columns are sorted, ties keep their stored order, and repeated columns are
               not merged. */
            qsort(e, r->no_of_entries, sizeof(Entry), entry_compare);
            Row *pr = &p->rowind[ni];
            row_allocate(pr, r->no_of_entries);
            for (unsigned int k = 0; k < r->no_of_entries; k++) {
                pr->colind[k] = e[k].col;
                pr->val[k] = e[k].val;
            }
            efree(e);
        }
        p->n_of_nonzeros = q->n_of_nonzeros;
        p->bandwidth = q->bandwidth;
        p->diagmax = q->diagmax;
        p->diagmin = q->diagmin;
        p->active = q->active;
        /* l, u and d are rebuilt only when q had at least one of them. */
        if (q->l != NULL || q->u != NULL || q->d != NULL)
            mat_set_lud(p);
        /* The old matrix is freed and replaced in the array, so any other pointer to it becomes
           invalid. */
        mat_sparse_matrix_free(q);
        matrices[m] = p;
    }
    return 0;
}

/* ---- printing and comparison -------------------------------------------- */

void mat_sparse_matrix_prt_small_matrix(const Sparse_matrix *q)
{
    if (q == NULL || q->ord == 0)
        return;
    double *dense = ecalloc(q->ord, sizeof(double));
    char *present = ecalloc(q->ord, sizeof(char));
    for (unsigned int i = 0; i < q->ord; i++) {
        /* Each row is expanded densely, with diagonal and column-i entries summed, and printed to
           stdout with three decimals; the output grows with ord squared. */
        dense_row(q, i, dense);
        for (unsigned int j = 0; j < q->ord; j++)
            present[j] = 0;
        present[i] = 1;
        const Row *r = &q->rowind[i];
        for (unsigned int k = 0; k < r->no_of_entries; k++)
            if (r->colind[k] >= 0 && (unsigned int)r->colind[k] < q->ord)
                present[r->colind[k]] = 1;
        for (unsigned int j = 0; j < q->ord; j++) {
            if (present[j])
                printf("%.3e ", dense[j]);
            else
                printf("0.000e+00 ");
        }
        printf("\n");
    }
    efree(dense);
    efree(present);
}

void mat_sparse_matrix_prt_structure(const Sparse_matrix *q, short diag)
{
    if (q == NULL || q->ord == 0)
        return;
    double *dense = ecalloc(q->ord, sizeof(double));
    for (unsigned int i = 0; i < q->ord; i++) {
        dense_row(q, i, dense);
        /* With diag 0 the diagonal is taken out again, so column i shows a star only for a
           non-zero row entry there. */
        if (diag == 0)
            dense[i] -= q->diagonals[i];
        printf("|");
        for (unsigned int j = 0; j < q->ord; j++)
            printf(dense[j] != 0.0 ? "*" : " ");
        printf("|\n");
    }
    efree(dense);
}

void mat_sparse_matrix_norm(const Sparse_matrix *q1, const Sparse_matrix *q2, double *max_norm,
                            double *sum_norm)
{
    if (q1 == NULL || q2 == NULL || q1->ord != q2->ord)
        stop_execution("Fatal Error: Different matrix dimensions in  mat_sparse_matrix_norm\n"
                       "STOP EXECUTION\n");
    double mx = 0.0, sum = 0.0;
    if (q1->ord > 0) {
        double *a = ecalloc(q1->ord, sizeof(double));
        double *b = ecalloc(q1->ord, sizeof(double));
        for (unsigned int i = 0; i < q1->ord; i++) {
            /* Rows are compared densely with diagonal and column-i entries summed, so diagonal 3
               and a row entry (i, i) of 3 count as equal; the cost grows with ord squared. */
            dense_row(q1, i, a);
            dense_row(q2, i, b);
            for (unsigned int j = 0; j < q1->ord; j++) {
                double d = fabs(a[j] - b[j]);
                sum += d;
                if (d > mx)
                    mx = d;
            }
        }
        efree(a);
        efree(b);
    }
    if (max_norm != NULL)
        *max_norm = mx;
    if (sum_norm != NULL)
        *sum_norm = sum;
}

void mat_sparse_matrix_overwrite(Sparse_matrix *q1, const Sparse_matrix *q2)
{
    if (q1 == NULL || q2 == NULL || q1->ord != q2->ord)
        stop_execution("Fatal Error: Different matrix dimensions in  mat_sparse_matrix_overwrite\n"
                       "STOP EXECUTION\n");
    /* The whole structure is checked before any value is copied: every row needs the same count
       and the same column at each position, or the program stops. */
    for (unsigned int i = 0; i < q1->ord; i++) {
        Row *r1 = &q1->rowind[i];
        const Row *r2 = &q2->rowind[i];
        if (r1->no_of_entries != r2->no_of_entries) {
            printf("Fatal Error: Different number of non-zeros in row %i in "
                   "mat_sparse_matrix_overwrite\n", (int)i);
            stop_execution("STOP EXECUTION\n");
        }
        for (unsigned int k = 0; k < r1->no_of_entries; k++) {
            if (r1->colind[k] != r2->colind[k]) {
                printf("Fatal Error: Different column index in row %i pos %i in "
                       "mat_sparse_matrix_overwrite\n", (int)i, (int)k);
                stop_execution("STOP EXECUTION\n");
            }
        }
    }
    for (unsigned int i = 0; i < q1->ord; i++) {
        /* Only values are copied; q1's arrays and structure stay as they are. */
        q1->diagonals[i] = q2->diagonals[i];
        Row *r1 = &q1->rowind[i];
        for (unsigned int k = 0; k < r1->no_of_entries; k++)
            r1->val[k] = q2->rowind[i].val[k];
    }
}

int mat_sparse_matrix_eliminate_small_values(Sparse_matrix *q, double threshold)
{
    int changed = 0;
    if (q == NULL)
        return changed;
    for (unsigned int i = 0; i < q->ord; i++) {
        Row *r = &q->rowind[i];
        unsigned int out = 0;
        for (unsigned int k = 0; k < r->no_of_entries; k++) {
            /* Diagonals are never touched; row entries below threshold in absolute value are
               dropped, exact zeros included when threshold is positive. */
            if (fabs(r->val[k]) < threshold)
                continue;
            r->colind[out] = r->colind[k];
            r->val[out++] = r->val[k];
        }
        /* A row that loses every entry is freed; others keep their arrays at the old size. */
        if (out < r->no_of_entries) {
            changed = 1;
            if (out == 0)
                row_release(r);
            else
                r->no_of_entries = out;
        }
    }
    return changed;
}

/* ---- outer products ------------------------------------------------------- */

int mat_transform_matrix_to_vector(const Sparse_matrix *p1, Double_vektor **pv, Double_vektor **pi)
{
    /* -1 for null arguments, before anything is allocated; otherwise both vectors belong to the
       caller whatever the result. */
    if (p1 == NULL || pv == NULL || pi == NULL)
        return -1;
    unsigned int n = p1->ord;
    Double_vektor *rows = mat_double_vektor_new(n);
    Double_vektor *cols = mat_double_vektor_new(n);
    *pv = rows;
    *pi = cols;
    if (n == 0)
        return 0;
    double *dense = ecalloc(n, sizeof(double));
    double total = 0.0;
    for (unsigned int i = 0; i < n; i++) {
        dense_row(p1, i, dense);
        for (unsigned int j = 0; j < n; j++) {
            /* rows collects the row sums and cols the column sums of the full matrix, diagonals
               included. */
            rows->vektor[i] += dense[j];
            cols->vektor[j] += dense[j];
        }
        total += rows->vektor[i];
    }
    int result = 0;
    /* Column sums are scaled to add up to 1, and the matrix is an outer product when every value
       equals its row sum times its scaled column sum. Example: rows (1, 2) and (2, 4) give row
       sums 3 and 6, column sums 3 and 6, total 9, scaled 1/3 and 2/3, and 3 times 1/3 gives back
       1, so the result is 1. */
    if (total != 0.0) {
        for (unsigned int j = 0; j < n; j++)
            cols->vektor[j] /= total;
        result = 1;
        /* The 1e-50 tolerance allows almost no rounding difference; any mismatch gives -1. */
        for (unsigned int i = 0; i < n && result == 1; i++) {
            dense_row(p1, i, dense);
            for (unsigned int j = 0; j < n; j++)
                if (fabs(dense[j] - rows->vektor[i] * cols->vektor[j]) > 1e-50)
                    result = -1;
        }
    } else {
        /* With total 0 the result is 0 for an all-zero matrix and -1 otherwise, as for two rows
           summing to 1 and -1. */
        for (unsigned int i = 0; i < n && result == 0; i++) {
            dense_row(p1, i, dense);
            for (unsigned int j = 0; j < n; j++)
                if (dense[j] != 0.0)
                    result = -1;
        }
    }
    efree(dense);
    return result;
}

Sparse_matrix *mat_transform_vectors_to_matrix(const Double_vektor *p1, const Double_vektor *p2)
{
    if (p1 == NULL || p2 == NULL)
        return NULL;
    /* The order is the longer length; a zero p1 entry leaves its row empty, a zero p2 entry leaves
       its column out, and the diagonals stay 0 with the column-i product kept as a row entry. */
    unsigned int order = p1->no_of_entries > p2->no_of_entries ? p1->no_of_entries
                                                               : p2->no_of_entries;
    Sparse_matrix *q = mat_sparse_matrix_new(order);
    unsigned int nz = 0;
    for (unsigned int j = 0; j < p2->no_of_entries; j++)
        if (p2->vektor[j] != 0.0)
            nz++;
    for (unsigned int i = 0; i < p1->no_of_entries; i++) {
        if (p1->vektor[i] == 0.0 || nz == 0)
            continue;
        Row *r = &q->rowind[i];
        row_allocate(r, nz);
        unsigned int k = 0;
        /* Columns are stored in ascending order. */
        for (unsigned int j = 0; j < p2->no_of_entries; j++) {
            if (p2->vektor[j] == 0.0)
                continue;
            r->colind[k] = (int)j;
            r->val[k++] = p1->vektor[i] * p2->vektor[j];
        }
    }
    return q;
}

Sparse_matrix *mat_expand_matrix(const Sparse_matrix *q, int cols, int l, int u)
{
    if (q == NULL || l <= 0 || u <= 0)
        return NULL;
    /* The order is l times u times ord, computed in size_t; above 0x7fffffff NULL is returned
       before anything is allocated. */
    size_t order = (size_t)l * (size_t)u * q->ord;
    if (order > 0x7fffffffu)
        return NULL;
    Sparse_matrix *e = mat_sparse_matrix_new((unsigned int)order);
    int *bc = ecalloc((size_t)max_row_entries(q) + 1, sizeof(int));
    double *bv = ecalloc((size_t)max_row_entries(q) + 1, sizeof(double));
    for (int block = 0; block < l; block++) {
        for (unsigned int i = 0; i < q->ord; i++) {
            const Row *r = &q->rowind[i];
            for (int copy = 0; copy < u; copy++) {
                /* Entry (i, j) of block b and copy c goes to row u(i + ord b) + c and column u(j +
                   cols b) + c: with u 2 and block 0, the entry (1, 0) becomes (2, 0) and (3, 1). */
                size_t row = (size_t)u * (i + (size_t)q->ord * block) + copy;
                unsigned int n = 0;
                for (unsigned int k = 0; k < r->no_of_entries; k++) {
                    long long c = (long long)u * ((long long)r->colind[k] + (long long)cols * block)
                                  + copy;
                    /* Columns outside the new order are dropped, so a large cols shift can leave
                       later blocks without entries. */
                    if (c < 0 || (size_t)c >= order)
                        continue;
                    bc[n] = (int)c;
                    bv[n++] = r->val[k];
                }
                /* Every copy row takes the diagonal of its source row. */
                e->diagonals[row] = q->diagonals[i];
                row_assign(&e->rowind[row], n, bc, bv);
            }
        }
    }
    efree(bc);
    efree(bv);
    return e;
}
