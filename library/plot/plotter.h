// Comparison of models and traces by their statistics, as tables or as
// gnuplot plots.
//
// A Plotter owns a list of (process, label) pairs and an option store. Each
// plot operation computes one statistic for every process of the list and
// writes either a table or a gnuplot data file with a gnuplot script, and in
// the second case runs gnuplot on the script.
//
// Options (keys compared lower-cased) and their defaults:
//   format     "ps"    "latex": LaTeX table NAME.tex; "txt": text table
//                      NAME.txt; anything else: gnuplot data and the script
//                      NAME, with the terminal "ps" (postscript), "png",
//                      "epslatex", or pdf for every other value
//   linewidth  "3"     line width of every curve (read as an integer)
//   template   ""      gnuplot template file whose lines are put into every
//                      script before the plot line; empty means none
//   relative   "true"  moments and joint moments relative to the first process
//
// Tables are written in fixed notation with six decimals; data files and
// scripts in the default notation (six significant digits), data columns
// separated by tabs. A script is, in this order: the lines of the plot, the
// terminal line, `set output "NAME.ext"`, the template text and one newline
// (when a template is set), and the plot line with one clause per curve:
//   "DATAFILE" using 1:COLUMN title "LABEL" lw LINEWIDTH
// separated by ", ".
//
// Names and labels are put into the scripts inside double quotes. For a
// gnuplot output a name or label holding a double quote, a backquote, a
// backslash, a newline or a carriage return (which would end the quoted text,
// or run a command through gnuplot's backquote substitution) is refused with
// "Invalid character in plot name or label." before any file is written
// (checkPlotName makes the same check of a name ahead of a long
// computation). Every file name that gnuplot reads from a script or its
// command line is a plain file name to it whatever its first character: a
// relative name is written with "./" in front (so "|cmd" or "<cmd" runs
// nothing, "$x" is no datablock, "-x" no option, "~/x" not in the home
// folder); the files themselves keep the name as given.
//
// A script is drawn by drawPicture (plot/picture.h): gnuplot, started
// without a shell on a hidden copy of the script, draws into hidden files,
// and the picture NAME.EXT replaces the old one only when it is whole; every
// failure to draw it throws and keeps the old picture, and when gnuplot
// cannot be started a warning says so and the written files stay. An output
// file that cannot be written completely throws "Cannot write the file
// "NAME": REASON." (the system's cause, as misc_file.h's cannotWriteMessage
// words it) and keeps its previous content, and gnuplot is not started.
//
// Every failure throws Exception from module "plotter"; failures of the
// processes' statistics pass through unchanged.
#ifndef TARVEX_PLOTTER_H
#define TARVEX_PLOTTER_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/misc_file.h"
#include "process/process.h"

namespace tarvex {

class Config;

class Plotter {
public:
    // No processes; options with their defaults.
    Plotter();
    // Takes the processes with their labels, and ownership of the processes.
    explicit Plotter(std::vector<std::pair<tarvex::Process*, std::string> > processes);
    // Builds the processes from (file, (kind, label)) entries by loadProcesses.
    explicit Plotter(std::vector<std::pair<std::string, std::pair<tarvex::process_type, std::string> > > files);
    // Deletes every process of the list and the option store.
    ~Plotter();

    // The plotter owns its processes: a copy would delete them twice.
    Plotter(const Plotter&) = delete;
    Plotter& operator=(const Plotter&) = delete;

    // Sets the four options to their defaults, overwriting.
    void initDefaults();
    // Stores the value, overwriting an earlier one.
    void setOption(std::string key, std::string value);
    // The stored value, or the empty text for a key never set.
    std::string getOption(std::string key) const;

    // Refuses a plot name that cannot stand in a gnuplot script with
    // "Invalid character in plot name or label." (the check every plot to a
    // gnuplot output makes first), so that a program can refuse the name
    // before the work whose results it is to show.
    static void checkPlotName(const std::string& name);
    // The data files that a density or distribution plot (plot_pdf, plot_cdf,
    // plot_ccdf) named `name` writes to a gnuplot output, one per curve, for
    // processes whose type names (getProcessTypeString) are `kinds`, in the
    // order of the list: NAME_KIND_i.dat for curve i ("run.cdf_Trace_0.dat").
    // The script NAME and its picture come beside them.
    static std::vector<std::string> distributionDataFiles(const std::string& name,
                                                          const std::vector<std::string>& kinds);
    // The files that drawing the script `name` in `format` (a gnuplot
    // output) writes beside its data files, as the write makes them: the
    // script, with the hidden copy and hidden pictures that gnuplot runs on
    // and draws into beside it, then the pictures (the script's name
    // followed by the format's extension, for epslatex the eps picture
    // first). A program checks them with requireOutputNamesUsable before its
    // work.
    static std::vector<PlannedOutput> pictureOutputs(const std::string& name, const std::string& format);

