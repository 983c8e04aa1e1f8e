/*
 * Implements the parts of PH that its subclasses share: construction, copying, file load and save
 * through the Process helpers, the summary, the autocorrelations of independent values, seeding
 * and the accessors of T and tau. A copy or an assigned object gets no generator and no walked
 * grid. Every setter, seeding and assignment clears drawStructureChecked, so the next draw checks
 * the structure again.
 */
#include "process/ph.h"

#include <sstream>
#include <utility>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"

namespace tarvex {

namespace {

const char* const kModule = "ph";
const char* const kUnsupportedFormat = "Unsupported format.";

}  // namespace

PH::PH(process_type kind, std::string name) : Process(kind, std::move(name)), T(), tau(), rng() {}

PH::PH(process_type kind, std::string name, Matrix t, Vector initial)
    : Process(kind, std::move(name)), T(std::move(t)), tau(std::move(initial)), rng() {
    // Only this constructor turns a column into a row; setTau stores whatever shape it is given.
    if (!tau.isRowVector()) tau = tau.transpose();
}

// grid and drawStructureChecked start empty and false, and randomInitialised is cleared, so a copy
// must be seeded before it draws.
PH::PH(const PH& other) : Process(other), T(other.T), tau(other.tau), rng() { randomInitialised = false; }

PH& PH::operator=(const PH& other) {
    if (this != &other) {
        type = other.type;
        typeName = other.typeName;
        T = other.T;
        tau = other.tau;
        // The generator and the walked grid belong to the old state, so they are dropped rather
        // than kept next to the newly copied matrices.
        rng.reset();
        grid.reset();
        drawStructureChecked = false;
        randomInitialised = false;
    }
    return *this;
}

PH::~PH() {}

std::string PH::getProcessDescription() { return typeName + "(" + tarvex::toString(getOrder()) + ")"; }

void PH::load(std::string file, format f) {
    loadModelFile(file, f, kModule, kUnsupportedFormat, [this](Config* c) { load(c); },
                  [this](XMLConfig* x) { load(x); });
}

void PH::save(std::string file, format f) { saveModelFile(file, f, kModule); }

std::string PH::getSummary() { return getSummary(5, 0, 0); }

std::string PH::getSummary(unsigned int moments, unsigned int, unsigned int) {
    std::ostringstream out;
    out << "Summary:\n" << std::string(25, '=') << "\n\n" << toString(FORMAT_INI, DIGITS_SPECIFIED) << "\n";
    const std::vector<double> m = getMoments(0, moments);
    for (unsigned int i = 0; i < m.size(); ++i) out << "Moment " << i << ": " << m[i] << "\n";
    out << "Variance: " << getVariance() << "\n";
    return out.str();
}

std::vector<double> PH::getAutocorrelations(unsigned int from, unsigned int to) const {
    std::vector<double> result;
    if (from > to) return result;
    if (from == 0) result.push_back(1.0);
    // Lag 0 has already been pushed when from is 0, so counting starts at 1; from 0, to 2 gives
    // {1, 0, 0}.
    for (unsigned long lag = (from > 0 ? from : 1); lag <= to; ++lag) result.push_back(0.0);
    return result;
}

void PH::initRandomNumberGeneration(unsigned int seed) {
    rng.reset(new Rand(seed));
    randomInitialised = true;
    drawStructureChecked = false;
}

unsigned int PH::getOrder() const { return T.getNumberRows(); }

Matrix PH::getT() const { return T; }

void PH::setT(Matrix t) {
    T = std::move(t);
    grid.reset();
    drawStructureChecked = false;
}

Vector PH::getTau() const { return tau; }

void PH::setTau(Vector initial) {
    tau = std::move(initial);
    grid.reset();
    drawStructureChecked = false;
}

double PH::getTau0() const { return 1.0 - tau.getSum(); }

bool PH::isAcyclic() const {
    if (!valid_ph()) return false;
    return T.isLowerTriangular() || T.isUpperTriangular();
}

}  // namespace tarvex
