// Helpers shared by the end-to-end tests: a temporary working folder, running a
// built program in it or a piece of code in a child process, and reading and
// writing small files.
#ifndef TARVEX_TESTS_TEST_UTIL_H
#define TARVEX_TESTS_TEST_UTIL_H

#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace testutil {

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/tarvex_test_XXXXXX";
        char* p = mkdtemp(tmpl);
        if (!p) throw std::runtime_error("mkdtemp failed");
        path_ = p;
    }
    ~TempDir() {
        std::error_code ignored;  // a folder that cannot be removed is left behind
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Every file, folder and link under `folder`, at any depth, by its path
// below `folder`, with the content of each file ("folder" for a folder,
// "link to TARGET" for a link): what a run must leave as it was.
inline std::map<std::string, std::string> treeOf(const std::string& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().string().substr(folder.size() + 1);
        if (entry.is_symlink())
            tree[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            tree[name] = "folder";
        else
            tree[name] = readFile(entry.path().string());
    }
    return tree;
}

// A path of `length` bytes in all to the file `odd` (for an odd length, a
// name of an odd size) or `even` (for an even one) of the working folder:
// "./" repeated before it, since the system limits a path to 4095 bytes
// however it is spelled.
inline std::string spelledLong(std::size_t length, const std::string& odd = "f", const std::string& even = "ff") {
    const std::string& file = length % 2 == 1 ? odd : even;
    std::string dots;
    while (dots.size() + file.size() < length) dots += "./";
    return dots + file;
}

// The working folder of the cases of output names: the file "file" (which
// holds "kept\n"), the folder "folder" and the links "dangling" (to a
// missing file) and "loop" (to itself). Whether all of them were made.
inline bool makeOutputNameFolder(const TempDir& dir) {
    writeFile(dir.file("file"), "kept\n");
    return fileExists(dir.file("file")) && mkdir(dir.file("folder").c_str(), 0755) == 0 &&
           symlink("missing/x", dir.file("dangling").c_str()) == 0 && symlink("loop", dir.file("loop").c_str()) == 0;
}

// The working folder of the cases of names that are one file or not: the
// file "a" (holding "a\n") with the hard link "hard" and the symbolic link
// "sym" to it, the folder "d", and the links "dangling" (to "new", which
// does not exist), "dotdot" (to "d/../new"), "chain" (to "dangling"),
// "elsewhere" (to "d/new") and "loop" (to itself), and "null" and "void",
// two links to /dev/null. Whether all were made.
inline bool makeOneFileFolder(const TempDir& dir) {
    writeFile(dir.file("a"), "a\n");
    return fileExists(dir.file("a")) && link(dir.file("a").c_str(), dir.file("hard").c_str()) == 0 &&
           symlink("a", dir.file("sym").c_str()) == 0 && mkdir(dir.file("d").c_str(), 0755) == 0 &&
           symlink("new", dir.file("dangling").c_str()) == 0 && symlink("d/../new", dir.file("dotdot").c_str()) == 0 &&
           symlink("dangling", dir.file("chain").c_str()) == 0 &&
           symlink("d/new", dir.file("elsewhere").c_str()) == 0 &&
           symlink("loop", dir.file("loop").c_str()) == 0 && symlink("/dev/null", dir.file("null").c_str()) == 0 &&
           symlink("/dev/null", dir.file("void").c_str()) == 0;
}

// Two names in the folder of makeOneFileFolder (relative to it) and whether
// a write to one would write the file of the other: an existing file by any
// of its names, a name of no file yet by its folder and last part, a link to
// no file as the name it leads to; a device, written in place, by no name
// but its own text.
struct OneFileCase {
    const char* a;
    const char* b;
    bool same;
};

inline const std::vector<OneFileCase>& oneFileCases() {
    static const std::vector<OneFileCase> cases = {
        {"a", "a", true},               // the same text
        {"a", "./a", true},             // another spelling
        {"a", "d/../a", true},          // through a folder and back
        {"a", "hard", true},            // a hard link
        {"a", "sym", true},             // a symbolic link
        {"hard", "sym", true},          // two links of one file
        {"new", "d/../new", true},      // a new name by two paths
        {"new", "dangling", true},      // a link to a name not there yet
        {"new", "dotdot", true},        // ... by another path
        {"dangling", "dotdot", true},   // two links to one new name
        {"new", "chain", true},         // a link to a link to it
        {"d/new", "elsewhere", true},   // a link into another folder
        {"loop", "loop", true},         // a name that cannot be told is its own text
        {"a", "new", false},            // an existing file and a new name
        {"new", "other", false},        // two new names
        {"new", "d/new", false},        // one last part in two folders
        {"dangling", "elsewhere", false},
        {"sym", "dangling", false},
        {"loop", "a", false},
        {"null", "void", false},        // a device is written in place: no write there undoes another
    };
    return cases;
}

// The text with its LF line ends written as CRLF, as a file saved with
// Windows line ends holds it.
inline std::string withCrlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

struct RunResult {
    int status = -1;     // exit status 0..255, or -1 when the program did not exit normally
    std::string out;     // standard output
    std::string err;     // standard error
};

namespace detail {

// The program's path: a name in the build's bin folder, or a path as given.
inline std::string programPath(const std::string& prog) {
    return prog.find('/') == std::string::npos ? std::string(TARVEX_BIN_DIR) + "/" + prog : prog;
}

// In a forked child: replaces it by the program with `args`, or ends it with
// status 127.
[[noreturn]] inline void execProgram(const std::string& exe, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
}

// Forks; the parent's buffered output is written first, so that the child
// does not write it a second time.
inline pid_t forkFlushed() {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    return pid;
}

// Waits for the child: its exit status 0..255, or -1 when it did not exit
// normally.
inline int exitStatusOf(pid_t pid) {
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) != pid) return -1;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

}  // namespace detail