    // Replaces the list by completeNames(list).
    void completeNames();
    // A copy of the list in which an empty label at index i becomes the
    // process's description, followed by i for a trace. The processes are
    // the same objects.
    static std::vector<std::pair<tarvex::Process*, std::string> > completeNames(
        std::vector<std::pair<tarvex::Process*, std::string> > processes);
    // Every line of the file, each followed by a newline; "Cannot open file."
    // when it cannot be read.
    static std::string loadGnuplotTemplate(std::string file);
    // One process per (file, (kind, label)) entry, in order, each model read
    // from its XML model file; a trace file has a header line. PROCESS_XML
    // builds whatever model the file holds. When one cannot be built, a
    // warning names the file, the processes built so far are deleted and
    // "Error while loading model data." is thrown.
    std::vector<std::pair<tarvex::Process*, std::string> > loadProcesses(
        std::vector<std::pair<std::string, std::pair<tarvex::process_type, std::string> > > files);

    // The plot operations read the options "format", "linewidth" and
    // "template" (and "relative" for moments) at the time of the call and
    // hand them with the list to the static operation of the same name.
    void plot_autocorrelations(unsigned int from, unsigned int to, std::string name);
    void plot_cdf(std::string name, double xmin, double xmax);
    void plot_ccdf(std::string name, double xmin, double xmax);
    void plot_pdf(std::string name, double xmin, double xmax);
    void plot_moments(unsigned int from, unsigned int to, std::string name);
    void plot_joint_moments(unsigned int from, unsigned int to, std::string name);
    void plot_likelihood(std::string name);

    // Autocorrelations at the lags from to to, one row per lag of the first
    // process's list. "No processes to plot." for an empty list, "Invalid
    // range for autocorrelation." when to < from or a later process has fewer
    // values than the first.
    static void plot_autocorrelations(const std::vector<std::pair<tarvex::Process*, std::string> >& processes,
                                      unsigned int from, unsigned int to, std::string name, std::string format,
                                      unsigned int linewidth, std::string templateFile);
    static void plot_cdf(const std::vector<std::pair<tarvex::Process*, std::string> >& processes, std::string name,
                         std::string format, double xmin, double xmax, unsigned int linewidth,
                         std::string templateFile);
    static void plot_ccdf(const std::vector<std::pair<tarvex::Process*, std::string> >& processes, std::string name,
                          std::string format, double xmin, double xmax, unsigned int linewidth,
                          std::string templateFile);
    static void plot_pdf(const std::vector<std::pair<tarvex::Process*, std::string> >& processes, std::string name,
                         std::string format, double xmin, double xmax, unsigned int linewidth,
                         std::string templateFile);
    // kind "cdf", "ccdf" or "pdf" on [xmin, xmax]. Tables evaluate every
    // process at xmin, xmin + s, ... up to xmax with s = (xmax - xmin) / 20
    // (0.1 when that is 0); plots draw the points of each process's
    // computeDistribution(xmin, xmax) from its first non-zero value on, one
    // data file NAME_TYPE_INDEX.dat per process. "No processes to plot." for
    // an empty list, "Invalid range for distribution." when xmin > xmax or a
    // bound is not finite.
    static void plot_distribution(std::string kind,
                                  const std::vector<std::pair<tarvex::Process*, std::string> >& processes,
                                  std::string name, std::string format, double xmin, double xmax,
                                  unsigned int linewidth, std::string templateFile);
    // Raw moments of orders from to to, one row per order up to the shortest
    // list. With relative (and at least two processes) the first process is
    // the reference: it gets no column and the others are divided by it.
    // "No processes to plot." for an empty list, "Invalid range for moments."
    // when to < from.
    static void plot_moments(const std::vector<std::pair<tarvex::Process*, std::string> >& processes,
                             unsigned int from, unsigned int to, std::string name, bool relative,
                             std::string format, unsigned int linewidth, std::string templateFile);
    // The diagonal (r, r) of each process's getJointMoments(from, to), one
    // row per row of the first process's matrix; as plot_moments otherwise.
    // A later (or the first) matrix too small for those rows is refused with
    // "Invalid range for moments.".
    static void plot_joint_moments(const std::vector<std::pair<tarvex::Process*, std::string> >& processes,
                                   unsigned int from, unsigned int to, std::string name, bool relative,
                                   std::string format, unsigned int linewidth, std::string templateFile);
    // Log-likelihood of every trace of the list under every other process, as
    // a LaTeX or text table (one column per trace, one row per model). "At
    // least one trace and one model are required for likelihood
    // computation." without both; any other format fails, after the
    // likelihoods are computed, with "Only Latex output is supported for
    // likelihood.".
    static void plot_likelihood(const std::vector<std::pair<tarvex::Process*, std::string> >& processes,
                                std::string name, std::string format, unsigned int linewidth,
                                std::string templateFile);

private:
    std::vector<std::pair<tarvex::Process*, std::string> > processes;
    std::unique_ptr<Config> options;
};

}  // namespace tarvex

#endif
