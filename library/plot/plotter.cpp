#include "plot/plotter.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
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
#include "process/trace.h"

extern char** environ;

namespace tarvex {

namespace {

typedef std::vector<std::pair<Process*, std::string> > ProcessList;

const char* const kModule = "plotter";
const char* const kLoadError = "Error while loading model data.";
const char* const kNoProcesses = "No processes to plot.";
const char* const kAutocorrelationRange = "Invalid range for autocorrelation.";
const char* const kMomentRange = "Invalid range for moments.";
const char* const kUnknownKind = "Unknown distribution function.";
const char* const kLikelihoodNeeds = "At least one trace and one model are required for likelihood computation.";
const char* const kLikelihoodFormat = "Only Latex output is supported for likelihood.";
const char* const kInvalidCharacter = "Invalid character in plot name or label.";
const char* const kGnuplotFailedHead = "gnuplot failed on ";
const char* const kPictureHead = "gnuplot left the picture ";
const char* const kCannotWriteHead = "Cannot write the picture ";

// Characters that end a double-quoted gnuplot string, start an escape in it,
// or run a shell command through backquote substitution.
const char* const kUnsafeInQuotes = "\"`\\\n\r";

// ---- files ----

// Every file the plotter writes goes through here, as one complete text that
// replaces the previous file only when all of it could be written.
void writeOutputFile(const std::string& file, const std::string& text) {
    if (!writeFileAtomic(file, text)) throw Exception(kModule, __LINE__, kMsgCannotOpenFile);
}

// ---- output kinds ----

enum class Output { LatexTable, TextTable, Graphics };

Output outputOf(const std::string& format) {
    if (format == "latex") return Output::LatexTable;
    if (format == "txt") return Output::TextTable;
    return Output::Graphics;
}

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

    template <class T>
    void beginRow(const T& first) {
        out_ << first;
    }
    void cell(double value) { out_ << separator_ << value; }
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

