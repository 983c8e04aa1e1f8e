/* Nonnegative least squares after Lawson and Hanson, chapter 23.
 *
 * The structure and the constants of the published algorithm are kept: the
 * tolerance factor 0.01 of the independence test of a new column and the
 * start value 2 of the step length between feasible points. Indexes in the
 * comments and in h12 count from 1 as in the book; the arrays are addressed
 * from 0 through the macros below. */
#include "nnleast_squares.h"

#include <math.h>
#include <stdio.h>

double d_sign(double a, double b)
{
    double x = fabs(a);
    return b >= 0.0 ? x : -x;
}

void g1(double a, double b, double *cterm, double *sterm, double *sig)
{
    double xr, yr;
    if (fabs(a) > fabs(b)) {
        xr = b / a;
        yr = sqrt(1.0 + xr * xr);
        *cterm = d_sign(1.0 / yr, a);
        *sterm = *cterm * xr;
        *sig = fabs(a) * yr;
        return;
    }
    if (b != 0.0) {
        xr = a / b;
        yr = sqrt(1.0 + xr * xr);
        *sterm = d_sign(1.0 / yr, b);
        *cterm = *sterm * xr;
        *sig = fabs(b) * yr;
        return;
    }
    *sig = 0.0;
    *cterm = 0.0;
    *sterm = 1.0;
}

int h12(int mode, int lpivot, int l1, int m, double *u, int iue, double *up,
        double *c, int ice, int icv, int ncv)
{
/* U(j): element j (from 1) of the vector u; C(k): element k (from 1) of c. */
#define U(j) u[((j) - 1) * iue]
#define C(k) c[(k) - 1]
    double cl, clinv, sm, bb;
    int i, j, i2, i3, i4, incr;

    if (lpivot <= 0 || lpivot >= l1 || l1 > m)
        return 0;
    cl = fabs(U(lpivot));
    if (mode != 2) {
        /* Construct the transformation. */
        for (j = l1; j <= m; ++j)
            if (fabs(U(j)) > cl)
                cl = fabs(U(j));
        if (cl <= 0.0)
            return 0;
        clinv = 1.0 / cl;
        sm = (U(lpivot) * clinv) * (U(lpivot) * clinv);
        for (j = l1; j <= m; ++j)
            sm += (U(j) * clinv) * (U(j) * clinv);
        cl *= sqrt(sm);
        if (U(lpivot) > 0.0)
            cl = -cl;
        *up = U(lpivot) - cl;
        U(lpivot) = cl;
    } else if (cl <= 0.0) {
        return 0;
    }
    /* Apply the transformation I + u u^T / b to the vectors of c. */
    if (ncv <= 0)
        return 0;
    bb = *up * U(lpivot);
    /* bb must be nonpositive here; 0 means there is nothing to apply. */
    if (bb >= 0.0)
        return 0;
    bb = 1.0 / bb;
    i2 = 1 - icv + ice * (lpivot - 1);
    incr = ice * (l1 - lpivot);
    for (j = 1; j <= ncv; ++j) {
        i2 += icv;
        i3 = i2 + incr;
        i4 = i3;
        sm = C(i2) * *up;
        for (i = l1; i <= m; ++i) {
            sm += C(i3) * U(i);
            i3 += ice;
        }
        if (sm != 0.0) {
            sm *= bb;
            C(i2) += sm * *up;
            for (i = l1; i <= m; ++i) {
                C(i4) += sm * U(i);
                i4 += ice;
            }
        }
    }
    return 0;
#undef U
#undef C
}

/* Scalar working variables of nnls, kept between calls as in the original. */
static double nnls_up, nnls_unorm, nnls_ztest, nnls_wmax, nnls_alpha, nnls_asave;
static double nnls_cc, nnls_ss, nnls_sm, nnls_t, nnls_temp;
static int nnls_iter, nnls_itmax, nnls_iz, nnls_iz1, nnls_iz2, nnls_izmax;
static int nnls_nsetp, nnls_npp1, nnls_jj, nnls_ii, nnls_ip;

/* Solves the triangular system of the positive set, leaving the solution in
 * zz (the internal subroutine at label 400 of the original); index holds
 * 1-based column numbers here. */
