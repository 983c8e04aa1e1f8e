/*
 * Turns a list of processes, each a pointer with a label, into LaTeX or text tables or into
 * gnuplot pictures of autocorrelations, distribution functions, moments, joint moments and
 * likelihood. Each member plot_* reads the options format, linewidth, template and relative, then
 * forwards to the overload that takes a list. That overload checks its input and asks each process
 * for values. A table is filled with TableText and written as NAME.tex or NAME.txt; a picture
 * writes its data files first, then builds the script with scriptText and hands it to drawPicture.
 * The Plotter owns the processes it holds and deletes them when it is destroyed.
 */
#include "plot/plotter.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_file.h"
#include "foundation/misc_string.h"
#include "models/load_process.h"
#include "plot/picture.h"
#include "process/trace.h"

namespace tarvex {

namespace {

// Label k titles table column k or picture curve k, in list order.
typedef std::vector<std::pair<Process*, std::string> > ProcessList;

// Module name given to every Exception thrown here and to writeFileOrThrow.
const char* const kModule = "plotter";
const char* const kLoadError = "Error while loading model data.";
const char* const kNoProcesses = "No processes to plot.";
const char* const kAutocorrelationRange = "Invalid range for autocorrelation.";
const char* const kMomentRange = "Invalid range for moments.";
const char* const kUnknownKind = "Unknown distribution function.";
const char* const kLikelihoodNeeds = "At least one trace and one model are required for likelihood computation.";
const char* const kLikelihoodFormat = "Only Latex output is supported for likelihood.";
const char* const kInvalidCharacter = "Invalid character in plot name or label.";

// Characters that end a double-quoted gnuplot string, start an escape in it,
// or run a shell command through backquote substitution.
const char* const kUnsafeInQuotes = "\"`\\\n\r";

// ---- files ----

// Every file the plotter writes goes through here, as one complete text that
// replaces the previous file only when all of it could be written.
void writeOutputFile(const std::string& file, const std::string& text) {
    // __LINE__ here is this one line, so a failed write of any output reports the same place.
    writeFileOrThrow(file, text, kModule, __LINE__);
}

// ---- output kinds ----

enum class Output { LatexTable, TextTable, Graphics };

// The match is exact and case-sensitive: only "latex" and "txt" give tables. Any other string is a
// picture, whose terminal terminalLine picks; an unknown format gives pdf.
Output outputOf(const std::string& format) {
    if (format == "latex") return Output::LatexTable;
    if (format == "txt") return Output::TextTable;
    return Output::Graphics;
}

// Keeps list order, so labels[k] belongs to process k.
std::vector<std::string> labelsOf(const ProcessList& processes) {
    std::vector<std::string> labels;
    labels.reserve(processes.size());
    for (const std::pair<Process*, std::string>& p : processes) labels.push_back(p.second);
    return labels;
}

// ---- tables ----

// A LaTeX or text table in fixed notation with six decimals: a header row
// (the corner title, then one title per column), then rows made of a first
// cell and the values.
class TableText {
public:
    // std::fixed with precision 6 holds for every double written later, the first cells included:
    // x = 0.5 prints as "0.500000", while integer row numbers stay plain. With three titles the
    // LaTeX column spec is "{|r|rrr|}": one column for the row heads, then one per title.
    TableText(bool latex, const std::string& corner, const std::vector<std::string>& titles)
        : latex_(latex), separator_(latex ? " & " : " \t ") {
        out_ << std::fixed << std::setprecision(6);
        if (latex_) {
            out_ << "\\begin{tabular}[t]{|r|" << std::string(titles.size(), 'r') << "|}\n";
            out_ << "\\hline\n";
            out_ << "\\textbf{" << corner << "}";
            for (const std::string& t : titles) out_ << " & \\textbf{" << t << "}";
            out_ << "\\\\\n";
            out_ << " \\hline\n";
        } else {
            out_ << corner;
            for (const std::string& t : titles) out_ << separator_ << t;
            out_ << "\n";
        }
    }