    static std::string fileName(bool latex, const std::string& name) { return name + (latex ? ".tex" : ".txt"); }

private:
    bool latex_;
    const char* separator_;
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
    bool unsafe = !safeInQuotes(name);
    for (const std::string& label : labels) unsafe = unsafe || !safeInQuotes(label);
    if (unsafe) throw Exception(kModule, __LINE__, kInvalidCharacter);
}

// A file name as gnuplot is to read it: a relative name gets "./" in front,
// so that no first character makes it anything but a plain file ("|" and
// "<" would run a command, "$" name a datablock, "-" the standard input or
// an option, "~/" the home folder, "+" a pseudo file). An absolute name
// or one that already starts with "./" is plain as it stands.
std::string plainFileName(const std::string& name) {
    if (name.compare(0, 1, "/") == 0 || name.compare(0, 2, "./") == 0) return name;
    return "./" + name;
}

// The template text and the newline after it, or nothing without a template.
std::string templateSection(const std::string& templateFile) {
    if (templateFile.empty()) return std::string();
    return Plotter::loadGnuplotTemplate(templateFile) + "\n";
}

// For pictures, the name and labels checked and the template text; nothing
// for tables.
std::string pictureTemplate(const std::string& format, const std::string& name,
                            const std::vector<std::string>& labels, const std::string& templateFile) {
    if (outputOf(format) != Output::Graphics) return std::string();
    checkScriptTexts(name, labels);
    return templateSection(templateFile);
}

// "set xrange [a:b]": the range from to to, widened by one on each side when
// it is a single point.
std::string xrangeLine(unsigned int from, unsigned int to) {
    long long a = from;
    long long b = to;
    if (from == to) {
        a -= 1;
        b += 1;
    }
    return "set xrange [" + std::to_string(a) + ":" + std::to_string(b) + "]\n";
}

struct Curve {
    std::string dataFile;
    unsigned int column;
    std::string label;
};

// The terminal line and the files of the picture chosen by the format: the
// output file (the script's name followed by the extension) and, for
// epslatex, the eps picture that its LaTeX text includes (the output name
// with ".eps" for ".tex", as gnuplot names it).
enum class PictureKind { Pdf, PostScript, Png, EpsLatex };

struct Terminal {
    std::string line;
    std::string extension;
    PictureKind kind;
};

const char* const kEpsExtension = ".eps";

Terminal terminalOf(const std::string& format) {
    if (format == "ps")
        return Terminal{"set terminal postscript enhanced color landscape " + quoted("Times-Roman") + " 18", ".ps",
                        PictureKind::PostScript};
    if (format == "png") return Terminal{"set terminal png size 1024,768", ".png", PictureKind::Png};
    if (format == "epslatex") return Terminal{"set terminal epslatex color colortext", ".tex", PictureKind::EpsLatex};
    return Terminal{"set terminal pdf", ".pdf", PictureKind::Pdf};
}

// The terminal line chosen by the format, the output line naming `picture`,
// the template and the plot line, after the lines of the plot itself. The
// picture and the data files are named as plain files (plainFileName).
std::string scriptText(const std::string& plotLines, const std::string& picture, const std::string& format,
                       const std::string& templateText, const std::vector<Curve>& curves,
                       unsigned int linewidth) {
    std::string text = plotLines;
    text += terminalOf(format).line + "\n";
    text += "set output " + quoted(plainFileName(picture)) + "\n";
    text += templateText;
    text += "plot ";
    for (std::size_t i = 0; i < curves.size(); ++i) {
        if (i > 0) text += ", ";
        text += quoted(plainFileName(curves[i].dataFile)) + " using 1:" + std::to_string(curves[i].column) +
                " title " + quoted(curves[i].label) + " lw " + std::to_string(linewidth);
    }
    text += "\n";
    return text;
}

// ---- pictures ----

bool startsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether at `at` stand digits, one blank, digits, one blank and "obj": the
// head of an object, as a cross-reference stream begins.
bool objectHeadAt(const std::string& bytes, std::size_t at) {
    for (int part = 0; part < 2; ++part) {
        const std::size_t start = at;
        while (at < bytes.size() && isDigit(bytes[at])) ++at;
        if (at == start || at >= bytes.size() || bytes[at] != ' ') return false;
        ++at;
    }
    return bytes.compare(at, 3, "obj") == 0;
}

// A PDF file is complete when it ends with its "%%EOF" line (an end of line
// may follow) after "startxref" and the byte offset of the cross-reference
// section, and that offset lies in the file at the cross-reference table
// ("xref") or stream. A file cut short lacks this trailer.
bool completePdf(const std::string& bytes) {
    if (!startsWith(bytes, "%PDF-")) return false;
    std::size_t end = bytes.size();
    while (end > 0 && (bytes[end - 1] == '\n' || bytes[end - 1] == '\r')) --end;
    const std::string eof = "%%EOF";
    if (end < eof.size() || bytes.compare(end - eof.size(), eof.size(), eof) != 0) return false;
    const std::string keyword = "startxref";
    const std::size_t at = bytes.rfind(keyword, end - eof.size());
    if (at == std::string::npos) return false;
    std::size_t i = at + keyword.size();
    while (i < end && (bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == ' ')) ++i;
    const std::size_t digits = i;
    std::size_t offset = 0;
    while (i < end && isDigit(bytes[i])) {
        // An offset of more digits than any file size points outside it.
        if (i - digits >= 18) return false;
        offset = offset * 10 + static_cast<std::size_t>(bytes[i] - '0');
        ++i;
    }
    if (i == digits) return false;
    while (i < end && (bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == ' ')) ++i;
    if (i != end - eof.size() || offset >= at) return false;
    return bytes.compare(offset, 4, "xref") == 0 || objectHeadAt(bytes, offset);
}

// A PostScript file of the postscript terminal is complete when its
// "%%Trailer" section ends it, the last line being "%%Pages: N".
bool completePostScript(const std::string& bytes) {
    if (!startsWith(bytes, "%!PS-Adobe") || !endsWith(bytes, "\n")) return false;
    const std::size_t trailer = bytes.rfind("\n%%Trailer\n");
    if (trailer == std::string::npos) return false;
    const std::size_t lastLine = bytes.rfind('\n', bytes.size() - 2) + 1;
    const std::string pages = "%%Pages: ";
    if (lastLine <= trailer || bytes.compare(lastLine, pages.size(), pages) != 0) return false;
    std::size_t i = lastLine + pages.size();
    if (i == bytes.size() - 1) return false;
    for (; i < bytes.size() - 1; ++i)
        if (!isDigit(bytes[i])) return false;
    return true;
}

// The eps picture of the epslatex terminal ends with its "%%Trailer" line.
bool completeEps(const std::string& bytes) {
    return startsWith(bytes, "%!PS-Adobe") && endsWith(bytes, "\n%%Trailer\n");
}

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// A PNG file is complete when it starts with the PNG signature and its
// chunks (length, type, data, check sum) follow one another up to the empty
// IEND chunk, which ends the file.
bool completePng(const std::string& bytes) {
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    if (!startsWith(bytes, signature)) return false;
    std::size_t at = signature.size();
    while (bytes.size() - at >= 12) {
        const std::uint64_t length = bigEndian32(bytes, at);
        if (length > bytes.size() - at - 12) return false;
        if (bytes.compare(at + 4, 4, "IEND") == 0) return length == 0 && at + 12 == bytes.size();
        at += 12 + static_cast<std::size_t>(length);
    }
    return false;
}

// The LaTeX text of the epslatex terminal is complete when it ends with
// "\endgroup" and includes the eps picture of the stem `stem` (as gnuplot
// names it: the output name without ".tex").
bool completeLatex(const std::string& bytes, const std::string& stem) {
    return endsWith(bytes, "\\endgroup\n") && bytes.find("]{" + plainFileName(stem) + "}") != std::string::npos;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty() || from == to) return;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A text as a PostScript string holds it: "(", ")" and "\" escaped.
std::string postScriptString(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') result += '\\';
        result += c;
    }
    return result;
}

