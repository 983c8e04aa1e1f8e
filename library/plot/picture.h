// Drawing a gnuplot picture whole: the picture that a plot script names
// replaces the old one only once gnuplot has drawn all of it.
//
// gnuplot is looked up on the search path and started without a shell, with
// one script name as its only argument (a plain file name, plainFileName)
// and the signals of a file-size limit and of a closed pipe at their default
// actions (so that a write it cannot finish ends it); the drawing waits for
// it. gnuplot never outlives its program: its parent-death signal is
// SIGKILL (Linux's PR_SET_PDEATHSIG), so whatever ends the program, SIGKILL
// and a crash included, ends gnuplot too. The script NAME keeps its text (it names the final picture NAME.EXT),
// and gnuplot runs on a hidden copy of it (.NAME.XXXXXX beside it) that
// draws into hidden files (.NAME.XXXXXX.EXT, and .NAME.XXXXXX.eps for
// epslatex), made by createHiddenFiles.
//
// What a whole picture is, by format (the terminal of terminalLine):
//   pdf       (every format that is not one of the three below): the file
//             starts with "%PDF-" and ends with its trailer, "startxref", the
//             byte offset of the cross-reference section and "%%EOF" (an end
//             of line may follow), the offset lying in the file at the
//             cross-reference table ("xref") or stream (an object head);
//   ps        the file starts with "%!PS-Adobe" and ends with its
//             "%%Trailer" section, whose last line is "%%Pages: N";
//   png       the PNG signature, then chunks (length, type, data, check sum)
//             that follow one another up to the empty IEND chunk, which ends
//             the file;
//   epslatex  two files: the eps picture NAME.eps starts with "%!PS-Adobe"
//             and ends with the line "%%Trailer", and the LaTeX text NAME.tex
//             ends with "\endgroup" after its reference to the eps picture.
// Only when gnuplot ended with status 0 and every file is whole does the
// picture replace NAME.EXT, written as every other file (writeFileAtomic;
// for epslatex the eps first), with its own name in it (the title of a
// PostScript picture, the LaTeX text's reference to the eps) the final one,
// so that it is the picture gnuplot would have drawn under that name.
//
// On every failure the script and the data files stay and the hidden files
// are removed:
//   - the script cannot be written completely: "Cannot write the file
//     "NAME": REASON." (misc_file.h's cannotWriteMessage, REASON the
//     system's cause), its previous content kept, gnuplot not started;
//   - gnuplot cannot be started: a warning says so ("Cannot start gnuplot on
//     "NAME": the pictures were not drawn.") and the drawing returns;
// and the others throw, naming the picture, and add " The old picture is
// kept." when an old picture was there (a regular file, or a link to one):
//   - no room for the hidden files, or a hidden file that cannot be written
//     or read: "Cannot write the file "NAME.EXT": REASON.";
//   - gnuplot ended with a status other than 0, or by a signal: "gnuplot
//     failed on "NAME": the picture "NAME.EXT" was not drawn.";
//   - a file of the picture empty or not whole: "gnuplot left the picture
//     "FILE" empty." or "... incomplete." (for epslatex the eps is checked
//     first);
//   - the picture cannot replace the old one: "Cannot write the file
//     "FILE": REASON."; when the LaTeX text of epslatex fails after its eps was
//     replaced, the message adds " The picture "NAME.eps" is new already."
//     and says nothing of an old picture kept.
// Every failure throws Exception from module "plotter", whose plots the
// pictures are. A program ended by SIGINT, SIGTERM or SIGHUP while gnuplot
// draws ends gnuplot (SIGKILL) and waits for it, removes the hidden files
// and ends by that signal (interrupt_cleanup.h): the old picture stays, or,
// when the signal comes as the new one replaces it, the new one, whole. A
// program killed by SIGKILL ends gnuplot all the same, by the parent-death
// signal, but leaves its hidden files behind.
#ifndef TARVEX_PICTURE_H
#define TARVEX_PICTURE_H

#include <functional>
#include <string>
#include <vector>

#include "foundation/misc_file.h"

namespace tarvex {

// A file name as gnuplot is to read it from a script or its command line: a
// relative name gets "./" in front, so that no first character makes it
// anything but a plain file ("|" and "<" would run a command, "$" name a
// datablock, "-" the standard input or an option, "~/" the home folder, "+"
// a pseudo file). An absolute name or one that already starts with "./" is
// plain as it stands.
std::string plainFileName(const std::string& name);

// The terminal line of a plot format: "ps" postscript, "png", "epslatex",
// and pdf for every other value.
std::string terminalLine(const std::string& format);

// The files that drawing the script `name` in `format` writes, as the
// drawing makes them: the script, with the hidden copy and hidden pictures
// beside it, then the pictures (NAME.EXT; for epslatex the eps picture
// first). A run checks them with requireOutputNamesUsable before its work.
std::vector<PlannedOutput> drawingOutputs(const std::string& name, const std::string& format);

// Writes the script NAME, `script(NAME.EXT)`, and draws its picture whole
// (above); `script(picture)` is the text of the script for the output file
// `picture`, and is asked again for the hidden copy.
void drawPicture(const std::string& name, const std::string& format,
                 const std::function<std::string(const std::string&)>& script);

}  // namespace tarvex

#endif
