/*
 * Builds, for an acyclic phase-type law, a representation with one phase more and the same
 * distribution. transform dispatches on the kind of input: exponential and Erlang laws go to
 * transform_erlang, series-canonical forms go to transform_add_state, and any other acyclic form
 * is only reduced to series canonical form. Both builders take the rate l of the last phase and
 * split the flow into it in halves: one half passes through a phase of rate l and then a new phase
 * of rate 2l, the other enters the new phase directly.
 */
#include "correlated/capp_transform.h"

#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "process/dist.h"

namespace tarvex {

namespace {

const char* const kModule = "capp_transform";
const char* const kOnlyAph = "Only APHs are allowed!";
const char* const kSeriesFormExpected = "APH in series canonical form expected.";
const char* const kNoPhases = "Erlang enlargement needs at least one phase.";

}  // namespace

namespace capptrans {

CPH transform(const Exponential& dist) { return transform_erlang(1, dist.getRate()); }

CPH transform(const Erlang& dist) { return transform_erlang(dist.getPhases(), dist.getRate()); }

CPH transform(const HyperErlang& dist) {
    if (dist.getBranches() == 1) return transform_erlang(dist.getPhases()[0], dist.getRates()[0]);
    return dist.asCPH().seriesCanonicalForm();
}

CPH transform(const CPH& cph) {
    if (!cph.isAcyclic()) throw Exception(kModule, __LINE__, kOnlyAph);
    // -T(0, 0) is the exit rate of phase 0, and in an Erlang chain every phase has that rate.
    if (cph.isExponential()) return transform_erlang(1, -cph.getT()(0, 0));
    if (cph.isErlang()) return transform_erlang(cph.getOrder(), -cph.getT()(0, 0));
    if (cph.hasSeriesCF()) return transform_add_state(cph);
    return cph.seriesCanonicalForm();
}

CPH transform_erlang(unsigned int k, double l) {
    // The start vector has two entries, so the chain needs at least two phases.
    if (k == 0) throw Exception(kModule, __LINE__, kNoPhases);
    // For k = 2 the chain has phases 0, 1 and 2, with diagonal -l, -l, -2l and rate l on each
    // superdiagonal link; phase 2 leaves to absorption at rate 2l.
    const unsigned int n = k + 1;
    Matrix T(n, n, MATRIX_ZERO);
    for (unsigned int i = 0; i < k; ++i) {
        T(i, i) = -l;
        T(i, i + 1) = l;
    }
    T(k, k) = -2 * l;
    Vector tau(n, true, VECTOR_ZERO);
    // For any nonzero finite l this is 1/2, so phases 0 and 1 each start with probability 1/2.
    const double half = l / (2 * l);
    tau[0u] = 1 - half;
    tau[1u] = half;
    return CPH(T, tau);
}

CPH transform_add_state(const CPH& cph) {
    if (!cph.hasSeriesCF()) throw Exception(kModule, __LINE__, kSeriesFormExpected);
    const Matrix T = cph.getT();
    const Vector tau = cph.getTau();
    const unsigned int n = cph.getOrder();
    const unsigned int last = n - 1;
    const double l = -T(last, last);
    // The share of the flow that skips the old last phase.
    const double half = l / (2 * l);

    Matrix U(n + 1, n + 1, MATRIX_ZERO);
    Vector sigma(n + 1, true, VECTOR_ZERO);
    for (unsigned int i = 0; i < n; ++i) {
        U(i, i) = T(i, i);
        sigma[i] = tau[i];
    }
    U(n, n) = -2 * l;
    sigma[last] = tau[last] * (1 - half);
    sigma[n] = tau[last] * half;
    // Only the links up to the one from phase n-3 to phase n-2 are copied; the link out of phase
    // n-2 is rebuilt below as a split.
    for (unsigned int j = 0; j + 2 < n; ++j) U(j, j + 1) = T(j, j + 1);
    U(last, n) = l;
    // With a single phase no earlier phase feeds the old last one, so only its start probability
    // is split.
    if (n > 1) {
        const double previous = -T(last - 1, last - 1);
        U(last - 1, last) = previous * (1 - half);
        U(last - 1, n) = previous * half;
    }
    return CPH(U, sigma);
}

}  // namespace capptrans

}  // namespace tarvex
