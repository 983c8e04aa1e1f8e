// Revised primal simplex method with an explicit basis inverse; see the header.
//
// Indexing used throughout: rows 0 .. m-1 are the constraints, row m the
// phase-1 objective row and row m+1 the cost row of the extended inverse.
// Columns are numbered 1 .. n (structural) and n+1 .. n+m (slack of row i at
// n+1+i); 0 stands for an artificial variable. The objective rows hold the
// negated objective values (-(sum of artificials) and -(c x)), so that the
// entering column expressed in the basis carries its reduced costs there.
#include "foundation/misc_optim_simplex.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "foundation/libtarvex_settings.h"

namespace tarvex {

namespace {
const char* const kModule = "misc_optim_simplex";
const char* const kInvalidConstraints = "Invalid constraints for simplex algorithm.";
const char* const kSimplexFailed = "Simplex failed.";
}  // namespace

namespace lpprim {

// ---------------------------------------------------------------------------
// Shared state of the solver routines, kept from one call to the next.

struct lppzzi_block {
    // settings
    int m, n, maximise, mode, slacks, slack_costs;
    int pivot_limit, stall_limit, reinversion_period, verify;
    int reserved[5];
    int print_width;
    // counters and status
    int status, pivots, steps, since_inversion, inversions, stall_count, phase;
    int entering, leaving_row, leaving_var;
    int loop_length;              // recent pivots recorded by the cycling guard
    int loop_enter[5], loop_leave[5];
    int skip_steps, skip_col1, skip_col2;
    int unused_count;
};

struct lppzzr_block {
    double max_residual, sum_residual, max_basic_rc, sum_basic_rc;  // results
    double pivot_tol, pricing_tol, feasibility_tol, zero_tol;        // tolerances
};

struct lppzzd_block {
    double row_marker;         // marks rows assigned during an inversion
    double last_reduced_cost;  // reduced cost of the last entering column
    double objective;          // objective value of the active phase
    double step_length;        // last step length of the ratio test
    double phase1_objective;   // sum of the artificial values
    double cost_objective;     // c x
    double tested_objective;   // active objective at the previous phase test
};

lppzzi_block lppzzi_ = {};
lppzzr_block lppzzr_ = {};
lppzzd_block lppzzd_ = {};

// Seed of the tie-breaking generator: set once when the program starts.
double lpp_seed = 123457.0;

// The arrays of one call.
struct lpp_arrays {
    const double* a;         // m x n, column-major
    const int* relation;     // m
    const double* rhs;       // m
    double* cost;            // n or n + m
    double* x;               // m + 2 basic values
    int* basis;              // m
    double* duals;           // m
    double* pos;             // n + m: row + 1 where basic, 0 nonbasic; reduced costs at the end
    double* inv;             // (m + 2)^2 inverse, column-major
    double* alpha;           // m + 2 work column
};

// ---------------------------------------------------------------------------
// Helpers.

inline double& inv_at(const lpp_arrays& w, int row, int col) {
    return w.inv[static_cast<std::size_t>(col) * (lppzzi_.m + 2) + row];
}

inline double a_at(const lpp_arrays& w, int row, int col0) {
    return w.a[static_cast<std::size_t>(col0) * lppzzi_.m + row];
}

// Whether column j (1 .. n + m) exists: structural, or the slack of an inequality row.
inline bool column_exists(const lpp_arrays& w, int j) {
    if (j >= 1 && j <= lppzzi_.n) return true;
    if (j > lppzzi_.n && j <= lppzzi_.n + lppzzi_.m)
        return lppzzi_.slacks == 1 && w.relation[j - lppzzi_.n - 1] != 0;
    return false;
}

inline double column_cost(const lpp_arrays& w, int j) {
    if (j >= 1 && j <= lppzzi_.n) return w.cost[j - 1];
    if (j > lppzzi_.n && lppzzi_.slack_costs == 1) return w.cost[j - 1];
    return 0.0;
}

// Next value of the multiplicative congruential generator in (0, 1).
double lpp_uniform() {
    lpp_seed = d_mod(16807.0 * lpp_seed, 2147483647.0);
    return lpp_seed / 2147483648.0;
}

// Routines of the solver.
void lpprm2(lpp_arrays& w);
void lppnew(lpp_arrays& w);
void lppver(lpp_arrays& w);
void lppvr1(lpp_arrays& w);
void lppmod(lpp_arrays& w);
void lppphs(lpp_arrays& w);
void lppget(lpp_arrays& w);
void lppgt1(lpp_arrays& w);
void lppmin(lpp_arrays& w);
double lppdel(const lpp_arrays& w, int j);
void lppjmy(lpp_arrays& w, int j);
void lpprow(lpp_arrays& w);
void lpppiv(lpp_arrays& w, int row);
void lpplop(int entering, int leaving);
void lppers(lpp_arrays& w);

// Objective values read from the two objective rows.
void read_objectives(lpp_arrays& w) {
    const int m = lppzzi_.m;
    lppzzd_.cost_objective = -w.x[m + 1];
    lppzzd_.objective = lppzzi_.phase == 1 ? -w.x[m] : lppzzd_.cost_objective;
}

// Sum of the artificial values decides the phase.
void set_phase(lpp_arrays& w) {
    double sum = 0.0;
    for (int i = 0; i < lppzzi_.m; ++i)
        if (w.basis[i] == 0) sum += w.x[i];
    lppzzd_.phase1_objective = sum;
    lppzzi_.phase = std::fabs(sum) > lppzzr_.feasibility_tol ? 1 : 2;
    read_objectives(w);
}

// Pivots an artificial variable with coefficient s (+1 or -1) in row i into row i.
void pivot_artificial(lpp_arrays& w, int i, double s) {
    const int m2 = lppzzi_.m + 2;
    for (int k = 0; k < m2; ++k) w.alpha[k] = s * inv_at(w, k, i);
    w.alpha[lppzzi_.m] += 1.0;  // phase-1 cost of an artificial
    lpppiv(w, i);
}

// ---------------------------------------------------------------------------
// Entry.

}  // namespace lpprim

double lpprim::d_mod(double x, double y) { return x - y * std::trunc(x / y); }

void lpprim::lpprim(const std::vector<double>& a, const std::vector<int>& relation, const std::vector<double>& rhs,
                    std::vector<double>& cost, const lpp_int_params& ip, const lpp_real_params& rp,
                    double& objective, std::vector<double>& basic_values, std::vector<int>& basis,
                    std::vector<double>& duals, std::vector<double>& reduced_costs,
                    std::vector<double>& inverse_block, lpp_real_results& rres, lpp_int_results& ires) {
    const int m = ip.m;
    const int n = ip.n;
    const std::size_t mm = static_cast<std::size_t>(m > 0 ? m : 0);
    const std::size_t nn = static_cast<std::size_t>(n > 0 ? n : 0);
    const std::size_t ncost = ip.slack_costs == 1 ? nn + mm : nn;
    bool codes_ok = true;
    for (int r : relation) codes_ok = codes_ok && r >= -1 && r <= 1;
    for (double v : a) codes_ok = codes_ok && std::isfinite(v);
    for (double v : rhs) codes_ok = codes_ok && std::isfinite(v);
    for (double v : cost) codes_ok = codes_ok && std::isfinite(v);
    if (m < 1 || n < 0 || a.size() != mm * nn || relation.size() != mm || rhs.size() != mm ||
        cost.size() != ncost || !codes_ok)
        throw Exception(kModule, __LINE__, kInvalidConstraints);

    // Settings into the shared state, with their defaults.
    lppzzi_.m = m;
    lppzzi_.n = n;
    lppzzi_.maximise = ip.maximise;
    lppzzi_.mode = ip.mode;
    lppzzi_.slacks = ip.slacks;
    lppzzi_.slack_costs = ip.slack_costs;
    lppzzi_.pivot_limit = ip.pivot_limit > 0 ? ip.pivot_limit : 1000;
    lppzzi_.stall_limit = ip.stall_limit > 0 ? ip.stall_limit : 1000;
    lppzzi_.reinversion_period = ip.reinversion_period > 0 ? ip.reinversion_period : 30;
    lppzzi_.verify = ip.verify;
    for (int k = 0; k < 5; ++k) lppzzi_.reserved[k] = ip.reserved[k];
    lppzzi_.print_width = ip.print_width < 72 ? 72 : (ip.print_width > 132 ? 132 : ip.print_width);
    lppzzr_.pivot_tol = rp.pivot_tol > 0 ? rp.pivot_tol : 1e-7;
    lppzzr_.pricing_tol = rp.pricing_tol > 0 ? rp.pricing_tol : 1e-6;
    lppzzr_.feasibility_tol = rp.feasibility_tol > 0 ? rp.feasibility_tol : 1e-6;
    lppzzr_.zero_tol = rp.zero_tol > 0 ? rp.zero_tol : 1e-10;
    lppzzd_.row_marker = 1.0;

    // Work areas. A warm start keeps the basis list and the inverse it was given.
    const std::size_t m2 = mm + 2;
    const bool warm = ip.mode == 2 || ip.mode == 3;
    const bool warm_inverse = ip.mode == 3 && inverse_block.size() == m2 * (m2 + 1) && basis.size() == mm;
    basic_values.assign(m2, 0.0);
    if (!warm || basis.size() != mm) basis.assign(mm, 0);
    duals.assign(mm, 0.0);
    reduced_costs.assign(nn + mm, 0.0);
    if (!warm_inverse) inverse_block.assign(m2 * (m2 + 1), 0.0);
    lppzzi_.mode = ip.mode == 3 && !warm_inverse ? 2 : ip.mode;

    lpp_arrays w{a.data(), relation.data(), rhs.data(), cost.data(), basic_values.data(), basis.data(),
                 duals.data(), reduced_costs.data(), inverse_block.data(), inverse_block.data() + m2 * m2};
    lpprm2(w);

    objective = lppzzd_.objective;
    rres.max_residual = lppzzr_.max_residual;
    rres.sum_residual = lppzzr_.sum_residual;
    rres.max_basic_rc = lppzzr_.max_basic_rc;
    rres.sum_basic_rc = lppzzr_.sum_basic_rc;
    ires.status = lppzzi_.status;
    ires.pivots = lppzzi_.pivots;
    ires.unused_count = lppzzi_.unused_count;
    ires.inversions = lppzzi_.inversions;
}

namespace lpprim {

// ---------------------------------------------------------------------------
// Driver.

void lpprm2(lpp_arrays& w) {
    const int m = lppzzi_.m;
    const int n = lppzzi_.n;
    const int ncost = lppzzi_.slack_costs == 1 ? n + m : n;
    if (lppzzi_.maximise == 1)
        for (int j = 0; j < ncost; ++j) w.cost[j] = -w.cost[j];

    lppzzi_.status = 0;
    lppzzi_.pivots = 0;
    lppzzi_.steps = 0;
    lppzzi_.since_inversion = 0;
    lppzzi_.inversions = 0;
    lppzzi_.stall_count = 0;
    lppzzi_.phase = 1;
    lppzzi_.entering = 0;
    lppzzi_.leaving_row = -1;
    lppzzi_.leaving_var = 0;
    lppzzi_.loop_length = 0;
    lppzzi_.skip_steps = 0;
    lppzzi_.skip_col1 = lppzzi_.skip_col2 = -1;
    lppzzi_.unused_count = 0;
    lppzzd_.last_reduced_cost = 0.0;
    lppzzd_.step_length = 0.0;
    // No previous phase test yet: the first one cannot count as a stall.
    lppzzd_.tested_objective = std::numeric_limits<double>::quiet_NaN();

    if (lppzzi_.mode == 2 || lppzzi_.mode == 3) {
        lppmod(w);
    } else {
        lppnew(w);
        lppver(w);
    }

    bool verified = lppzzi_.verify != 1;
    for (;;) {
        // One step at a time until a status ends the loop.
        while (lppzzi_.status == 0) {
            lppphs(w);
            if (lppzzi_.status != 0) break;
            if (lppzzi_.since_inversion >= lppzzi_.reinversion_period) {
                lppver(w);
                continue;
            }
            lppget(w);
            lppmin(w);
            if (lppzzi_.status != 0) break;
            lppjmy(w, lppzzi_.entering);
            lpprow(w);
            if (lppzzi_.status != 0) break;
            if (lppzzi_.pivots >= lppzzi_.pivot_limit) {
                lppzzi_.status = 4;
                break;
            }
            const int leaving = w.basis[lppzzi_.leaving_row];
            lpppiv(w, lppzzi_.leaving_row);
            lppzzi_.leaving_var = leaving;
            if (leaving > 0) w.pos[leaving - 1] = 0.0;
            w.basis[lppzzi_.leaving_row] = lppzzi_.entering;
            w.pos[lppzzi_.entering - 1] = lppzzi_.leaving_row + 1;
            lpplop(lppzzi_.entering, leaving);
            ++lppzzi_.pivots;
            ++lppzzi_.steps;
            ++lppzzi_.since_inversion;
            read_objectives(w);
        }
        // Verification pass: solve once more from a fresh inverse of the final basis.
        if (!verified && lppzzi_.status >= 1 && lppzzi_.status <= 3) {
            verified = true;
            lppzzi_.status = 0;
            lppver(w);
            continue;
        }
        break;
    }

    lppers(w);

    if (lppzzi_.maximise == 1) {
        for (int j = 0; j < ncost; ++j) w.cost[j] = -w.cost[j];
        for (int i = 0; i < m; ++i) w.duals[i] = -w.duals[i];
        if (lppzzi_.status == 1 || lppzzi_.phase == 2) lppzzd_.objective = -lppzzd_.objective;
    }
    if (lppzzi_.status == 1) {
        for (int i = 0; i < m + 2; ++i)
            if (std::fabs(w.x[i]) < lppzzr_.zero_tol) w.x[i] = 0.0;
        for (int i = 0; i < m; ++i)
            if (std::fabs(w.duals[i]) < lppzzr_.zero_tol) w.duals[i] = 0.0;
    }
}

// ---------------------------------------------------------------------------
// Start.

// Crash basis: singleton structural columns, then slacks, where their values
// come out non-negative.
void lppnew(lpp_arrays& w) {
    const int m = lppzzi_.m;
    const int n = lppzzi_.n;
    for (int i = 0; i < m; ++i) w.basis[i] = 0;
    for (int j = 0; j < n; ++j) {
        int count = 0;
        int row = -1;
        for (int i = 0; i < m; ++i) {
            if (a_at(w, i, j) != 0.0) {
                ++count;
                row = i;
            }
        }
        if (count != 1 || w.basis[row] != 0) continue;
        const double b = w.rhs[row];
        const double v = a_at(w, row, j);
        if (b == 0.0 || (b > 0.0) == (v > 0.0)) w.basis[row] = j + 1;
    }
    if (lppzzi_.slacks != 1) return;
    for (int i = 0; i < m; ++i) {
        if (w.basis[i] != 0 || w.relation[i] == 0) continue;
        if (w.rhs[i] == 0.0 || w.rhs[i] * w.relation[i] >= 0.0) w.basis[i] = n + 1 + i;
    }
}

// Inversion: rebuilds the inverse and the basic values from the basis list,
// completing the basis with artificials, then repairs feasibility and sets the phase.
void lppver(lpp_arrays& w) {
    const int m = lppzzi_.m;
    const int n = lppzzi_.n;
    const int m2 = m + 2;
    const double tol = lppzzr_.zero_tol;
    const double marker = lppzzd_.row_marker;
    ++lppzzi_.inversions;
    lppzzi_.since_inversion = 0;

    for (int c = 0; c < m2; ++c)
        for (int k = 0; k < m2; ++k) inv_at(w, k, c) = k == c ? 1.0 : 0.0;
    for (int i = 0; i < m; ++i) w.x[i] = w.rhs[i];
    w.x[m] = w.x[m + 1] = 0.0;
    for (int j = 0; j < n + m; ++j) w.pos[j] = 0.0;

    // The duals serve as row-assigned markers while the inverse is built.
    double* assigned = w.duals;
    for (int i = 0; i < m; ++i) assigned[i] = 0.0;
    for (int i = 0; i < m; ++i) {
        if (w.basis[i] != 0 && column_exists(w, w.basis[i])) continue;
        w.basis[i] = 0;
        pivot_artificial(w, i, w.rhs[i] < 0.0 ? -1.0 : 1.0);
        assigned[i] = marker;
    }
    for (int i = 0; i < m; ++i) {
        const int j = w.basis[i];
        if (j == 0 || w.pos[j - 1] != 0.0) continue;
        lppjmy(w, j);
        for (int k = 0; k < m2; ++k)
            if (std::fabs(w.alpha[k]) <= tol) w.alpha[k] = 0.0;
        int best = -1;
        double big = 0.0;
        for (int r = 0; r < m; ++r) {
            if (assigned[r] == marker) continue;
            const double v = std::fabs(w.alpha[r]);
            if (best < 0 || v >= big) {
                best = r;
                big = v;
            }
        }
        if (best < 0 || big <= lppzzr_.pivot_tol) continue;  // the column leaves the basis
        lpppiv(w, best);
        assigned[best] = marker;
        w.pos[j - 1] = best + 1;
    }
    for (int i = 0; i < m; ++i) {
        if (assigned[i] == marker) continue;
        pivot_artificial(w, i, w.x[i] < 0.0 ? -1.0 : 1.0);
    }
    for (int i = 0; i < m; ++i) w.basis[i] = 0;
    for (int j = 0; j < n + m; ++j)
        if (w.pos[j] > 0.0) w.basis[static_cast<int>(w.pos[j]) - 1] = j + 1;
    for (int i = 0; i < m; ++i) assigned[i] = 0.0;
    lppvr1(w);
}

// Feasibility repair and phase set-up: one composite artificial column, -1 in
// every row with a negative value, pivoted in at the most negative row.
void lppvr1(lpp_arrays& w) {
    const int m = lppzzi_.m;
    const double tol = lppzzr_.zero_tol;
    int worst = -1;
    int artificials = 0;
    double costs = 0.0;
    for (int k = 0; k < m + 2; ++k) w.alpha[k] = 0.0;
    for (int i = 0; i < m; ++i) {
        if (w.x[i] >= -tol) continue;
        w.alpha[i] = -1.0;
        if (w.basis[i] == 0)
            ++artificials;
        else
            costs += column_cost(w, w.basis[i]);
        if (worst < 0 || w.x[i] < w.x[worst]) worst = i;
    }
    if (worst >= 0) {
        w.alpha[m] = 1.0 + artificials;
        w.alpha[m + 1] = costs;
        const int leaving = w.basis[worst];
        lpppiv(w, worst);
        if (leaving > 0) w.pos[leaving - 1] = 0.0;
        w.basis[worst] = 0;
        for (int i = 0; i < m; ++i)
            if (w.x[i] < 0.0 && w.x[i] >= -tol) w.x[i] = 0.0;
    }
    set_phase(w);
}

// Warm start (modes 2 and 3): the basis list as given, mode 3 also with the
// given inverse of the constraint rows; the objective rows are rebuilt.
void lppmod(lpp_arrays& w) {
    const int m = lppzzi_.m;
    const int n = lppzzi_.n;
    for (int i = 0; i < m; ++i)
        if (!column_exists(w, w.basis[i])) w.basis[i] = 0;
    if (lppzzi_.mode == 2) {
        lppver(w);
        return;
    }
    ++lppzzi_.inversions;
    for (int j = 0; j < n + m; ++j) w.pos[j] = 0.0;
    for (int i = 0; i < m; ++i) {
        const int j = w.basis[i];
        if (j == 0) continue;
        if (w.pos[j - 1] != 0.0)
            w.basis[i] = 0;  // listed twice: kept in its first row only
        else
            w.pos[j - 1] = i + 1;
    }
    for (int k = 0; k < m; ++k) {
        inv_at(w, k, m) = inv_at(w, k, m + 1) = 0.0;
        inv_at(w, m, k) = inv_at(w, m + 1, k) = 0.0;
    }
    inv_at(w, m, m) = inv_at(w, m + 1, m + 1) = 1.0;
    inv_at(w, m, m + 1) = inv_at(w, m + 1, m) = 0.0;
    // Phase-1 row: minus the artificial rows of the inverse (phase-1 cost 1 each).
    for (int c = 0; c < m; ++c) {
        double s = 0.0;
        for (int k = 0; k < m; ++k)
            if (w.basis[k] == 0) s -= inv_at(w, k, c);
        inv_at(w, m, c) = s;
    }
    lppgt1(w);
    for (int c = 0; c < m; ++c) inv_at(w, m + 1, c) = w.duals[c];
    for (int k = 0; k < m + 2; ++k) {
        double s = 0.0;
        for (int c = 0; c < m; ++c) s += inv_at(w, k, c) * w.rhs[c];
        w.x[k] = s;
    }
    lppzzi_.since_inversion = 0;
    lppvr1(w);
}

// ---------------------------------------------------------------------------
// One step.

// Phase test and stall count.
void lppphs(lpp_arrays& w) {
    const int m = lppzzi_.m;
    // Compared with the previous phase test, not with the value read after the
    // last pivot (that is the same value, and every step would count as a stall).
    const double now = lppzzi_.phase == 1 ? -w.x[m] : -w.x[m + 1];
    if (std::fabs(now - lppzzd_.tested_objective) < lppzzr_.zero_tol)
        ++lppzzi_.stall_count;
    else
        lppzzi_.stall_count = 0;
    lppzzd_.tested_objective = now;
    if (lppzzi_.stall_count >= lppzzi_.stall_limit) lppzzi_.status = 5;
    for (int i = 0; i < m; ++i)
        if (std::fabs(w.x[i]) <= lppzzr_.zero_tol) w.x[i] = 0.0;
    set_phase(w);
}

// Duals: the row of the inverse of the active objective.
void lppget(lpp_arrays& w) {
    const int row = lppzzi_.phase == 1 ? lppzzi_.m : lppzzi_.m + 1;
    for (int i = 0; i < lppzzi_.m; ++i) w.duals[i] = inv_at(w, row, i);
}

// Duals from the costs of the basic columns: minus c_B times the inverse.
void lppgt1(lpp_arrays& w) {
    const int m = lppzzi_.m;
    for (int c = 0; c < m; ++c) {
        double s = 0.0;
        for (int k = 0; k < m; ++k)
            if (w.basis[k] != 0) s -= column_cost(w, w.basis[k]) * inv_at(w, k, c);
        w.duals[c] = s;
    }
}

// Reduced cost of column j under the current duals.
double lppdel(const lpp_arrays& w, int j) {
    const int m = lppzzi_.m;
    const int n = lppzzi_.n;
    const double tol = lppzzr_.zero_tol;
    double d = 0.0;
    if (j <= n) {
        for (int i = 0; i < m; ++i) {
            const double y = w.duals[i];
            const double v = a_at(w, i, j - 1);
            if (std::fabs(y) <= tol || std::fabs(v) <= tol) continue;
            d += y * v;
        }
    } else {
        const int i = j - n - 1;
        if (std::fabs(w.duals[i]) > tol) d = w.duals[i] * w.relation[i];
    }
    if (lppzzi_.phase == 2) d += column_cost(w, j);
    return d;
}

// Pricing: the nonbasic column of smallest reduced cost at most -pricing_tol
// (the highest index among equal values).
void lppmin(lpp_arrays& w) {
    const int total = lppzzi_.n + lppzzi_.m;
    const bool skipping = lppzzi_.skip_steps > 0;
    double best = -lppzzr_.pricing_tol;
    int entering = 0;
    for (int j = 1; j <= total; ++j) {
        if (w.pos[j - 1] != 0.0 || !column_exists(w, j)) continue;
        if (skipping && (j == lppzzi_.skip_col1 || j == lppzzi_.skip_col2)) continue;
        const double d = lppdel(w, j);
        if (d <= best) {
            best = d;
            entering = j;
        }
    }
    if (skipping) --lppzzi_.skip_steps;
    lppzzi_.entering = entering;
    if (entering == 0) {
        lppzzi_.status = lppzzi_.phase == 2 ? 1 : 2;
        return;
    }
    lppzzd_.last_reduced_cost = best;
}

// The column j expressed in the current basis, into the work column
// (both objective rows included; the cost added in the cost row).
void lppjmy(lpp_arrays& w, int j) {
    const int m = lppzzi_.m;
    const int m2 = m + 2;
    const double tol = lppzzr_.zero_tol;
    for (int k = 0; k < m2; ++k) w.alpha[k] = 0.0;
    if (j <= lppzzi_.n) {
        for (int i = 0; i < m; ++i) {
            const double v = a_at(w, i, j - 1);
            if (v == 0.0) continue;
            const double* col = &inv_at(w, 0, i);
            for (int k = 0; k < m2; ++k)
                if (std::fabs(col[k]) > tol) w.alpha[k] += col[k] * v;
        }
    } else {
        const int i = j - lppzzi_.n - 1;
        const double v = w.relation[i];
        const double* col = &inv_at(w, 0, i);
        for (int k = 0; k < m2; ++k)
            if (std::fabs(col[k]) > tol) w.alpha[k] += col[k] * v;
    }
    w.alpha[m + 1] += column_cost(w, j);
}

// Replaces the current choice at a tie with probability 1 / count.
bool take_tie(int& ties) {
    ++ties;
    return 1.0 / ties >= lpp_uniform();
}

// Ratio test in three stages: degenerate artificials, other degenerate rows,
// then the smallest ratio value / alpha.
void lpprow(lpp_arrays& w) {
    const int m = lppzzi_.m;
    const double ptol = lppzzr_.pivot_tol;
    const double ztol = lppzzr_.zero_tol;
    int row = -1;

    // Stage 1: artificial at zero level, largest |alpha| of either sign.
    double big = 0.0;
    for (int i = 0; i < m; ++i) {
        if (w.basis[i] != 0 || w.x[i] > ztol) continue;
        const double v = std::fabs(w.alpha[i]);
        if (v > ptol && v > big) {
            big = v;
            row = i;
        }
    }
    // Stage 2: other variables at zero level, largest positive alpha.
    if (row < 0) {
        int ties = 0;
        big = 0.0;
        for (int i = 0; i < m; ++i) {
            if (w.basis[i] == 0 || w.x[i] > ztol) continue;
            const double v = w.alpha[i];
            if (v <= ptol) continue;
            if (row < 0 || v > big) {
                big = v;
                row = i;
                ties = 0;
            } else if (v == big) {
                if (take_tie(ties)) row = i;
            }
        }
    }
    // Stage 3: smallest ratio, artificial rows first.
    if (row < 0) {
        double best = 0.0;
        for (int i = 0; i < m; ++i) {
            if (w.basis[i] != 0 || w.x[i] <= ztol || w.alpha[i] <= ptol) continue;
            const double ratio = w.x[i] / w.alpha[i];
            if (row < 0 || ratio <= best) {
                best = ratio;
                row = i;
            }
        }
        int ties = 0;
        for (int i = 0; i < m; ++i) {
            if (w.basis[i] == 0 || w.x[i] <= ztol || w.alpha[i] <= ptol) continue;
            const double ratio = w.x[i] / w.alpha[i];
            if (row < 0 || ratio < best) {
                best = ratio;
                row = i;
                ties = 0;
            } else if (ratio == best) {
                if (take_tie(ties)) row = i;
            }
        }
    }
    if (row < 0) {
        lppzzi_.status = 3;
        return;
    }
    lppzzi_.leaving_row = row;
    lppzzd_.step_length = w.x[row] / w.alpha[row];
}

// Pivot on the work column in the given row: elimination on every column of
// the inverse and on the basic values; negligible factors and multipliers
// leave entries unchanged.
void lpppiv(lpp_arrays& w, int row) {
    const int m2 = lppzzi_.m + 2;
    const double tol = lppzzr_.zero_tol;
    const double z = w.alpha[row];
    auto eliminate = [&](double* col) {
        const double f = col[row] / z;
        if (std::fabs(f) <= tol) return;
        for (int k = 0; k < m2; ++k) {
            if (k == row) continue;
            if (std::fabs(w.alpha[k]) > tol) col[k] -= w.alpha[k] * f;
        }
        col[row] = f;
    };
    for (int c = 0; c < m2; ++c) eliminate(&inv_at(w, 0, c));
    eliminate(w.x);
}

// Cycling guard: a run of five pivots, each reversing the one before, bars the
// two variables of the last pivot from the next two pricing steps.
void lpplop(int entering, int leaving) {
    int& len = lppzzi_.loop_length;
    if (len > 0 && entering == lppzzi_.loop_leave[len - 1] && leaving == lppzzi_.loop_enter[len - 1]) {
        lppzzi_.loop_enter[len] = entering;
        lppzzi_.loop_leave[len] = leaving;
        ++len;
    } else {
        lppzzi_.loop_enter[0] = entering;
        lppzzi_.loop_leave[0] = leaving;
        len = 1;
    }
    if (len == 5) {
        lppzzi_.skip_steps = 2;
        lppzzi_.skip_col1 = entering;
        lppzzi_.skip_col2 = leaving;
        len = 0;
    }
}

// Residuals of the basic solution, final duals and the reduced costs of all columns.
void lppers(lpp_arrays& w) {
    const int m = lppzzi_.m;
    const int n = lppzzi_.n;
    lppzzr_.max_residual = lppzzr_.sum_residual = 0.0;
    lppzzr_.max_basic_rc = lppzzr_.sum_basic_rc = 0.0;
    for (int i = 0; i < m; ++i) {
        double r = w.rhs[i];
        for (int k = 0; k < m; ++k) {
            const int j = w.basis[k];
            if (j == 0) continue;
            if (j <= n)
                r -= a_at(w, i, j - 1) * w.x[k];
            else if (j - n - 1 == i)
                r -= w.relation[i] * w.x[k];
        }
        r = std::fabs(r);
        lppzzr_.sum_residual += r;
        if (r > lppzzr_.max_residual) lppzzr_.max_residual = r;
    }
    for (int i = 0; i < m; ++i) w.duals[i] = inv_at(w, m + 1, i);
    const int phase = lppzzi_.phase;
    lppzzi_.phase = 2;  // reduced costs with respect to the costs
    for (int j = 1; j <= n + m; ++j) {
        const bool basic = w.pos[j - 1] != 0.0;
        const double d = column_exists(w, j) ? lppdel(w, j) : 0.0;
        if (basic) {
            lppzzr_.sum_basic_rc += std::fabs(d);
            if (std::fabs(d) > lppzzr_.max_basic_rc) lppzzr_.max_basic_rc = std::fabs(d);
        }
        w.pos[j - 1] = d;
    }
    lppzzi_.phase = phase;
}

}  // namespace lpprim

// ---------------------------------------------------------------------------

std::pair<std::vector<double>, double> simplex_solve(std::vector<simplex_constraint> constraints,
                                                     std::vector<double> objective, bool minimise) {
    if (constraints.empty()) throw Exception(kModule, __LINE__, kInvalidConstraints);
    const std::size_t n = constraints[0].coefficients.size();
    for (const simplex_constraint& c : constraints)
        if (c.type < 0 || c.type > 2 || c.coefficients.size() != n)
            throw Exception(kModule, __LINE__, kInvalidConstraints);
    if (objective.size() != n) throw Exception(kModule, __LINE__, kInvalidConstraints);
    // A NaN or infinite entry would pass every tolerance test unnoticed and end
    // in a meaningless "optimum".
    for (const simplex_constraint& c : constraints) {
        if (!std::isfinite(c.rhs)) throw Exception(kModule, __LINE__, kInvalidConstraints);
        for (double v : c.coefficients)
            if (!std::isfinite(v)) throw Exception(kModule, __LINE__, kInvalidConstraints);
    }
    for (double v : objective)
        if (!std::isfinite(v)) throw Exception(kModule, __LINE__, kInvalidConstraints);

    const std::size_t m = constraints.size();
    std::vector<double> a(m * n);
    std::vector<int> relation(m);
    std::vector<double> rhs(m);
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < n; ++j) a[i + m * j] = constraints[i].coefficients[j];
        relation[i] = constraints[i].type == 0 ? 0 : (constraints[i].type == 1 ? -1 : 1);
        rhs[i] = constraints[i].rhs;
    }

    lpprim::lpp_int_params ip;
    ip.m = static_cast<int>(m);
    ip.n = static_cast<int>(n);
    ip.maximise = minimise ? 0 : 1;
    ip.mode = 0;
    ip.slacks = 1;
    ip.slack_costs = 0;
    ip.pivot_limit = 10000;
    ip.stall_limit = -1;
    ip.reinversion_period = -1;
    ip.verify = 1;
    ip.print_width = 72;
    lpprim::lpp_real_params rp;  // all tolerances at their defaults

    double value = 0.0;
    std::vector<double> basic_values, duals, reduced_costs, inverse_block;
    std::vector<int> basis;
    lpprim::lpp_real_results rres;
    lpprim::lpp_int_results ires;
    lpprim::lpprim(a, relation, rhs, objective, ip, rp, value, basic_values, basis, duals, reduced_costs,
                   inverse_block, rres, ires);
    if (ires.status != 1) throw Exception(kModule, __LINE__, kSimplexFailed);

    std::vector<double> x(n, 0.0);
    for (std::size_t i = 0; i < m; ++i) {
        const int j = basis[i];
        if (j >= 1 && static_cast<std::size_t>(j) <= n) x[j - 1] = basic_values[i];
    }
    return {x, value};
}

}  // namespace tarvex
