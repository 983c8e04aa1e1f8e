#include "foundation/misc_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/interrupt_cleanup.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_string.h"

namespace tarvex {

namespace {

const char* const kModule = "misc_file";
const char* const kEmptyName = "the name is empty";

// A temporary name keeps at most this much of the target's name, so that it
// stays within the length a folder entry may have (255 bytes).
const std::string::size_type kMaxBaseKept = 200;
// Attempts to find a free temporary name before giving up.
const int kNameAttempts = 100;
// Largest piece handed to one write call (Linux writes at most about 2 GiB).
const std::size_t kMaxChunk = std::size_t(1) << 30;

std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Six characters that make a temporary name unlikely to be taken; the file is
// created exclusively, so a name that is taken only costs another attempt.
std::string randomSuffix() {
    static std::atomic<std::uint64_t> counter{0};
    const char* const chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uint64_t x = mix(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          (static_cast<std::uint64_t>(getpid()) << 32) ^ mix(counter.fetch_add(1)));
    std::string s(6, 'x');
    for (char& c : s) {
        c = chars[x % 62];
        x /= 62;
    }
    return s;
}

// The part of a temporary name beside `file` before its random suffix: the
// folder of `file`, a dot, its last part (cut to kMaxBaseKept) and a dot.
std::string hiddenPrefix(const std::string& file) {
    const std::string::size_type slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    if (base.size() > kMaxBaseKept) base.resize(kMaxBaseKept);
    return folder + "." + base + ".";
}

// While it lives, SIGXFSZ is ignored. A write past the process's file-size
// limit (RLIMIT_FSIZE, `ulimit -f`) raises that signal, whose default action
// ends the process in the middle of the write and leaves the temporary file
// behind; ignored, the write fails with EFBIG instead and is handled as any
// failed write. The previous action is restored at the end. (The library is
// not re-entrant: two threads writing at once could restore it early.)
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        restore_ = ::sigaction(SIGXFSZ, &ignore, &previous_) == 0;
    }
    ~FileSizeSignalIgnored() {
        if (restore_) ::sigaction(SIGXFSZ, &previous_, nullptr);
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    struct sigaction previous_ = {};
    bool restore_ = false;
};

// Writes all of text to fd, resuming after partial writes and interruptions.
bool writeAll(int fd, std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left < kMaxChunk ? left : kMaxChunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;  // a write that stores nothing and reports no cause
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Flushes the file to the disk, so that a crash after the rename cannot leave
// an empty file in place of the old one. A file system that cannot sync
// (EINVAL) is no failure.
bool syncFile(int fd) {
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        return errno == EINVAL;
    }
    return true;
}

bool closeFile(int fd) { return ::close(fd) == 0 || errno == EINTR; }

// Keeps the errno of a failure across the clean-up that follows it, so that
// the caller learns the cause and not that of a removal or a close.
class ErrnoKept {
public:
    ErrnoKept() : saved_(errno) {}
    ~ErrnoKept() { errno = saved_; }
    ErrnoKept(const ErrnoKept&) = delete;
    ErrnoKept& operator=(const ErrnoKept&) = delete;

private:
    int saved_;
};

// Writes the content of a file to the open descriptor fd: the whole text at
// once, or the pieces a producer hands on (writeFileAtomicInPieces). True
// when all of it was written.
using WriteBody = std::function<bool(int fd)>;

// Runs body on fd and closes fd, also when body throws (then rethrown).
bool writeAndClose(int fd, const WriteBody& body) {
    bool ok = false;
    try {
        ok = body(fd);
    } catch (...) {
        (void)closeFile(fd);
        throw;
    }
    if (!ok) {
        const ErrnoKept cause;
        ::close(fd);
        return false;
    }
    return closeFile(fd);
}

// Something that is no regular file cannot be replaced: written directly.
// On failure errno holds the cause of the first step that failed.
bool writeInPlace(const std::string& file, const WriteBody& body) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    return writeAndClose(fd, body);
}