    // The first cell may be an integer order, a string (a joint order "2, 2" or a model label) or
    // a double x, and it is written with the stream's formatting.
    template <class T>
    void beginRow(const T& first) {
        out_ << first;
    }
    void cell(double value) { out_ << separator_ << value; }
    // A LaTeX row ends with "\\" before its newline; a text row ends with the newline alone.
    void endRow() {
        if (latex_) out_ << "\\\\";
        out_ << "\n";
    }

    // The closing lines of a LaTeX table; a text table ends with an empty
    // line when emptyLine is set.
    std::string finish(bool emptyLine) {
        if (latex_) {
            out_ << "\\hline\n";
            out_ << "\\end{tabular}\n";
        } else if (emptyLine) {
            out_ << "\n";
        }
        return out_.str();
    }

    // Only "latex" and "txt" reach a table, so the name always ends in .tex or .txt.
    static std::string fileName(bool latex, const std::string& name) { return name + (latex ? ".tex" : ".txt"); }

private:
    bool latex_;
    // Points to one of the two string literals set in the constructor, so it is valid for the
    // object's whole life.
    const char* separator_;
    // Collects the whole table; finish appends the closing lines and returns the text.
    std::ostringstream out_;
};

// ---- scripts ----

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Whether a text can stand inside a double-quoted gnuplot string: it must
// not end the string, start an escape in it or run a command through
// backquote substitution.
bool safeInQuotes(const std::string& text) { return text.find_first_of(kUnsafeInQuotes) == std::string::npos; }

// Names and labels go into double-quoted gnuplot strings unchanged; one that
// could leave the string, or have gnuplot run a command, is refused before
// anything is written.
void checkScriptTexts(const std::string& name, const std::vector<std::string>& labels) {
    // Every label is checked as well as the name; once one text fails, the || skips testing the
    // rest.
    bool unsafe = !safeInQuotes(name);
    for (const std::string& label : labels) unsafe = unsafe || !safeInQuotes(label);
    if (unsafe) throw Exception(kModule, __LINE__, kInvalidCharacter);
}

// The template text and the newline after it, or nothing without a template.
std::string templateSection(const std::string& templateFile) {
    // An empty template option means no template. Otherwise loadGnuplotTemplate already ends each
    // line with "\n", so a one-line template "set grid" becomes "set grid\n\n".
    if (templateFile.empty()) return std::string();
    return Plotter::loadGnuplotTemplate(templateFile) + "\n";
}

// For pictures, the name and labels checked and the template text; nothing
// for tables.
std::string pictureTemplate(const std::string& format, const std::string& name,
                            const std::vector<std::string>& labels, const std::string& templateFile) {
    // Tables skip the check, so a table accepts labels with quotes or backslashes; only pictures
    // refuse them.
    if (outputOf(format) != Output::Graphics) return std::string();
    checkScriptTexts(name, labels);
    return templateSection(templateFile);
}

// "set xrange [a:b]": the range from to to, widened by one on each side when
// it is a single point.
std::string xrangeLine(unsigned int from, unsigned int to) {
    // long long keeps the widening from wrapping: from = to = 0 gives "[-1:1]", and from = to = 5
    // gives "[4:6]".
    long long a = from;
    long long b = to;
    if (from == to) {
        a -= 1;
        b += 1;
    }
    return "set xrange [" + std::to_string(a) + ":" + std::to_string(b) + "]\n";
}

// One plotted curve: column 1 of dataFile is x, and `column` is y.
struct Curve {
    std::string dataFile;
    unsigned int column;
    std::string label;
};

// The terminal line chosen by the format, the output line naming `picture`,
// the template and the plot line, after the lines of the plot itself. The
// picture and the data files are named as plain files (plainFileName).
std::string scriptText(const std::string& plotLines, const std::string& picture, const std::string& format,
                       const std::string& templateText, const std::vector<Curve>& curves,
                       unsigned int linewidth) {
    // The template comes after the title, range and terminal lines, so gnuplot reads its set
    // commands last, and they win for any setting given twice.
    std::string text = plotLines;
    text += terminalLine(format) + "\n";
    text += "set output " + quoted(plainFileName(picture)) + "\n";
    text += templateText;
    text += "plot ";
    // All curves share one plot command. With two curves of a.dat: `plot "./a.dat" using 1:2 title
    // "A" lw 3, "./a.dat" using 1:3 title "B" lw 3`.
    for (std::size_t i = 0; i < curves.size(); ++i) {
        if (i > 0) text += ", ";
        text += quoted(plainFileName(curves[i].dataFile)) + " using 1:" + std::to_string(curves[i].column) +
                " title " + quoted(curves[i].label) + " lw " + std::to_string(linewidth);
    }
    text += "\n";
    return text;
}

// Pictures of values[k][r], the value of shown process k in row r: the data
// file NAME.dat holds one line per row (its number, counted from from, then
// one value per process, each followed by a tab), and the script draws column
// k + 2 under labels[k] after the plot lines.
void plotColumns(const std::vector<std::vector<double> >& values, const std::vector<std::string>& labels,
                 std::size_t rows, unsigned int from, const std::string& lines, const std::string& name,
                 const std::string& format, const std::string& templateText, unsigned int linewidth) {
    // One data file holds every process, one column each.
    const std::string dataFile = name + ".dat";
    std::ostringstream data;
    for (std::size_t r = 0; r < rows; ++r) {
        // The row number is widened to unsigned long long so that from + r cannot wrap. With from
        // = 3 and two rows, the lines start "3\t" and "4\t".
        data << static_cast<unsigned long long>(from) + r << '\t';
        // Requires every values[k] to hold at least `rows` entries; each caller checks or trims
        // this first.
        for (const std::vector<double>& v : values) data << v[r] << '\t';
        data << '\n';
    }
    std::vector<Curve> curves;
    // Column 1 is the row number, so process k is column k + 2. Labels and values must have the
    // same count.
    for (std::size_t k = 0; k < labels.size(); ++k)
        curves.push_back(Curve{dataFile, static_cast<unsigned int>(k + 2), labels[k]});
    // The data file is written before gnuplot runs, because the script reads it. If the drawing
    // fails the file stays.
    writeOutputFile(dataFile, data.str());
    // drawPicture calls this once for the final picture and again for the hidden copy. Capturing
    // by reference is sound because drawPicture returns before these locals end.
    drawPicture(name, format, [&](const std::string& picture) {
        return scriptText(lines, picture, format, templateText, curves, linewidth);
    });
}

// ---- moments and joint moments ----

// values[k][r]: the value of shown process k in row r.
void writeMomentOutput(const std::vector<std::vector<double> >& values, const std::vector<std::string>& labels,
                       std::size_t rows, unsigned int from, unsigned int to, const std::string& name,
                       const std::string& format, unsigned int linewidth, const std::string& templateText,
                       bool joint) {
    const Output output = outputOf(format);
    if (output != Output::Graphics) {
        const bool latex = output == Output::LatexTable;
        TableText table(latex, joint ? "Joint Moment" : "Moment", labels);
        for (std::size_t r = 0; r < rows; ++r) {
            // Joint rows show "k, k" because only the diagonal entries are shown: from = 2 gives a
            // first row headed "2, 2".
            const unsigned long long order = static_cast<unsigned long long>(from) + r;
            if (joint)
                table.beginRow(std::to_string(order) + ", " + std::to_string(order));
            else
                table.beginRow(order);
            for (const std::vector<double>& v : values) table.cell(v[r]);
            table.endRow();
        }
        // Moment tables end without the extra empty line that autocorrelation and distribution
        // text tables get.
        writeOutputFile(TableText::fileName(latex, name), table.finish(false));
        return;
    }

    std::string lines;
    // For example, "Moments 1-4" or "Joint Moments 1-4".
    lines += "set title " + quoted((joint ? "Joint Moments " : "Moments ") + std::to_string(from) + "-" +
                                   std::to_string(to)) + "\n";
    lines += "set xlabel " + quoted(joint ? "joint moment" : "moment") + "\n";
    lines += xrangeLine(from, to);
    lines += "set border\n";
    lines += "set style data linespoints\n";
    lines += "set ylabel " + quoted("") + "\n";
    plotColumns(values, labels, rows, from, lines, name, format, templateText, linewidth);
}

// The checks of a moment or joint moment output before any process is asked;
// a relative output needs the reference and at least one other process.
void checkMomentRequest(const ProcessList& processes, unsigned int from, unsigned int to, bool& relative) {
    // Runs before any process is asked and before the template is loaded.
    if (processes.empty()) throw Exception(kModule, __LINE__, kNoProcesses);
    if (to < from) throw Exception(kModule, __LINE__, kMomentRange);
    // `relative` is taken by reference: with one process there is nothing to divide by, so that
    // process is shown unscaled.
    if (processes.size() < 2) relative = false;
}

// The processes shown in a moment output: all, or all but the reference.
std::vector<std::string> shownLabels(const ProcessList& processes, bool relative) {
    std::vector<std::string> labels;
    // In relative mode, process 0 is the reference that the others are divided by, and it gets no
    // column.
    for (std::size_t i = relative ? 1 : 0; i < processes.size(); ++i) labels.push_back(processes[i].second);
    return labels;
}

// ---- loading ----


}  // namespace

// ---------------------------------------------------------------------------
// Set-up and options

Plotter::Plotter() : processes(), options(new Config()) { initDefaults(); }

// The object takes ownership of the pointers in `list`. If building the Config or setting the
// defaults throws, they are deleted here, and they move into `processes` only after both have
// succeeded.
Plotter::Plotter(std::vector<std::pair<tarvex::Process*, std::string> > list) : processes(), options() {
    try {
        options.reset(new Config());
        initDefaults();
    } catch (...) {
        for (std::pair<Process*, std::string>& p : list) delete p.first;
        throw;
    }
    processes = std::move(list);
}

// loadProcesses either returns every process built or throws having freed them, so no pointer is
// held if loading fails.
Plotter::Plotter(std::vector<std::pair<std::string, std::pair<tarvex::process_type, std::string> > > files)
    : processes(), options(new Config()) {
    processes = loadProcesses(std::move(files));
    initDefaults();
}

// Deletes every process held, whether it was passed in, loaded, or relabelled by completeNames.
Plotter::~Plotter() {
    for (std::pair<Process*, std::string>& p : processes) delete p.first;
}

// Defaults: PostScript, line width 3, no template, and moments shown relative to the first
// process.
void Plotter::initDefaults() {
    setOption("format", "ps");
    setOption("linewidth", "3");
    setOption("template", "");
    setOption("relative", "true");
}

// Keys are stored lower-cased and values kept as given. getOption looks a key up exactly as passed
// and returns an empty string when it is absent.
void Plotter::setOption(std::string key, std::string value) { options->setValue(tolower(key), value, true); }

std::string Plotter::getOption(std::string key) const {
    if (!options->existsKey(key)) return std::string();
    return options->getValue(key);
}

// The same quoting rule as for scripts, applied to a name on its own.
void Plotter::checkPlotName(const std::string& name) {
    if (!safeInQuotes(name)) throw Exception(kModule, __LINE__, kInvalidCharacter);
}

// The index keeps two processes of the same type apart: name "d" with kinds {"trace","trace"}
// gives "d_trace_0.dat" and "d_trace_1.dat".
std::vector<std::string> Plotter::distributionDataFiles(const std::string& name,
                                                        const std::vector<std::string>& kinds) {
    std::vector<std::string> files;
    files.reserve(kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i)
        files.push_back(name + "_" + kinds[i] + "_" + std::to_string(i) + ".dat");
    return files;
}

std::vector<PlannedOutput> Plotter::pictureOutputs(const std::string& name, const std::string& format) {
    return drawingOutputs(name, format);
}

void Plotter::completeNames() { processes = completeNames(processes); }

// Only empty labels are filled. A trace also gets its list index, so two traces with equal
// descriptions differ: description "T" at index 2 becomes "T2".
std::vector<std::pair<tarvex::Process*, std::string> > Plotter::completeNames(
    std::vector<std::pair<tarvex::Process*, std::string> > list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].second.empty()) continue;
        Process* p = list[i].first;
        std::string label = p->getProcessDescription();
        if (p->getProcessType() == PROCESS_TRACE) label += std::to_string(i);
        list[i].second = label;
    }
    return list;
}

