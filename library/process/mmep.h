// Marked Markovian arrival processes (MMAP), as the MMAP fit produces them.
//
// An MMAP of order n with k classes is held as the list D0, D1, ..., Dk of
// n x n matrices: D0 the transitions without an arrival, Dc those with an
// arrival of class c. The order is the number of rows of D0. Nothing is
// validated, and neither written form has a reader (the XML model reader of
// MEP/MAP refuses a "map" element with a "d2" child).
//
// Written forms, matrices with 10 significant digits where that reads back as
// the entry, else in the shortest text that does (every entry followed by a
// blank, every row by a newline):
//   format 1 (XML), each matrix i as "<d" i ">" <rows> "</d" i ">" newline;
//     save wraps them as
//       <?xml version="1.0"?>
//       <tarvex>
//       <map>
//       <states>n</states>
//       <d0>...</d0> <d1>...</d1> ...
//       </map>
//       </tarvex>
//   any other format, each matrix i as "D" i ": " <rows>; save writes it alone.
#ifndef TARVEX_MMEP_H
#define TARVEX_MMEP_H

#include <string>
#include <vector>

#include "foundation/matrix.h"
#include "process/process.h"

namespace tarvex {

class MMAP {
public:
    // A copy of the list D0, D1, ..., Dk.
    explicit MMAP(std::vector<Matrix> matrices);

    // The matrices D0, D1, ..., Dk.
    const std::vector<Matrix>& getMatrices() const { return matrices; }

    // The matrices in the given form (no format check).
    std::string toString(format f);
    // Writes the file, replacing its content. An empty list throws "MMAP has
    // no matrices." in either form before the file is opened. "Cannot open
    // file." when it cannot be written (the file then keeps its previous
    // content).
    void save(std::string file, format f);

private:
    std::vector<Matrix> matrices;
};

}  // namespace tarvex

#endif