// What a write past a file-size limit meets in the child: SIGXFSZ ignored, so
// that the write fails with EFBIG as a write on a full disk fails, or SIGXFSZ
// with its default action (as under `ulimit -f`), which ends a program that
// does not ignore it itself.
enum class FileSizeSignal { Ignored, Default };

namespace detail {

// In a forked child: no file may grow beyond `limit` bytes, SIGXFSZ set as
// `signal` says (the setting stays across exec). Ends the child with status
// 126 when the limit cannot be set.
inline void limitFileSize(rlim_t limit, FileSizeSignal signal = FileSizeSignal::Ignored) {
    std::signal(SIGXFSZ, signal == FileSizeSignal::Ignored ? SIG_IGN : SIG_DFL);
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(126);
}

// Runs the program in folder `cwd` with standard input from /dev/null,
// standard output and standard error into the files (or devices) named,
// and the extra environment entries "NAME=value"; returns its exit status.
inline int runInto(const std::string& prog, const std::vector<std::string>& args, const std::string& cwd,
                   const std::vector<std::string>& env, const std::string& outPath, const std::string& errPath) {
    const std::string exe = programPath(prog);
    const pid_t pid = forkFlushed();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        if (!freopen(outPath.c_str(), "w", stdout)) _exit(127);
        if (!freopen(errPath.c_str(), "w", stderr)) _exit(127);
        if (!freopen("/dev/null", "r", stdin)) _exit(127);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        execProgram(exe, args);
    }
    return exitStatusOf(pid);
}

}  // namespace detail

struct ChildResult {
    int status = -1;  // exit status 0..255, -1 when the child did not exit normally
    std::string out;  // what the child wrote on standard output
};

// Runs `body` in a child process with standard output captured (a body that
// ends the program itself, as the C tools do on errors, leaves its status
// and what it printed); a body that returns ends the child with status 99.
template <class Body>
ChildResult runInChild(Body body) {
    TempDir dir;
    const std::string path = dir.file("stdout");
    const pid_t pid = detail::forkFlushed();
    if (pid == 0) {
        if (!std::freopen(path.c_str(), "w", stdout)) _exit(127);
        body();
        std::fflush(stdout);
        _exit(99);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ChildResult r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = readFile(path);
    return r;
}

// How a child that was sent a signal ended: the signal that ended it (0 when
// it exited, with its exit status), and the line it said when it was ready
// (empty when it ended before).
struct InterruptedEnd {
    int signal = 0;
    int status = -1;
    std::string ready;
};

// Whom interruptWhenReady sends its signal: the child alone, or the child's
// own process group (the child and what it starts, as an interrupt from the
// terminal reaches a foreground job).
enum class SignalTarget { Child, ChildGroup };

// Runs `body(readyFd)` in a child process whose SIGINT, SIGTERM and SIGHUP
// are at their default actions, as a terminal leaves them (a body that
// returns ends the child with status 98). Once the child (or a program it
// starts, which inherits the descriptor) has written a line to `readyFd`,
// the child or its process group gets the signals, one after the other; the
// result tells how the child ended. A child that ends without a line gets
// no signal.
template <class Body>
InterruptedEnd interruptWhenReady(Body body, const std::vector<int>& signals,
                                  SignalTarget target = SignalTarget::Child) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = detail::forkFlushed();
    if (pid == 0) {
        close(ends[0]);
        if (target == SignalTarget::ChildGroup) setpgid(0, 0);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
        body(ends[1]);
        _exit(98);
    }
    close(ends[1]);
    if (target == SignalTarget::ChildGroup) setpgid(pid, pid);  // as the child does, whichever comes first
    InterruptedEnd end;
    char c;
    while (read(ends[0], &c, 1) == 1 && c != '\n') end.ready += c;
    close(ends[0]);
    if (!end.ready.empty())
        for (int signal : signals) kill(target == SignalTarget::ChildGroup ? -pid : pid, signal);
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) == pid) {
        if (WIFSIGNALED(wstatus)) end.signal = WTERMSIG(wstatus);
        if (WIFEXITED(wstatus)) end.status = WEXITSTATUS(wstatus);
    }
    return end;
}