// Every line gets "\n", the last one too, even when the file lacks it. End of file alone stops the
// loop and is no error.
std::string Plotter::loadGnuplotTemplate(std::string file) {
    std::ifstream in(file.c_str());
    if (!in.is_open()) throw Exception(kModule, __LINE__, kMsgCannotOpenFile);
    std::string text;
    std::string line;
    while (std::getline(in, line)) text += line + "\n";
    // A read error (a folder given as the file, for one) is no empty template.
    if (in.bad()) throw Exception(kModule, __LINE__, kMsgCannotOpenFile);
    return text;
}

// The first entry that fails warns with its file name and throws kLoadError. Exceptions of any
// type leave `built` to free what was already made.
std::vector<std::pair<tarvex::Process*, std::string> > Plotter::loadProcesses(
    std::vector<std::pair<std::string, std::pair<tarvex::process_type, std::string> > > files) {
    // Held here until every entry is built, so that a failing entry frees
    // the ones before it.
    std::vector<std::unique_ptr<Process> > built;
    built.reserve(files.size());
    for (const std::pair<std::string, std::pair<process_type, std::string> >& entry : files) {
        try {
            built.emplace_back(load_process(entry.first, entry.second.first));
        } catch (const Exception&) {
            libtarvex_warning("Ignoring " + quoted(entry.first) + ". (Error while loading model data.)");
            throw Exception(kModule, __LINE__, kLoadError);
        }
    }
    std::vector<std::pair<Process*, std::string> > result;
    result.reserve(files.size());
    // Ownership leaves the unique_ptrs only after every entry is built and `result` is reserved,
    // so emplace_back cannot reallocate and throw midway. Each label is the entry's second.second.
    for (std::size_t i = 0; i < built.size(); ++i) result.emplace_back(built[i].release(), files[i].second.second);
    return result;
}

