// A plain reading of the XML subset of XMLConfig, written straight from its
// rules with a fresh search of every level's text (time quadratic in the
// nesting, fine for small documents): the reference that the reader is
// compared with in the tests and the fuzz target.
//
// One level of a text H is cut repeatedly: the first "<" of H (none: H is the
// level's text item); the first ">" of H, which must stand at least two
// characters after it; a declaration or comment ("<?" or "<!") is dropped up
// to that ">"; otherwise the tag is the text between them, trimmed of blanks
// (a tag holding "<" is refused), and the element ends at the close tag
// "</tag>" found by counting the occurrences of "<tag>" and "</tag>" after
// it. H goes on after the close tag, trimmed of blanks.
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

// (tag, inner text) pairs of one level; an empty tag marks the text item.
inline std::vector<std::pair<std::string, std::string> > split(const std::string& text) {
    std::vector<std::pair<std::string, std::string> > items;
    std::string h = text;
    while (!h.empty()) {
        const std::string::size_type lt = h.find('<');
        if (lt == std::string::npos) {
            items.emplace_back(std::string(), h);
            break;
        }
        const std::string::size_type gt = h.find('>');
        if (gt == std::string::npos || gt < lt + 2) throw ParseError();
        if (h[lt + 1] == '?' || h[lt + 1] == '!') {
            h = trim(h.substr(gt + 1));
            continue;
        }
        const std::string tag = trim(h.substr(lt + 1, gt - lt - 1));
        if (tag.find('<') != std::string::npos) throw ParseError();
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
        items.emplace_back(tag, trim(h.substr(gt + 1, found - gt - 1)));
        h = trim(h.substr(found + close.size()));
    }
    return items;
}

inline void parseInto(const std::string& text, Node& parent, unsigned depth, unsigned maxDepth) {
    for (const auto& item : split(text)) {
        if (item.first.empty()) {
            parent.value = item.second;
            continue;
        }
        if (depth >= maxDepth) throw ParseError();
        Node child{item.first, std::string(), {}};
        parseInto(item.second, child, depth + 1, maxDepth);
        parent.children.push_back(std::move(child));
    }
}

// The document's root element; ParseError for a text outside the subset.
inline Node parseDocument(const std::string& text, unsigned maxDepth) {
    const auto items = split(text);
    if (items.size() != 1 || items[0].first.empty()) throw ParseError();
    Node root{items[0].first, std::string(), {}};
    parseInto(items[0].second, root, 1, maxDepth);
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
