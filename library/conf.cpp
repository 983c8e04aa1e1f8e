#include "conf.h"

#include <fstream>
#include <memory>
#include <string_view>

#include "libtarvex_settings.h"
#include "misc_string.h"

namespace tarvex {

namespace {

const char* const kModule = "conf";
const char* const kNoValue = "No value for key.";
const char* const kInvalidArgument = "Invalid command line parameter.";
const char* const kXmlParse = "XML parse error.";

std::string missingKeyMessage(const std::string& key) { return "Key " + key + " does not exist."; }

// One item of a level: an element (tag, inner text) or, with an empty tag, the
// text after the level's last element. The inner text is a view into the
// document text, so nested levels share one copy of the document however deep
// they go.
struct XMLItem {
    std::string tag;
    std::string_view inner;
};

std::string_view trimBlanks(std::string_view s) {
    std::string_view::size_type b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return s.substr(b, e - b);
}

// Cuts one level of text into items. The remaining text H is text[pos, end);
// `trimmed` tells whether H has been trimmed of blanks (it has after the first
// element or declaration; the text as passed is not).
std::vector<XMLItem> splitLevel(std::string_view text) {
    typedef std::string_view::size_type size_type;
    const size_type npos = std::string_view::npos;
    std::vector<XMLItem> items;
    size_type pos = 0;
    bool trimmed = false;
    auto skipBlanks = [&](size_type from) {
        while (from < text.size() && text[from] == ' ') ++from;
        return from;
    };
    while (pos < text.size()) {
        size_type lt = text.find('<', pos);
        if (lt == npos) {
            std::string_view rest = text.substr(pos);
            items.push_back(XMLItem{std::string(), trimmed ? trimBlanks(rest) : rest});
            break;
        }
        // The first ">" of H, even when it stands before the "<".
        size_type gt = text.find('>', pos);
        if (gt == npos || gt < lt + 2) throw Exception(kModule, __LINE__, kXmlParse);
        if (text[lt + 1] == '?' || text[lt + 1] == '!') {
            // Declaration or comment: dropped up to its first ">".
            pos = skipBlanks(gt + 1);
            trimmed = true;
            continue;
        }
        std::string tag(trimBlanks(text.substr(lt + 1, gt - lt - 1)));
        const std::string closeTag = "</" + tag + ">";
        const std::string openTag = "<" + tag + ">";
        // Match the close tag by counting nested open tags of the same name.
        // nextOpen is always the first open tag at or after `search`, so every
        // part of the text is scanned once however many close tags there are.
        size_type search = gt + 1;
        size_type close = npos;
        size_type nextOpen = text.find(openTag, search);
        unsigned long depth = 1;
        while (depth > 0) {
            close = text.find(closeTag, search);
            if (close == npos) throw Exception(kModule, __LINE__, kXmlParse);
            while (nextOpen != npos && nextOpen < close) {
                ++depth;
                nextOpen = text.find(openTag, nextOpen + openTag.size());
            }
            --depth;
            search = close + closeTag.size();
            if (nextOpen != npos && nextOpen < search) nextOpen = text.find(openTag, search);
        }
        items.push_back(XMLItem{tag, trimBlanks(text.substr(gt + 1, close - gt - 1))});
        pos = skipBlanks(search);
        trimmed = true;
    }
    return items;
}

// Builds the children and the value of parent from text; parent lies at nesting
// level depth (the document root is level 1). The parent is changed only when the
// whole text has been parsed, so a failure leaves it as it was and frees every
// element built on the way.
void parseLevel(std::string_view text, XMLElement* parent, unsigned depth) {
    std::vector<XMLItem> items = splitLevel(text);
    std::vector<std::unique_ptr<XMLElement> > built;
    built.reserve(items.size());
    const XMLItem* textItem = nullptr;
    for (const XMLItem& item : items) {
        if (item.tag.empty()) {
            textItem = &item;
            continue;
        }
        if (depth >= XMLConfig::MAX_DEPTH) throw Exception(kModule, __LINE__, kXmlParse);
        std::unique_ptr<XMLElement> child(new XMLElement(item.tag, ""));
        parseLevel(item.inner, child.get(), depth + 1);
        built.push_back(std::move(child));
    }
    for (std::unique_ptr<XMLElement>& child : built) parent->addChildElement(child.release());
    if (textItem != nullptr) parent->setValue(std::string(textItem->inner));
}

}  // namespace

// ---------------------------------------------------------------------------
// Config

Config::Config() {}

Config::Config(int argc, char** argv) { loadConfigFromCommandLine(argc, argv, false); }

Config::Config(int argc, char** argv, int first, int last) {
    loadConfigFromCommandLine(argc, argv, first, last, false);
}

Config::Config(std::string file) { loadConfigFromFile(file, false); }

bool Config::existsKey(std::string key) const { return values.find(tolower(key)) != values.end(); }

std::string Config::getValue(std::string key) const {
    std::map<std::string, std::string>::const_iterator it = values.find(tolower(key));
    if (it == values.end()) throw Exception(kModule, __LINE__, missingKeyMessage(key));
    return it->second;
}

double Config::getValueAsDouble(std::string key) const { return toDouble(getValue(key)); }

int Config::getValueAsInt(std::string key) const { return toInt(getValue(key)); }

Matrix Config::getValueAsMatrix(std::string key) const { return Matrix(getValue(key)); }

void Config::setValue(std::string key, std::string value, bool overwrite) {
    if (!overwrite && existsKey(key)) return;
    values[key] = value;
}

void Config::loadConfigFromFile(std::string file, bool overwrite) {
    std::ifstream in(file.c_str());
    if (!in.is_open()) throw Exception(kModule, __LINE__, kMsgCannotOpenFile);

    std::string key;            // key of the last key line (lower-cased)
    std::string value;          // its value with the continuation lines joined so far
    bool stored = false;        // whether the last key line was stored
    bool pending = false;       // value grew by continuation lines not yet written to the store
    // Continuation lines are collected and the joined value is stored once, when the
    // run of continuation lines ends; storing it again after every line would copy a
    // long matrix once per row.
    auto flush = [&]() {
        if (pending) {
            values[key] = value;
            pending = false;
        }
    };

    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::string::size_type eq = line.find('=');
        if (eq == std::string::npos) {
            value += '\n';
            value += trimString(line);
            if (overwrite || stored) pending = true;
            continue;
        }
        flush();
        std::string k = tolower(trimString(line.substr(0, eq)));
        std::string v = trimString(line.substr(eq + 1));
        if (v.empty()) throw Exception(kModule, __LINE__, kNoValue);
        stored = overwrite || !existsKey(k);
        setValue(k, v, overwrite);
        key = k;
        value = v;
    }
    flush();
    // A read error (for example a folder given as the file) is no silent end of file.
    if (in.bad()) throw Exception(kModule, __LINE__, kMsgCannotOpenFile);
}