// The output stream, 1 or 2, whose open file is the file `st` describes (the
// same device and inode); -1 for none. Standard output comes first, so that
// a file behind both standard output and standard error is written through
// standard output. (The file behind standard input is replaced as any other:
// the programs do not read standard input, and in place a failed write
// would cut the old file short.)
int outputStreamOf(const struct stat& st) {
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat open;
        if (::fstat(fd, &open) == 0 && open.st_dev == st.st_dev && open.st_ino == st.st_ino) return fd;
    }
    return -1;
}

// The file behind standard output or standard error: what the program has
// printed there so far stays, and the text follows it. Everything buffered
// in the C++ and C streams is written first, then the text through the
// stream's own descriptor, at its place in the file.
bool writeToStandardStream(int fd, const WriteBody& body) {
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    return body(fd);
}

// The file a name refers to: a symbolic link is followed to the file it
// points to, so that replacing the file keeps the link. A dangling link is
// replaced itself.
std::string resolveLink(const std::string& file) {
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return file;
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(file.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : file;
}

// Creates new, empty files STEM followed by each of `extensions`, STEM being
// the hidden prefix of `file` and a random suffix, each exclusively; when a
// name is taken, all are made anew under another suffix. Returns STEM, or
// the empty text with `error` set to the errno of the failure, in which case
// none of the files is left.
std::string createUnderHiddenStem(const std::string& file, const std::vector<std::string>& extensions, int& error) {
    error = EINVAL;
    if (file.empty() || extensions.empty()) return std::string();
    const std::string prefix = hiddenPrefix(file);
    error = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string stem = prefix + randomSuffix();
        std::vector<std::string> made;
        bool failed = false;
        for (const std::string& extension : extensions) {
            const std::string name = stem + extension;
            // An interrupt from here on removes the file.
            const int fd = createTemporaryFile(name);
            if (fd < 0) {
                failed = true;
                error = errno;
                break;
            }
            made.push_back(name);
            if (!closeFile(fd)) {
                failed = true;
                error = errno;
                break;
            }
        }
        if (!failed) return stem;
        for (const std::string& name : made) removeTemporaryFile(name);
        if (error != EEXIST) return std::string();
    }
    return std::string();
}

// What a failure to create a file with the errno `error` says of its name.
std::string nameProblemOf(int error) {
    switch (error) {
        case ENAMETOOLONG:
            return "the name is too long";
        case ENOENT:
            return "the folder does not exist";
        case ENOTDIR:
            return "a part of its path is not a folder";
        case EACCES:
        case EPERM:
        case EROFS:
            return "no right to write in its folder";
        case EISDIR:
            return "it is a folder";
        default: {
            std::string text = std::strerror(error);
            if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
            return text;
        }
    }
}

// Creates the hidden files STEM + extension beside `file` as a write would
// and removes them again: empty when that worked, else what stood in the
// way.
std::string hiddenFilesProblem(const std::string& file, const std::vector<std::string>& extensions) {
    int error = 0;
    const std::string stem = createUnderHiddenStem(file, extensions, error);
    if (stem.empty()) return nameProblemOf(error);
    removeHiddenFiles(stem, extensions);
    return std::string();
}

// Why writeFileAtomic could not write `file`, found as it would go but
// without writing: empty when it can. A file written in place passes; any
// other needs a name its folder can hold and room for the temporary file
// beside the file a link leads to.
std::string atomicWriteProblem(const std::string& file) {
    if (file.empty()) return kEmptyName;
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && outputStreamOf(st) >= 0) return std::string();
    const std::string target = resolveLink(file);
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return nameProblemOf(EISDIR);
        if (!S_ISREG(st.st_mode)) return std::string();
    } else if (errno != ENOENT && errno != ELOOP) {
        // A dangling link, or one in a loop, is replaced itself.
        return nameProblemOf(errno);
    }
    // The file itself is not created here: a last part longer than a folder
    // entry can hold is refused by its length alone.
    const std::string::size_type slash = target.rfind('/');
    if (target.size() - (slash == std::string::npos ? 0 : slash + 1) > NAME_MAX) return nameProblemOf(ENAMETOOLONG);
    return hiddenFilesProblem(target, {std::string()});
}

// Why the output could not be written: empty when it can.
std::string outputNameProblem(const PlannedOutput& output) {
    const std::string problem = atomicWriteProblem(output.file);
    if (!problem.empty() || output.hiddenExtensions.empty()) return problem;
    return hiddenFilesProblem(output.file, output.hiddenExtensions);
}

