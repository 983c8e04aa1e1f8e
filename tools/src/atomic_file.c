/* Output files that are replaced as a whole or not at all. */
#define _XOPEN_SOURCE 700
#include "atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "ememory.h"

/* A temporary name keeps at most this much of the output's name, so that it
 * stays within the length of a folder entry (255 bytes). */
#define MAX_BASE_KEPT 200
/* Attempts to find a free temporary name before giving up. */
#define NAME_ATTEMPTS 100

/* SIGXFSZ is ignored while any output is open. A write past the process's
 * file-size limit (RLIMIT_FSIZE, `ulimit -f`) raises that signal, whose
 * default action ends the tool in the middle of the write and leaves the
 * temporary file behind; ignored, the write fails with EFBIG and the output
 * fails as any other. The previous action is restored when the last open
 * output is closed or discarded. Keldrun and Varnholt ignore the signal for
 * their whole run anyway (bg_ignore_file_size_signal, so that standard
 * output is covered too); this keeps the routines safe for any caller. */
static int open_outputs = 0;
static struct sigaction file_size_action;
static int file_size_action_saved = 0;

static void file_size_signal_ignore(void)
{
    if (open_outputs++ > 0)
        return;
    struct sigaction ignore;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    file_size_action_saved = sigaction(SIGXFSZ, &ignore, &file_size_action) == 0;
}

static void file_size_signal_restore(void)
{
    if (open_outputs == 0 || --open_outputs > 0)
        return;
    if (file_size_action_saved)
        sigaction(SIGXFSZ, &file_size_action, NULL);
    file_size_action_saved = 0;
}

/* SIGINT, SIGTERM and SIGHUP would end the tool at once and leave the
 * temporary file of an open output behind. Every temporary file is watched
 * from its creation until it is renamed or removed: a handler of the three
 * signals removes the watched files and ends the tool by the same signal at
 * its default action (its status says that the signal killed it, as without
 * the handler). The handler calls nothing but unlink, signal and raise: the
 * names stand in a fixed table of static storage, and every change of the
 * table is made with the three signals blocked, so that the handler never
 * sees an entry half made or half removed. The handler is installed with
 * each temporary file, for each signal that is at its default action then:
 * an ignored signal (SIGHUP under nohup) stays ignored, another handler
 * stays in place. A file beyond the table's room is created all the same,
 * but not watched. */
#define WATCHED_FILES 8
#define MAX_WATCHED_NAME 4095
static const int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP};
static struct {
    volatile sig_atomic_t used;
    char name[MAX_WATCHED_NAME + 1];
} watched[WATCHED_FILES];

static void interrupt_signal_set(sigset_t *set)
{
    sigemptyset(set);
    for (size_t i = 0; i < sizeof interrupt_signals / sizeof interrupt_signals[0]; i++)
        sigaddset(set, interrupt_signals[i]);
}

