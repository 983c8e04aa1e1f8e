#include "models/load_process.h"

#include "correlated/arima.h"
#include "correlated/arta.h"
#include "correlated/capp.h"
#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "process/cph.h"
#include "process/dist.h"
#include "process/maps.h"
#include "process/mep.h"
#include "process/trace.h"

namespace tarvex {

namespace {

const char* const kErrorLoadingModel = "Error loading model.";

// What a selector key does to the parameter set before the model is built.
enum class SelectorAction {
    MergeKeeping,           // merge the named file; keys already present win
    MergeOverwriting,       // merge the named file; the file's keys win
    MergeAndSetModel,       // merge overwriting, then "model" = the key
    SetModel                // no file; "model" = the key
};

struct Selector {
    const char* key;
    SelectorAction action;
};

// Tried in this order; the first key present is the only one applied.
const Selector kSelectors[] = {
    {"paramfile", SelectorAction::MergeKeeping},
    {"model", SelectorAction::MergeOverwriting},
    {"arta", SelectorAction::MergeAndSetModel},
    {"mep", SelectorAction::MergeAndSetModel},
    {"map", SelectorAction::MergeAndSetModel},
    {"cph", SelectorAction::MergeAndSetModel},
    {"f-arima", SelectorAction::MergeAndSetModel},
    {"trace", SelectorAction::SetModel},
    {"distribution", SelectorAction::MergeAndSetModel},
    {"chep", SelectorAction::MergeAndSetModel},
    {"capp", SelectorAction::MergeAndSetModel},
};

// The class's constructor, run for the factory. A constructor that throws
// leaves nothing behind: new releases the object and its built parts.
template <class Model, class Source>
Process* build(Source* source) {
    return new Model(source);
}

struct ConfigKind {
    const char* model;
    Process* (*make)(Config*);
};

// The values of "model" and their classes, compared exactly.
const ConfigKind kConfigKinds[] = {
    {"arta", &build<ARTA, Config>},
    {"mep", &build<MEP, Config>},
    {"map", &build<MAP, Config>},
    {"cph", &build<CPH, Config>},
    {"f-arima", &build<ARIMA, Config>},
    {"trace", &build<Trace, Config>},
    {"distribution", &build<DistProcess, Config>},
    {"chep", &build<chep, Config>},
    {"capp", &build<capp, Config>},
};

struct XmlKind {
    const char* element;
    Process* (*make)(XMLConfig*);
};

// The model elements under the root, looked for in this order; each class
// finds its element in the document again.
const XmlKind kXmlKinds[] = {
    {"ph", &build<CPH, XMLConfig>},
    {"map", &build<MAP, XMLConfig>},
    {"arima", &build<ARIMA, XMLConfig>},
    {"arta", &build<ARTA, XMLConfig>},
    {"chep", &build<chep, XMLConfig>},
    {"capp", &build<capp, XMLConfig>},
    {"dist", &build<DistProcess, XMLConfig>},
};

// The selector that applies to the parameter set, or none.
const Selector* selectorOf(const Config& config) {
    for (const Selector& s : kSelectors)
        if (config.existsKey(s.key)) return &s;
    return nullptr;
}

}  // namespace

std::string load_process_selector(const Config& config) {
    const Selector* selected = selectorOf(config);
    return selected == nullptr ? std::string() : std::string(selected->key);
}

Process* load_process(Config* config) {
    const Selector* selected = selectorOf(*config);
    if (selected == nullptr) throw Exception("process", __LINE__, kMsgUnknownModelType);

    switch (selected->action) {
        case SelectorAction::MergeKeeping:
            config->loadConfigFromFile(config->getValue(selected->key), false);
            break;
        case SelectorAction::MergeOverwriting:
            config->loadConfigFromFile(config->getValue(selected->key), true);
            break;
        case SelectorAction::MergeAndSetModel:
            config->loadConfigFromFile(config->getValue(selected->key), true);
            config->setValue("model", selected->key, true);
            break;
        case SelectorAction::SetModel:
            config->setValue("model", selected->key, true);
            break;
    }

    const std::string model = config->getValue("model");
    for (const ConfigKind& k : kConfigKinds)
        if (model == k.model) return k.make(config);
    throw Exception("process", __LINE__, kErrorLoadingModel);
}

Process* load_process(XMLConfig* document) {
    const XMLElement* root = xmlModelRoot(document);
    if (root == nullptr) throw Exception("process", __LINE__, kErrorLoadingModel);
    // The reader of the model found warns of the root's other children.
    for (const XmlKind& k : kXmlKinds)
        if (root->getChildElement(k.element) != nullptr) return k.make(document);
    throw Exception("process", __LINE__, kErrorLoadingModel);
}

Process* load_process(const std::string& file, process_type type) {
    switch (type) {
        case PROCESS_MAP:
            return new MAP(file, FORMAT_XML);
        case PROCESS_MEP:
            return new MEP(file, FORMAT_XML);
        case PROCESS_CPH:
            return new CPH(file, FORMAT_XML);
        case PROCESS_ARIMA:
            return new ARIMA(file, FORMAT_XML);
        case PROCESS_ARTA:
            return new ARTA(file, FORMAT_XML);
        case PROCESS_CHEP:
            return new chep(file, FORMAT_XML);
        case PROCESS_CAPP:
            return new capp(file, FORMAT_XML);
        case PROCESS_TRACE:
            return new Trace(file, true);
        case PROCESS_DIST:
            return new DistProcess(file, FORMAT_XML);
        case PROCESS_XML: {
            XMLConfig document(file);
            return load_process(&document);
        }
        default:
            // A code outside the kinds of process_type.
            throw Exception("process", __LINE__, kMsgNotImplemented);
    }
}

}  // namespace tarvex
