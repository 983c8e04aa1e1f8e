// The library's one error type and its message output.
//
// Every failure of the library is reported by throwing an Exception by value;
// the front ends catch it and print toString(). Warnings, information lines and
// debug lines all go to standard output, each line flushed.
#ifndef TARVEX_LIBTARVEX_SETTINGS_H
#define TARVEX_LIBTARVEX_SETTINGS_H

#include <string>

namespace tarvex {

// What every reader and writer of the library throws when a file cannot be
// opened, read or written (from its own module).
inline constexpr const char* kMsgCannotOpenFile = "Cannot open file.";

class Exception {
public:
    // file: the raising module without extension ("matrix", "trace", ...), or empty.
    Exception(std::string file, int line, std::string message);

    // "Error[ in: FILE, line LINE]: MESSAGE\n"; the file part only when file is not empty.
    std::string toString() const;

    std::string message;
    int line;
    std::string file;
};

void libtarvex_warning(std::string file, int line, std::string message);
void libtarvex_warning(std::string message);
void libtarvex_infomsg(std::string message);
void libtarvex_debugmsg(std::string file, int line, std::string message);
void libtarvex_debugmsg(std::string message);

// "libTarvex" and the version as four dot-separated numbers.
std::string libTarvex_name_full();

}  // namespace tarvex

#endif