// Whether the process `pid` runs: it is there and has not ended (a process
// that has ended but is not reaped yet is there as a zombie, state Z).
inline bool stillRunning(pid_t pid) {
    if (pid <= 0 || kill(pid, 0) != 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::string::size_type close = text.rfind(')');
    return close == std::string::npos || text.compare(close, 3, ") Z") != 0;
}

// Runs program `prog` (a name in the build's bin folder, or a path) with `args`
// in folder `cwd`, with optional extra environment entries "NAME=value".
inline RunResult runProgram(const std::string& prog, const std::vector<std::string>& args,
                            const std::string& cwd,
                            const std::vector<std::string>& env = {}) {
    const std::string outPath = cwd + "/.stdout.capture", errPath = cwd + "/.stderr.capture";
    RunResult r;
    r.status = detail::runInto(prog, args, cwd, env, outPath, errPath);
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return r;
}

// Runs program `prog` as runProgram does, but with its standard output
// written to `stdoutPath` (a file, or a device such as /dev/full) instead of
// captured: the result holds the exit status and standard error only.
inline RunResult runProgramWithStdout(const std::string& prog, const std::vector<std::string>& args,
                                      const std::string& cwd, const std::string& stdoutPath) {
    const std::string errPath = cwd + "/.stderr.capture";
    RunResult r;
    r.status = detail::runInto(prog, args, cwd, {}, stdoutPath, errPath);
    r.err = readFile(errPath);
    std::remove(errPath.c_str());
    return r;
}

namespace detail {

// Runs the program in folder `cwd` with standard input from /dev/null and
// standard output and standard error through pipes (so that the run writes
// no file for them), after `prepare` has run in the child just before the
// program starts: the result holds the exit status and both texts.
template <class Prepare>
RunResult runThroughPipes(const std::string& prog, const std::vector<std::string>& args, const std::string& cwd,
                          Prepare prepare) {
    const std::string exe = programPath(prog);
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = forkFlushed();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        if (dup2(out[1], STDOUT_FILENO) < 0 || dup2(err[1], STDERR_FILENO) < 0) _exit(127);
        close(out[0]);
        close(err[0]);
        close(out[1]);
        close(err[1]);
        if (!freopen("/dev/null", "r", stdin)) _exit(127);
        prepare();
        execProgram(exe, args);
    }
    close(out[1]);
    close(err[1]);
    RunResult r;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                texts[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    r.status = exitStatusOf(pid);
    return r;
}

}  // namespace detail

// Runs program `prog` as runProgram does, but with the size of every file it
// writes limited to `limit` bytes (detail::limitFileSize). Standard output
// and standard error go through pipes, which the limit does not touch.
inline RunResult runProgramWithFileSizeLimit(const std::string& prog, const std::vector<std::string>& args,
                                             const std::string& cwd, rlim_t limit,
                                             FileSizeSignal signal = FileSizeSignal::Ignored) {
    return detail::runThroughPipes(prog, args, cwd, [&] { detail::limitFileSize(limit, signal); });
}

// Runs program `prog` as runProgram does, but as the user `uid` in the group
// `gid` alone (which the caller must be allowed to become: root can), with
// standard output and standard error through pipes. A run whose user cannot
// be taken ends with status 126 before the program starts.
inline RunResult runProgramAsUser(const std::string& prog, const std::vector<std::string>& args,
                                  const std::string& cwd, uid_t uid, gid_t gid) {
    return detail::runThroughPipes(prog, args, cwd, [&] {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
    });
}

}  // namespace testutil

#endif
