#include "foundation/conf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "foundation/libtarvex_settings.h"
#include "foundation/misc_file.h"
#include "foundation/misc_string.h"

namespace tarvex {

namespace {

const char* const kModule = "conf";
const char* const kNoValue = "No value for key.";
const char* const kInvalidArgument = "Invalid command line parameter.";
const char* const kXmlParse = "XML parse error.";

std::string missingKeyMessage(const std::string& key) { return "Key " + key + " does not exist."; }

typedef std::string_view::size_type size_type;
const size_type npos = std::string_view::npos;

// The whole content of a text file, CRLF line ends read as LF
// (readTextFileWhole): "Cannot open file." when it cannot be opened or read.
std::string readWholeFile(const std::string& file) {
    std::string text;
    if (!readTextFileWhole(file, text)) throw Exception(kModule, __LINE__, kMsgCannotOpenFile);
    return text;
}

std::string_view trimBlanks(std::string_view s) {
    size_type b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return s.substr(b, e - b);
}

size_type findChar(std::string_view text, char c, size_type from, size_type end) {
    if (from >= end) return npos;
    const void* hit = std::memchr(text.data() + from, c, end - from);
    return hit == nullptr ? npos : static_cast<size_type>(static_cast<const char*>(hit) - text.data());
}

// A piece of markup that holds text of its own, which is no markup: a
// comment, a processing instruction (the XML declaration is one), another
// declaration ("<!DOCTYPE ...>") or a CDATA section, from its "<" to the end
// of its closing delimiter.
struct Special {
    size_type begin;
    size_type end;
    bool cdata;  // a CDATA section, whose content is text
};

const std::string_view kCommentOpen = "<!--";
const std::string_view kCommentClose = "-->";
const std::string_view kCDataOpen = "<![CDATA[";
const std::string_view kCDataClose = "]]>";
const std::string_view kInstructionClose = "?>";

// The end of the declaration "<!..." whose "<" is at lt: after the first ">"
// that stands outside quoted literals and outside the brackets of an
// internal subset ("<!DOCTYPE r SYSTEM 'a>b' [<!ENTITY e 'x'>]>"); npos when
// there is none.
size_type declarationEnd(std::string_view doc, size_type lt) {
    char quote = 0;
    long brackets = 0;
    for (size_type i = lt + 2; i < doc.size(); ++i) {
        const char c = doc[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            if (brackets > 0) --brackets;
        } else if (c == '>' && brackets == 0) {
            return i + 1;
        }
    }
    return npos;
}

// The comments, processing instructions, declarations and CDATA sections of
// a document, in document order, found in one pass from its start: a
// comment ends at the first "-->" after its "<!--", a processing instruction
// at the first "?>" after its "<?", a CDATA section at the first "]]>" after
// its "<![CDATA[", whatever stands inside; a declaration as declarationEnd
// finds it. One that does not end is "XML parse error.".
std::vector<Special> findSpecials(std::string_view doc) {
    std::vector<Special> specials;
    const size_type n = doc.size();
    for (size_type lt = findChar(doc, '<', 0, n); lt != npos; lt = findChar(doc, '<', lt, n)) {
        size_type end = npos;
        bool cdata = false;
        if (doc.compare(lt, kCommentOpen.size(), kCommentOpen) == 0) {
            const size_type close = doc.find(kCommentClose, lt + kCommentOpen.size());
            if (close != npos) end = close + kCommentClose.size();
        } else if (doc.compare(lt, kCDataOpen.size(), kCDataOpen) == 0) {
            const size_type close = doc.find(kCDataClose, lt + kCDataOpen.size());
            if (close != npos) end = close + kCDataClose.size();
            cdata = true;
        } else if (lt + 1 < n && doc[lt + 1] == '?') {
            const size_type close = doc.find(kInstructionClose, lt + 2);
            if (close != npos) end = close + kInstructionClose.size();
        } else if (lt + 1 < n && doc[lt + 1] == '!') {
            end = declarationEnd(doc, lt);
        } else {
            ++lt;  // the "<" of a tag, or a stray one
            continue;
        }
        if (end == npos) throw Exception(kModule, __LINE__, kXmlParse);
        specials.push_back(Special{lt, end, cdata});
        lt = end;
    }
    return specials;
}

// Where the close tags of the document are, for every tag at once, so that
// matching an element's close tag costs no scan of its content.
//
// An element with tag t is closed by counting the occurrences of "<t>" and
// "</t>" after its open tag: each "<t>" adds a level, each "</t>" removes
// one, and the element ends at the "</t>" that removes its own level. Since a
// tag holds neither "<" nor ">", every such occurrence starts at a "<" that
// is the last one before the next ">" and is the text between them: t for an
// open tag, "/" and t for a close tag. The index lists these occurrences per
// text in document order, and for each of them (lazily, per tag) the
// occurrence at which a count started just before it first falls below its
// start. So deep nesting and long content cost time linear in the document.
//
// The index also holds the document's comments, processing instructions,
// declarations and CDATA sections (findSpecials): nothing inside one of them
// is a tag, so a "<ma>" or "</ar>" in a comment neither opens nor closes an
// element.
class TagIndex {
public:
    explicit TagIndex(std::string_view doc) : doc_(doc), specials_(findSpecials(doc)) {
        // Two passes over the tag positions: count the occurrences of each
        // text, then fill them in, so that no list grows by copying.
        std::vector<std::size_t> counts;
        auto count = [&](std::string_view text) {
            // A new text gets the next number.
            const std::uint32_t id = ids_.emplace(text, static_cast<std::uint32_t>(ids_.size())).first->second;
            if (id == counts.size()) counts.push_back(0);
            ++counts[id];
        };
        forEachTagText([&](size_type, std::string_view text) {
            count(text);
            if (!text.empty() && text[0] == '/') count(text.substr(1));
        });
        start_.assign(ids_.size() + 1, 0);
        for (std::size_t k = 0; k < ids_.size(); ++k) start_[k + 1] = start_[k] + counts[k];
        events_.resize(start_.back());
        std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
        forEachTagText([&](size_type q, std::string_view text) {
            events_[fill[ids_.find(text)->second]++] = std::uint64_t(q) << 1;
            if (!text.empty() && text[0] == '/')
                events_[fill[ids_.find(text.substr(1))->second]++] = (std::uint64_t(q) << 1) | 1;
        });
        ready_.assign(ids_.size(), false);
    }

