// libFuzzer target for the XML reader: any byte string given as a document or
// as the content of an element must either parse or fail with the reader's
// Exception; nothing else may escape, crash or leak. As a document it must
// give exactly the tree (or the refusal) of the plain reading of the rules in
// tests/xml_reference.h.
//
// Built by CMake against the library (-DTARVEX_FUZZ=ON with clang) and run by
// scripts/fuzz.sh; by hand:
//   build-fuzz/bin/conf_xml_fuzz -max_total_time=60 tests/fuzz/conf_xml_corpus
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "xml_reference.h"

namespace {

// Walks the tree so that every node is touched (a dangling child would show here).
size_t countElements(const tarvex::XMLElement* e) {
    size_t n = 1;
    for (const tarvex::XMLElement* c : e->getChildElements()) n += countElements(c);
    return n;
}

// The same description of a tree as xmlref::describe gives.
std::string describe(const tarvex::XMLElement& e) {
    const std::string& tag = e.getTag();
    const std::string& value = e.getValue();
    std::string s = std::to_string(tag.size()) + ":" + tag + std::to_string(value.size()) + ":" + value + "[";
    for (const tarvex::XMLElement* c : e.getChildElements()) s += describe(*c);
    return s + "]";
}

std::string reference(const std::string& text) {
    try {
        return xmlref::describe(xmlref::parseDocument(text, tarvex::XMLConfig::MAX_DEPTH));
    } catch (const xmlref::ParseError&) {
        return "error";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string got;
    try {
        tarvex::XMLElement* root = tarvex::XMLConfig::parseXML(text, nullptr);
        if (root == nullptr || root->getTag().empty()) std::abort();
        countElements(root);
        got = describe(*root);
        delete root;
    } catch (const tarvex::Exception& e) {
        if (e.message != "XML parse error.") std::abort();
        got = "error";
    }
    if (got != reference(text)) std::abort();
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
