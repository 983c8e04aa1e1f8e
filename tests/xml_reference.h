// A plain reading of the XML subset of XMLConfig, written straight from its
// rules with a fresh search of every level's text (time quadratic in the
// nesting, fine for small documents): the reference that the reader is
// compared with in the tests and the fuzz target.
//
// One level of a text H is cut repeatedly: the first "<" of H (none: the
// rest of H is the level's last text); the first ">" of H, which must stand
// at least two characters after it; the text before the "<" is a piece of
// the level's character data; a CDATA section ("<![CDATA[" up to the first
// "]]>", which must be there) is a piece of it too; a declaration or comment
// ("<?" or "<!") is dropped up to that ">"; otherwise the tag is the text
// between them, trimmed of blanks (a tag of blanks or holding "<" is
// refused), and the element ends at the close tag "</tag>" found by counting
// the occurrences of "<tag>" and "</tag>" after it. H goes on after what was
// cut. An element's
// value is its character data joined and trimmed of blanks; the document
// level holds exactly one element and no text after its last markup.
#ifndef TARVEX_TESTS_XML_REFERENCE_H
#define TARVEX_TESTS_XML_REFERENCE_H

#include <string>
#include <utility>
#include <vector>

namespace xmlref {

struct Node {
    std::string tag;
    std::string value;
    std::vector<Node> children;
};

struct ParseError {};

inline std::string trim(const std::string& s) {
    std::string::size_type b = s.find_first_not_of(' ');
    if (b == std::string::npos) return std::string();
    std::string::size_type e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

// One level: its elements as (tag, inner text) pairs, its character data
// joined, and the text after its last markup.
struct Level {
    std::vector<std::pair<std::string, std::string> > elements;
    std::string text;
    std::string tail;
};

inline Level split(const std::string& text) {
    Level level;
    std::string h = text;
    while (!h.empty()) {
        const std::string::size_type lt = h.find('<');
        if (lt == std::string::npos) {
            level.text += h;
            level.tail = h;
            break;
        }
        const std::string::size_type gt = h.find('>');
        if (gt == std::string::npos || gt < lt + 2) throw ParseError();
        level.text += h.substr(0, lt);
        if (h.compare(lt, 9, "<![CDATA[") == 0) {
            const std::string::size_type close = h.find("]]>", lt + 9);
            if (close == std::string::npos) throw ParseError();
            level.text += h.substr(lt + 9, close - lt - 9);
            h = h.substr(close + 3);
            continue;
        }
        if (h[lt + 1] == '?' || h[lt + 1] == '!') {
            h = h.substr(gt + 1);
            continue;
        }
        const std::string tag = trim(h.substr(lt + 1, gt - lt - 1));
        if (tag.empty() || tag.find('<') != std::string::npos) throw ParseError();
        const std::string close = "</" + tag + ">", open = "<" + tag + ">";
        std::string::size_type search = gt + 1, found = std::string::npos;
        long depth = 1;
        while (depth > 0) {
            found = h.find(close, search);
            if (found == std::string::npos) throw ParseError();
            // Every open tag from the search start to this close tag adds a level.
            for (std::string::size_type o = h.find(open, search); o != std::string::npos && o < found;
                 o = h.find(open, o + 1))
                ++depth;
            --depth;
            search = found + close.size();
        }
        level.elements.emplace_back(tag, trim(h.substr(gt + 1, found - gt - 1)));
        h = h.substr(found + close.size());
    }
    return level;
}

inline void parseInto(const std::string& text, Node& parent, unsigned depth, unsigned maxDepth) {
    const Level level = split(text);
    for (const auto& item : level.elements) {
        if (depth >= maxDepth) throw ParseError();
        Node child{item.first, std::string(), {}};
        parseInto(item.second, child, depth + 1, maxDepth);
        parent.children.push_back(std::move(child));
    }
    if (!trim(level.text).empty()) parent.value = trim(level.text);
}

// The document's root element; ParseError for a text outside the subset.
inline Node parseDocument(const std::string& text, unsigned maxDepth) {
    const Level level = split(text);
    if (level.elements.size() != 1 || !trim(level.tail).empty()) throw ParseError();
    Node root{level.elements[0].first, std::string(), {}};
    parseInto(level.elements[0].second, root, 1, maxDepth);
    return root;
}

// A text that tells two trees apart: tags, values and children, each with its length.
inline std::string describe(const Node& n) {
    std::string s = std::to_string(n.tag.size()) + ":" + n.tag + std::to_string(n.value.size()) + ":" + n.value + "[";
    for (const Node& c : n.children) s += describe(c);
    return s + "]";
}

}  // namespace xmlref

#endif