    // The position of the close tag "</tag>" of an element whose content
    // starts at `from`, counting only tags that start at or after `from` and
    // lie before `end`; npos when the count does not come down there.
    size_type closeOf(std::string_view tag, size_type from, size_type end) {
        const auto found = ids_.find(tag);
        if (found == ids_.end()) return npos;
        const std::uint32_t k = found->second;
        const std::size_t b = start_[k], e = start_[k + 1];
        const std::size_t r =
            static_cast<std::size_t>(std::lower_bound(events_.begin() + b, events_.begin() + e,
                                                      std::uint64_t(from) << 1) - events_.begin());
        if (r == e) return npos;
        if (!ready_[k]) computeDrops(k);
        const std::uint32_t j = drops_[r];
        if (j == kNone) return npos;
        const size_type close = static_cast<size_type>(events_[b + j] >> 1);
        if (close + tag.size() + 3 > end) return npos;
        return close;
    }

    // The comment, processing instruction, declaration or CDATA section
    // that starts at the "<" at lt; null when none does.
    const Special* specialAt(size_type lt) const {
        const auto it = std::lower_bound(specials_.begin(), specials_.end(), lt,
                                         [](const Special& sp, size_type at) { return sp.begin < at; });
        return it != specials_.end() && it->begin == lt ? &*it : nullptr;
    }

private:
    static constexpr std::uint32_t kNone = 0xffffffffu;

    // Calls f(q, text) for every "<" at q outside the specials that is the
    // last one before the next ">", with the text between them; a special
    // counts as markup between them, so no tag text spans one.
    template <class F>
    void forEachTagText(F f) const {
        const size_type n = doc_.size();
        size_type nextLt = findChar(doc_, '<', 0, n), nextGt = findChar(doc_, '>', 0, n);
        size_type lastLt = npos;
        std::size_t special = 0;  // the next special in document order
        while (nextGt != npos) {
            if (nextLt != npos && nextLt < nextGt) {
                if (special < specials_.size() && specials_[special].begin == nextLt) {
                    const size_type after = specials_[special++].end;
                    lastLt = npos;
                    nextLt = findChar(doc_, '<', after, n);
                    nextGt = findChar(doc_, '>', after, n);
                    continue;
                }
                lastLt = nextLt;
                nextLt = findChar(doc_, '<', nextLt + 1, n);
                continue;
            }
            if (lastLt != npos) f(lastLt, doc_.substr(lastLt + 1, nextGt - lastLt - 1));
            lastLt = npos;
            nextGt = findChar(doc_, '>', nextGt + 1, n);
        }
    }

