// Dense primal simplex solver for small linear programs.
//
// Problem form: minimise (or maximise) c x subject to, for every constraint i,
// a_i x = b_i, a_i x >= b_i or a_i x <= b_i, and x >= 0. Right-hand sides may
// have any sign.
//
// Method: a two-phase revised primal simplex method with an explicit dense
// basis inverse of order m + 2 (the m constraint rows plus a phase-1 objective
// row and a cost row). A new problem starts from a crash basis of singleton
// columns and slacks, completed with artificial variables; phase 1 minimises
// the sum of the artificial values, phase 2 the costs. Entering columns are
// chosen by the most negative reduced cost, leaving rows by a three-stage ratio
// test that removes degenerate artificials first and breaks ties among
// degenerate or equal-ratio rows at random. A guard against two variables
// swapped back and forth, a periodic re-inversion, stall and pivot limits and a
// verification pass from a fresh inverse after the first termination keep the
// run finite and its result trustworthy.
//
// The solver's settings, counters, status and the seed of its tie-breaking
// generator (a multiplicative congruential generator started at 123457 once per
// process and never reset) live in static storage, so the routines are not
// re-entrant, and a call may return another optimal vertex than an earlier call
// on the same problem when the optimum is not unique. The work areas belong to
// each call.
#ifndef TARVEX_MISC_OPTIM_SIMPLEX_H
#define TARVEX_MISC_OPTIM_SIMPLEX_H

#include <utility>
#include <vector>

namespace tarvex {

// One constraint: type 0 equality, 1 greater-or-equal, 2 less-or-equal;
// one coefficient per variable; the right-hand side.
struct simplex_constraint {
    int type;
    std::vector<double> coefficients;
    double rhs;
};

// Solves the linear program of the constraints with the given objective
// (x >= 0 throughout); minimises when minimise is true, else maximises.
// Returns the n variable values and the objective value c x at the optimum.
// Throws "Invalid constraints for simplex algorithm." for an empty constraint
// list, a type code outside 0..2 or coefficient lists of unequal length, and
// "Simplex failed." when no optimum is found (infeasible, unbounded, pivot
// limit or stall).
std::pair<std::vector<double>, double> simplex_solve(std::vector<simplex_constraint> constraints,
                                                     std::vector<double> objective, bool minimise);

namespace lpprim {

// Integer settings of one run.
struct lpp_int_params {
    int m = 0;                    // rows
    int n = 0;                    // structural columns
    int maximise = 0;             // 1: maximise c x by minimising -c x
    int mode = 0;                 // 0 new problem; 2 restart from the basis list;
                                  // 3 restart from the basis list and the inverse
    int slacks = 1;               // 1: every inequality row has a slack column
    int slack_costs = 0;          // 1: the cost list has n + m entries (slacks last)
    int pivot_limit = 0;          // at most this many pivots (default 1000)
    int stall_limit = 0;          // steps without change of the objective (default 1000)
    int reinversion_period = 0;   // steps between inversions (default 30)
    int verify = 1;               // 1: solve once more from a fresh inverse after the first end
    int reserved[5] = {0, 0, 0, 0, 0};  // kept for callers, no effect
    int print_width = 72;         // clamped to 72..132, no effect
};

// Real settings; a value that is not positive takes the default.
struct lpp_real_params {
    double pivot_tol = -1;        // default 1e-7
    double pricing_tol = -1;      // default 1e-6
    double feasibility_tol = -1;  // default 1e-6: phase 1 while the artificial sum exceeds it
    double zero_tol = -1;         // default 1e-10
};

struct lpp_real_results {
    double max_residual = 0;      // largest absolute primal residual of a row
    double sum_residual = 0;      // sum of the absolute primal residuals
    double max_basic_rc = 0;      // largest absolute reduced cost of a basic column
    double sum_basic_rc = 0;      // sum of the absolute reduced costs of the basic columns
};

// Status: 1 optimal, 2 infeasible, 3 unbounded, 4 pivot limit reached, 5 stalled.
struct lpp_int_results {
    int status = 0;
    int pivots = 0;
    int unused_count = 0;         // never set
    int inversions = 0;
};

// The solver's entry.
// a: constraint matrix column-major (entry of variable j in row i at i + m j);
// relation: per row 0 (=), -1 (>=) or +1 (<=), the coefficient of the row's slack;
// rhs: m right-hand sides; cost: n costs (n + m with slack costs), negated for
// the run when maximising and restored before the return.
// Out: objective value, basic values (m rows, then phase-1 and cost row values),
// basis list (column basic in each row: 1..n structural, n+1..n+m slack, 0
// artificial), duals (m), reduced costs of all n + m columns, the inverse block
// ((m+2)(m+3): inverse column-major, then the work column) and the results.
// For modes 2 and 3 the basis list (and the inverse block) are read on entry.
void lpprim(const std::vector<double>& a, const std::vector<int>& relation, const std::vector<double>& rhs,
            std::vector<double>& cost, const lpp_int_params& iparams, const lpp_real_params& rparams,
            double& objective, std::vector<double>& basic_values, std::vector<int>& basis,
            std::vector<double>& duals, std::vector<double>& reduced_costs, std::vector<double>& inverse_block,
            lpp_real_results& rresults, lpp_int_results& iresults);

// Remainder x - y trunc(x / y).
double d_mod(double x, double y);

}  // namespace lpprim
}  // namespace tarvex

#endif
