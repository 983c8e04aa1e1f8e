#!/usr/bin/env bash
# The tool chain on the shipped example, with built programs:
#
#   bash scripts/main-job.sh BIN_DIR OUTPUT_DIR
#
# OUTPUT_DIR is made anew and receives a copy of the inputs in examples/ (not
# its folder formats/, the file formats the README shows, nor its README),
# everything the chain writes, and as its README.md
# scripts/example-output-README.md, which tells what each of these files is
# and which program wrote it. scripts/example.sh installs and builds first
# and then runs this; bench/main_job_bench.sh times it. The figures below are
# checked against the outputs by tests/main_job_test.cpp.
#
# The trace is BC-pAug89 in milliseconds (examples/BCpAug89ms.txt, no count
# line, hence -traceFormat=0 wherever it is read: orbelt would otherwise drop
# the first value as a count line; for quillon it is the default, said here
# only to be plain). In seconds (mean 0.0026, largest value 0.0525), 72.4 %
# of its values would lie in the first three steps of the 0.001 grid on
# which the phase-type distribution functions are computed, and all of them
# in the first 1.1 % of the [0, 5] range of orbelt's pictures; in
# milliseconds (mean 2.62) 94.8 % of them lie below its right end.
#
# The orders and lags, chosen so that the fits take little time and the
# models mean something:
# - quillon writes 5 moments and 30 autocorrelation lags. Keldrun divides
#   the weights of the .weights file (1/m_k) once more by the moment, so the
#   relative error of moment k counts 1/m_k: the first three moments, the
#   smallest, dominate, and the fourth and fifth only steer among the APHs
#   that match them. 30 lags are what dunmere and orbelt fit (and orbelt
#   plots): by then the trace's autocorrelations come down to the noise level
#   of 1,000 values (a standard error of about 1/sqrt(1000) = 0.03); the
#   smallest of the 30 is 0.032, at lag 26.
# - Keldrun: an APH of order 4, 10000 steps, threshold 1e-14, at most 10
#   seconds, seed 7. Order 4 gives the first two moments to the six digits
#   of BCpAug89ms.moments, the third to 1.2e-4 (474.631 against 474.686) and
#   the fourth 9.8 % high; the squared coefficient of variation is 2.0. The
#   weighted error is tiny in absolute terms (0.012 for the first random
#   start), so Keldrun's default threshold 0.1 would end the run after its
#   first cycle; 1e-14 lets the restarts work.
# - dunmere: the MAP of order 4 on that APH, fitted to the 30 lags.
# - orbelt: ARMA(1, 1) base (-p=1 -q=1) on 30 lags: its autocorrelations
#   decay geometrically after lag 1, a smooth curve through the trace's noisy
#   ones from two coefficients, where the default ARMA(7, 2) has nine to
#   follow the noise with. orbelt's warning that the ARMA(1, 1) fit is
#   doubtful says just that: it cannot follow the targets at every lag. The APH of order 4 reaches autocorrelations in
#   [-0.14, 0.47], which holds the trace's (0.03 to 0.34), so the fit needs
#   no enlargement of the marginal.
# - sarnet: 100000 values. The base's AR coefficient is 0.96, so the sample
#   autocorrelations scatter long: those of the first 10000 values miss the
#   model's at lags 1 to 30 by up to 0.042, those of all 100000 by up to
#   0.023 (by up to 0.005 at lags 1 to 5).
# - ketrel: order 2 on BCpAug89ms_classes.txt (examples/README.md gives the
#   labelling rule).
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: bash scripts/main-job.sh BIN_DIR OUTPUT_DIR" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd -P)"
bin="$(cd "$1" && pwd -P)"
out="$2"

# OUTPUT_DIR is removed with all it holds: it must be a folder of its own, not
# the project, the programs or a folder that holds either of them.
if [ -z "$out" ]; then
  echo "main-job.sh: OUTPUT_DIR must not be empty" >&2
  exit 2
fi
mkdir -p "$out"
out_abs="$(cd "$out" && pwd -P)"
for kept in "$root" "$bin"; do
  case "$kept/" in
    "${out_abs%/}/"*)
      echo "main-job.sh: OUTPUT_DIR $out holds $kept and is not removed" >&2
      exit 2
      ;;
  esac
done

