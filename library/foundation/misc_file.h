// Reading input files whole, and writing output files so that they are
// never left half-written.
//
// Every file the library and its programs write goes through
// writeFileAtomic (or writeFileAtomicInPieces, for a text too long to be
// held in memory whole): the text is written to a new temporary file in the
// folder of the target, flushed to the disk and closed, every step checked,
// and only then renamed over the target (what cannot be replaced so, a
// device, a named pipe or the file behind a standard stream, is written in
// place; see writeFileAtomic). A write that fails part way (a full disk, a file-size
// limit, a closed network share) leaves the previous file exactly as it was
// and removes the temporary file again; the signal of a file-size
// limit (SIGXFSZ), which would end the program in the middle of the write,
// is ignored while the write runs. A program ended in the middle of a write
// by SIGINT, SIGTERM or SIGHUP removes the temporary file first
// (interrupt_cleanup.h); one killed otherwise (SIGKILL, a power cut) leaves
// the previous file whole and may leave the temporary file (.NAME.XXXXXX
// beside it). Files that another program writes for the library (gnuplot's
// pictures) go first into hidden files of createHiddenFiles and, once
// checked, through writeFileAtomic.
//
// A run that writes files checks their names first
// (requireOutputNamesUsable): each is probed by creating and removing the
// very hidden files its write would create, and no two of them may be one
// file, so that a name that cannot be used ends the run before any work is
// done and before any file is written. A write that fails all the same (a
// full disk) names the file and the cause (writeFileOrThrow).
#ifndef TARVEX_MISC_FILE_H
#define TARVEX_MISC_FILE_H

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvex {

// Replaces the content of `file` by `text`. Returns true when the file now
// holds exactly the text; false when it could not be written, in which case
// the file is unchanged (or still absent), no temporary file is left and
// errno holds the cause (ENOSPC for a full disk, EFBIG past a file-size
// limit, EISDIR for a folder, ENOENT for an empty name or a missing
// folder). The writers of the library report false through
// writeFileOrThrow.
//
// The temporary file is created next to the target (a hidden name made of
// the target's name and a random suffix), with the permissions of the file
// it replaces, or for a new file those the process would give it. A name
// that is a symbolic link replaces the file the link points to and keeps the
// link; a name of a folder is refused; a name of something that is no
// regular file (a device, a named pipe) is written in place, since it cannot
// be replaced. So is a name of the file behind the program's own standard
// output or standard error (/dev/stdout, /dev/fd/1, /proc/self/fd/1, or any
// other name of that file, by device and inode), which a rename would take
// from under the stream: everything buffered in the C++ and C streams is
// written first, and then the text through the stream's descriptor, after
// what the program has printed there (not replacing it). A write in place
// that fails part way leaves what it wrote. The file behind standard input
// is replaced as any other.
[[nodiscard]] bool writeFileAtomic(const std::string& file, std::string_view text);

// What writeFileAtomicInPieces hands its producer: each call writes the next
// piece of the text; once a write has failed, the call writes nothing more
// and returns false.
using TextSink = std::function<bool(std::string_view piece)>;

// writeFileAtomic of a text that `produce` forms and hands to the sink piece
// by piece, in order, so that a long text (a drawn trace of 10^8 values)
// need never be held whole: each piece goes to the file as it comes, and
// the producer may reuse its buffer for the next one. produce returns true
// when it has handed on the whole text; it should stop and return false as
// soon as the sink returns false. The result and the file are as for
// writeFileAtomic of the joined pieces; produce returning false counts as a
// failed write (the previous file stays, no temporary file is left). An
// exception of produce leaves the previous file and no temporary file
// behind, as a failed write does, and is passed on (a file written in place
// then keeps what was written).
[[nodiscard]] bool writeFileAtomicInPieces(const std::string& file,
                                           const std::function<bool(const TextSink& sink)>& produce);

// writeFileAtomic, throwing Exception(module, line, cannotWriteMessage(file,
// the cause)) when the file could not be written. Every writer of the
// library writes its files so.
void writeFileOrThrow(const std::string& file, std::string_view text, const std::string& module, int line);

// What a file that cannot be written says, before the work (the name check
// below) and when a write fails: "Cannot write the file \"NAME\": REASON.",
// REASON "the name is empty" for an empty name, else what the errno `error`
// says of the file: "the name is too long" (ENAMETOOLONG), "the folder does
// not exist" (ENOENT), "a part of its path is not a folder" (ENOTDIR), "no
// right to write in its folder" (EACCES, EPERM, EROFS), "it is a folder"
// (EISDIR), otherwise the system's own text with its first letter in lower
// case ("no space left on device" for ENOSPC, "file too large" for EFBIG).
[[nodiscard]] std::string cannotWriteMessage(const std::string& file, int error);

// Whether the names `a` and `b` lead to one file, as the system tells files
// apart: the same text; or two names of an existing file (through symbolic
// links, a hard link, another spelling of the path), the same device and
// inode; or two names of no file yet that a write would create in the same
// folder (device and inode of the folder, reached through its links) under
// the same last part ("d/../o.out" and "o.out"). A symbolic link that leads
// to no file stands for the name it leads to: once a write has made that
// name, a later write through the link writes there (a write before it
// replaces the link itself), and the check is kept apart from the order of
// the writes. A name that none of this can tell (a link in a loop, a name in a
// folder that does not exist) is one file only with its own text, and so is
// a file that is written in place, not replaced (a device, a named pipe, the
// file behind the program's own standard output or error): whatever one
// output writes there, another does not undo.
[[nodiscard]] bool oneFile(const std::string& a, const std::string& b);

// Creates new, empty files beside `file` for the caller's own temporary use:
// STEM followed by each of `extensions`, where STEM is the folder of `file`
// and a hidden name made of its last part and a random suffix
// (".NAME.XXXXXX", NAME shortened as in the temporary names of
// writeFileAtomic). Every file is created exclusively, so that no file that
// was there is ever taken over; when one of the names is taken, all are made
// anew under another suffix. Returns STEM, or the empty text when the files
// could not all be created, in which case none of them is left and errno
// holds the cause. The caller
// removes them with removeHiddenFiles when done; until then SIGINT, SIGTERM
// and SIGHUP remove them too (interrupt_cleanup.h). SIGXFSZ is ignored while
// they are written.
[[nodiscard]] std::string createHiddenFiles(const std::string& file, const std::vector<std::string>& extensions);

// Removes the files STEM followed by each of `extensions` of
// createHiddenFiles; a file that is not there is no failure.
void removeHiddenFiles(const std::string& stem, const std::vector<std::string>& extensions);

// Replaces the content of the existing file `file` by `text` in place,
// without a temporary file: for the caller's own files of createHiddenFiles,
// which no one else reads. Returns true when all of the text was written;
// false with errno holding the cause otherwise.
[[nodiscard]] bool writeHiddenFile(const std::string& file, std::string_view text);

// A file that a run is to write: `file`, written through writeFileAtomic,
// and, for a gnuplot script that is drawn, the hidden files beside it that
// createHiddenFiles(file, hiddenExtensions) makes for gnuplot (none when
// hiddenExtensions is empty).
struct PlannedOutput {
    PlannedOutput(std::string name, std::vector<std::string> hidden = {})
        : file(std::move(name)), hiddenExtensions(std::move(hidden)) {}
    std::string file;
    std::vector<std::string> hiddenExtensions;
};

// Refuses, before a run does any work, the first of `outputs` whose files
// could not be created: throws "Cannot write the file \"NAME\": REASON."
// (module misc_file), REASON one of "the name is empty", "the name is too
// long" (a part of the path longer than its file system allows, 255 bytes,
// or the whole path, or the hidden names of the write, beyond 4095 bytes),
// "the folder does not exist", "a part of its path is not a folder", "no
// right to write in its folder" (also a read-only file system), "it is a
// folder", or the system's own text of any other cause. Each output is
// probed as its write would go: the hidden temporary file of
// writeFileAtomic, and the hidden files of createHiddenFiles where asked,
// are created beside the file (beside the file a link leads to, for
// writeFileAtomic) and removed at once; the file itself is not created, but
// its name must be one its folder can hold. A file that is written in place
// (a device, a named pipe, the file behind standard output or standard
// error), and a link that leads to no file (dangling, or in a loop), which
// the write replaces, pass as they are. Nothing is left behind.
//
// Once every name passes, two outputs that are one file (oneFile: a link or
// a hard link from one to the other, two spellings of one new name) are
// refused, naming the first output that is an earlier one again and that
// earlier one: "The outputs \"EARLIER\" and \"LATER\" are one file." (module
// misc_file); the later write would otherwise replace the earlier result.
void requireOutputNamesUsable(const std::vector<PlannedOutput>& outputs);

// Sets `text` to the whole content of `file`. Returns false when the file
// cannot be opened or read (a folder opens but cannot be read); the callers
// report that as their "Cannot open file.". A regular file is read into a
// buffer of its size, so that even a file of one long line is copied once.
[[nodiscard]] bool readFileWhole(const std::string& file, std::string& text);

// readFileWhole of a text file as saved by any editor: a UTF-8 byte-order
// mark at its start is removed, and so is the carriage return of every CRLF
// line end (lines may end with LF or CRLF, as saved on Windows), and one that
// ends the text, so that both read alike; a carriage return elsewhere stays.
// The readers of XML documents, parameter files and the sparse and tolvane
// formats read their files so.
[[nodiscard]] bool readTextFileWhole(const std::string& file, std::string& text);

}  // namespace tarvex

#endif