// gnuplot names its output file in what it writes: the title of a
// PostScript or eps picture (the output file as given, also as a PostScript
// string) and the LaTeX text's reference to the eps picture (the stem). A
// picture drawn under the hidden name `temporary` gets the final name there,
// so that it is the picture gnuplot would have drawn under that name.
void renameInPicture(std::string& bytes, PictureKind kind, const std::string& temporary,
                     const std::string& finalStem, const std::string& extension) {
    if (kind == PictureKind::Pdf || kind == PictureKind::Png) return;
    if (kind == PictureKind::EpsLatex && extension != kEpsExtension) {
        replaceAll(bytes, "]{" + plainFileName(temporary) + "}", "]{" + plainFileName(finalStem) + "}");
        return;
    }
    const std::string output = kind == PictureKind::EpsLatex ? ".tex" : extension;
    const std::string from = plainFileName(temporary + output);
    const std::string to = plainFileName(finalStem + output);
    replaceAll(bytes, from, to);
    replaceAll(bytes, postScriptString(from), postScriptString(to));
}

// Whether `bytes` is a complete picture of the kind, in the file of the
// extension, drawn under the stem `stem`.
bool completePicture(const std::string& bytes, PictureKind kind, const std::string& extension,
                     const std::string& stem) {
    switch (kind) {
        case PictureKind::Pdf:
            return completePdf(bytes);
        case PictureKind::PostScript:
            return completePostScript(bytes);
        case PictureKind::Png:
            return completePng(bytes);
        case PictureKind::EpsLatex:
            return extension == kEpsExtension ? completeEps(bytes) : completeLatex(bytes, stem);
    }
    return false;
}

// Hidden files of the plotter's own, removed when the object ends, however
// the plot ends.
class HiddenFiles {
public:
    HiddenFiles(std::string stem, std::vector<std::string> extensions)
        : stem_(std::move(stem)), extensions_(std::move(extensions)) {}
    ~HiddenFiles() {
        for (const std::string& extension : extensions_) ::unlink((stem_ + extension).c_str());
    }
    HiddenFiles(const HiddenFiles&) = delete;
    HiddenFiles& operator=(const HiddenFiles&) = delete;

private:
    std::string stem_;
    std::vector<std::string> extensions_;
};

