#!/usr/bin/env bash
# The tool chain on the shipped example, with built programs:
#
#   bash scripts/main-job.sh BIN_DIR OUTPUT_DIR
#
# OUTPUT_DIR is made anew and receives a copy of examples/ and everything the
# chain writes. scripts/example.sh installs and builds first and then runs this;
# bench/main_job_bench.sh times it.
#
# The trace is BC-pAug89 in milliseconds (examples/BCpAug89ms.txt, no count
# line, hence -traceFormat=0 wherever it is read: orbelt would otherwise drop
# the first value as a count line; for quillon it is the default, said here
# only to be plain). In seconds its values
# (mean 0.0026) would all lie in the first three steps of the 0.001 grid on
# which the phase-type distribution functions are computed, and in a corner
# of the [0, 5] range of orbelt's pictures; in milliseconds (mean 2.6) both
# show the whole body of the distribution.
#
# The orders and lags, chosen so that the fits take a few seconds in all and
# the models mean something:
# - quillon writes 5 moments and 30 autocorrelation lags. Keldrun weighs the
#   moment differences so that the first three dominate; the fourth and fifth
#   only steer among the APHs that match them. 30 lags are what dunmere and
#   orbelt fit (and orbelt plots): beyond about lag 30 the autocorrelations of
#   1,000 values are mostly noise.
# - Keldrun: an APH of order 4, 10000 steps, threshold 1e-14, at most 10
#   seconds, seed 7. Order 4 matches the first three moments (the squared
#   coefficient of variation is about 2) and the fourth within about 10 %;
#   more phases gain little and make every later fit slower. The weighted
#   error is tiny in absolute terms, so a threshold like the default 0.1
#   would end the run at its first restart; 1e-14 lets the restarts work.
#   The run takes well under a second.
# - dunmere: the MAP of order 4 on that APH, fitted to the 30 lags.
# - orbelt: ARMA(1, 1) base (-p=1 -q=1) on 30 lags. Its autocorrelations
#   decay geometrically after lag 1: a smooth curve through the trace's noisy
#   ones, from two coefficients. The default ARMA(7, 2) follows the noise of
#   the 1,000 values and its AR part lies next to a unit root, so traces
#   drawn from it settle only slowly. The APH of order 4 reaches
#   autocorrelations in [-0.14, 0.47], which holds the trace's, so the fit
#   needs no enlargement of the marginal. The fit takes well under a second.
# - sarnet: 100000 values. The base's AR coefficient is about 0.96, so the
#   sample autocorrelations of 10000 values still scatter by a few
#   hundredths; 100000 bring them within about 0.01 of the model's.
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
cp "$root"/examples/* "$out"/
cd "$out"

trace=BCpAug89ms
lags=30

# value FILE LABELS [SECTION]: the text after "LABEL: " on the first line that
# starts with one of the LABELS (separated by "|", tried in this order); with
# a SECTION, lines after the line SECTION come first.
value() {
  awk -v labels="$2" -v section="${3:-}" '
    { line[NR] = $0; if (section != "" && $0 == section && !from) from = NR }
    END {
      n = split(labels, label, "|")
      for (k = 1; k <= n; ++k) {
        if (from) for (i = from; i <= NR; ++i) if (index(line[i], label[k] ": ") == 1) { hit = i; break }
        if (!hit) for (i = 1; i <= NR; ++i) if (index(line[i], label[k] ": ") == 1) { hit = i; break }
        if (hit) { print substr(line[hit], length(label[k]) + 3); exit }
      }
    }' "$1"
}

# table COLUMN=FILE[@SECTION]...: the moments, the lag-1 joint moment and
# some autocorrelations of the summaries side by side (a CAPP's summary names
# its mean, variance and joint moments "mean", "variance" and "JM(1, 1)", and
# its own autocorrelations follow its base process's).
table() {
  local names=() files=() sections=()
  for spec in "$@"; do
    names+=("${spec%%=*}")
    local rest=${spec#*=}
    files+=("${rest%%@*}")
    if [[ $rest == *@* ]]; then sections+=("${rest#*@}"); else sections+=(""); fi
  done
  printf "%-26s" "statistic"
  printf " %14s" "${names[@]}"
  printf "\n"
  for row in "Moment 1|mean" "Moment 2" "Moment 3" "Variance|variance" "Joint moment 1, 1|JM(1, 1)" \
             "Autocorrelation at lag 1" "Autocorrelation at lag 2" "Autocorrelation at lag 5" \
             "Autocorrelation at lag 10" "Autocorrelation at lag 20" "Autocorrelation at lag 30"; do
    printf "%-26s" "${row%%|*}"
    for i in "${!files[@]}"; do
      local v
      v=$(value "${files[$i]}" "$row" "${sections[$i]}")
      printf " %14s" "${v:--}"
    done
    printf "\n"
  done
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
