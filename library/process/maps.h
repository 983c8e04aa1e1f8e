// Markovian arrival processes (MAP).
//
// A MAP of order n is a continuous-time Markov chain on the states 0 .. n-1:
//   D0  rates of the transitions without an arrival off the diagonal, minus
//       the total outflow of the state on the diagonal;
//   D1  rates of the transitions with an arrival (non-negative).
// A proper MAP has (D0 + D1) 1 = 0 (valid_map). The inter-arrival time is
// phase-type with representation (pi_e, D0), pi_e the stationary vector of
// the embedded chain P = (-D0)^-1 D1 at arrivals; consecutive intervals are
// correlated through P (Neuts, "A versatile Markovian point process", 1979).
//
// MAP derives from MEP (mep.h), which provides the matrices, the text and XML
// forms, the stationary vectors, moments, joint moments, autocorrelations and
// the summary. MAP adds
//   - the validity test;
//   - the stationary inter-arrival distribution functions, by uniformisation
//     on the grid of step 0.001 (CPH::computeDistribution);
//   - the log-likelihood of a trace of consecutive inter-arrival times,
//       ln(pi_e e^(D0 x_0) D1 e^(D0 x_1) D1 ... e^(D0 x_(N-1)) D1 1),
//     by uniformisation with one normalisation per value; a probability
//     that underflows counts as 2.2250738585072014e-307 (so the logarithm
//     stays finite);
//   - variates by simulating the chain, whose state persists between calls,
//     so that consecutive variates are correlated.
// The text form writes "model = map".
#ifndef TARVEX_MAPS_H
#define TARVEX_MAPS_H

#include <memory>
#include <string>

#include "foundation/matrix.h"
#include "process/cph.h"
#include "process/mep.h"
#include "process/ph.h"
#include "process/random.h"

namespace tarvex {

class Config;
class XMLConfig;
class Trace;

class MAP : public MEP {
public:
    MAP(Matrix D0, Matrix D1);
    MAP(std::string file, format f);
    explicit MAP(Config* config);
    explicit MAP(XMLConfig* config);
    // Copies the matrices, kind, names and chain state; the copy has no
    // generator and must be initialised before it draws.
    MAP(const MAP& other);
    MAP& operator=(const MAP& other);
    ~MAP() override;

    // valid_map(D0, D1).
    bool valid_map() const;
    // D0 and D1 of the same square shape with at least one row, D0 with a
    // diagonal <= 0 and off-diagonal entries >= 0, D1 >= 0, and every row of
    // D0 + D1 summing to 0 within 1e-7 times the row's diagonal entry in
    // magnitude (a unit of time that scales the rates leaves the verdict as
    // it is). Entries that are not numbers fail.
    static bool valid_map(Matrix D0, Matrix D1);
    // D0 is a subgenerator matrix.
    static bool valid_map(Matrix D0);
    // D0 + D1; "Not a valid MAP!" when valid_map() is false.
    Matrix get_generator_matrix() const;

    // The MEP summary, then a table of the density and the distribution
    // function at t = 0, 0.2, ..., 1 (fixed notation, 5 decimals).
    std::string getSummary(unsigned int moments, unsigned int jointOrder, unsigned int lags) override;
    using MEP::getSummary;
    // Stationary inter-arrival time distribution on the grid of step 0.001.
    Distribution computeDistribution(double lo, double hi) override;
    // Point values at x rounded up to the grid (0 for x <= 0). The walked
    // grid is kept and extended for later points while D0 and D1 stay the
    // same; the values are those of computeDistribution(x, x).
    double evalCDF(double x) override;
    // 1 - evalCDF(x).
    double evalCCDF(double x) override;
    double evalPDF(double x) override;
    // Log-likelihood of the trace's values as consecutive inter-arrival
    // times; an empty trace gives ln(sum pi_e). A D0 whose diagonal is 0
    // (no uniformisation rate) is refused with "Invalid diagonal of D0.".
    double computeLikelihood(Trace* trace) override;
    // New generator Rand(seed); the chain starts in a state drawn from pi_e
    // (the first of positive probability where the running sum reaches U;
    // when rounding leaves none, the last of positive probability).
    void initRandomNumberGeneration(unsigned int seed) override;
    // Time to the next arrival; "Initialize Random Number Generation first."
    // before initRandomNumberGeneration. Seeding also checks the structure:
    // when a state that the chain can reach (from a start state of positive
    // pi_e, along positive rates of D0 and D1) has no path along D0 to a
    // state where an arrival can happen (a closed class without arrivals, or
    // a state without outflow), every draw is refused with "Arrival is not
    // reached."; otherwise the chain is walked to the next arrival without a
    // cap on its transitions. After a load replaced D0 and D1, the first draw
    // checks again from the current state.
    double getNextRandomVariate() override;

private:
    // D0, the stationary vector at arrivals and D1.
    detail::GridInputs gridInputs() const;

    std::unique_ptr<Rand> rng;
    unsigned int currentState;
    // Result of the structure check for drawing, and the matrixRevision of
    // D0 and D1 it was made for.
    bool arrivalReachable = false;
    unsigned long checkedRevision = 0;
    // Walked grid of evalCDF / evalPDF, used while D0 and D1 are unchanged.
    GridMemo grid;
};

}  // namespace tarvex

#endif