// Whether an old picture is there: a regular file, or a link to one (a
// folder or a device of that name is no picture that could be kept).
bool pictureThere(const std::string& file) {
    struct stat info;
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A picture that was not drawn: the message `head`, followed, when the
// picture was there before and is unchanged, by the note that it is kept.
Exception pictureFailure(int line, const std::string& head, bool oldPictureKept) {
    return Exception(kModule, line, head + (oldPictureKept ? " The old picture is kept." : ""));
}

enum class GnuplotEnd { NotStarted, Succeeded, Failed };

// Starts gnuplot on the script without a shell and waits for it: whether it
// could not be started, ended with status 0, or failed (another status, or
// a signal). The programs ignore the signals of a file-size limit and of a
// closed pipe for their whole run, and an ignored signal stays ignored
// across exec: gnuplot would then go on past a failed write and end with
// status 0. It starts with both at their default actions, so that such a
// write ends it.
GnuplotEnd runGnuplot(const std::string& script) {
    // Our own buffered output comes before whatever gnuplot prints.
    std::cout.flush();
    std::fflush(stdout);
    std::string argument = plainFileName(script);
    std::string program = "gnuplot";
    char* argv[] = {&program[0], &argument[0], nullptr};
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return GnuplotEnd::NotStarted;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    sigaddset(&defaults, SIGPIPE);
    pid_t pid = 0;
    int rc = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (rc == 0) rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    if (rc == 0) rc = posix_spawnp(&pid, "gnuplot", nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return GnuplotEnd::NotStarted;
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return GnuplotEnd::Failed;
    return GnuplotEnd::Succeeded;
}

// The files of a picture of the terminal, as extensions of the script's
// name: the one that names the picture last (the eps picture of epslatex
// before its LaTeX text).
std::vector<std::string> pictureExtensionsOf(const Terminal& terminal) {
    std::vector<std::string> extensions;
    if (terminal.kind == PictureKind::EpsLatex) extensions.push_back(kEpsExtension);
    extensions.push_back(terminal.extension);
    return extensions;
}

// The hidden files of a drawing, as extensions of their common stem: the
// copy of the script, then the picture's files.
std::vector<std::string> hiddenExtensionsOf(const std::vector<std::string>& pictureExtensions) {
    std::vector<std::string> extensions{std::string()};
    extensions.insert(extensions.end(), pictureExtensions.begin(), pictureExtensions.end());
    return extensions;
}

// Draws the picture of the script NAME, whose text `script(picture)` gives
// for the output file `picture`: the script itself names the final picture
// (NAME followed by the format's extension) and is written first. gnuplot
// runs on a hidden copy that names a hidden picture beside the final one
// (createHiddenFiles: ".NAME.XXXXXX" for the copy, the same followed by the
// extension for the picture, and by ".eps" for the eps picture of
// epslatex). Only when gnuplot ended with status 0 and every file of the
// picture is complete does the picture, with its own name in it, replace
// the final one (writeFileAtomic; for epslatex the eps first). Otherwise the
// old picture stays and the plot fails. The hidden files are removed in
// every case. When gnuplot cannot be started, a warning says that nothing
// was drawn, and the script and data files stay.
void drawPicture(const std::string& name, const std::string& format,
                 const std::function<std::string(const std::string&)>& script) {
    const Terminal terminal = terminalOf(format);
    const std::string picture = name + terminal.extension;
    writeOutputFile(name, script(picture));

    const std::vector<std::string> pictureExtensions = pictureExtensionsOf(terminal);
    bool hadPicture = false;
    for (const std::string& extension : pictureExtensions) hadPicture = hadPicture || pictureThere(name + extension);

    const std::vector<std::string> hiddenExtensions = hiddenExtensionsOf(pictureExtensions);
    const std::string cannotWrite = kCannotWriteHead + quoted(picture) + ".";
    const std::string stem = createHiddenFiles(name, hiddenExtensions);
    if (stem.empty()) throw pictureFailure(__LINE__, cannotWrite, hadPicture);
    const HiddenFiles hidden(stem, hiddenExtensions);
    if (!writeHiddenFile(stem, script(stem + terminal.extension)))
        throw pictureFailure(__LINE__, cannotWrite, hadPicture);

    const GnuplotEnd end = runGnuplot(stem);
    if (end == GnuplotEnd::NotStarted) {
        libtarvex_warning(kModule, __LINE__,
                          "Cannot start gnuplot on " + quoted(name) + ": the pictures were not drawn.");
        return;
    }
    if (end == GnuplotEnd::Failed)
        throw pictureFailure(__LINE__,
                             kGnuplotFailedHead + quoted(name) + ": the picture " + quoted(picture) + " was not drawn.",
                             hadPicture);

    std::vector<std::string> contents;
    for (const std::string& extension : pictureExtensions) {
        std::string bytes;
        if (!readFileWhole(stem + extension, bytes)) throw pictureFailure(__LINE__, cannotWrite, hadPicture);
        const std::string shown = quoted(name + extension);
        if (bytes.empty()) throw pictureFailure(__LINE__, kPictureHead + shown + " empty.", hadPicture);
        if (!completePicture(bytes, terminal.kind, extension, stem))
            throw pictureFailure(__LINE__, kPictureHead + shown + " incomplete.", hadPicture);
        renameInPicture(bytes, terminal.kind, stem, name, extension);
        contents.push_back(std::move(bytes));
    }
    for (std::size_t i = 0; i < pictureExtensions.size(); ++i) {
        if (writeFileAtomic(name + pictureExtensions[i], contents[i])) continue;
        // A later file that cannot be written leaves the earlier one new
        // (the eps picture of epslatex beside the old LaTeX text): said so.
        std::string head = kCannotWriteHead + quoted(name + pictureExtensions[i]) + ".";
        if (i > 0) head += " The picture " + quoted(name + pictureExtensions[0]) + " is new already.";
        throw pictureFailure(__LINE__, head, hadPicture && i == 0);
    }
}

// Pictures of values[k][r], the value of shown process k in row r: the data
// file NAME.dat holds one line per row (its number, counted from from, then
// one value per process, each followed by a tab), and the script draws column
// k + 2 under labels[k] after the plot lines.
void plotColumns(const std::vector<std::vector<double> >& values, const std::vector<std::string>& labels,
                 std::size_t rows, unsigned int from, const std::string& lines, const std::string& name,
                 const std::string& format, const std::string& templateText, unsigned int linewidth) {
    const std::string dataFile = name + ".dat";
    std::ostringstream data;
    for (std::size_t r = 0; r < rows; ++r) {
        data << static_cast<unsigned long long>(from) + r << '\t';
        for (const std::vector<double>& v : values) data << v[r] << '\t';
        data << '\n';
    }
    std::vector<Curve> curves;
    for (std::size_t k = 0; k < labels.size(); ++k)
        curves.push_back(Curve{dataFile, static_cast<unsigned int>(k + 2), labels[k]});
    writeOutputFile(dataFile, data.str());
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
            const unsigned long long order = static_cast<unsigned long long>(from) + r;
            if (joint)
                table.beginRow(std::to_string(order) + ", " + std::to_string(order));
            else
                table.beginRow(order);
            for (const std::vector<double>& v : values) table.cell(v[r]);
            table.endRow();
        }
        writeOutputFile(TableText::fileName(latex, name), table.finish(false));
        return;
    }

    std::string lines;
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
    if (processes.empty()) throw Exception(kModule, __LINE__, kNoProcesses);
    if (to < from) throw Exception(kModule, __LINE__, kMomentRange);
    if (processes.size() < 2) relative = false;
}