// ---------------------------------------------------------------------------
// Plot operations with the options of the plotter

void Plotter::plot_autocorrelations(unsigned int from, unsigned int to, std::string name) {
    // Options are read on every call, so a setOption between plots takes effect.
    plot_autocorrelations(processes, from, to, name, getOption("format"), toInt(getOption("linewidth")),
                          getOption("template"));
}

void Plotter::plot_cdf(std::string name, double xmin, double xmax) {
    plot_cdf(processes, name, getOption("format"), xmin, xmax, toInt(getOption("linewidth")), getOption("template"));
}

void Plotter::plot_ccdf(std::string name, double xmin, double xmax) {
    plot_ccdf(processes, name, getOption("format"), xmin, xmax, toInt(getOption("linewidth")),
              getOption("template"));
}

void Plotter::plot_pdf(std::string name, double xmin, double xmax) {
    plot_pdf(processes, name, getOption("format"), xmin, xmax, toInt(getOption("linewidth")), getOption("template"));
}

void Plotter::plot_moments(unsigned int from, unsigned int to, std::string name) {
    // "relative" goes through toBool; checkMomentRequest may still switch it off.
    plot_moments(processes, from, to, name, toBool(getOption("relative")), getOption("format"),
                 toInt(getOption("linewidth")), getOption("template"));
}