void Config::loadConfigFromCommandLine(int argc, char** argv, bool overwrite) {
    if (argc < 2) return;
    loadConfigFromCommandLine(argc, argv, 1, argc - 1, overwrite);
}

void Config::loadConfigFromCommandLine(int argc, char** argv, int first, int last, bool overwrite) {
    if (first > last) return;
    // The range must lie inside argv; anything else would read past its end.
    if (argv == nullptr || first < 0 || last >= argc) throw Exception(kModule, __LINE__, kInvalidArgument);
    for (int i = first; i <= last; ++i) {
        if (argv[i] == nullptr) throw Exception(kModule, __LINE__, kInvalidArgument);
        std::string arg(argv[i]);
        std::string::size_type eq = arg.find('=');
        if (eq == std::string::npos || eq < 2 || arg[0] != '-') throw Exception(kModule, __LINE__, kInvalidArgument);
        std::string v = arg.substr(eq + 1);
        if (v.empty()) throw Exception(kModule, __LINE__, kNoValue);
        setValue(tolower(arg.substr(1, eq - 1)), v, overwrite);
    }
}

// ---------------------------------------------------------------------------
// XMLElement

XMLElement::XMLElement(std::string tag, std::string value) : tag(tag), value(value) {}

XMLElement::~XMLElement() {
    for (XMLElement* child : children) delete child;
}

void XMLElement::setTag(std::string t) { tag = t; }

std::string XMLElement::getTag() const { return tag; }

void XMLElement::setValue(std::string v) { value = v; }

std::string XMLElement::getValue() const { return value; }

std::vector<XMLElement*> XMLElement::getChildElements() const { return children; }

XMLElement* XMLElement::getChildElement(std::string t) const {
    for (XMLElement* child : children) {
        if (child->tag == t) return child;
    }
    return nullptr;
}

void XMLElement::addChildElement(XMLElement* child) {
    // A null pointer is no element; keeping it would break every walk of the tree.
    if (child != nullptr) children.push_back(child);
}

// ---------------------------------------------------------------------------
// XMLConfig

const unsigned XMLConfig::MAX_DEPTH;

XMLConfig::XMLConfig(std::string file) : root(nullptr) {
    std::ifstream in(file.c_str());
    if (!in.is_open()) throw Exception(kModule, __LINE__, kMsgCannotOpenFile);
    // One blank between lines keeps the entries of a value written over several
    // lines apart; trimming removes it again at the ends of values and tags.
    std::string text, line;
    bool firstLine = true;
    while (std::getline(in, line)) {
        if (!firstLine) text += ' ';
        text += line;
        firstLine = false;
    }
    if (in.bad()) throw Exception(kModule, __LINE__, kMsgCannotOpenFile);
    root = parseXML(text, nullptr);
}

XMLConfig::~XMLConfig() { delete root; }

XMLElement* XMLConfig::getDocumentRoot() const { return root; }

XMLElement* XMLConfig::parseXML(std::string text, XMLElement* parent) {
    if (parent != nullptr) {
        parseLevel(text, parent, 1);
        return parent;
    }
    std::vector<XMLItem> items = splitLevel(text);
    // The document level holds exactly one element; no item, a bare text or a
    // second item is no document.
    if (items.size() != 1 || items[0].tag.empty()) throw Exception(kModule, __LINE__, kXmlParse);
    std::unique_ptr<XMLElement> newRoot(new XMLElement(items[0].tag, ""));
    parseLevel(items[0].inner, newRoot.get(), 1);
    return newRoot.release();
}

std::vector<std::pair<std::string, std::string> > XMLConfig::splitXML(std::string text) {
    std::vector<std::pair<std::string, std::string> > result;
    for (const XMLItem& item : splitLevel(text)) result.emplace_back(item.tag, std::string(item.inner));
    return result;
}

}  // namespace tarvex