static void nnls_solve_triangular(const double *a, int mda, double *zz, const int *index)
{
    int l, i;
    for (l = 1; l <= nnls_nsetp; ++l) {
        nnls_ip = nnls_nsetp + 1 - l;
        if (l != 1)
            for (i = 1; i <= nnls_ip; ++i)
                zz[i - 1] -= a[(i - 1) + (nnls_jj - 1) * mda] * zz[nnls_ip];
        nnls_jj = index[nnls_ip - 1];
        zz[nnls_ip - 1] /= a[(nnls_ip - 1) + (nnls_jj - 1) * mda];
    }
}

int nnls(double *a, int mda, int m, int n, double *b, double *x, double *rnorm,
         double *w, double *zz, int *index, int *mode)
{
/* A(i, j), B(i), X(j), W(j), ZZ(i), INDEX(k): 1-based views of the arrays;
 * INDEX holds 1-based column numbers while the routine runs. */
#define A(i, j) a[((i) - 1) + ((j) - 1) * mda]
#define B(i) b[(i) - 1]
#define X(j) x[(j) - 1]
#define W(j) w[(j) - 1]
#define ZZ(i) zz[(i) - 1]
#define INDEX(k) index[(k) - 1]
    const double factor = 0.01;
    int i, j, l, jz, iiz;

    *mode = 1;
    if (m <= 0 || n <= 0) {
        *mode = 2;
        return 0;
    }
    nnls_iter = 0;
    nnls_itmax = 3 * n;
    for (i = 1; i <= n; ++i) {
        X(i) = 0.0;
        INDEX(i) = i;
    }
    nnls_iz2 = n;
    nnls_iz1 = 1;
    nnls_nsetp = 0;
    nnls_npp1 = 1;

    /* Main loop. */
    for (;;) {
        /* Quit when every column is in the solution or m columns have been
         * triangularised. */
        if (nnls_iz1 > nnls_iz2 || nnls_nsetp >= m)
            break;
        /* Dual (negative gradient) vector of the zero set. */
        for (nnls_iz = nnls_iz1; nnls_iz <= nnls_iz2; ++nnls_iz) {
            j = INDEX(nnls_iz);
            nnls_sm = 0.0;
            for (l = nnls_npp1; l <= m; ++l)
                nnls_sm += A(l, j) * B(l);
            W(j) = nnls_sm;
        }
        /* Find the largest positive w_j whose column can enter the positive set. */
        for (;;) {
            nnls_wmax = 0.0;
            nnls_izmax = 0;
            for (nnls_iz = nnls_iz1; nnls_iz <= nnls_iz2; ++nnls_iz) {
                j = INDEX(nnls_iz);
                if (W(j) > nnls_wmax) {
                    nnls_wmax = W(j);
                    nnls_izmax = nnls_iz;
                }
            }
            /* No positive w_j: the Kuhn-Tucker conditions hold. */
            if (nnls_wmax <= 0.0)
                goto termination;
            nnls_iz = nnls_izmax;
            j = INDEX(nnls_iz);
            /* Transform column j and test its new diagonal element against
             * near linear dependence. */
            nnls_asave = A(nnls_npp1, j);
            h12(1, nnls_npp1, nnls_npp1 + 1, m, &A(1, j), 1, &nnls_up, NULL, 1, 1, 0);
            nnls_unorm = 0.0;
            for (l = 1; l <= nnls_nsetp; ++l)
                nnls_unorm += A(l, j) * A(l, j);
            nnls_unorm = sqrt(nnls_unorm);
            if ((nnls_unorm + fabs(A(nnls_npp1, j)) * factor) - nnls_unorm > 0.0) {
                /* Column j is independent enough: the proposed new x_j. */
                for (l = 1; l <= m; ++l)
                    ZZ(l) = B(l);
                h12(2, nnls_npp1, nnls_npp1 + 1, m, &A(1, j), 1, &nnls_up, zz, 1, 1, 1);
                nnls_ztest = ZZ(nnls_npp1) / A(nnls_npp1, j);
                if (nnls_ztest > 0.0)
                    break;
            }
            /* Reject column j: restore it and test the other duals. */
            A(nnls_npp1, j) = nnls_asave;
            W(j) = 0.0;
        }
        /* Move column j from the zero set to the positive set. */
        for (l = 1; l <= m; ++l)
            B(l) = ZZ(l);
        INDEX(nnls_iz) = INDEX(nnls_iz1);
        INDEX(nnls_iz1) = j;
        ++nnls_iz1;
        nnls_nsetp = nnls_npp1;
        ++nnls_npp1;
        if (nnls_iz1 <= nnls_iz2)
            for (jz = nnls_iz1; jz <= nnls_iz2; ++jz) {
                nnls_jj = INDEX(jz);
                h12(2, nnls_nsetp, nnls_npp1, m, &A(1, j), 1, &nnls_up, &A(1, nnls_jj), 1, mda, 1);
            }
        if (nnls_nsetp != m)
            for (l = nnls_npp1; l <= m; ++l)
                A(l, j) = 0.0;
        W(j) = 0.0;
        nnls_solve_triangular(a, mda, zz, index);

        /* Secondary loop: restore feasibility of the positive set. */
        for (;;) {
            ++nnls_iter;
            if (nnls_iter > nnls_itmax) {
                *mode = 3;
                printf("\n NNLS quitting on iteration count.\n");
                fflush(stdout);
                goto termination;
            }
            /* Step length towards zz; it stays 2 when every new value is positive. */
            nnls_alpha = 2.0;
            for (nnls_ip = 1; nnls_ip <= nnls_nsetp; ++nnls_ip) {
                l = INDEX(nnls_ip);
                if (ZZ(nnls_ip) <= 0.0) {
                    nnls_t = -X(l) / (ZZ(nnls_ip) - X(l));
                    if (nnls_alpha > nnls_t) {
                        nnls_alpha = nnls_t;
                        nnls_jj = nnls_ip;
                    }
                }
            }
            if (nnls_alpha == 2.0)
                break;
            /* Interpolate between the old x and the new zz. */
            for (nnls_ip = 1; nnls_ip <= nnls_nsetp; ++nnls_ip) {
                l = INDEX(nnls_ip);
                X(l) += nnls_alpha * (ZZ(nnls_ip) - X(l));
            }
            /* Move column i from the positive set to the zero set, and every
             * further column that round-off has left nonpositive. */
            i = INDEX(nnls_jj);
            for (;;) {
                X(i) = 0.0;
                if (nnls_jj != nnls_nsetp) {
                    ++nnls_jj;
                    for (j = nnls_jj; j <= nnls_nsetp; ++j) {
                        nnls_ii = INDEX(j);
                        INDEX(j - 1) = nnls_ii;
                        g1(A(j - 1, nnls_ii), A(j, nnls_ii), &nnls_cc, &nnls_ss, &A(j - 1, nnls_ii));
                        A(j, nnls_ii) = 0.0;
                        for (l = 1; l <= n; ++l)
                            if (l != nnls_ii) {
                                nnls_temp = A(j - 1, l);
                                A(j - 1, l) = nnls_cc * nnls_temp + nnls_ss * A(j, l);
                                A(j, l) = -nnls_ss * nnls_temp + nnls_cc * A(j, l);
                            }
                        nnls_temp = B(j - 1);
                        B(j - 1) = nnls_cc * nnls_temp + nnls_ss * B(j);
                        B(j) = -nnls_ss * nnls_temp + nnls_cc * B(j);
                    }
                }
                nnls_npp1 = nnls_nsetp;
                --nnls_nsetp;
                --nnls_iz1;
                INDEX(nnls_iz1) = i;
                /* The remaining columns should be feasible by the choice of
                 * alpha; any that are not are moved out as well. */
                for (iiz = 1; iiz <= nnls_nsetp; ++iiz) {
                    i = INDEX(iiz);
                    if (X(i) <= 0.0)
                        break;
                }
                if (iiz > nnls_nsetp)
                    break;
                nnls_jj = iiz;
            }
            for (l = 1; l <= m; ++l)
                ZZ(l) = B(l);
            nnls_solve_triangular(a, mda, zz, index);
        }
        for (nnls_ip = 1; nnls_ip <= nnls_nsetp; ++nnls_ip) {
            i = INDEX(nnls_ip);
            X(i) = ZZ(nnls_ip);
        }
    }

termination:
    /* Norm of the final residual. */
    nnls_sm = 0.0;
    if (nnls_npp1 <= m) {
        for (i = nnls_npp1; i <= m; ++i)
            nnls_sm += B(i) * B(i);
    } else {
        for (j = 1; j <= n; ++j)
            W(j) = 0.0;
    }
    *rnorm = sqrt(nnls_sm);
    /* Hand the column indexes back counted from 0. */
    for (l = 1; l <= n; ++l)
        INDEX(l) -= 1;
    return 0;
#undef A
#undef B
#undef X
#undef W
#undef ZZ
#undef INDEX
}
