// libFuzzer target for the XML reader: any byte string given as a document or
// as the content of an element must either parse or fail with the reader's
// Exception; nothing else may escape, crash or leak.
//
// Built by CMake against the library (-DTARVEX_FUZZ=ON with clang) and run by
// scripts/fuzz.sh; by hand:
//   build-fuzz/bin/conf_xml_fuzz -max_total_time=60 tests/fuzz/conf_xml_corpus
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "conf.h"
#include "libtarvex_settings.h"

namespace {

// Walks the tree so that every node is touched (a dangling child would show here).
size_t countElements(const tarvex::XMLElement* e) {
    size_t n = 1;
    for (const tarvex::XMLElement* c : e->getChildElements()) n += countElements(c);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        tarvex::XMLElement* root = tarvex::XMLConfig::parseXML(text, nullptr);
        if (root == nullptr || root->getTag().empty()) std::abort();
        countElements(root);
        delete root;
    } catch (const tarvex::Exception& e) {
        if (e.message != "XML parse error.") std::abort();
    }
    try {
        tarvex::XMLElement parent("p", "");
        tarvex::XMLConfig::parseXML(text, &parent);
        countElements(&parent);
    } catch (const tarvex::Exception& e) {
        if (e.message != "XML parse error.") std::abort();
    }
    try {
        tarvex::XMLConfig::splitXML(text);
    } catch (const tarvex::Exception& e) {
        if (e.message != "XML parse error.") std::abort();
    }
    return 0;
}
