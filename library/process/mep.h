// Matrix-exponential arrival processes (MEP).
//
// An MEP of order n is given by two n x n matrices:
//   D0  transitions without an arrival (diagonal: minus the total outflow);
//   D1  transitions with an arrival.
// With P = (-D0)^-1 D1 the embedded matrix at arrivals and pi_e its stationary
// row vector, the inter-arrival times have the matrix-exponential
// representation (pi_e, D0) and consecutive intervals are coupled through P:
//   moments         E[X^i]           = i! pi_e (-D0)^-i 1
//   joint moments   E[X_0^i X_1^k]   = i! k! pi_e (-D0)^-i P (-D0)^-k 1
//   autocorrelation at lag k, with lambda = 1 / E[X] (taken through the
//   time-stationary form r pi_e (-D0)^-1 D1 1, r = 1 / E[X]):
//     rho_k = (lambda^2 pi_e (-D0)^-1 P^k (-D0)^-1 1 - 1)
//             / (2 lambda^2 pi_e (-D0)^-2 1 - 1)
// (Neuts, "A versatile Markovian point process", 1979; Lipsky, "Queueing
// theory: a linear algebraic approach", for the matrix-exponential form.)
// The autocorrelations of many lags advance the row vector pi_e (-D0)^-1 P^k
// by one product with P per lag.
//
// Nothing is validated when an MEP is built or loaded (apart from the shapes
// of the matrices read from a file); MAP (maps.h) adds the validity test, the
// distribution functions, the likelihood and variates, which an MEP does not
// offer.
//
// Text form (format 0):        XML form (format 1):
//   model = mep                  <map>
//   D0 = <rows of D0>            <states>n</states>
//   D1 = <rows of D1>            <d0><rows of D0>
//                                </d0>
//                                <d1><rows of D1>
//                                </d1>
//                                </map>
// Matrices are written with 10 significant digits where that reads back as
// the entry (else in the shortest text that does), every entry followed by a
// blank and every row by a newline; the summary keeps 10 digits. A MAP writes "model = map"; the text
// reader takes either keyword, or none.
#ifndef TARVEX_MEP_H
#define TARVEX_MEP_H

#include <string>
#include <vector>

#include "foundation/matrix.h"
#include "process/process.h"

namespace tarvex {

class Config;
class XMLConfig;
class Trace;

class MEP : public Process {
public:
    MEP(Matrix D0, Matrix D1);
    // load(file, f).
    MEP(std::string file, format f);
    explicit MEP(Config* config);
    explicit MEP(XMLConfig* config);
    ~MEP() override;

    // The type name, "(", the order and ")", e.g. "MEP(2)" or "MAP(2)".
    std::string getProcessDescription() override;
    // Format 0 reads a parameter file, format 1 an XML model file; any other
    // format: "Unsupported format!".
    void load(std::string file, format f) override;
    // toString(f), wrapped in the XML envelope for format 1.
    void save(std::string file, format f) override;
    // Format 0: the key/value text; format 1: the "map" element; any other
    // format: "Output format not supported by MEPs.".
    std::string toString(format f) override;
    // getSummary(5, 2, 10) through the virtual call.
    std::string getSummary() override;
    // Matrices, P and both stationary vectors, the moments of orders
    // 0 .. moments, the variance, the joint moments of orders 1 .. jointOrder
    // (none for 0) and the autocorrelations at lags 1 .. lags.
    std::string getSummary(unsigned int moments, unsigned int jointOrder, unsigned int lags) override;
    // Moments of orders from .. to of the representation (pi_e, D0); empty
    // when from > to.
    std::vector<double> getMoments(unsigned int from, unsigned int to) const override;
    // Lag-1 joint moments. from = 0: (to + 1) x (to + 1) with the moments of
    // orders 0 .. to in row 0 and column 0; from >= 1: the block of orders
    // from .. to. to = 0 fails with "Invalid value for number of rows or
    // cols.", from > to with "Invalid range for joint moments.".
    Matrix getJointMoments(unsigned int from, unsigned int to) const override;
    // Autocorrelations at lags from .. to (1.0 at lag 0); empty when from > to.
    std::vector<double> getAutocorrelations(unsigned int from, unsigned int to) const override;
    // Not offered by an MEP: "Not implemented!".
    Distribution computeDistribution(double lo, double hi) override;
    double evalCDF(double x) override;
    double evalCCDF(double x) override;
    double evalPDF(double x) override;
    // Not offered by an MEP: "Not implemented.".
    double computeLikelihood(Trace* t) override;
    void initRandomNumberGeneration(unsigned int seed) override;
    double getNextRandomVariate() override;

    // Keys "model" (when present: "mep" or "map"), "D0" and "D1".
    virtual void load(Config* config);
    // Root "tarvex" with a child "map" holding "d0" and "d1" (n * n numbers
    // each, row by row). A "map" element with a "d2" child is a marked MAP and
    // is refused; "states" is passed over, and any other child is named in a
    // warning (warnXmlChildren of process.h).
    virtual void load(XMLConfig* config);
    virtual Matrix getD0() const;
    virtual Matrix getD1() const;
    // (-D0)^-1 D1.
    virtual Matrix getP() const;
    // Rows of D0.
    virtual unsigned int getOrder() const;
    // Stationary 1 x n row vector pi_e of P.
    virtual Matrix steady_state_vector_embedded_dtmc() const;
    // Stationary 1 x n row vector of the generator D0 + D1.
    virtual Matrix steady_state_vector() const;
    // Variance of the stationary inter-arrival time.
    virtual double getVariance() const;

protected:
    // A model of the given kind, type name and text keyword (MAP builds on it).
    MEP(process_type kind, std::string name, std::string keyword, Matrix D0 = Matrix(), Matrix D1 = Matrix());

    Matrix D0;
    Matrix D1;
    // Written after "model = " in the text form: "mep" or "map".
    std::string modelKeyword;
    // Counts the loads that replaced D0 and D1, so that a MAP can tell that
    // the structure it checked for drawing is no longer the one it draws from.
    unsigned long matrixRevision = 0;
};

}  // namespace tarvex

#endif