// The processes shown in a moment output: all, or all but the reference.
std::vector<std::string> shownLabels(const ProcessList& processes, bool relative) {
    std::vector<std::string> labels;
    for (std::size_t i = relative ? 1 : 0; i < processes.size(); ++i) labels.push_back(processes[i].second);
    return labels;
}

// ---- loading ----


}  // namespace

// ---------------------------------------------------------------------------
// Set-up and options

Plotter::Plotter() : processes(), options(new Config()) { initDefaults(); }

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

Plotter::Plotter(std::vector<std::pair<std::string, std::pair<tarvex::process_type, std::string> > > files)
    : processes(), options(new Config()) {
    processes = loadProcesses(std::move(files));
    initDefaults();
}

Plotter::~Plotter() {
    for (std::pair<Process*, std::string>& p : processes) delete p.first;
}

void Plotter::initDefaults() {
    setOption("format", "ps");
    setOption("linewidth", "3");
    setOption("template", "");
    setOption("relative", "true");
}

void Plotter::setOption(std::string key, std::string value) { options->setValue(tolower(key), value, true); }

std::string Plotter::getOption(std::string key) const {
    if (!options->existsKey(key)) return std::string();
    return options->getValue(key);
}

void Plotter::checkPlotName(const std::string& name) {
    if (!safeInQuotes(name)) throw Exception(kModule, __LINE__, kInvalidCharacter);
}

std::vector<std::string> Plotter::distributionDataFiles(const std::string& name,
                                                        const std::vector<std::string>& kinds) {
    std::vector<std::string> files;
    files.reserve(kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i)
        files.push_back(name + "_" + kinds[i] + "_" + std::to_string(i) + ".dat");
    return files;
}

std::vector<PlannedOutput> Plotter::pictureOutputs(const std::string& name, const std::string& format) {
    const std::vector<std::string> pictureExtensions = pictureExtensionsOf(terminalOf(format));
    std::vector<PlannedOutput> outputs{PlannedOutput(name, hiddenExtensionsOf(pictureExtensions))};
    for (const std::string& extension : pictureExtensions) outputs.emplace_back(name + extension);
    return outputs;
}

void Plotter::completeNames() { processes = completeNames(processes); }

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
    for (std::size_t i = 0; i < built.size(); ++i) result.emplace_back(built[i].release(), files[i].second.second);
    return result;
}

// ---------------------------------------------------------------------------
// Plot operations with the options of the plotter

