#!/usr/bin/python3
"""Side-by-side comparison of the Google Benchmark programs with numpy and scipy.

Runs, in one run on this machine, the trace and phase-type benchmarks of a
build, the same work in numpy on the same trace file, the phase-type moments
in scipy, and pallow on a dense upper-triangular APH, and prints the figures
with their ratios. With --before it runs the same programs of a second build
(for example one of an earlier commit) as well, so that a change can be
judged within one run.

    bench/compare_numpy.py [--build DIR] [--before DIR] [--repeat N]

DIR is a CMake build folder with the programs in DIR/bin (trace_bench,
cph_bench, pallow). Needs Debian's numpy and scipy (apt-get install
python3-numpy python3-scipy). Times are medians of N repetitions (default 3);
the machine may be shared, so figures are only compared within one run.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

try:
    import numpy as np
except ImportError:
    sys.exit("numpy is missing: apt-get install python3-numpy")
try:
    import scipy.linalg as sla
except ImportError:
    sys.exit("scipy is missing: apt-get install python3-scipy")

TRACE_SIZE = 10000000
TRACE_BENCHES = ["BM_ReadTrace", "BM_Moments1to5", "BM_JointMoments0to3", "BM_Autocorrelations1to100", "BM_Summary"]
MOMENT_BENCHES = ["BM_Moments1to5/50", "BM_Moments1to5Cyclic/50", "BM_Moments1to5ByInverse/50"]
CPH_BENCHES = ["BM_AcyclicDistribution/50", "BM_EvalCDF1000/50", "BM_EvalPDF1000/50"] + MOMENT_BENCHES
SUMMARY_LAGS = 100
PALLOW_ORDERS = [12, 14, 16]
PALLOW_TIMEOUT = 120.0
REFUSED_ORDER = 24


def median(values):
    v = sorted(values)
    return v[len(v) // 2]


def timed(repeat, work):
    """Median seconds of `repeat` runs of work(); the last result."""
    times, result = [], None
    for _ in range(repeat):
        start = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - start)
    return median(times), result


def run_benchmark(program, pattern, repeat, env):
    """Median real time in seconds of each benchmark matching pattern."""
    command = [program, "--benchmark_filter=" + pattern, "--benchmark_format=json"]
    if repeat > 1:
        command += ["--benchmark_repetitions=%d" % repeat, "--benchmark_report_aggregates_only=true"]
    out = subprocess.run(command, check=True, capture_output=True, text=True, env=env).stdout
    result = {}
    units = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median" or (repeat <= 1 and b.get("run_type") == "iteration"):
            result[b["run_name"]] = b["real_time"] * units[b["time_unit"]]
    return result


def dense_aph_xml(n):
    """The dense APH of cph_bench: phase i leaves at rate 1 + 9 i / (n - 1),
    80 % of it spread evenly over the later phases; uniform start."""
    rows = []
    for i in range(n):
        rate = 1.0 + 9.0 * i / (n - 1)
        row = [-rate if j == i else (0.8 * rate / (n - 1 - i) if j > i else 0.0) for j in range(n)]
        rows.append(" ".join(repr(v) for v in row) + " \n")
    pi = " ".join(repr(1.0 / n) for _ in range(n)) + " \n"
    return ("<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<states>%d</states>\n<d0>%s</d0>\n<pi>%s</pi>\n</ph>\n"
            "</tarvex>\n" % (n, "".join(rows), pi))


def run_pallow(program, infile, outfile, timeout):
    """Seconds of one pallow run and its first output line; None on timeout."""
    start = time.perf_counter()
    try:
        r = subprocess.run([program, infile, outfile], capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, "not finished after %.0f s" % timeout
    line = r.stdout.strip().splitlines()[0] if r.stdout.strip() else "written"
    return time.perf_counter() - start, line


def numpy_trace_work(path, repeat):
    t_load, x = timed(repeat, lambda: np.loadtxt(path))

    def moments_power():
        return [np.mean(np.power(x, k)) for k in range(1, 6)]

    def moments_running():
        p = x.copy()
        m = [p.mean()]
        for _ in range(2, 6):
            p *= x
            m.append(p.mean())
        return m

    def joint_moments():
        a, b = x[:-1], x[1:]
        pa = [np.ones_like(a), a, a * a, a * a * a]
        pb = [np.ones_like(b), b, b * b, b * b * b]
        return [[np.dot(pa[i], pb[j]) / (len(x) - 1) for j in range(4)] for i in range(4)]

    def autocorrelations():
        m = x.mean()
        d = x - m
        var = np.dot(d, d) / (len(x) - 1)
        n = len(x)
        return [np.dot(d[:-k], d[k:]) / ((n - k - 1) * var) for k in range(1, 101)]

    def summary():
        # The numbers of quillon's summary for 5 moments, joint order 3 and
        # 100 lags: extremes, moments, variance, joint moments, both lag
        # lists from one set of lag sums, and the 1,000-bin histogram.
        lo, hi = x.min(), x.max()
        m = moments_running()
        mean = x.mean()
        d = x - mean
        n = len(x)
        var = np.dot(d, d) / (n - 1)
        jm = joint_moments()
        sums = [np.dot(d[:n - k], d[k:]) for k in range(0, SUMMARY_LAGS + 1)]
        acov = [s / n for s in sums]
        acorr = [s / ((n - k - 1) * var) for k, s in enumerate(sums)]
        hist = np.histogram(x, bins=1000, range=(lo, hi))
        return lo, hi, m, var, jm, acov, acorr, hist

    return {
        "load": t_load,
        "summary": timed(repeat, summary)[0],
        "power": timed(repeat, moments_power)[0],
        "running": timed(repeat, moments_running)[0],
        "joint": timed(repeat, joint_moments)[0],
        "acorr": timed(repeat, autocorrelations)[0],
    }


def acyclic_T(n):
    """The order-n APH of cph_bench (upper triangular)."""
    T = np.zeros((n, n))
    for i in range(n):
        rate = 1.0 + 9.0 * i / (n - 1)
        T[i, i] = -rate
        for j in range(i + 1, n):
            T[i, j] = 0.8 * rate / (n - 1 - i)
    return T


def numpy_cph_cdf(repeat):
    """cdf of the order-50 APH of cph_bench at the 1,000 points 0.01 .. 10 by
    eigendecomposition (its rates are distinct)."""
    n = 50
    T = acyclic_T(n)
    tau = np.full(n, 1.0 / n)
    xs = 0.01 * np.arange(1, 1001)

    def work():
        w, V = np.linalg.eig(T)
        c = tau @ V
        d = np.linalg.solve(V, np.ones(n))
        return 1.0 - (np.exp(np.outer(xs, w)) * (c * d)).sum(axis=1).real

    return timed(repeat, work)[0]


def cyclic_T(n):
    """The dense cyclic PH of cph_bench."""
    T = np.zeros((n, n))
    for i in range(n):
        rate = 1.0 + 4.0 * np.sin(1.0 + i) ** 2
        for j in range(n):
            T[i, j] = -rate if i == j else 0.9 * rate / (n - 1)
    return T


def per_call(repeat, work, calls):
    """Median seconds of one call of work() over `repeat` runs of `calls` calls."""
    def loop():
        for _ in range(calls):
            work()
    return timed(repeat, loop)[0] / calls


def scipy_ph_moments(repeat, n=50, orders=5, calls=2000):
    """Moments of orders 1..5 of the cph_bench models, k! tau (-T)^-k 1, by an
    LU factorisation of -T and one transposed solve per order (scipy's
    lu_factor / lu_solve); for the APH also by triangular solves."""
    tau = np.full(n, 1.0 / n)
    facts = [1.0]
    for k in range(1, orders + 1):
        facts.append(facts[-1] * k)

    def by_lu(T):
        def work():
            lu = sla.lu_factor(-T)
            x, m = tau, []
            for k in range(1, orders + 1):
                x = sla.lu_solve(lu, x, trans=1)
                m.append(facts[k] * x.sum())
            return m
        return work

    def by_triangular(T):
        A = -T

        def work():
            x, m = tau, []
            for k in range(1, orders + 1):
                x = sla.solve_triangular(A, x, trans=1, lower=False)
                m.append(facts[k] * x.sum())
            return m
        return work

    upper, cyc = acyclic_T(n), cyclic_T(n)
    return {
        "lu": per_call(repeat, by_lu(upper), calls),
        "triangular": per_call(repeat, by_triangular(upper), calls),
        "lu_cyclic": per_call(repeat, by_lu(cyc), calls),
    }


def fmt(seconds):
    if seconds is None:
        return "-"
    if seconds >= 1.0:
        return "%.2f s" % seconds
    if seconds < 1e-3:
        return "%.1f us" % (seconds * 1e6)
    return "%.1f ms" % (seconds * 1e3)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--build", default=os.path.join(here, "..", "build"))
    parser.add_argument("--before", default=None)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    if args.repeat < 1:
        parser.error("--repeat must be at least 1")
    builds = [("after", args.build)] + ([("before", args.before)] if args.before else [])

    with tempfile.TemporaryDirectory(prefix="tarvex_compare_") as tmp:
        env = dict(os.environ, TARVEX_BENCH_DIR=tmp)
        trace_pattern = "^(%s)/%d$" % ("|".join(TRACE_BENCHES), TRACE_SIZE)
        cph_pattern = "^(%s)$" % "|".join(CPH_BENCHES)
        figures = {}
        for label, build in builds:
            figures[label] = run_benchmark(os.path.join(build, "bin", "trace_bench"), trace_pattern, args.repeat, env)
            cph_repeat = args.repeat if label == "after" else 1
            figures[label].update(run_benchmark(os.path.join(build, "bin", "cph_bench"), cph_pattern, cph_repeat, env))
        peer = numpy_trace_work(os.path.join(tmp, "trace_%d.txt" % TRACE_SIZE), args.repeat)
        peer["cdf"] = numpy_cph_cdf(args.repeat)
        peer.update(scipy_ph_moments(args.repeat))

        pallow = {}
        for order in PALLOW_ORDERS + [REFUSED_ORDER]:
            infile = os.path.join(tmp, "dense%d.xml" % order)
            with open(infile, "w") as f:
                f.write(dense_aph_xml(order))
            for label, build in builds:
                if label == "before" and order == REFUSED_ORDER:
                    continue  # an earlier build may try it for hours, with unbounded memory
                pallow[(label, order)] = run_pallow(os.path.join(build, "bin", "pallow"), infile,
                                                    os.path.join(tmp, "out_%s_%d.xml" % (label, order)),
                                                    PALLOW_TIMEOUT)

    after, before = figures["after"], figures.get("before", {})
    size = str(TRACE_SIZE)
    rows = []

    def row(work, key, peer_s, peer_name, ratio, goal, met):
        rows.append((work, fmt(before.get(key)) if key else "-", fmt(after.get(key)) if key else "-",
                     ("%s (%s)" % (fmt(peer_s), peer_name)) if peer_s is not None else "-", ratio, goal, met))

    m = after["BM_Moments1to5/" + size]
    row("raw moments 1-5 of 10^7 values", "BM_Moments1to5/" + size, peer["running"], "numpy running products",
        "%.2fx" % (peer["running"] / m), ">= 1x numpy running products", peer["running"] / m >= 1.0)
    rows.append(("  (numpy with np.power)", "-", "-", fmt(peer["power"]), "%.2fx" % (peer["power"] / m), "", ""))
    r = after["BM_ReadTrace/" + size]
    row("reading a 10^7-line trace", "BM_ReadTrace/" + size, peer["load"], "numpy.loadtxt",
        "%.2fx" % (peer["load"] / r), ">= 4x numpy.loadtxt", peer["load"] / r >= 4.0)
    dist = after["BM_AcyclicDistribution/50"]
    for name in ("BM_EvalCDF1000/50", "BM_EvalPDF1000/50"):
        e = after[name]
        row("CPH(50): 1,000 x %s" % name[7:10], name, peer["cdf"] if "CDF" in name else None,
            "numpy eig, cdf", "%.2fx computeDistribution (%s)" % (e / dist, fmt(dist)),
            "<= 2x one computeDistribution", e / dist <= 2.0)
    for order in PALLOW_ORDERS:
        t, text = pallow[("after", order)]
        tb = pallow.get(("before", order), (None, ""))
        rows.append(("pallow, dense APH of order %d" % order, fmt(tb[0]) if tb[0] is not None else
                     (tb[1] if args.before else "-"), fmt(t) if t is not None else text, "-", "",
                     "a few seconds" if order == 16 else "", (t is not None and t <= 10.0) if order == 16 else ""))
    t, text = pallow[("after", REFUSED_ORDER)]
    rows.append(("pallow, order %d" % REFUSED_ORDER, "-", fmt(t) if t is not None else text, "-", text[:50],
                 "clear refusal", t is not None and t <= 10.0 and "Too many" in text))
    pm = after["BM_Moments1to5/50"]
    row("CPH(50) APH: moments 1-5", "BM_Moments1to5/50", peer["lu"], "scipy LU solves",
        "%.2fx" % (peer["lu"] / pm), ">= 2x scipy LU solves", peer["lu"] / pm >= 2.0)
    rows.append(("  (scipy solve_triangular)", "-", "-", fmt(peer["triangular"]), "%.2fx" % (peer["triangular"] / pm),
                 "", ""))
    inv = after["BM_Moments1to5ByInverse/50"]
    rows.append(("  (through the explicit inverse)", "-", fmt(inv), "-", "%.2fx" % (inv / pm), "", ""))
    pc = after["BM_Moments1to5Cyclic/50"]
    row("CPH(50) dense cyclic: moments 1-5", "BM_Moments1to5Cyclic/50", peer["lu_cyclic"], "scipy LU solves",
        "%.2fx" % (peer["lu_cyclic"] / pc), "", "")
    # The summary walks the lag sums once (it walked them twice before) and the
    # trace a few times more for moments, joint moments and the histogram.
    a = after["BM_Autocorrelations1to100/" + size]
    su = after["BM_Summary/" + size]
    walks = su / a
    row("summary of 10^7 values, 100 lags", "BM_Summary/" + size, peer["summary"], "numpy",
        "%.2fx; %.2f lag walks" % (peer["summary"] / su, walks), "< 2 walks of the 100 lag sums", walks < 2.0)
    row("100 autocorrelations (keep)", "BM_Autocorrelations1to100/" + size, peer["acorr"], "numpy dot",
        "%.2fx" % (peer["acorr"] / a), "stays ahead of numpy", peer["acorr"] / a > 1.0)
    j = after["BM_JointMoments0to3/" + size]
    row("lag-1 joint moments 0-3 (keep)", "BM_JointMoments0to3/" + size, peer["joint"], "numpy dot",
        "%.2fx" % (peer["joint"] / j), "stays ahead of numpy", peer["joint"] / j > 1.0)

    header = ("work", "before", "after", "peer", "ratio", "goal", "met")
    widths = [max(len(str(r[k])) for r in rows + [header]) for k in range(len(header))]
    for r in [header] + rows:
        print(" | ".join(str(v).ljust(w) for v, w in zip(r, widths)).rstrip())
    failed = [r[0] for r in rows if r[6] is False]
    if failed:
        print("\ngoals not met: " + ", ".join(failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
