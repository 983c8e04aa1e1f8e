// Distribution-preserving enlargement of acyclic phase-type representations.
//
// A CAPP reaches a wider range of autocorrelations when its marginal has more
// absorption paths of more varied lengths. The functions below give the same
// distribution a representation with one phase more:
//
// - transform_erlang(k, l): the Erlang law of k phases of rate l as the
//   bidiagonal chain of k phases of rate l and a last phase of rate 2l,
//   started in phase 0 or in phase 1 with probability 1/2 each. The last two
//   steps of the chain are then, in halves, the phase of rate 2l alone or a
//   phase of rate l followed by it, and that mixture is exponential with rate
//   l: 1/2 2l/(2l+s) + 1/2 l/(l+s) 2l/(2l+s) = l/(l+s).
// - transform_add_state(cph): a representation in series canonical form of n
//   phases whose last rate is l: its last phase (rate l, then absorption) is
//   replaced by the same mixture, both for a start in it (its initial
//   probability split in halves between it and the new phase) and for the
//   entry from phase n-2 (whose flow is split in halves likewise). The result
//   is upper triangular and, for n > 1, no longer bidiagonal.
// - transform: exponential, Erlang and series-form representations are
//   enlarged; any other acyclic representation is only brought into series
//   canonical form (same order), so that a second call enlarges it.
//
// Every function returns a new CPH by value and leaves its argument as it was.
#ifndef TARVEX_CAPP_TRANSFORM_H
#define TARVEX_CAPP_TRANSFORM_H

#include "process/cph.h"

namespace tarvex {

class Erlang;
class Exponential;
class HyperErlang;

namespace capptrans {

// transform_erlang(1, rate).
CPH transform(const Exponential& dist);
// transform_erlang(phases, rate).
CPH transform(const Erlang& dist);
// One branch: transform_erlang of that branch; any other number of branches:
// the series canonical form of the phase-type form, not enlarged.
CPH transform(const HyperErlang& dist);
// Tests in this order: not acyclic: "Only APHs are allowed!"; exponential:
// transform_erlang(1, -T(0, 0)); Erlang: transform_erlang(n, -T(0, 0)); in
// series canonical form: transform_add_state; otherwise the series canonical
// form, not enlarged.
CPH transform(const CPH& cph);
// The Erlang law of k phases of rate l with k + 1 phases; k = 0 is refused
// with "Erlang enlargement needs at least one phase.".
CPH transform_erlang(unsigned int k, double l);
// One phase more for a representation in series canonical form; any other:
// "APH in series canonical form expected.".
CPH transform_add_state(const CPH& cph);

}  // namespace capptrans

}  // namespace tarvex

#endif
