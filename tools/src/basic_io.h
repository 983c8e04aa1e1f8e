/* Reading numbers from free-form text files that may hold comments.
 *
 * Values may be separated by any mix of blanks, tabs and newlines. A "#"
 * starts a comment that runs to the end of its line; comments may stand on
 * lines of their own or behind a number. The carriage return of a CRLF line
 * end is white space too; a form feed or vertical tab ends the skipping (so
 * a "#" after one is not taken as a comment). Both tools open their input files with bg_open_input, which
 * skips a UTF-8 byte-order mark at the start of a file.
 *
 * Beside them: the names of the files of a prefix, and the usage and help
 * that both tools print. */
#ifndef APH_BASIC_IO_H
#define APH_BASIC_IO_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes of the file routines of the vector, row, sparse-matrix and
 * parameter-file modules (0 is success). APH_READ_FAILED is also what the
 * vector operations return for arguments that do not fit together. */
enum {
    APH_READ_FAILED = 7,
    APH_WRITE_FAILED = 8
};

/* Skips blanks, tabs, newlines, carriage returns (of CRLF line ends) and
 * comment lines up to the next significant character, which is left on the
 * stream. Returns `in`. */
FILE *read_comment(FILE *in);
/* read_comment, then one number in "%le". End of input, text that is not a
 * number, a number beyond the range of double ("1e999"), or a number with
 * text right after it ("1,5", "6x": anything but white space or the end of
 * the input) stops the program with the input-error lines and status 1. */
double read_double(FILE *in);
/* read_comment, then one number in "%i" (decimal, 0-octal or 0x-hex). End of
 * input, text that is not a number, or a number with text right after it
 * ("3.5" is no count) stops the program as read_double. */
int read_integer(FILE *in);
/* As read_double, but end of input (or text that is not a number, a number
 * beyond the range of double, or a number with text right after it) returns
 * 2.2250738585072014e-308. */
double readc_double(FILE *in);
/* As read_integer, but end of input (or text that is not a number, or a
 * number with text right after it) returns -2147483648. */
int readc_integer(FILE *in);
/* Prints "Error reading input file" and "stop execution!!!" and ends the
 * program with status 1. */
void input_error(void);
/* Statuses of the readers below that report a failure to their caller
 * instead of ending the program (the caller ends with the status). */
enum {
    BG_OK = 0,
    BG_INPUT_ENDED = 1, /* the input ended before a number: the status of input_error */
    BG_REFUSED = -1     /* a value was refused: the stop status (255 for the shell) */
};
/* Whether the number just scanned from `in` ends there: the next character
 * is white space or the end of the input (it is left on the stream). */
int bg_number_ended(FILE *in);
/* Scans one number in "%le" from `in` into *value: 1 when one is there and
 * within the range of double, 0 when the scan matches nothing or the number
 * lies beyond that range ("1e999", which the conversion would take as
 * infinity), so that such a number stops the readers as a word does. A
 * number too small for a double ("1e-999") is read as the conversion rounds
 * it (0 or a subnormal). */
int bg_scan_double(FILE *in, double *value);
/* Skips a UTF-8 byte-order mark (the bytes EF BB BF, which editors on
 * Windows put at the start of a text file) at the current position of `in`,
 * the start of a file just opened; anything else is left on the stream. */
void bg_skip_byte_order_mark(FILE *in);
/* fopen(name, "r") followed by bg_skip_byte_order_mark: the input files of
 * both tools are opened so. NULL when the file cannot be opened. */
FILE *bg_open_input(const char *name);
/* Prints the two input-error lines of input_error and returns BG_INPUT_ENDED. */
int bg_input_failed(void);
/* As read_integer and read_double, but a missing number gives the
 * input-error lines and BG_INPUT_ENDED instead of ending the program;
 * BG_OK with the number in *value otherwise. */
int bg_get_integer(FILE *in, int *value);
int bg_get_double(FILE *in, double *value);
/* Copies every remaining byte of `in` to `out`; always returns 0. */
int bg_copy_file(FILE *in, FILE *out);
/* The usage of a program: without arguments (argc < 2) prints `usage`, and
 * when one of the arguments argv[1] ... argv[argc - 1] is "--help" or "-h"
 * prints `usage` followed by `help`, on standard output; returns 1 when it
 * printed (the program then ends with status 0), else 0. */
