/* Output files that are replaced as a whole or not at all.
 *
 * Both APH tools write every output through these routines: the text goes to
 * a new temporary file in the folder of the output (a hidden name made of the
 * output's name and a random suffix), which is flushed to the disk, closed
 * and renamed over the output only when every write succeeded. A write that
 * fails part way (a full disk, a file-size limit) leaves the previous output
 * exactly as it was and no temporary file behind; the tools then report the
 * output as one they could not open. While an output is open the signal of a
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
 * right to write in it. The tools check their outputs so before their work,
 * so that a name that cannot be used writes nothing. */
int atomic_file_usable(const char *name);
/* Starts writing the output `name`; NULL (with nothing created) when the
 * temporary file cannot be created or `name` is a folder. */
Atomic_file *atomic_file_open(const char *name);
/* Ends the writing: 0 when the output now holds everything written to fp;
 * -1 when a write, the flush or the close failed, in which case the previous
 * output is untouched and the temporary file removed. Frees the record in
 * either case. */
int atomic_file_close(Atomic_file *f);
/* Gives up the writing: the temporary file is removed, the output untouched.
 * Frees the record; a null pointer is ignored. */
void atomic_file_discard(Atomic_file *f);

#ifdef __cplusplus
}
#endif

#endif