// "Cannot write the file "NAME": PROBLEM.", the words of every output that
// cannot be written, before the work and during it.
std::string cannotWriteText(const std::string& file, const std::string& problem) {
    return "Cannot write the file \"" + file + "\": " + problem + ".";
}

// Links followed before a name is taken as one that cannot be told apart
// (the system's own limit on the links of one path).
const int kMaxLinksFollowed = 40;

// Which file a name leads to, as the system tells files apart. A file that
// exists (through any links) is its device and inode. A name of none yet is
// the folder it would be made in (device and inode of that folder, reached
// through its links) and its last part; a link that leads to no file counts
// as the name it leads to, where a write through it goes once another write
// has made that name (whichever of the two comes first). A name
// neither can tell (a link in a loop, a folder that does not exist) is
// known by its text alone. A file that is written in place rather than
// replaced (a device, a pipe, the file behind the program's own standard
// output or error) is a stream: what one output writes there is not undone
// by another, so it is one file with no other name.
struct FileIdentity {
    enum class Kind { File, NewName, TextOnly, Stream } kind = Kind::TextOnly;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;  // the last part of a new name, or the whole text
};

// The folder part of a path, with its final slash ("" for none).
std::string folderPart(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

FileIdentity identityOf(const std::string& file) {
    FileIdentity identity;
    identity.name = file;
    struct stat st;
    if (file.empty()) return identity;
    if (::stat(file.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            identity.kind = FileIdentity::Kind::Stream;
            return identity;
        }
        if (S_ISREG(st.st_mode) && outputStreamOf(st) >= 0) {
            identity.kind = FileIdentity::Kind::Stream;
            return identity;
        }
        identity.kind = FileIdentity::Kind::File;
        identity.device = st.st_dev;
        identity.inode = st.st_ino;
        return identity;
    }
    // No file yet: follow the links to the name that a write would create.
    std::string path = file;
    for (int followed = 0;; ++followed) {
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return identity;
            break;
        }
        if (!S_ISLNK(st.st_mode) || followed == kMaxLinksFollowed) return identity;
        std::string target(static_cast<std::string::size_type>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), &target[0], target.size());
        if (length <= 0 || static_cast<std::string::size_type>(length) >= target.size()) return identity;
        target.resize(static_cast<std::string::size_type>(length));
        path = target[0] == '/' ? target : folderPart(path) + target;
    }
    std::string folder = folderPart(path);
    const std::string last = path.substr(folder.size());
    if (last.empty() || last == "." || last == "..") return identity;
    if (folder.empty()) folder = ".";
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return identity;
    identity.kind = FileIdentity::Kind::NewName;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.name = last;
    return identity;
}

bool sameIdentity(const FileIdentity& a, const FileIdentity& b) {
    if (a.kind != b.kind || a.kind == FileIdentity::Kind::Stream) return false;
    if (a.kind == FileIdentity::Kind::TextOnly) return a.name == b.name;
    return a.device == b.device && a.inode == b.inode &&
           (a.kind == FileIdentity::Kind::File || a.name == b.name);
}

// writeFileAtomic with the content written by body (see there).
bool writeFileAtomicWith(const std::string& file, const WriteBody& body) {
    if (file.empty()) {
        errno = ENOENT;
        return false;
    }
    const FileSizeSignalIgnored fileSizeSignal;
    struct stat st;
    // A name of the file behind the program's own standard output or error
    // (/dev/stdout, /proc/self/fd/1, or the file's own name) is written in
    // place: a rename would put a new file under the name and leave the
    // stream writing into a file that no name leads to any more.
    if (::stat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        const int stream = outputStreamOf(st);
        if (stream >= 0) return writeToStandardStream(stream, body);
    }
    const std::string target = resolveLink(file);
    bool replacing = false;
    mode_t mode = 0;
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (!S_ISREG(st.st_mode)) return writeInPlace(target, body);
        replacing = true;
        mode = st.st_mode & 0777;
    }

    const std::string prefix = hiddenPrefix(target);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        temp = prefix + randomSuffix();
        // Mode 0666 lets the process's file-creation mask decide, as for any
        // new file. An interrupt from here on removes the file.
        fd = createTemporaryFile(temp);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    bool ok = false;
    try {
        ok = writeAndClose(fd, [&](int out) {
            bool written = body(out);
            // Keeping the old file's permissions is no condition for the write.
            if (written && replacing) {
                const ErrnoKept unchanged;
                (void)::fchmod(out, mode);
            }
            if (written) written = syncFile(out);
            return written;
        });
    } catch (...) {
        // A producer that fails leaves the previous file as a failed write does.
        removeTemporaryFile(temp);
        throw;
    }
    if (ok) ok = renameTemporaryFile(temp, target);
    if (!ok) {
        const ErrnoKept cause;
        removeTemporaryFile(temp);
    }
    return ok;
}

}  // namespace