void Plotter::plot_joint_moments(unsigned int from, unsigned int to, std::string name) {
    plot_joint_moments(processes, from, to, name, toBool(getOption("relative")), getOption("format"),
                       toInt(getOption("linewidth")), getOption("template"));
}

void Plotter::plot_likelihood(std::string name) {
    plot_likelihood(processes, name, getOption("format"), toInt(getOption("linewidth")), getOption("template"));
}

// ---------------------------------------------------------------------------
// Autocorrelations

void Plotter::plot_autocorrelations(const std::vector<std::pair<tarvex::Process*, std::string> >& list,
                                    unsigned int from, unsigned int to, std::string name, std::string format,
                                    unsigned int linewidth, std::string templateFile) {
    if (list.empty()) throw Exception(kModule, __LINE__, kNoProcesses);
    // Both checks come before any process is asked for values.
    if (to < from) throw Exception(kModule, __LINE__, kAutocorrelationRange);
    const Output output = outputOf(format);
    const std::vector<std::string> labels = labelsOf(list);
    // Labels are checked and the template loaded before any computation, so a bad label or
    // template fails early.
    const std::string templateText = pictureTemplate(format, name, labels, templateFile);

    std::vector<std::vector<double> > values;
    values.reserve(list.size());
    for (const std::pair<Process*, std::string>& p : list) values.push_back(p.first->getAutocorrelations(from, to));
    // The first process's result sets the row count; the others must have at least that many, and
    // extra entries are ignored. If the first gives 5 values and a later one 4, the call throws.
    // An empty first result gives an empty table or data file.
    const std::size_t rows = values.front().size();
    for (const std::vector<double>& v : values)
        if (v.size() < rows) throw Exception(kModule, __LINE__, kAutocorrelationRange);

    if (output != Output::Graphics) {
        const bool latex = output == Output::LatexTable;
        TableText table(latex, "lag", labels);
        for (std::size_t r = 0; r < rows; ++r) {
            table.beginRow(static_cast<unsigned long long>(from) + r);
            for (const std::vector<double>& v : values) table.cell(v[r]);
            table.endRow();
        }
        writeOutputFile(TableText::fileName(latex, name), table.finish(true));
        return;
    }

    std::string lines;
    lines += "set title " + quoted("Autocorrelations for lags " + std::to_string(from) + "-" + std::to_string(to)) +
             "\n";
    lines += "set xlabel " + quoted("lag") + "\n";
    lines += xrangeLine(from, to);
    lines += "set border\n";
    // A single lag is one point per curve, which the style "lines" would not draw; linespoints
    // shows it as a marker.
    lines += std::string("set style data ") + (from == to ? "linespoints" : "lines") + "\n";
    lines += "set ylabel " + quoted("autocorrelation") + "\n";
    plotColumns(values, labels, rows, from, lines, name, format, templateText, linewidth);
}

