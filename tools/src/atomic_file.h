/* Output files that are replaced as a whole or not at all.
 *
 * Both APH tools write every output through these routines: the text goes to
 * a new temporary file in the folder of the output (a hidden name made of the
 * output's name and a random suffix), which is flushed to the disk, closed
 * and renamed over the output only when every write succeeded. A write that
 * fails part way (a full disk, a file-size limit) leaves the previous output
 * exactly as it was and no temporary file behind; the tools then report the
 * output with the cause (atomic_file_print_failure). While an output is open the signal of a
 * file-size limit (SIGXFSZ), which would end the tool in the middle of the
 * write, is ignored (the tools themselves ignore it for their whole run). A
 * tool ended by SIGINT, SIGTERM or SIGHUP while an output is open removes the
 * temporary file and then ends by that signal, as it would without; one
 * killed otherwise (SIGKILL, a power cut) leaves the previous output whole
 * and may leave the temporary file (.NAME.XXXXXX beside it).
 *
 * The temporary file gets the permissions of the file it replaces, or for a
 * new file those the process would give it. A symbolic link is followed to
 * the file it points to, which is replaced while the link stays; a folder is
 * refused; something that is no regular file (a device, a named pipe) cannot
 * be replaced and is written in place. So is the file behind the tool's own
 * standard output or standard error (/dev/stdout, /dev/fd/1, /proc/self/fd/1,
 * or any other name of that file, by device and inode), which a rename would
 * take from under the stream: both C streams are flushed first and the
 * output is written through the stream's descriptor, after what the tool has printed there (not replacing it). An
 * output written in place that fails part way keeps what was written. The
 * file behind standard input is replaced as any other. */
#ifndef APH_ATOMIC_FILE_H
#define APH_ATOMIC_FILE_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    FILE *fp;        /* the stream to write the output into */
    char *name;      /* the file that is replaced */
    char *temp_name; /* the temporary file, NULL when written in place */
} Atomic_file;

/* Whether atomic_file_open could write the output `name`, found as it would
 * go but without writing: 1 when the temporary file could be created (it is
 * created beside the file a link leads to and removed at once) and the name
 * is one its folder can hold, or the output is written in place (a link that
 * leads to no file is replaced itself); 0 for an
 * empty name, a folder, a name too long, a missing folder or one without the
 * right to write in it, with errno set to the cause (ENOENT for an empty
 * name or a missing folder, EISDIR for a folder, ENAMETOOLONG, EACCES ...).
 * The tools check their outputs so before their work, so that a name that
 * cannot be used writes nothing. */
int atomic_file_usable(const char *name);
/* Starts writing the output `name`; NULL (with nothing created, errno set to
 * the cause) when the temporary file cannot be created, the file written in
 * place cannot be opened or `name` is a folder. */
Atomic_file *atomic_file_open(const char *name);
/* Ends the writing: 0 when the output now holds everything written to fp;
 * -1 when a write, the flush, the sync, the close or the rename failed, with
 * errno set to the cause of the first (ENOSPC for a full disk or /dev/full,
 * EFBIG past a file-size limit; EIO for a stream that failed without a cause
 * left to tell), in which case the previous output is untouched and the
 * temporary file removed. Frees the record in either case. */
int atomic_file_close(Atomic_file *f);
/* Gives up the writing: the temporary file is removed, the output untouched.
 * Frees the record; a null pointer is ignored. */
void atomic_file_discard(Atomic_file *f);

/* Prints on `to` what both tools say of an output that cannot be written,
 * before the work or when its write fails: "Cannot write the file "NAME":
 * REASON." and a newline, REASON "the name is empty" for an empty name, else
 * what the errno `error` says: "the name is too long" (ENAMETOOLONG), "the
 * folder does not exist" (ENOENT), "a part of its path is not a folder"
 * (ENOTDIR), "no right to write in its folder" (EACCES, EPERM, EROFS), "it
 * is a folder" (EISDIR), otherwise the system's own text with its first
 * letter in lower case ("no space left on device" for ENOSPC). The words are
 * those of the model library's programs. */
void atomic_file_print_failure(FILE *to, const char *name, int error);

/* Whether the names `a` and `b` lead to one file, as the system tells files
 * apart: the same text; or two names of an existing file (through symbolic
 * links, a hard link, another spelling of the path), the same device and
 * inode; or two names of no file yet that a write would create in the same
 * folder (device and inode of the folder, reached through its links) under
 * the same last part ("d/../o.out" and "o.out"). A symbolic link that leads
 * to no file stands for the name it leads to: once a write has made that
 * name, a later write through the link writes there (a write before it
 * replaces the link itself), and the check is kept apart from the order of
 * the writes; a name that none of this can tell (a link in a loop, a name in a
 * folder that does not exist) is one file only with its own text, and so is
 * a file that is written in place, not replaced (a device, a named pipe, the
 * file behind the program's own standard output or error): whatever one
 * output writes there, another does not undo. */
int atomic_file_one_file(const char *a, const char *b);

/* Checks, before a run's work, that no two of its files are one file
 * (atomic_file_one_file): each output, in the order given, first against the
 * outputs before it, then against the inputs. At the first pair that is one
 * file prints on `to` "The outputs "EARLIER" and "LATER" are one file." or
 * "The output file OUTPUT would overwrite the input file INPUT." and a
 * newline, and returns 1; 0 when the files are all apart. Two inputs may be
 * one file. */
int atomic_file_report_one_file(FILE *to, const char *const *outputs, int n_outputs, const char *const *inputs,
                                int n_inputs);

#ifdef __cplusplus
}
#endif

#endif