bool writeFileAtomic(const std::string& file, std::string_view text) {
    return writeFileAtomicWith(file, [text](int fd) { return writeAll(fd, text); });
}

bool writeFileAtomicInPieces(const std::string& file, const std::function<bool(const TextSink&)>& produce) {
    return writeFileAtomicWith(file, [&produce](int fd) {
        bool failed = false;
        const TextSink sink = [fd, &failed](std::string_view piece) {
            if (!failed && !writeAll(fd, piece)) failed = true;
            return !failed;
        };
        const bool complete = produce(sink);
        return complete && !failed;
    });
}

std::string createHiddenFiles(const std::string& file, const std::vector<std::string>& extensions) {
    int error = 0;
    const std::string stem = createUnderHiddenStem(file, extensions, error);
    if (stem.empty()) errno = error;
    return stem;
}

void requireOutputNamesUsable(const std::vector<PlannedOutput>& outputs) {
    for (const PlannedOutput& output : outputs) {
        const std::string problem = outputNameProblem(output);
        if (!problem.empty()) throw Exception(kModule, __LINE__, cannotWriteText(output.file, problem));
    }
    // Two outputs that are one file: the later write would replace the
    // earlier one (or, through a hard link, leave the two apart), and the
    // run would end well with one of its results nowhere.
    std::vector<FileIdentity> seen;
    seen.reserve(outputs.size());
    for (const PlannedOutput& output : outputs) {
        const FileIdentity identity = identityOf(output.file);
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (sameIdentity(seen[i], identity))
                throw Exception(kModule, __LINE__,
                                "The outputs \"" + outputs[i].file + "\" and \"" + output.file + "\" are one file.");
        seen.push_back(identity);
    }
}

bool oneFile(const std::string& a, const std::string& b) { return a == b || sameIdentity(identityOf(a), identityOf(b)); }

std::string cannotWriteMessage(const std::string& file, int error) {
    return cannotWriteText(file, file.empty() ? kEmptyName : nameProblemOf(error));
}

void writeFileOrThrow(const std::string& file, std::string_view text, const std::string& module, int line) {
    if (!writeFileAtomic(file, text)) throw Exception(module, line, cannotWriteMessage(file, errno));
}

void removeHiddenFiles(const std::string& stem, const std::vector<std::string>& extensions) {
    for (const std::string& extension : extensions) removeTemporaryFile(stem + extension);
}

bool writeHiddenFile(const std::string& file, std::string_view text) {
    const FileSizeSignalIgnored fileSizeSignal;
    return writeInPlace(file, [text](int fd) { return writeAll(fd, text); });
}

bool readFileWhole(const std::string& file, std::string& text) {
    text.clear();
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> guard(in, &std::fclose);
    struct stat st;
    if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        try {
            text.reserve(static_cast<std::size_t>(st.st_size));
        } catch (const std::exception&) {
            // a size that cannot be reserved is read piece by piece
        }
    }
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
    return !std::ferror(in);
}

bool readTextFileWhole(const std::string& file, std::string& text) {
    if (!readFileWhole(file, text)) return false;
    const char* start = afterByteOrderMark(text.data(), text.data() + text.size());
    if (start != text.data()) text.erase(0, static_cast<std::string::size_type>(start - text.data()));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.find("\r\n") == std::string::npos) return true;
    std::string::size_type out = 0;
    for (std::string::size_type i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) text[out++] = text[i];
    text.resize(out);
    return true;
}

}  // namespace tarvex