// ---------------------------------------------------------------------------
// Distribution functions

void Plotter::plot_cdf(const std::vector<std::pair<tarvex::Process*, std::string> >& list, std::string name,
                       std::string format, double xmin, double xmax, unsigned int linewidth,
                       std::string templateFile) {
    // plot_cdf, plot_ccdf and plot_pdf only choose the kind for plot_distribution.
    plot_distribution("cdf", list, name, format, xmin, xmax, linewidth, templateFile);
}

void Plotter::plot_ccdf(const std::vector<std::pair<tarvex::Process*, std::string> >& list, std::string name,
                        std::string format, double xmin, double xmax, unsigned int linewidth,
                        std::string templateFile) {
    plot_distribution("ccdf", list, name, format, xmin, xmax, linewidth, templateFile);
}

void Plotter::plot_pdf(const std::vector<std::pair<tarvex::Process*, std::string> >& list, std::string name,
                       std::string format, double xmin, double xmax, unsigned int linewidth,
                       std::string templateFile) {
    plot_distribution("pdf", list, name, format, xmin, xmax, linewidth, templateFile);
}

void Plotter::plot_distribution(std::string kind,
                                const std::vector<std::pair<tarvex::Process*, std::string> >& list,
                                std::string name, std::string format, double xmin, double xmax,
                                unsigned int linewidth, std::string templateFile) {
    if (list.empty()) throw Exception(kModule, __LINE__, kNoProcesses);
    // Bounds that are not finite would never end the table's walk.
    if (xmin > xmax || !std::isfinite(xmin) || !std::isfinite(xmax))
        throw Exception(kModule, __LINE__, kMsgInvalidDistributionRange);
    const bool cdf = kind == "cdf";
    const bool ccdf = kind == "ccdf";
    const bool pdf = kind == "pdf";
    // The kind is checked after the range, so a bad range is reported first.
    if (!cdf && !ccdf && !pdf) throw Exception(kModule, __LINE__, kUnknownKind);
    const Output output = outputOf(format);
    const std::vector<std::string> labels = labelsOf(list);

    if (output != Output::Graphics) {
        const bool latex = output == Output::LatexTable;
        TableText table(latex, "x", labels);
        // Twenty intervals, so at most 21 rows. xmin = 0, xmax = 2 gives step 0.1. With xmin =
        // xmax the step 0.1 gives one row at xmin, after which x passes xmax.
        double step = (xmax - xmin) / 20;
        if (step == 0) step = 0.1;
        for (double x = xmin; x <= xmax;) {
            table.beginRow(x);
            for (const std::pair<Process*, std::string>& p : list)
                table.cell(cdf ? p.first->evalCDF(x) : ccdf ? p.first->evalCCDF(x) : p.first->evalPDF(x));
            table.endRow();
            // A step below the resolution of x would repeat the row for ever.
            const double next = x + step;
            if (next == x) break;
            x = next;
        }
        writeOutputFile(TableText::fileName(latex, name), table.finish(true));
        return;
    }

    // Checked only after the table branch, so tables accept any label.
    checkScriptTexts(name, labels);
    const std::string templateText = templateSection(templateFile);
    // Both bounds start at 0, so the y range always contains 0. Points from 0.2 to 0.9 give ymin 0
    // and ymax 0.9.
    double ymin = 0;
    double ymax = 0;
    std::vector<std::string> kinds;
    for (const std::pair<Process*, std::string>& entry : list) kinds.push_back(entry.first->getProcessTypeString());
    const std::vector<std::string> dataFiles = distributionDataFiles(name, kinds);
    std::vector<Curve> curves;
    for (std::size_t i = 0; i < list.size(); ++i) {
        Process* p = list[i].first;
        // Each process computes its distribution over [xmin, xmax], and the kind picks the list of
        // (x, y) points.
        const Distribution d = p->computeDistribution(xmin, xmax);
        const std::vector<std::pair<double, double> >& points = cdf ? d.cdf : ccdf ? d.ccdf : d.pdf;
        std::ostringstream data;
        bool started = false;
        for (const std::pair<double, double>& point : points) {
            // The bounds also count the leading zeros that stay out of the file.
            if (point.second < ymin) ymin = point.second;
            if (point.second > ymax) ymax = point.second;
            // Leading zeros stay out of the file, so that a curve starts where
            // the function rises.
            if (!started && point.second == 0) continue;
            started = true;
            data << point.first << '\t' << point.second << '\n';
        }
        // Each data file is written before the next process is computed, so a later failure leaves
        // the earlier files.
        writeOutputFile(dataFiles[i], data.str());
        // Each file holds only x and y, so every curve uses column 2.
        curves.push_back(Curve{dataFiles[i], 2, labels[i]});
    }

    std::ostringstream lines;
    const char* title = cdf    ? "cumulative distribution function"
                        : ccdf ? "complementary cumulative distribution function"
                               : "probability density function";
    lines << "set title " << quoted(title) << "\n";
    lines << "set xlabel " << quoted("t") << "\n";
    lines << "set border\n";
    lines << "set style data " << (xmin == xmax ? "linespoints" : "lines") << "\n";
    lines << "set ylabel " << quoted(pdf ? "density" : "distribution") << "\n";
    // gnuplot refuses the empty range [0:0] of curves that are 0 everywhere.
    if (ymin == 0 && ymax == 0)
        lines << "set yrange [0:1]\n";
    else
        lines << "set yrange [" << ymin << ":" << ymax + ymax / 100 << "]\n";
    const std::string plotLines = lines.str();
    drawPicture(name, format, [&](const std::string& picture) {
        return scriptText(plotLines, picture, format, templateText, curves, linewidth);
    });
}

