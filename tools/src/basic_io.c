/* Reading numbers from free-form text files that may hold comments. */
#define _POSIX_C_SOURCE 200809L
#include "basic_io.h"

#include <errno.h>
#include <fcntl.h>
#include <float.h>
#include <limits.h>
#include <math.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ememory.h"

/* Consumes the rest of a comment line, its newline included, whatever its
 * length and whatever bytes it holds (a zero byte included), up to a newline
 * or the end of input. */
static void skip_comment_line(FILE *in)
{
    int c;
    do
        c = getc(in);
    while (c != EOF && c != '\n');
}

FILE *read_comment(FILE *in)
{
    for (;;) {
        int c = getc(in);
        if (c == EOF)
            return in;
        /* The carriage return of a CRLF line end is white space too, so
         * that a comment line after it is still skipped. */
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == '#') {
            skip_comment_line(in);
            continue;
        }
        ungetc(c, in);
        return in;
    }
}

int bg_input_failed(void)
{
    printf("Error reading input file\n");
    printf("stop execution!!!\n\n");
    return BG_INPUT_ENDED;
}

int bg_output_closed(void)
{
    if (fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF)
        return 0;
    fputs(BG_OUTPUT_FAILED_MESSAGE, stderr);
    return 1;
}

void bg_ignore_file_size_signal(void)
{
    signal(SIGXFSZ, SIG_IGN);
}

void bg_ignore_pipe_signal(void)
{
    signal(SIGPIPE, SIG_IGN);
}

int bg_output_failed(void)
{
    /* fflush reports the write that fails now, ferror one that failed when
     * an earlier line filled the buffer. */
    int failed = fflush(stdout) != 0;
    if (ferror(stdout))
        failed = 1;
    if (failed)
        fputs(BG_OUTPUT_FAILED_MESSAGE, stderr);
    return failed;
}

int bg_exit_status(int status)
{
    if (bg_output_failed() && status == 0)
        return 1;
    return status;
}

/* Ends the program after the input-error lines have been printed. */
static void end_after_input_error(void)
{
    exit(bg_exit_status(BG_INPUT_ENDED));
}

void input_error(void)
{
    bg_input_failed();
    end_after_input_error();
}

int bg_number_ended(FILE *in)
{
    int c = getc(in);
    if (c == EOF)
        return 1;
    ungetc(c, in);
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int bg_scan_double(FILE *in, double *value)
{
    /* The C library converts as strtod does: a number beyond the range of
     * double gives HUGE_VAL of its sign and sets errno to ERANGE (so does a
     * number too small, with a result that is not infinite). The text
     * "inf" gives infinity without ERANGE; the callers' checks refuse it. */
    errno = 0;
    if (fscanf(in, "%le", value) != 1)
        return 0;
    return !(errno == ERANGE && isinf(*value));
}

void bg_skip_byte_order_mark(FILE *in)
{
    static const int mark[3] = {0xEF, 0xBB, 0xBF};
    int got[3];
    int n = 0;
    while (n < 3) {
        int c = getc(in);
        if (c == EOF)
            break;
        got[n++] = c;
        if (c != mark[n - 1])
            break;
    }
    if (n == 3 && got[2] == mark[2])
        return;
    /* No mark: the bytes read go back, the last first (the C library takes
     * back more than the one byte the standard promises). */
    while (n > 0)
        ungetc(got[--n], in);
}

FILE *bg_open_input(const char *name)
{
    FILE *in = fopen(name, "r");
    if (in != NULL)
        bg_skip_byte_order_mark(in);
    return in;
}

int bg_get_double(FILE *in, double *value)
{
    read_comment(in);
    /* A scan that matches nothing would leave the value meaningless; it
     * counts as the end of the input, and so does a number beyond the range
     * of double. So does a number with text right after it ("1,5", "6x"),
     * of which the scan would take only the start. */
    if (!bg_scan_double(in, value) || !bg_number_ended(in))
        return bg_input_failed();
    return BG_OK;
}

int bg_get_integer(FILE *in, int *value)
{
    read_comment(in);
    /* "3.5" or "3x" where a count belongs is no count. */
    if (fscanf(in, "%i", value) != 1 || !bg_number_ended(in))
        return bg_input_failed();
    return BG_OK;
}

double read_double(FILE *in)
{
    double value = 0.0;
    if (bg_get_double(in, &value) != BG_OK)
        end_after_input_error();
    return value;
}

int read_integer(FILE *in)
{
    int value = 0;
    if (bg_get_integer(in, &value) != BG_OK)
        end_after_input_error();
    return value;
}

double readc_double(FILE *in)
{
    double value = 0.0;
    read_comment(in);
    /* Text that is not a number, or a number with text right after it, is
     * treated as the end of the readable input. */
    if (!bg_scan_double(in, &value) || !bg_number_ended(in))
        return DBL_MIN;
    return value;
}

int readc_integer(FILE *in)
{
    int value = 0;
    read_comment(in);
    if (fscanf(in, "%i", &value) != 1 || !bg_number_ended(in))
        return INT_MIN;
    return value;
}

int bg_copy_file(FILE *in, FILE *out)
{
    char c;
    while (fscanf(in, "%c", &c) == 1)
        fprintf(out, "%c", c);
    return 0;
}

int bg_usage_printed(int argc, char **argv, const char *usage, const char *help)
{
    if (argc < 2) {
        printf("%s", usage);
        return 1;
    }
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            printf("%s%s", usage, help);
            return 1;
        }
    return 0;
}

