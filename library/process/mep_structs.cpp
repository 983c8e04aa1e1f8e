/*
 * Builds a map_markovian_rep from two matrices and writes it as the key/value text model that
 * MEP::load(Config*) reads, with each matrix spelt exactly through DIGITS_EXACT.
 */
#include "process/mep_structs.h"

#include <utility>

#include "foundation/libtarvex_settings.h"
#include "foundation/misc_file.h"

namespace tarvex {

namespace {

const char* const kModule = "mep_structs";

}  // namespace

map_markovian_rep create_map_markovian_rep(Matrix D0, Matrix D1) {
    map_markovian_rep rep;
    rep.D0 = std::move(D0);
    rep.D1 = std::move(D1);
    return rep;
}

std::string map_markovian_rep_to_string(map_markovian_rep rep) {
    std::string text = "model = map\n";
    text += "D0 = " + rep.D0.toString(10, DIGITS_EXACT) + "\n";
    text += "D1 = " + rep.D1.toString(10, DIGITS_EXACT) + "\n";
    return text;
}

void save_map_markovian_rep(map_markovian_rep rep, std::string file) {
    // The text already ends each entry with a newline, so the added one closes the file with an
    // empty line.
    const std::string text = map_markovian_rep_to_string(std::move(rep)) + "\n";
    writeFileOrThrow(file, text, kModule, __LINE__);
}

}  // namespace tarvex