// ---------------------------------------------------------------------------
// Moments and joint moments

void Plotter::plot_moments(const std::vector<std::pair<tarvex::Process*, std::string> >& list, unsigned int from,
                           unsigned int to, std::string name, bool relative, std::string format,
                           unsigned int linewidth, std::string templateFile) {
    // May clear `relative`, which the label choice and the division below then follow.
    checkMomentRequest(list, from, to, relative);
    const std::vector<std::string> labels = shownLabels(list, relative);
    const std::string templateText = pictureTemplate(format, name, labels, templateFile);

    std::vector<std::vector<double> > moments;
    moments.reserve(list.size());
    for (const std::pair<Process*, std::string>& p : list) moments.push_back(p.first->getMoments(from, to));
    // The row count is the length of the shortest result, and never more than to + 1: with to = 3
    // and results of 3 and 5 values it is 3.
    std::size_t rows = static_cast<std::size_t>(to) + 1;
    for (const std::vector<double>& m : moments)
        if (m.size() < rows) rows = m.size();

    std::vector<std::vector<double> > shown;
    for (std::size_t i = relative ? 1 : 0; i < moments.size(); ++i) {
        // Copies only the first `rows` entries, so every shown column has the same length.
        std::vector<double> v(moments[i].begin(), moments[i].begin() + rows);
        if (relative)
            for (std::size_t r = 0; r < rows; ++r) v[r] /= moments[0][r];
        shown.push_back(v);
    }
    writeMomentOutput(shown, labels, rows, from, to, name, format, linewidth, templateText,
                      false);
}