    // For the occurrences [b, e) of text k (s_r = +1 for an open tag, -1 for
    // a close tag), drops_[b + r] becomes the first j >= r - b at which the
    // sum of s from r to j is -1, or kNone. With V[t] the sum of the first t
    // steps this is the first t > r with V[t] < V[r], less one: a next
    // smaller value, found for all r at once from the right with a stack.
    void computeDrops(std::uint32_t k) {
        const std::size_t b = start_[k], e = start_[k + 1];
        if (drops_.size() != events_.size()) drops_.assign(events_.size(), kNone);
        const std::size_t m = e - b;
        long long v = 0;
        for (std::size_t r = 0; r < m; ++r) v += (events_[b + r] & 1) ? -1 : 1;
        std::vector<std::pair<long long, std::uint32_t> > stack;  // (V[t], t), V rising to the top
        for (std::size_t t = m + 1; t-- > 0;) {
            if (t < m) {
                v -= (events_[b + t] & 1) ? -1 : 1;  // now V[t]
                while (!stack.empty() && stack.back().first >= v) stack.pop_back();
                drops_[b + t] = stack.empty() ? kNone : stack.back().second - 1;
            }
            stack.emplace_back(v, static_cast<std::uint32_t>(t));
        }
        ready_[k] = true;
    }

