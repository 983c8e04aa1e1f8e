#include "plot/picture.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <utility>
#include <vector>

#include "foundation/interrupt_cleanup.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_file.h"

namespace tarvex {

namespace {

const char* const kModule = "plotter";
const char* const kGnuplotFailedHead = "gnuplot failed on ";
const char* const kPictureHead = "gnuplot left the picture ";

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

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
    ~HiddenFiles() { removeHiddenFiles(stem_, extensions_); }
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

enum class GnuplotEnd { NotStarted, Succeeded, Failed };

// In the child between fork and exec: makes it gnuplot, or reports the
// errno of the failed exec on `report` (closed on exec, so a successful
// exec reports nothing) and ends. Only calls that may follow a fork of a
// single-threaded program are made.
[[noreturn]] void becomeGnuplot(char* argv[], const sigset_t& mask, pid_t parent, int report) {
    // Until exec the child runs the program's copy, handlers included: a
    // handler of the interrupts would remove the program's watched files
    // from here. Each of the three is reset to its default action unless it
    // is ignored (an ignored signal stays ignored across exec, as under
    // nohup); exec resets the other caught ones itself.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current;
        if (sigaction(s, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) signal(s, SIG_DFL);
    }
    signal(SIGXFSZ, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    int error = 0;
    // gnuplot ends when the program ends, whatever ends it (SIGKILL
    // included, which no handler sees); a program that ended before this
    // line took effect has left the child to another parent already.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        error = errno;
    } else if (getppid() != parent) {
        _exit(127);
    } else {
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        execvp(argv[0], argv);
        error = errno;
    }
    const char* bytes = reinterpret_cast<const char*>(&error);
    std::size_t written = 0;
    while (written < sizeof error) {
        const ssize_t n = write(report, bytes + written, sizeof error - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    _exit(127);
}

// Whether the child behind `report` failed to become gnuplot: reads until
// the exec closes the pipe (nothing read) or the child reports its errno.
bool execFailed(int report) {
    int error = 0;
    char* bytes = reinterpret_cast<char*>(&error);
    std::size_t got = 0;
    while (got < sizeof error) {
        const ssize_t n = read(report, bytes + got, sizeof error - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got > 0;
}

// Waits for the watched child `pid` to end, stops watching it and reaps
// it. Returns its wait status, or -1 when it cannot be reaped.
int reapGnuplot(pid_t pid) {
    // Its end is awaited without reaping it, so that up to its unwatching
    // its number belongs to no other process.
    siginfo_t ended;
    while (waitid(P_PID, pid, &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    int status = 0;
    pid_t waited;
    {
        const InterruptsDeferred deferred;
        unwatchChild();
        while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
    }
    return waited == pid ? status : -1;
}

// Starts gnuplot on the script without a shell and waits for it: whether it
// could not be started, ended with status 0, or failed (another status, or
// a signal). The programs ignore the signals of a file-size limit and of a
// closed pipe for their whole run, and an ignored signal stays ignored
// across exec: gnuplot would then go on past a failed write and end with
// status 0. It starts with both at their default actions, so that such a
// write ends it. gnuplot is watched (watchChild) from its start until it is
// reaped: an interrupt of the program ends it before the hidden files are
// removed, so that it draws none of them anew. It starts with the signal
// mask of the program, so that an interrupt from the terminal reaches it as
// it reaches the program. Its parent-death signal is SIGKILL, so that it
// does not outlive a program that ends without running any handler
// (SIGKILL, a crash).
GnuplotEnd runGnuplot(const std::string& script) {
    // Our own buffered output comes before whatever gnuplot prints, and
    // none of it is left in the child's copy of the buffers.
    std::cout.flush();
    std::fflush(stdout);
    std::string argument = plainFileName(script);
    std::string program = "gnuplot";
    char* argv[] = {&program[0], &argument[0], nullptr};
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return GnuplotEnd::NotStarted;
    const pid_t parent = getpid();
    pid_t pid = -1;
    {
        const InterruptsDeferred deferred;
        pid = fork();
        if (pid == 0) {
            close(report[0]);
            becomeGnuplot(argv, deferred.previousMask(), parent, report[1]);
        }
        if (pid > 0) watchChild(pid);
    }
    close(report[1]);
    const bool notStarted = pid < 0 || execFailed(report[0]);
    close(report[0]);
    if (pid < 0) return GnuplotEnd::NotStarted;
    const int status = reapGnuplot(pid);
    if (notStarted) return GnuplotEnd::NotStarted;
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return GnuplotEnd::Failed;
    return GnuplotEnd::Succeeded;
}

}  // namespace

std::string plainFileName(const std::string& name) {
    if (name.compare(0, 1, "/") == 0 || name.compare(0, 2, "./") == 0) return name;
    return "./" + name;
}

std::string terminalLine(const std::string& format) { return terminalOf(format).line; }

std::vector<PlannedOutput> drawingOutputs(const std::string& name, const std::string& format) {
    const std::vector<std::string> pictureExtensions = pictureExtensionsOf(terminalOf(format));
    std::vector<PlannedOutput> outputs{PlannedOutput(name, hiddenExtensionsOf(pictureExtensions))};
    for (const std::string& extension : pictureExtensions) outputs.emplace_back(name + extension);
    return outputs;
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
    writeFileOrThrow(name, script(picture), kModule, __LINE__);

    const std::vector<std::string> pictureExtensions = pictureExtensionsOf(terminal);
    bool hadPicture = false;
    for (const std::string& extension : pictureExtensions) hadPicture = hadPicture || pictureThere(name + extension);

    const std::vector<std::string> hiddenExtensions = hiddenExtensionsOf(pictureExtensions);
    // A hidden file that cannot be made, written or read keeps the picture
    // from being drawn: named as the picture, with the system's cause.
    const auto cannotWrite = [&picture](int error) { return cannotWriteMessage(picture, error); };
    const std::string stem = createHiddenFiles(name, hiddenExtensions);
    if (stem.empty()) throw pictureFailure(__LINE__, cannotWrite(errno), hadPicture);
    const HiddenFiles hidden(stem, hiddenExtensions);
    if (!writeHiddenFile(stem, script(stem + terminal.extension)))
        throw pictureFailure(__LINE__, cannotWrite(errno), hadPicture);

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
        if (!readFileWhole(stem + extension, bytes)) throw pictureFailure(__LINE__, cannotWrite(errno), hadPicture);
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
        std::string head = cannotWriteMessage(name + pictureExtensions[i], errno);
        if (i > 0) head += " The picture " + quoted(name + pictureExtensions[0]) + " is new already.";
        throw pictureFailure(__LINE__, head, hadPicture && i == 0);
    }
}

}  // namespace tarvex
