// The matrix pair (D0, D1) of a Markovian arrival process as a plain record:
// the result of the MAP autocorrelation fit.
//
// Its file form is the ".map_model" text model, the key/value form that
// MEP::load(Config*) reads back (mep.h):
//   model = map
//   D0 = <rows of D0>
//   D1 = <rows of D1>
// matrices with 10 significant digits where that reads back as the entry
// (else in the shortest text that does), every entry followed by a blank and
// every row by a newline, and each entry followed by an empty line. Nothing is
// validated.
#ifndef TARVEX_MEP_STRUCTS_H
#define TARVEX_MEP_STRUCTS_H

#include <string>

#include "foundation/matrix.h"

namespace tarvex {

struct map_markovian_rep {
    Matrix D0;  // transitions without arrival
    Matrix D1;  // transitions with arrival
};

// A record holding copies of D0 and D1.
map_markovian_rep create_map_markovian_rep(Matrix D0, Matrix D1);

// The text model: "model = map", "D0 = " and "D1 = " with their matrices,
// each entry followed by a newline.
std::string map_markovian_rep_to_string(map_markovian_rep rep);

// Writes the text model and one more newline to the file, replacing its
// content; "Cannot write the file "NAME": REASON." when it cannot be written
// (the file then keeps its previous content).
void save_map_markovian_rep(map_markovian_rep rep, std::string file);

}  // namespace tarvex

#endif