rm -rf "$out"
mkdir -p "$out"
for input in "$root"/examples/*; do
  if [ -f "$input" ] && [ "$input" != "$root/examples/README.md" ]; then cp "$input" "$out"/; fi
done
cp "$root/scripts/example-output-README.md" "$out/README.md"
cd "$out"

trace=BCpAug89ms
lags=30

# table COLUMN=FILE[@SECTION]...: the moments, the lag-1 joint moment and
# some autocorrelations of the summaries side by side, built by one awk over
# all the files. A cell is the text after "LABEL: " on the first line of its
# file that starts with one of the row's labels (separated by "|", tried in
# this order); with a SECTION, the lines after the line SECTION are searched
# first. A CAPP's summary names its mean, variance and joint moments "mean",
# "variance" and "JM(1, 1)", and its own autocorrelations follow its base
# process's, hence the second labels and the section.
table() {
  awk '
    BEGIN {
      for (i = 1; i < ARGC; ++i) {
        arg = ARGV[i]
        eq = index(arg, "=")
        name[i] = substr(arg, 1, eq - 1)
        file[i] = substr(arg, eq + 1)
        section[i] = ""
        at = index(file[i], "@")
        if (at) { section[i] = substr(file[i], at + 1); file[i] = substr(file[i], 1, at - 1) }
        ARGV[i] = file[i]
      }
      columns = ARGC - 1
      rows = split("Moment 1|mean;Moment 2;Moment 3;Variance|variance;Joint moment 1, 1|JM(1, 1);" \
                   "Autocorrelation at lag 1;Autocorrelation at lag 2;Autocorrelation at lag 5;" \
                   "Autocorrelation at lag 10;Autocorrelation at lag 20;Autocorrelation at lag 30", row, ";")
    }
    FNR == 1 { count[FILENAME] = 0 }
    { line[FILENAME, ++count[FILENAME]] = $0 }
    END {
      printf "%-26s", "statistic"
      for (c = 1; c <= columns; ++c) printf " %14s", name[c]
      printf "\n"
      for (r = 1; r <= rows; ++r) {
        n = split(row[r], label, "|")
        printf "%-26s", label[1]
        for (c = 1; c <= columns; ++c) printf " %14s", cell(file[c], section[c], label, n)
        printf "\n"
      }
    }
    # The cell of one file: the first label found, after the section first.
    function cell(f, sec, label, n,    from, i, k, hit, v) {
      from = 0
      if (sec != "") for (i = 1; i <= count[f]; ++i) if (line[f, i] == sec) { from = i; break }
      for (k = 1; k <= n; ++k) {
        hit = 0
        if (from) for (i = from; i <= count[f]; ++i) if (index(line[f, i], label[k] ": ") == 1) { hit = i; break }
        if (!hit) for (i = 1; i <= count[f]; ++i) if (index(line[f, i], label[k] ": ") == 1) { hit = i; break }
        if (hit) break
      }
      v = hit ? substr(line[f, hit], length(label[k]) + 3) : ""
      return v == "" ? "-" : v
    }' "$@"
}

echo "== quillon: the statistic files of the trace $trace.txt (1,000 values in ms; 5 moments, $lags lags)"
"$bin/quillon" -trace=$trace.txt -traceFormat=0 -output=1 -moments=5 -autocorrelation=$lags
ls -1 $trace.moments $trace.weights $trace.jmoments $trace.jweights $trace.acorr $trace.aweights

echo "== Keldrun: APH of order 4 fitted to the first five moments of the trace"
"$bin/Keldrun" $trace 4 10000 1e-14 10 7

echo "== Varnholt: the fitted APH as an upper-triangular representation"
"$bin/Varnholt" $trace

echo "== dunmere: MAP of order 4 on that APH, fitted to the trace's autocorrelations at lags 1 to $lags"
"$bin/dunmere" $trace > $trace.dunmere.log
sed -n '/^model = map$/,$p' $trace.dunmere.log
echo "(complete output in $trace.dunmere.log)"

echo "== quillon: the fitted MAP next to the trace"
"$bin/quillon" -trace=$trace.txt -traceFormat=0 -moments=3 -jointmoments=1 -autocorrelation=$lags \
  > $trace.summary.txt
# With "-trace" the model comes from the factory, where the key "map" (the
# text model file that dunmere wrote) takes precedence over the trace.
"$bin/quillon" -trace=$trace.txt -map=$trace.map_model -moments=3 -jointmoments=1 -autocorrelation=$lags \
  > $trace.map_summary.txt
table "trace=$trace.summary.txt" "MAP=$trace.map_summary.txt"

echo "== orbelt: CAPP fitted to the trace, with the fitted APH as marginal, and its comparison plots"
"$bin/orbelt" -trace=$trace.txt -traceFormat=0 -dist=$trace -format=sparse -ac=$lags -p=1 -q=1 \
  -output=$trace.capp
echo "(model in $trace.capp; pictures $trace.capp.plot.ac.pdf, $trace.capp.plot.pdf.pdf and $trace.capp.plot.cdf.pdf)"

echo "== sarnet: 100000 values drawn from the fitted CAPP, and quillon's summary of them"
"$bin/sarnet" -paramfile=$trace.capp -trace=$trace.synthetic.txt -observations=100000 -seed=13 \
  > $trace.sarnet.log
sed -n '1,/^$/p' $trace.sarnet.log
"$bin/quillon" -capp=$trace.capp -moments=3 -jointmoments=1 -autocorrelation=$lags > $trace.capp_summary.txt
"$bin/quillon" -trace=$trace.synthetic.txt -traceFormat=0 -moments=3 -jointmoments=1 -autocorrelation=$lags \
  > $trace.synthetic_summary.txt
table "trace=$trace.summary.txt" "CAPP=$trace.capp_summary.txt@CAPP Autocorrelation:" \
  "synthetic=$trace.synthetic_summary.txt"

echo "== pallow: the three-phase acyclic CPH aph3.xml in series canonical form"
"$bin/pallow" aph3.xml aph3.canonical.xml
cat aph3.canonical.xml

echo "== ketrel: MMAP of order 2 fitted to the two-class trace ${trace}_classes.txt"
"$bin/ketrel" ${trace}_classes.txt 2 ${trace}_classes.mmap.xml
cat ${trace}_classes.mmap.xml

echo "== Files written in $out/:"
ls -1