void Plotter::plot_autocorrelations(unsigned int from, unsigned int to, std::string name) {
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
    if (to < from) throw Exception(kModule, __LINE__, kAutocorrelationRange);
    const Output output = outputOf(format);
    const std::vector<std::string> labels = labelsOf(list);
    const std::string templateText = pictureTemplate(format, name, labels, templateFile);

    std::vector<std::vector<double> > values;
    values.reserve(list.size());
    for (const std::pair<Process*, std::string>& p : list) values.push_back(p.first->getAutocorrelations(from, to));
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
    lines += std::string("set style data ") + (from == to ? "linespoints" : "lines") + "\n";
    lines += "set ylabel " + quoted("autocorrelation") + "\n";
    plotColumns(values, labels, rows, from, lines, name, format, templateText, linewidth);
}

// ---------------------------------------------------------------------------
// Distribution functions

void Plotter::plot_cdf(const std::vector<std::pair<tarvex::Process*, std::string> >& list, std::string name,
                       std::string format, double xmin, double xmax, unsigned int linewidth,
                       std::string templateFile) {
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
    if (!cdf && !ccdf && !pdf) throw Exception(kModule, __LINE__, kUnknownKind);
    const Output output = outputOf(format);
    const std::vector<std::string> labels = labelsOf(list);

    if (output != Output::Graphics) {
        const bool latex = output == Output::LatexTable;
        TableText table(latex, "x", labels);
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

    checkScriptTexts(name, labels);
    const std::string templateText = templateSection(templateFile);
    double ymin = 0;
    double ymax = 0;
    std::vector<std::string> kinds;
    for (const std::pair<Process*, std::string>& entry : list) kinds.push_back(entry.first->getProcessTypeString());
    const std::vector<std::string> dataFiles = distributionDataFiles(name, kinds);
    std::vector<Curve> curves;
    for (std::size_t i = 0; i < list.size(); ++i) {
        Process* p = list[i].first;
        const Distribution d = p->computeDistribution(xmin, xmax);
        const std::vector<std::pair<double, double> >& points = cdf ? d.cdf : ccdf ? d.ccdf : d.pdf;
        std::ostringstream data;
        bool started = false;
        for (const std::pair<double, double>& point : points) {
            if (point.second < ymin) ymin = point.second;
            if (point.second > ymax) ymax = point.second;
            // Leading zeros stay out of the file, so that a curve starts where
            // the function rises.
            if (!started && point.second == 0) continue;
            started = true;
            data << point.first << '\t' << point.second << '\n';
        }
        writeOutputFile(dataFiles[i], data.str());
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
    checkMomentRequest(list, from, to, relative);
    const std::vector<std::string> labels = shownLabels(list, relative);
    const std::string templateText = pictureTemplate(format, name, labels, templateFile);

    std::vector<std::vector<double> > moments;
    moments.reserve(list.size());
    for (const std::pair<Process*, std::string>& p : list) moments.push_back(p.first->getMoments(from, to));
    std::size_t rows = static_cast<std::size_t>(to) + 1;
    for (const std::vector<double>& m : moments)
        if (m.size() < rows) rows = m.size();

    std::vector<std::vector<double> > shown;
    for (std::size_t i = relative ? 1 : 0; i < moments.size(); ++i) {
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
    const std::size_t rows = joint.front().getNumberRows();
    // Every matrix must hold the diagonal entries of the first one's rows.
    for (const Matrix& m : joint)
        if (m.getNumberRows() < rows || m.getNumberCols() < rows) throw Exception(kModule, __LINE__, kMomentRange);

    std::vector<std::vector<double> > shown;
    for (std::size_t i = relative ? 1 : 0; i < joint.size(); ++i) {
        std::vector<double> v(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            const unsigned int k = static_cast<unsigned int>(r);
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
        Trace* t = p.first->getProcessType() == PROCESS_TRACE ? dynamic_cast<Trace*>(p.first) : nullptr;
        if (t != nullptr)
            traces.emplace_back(t, p.second);
        else
            models.push_back(p);
    }
    if (traces.empty() || models.empty()) throw Exception(kModule, __LINE__, kLikelihoodNeeds);

    // likelihood[k][j]: model k, trace j.
    std::vector<std::vector<double> > likelihood(models.size(), std::vector<double>(traces.size()));
    for (std::size_t j = 0; j < traces.size(); ++j)
        for (std::size_t k = 0; k < models.size(); ++k)
            likelihood[k][j] = models[k].first->computeLikelihood(traces[j].first);

    const Output output = outputOf(format);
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
    writeOutputFile(TableText::fileName(latex, name), table.finish(false));
}

}  // namespace tarvex
