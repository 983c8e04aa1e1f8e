// libFuzzer target for the XML model loaders of phase-type distributions
// (CPH), Markovian arrival processes (MAP; an MMAP document is read as one)
// and distributions: any byte string given as a model file must either load
// or fail with the library's Exception, and a loaded model's written form
// must load again into a model with the same written form.
//
// Built by CMake against the library (-DTARVEX_FUZZ=ON with clang) and run by
// scripts/fuzz.sh; by hand:
//   build-fuzz/bin/model_xml_fuzz -max_total_time=60 tests/fuzz/model_xml_corpus
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "fuzz_util.h"
#include "process/cph.h"
#include "process/dist.h"
#include "process/maps.h"

namespace {

// Loads a model of class M from the document at path; null when the loader
// refuses it with an Exception (anything else escapes and is reported).
template <class M>
std::unique_ptr<M> load(const std::string& path) {
    try {
        tarvex::XMLConfig document(path);
        return std::unique_ptr<M>(new M(&document));
    } catch (const tarvex::Exception&) {
        return nullptr;
    }
}

// The model's XML element as its model file holds it, written again: the
// second reading must give the same text.
template <class M>
void roundTrip(M& model) {
    std::string text;
    try {
        text = model.toString(tarvex::FORMAT_XML);
    } catch (const tarvex::Exception&) {
        return;  // a model without an XML form
    }
    const std::string document = "<?xml version=\"1.0\"?>\n<tarvex>\n" + text + "</tarvex>\n";
    const std::string path =
        fuzzutil::writeInput(reinterpret_cast<const uint8_t*>(document.data()), document.size(), "again.xml");
    std::unique_ptr<M> again = load<M>(path);
    if (!again || again->toString(tarvex::FORMAT_XML) != text) std::abort();
}

template <class M>
void check(const std::string& path) {
    std::unique_ptr<M> model = load<M>(path);
    if (model) roundTrip(*model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzutil::writeInput(data, size, "model.xml");
    check<tarvex::CPH>(path);
    check<tarvex::MAP>(path);
    check<tarvex::DistProcess>(path);
    return 0;
}
