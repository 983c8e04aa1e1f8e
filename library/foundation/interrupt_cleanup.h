// Temporary files that an interrupted program removes.
//
// SIGINT (an interrupt from the terminal), SIGTERM (kill's signal) and
// SIGHUP (a terminal that goes away) end a program at once, and would leave
// its hidden temporary files behind: those of a file written whole
// (misc_file.h) and those in which gnuplot draws a picture
// (plot/picture.h). Every such file is watched from its creation until it is
// renamed into place or removed, and so is the child program that draws
// into them. On one of the three signals a handler ends the watched child
// with SIGKILL and waits for it, so that it writes nothing more, removes
// every watched file, and then ends the program by the same signal at its
// default action: the program ends as it did without the handler (its
// status says that the signal killed it), only without the files. A program
// killed by SIGKILL or a power cut can still leave them (gnuplot, though,
// ends with its program whatever ends it: plot/picture.h).
//
// The handler does nothing but kill, waitpid, unlink, signal and raise,
// which may be called in a signal handler: the names are kept in a fixed
// table of static storage (no allocation when the signal comes), and every
// change of the table is made with the three signals blocked in the calling
// thread (InterruptsDeferred), so that the handler never sees an entry half
// made or half removed. A signal that comes meanwhile is handled when the
// change is done. The library writes its files on one thread, while no
// other runs (the trace reader's threads end before it returns).
//
// The handler is installed when a file or child is watched, for each of the
// three signals that is at its default action then: a signal that the
// program ignores (SIGHUP under nohup, SIGINT of a job started in the
// background) stays ignored, and another handler stays in place (the files
// are then not removed on that signal). The table holds kWatchedFiles names
// of at most kMaxWatchedName bytes (longer names are no file names the
// system opens); a file beyond that is created all the same, but not
// watched. Names are kept as given: a relative name is removed relative to
// the working folder, which the library does not change.
#ifndef TARVEX_INTERRUPT_CLEANUP_H
#define TARVEX_INTERRUPT_CLEANUP_H

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace tarvex {

inline constexpr int kWatchedFiles = 16;
inline constexpr std::size_t kMaxWatchedName = 4095;

// While it lives, SIGINT, SIGTERM and SIGHUP are blocked in the calling
// thread; one that comes meanwhile is delivered when it ends.
class InterruptsDeferred {
public:
    InterruptsDeferred();
    ~InterruptsDeferred();
    InterruptsDeferred(const InterruptsDeferred&) = delete;
    InterruptsDeferred& operator=(const InterruptsDeferred&) = delete;

    // The signal mask of the thread before: the one a child is to start
    // with.
    const sigset_t& previousMask() const { return previous_; }

private:
    sigset_t previous_;
    bool restore_;
};

// Creates the new file `name` exclusively (write only, closed on exec, mode
// 0666 less the file-creation mask) and watches it, in one step that no
// interrupt comes between. Returns its descriptor, or -1 (errno set, EEXIST
// for a name that is taken) when it cannot be created.
int createTemporaryFile(const std::string& name);

// Renames the watched file `name` over `target` and stops watching it.
// Returns false, the file still watched, when the rename fails.
bool renameTemporaryFile(const std::string& name, const std::string& target);

// Removes the file `name` and stops watching it.
void removeTemporaryFile(const std::string& name);

// Watches the child `pid` (one at a time): an interrupt ends it first. To be
// called with the interrupts deferred from before the child is started, so
// that none comes between its start and its watch, and unwatched before it
// is reaped, so that its number is never one that the system has given to
// another process.
void watchChild(pid_t pid);
void unwatchChild();

}  // namespace tarvex

#endif
