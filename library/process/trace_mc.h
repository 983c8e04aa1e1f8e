// A multi-class (marked) trace: values that carry a class label, for example
// inter-arrival times of requests labelled by their kind. It supplies the
// per-class raw moments and lag-1 joint moments that the MMAP fit takes as its
// targets. Not a Process.
//
// Text form: a first line (the element count, dropped unread on reading), then
// one element per line as "label value". Lines end with LF or CRLF. On
// reading, empty lines, lines of only blanks and tabs and lines starting with
// "#" are skipped; a line is split at runs of blanks and tabs alike: two or
// more pieces give label piece 0 and the value of piece 1 (the rest is
// ignored), one piece gives label "class1" and its value. Values are read as formatted stream
// extraction reads them and written with 6 significant digits. A value whose
// text does not begin with a number reads as 0 and is counted
// (getNonNumbers); so is a line with text after its value's number (in its
// piece or after it), and a number beyond the range of double ("1e999"),
// which reads as the largest double of its sign.
//
// Binary form: records of 16 bytes (a trailing partial record is ignored):
//   byte 0       operation: r/R sets the current operation to "r", w/W to "w",
//                any other byte keeps it (initially empty)
//   byte 3       address kind: L gives "LBA", C "CHS", S "SCSI", else nothing
//   bytes 12-15  timestamp, unsigned 32-bit, most significant byte first
// The label is the current operation followed by this record's address kind
// ("wLBA"). The value is the timestamp minus the previous record's, in
// unsigned 32-bit arithmetic (a wrapped counter still gives the forward
// distance); the first record has the value 0.
//
// A file that cannot be opened or read completely prints "error: couldn't
// open FILE" and ends the program with exit status 255; a file that cannot be
// written completely prints "Cannot write the file "FILE": REASON." (the
// cause, as misc_file.h's cannotWriteMessage words it) and ends the program
// with status 255 as well. A file that is written is replaced as a whole, so
// one that fails keeps its previous content.
//
// Statistics, with N elements e_k = (x_k, c_k):
//   getMoments(n):      entry p of "ALL" and of class c_k accumulates x_k^p for
//                       k = 0 .. N - 2, divided by N - 1 (not by the class count)
//   getJointMoments(n): entry (i, j) of "ALL" and of class c_k accumulates
//                       x_k^i x_(k+1)^j for k = 0 .. N - 3, divided by N - 2
// Orders run from 0 to n. A class labelled "ALL" shares the overall entry and
// is counted twice there. A trace of 0, 1 or 2 elements gives NaN entries for
// both statistics. With a unit exponent u both take the values in the unit
// 2^u, x_k 2^-u, before any power is formed: the moment of order p is then
// exactly 2^-pu times that of the values, the joint moment of orders (i, j)
// 2^-(i+j)u times, but without the overflow or underflow that high orders of
// large or small values would meet on the way in the unit 1.
#ifndef TARVEX_TRACE_MC_H
#define TARVEX_TRACE_MC_H

#include <map>
#include <string>
#include <vector>

#include "foundation/misc_string.h"

namespace tarvex {

// The key of the statistics of all elements in getMoments and getJointMoments.
inline constexpr const char* kMCTraceAllLabel = "ALL";

struct MCTElement {
    double value = 0.0;
    std::string label;
};

class MCTrace {
public:
    MCTrace();
    MCTrace(std::string file, bool binary);

    // Clears the elements, then reads binary records (true) or text (false).
    void load(std::string file, bool binary);
    // The values of the last text file loaded that did not begin with a
    // number and gave 0, and the lines with text after their value's number,
    // lines counted from 1 with the first line.
    const NonNumbers& getNonNumbers() const { return nonNumbers; }
    // Writes the text form.
    void save(std::string file);

    unsigned int getSize() const;
    // A copy of e_i; i >= N throws "Invalid trace element." (module trace_mc).
    MCTElement getElement(unsigned int i) const;
    void addElement(MCTElement e);

    // Per class and for "ALL": raw moments of orders 0 to n, of the values in
    // the unit 2^unitExponent.
    std::map<std::string, std::vector<double> > getMoments(unsigned int n, int unitExponent = 0);
    // Per class and for "ALL": (n + 1) x (n + 1) lag-1 joint moments, of the
    // values in the unit 2^unitExponent.
    std::map<std::string, std::vector<std::vector<double> > > getJointMoments(unsigned int n, int unitExponent = 0);

private:
    void loadText(const std::string& file);
    void loadBinary(const std::string& file);

    std::vector<MCTElement> elements;
    NonNumbers nonNumbers;
};

}  // namespace tarvex

#endif