void Plotter::plot_joint_moments(const std::vector<std::pair<tarvex::Process*, std::string> >& list,
                                 unsigned int from, unsigned int to, std::string name, bool relative,
                                 std::string format, unsigned int linewidth, std::string templateFile) {
    checkMomentRequest(list, from, to, relative);
    const std::vector<std::string> labels = shownLabels(list, relative);
    const std::string templateText = pictureTemplate(format, name, labels, templateFile);

    std::vector<Matrix> joint;
    joint.reserve(list.size());
    for (const std::pair<Process*, std::string>& p : list) joint.push_back(p.first->getJointMoments(from, to));
    // The first matrix's row count sets the number of rows shown.
    const std::size_t rows = joint.front().getNumberRows();
    // Every matrix must hold the diagonal entries of the first one's rows.
    for (const Matrix& m : joint)
        if (m.getNumberRows() < rows || m.getNumberCols() < rows) throw Exception(kModule, __LINE__, kMomentRange);

    std::vector<std::vector<double> > shown;
    for (std::size_t i = relative ? 1 : 0; i < joint.size(); ++i) {
        std::vector<double> v(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            const unsigned int k = static_cast<unsigned int>(r);
            // Row r shows the diagonal entry (r, r), divided in relative mode by the reference's
            // entry at the same place.
            v[r] = joint[i](k, k);
            if (relative) v[r] /= joint[0](k, k);
        }
        shown.push_back(v);
    }
    writeMomentOutput(shown, labels, rows, from, to, name, format, linewidth, templateText,
                      true);
}

// ---------------------------------------------------------------------------
// Likelihood

void Plotter::plot_likelihood(const std::vector<std::pair<tarvex::Process*, std::string> >& list,
                              std::string name, std::string format, unsigned int, std::string) {
    std::vector<std::pair<Trace*, std::string> > traces;
    std::vector<std::pair<Process*, std::string> > models;
    for (const std::pair<Process*, std::string>& p : list) {
        // The type is checked before the cast. A process typed as a trace whose cast fails counts
        // as a model.
        Trace* t = p.first->getProcessType() == PROCESS_TRACE ? dynamic_cast<Trace*>(p.first) : nullptr;
        if (t != nullptr)
            traces.emplace_back(t, p.second);
        else
            models.push_back(p);
    }
    // Both kinds are needed: a table of models against traces.
    if (traces.empty() || models.empty()) throw Exception(kModule, __LINE__, kLikelihoodNeeds);

    // likelihood[k][j]: model k, trace j.
    std::vector<std::vector<double> > likelihood(models.size(), std::vector<double>(traces.size()));
    for (std::size_t j = 0; j < traces.size(); ++j)
        for (std::size_t k = 0; k < models.size(); ++k)
            likelihood[k][j] = models[k].first->computeLikelihood(traces[j].first);

    const Output output = outputOf(format);
    // Likelihood exists only as a table: every picture format is refused.
    if (output == Output::Graphics) throw Exception(kModule, __LINE__, kLikelihoodFormat);
    const bool latex = output == Output::LatexTable;
    std::vector<std::string> traceLabels;
    for (const std::pair<Trace*, std::string>& t : traces) traceLabels.push_back(t.second);
    TableText table(latex, "Likelihood", traceLabels);
    for (std::size_t k = 0; k < models.size(); ++k) {
        table.beginRow(models[k].second);
        for (double value : likelihood[k]) table.cell(value);
        table.endRow();
    }
    // Like moment tables, a likelihood table ends without an extra empty line.
    writeOutputFile(TableText::fileName(latex, name), table.finish(false));
}

}  // namespace tarvex
