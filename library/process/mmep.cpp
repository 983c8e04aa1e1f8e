#include "process/mmep.h"

#include <sstream>
#include <utility>

#include "foundation/libtarvex_settings.h"
#include "foundation/misc_file.h"

namespace tarvex {

namespace {

const char* const kModule = "mmep";
const char* const kNoMatrices = "MMAP has no matrices.";

}  // namespace

MMAP::MMAP(std::vector<Matrix> list) : matrices(std::move(list)) {}

std::string MMAP::toString(format f) {
    std::ostringstream out;
    for (std::size_t i = 0; i < matrices.size(); ++i) {
        if (f == FORMAT_XML)
            out << "<d" << i << ">" << matrices[i].toString(10, DIGITS_EXACT) << "</d" << i << ">\n";
        else
            out << "D" << i << ": " << matrices[i].toString(10, DIGITS_EXACT);
    }
    return out.str();
}

void MMAP::save(std::string file, format f) {
    // An MMAP without matrices is no model; the XML form would also read its
    // order from a D0 that does not exist. Nothing is written then.
    if (matrices.empty()) throw Exception(kModule, __LINE__, kNoMatrices);
    std::string text;
    if (f == FORMAT_XML) {
        std::ostringstream out;
        out << "<?xml version=\"1.0\"?>\n<tarvex>\n<map>\n";
        out << "<states>" << matrices[0].getNumberRows() << "</states>\n";
        out << toString(f);
        out << "</map>\n</tarvex>\n";
        text = out.str();
    } else {
        text = toString(f);
    }
    writeFileOrThrow(file, text, kModule, __LINE__);
}

}  // namespace tarvex