    std::string_view doc_;
    std::vector<Special> specials_;  // in document order
    std::unordered_map<std::string_view, std::uint32_t> ids_;  // the distinct texts, numbered by first appearance
    std::vector<std::size_t> start_;     // occurrences of text k: events_[start_[k] .. start_[k + 1])
    std::vector<std::uint64_t> events_;  // position * 2, + 1 for a close tag, ascending per text
    std::vector<std::uint32_t> drops_;   // see computeDrops, relative to the text's first occurrence
    std::vector<bool> ready_;            // whether drops_ holds the text's values
};

// An element of a level: its tag and inner text. The inner text is a view
// into the document text, so nested levels share one copy of the document
// however deep they go.
struct XMLItem {
    std::string tag;
    std::string_view inner;
};

// One level of a text cut into its parts: the elements in document order;
// the pieces of its character data in document order (the text before,
// between and after the elements, comments and declarations, and the content
// of each CDATA section); and the text after the level's last markup (empty
// when markup ends it).
struct XMLLevel {
    std::vector<XMLItem> elements;
    std::vector<std::string_view> pieces;
    std::string_view tail;
};

// Cuts the level text[begin, end) into its parts.
XMLLevel splitLevel(std::string_view text, size_type begin, size_type end, TagIndex& index) {
    XMLLevel level;
    size_type pos = begin;
    while (pos < end) {
        const size_type lt = findChar(text, '<', pos, end);
        if (lt == npos) {
            level.tail = text.substr(pos, end - pos);
            level.pieces.push_back(level.tail);
            break;
        }
        // The first ">" of the rest, even when it stands before the "<".
        const size_type gt = findChar(text, '>', pos, end);
        if (gt == npos || gt < lt + 2) throw Exception(kModule, __LINE__, kXmlParse);
        if (lt > pos) level.pieces.push_back(text.substr(pos, lt - pos));
        if (const Special* special = index.specialAt(lt)) {
            // A CDATA section is text; a comment, processing instruction or
            // declaration is dropped. Either ends where findSpecials found
            // its end, which lies inside the level: an element's close tag is
            // never inside one.
            if (special->cdata) {
                const size_type from = lt + kCDataOpen.size();
                level.pieces.push_back(text.substr(from, special->end - kCDataClose.size() - from));
            }
            pos = special->end;
            continue;
        }
        const std::string_view tag = trimBlanks(text.substr(lt + 1, gt - lt - 1));
        // A tag of blanks is as empty as "<>", and a "<" inside an open tag
        // is no part of any XML name.
        if (tag.empty() || tag.find('<') != npos) throw Exception(kModule, __LINE__, kXmlParse);
        const size_type close = index.closeOf(tag, gt + 1, end);
        if (close == npos) throw Exception(kModule, __LINE__, kXmlParse);
        level.elements.push_back(XMLItem{std::string(tag), trimBlanks(text.substr(gt + 1, close - gt - 1))});
        pos = close + tag.size() + 3;
    }
    return level;
}

// The character data of a level as one text: its pieces joined in order,
// trimmed of blanks. With `ends` given it receives the positions in that text
// of the blanks that were the document's line ends (`lineEnds`, positions in
// `text`), in increasing order.
std::string levelText(std::string_view text, const XMLLevel& level, const std::vector<size_type>& lineEnds,
                      std::vector<std::string::size_type>* ends) {
    std::string joined;
    std::size_t total = 0;
    for (std::string_view piece : level.pieces) total += piece.size();
    joined.reserve(total);
    std::vector<std::string::size_type> at;
    for (std::string_view piece : level.pieces) {
        const size_type first = static_cast<size_type>(piece.data() - text.data());
        for (auto it = std::lower_bound(lineEnds.begin(), lineEnds.end(), first);
             it != lineEnds.end() && *it < first + piece.size(); ++it)
            at.push_back(joined.size() + (*it - first));
        joined += piece;
    }
    std::string::size_type last = joined.size();
    while (last > 0 && joined[last - 1] == ' ') --last;
    std::string::size_type lead = 0;
    while (lead < last && joined[lead] == ' ') ++lead;
    joined.resize(last);
    joined.erase(0, lead);
    if (ends != nullptr) {
        ends->clear();
        for (std::string::size_type e : at)
            if (e >= lead && e < last) ends->push_back(e - lead);
    }
    return joined;
}

// Builds the children and the value of parent from the level text[begin, end);
// parent lies at nesting level depth (the document root is level 1). The
// value is the level's character data (levelText), set when it is not empty.
// The parent is changed only when the whole text has been parsed, so a
// failure leaves it as it was and frees every element built on the way.
void parseLevel(std::string_view text, size_type begin, size_type end, XMLElement* parent, unsigned depth,
                TagIndex& index, const std::vector<size_type>& lineEnds) {
    const XMLLevel level = splitLevel(text, begin, end, index);
    std::vector<std::unique_ptr<XMLElement> > built;
    built.reserve(level.elements.size());
    for (const XMLItem& item : level.elements) {
        if (depth >= XMLConfig::MAX_DEPTH) throw Exception(kModule, __LINE__, kXmlParse);
        std::unique_ptr<XMLElement> child(new XMLElement(item.tag, ""));
        const size_type innerBegin = static_cast<size_type>(item.inner.data() - text.data());
        parseLevel(text, innerBegin, innerBegin + item.inner.size(), child.get(), depth + 1, index, lineEnds);
        built.push_back(std::move(child));
    }
    std::vector<std::string::size_type> ends;
    std::string value = levelText(text, level, lineEnds, &ends);
    for (std::unique_ptr<XMLElement>& child : built) parent->addChildElement(child.release());
    if (!value.empty()) parent->setValue(std::move(value), std::move(ends));
}

// The root element of a document text, a new element the caller owns;
// lineEnds are the positions of the blanks that were line ends.
XMLElement* parseDocument(std::string_view text, const std::vector<size_type>& lineEnds) {
    TagIndex index(text);
    const XMLLevel level = splitLevel(text, 0, text.size(), index);
    // The document level holds exactly one element and no text after its
    // last markup (text before a markup, as before the root, is dropped).
    if (level.elements.size() != 1 || !trimBlanks(level.tail).empty()) throw Exception(kModule, __LINE__, kXmlParse);
    const XMLItem& item = level.elements.front();
    std::unique_ptr<XMLElement> newRoot(new XMLElement(item.tag, ""));
    const size_type innerBegin = static_cast<size_type>(item.inner.data() - text.data());
    parseLevel(text, innerBegin, innerBegin + item.inner.size(), newRoot.get(), 1, index, lineEnds);
    return newRoot.release();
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

Matrix Config::getValueAsMatrix(std::string key) const {
    // Read from the stored text itself: a long matrix is not copied first.
    std::map<std::string, std::string>::const_iterator it = values.find(tolower(key));
    if (it == values.end()) throw Exception(kModule, __LINE__, missingKeyMessage(key));
    return detail::matrixFromText(it->second);
}

void Config::setValue(std::string key, std::string value, bool overwrite) {
    if (!overwrite && existsKey(key)) return;
    values[key] = value;
}

void Config::loadConfigFromFile(std::string file, bool overwrite) {
    std::string text = readWholeFile(file);
    // A tab reads as a blank: around the "=", at the ends of a line and
    // between the entries of a matrix or a list alike.
    std::replace(text.begin(), text.end(), '\t', ' ');

    std::string key;       // key of the last key line (lower-cased)
    std::string value;     // its value with the continuation lines joined so far
    bool stored = false;   // whether the last key line is stored
    bool pending = false;  // value is to be stored and not yet written to the store
    // A value is written to the store once, when its run of continuation lines
    // ends (at the next key line or the end of the file), and moved there:
    // storing it after every line would copy a long matrix once per row.
    auto flush = [&]() {
        if (pending) {
            values[key] = std::move(value);
            pending = false;
        }
    };

    const std::string_view all(text);
    for (size_type start = 0; start < all.size();) {
        size_type end = all.find('\n', start);
        if (end == npos) end = all.size();
        const std::string_view line = all.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        const size_type eq = line.find('=');
        if (eq == npos) {
            value += '\n';
            value += trimBlanks(line);
            if (overwrite || stored) pending = true;
            continue;
        }
        flush();
        std::string k = tolower(std::string(trimBlanks(line.substr(0, eq))));
        const std::string_view v = trimBlanks(line.substr(eq + 1));
        if (v.empty()) throw Exception(kModule, __LINE__, kNoValue);
        stored = overwrite || !existsKey(k);
        key = std::move(k);
        value.assign(v.data(), v.size());
        pending = stored;
    }
    flush();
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

XMLElement::XMLElement(std::string tag_, std::string value_) : tag(std::move(tag_)), value(std::move(value_)) {}

XMLElement::~XMLElement() {
    for (XMLElement* child : children) delete child;
}

void XMLElement::setTag(std::string t) { tag = std::move(t); }

std::string XMLElement::getTag() const { return tag; }

void XMLElement::setValue(std::string v) {
    value = std::move(v);
    lineEnds.clear();
}

void XMLElement::setValue(std::string v, std::vector<std::string::size_type> ends) {
    value = std::move(v);
    lineEnds = std::move(ends);
}

const std::string& XMLElement::getValue() const { return value; }

std::vector<std::string_view> XMLElement::getValueLines() const {
    const std::string_view all(value);
    std::vector<std::string_view> lines;
    lines.reserve(lineEnds.size() + 1);
    std::string::size_type start = 0;
    for (std::string::size_type end : lineEnds) {
        lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    lines.push_back(all.substr(start));
    return lines;
}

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
    // The lines are joined with one blank between them, which keeps the
    // entries of a value written over several lines apart; trimming removes
    // it again at the ends of values and tags. A newline that ends the last
    // line joins nothing.
    std::string text = readWholeFile(file);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // Where the lines ended, so that a value can be cut into its lines again
    // (the rows of a matrix).
    std::vector<size_type> lineEnds;
    for (size_type i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            text[i] = ' ';
            lineEnds.push_back(i);
        }
    }
    root = parseDocument(text, lineEnds);
}

XMLConfig::~XMLConfig() { delete root; }

XMLElement* XMLConfig::getDocumentRoot() const { return root; }

XMLElement* XMLConfig::parseXML(std::string text, XMLElement* parent) {
    if (parent == nullptr) return parseDocument(text, std::vector<size_type>());
    TagIndex index(text);
    parseLevel(text, 0, text.size(), parent, 1, index, std::vector<size_type>());
    return parent;
}

std::vector<std::pair<std::string, std::string> > XMLConfig::splitXML(std::string text) {
    TagIndex index(text);
    const XMLLevel level = splitLevel(text, 0, text.size(), index);
    std::vector<std::pair<std::string, std::string> > result;
    for (const XMLItem& item : level.elements) result.emplace_back(item.tag, std::string(item.inner));
    std::string value = levelText(text, level, std::vector<size_type>(), nullptr);
    if (!value.empty()) result.emplace_back(std::string(), std::move(value));
    return result;
}

}  // namespace tarvex
