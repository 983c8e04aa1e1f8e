/*
 * Minimises a function of one variable by golden-section search, and a function of n variables by
 * the Nelder-Mead simplex method. Every nmmin overload fills a Simplex, either from a start point
 * stepped along each axis or from a caller's matrix. It then evaluates vertex 0 once and hands
 * over to nelderMead; the initializer_list and settings overloads only forward. nelderMead
 * replaces the worst vertex by reflection, expansion or contraction, and shrinks the whole simplex
 * when none helps. It ends on convergence, on reaching abstol, on a failed shrink (fail 10) or on
 * exceeding the evaluation budget (fail 1).
 */
#include "foundation/misc_optim.h"

#include <cmath>
#include <utility>

#include "foundation/libtarvex_settings.h"

namespace tarvex {

namespace {

const char* const kModule = "misc_optim";
const char* const kBadSimplex = "Invalid simplex matrix.";

// Both probes sit this fraction in from the ends of the bracket.
const double kGolden = 0.3819660112501051;        // (3 - sqrt(5)) / 2
const double kGoldenUpper = 0.6180339887498949;   // 1 - kGolden

// Working simplex of n + 1 rows and n + 2 columns, stored column by column so
// that each vertex (coordinates, then its objective value in row n) is
// contiguous. Column n + 1 holds the centroid.
struct Simplex {
    explicit Simplex(unsigned dim)
        : n(dim), ld(dim + 1), p(static_cast<std::size_t>(dim + 1) * (dim + 2), 0.0) {}
    double& at(unsigned i, unsigned j) { return p[static_cast<std::size_t>(j) * ld + i]; }
    double& value(unsigned j) { return at(n, j); }
    unsigned n;
    unsigned ld;
    std::vector<double> p;
};

// Main loop of the method, from a simplex whose vertex 0 (the best one so far,
// with its value already stored) and other vertices are set.
void nelderMead(Simplex& P, double size, double f0, std::vector<double>* x, double* fmin,
                double (*f)(std::vector<double>), int* fail, double abstol, double intol,
                double alpha, double beta, double gamma, int* fncount, unsigned int maxit) {
    const unsigned n = P.n;
    const unsigned n1 = n + 1;  // number of vertices
    const unsigned C = n + 1;   // centroid column
    // The tolerance is relative to the start value. For f0 = 0 it is intol squared.
    const double convtol = intol * (std::fabs(f0) + intol);
    // The count starts at 1 because the caller has already made the call f(start).
    unsigned long funcount = 1;  // the start point
    unsigned L = 0;              // best vertex
    double oldsize = size;
    bool calcvert = true;
    *fail = 0;
    std::vector<double> point(n);

    auto evaluate = [&](unsigned j) {
        for (unsigned i = 0; i < n; ++i) point[i] = P.at(i, j);
        ++funcount;
        return f(point);
    };

    do {
        // Vertex L already holds its value: f0 on entry, or the kept best vertex after a shrink.
        // So it is not evaluated again.
        if (calcvert) {
            for (unsigned j = 0; j < n1; ++j) {
                if (j != L) P.value(j) = evaluate(j);
            }
            calcvert = false;
        }

        double VL = P.value(L);
        double VH = VL;
        unsigned H = L;
        // L moves only on a strictly lower value, so a tie keeps the earlier best vertex.
        for (unsigned j = 0; j < n1; ++j) {
            if (j == L) continue;
            const double v = P.value(j);
            if (v < VL) {
                L = j;
                VL = v;
            }
            if (v > VH) {
                H = j;
                VH = v;
            }
        }

        // Stops when the spread of values is within convtol, or when the best value is at or below
        // abstol.
        if (VH <= VL + convtol || VL <= abstol) break;

        // Centroid of all vertices but H.
        for (unsigned i = 0; i < n; ++i) {
            double temp = -P.at(i, H);
            // The loop sums only the n + 1 vertex columns, never the centroid column, and then
            // removes H.
            for (unsigned j = 0; j < n1; ++j) temp += P.at(i, j);
            P.at(i, C) = temp / static_cast<double>(n);
        }
        // Reflection.
        for (unsigned i = 0; i < n; ++i) {
            // The reflected point is C + alpha (C - H).
            point[i] = (1.0 + alpha) * P.at(i, C) - alpha * P.at(i, H);
        }
        ++funcount;
        const double VR = f(point);

        if (VR < VL) {
            // Try an expansion; the centroid column now keeps R and its value.
            P.value(C) = VR;
            for (unsigned i = 0; i < n; ++i) {
                // The expansion point gamma R + (1 - gamma) C is formed from the centroid before
                // that coordinate is overwritten with R. The centroid is rebuilt at the next
                // iteration.
                const double e = gamma * point[i] + (1.0 - gamma) * P.at(i, C);
                P.at(i, C) = point[i];
                point[i] = e;
            }
            ++funcount;
            const double VE = f(point);
            if (VE < VR) {
                for (unsigned i = 0; i < n; ++i) P.at(i, H) = point[i];
                P.value(H) = VE;
            } else {
                for (unsigned i = 0; i < n; ++i) P.at(i, H) = P.at(i, C);
                P.value(H) = VR;
            }
        } else {
            // R replaces H when it is better than H without being the best. The contraction then
            // uses this possibly new H.
            if (VR < VH) {
                for (unsigned i = 0; i < n; ++i) P.at(i, H) = point[i];
                P.value(H) = VR;
            }
            // Contraction towards the centroid.
            for (unsigned i = 0; i < n; ++i) {
                // The contraction point is (1 - beta) H + beta C.
                point[i] = (1.0 - beta) * P.at(i, H) + beta * P.at(i, C);
            }
            ++funcount;
            const double VK = f(point);
            if (VK < P.value(H)) {
                for (unsigned i = 0; i < n; ++i) P.at(i, H) = point[i];
                P.value(H) = VK;
            } else if (VR >= VH) {
                // Shrink every vertex towards the best one.
                calcvert = true;
                size = 0.0;
                for (unsigned j = 0; j < n1; ++j) {
                    if (j == L) continue;
                    for (unsigned i = 0; i < n; ++i) {
                        P.at(i, j) = beta * (P.at(i, j) - P.at(i, L)) + P.at(i, L);
                        size += std::fabs(P.at(i, j) - P.at(i, L));
                    }
                }
                // size is the summed coordinate distance of all vertices from L. A shrink that
                // does not reduce it counts as no progress.
                if (size < oldsize) {
                    oldsize = size;
                } else {
                    *fail = 10;
                    break;
                }
            }
        }
    } while (funcount <= maxit);

    *fmin = P.value(L);
    x->resize(n);
    for (unsigned i = 0; i < n; ++i) (*x)[i] = P.at(i, L);
    // This overrides a fail value of 10 when the failing shrink's evaluation pushed the count past
    // maxit.
    if (funcount > maxit) *fail = 1;
    *fncount = static_cast<int>(funcount);
}

}  // namespace

double golden_section_search(double (*f)(double), double a, double b, double tol) {
    // x1 = a + 0.382 (b - a) and x2 = x1 + 0.382 (b - x1) = a + 0.618 (b - a), so each probe is
    // the golden fraction in from one end.
    double x1 = a + (b - a) * kGolden;
    double f1 = f(x1);
    double x2 = x1 + (b - x1) * kGolden;
    double f2 = f(x2);
    double width = std::fabs(b - a);
    while (width > tol) {
        // The bracket keeps the side of the lower probe. The retained probe is reused, so each
        // step makes one new evaluation.
        if (f2 < f1) {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = kGoldenUpper * x2 + kGolden * b;
            f2 = f(x2);
        } else {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = kGoldenUpper * x1 + kGolden * a;
            f1 = f(x1);
        }
        const double newWidth = std::fabs(b - a);
        // At the resolution of doubles the interval stops shrinking.
        if (!(newWidth < width)) break;
        width = newWidth;
    }
    // On equal values x2 is returned.
    return (f2 > f1) ? x1 : x2;
}

void nmmin(std::vector<double> start, std::vector<double>* x, double* fmin,
           double (*f)(std::vector<double>), int* fail, double abstol, double intol, double alpha,
           double beta, double gamma, int* fncount, unsigned int maxit) {
    const unsigned n = static_cast<unsigned>(start.size());
    Simplex P(n);
    const double f0 = f(start);
    P.value(0) = f0;
    for (unsigned i = 0; i < n; ++i) P.at(i, 0) = start[i];

    double step = 0.0;
    // The step is 10% of the largest |start_i|, or 0.1 when all are zero. For example, start (0,
    // 50) gives a step of 5 for every axis.
    for (unsigned i = 0; i < n; ++i) {
        if (0.1 * std::fabs(start[i]) > step) step = 0.1 * std::fabs(start[i]);
    }
    if (step == 0.0) step = 0.1;

    double size = 0.0;
    for (unsigned j = 1; j <= n; ++j) {
        for (unsigned i = 0; i < n; ++i) P.at(i, j) = start[i];
        // Enlarge a step that is lost to rounding, while it stays finite.
        double trystep = step;
        // The loop always runs at least once, because the coordinate starts equal to start[j - 1].
        // When adding the step leaves a large coordinate unchanged, the step grows tenfold until
        // it moves it or becomes infinite.
        while (P.at(j - 1, j) == start[j - 1] && std::isfinite(trystep)) {
            P.at(j - 1, j) = start[j - 1] + trystep;
            trystep *= 10.0;
        }
        size += trystep;
    }
    nelderMead(P, size, f0, x, fmin, f, fail, abstol, intol, alpha, beta, gamma, fncount, maxit);
}

void nmmin(Matrix simplex, std::vector<double>* x, double* fmin,
           double (*f)(std::vector<double>), int* fail, double abstol, double intol, double alpha,
           double beta, double gamma, int* fncount, unsigned int maxit) {
    const unsigned rows = simplex.getNumberRows();
    // The matrix must have n + 1 rows and n + 2 columns, like Simplex. For n = 2 that is a 3 by 4
    // matrix. Only its first n rows and n + 1 columns are read, so the value row and the centroid
    // column are ignored.
    if (rows == 0 || simplex.getNumberCols() != rows + 1) {
        throw Exception(kModule, __LINE__, kBadSimplex);
    }
    const unsigned n = rows - 1;
    Simplex P(n);
    for (unsigned j = 0; j <= n; ++j) {
        for (unsigned i = 0; i < n; ++i) P.at(i, j) = simplex.getValue(i, j);
    }
    std::vector<double> start(n);
    for (unsigned i = 0; i < n; ++i) start[i] = P.at(i, 0);
    const double f0 = f(start);
    P.value(0) = f0;

    double size = 0.0;
    for (unsigned j = 1; j <= n; ++j) {
        // The initial size is the summed coordinate distance of each vertex from vertex 0.
        for (unsigned i = 0; i < n; ++i) size += std::fabs(P.at(i, j) - P.at(i, 0));
    }
    nelderMead(P, size, f0, x, fmin, f, fail, abstol, intol, alpha, beta, gamma, fncount, maxit);
}

void nmmin(std::initializer_list<double> start, std::vector<double>* x, double* fmin,
           double (*f)(std::vector<double>), int* fail, double abstol, double intol, double alpha,
           double beta, double gamma, int* fncount, unsigned int maxit) {
    nmmin(std::vector<double>(start), x, fmin, f, fail, abstol, intol, alpha, beta, gamma, fncount, maxit);
}

void nmmin(std::vector<double> start, std::vector<double>* x, double* fmin,
           double (*f)(std::vector<double>), int* fail, int* fncount, const NelderMeadSettings& settings) {
    nmmin(std::move(start), x, fmin, f, fail, settings.abstol, settings.intol, settings.alpha, settings.beta,
          settings.gamma, fncount, settings.maxit);
}

void nmmin(Matrix simplex, std::vector<double>* x, double* fmin, double (*f)(std::vector<double>), int* fail,
           int* fncount, const NelderMeadSettings& settings) {
    nmmin(std::move(simplex), x, fmin, f, fail, settings.abstol, settings.intol, settings.alpha, settings.beta,
          settings.gamma, fncount, settings.maxit);
}

void nmmin(std::initializer_list<double> start, std::vector<double>* x, double* fmin,
           double (*f)(std::vector<double>), int* fail, int* fncount, const NelderMeadSettings& settings) {
    nmmin(std::vector<double>(start), x, fmin, f, fail, fncount, settings);
}

}  // namespace tarvex
