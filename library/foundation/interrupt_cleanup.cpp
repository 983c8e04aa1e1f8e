#include "foundation/interrupt_cleanup.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace tarvex {

namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A watched name: `used` is set only once the name is whole and cleared
// before the entry is made anew, with the signals blocked around both.
struct WatchedFile {
    std::atomic<int> used;
    char name[kMaxWatchedName + 1];
};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the table without a lock");
static_assert(std::atomic<pid_t>::is_always_lock_free, "the handler reads the child without a lock");

// Static storage, zero from the start: the table is there before any signal.
WatchedFile watched[kWatchedFiles];
std::atomic<pid_t> watchedChild{0};

sigset_t interruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals) sigaddset(&set, signal);
    return set;
}

void removeWatchedFiles(int signal) {
    // Taken out of the watch, so that a second interrupt arriving in this
    // handler does not signal a number already reaped.
    const pid_t child = watchedChild.exchange(0);
    if (child > 0) {
        // gnuplot would go on drawing, and make its picture anew, once the
        // files are gone: it ends first.
        ::kill(child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    for (WatchedFile& file : watched)
        if (file.used.load() != 0) ::unlink(file.name);
    // The signal is blocked while its handler runs: raised again at its
    // default action, it ends the program as soon as the handler returns.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// With the interrupts deferred: the handler for each of the signals that is
// at its default action (an ignored one stays ignored, another handler stays
// in place).
void installHandlers() {
    for (int signal : kSignals) {
        struct sigaction current;
        if (::sigaction(signal, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = removeWatchedFiles;
        // The other two wait while the handler runs, so that it runs once.
        action.sa_mask = interruptSignals();
        ::sigaction(signal, &action, nullptr);
    }
}

// With the interrupts deferred: the name in a free entry; nothing when none
// is free or the name is too long.
void watch(const std::string& name) {
    installHandlers();
    if (name.size() > kMaxWatchedName) return;
    for (WatchedFile& file : watched) {
        if (file.used.load() != 0) continue;
        std::memcpy(file.name, name.c_str(), name.size() + 1);
        file.used.store(1);
        return;
    }
}

// With the interrupts deferred: the entry of the name freed.
void unwatch(const std::string& name) {
    for (WatchedFile& file : watched)
        if (file.used.load() != 0 && name == file.name) {
            file.used.store(0);
            return;
        }
}

}  // namespace

InterruptsDeferred::InterruptsDeferred() : previous_(), restore_(false) {
    const sigset_t block = interruptSignals();
    restore_ = ::pthread_sigmask(SIG_BLOCK, &block, &previous_) == 0;
}

InterruptsDeferred::~InterruptsDeferred() {
    if (restore_) ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int createTemporaryFile(const std::string& name) {
    const InterruptsDeferred deferred;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) watch(name);
    return fd;
}

bool renameTemporaryFile(const std::string& name, const std::string& target) {
    const InterruptsDeferred deferred;
    if (::rename(name.c_str(), target.c_str()) != 0) return false;
    unwatch(name);
    return true;
}

void removeTemporaryFile(const std::string& name) {
    const InterruptsDeferred deferred;
    ::unlink(name.c_str());
    unwatch(name);
}

void watchChild(pid_t pid) {
    const InterruptsDeferred deferred;
    installHandlers();
    watchedChild.store(pid);
}

void unwatchChild() {
    const InterruptsDeferred deferred;
    watchedChild.store(0);
}

}  // namespace tarvex
