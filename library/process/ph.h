// Phase-type distributions: the abstract base PH.
//
// A phase-type distribution is the time until absorption of a continuous-time
// Markov chain with n transient phases 0 .. n-1. The chain starts in phase i
// with probability tau_i and is absorbed at once with the remaining mass
// tau0 = 1 - sum(tau), so the law has an atom tau0 at 0. The representation
// is (T, tau):
//   T    n x n subgenerator: off the diagonal the rates between transient
//        phases, on the diagonal minus the total outflow of the phase; the
//        exit (absorption) rate of phase i is minus the sum of row i;
//   tau  row vector of the n initial probabilities.
// Nothing is validated when a representation is built, set or loaded;
// valid_ph() tests it on request (Neuts, "Matrix-geometric solutions in
// stochastic models", 1981, for the representation and its moments).
//
// A PH owns the generator of its variates (created by
// initRandomNumberGeneration); a copy never shares it and starts without one.
// The concrete class is CPH (cph.h).
#ifndef TARVEX_PH_H
#define TARVEX_PH_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/matrix.h"
#include "process/process.h"
#include "process/random.h"

namespace tarvex {

class Config;
class XMLConfig;
class XMLElement;
class Dist;

// The part of the uniformisation grid of a model's distribution functions
// that point evaluations have walked (cph.cpp): kept by the model so that
// evaluations at many points walk the grid once. Owned by one model, never
// shared by copies; it holds copies of the matrices it was built from and is
// used only while they are unchanged.
class UniformisationGrid;
struct UniformisationGridDeleter {
    void operator()(UniformisationGrid* grid) const;
};
typedef std::unique_ptr<UniformisationGrid, UniformisationGridDeleter> GridMemo;

class PH : public Process {
public:
    // Copies T, tau, kind and type name; the copy has no generator.
    PH(const PH& other);
    PH& operator=(const PH& other);
    ~PH() override;

    // The type name, "(", the order and ")", e.g. "CPH(3)".
    std::string getProcessDescription() override;
    // Format 0 reads a parameter file, format 1 an XML model file; any other
    // format: "Unsupported format.".
    void load(std::string file, format f) override;
    // toString(f), wrapped in the XML envelope for format 1.
    void save(std::string file, format f) override;
    // getSummary(5, 0, 0).
    std::string getSummary() override;
    // The text form, the raw moments of orders 0 .. moments and the variance;
    // the joint order and the lags are ignored.
    std::string getSummary(unsigned int moments, unsigned int jointOrder, unsigned int lags) override;
    // Values are independent: 1 at lag 0, 0 at every other lag.
    std::vector<double> getAutocorrelations(unsigned int from, unsigned int to) const override;
    // Replaces any generator by a new Rand(seed).
    void initRandomNumberGeneration(unsigned int seed) override;

    // Readers of the text form (keys "model", "T", "tau"), of an XML model
    // document and of a "ph" element.
    virtual void load(Config* config) = 0;
    virtual void load(XMLConfig* config) = 0;
    virtual void load(XMLElement* element) = 0;
    virtual double getVariance() const = 0;
    // Whether (T, tau) is a phase-type representation (tolerances of the class).
    virtual bool valid_ph() const = 0;
    // The absorption paths of an acyclic representation as (probability, new
    // distribution of the path) pairs; the caller owns the distributions.
    virtual std::vector<std::pair<double, Dist*> > getElementarySeries() const = 0;
    // toString(f) with the matrices spelt as `digits` asks: the model files
    // hold every entry exactly (DIGITS_EXACT, the text of toString(f)), the
    // summaries with its specified 10 significant digits (DIGITS_SPECIFIED).
    virtual std::string toString(format f, number_digits digits) = 0;
    using Process::toString;

    // Number of rows of T.
    unsigned int getOrder() const;
    Matrix getT() const;
    // Replaces T (and discards the walked grid of the distribution functions).
    void setT(Matrix T);
    Vector getTau() const;
    // Stored unchanged (a column stays a column).
    void setTau(Vector tau);
    // 1 - sum(tau), the atom at 0.
    double getTau0() const;
    // valid_ph() and T lower or upper triangular (exact zeros).
    bool isAcyclic() const;

protected:
    // A representation of the given kind and type name with empty T and tau
    // and no generator.
    PH(process_type kind, std::string name);
    // The same with T and tau taken over; a column tau is turned into a row.
    PH(process_type kind, std::string name, Matrix T, Vector tau);

    Matrix T;
    Vector tau;
    std::unique_ptr<Rand> rng;
    // Walked grid of evalCDF / evalPDF; discarded when T or tau is set or loaded.
    GridMemo grid;
    // Set once the structure of T and tau has been checked for drawing
    // (CPH::getNextRandomVariate); cleared by seeding and whenever T or tau
    // is set, loaded or assigned.
    bool drawStructureChecked = false;
};

}  // namespace tarvex

#endif
