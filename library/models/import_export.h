// Readers and writers of the plain-text matrix and vector files exchanged with
// the APH tools, and the reader of tolvane hyper-Erlang result files.
//
// Vector text format: an optional header line, the length n, then n lines of
// one value each.
//
// Sparse row-wise text format of one square matrix of order n: header lines
// (as written: the number of matrices in the file, a count h of further header
// numbers, h numbers, then the order n), then for each row a count line (the
// number k of entries listed for the row, optionally followed by the diagonal
// value after one or more blanks) and k entry lines "column value" (columns
// counted from 0). Unlisted entries are 0; a later entry for the same
// position overwrites an earlier one, also the diagonal of the count line.
//
//   ".d0_out" (Keldrun)      1, empty, 0, n, empty   read with header false
//   ".d0_vok" (Varnholt)     1, 1, 0, n              read with header true
//   ".pi_out" (Keldrun)      n, values               read with header false
//   ".pi_vok" (Varnholt)     1, n, values            read with header true
//   ".map_acorr" (dunmere)   2, 1, 0, n, then the index line 0, the rows of D0
//                            (diagonal on the count lines), the index line 1
//                            and the rows of D1 (every non-zero entry listed)
//
// Lines end with LF or CRLF (the carriage return belongs to the line end),
// and a UTF-8 byte-order mark at the start of a file is skipped. The readers
// look at significant lines only: a line trimmed of blanks and tabs that is
// neither empty nor starts with "#". Count and entry lines are split at runs
// of blanks and tabs, as the APH tools read them. Numbers are converted with
// toInt and toDouble (text without a leading number gives 0; text after a
// number is ignored).
//
// Failures throw Exception from module "import_export": "Cannot open file.",
// and "Parse error." for a malformed entry line, for a file that ends where a
// significant line is still expected and for a negative order, length or
// entry count. A value that is no finite number is refused wherever a number
// stands, naming the file and the line, in the words of the model readers
// (entryRefusal): one spelled "nan", "inf" or "infinity" (any case, signed
// or not) with "The entry 'nan' on line 3 of m.pi_out is not a number.", and
// one beyond the range of double ("1e999", "-2e308") with "The entry '1e999'
// on line 3 of m.pi_out is not within the range of numbers.". An order or
// length of 0 is refused by the Matrix constructor ("Invalid value for
// number of rows or cols."), an entry column outside the matrix by its index
// check ("Invalid row or col index.").
#ifndef TARVEX_IMPORT_EXPORT_H
#define TARVEX_IMPORT_EXPORT_H

#include <string>

#include "foundation/matrix.h"
#include "foundation/misc_string.h"

namespace tarvex {

class Dist;

namespace import {

// One n x n matrix; the header flag false skips two significant header lines
// (files with h = 0), true skips three (files with h = 1). With `nonNumbers`
// given, it receives the tally of the numbers read (order, counts, diagonal
// values, columns and entries) whose text does not begin with one (each read
// as 0) and of the lines with text after the numbers read from them (also a
// count line with more than a count and a diagonal); values that are no
// finite number are refused, not tallied.
tarvex::Matrix import_sparse_matrix(std::string file, bool header, NonNumbers* nonNumbers = nullptr);

// A column vector; the header flag true skips one significant line first.
// `nonNumbers` as for the matrix (the length and the values).
tarvex::Vector import_sparse_vector(std::string file, bool header, NonNumbers* nonNumbers = nullptr);

// Reads a tolvane result file and returns the fitted hyper-Erlang
// distribution (the caller owns and deletes it). Four marker lines, matched
// exactly (no trimming), announce the data: the branch count m on the next
// line, then m lines each of phase counts, rates and branch probabilities.
// The data lines are collected (a tab read as a blank, so that blanks and
// tabs alike separate the numbers of a line) and handed to loadDistribution
// as a "hypererlang" parameter set, which checks and rescales them (and
// refuses an entry that is not wholly a number, as in any model file). A
// branch count that is not wholly a whole number is refused in the same way;
// a block cut short by the end of the file, or a negative branch count, is
// "Parse error.".
tarvex::Dist* import_tolvane(std::string file);

}  // namespace import

namespace io_export {

// The text of one matrix in the sparse row-wise format. With header the text
// starts with the lines 1, 1, 0 and the number of rows. Listed per row: the
// non-zero entries (a NaN counts as non-zero) off the diagonal in ascending
// columns; type 1 lists the diagonal like any other entry; type 2 writes the
// diagonal after the count, also when it is 0. Numbers in the stream's
// default notation (6 significant digits).
std::string export_sparse_matrix(tarvex::Matrix m, bool header, int type);

// The two-matrix layout of ".map_acorr": the lines 2, 1, 0, the order and 0,
// the rows of d0 as type 2, the line 1, the rows of d1 as type 1.
std::string export_sparse_matrices(tarvex::Matrix d0, tarvex::Matrix d1);

}  // namespace io_export

}  // namespace tarvex

#endif