char *bg_file_name(const char *prefix, const char *suffix)
{
    size_t lp = strlen(prefix), ls = strlen(suffix);
    char *name = (char *)ecalloc(lp + ls + 1, 1);
    memcpy(name, prefix, lp);
    memcpy(name + lp, suffix, ls + 1);
    return name;
}

static int value_fits(double value, int rule)
{
    if (!isfinite(value))
        return 0;
    switch (rule) {
    case BG_NOT_NEGATIVE: return value >= 0.0;
    case BG_POSITIVE: return value > 0.0;
    case BG_NEGATIVE: return value < 0.0;
    default: return 1;
    }
}

static const char *rule_text(int rule)
{
    switch (rule) {
    case BG_NOT_NEGATIVE: return "finite and not negative";
    case BG_POSITIVE: return "finite and positive";
    case BG_NEGATIVE: return "finite and negative";
    default: return "finite";
    }
}

int bg_check_vector_value(double value, int rule, const char *file, int index)
{
    if (value_fits(value, rule))
        return 1;
    printf("Value %i of %s is %.3e but must be %s\nSTOP EXECUTION\n", index, file, value, rule_text(rule));
    return 0;
}

int bg_check_matrix_value(double value, int rule, const char *file, int row, int col)
{
    if (value_fits(value, rule))
        return 1;
    printf("Row %i, column %i of %s is %.3e but must be %s\nSTOP EXECUTION\n", row, col, file, value,
           rule_text(rule));
    return 0;
}

/* Values number first + 1 ... first + count of the file into v: a status. */
static int read_checked_from(FILE *in, double *v, int count, int rule, const char *file, int first)
{
    for (int k = 0; k < count; k++) {
        int status = bg_get_double(in, &v[k]);
        if (status != BG_OK)
            return status;
        if (!bg_check_vector_value(v[k], rule, file, first + k + 1))
            return BG_REFUSED;
    }
    return BG_OK;
}

int bg_get_checked_values(FILE *in, double *v, int count, int rule, const char *file)
{
    return read_checked_from(in, v, count, rule, file, 0);
}

/* Room for this many values is taken at first; it doubles as they come. */
#define FIRST_CAPACITY 1024

int bg_get_checked_vector(FILE *in, int count, int rule, const char *file, double **out)
{
    int capacity = count < 1 ? 1 : count < FIRST_CAPACITY ? count : FIRST_CAPACITY;
    double *v = ecalloc((size_t)capacity, sizeof(double));
    int done = 0;
    *out = NULL;
    while (done < count) {
        int status;
        if (done == capacity) {
            capacity = capacity > count / 2 ? count : 2 * capacity;
            v = erealloc(v, (size_t)capacity * sizeof(double));
        }
        status = read_checked_from(in, v + done, capacity - done, rule, file, done);
        if (status != BG_OK) {
            efree(v);
            return status;
        }
        done = capacity;
    }
    *out = v;
    return BG_OK;
}

double *bg_read_checked_vector(FILE *in, int count, int rule, const char *file)
{
    double *v = NULL;
    if (bg_get_checked_vector(in, count, rule, file, &v) == BG_INPUT_ENDED)
        end_after_input_error();
    return v;
}
