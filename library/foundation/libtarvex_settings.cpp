/*
 * Builds the error text carried by Exception and writes the library's warning, information and
 * debug lines to standard output, each closed by std::endl so that it is flushed as soon as it is
 * written. The file and line forms and the short forms differ only in the prefix they put before
 * the message.
 */
#include "foundation/libtarvex_settings.h"

#include <iostream>
#include <utility>

namespace tarvex {

Exception::Exception(std::string file_, int line_, std::string message_)
    : message(std::move(message_)), line(line_), file(std::move(file_)) {}

std::string Exception::toString() const {
    std::string s = "Error";
    if (!file.empty()) s += " in: " + file + ", line " + std::to_string(line);
    s += ": " + message + "\n";
    return s;
}

void libtarvex_warning(std::string file, int line, std::string message) {
    std::cout << "Warning in " << file << ", line " << line << ": " << message << std::endl;
}

void libtarvex_warning(std::string message) { std::cout << "Warning: " << message << std::endl; }

void libtarvex_infomsg(std::string message) { std::cout << message << std::endl; }

void libtarvex_debugmsg(std::string file, int line, std::string message) {
    std::cout << "DEBUG (" << file << ", line " << line << "): " << message << std::endl;
}

void libtarvex_debugmsg(std::string message) { std::cout << "DEBUG: " << message << std::endl; }

std::string libTarvex_name_full() { return "libTarvex 0.1.0.0"; }

}  // namespace tarvex