int bg_usage_printed(int argc, char **argv, const char *usage, const char *help);
/* What both tools say on standard error when their standard output could
 * not be written. */
#define BG_OUTPUT_FAILED_MESSAGE "Error writing to standard output.\n"
/* 1, after BG_OUTPUT_FAILED_MESSAGE on standard error, when standard output
 * is not open at all (the shell's >&-): a file opened later would then take
 * its descriptor and receive what is printed, so the tools check it before
 * opening any. 0 otherwise. */
int bg_output_closed(void);
/* Ignores the signal of a file-size limit (SIGXFSZ) for the rest of the
 * run. Its default action ends the program in the middle of a write past
 * the process's limit (`ulimit -f`), on standard output too; ignored, the
 * write fails with EFBIG and is reported as any failed write. Both tools
 * call it first. */
void bg_ignore_file_size_signal(void);
/* Ignores the signal of a write to a pipe without a reader (SIGPIPE) for the
 * rest of the run. Its default action ends the program without a word when
 * the reader of standard output has gone (`Keldrun ... | head -c1`);
 * ignored, the write fails with EPIPE and is reported as any failed write
 * of standard output. Both tools call it first. */
void bg_ignore_pipe_signal(void);
/* Flushes standard output: 1, after BG_OUTPUT_FAILED_MESSAGE on standard
 * error, when something printed did not reach it (a full disk, a write
 * error); 0 otherwise. */
int bg_output_failed(void);
/* The exit status of a run that ends with `status`, once standard output has
 * been flushed: 1 instead of 0 when it could not be written (the message of
 * bg_output_failed said so); every other status stays. */
int bg_exit_status(int status);
/* The prefix followed by the suffix, in a new buffer of the size they need
 * (from ecalloc; the caller frees it with efree). */
char *bg_file_name(const char *prefix, const char *suffix);

/* What a number read from an input file must be: finite, and where its sign
 * matters (moments, rates, probabilities) of that sign. */
enum {
    BG_FINITE = 0,       /* any finite number */
    BG_NOT_NEGATIVE = 1, /* finite and not negative (probabilities, jump rates) */
    BG_POSITIVE = 2,     /* finite and positive (moments, rates) */
    BG_NEGATIVE = 3      /* finite and negative (diagonals of a subgenerator) */
};
/* 1 when `value`, value number `index` (counted from 1) of the vector file
 * `file`, is as `rule` asks; otherwise prints "Value INDEX of FILE is VALUE
 * but must be ..." and "STOP EXECUTION" on standard output and returns 0. */
int bg_check_vector_value(double value, int rule, const char *file, int index);
/* The same for the entry in row `row` and column `col` (both counted from 0,
 * as in the sparse matrix files) of the matrix file `file`: "Row ROW, column
 * COL of FILE is VALUE but must be ...". */
int bg_check_matrix_value(double value, int rule, const char *file, int row, int col);
/* Reads `count` values with bg_get_double into v (which has room for them),
 * each checked with bg_check_vector_value: BG_OK, BG_REFUSED after the
 * message of the first value that is not as `rule` asks (the reading stops
 * there), or BG_INPUT_ENDED after the input-error lines when the input ends
 * early. */
int bg_get_checked_values(FILE *in, double *v, int count, int rule, const char *file);
/* The same into a new array of `count` values (from ecalloc, at least one
 * entry; the caller frees it with efree), stored in *out, or NULL there when
 * the status is not BG_OK. The array grows with the values read, so that a
 * count far beyond what the file holds costs no memory before bg_get_double
 * meets the end of the file. */
int bg_get_checked_vector(FILE *in, int count, int rule, const char *file, double **out);
/* As bg_get_checked_vector, but an input that ends early ends the program
 * as read_double; returns the array, or NULL after the message of a value
 * that is refused. */
double *bg_read_checked_vector(FILE *in, int count, int rule, const char *file);

#ifdef __cplusplus
}
#endif

#endif