static void remove_watched_files(int signal_number)
{
    for (int i = 0; i < WATCHED_FILES; i++)
        if (watched[i].used)
            unlink(watched[i].name);
    /* The signal is blocked while its handler runs: raised again at its
     * default action, it ends the tool as soon as the handler returns. */
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

/* The handler for each of the three signals that is at its default action. */
static void install_interrupt_handlers(void)
{
    for (size_t i = 0; i < sizeof interrupt_signals / sizeof interrupt_signals[0]; i++) {
        struct sigaction current;
        if (sigaction(interrupt_signals[i], NULL, &current) != 0)
            continue;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = remove_watched_files;
        /* The other two wait while the handler runs, so that it runs once. */
        interrupt_signal_set(&action.sa_mask);
        sigaction(interrupt_signals[i], &action, NULL);
    }
}

/* Blocks the three signals; the previous mask in *previous. */
static void defer_interrupts(sigset_t *previous)
{
    sigset_t block;
    interrupt_signal_set(&block);
    sigprocmask(SIG_BLOCK, &block, previous);
}

static void allow_interrupts(const sigset_t *previous)
{
    sigprocmask(SIG_SETMASK, previous, NULL);
}

/* With the interrupts deferred: the name in a free entry, if there is one. */
static void watch(const char *name)
{
    install_interrupt_handlers();
    size_t n = strlen(name);
    if (n > MAX_WATCHED_NAME)
        return;
    for (int i = 0; i < WATCHED_FILES; i++) {
        if (watched[i].used)
            continue;
        memcpy(watched[i].name, name, n + 1);
        watched[i].used = 1;
        return;
    }
}

/* With the interrupts deferred: the entry of the name freed. */
static void unwatch(const char *name)
{
    for (int i = 0; i < WATCHED_FILES; i++)
        if (watched[i].used && strcmp(watched[i].name, name) == 0) {
            watched[i].used = 0;
            return;
        }
}

/* Removes the temporary file and stops watching it. */
static void remove_temporary(const char *name)
{
    sigset_t previous;
    defer_interrupts(&previous);
    unlink(name);
    unwatch(name);
    allow_interrupts(&previous);
}

static char *copy_text(const char *s)
{
    size_t n = strlen(s);
    char *c = ecalloc(n + 1, 1);
    memcpy(c, s, n + 1);
    return c;
}

static uint64_t mix(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

/* Six characters that make a temporary name unlikely to be taken; the file is
 * created exclusively, so a taken name only costs another attempt. */
static void random_suffix(char *out)
{
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static uint64_t counter = 0;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t x = mix((uint64_t)ts.tv_sec * 1000000000ULL + (uint64_t)ts.tv_nsec) ^
                 ((uint64_t)getpid() << 32) ^ mix(++counter);
    for (int i = 0; i < 6; i++) {
        out[i] = chars[x % 62];
        x /= 62;
    }
    out[6] = '\0';
}

/* The file a name refers to: a symbolic link is followed to the file it
 * points to; a dangling link is replaced itself. */
static char *resolve_link(const char *name)
{
    struct stat st;
    if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) {
        char *resolved = realpath(name, NULL);
        if (resolved != NULL) {
            char *c = copy_text(resolved);
            free(resolved);
            return c;
        }
    }
    return copy_text(name);
}

/* The record of an open write; temp_name is NULL for a file written in
 * place. */
static Atomic_file *new_record(FILE *fp, char *target, char *temp_name)
{
    Atomic_file *f = ecalloc(1, sizeof(Atomic_file));
    f->fp = fp;
    f->name = target;
    f->temp_name = temp_name;
    file_size_signal_ignore();
    return f;
}

/* Creates the temporary file beside `target`; its name in *temp_name. */
static int create_temporary(const char *target, char **temp_name)
{
    const char *slash = strrchr(target, '/');
    size_t folder = slash == NULL ? 0 : (size_t)(slash - target) + 1;
    size_t base = strlen(target) - folder;
    if (base > MAX_BASE_KEPT)
        base = MAX_BASE_KEPT;
    /* folder, ".", base, ".", six characters, the final zero */
    char *name = ecalloc(folder + base + 9, 1);
    int error = EEXIST;
    for (int attempt = 0; attempt < NAME_ATTEMPTS; attempt++) {
        memcpy(name, target, folder);
        name[folder] = '.';
        memcpy(name + folder + 1, target + folder, base);
        name[folder + 1 + base] = '.';
        random_suffix(name + folder + base + 2);
        /* Mode 0666 lets the process's file-creation mask decide, as for any
         * new file. The file is watched from its creation on. */
        sigset_t previous;
        defer_interrupts(&previous);
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
        error = errno;
        if (fd >= 0)
            watch(name);
        allow_interrupts(&previous);
        if (fd >= 0) {
            *temp_name = name;
            return fd;
        }
        if (error != EEXIST)
            break;
    }
    efree(name);
    errno = error;
    return -1;
}

/* The output stream, 1 or 2, whose open file is the file `st`
 * describes (the same device and inode); -1 for none. Standard output comes
 * first, so that a file behind both standard output and standard error is
 * written through standard output. */
static int output_stream_of(const struct stat *st)
{
    static const int streams[] = {STDOUT_FILENO, STDERR_FILENO};
    for (int i = 0; i < 2; i++) {
        struct stat open_file;
        if (fstat(streams[i], &open_file) == 0 && open_file.st_dev == st->st_dev &&
            open_file.st_ino == st->st_ino)
            return streams[i];
    }
    return -1;
}

/* The output is the file behind standard output or standard error: what the
 * tool has printed there stays, and the output follows it. Both streams are
 * flushed first; the output is then written through a copy of the stream's
 * descriptor, which shares its place in the file. */
static Atomic_file *open_standard_stream(int fd, const char *name)
{
    fflush(stdout);
    fflush(stderr);
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return NULL;
    FILE *fp = fdopen(copy, "w");
    if (fp == NULL) {
        int error = errno;
        close(copy);
        errno = error;
        return NULL;
    }
    return new_record(fp, copy_text(name), NULL);
}

int atomic_file_usable(const char *name)
{
    if (name == NULL || name[0] == '\0') {
        errno = ENOENT;
        return 0;
    }
    struct stat st;
    if (stat(name, &st) == 0 && !S_ISDIR(st.st_mode) && output_stream_of(&st) >= 0)
        return 1;
    char *target = resolve_link(name);
    int error = 0;
    if (stat(target, &st) == 0) {
        if (S_ISDIR(st.st_mode))
            error = EISDIR;
        else if (!S_ISREG(st.st_mode)) {
            efree(target);
            return 1;
        }
    } else if (errno != ENOENT && errno != ELOOP) {
        /* A dangling link, or one in a loop, is replaced itself. */
        error = errno;
    }
    /* The output itself is not created here: a last part longer than a
     * folder entry can hold is refused by its length alone. */
    const char *slash = strrchr(target, '/');
    if (error == 0 && strlen(slash == NULL ? target : slash + 1) > NAME_MAX)
        error = ENAMETOOLONG;
    if (error == 0) {
        char *temp_name = NULL;
        int fd = create_temporary(target, &temp_name);
        if (fd < 0) {
            error = errno;
        } else {
            close(fd);
            remove_temporary(temp_name);
            efree(temp_name);
        }
    }
    efree(target);
    errno = error;
    return error == 0;
}

Atomic_file *atomic_file_open(const char *name)
{
    if (name == NULL || name[0] == '\0') {
        errno = ENOENT;
        return NULL;
    }
    struct stat named;
    /* A name of the file behind the tool's own standard output or error
     * (/dev/stdout, /proc/self/fd/1, or the file's own name) is written in
     * place: a rename would put a new file under the name and leave the
     * stream writing into a file that no name leads to any more. */
    if (stat(name, &named) == 0 && !S_ISDIR(named.st_mode)) {
        int stream = output_stream_of(&named);
        if (stream >= 0)
            return open_standard_stream(stream, name);
    }
    char *target = resolve_link(name);
    struct stat st;
    int replacing = 0;
    mode_t mode = 0;
    if (stat(target, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            efree(target);
            errno = EISDIR;
            return NULL;
        }
        if (!S_ISREG(st.st_mode)) {
            /* A device or pipe cannot be replaced: written in place. */
            FILE *fp = fopen(target, "w");
            if (fp == NULL) {
                int error = errno;
                efree(target);
                errno = error;
                return NULL;
            }
            return new_record(fp, target, NULL);
        }
        replacing = 1;
        mode = st.st_mode & 0777;
    }
    char *temp_name = NULL;
    int fd = create_temporary(target, &temp_name);
    if (fd < 0) {
        int error = errno;
        efree(target);
        errno = error;
        return NULL;
    }
    /* Keeping the old file's permissions is no condition for the write. */
    if (replacing)
        (void)fchmod(fd, mode);
    FILE *fp = fdopen(fd, "w");
    if (fp == NULL) {
        int error = errno;
        close(fd);
        remove_temporary(temp_name);
        efree(temp_name);
        efree(target);
        errno = error;
        return NULL;
    }
    return new_record(fp, target, temp_name);
}

static void free_record(Atomic_file *f)
{
    efree(f->name);
    efree(f->temp_name);
    efree(f);
    file_size_signal_restore();
}

/* Flushes the file to the disk, so that a crash after the rename cannot leave
 * an empty file in place of the old one. A file system that cannot sync
 * (EINVAL) is no failure. */
static int sync_file(FILE *fp)
{
    while (fsync(fileno(fp)) != 0) {
        if (errno == EINTR)
            continue;
        return errno == EINVAL ? 0 : -1;
    }
    return 0;
}

int atomic_file_close(Atomic_file *f)
{
    if (f == NULL) {
        errno = EINVAL;
        return -1;
    }
    /* The cause of the first step that failed. A write of the stream that
     * failed earlier left its cause in errno then; the flush repeats the
     * write of what is still buffered, and a stream that kept nothing to
     * repeat is taken as an input/output error. */
    int error = 0;
    if (fflush(f->fp) != 0)
        error = errno != 0 ? errno : EIO;
    else if (ferror(f->fp))
        error = EIO;
    if (error == 0 && f->temp_name != NULL && sync_file(f->fp) != 0)
        error = errno;
    if (fclose(f->fp) != 0 && error == 0)
        error = errno;
    if (f->temp_name != NULL) {
        sigset_t previous;
        defer_interrupts(&previous);
        if (error == 0 && rename(f->temp_name, f->name) != 0)
            error = errno;
        if (error != 0)
            unlink(f->temp_name);
        unwatch(f->temp_name);
        allow_interrupts(&previous);
    }
    free_record(f);
    errno = error;
    return error != 0 ? -1 : 0;
}

void atomic_file_discard(Atomic_file *f)
{
    if (f == NULL)
        return;
    fclose(f->fp);
    if (f->temp_name != NULL)
        remove_temporary(f->temp_name);
    free_record(f);
}

/* ---- what a file that cannot be written says ---- */

void atomic_file_print_failure(FILE *to, const char *name, int error)
{
    const char *reason;
    char own[256];
    if (name == NULL || name[0] == '\0') {
        reason = "the name is empty";
    } else {
        switch (error) {
        case ENAMETOOLONG: reason = "the name is too long"; break;
        case ENOENT: reason = "the folder does not exist"; break;
        case ENOTDIR: reason = "a part of its path is not a folder"; break;
        case EACCES:
        case EPERM:
        case EROFS: reason = "no right to write in its folder"; break;
        case EISDIR: reason = "it is a folder"; break;
        default:
            /* The system's own text, its first letter in lower case. */
            snprintf(own, sizeof own, "%s", strerror(error));
            if (own[0] >= 'A' && own[0] <= 'Z')
                own[0] = (char)(own[0] - 'A' + 'a');
            reason = own;
            break;
        }
    }
    fprintf(to, "Cannot write the file \"%s\": %s.\n", name == NULL ? "" : name, reason);
}

/* ---- which file a name leads to ---- */

/* Links followed before a name is taken as one that cannot be told apart
 * (the system's own limit on the links of one path). */
#define MAX_LINKS_FOLLOWED 40

/* Which file a name leads to, as the system tells files apart: a file that
 * exists (through any links) by its device and inode; a name of none yet by
 * the folder it would be made in (device and inode of that folder, reached
 * through its links) and its last part, a link that leads to no file
 * counting as the name it leads to, where a write through it goes once
 * another write has made that name (whichever of the two comes first);
 * anything else (a link in a loop, a
 * folder that does not exist) by its text alone. */
typedef enum { IDENTITY_TEXT, IDENTITY_FILE, IDENTITY_NEW_NAME, IDENTITY_STREAM } Identity_kind;

typedef struct {
    Identity_kind kind;
    dev_t device;
    ino_t inode;
    char *name; /* the last part of a new name, or the whole text */
} Identity;

/* The length of the folder part of a path, its final slash included. */
static size_t folder_length(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash == NULL ? 0 : (size_t)(slash - path) + 1;
}

static Identity identity_of(const char *file)
{
    Identity id = {IDENTITY_TEXT, 0, 0, copy_text(file)};
    struct stat st;
    if (file[0] == '\0')
        return id;
    if (stat(file, &st) == 0) {
        /* A device, a pipe or the file behind the program's own standard
         * output or error is written in place: no output there undoes
         * another. */
        if ((!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) || (S_ISREG(st.st_mode) && output_stream_of(&st) >= 0)) {
            id.kind = IDENTITY_STREAM;
            return id;
        }
        id.kind = IDENTITY_FILE;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        return id;
    }
    /* No file yet: follow the links to the name that a write would create. */
    char *path = copy_text(file);
    for (int followed = 0;; followed++) {
        if (lstat(path, &st) != 0) {
            if (errno != ENOENT) {
                efree(path);
                return id;
            }
            break;
        }
        if (!S_ISLNK(st.st_mode) || followed == MAX_LINKS_FOLLOWED) {
            efree(path);
            return id;
        }
        size_t room = (st.st_size > 0 ? (size_t)st.st_size : (size_t)PATH_MAX) + 1;
        char *target = ecalloc(room, 1);
        ssize_t length = readlink(path, target, room);
        if (length <= 0 || (size_t)length >= room) {
            efree(target);
            efree(path);
            return id;
        }
        target[length] = '\0';
        if (target[0] == '/') {
            efree(path);
            path = target;
        } else {
            size_t folder = folder_length(path);
            char *joined = ecalloc(folder + (size_t)length + 1, 1);
            memcpy(joined, path, folder);
            memcpy(joined + folder, target, (size_t)length + 1);
            efree(target);
            efree(path);
            path = joined;
        }
    }
    size_t folder = folder_length(path);
    const char *last = path + folder;
    if (last[0] == '\0' || strcmp(last, ".") == 0 || strcmp(last, "..") == 0) {
        efree(path);
        return id;
    }
    char *folder_name = folder == 0 ? copy_text(".") : ecalloc(folder + 1, 1);
    if (folder > 0)
        memcpy(folder_name, path, folder);
    int found = stat(folder_name, &st) == 0 && S_ISDIR(st.st_mode);
    efree(folder_name);
    if (found) {
        id.kind = IDENTITY_NEW_NAME;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        efree(id.name);
        id.name = copy_text(last);
    }
    efree(path);
    return id;
}

static int same_identity(const Identity *a, const Identity *b)
{
    if (a->kind != b->kind || a->kind == IDENTITY_STREAM)
        return 0;
    if (a->kind == IDENTITY_TEXT)
        return strcmp(a->name, b->name) == 0;
    return a->device == b->device && a->inode == b->inode &&
           (a->kind == IDENTITY_FILE || strcmp(a->name, b->name) == 0);
}

int atomic_file_one_file(const char *a, const char *b)
{
    if (strcmp(a, b) == 0)
        return 1;
    Identity ia = identity_of(a);
    Identity ib = identity_of(b);
    int same = same_identity(&ia, &ib);
    efree(ia.name);
    efree(ib.name);
    return same;
}

int atomic_file_report_one_file(FILE *to, const char *const *outputs, int n_outputs, const char *const *inputs,
                                int n_inputs)
{
    int found = 0;
    Identity *ids = ecalloc((size_t)(n_outputs + n_inputs > 0 ? n_outputs + n_inputs : 1), sizeof(Identity));
    for (int i = 0; i < n_outputs; i++)
        ids[i] = identity_of(outputs[i]);
    for (int i = 0; i < n_inputs; i++)
        ids[n_outputs + i] = identity_of(inputs[i]);
    for (int i = 0; i < n_outputs && !found; i++) {
        for (int j = 0; j < i && !found; j++)
            if (same_identity(&ids[j], &ids[i])) {
                fprintf(to, "The outputs \"%s\" and \"%s\" are one file.\n", outputs[j], outputs[i]);
                found = 1;
            }
        for (int k = 0; k < n_inputs && !found; k++)
            if (same_identity(&ids[n_outputs + k], &ids[i])) {
                fprintf(to, "The output file %s would overwrite the input file %s.\n", outputs[i], inputs[k]);
                found = 1;
            }
    }
    for (int i = 0; i < n_outputs + n_inputs; i++)
        efree(ids[i].name);
    efree(ids);
    return found;
}
