// The model factory: builds any model of the library from a parameter set,
// from an XML model document or from a model file of a given kind. It is the
// one place that knows every model class, so the process core below it needs
// none of them.
#ifndef TARVEX_MODELS_LOAD_PROCESS_H
#define TARVEX_MODELS_LOAD_PROCESS_H

#include <string>

#include "process/process.h"

namespace tarvex {

class Config;
class XMLConfig;

// A new model built from a parameter set; the caller owns and deletes it.
// The first selector key present, in the order "paramfile", "model", "arta",
// "mep", "map", "cph", "f-arima", "trace", "distribution", "chep", "capp",
// decides (only one applies):
//   "paramfile"            merges the parameter file it names; keys already
//                          present (the command line's) win;
//   "model"                merges the file it names, the file's keys winning
//                          (so its own "model" line replaces the file name);
//   a kind key             merges the file it names, the file's keys winning,
//                          then sets "model" to the kind;
//   "trace"                sets "model" to "trace" (the file stays under "trace").
// No selector: "Unknown model type.". The value of "model" then names the
// class ("Key model does not exist." without it); an unknown kind is
// "Error loading model.". The parameter set keeps the merged keys, also when
// the model's constructor fails; a partly built model is freed.
Process* load_process(Config* config);

// The selector key that load_process(config) applies: the first of those
// above present in the parameter set, or the empty text when none is.
// "trace" means that the model is the trace file, with no file merged.
std::string load_process_selector(const Config& config);

// A new model built from an XML model document (root "tarvex"); the first
// model element found under the root, in the order ph, map, arima, arta, chep,
// capp, dist, decides, and its reader names the root's other children in
// warnings (a capp beside a type-1 chep is that CHEP's CAPP form).
// Another root, or none of these elements: "Error loading model.". The
// document stays the caller's and is not changed. A "map" element is always
// read as a MAP, which refuses a marked MAP (one with a "d2" element).
Process* load_process(XMLConfig* document);

// A new model of the given kind read from its XML model file (a trace from a
// trace file with a count line; PROCESS_XML: the document decides, as
// load_process(XMLConfig*) does). The class's own reader reports a file that
// is not of the kind; a code outside process_type is "Not implemented.".
Process* load_process(const std::string& file, process_type type);

}  // namespace tarvex

#endif
