// A plain reading of the XML subset of XMLConfig, written straight from its
// rules with a fresh search of every level's text (time quadratic in the
// nesting, fine for small documents): the reference that the reader is
// compared with in the tests and the fuzz target.
//
// A level's text is first read from its start for the markup that holds
// text of its own: a comment ("<!--" to the first "-->" after it), a
// processing instruction ("<?" to the first "?>" after it), a CDATA section
// ("<![CDATA[" to the first "]]>" after it) and any other declaration ("<!"
// to the first ">" outside quotes and brackets); one without its end is
// refused. Nothing inside them is markup. Then the level is cut repeatedly:
// the first "<" of the rest H (none: H is the level's last text); the first
// ">" of H, which must stand at least two characters after it; the text
// before the "<" is a piece of the level's character data; a CDATA section
// starting at the "<" is a piece of it too, a comment, processing
// instruction or declaration is dropped; otherwise the tag is the text
// between the "<" and the ">", trimmed of blanks (a tag of blanks or holding
// "<" is refused), and the element ends at the close tag "</tag>" found by
// counting the occurrences of "<tag>" and "</tag>" after it that lie
// outside that markup. H goes on after what was cut. An element's value is
// its character data joined and trimmed of blanks; the document level holds
// exactly one element and no text after its last markup.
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

// A comment, processing instruction, declaration or CDATA section of a
// level text: [begin, end), and whether it is a CDATA section.
struct Markup {
    std::string::size_type begin;
    std::string::size_type end;
    bool cdata;
};

inline std::vector<Markup> markupOf(const std::string& text) {
    const std::string::size_type npos = std::string::npos;
    std::vector<Markup> found;
    std::string::size_type p = text.find('<');
    while (p != npos) {
        std::string::size_type end = npos;
        bool cdata = false;
        if (text.compare(p, 4, "<!--") == 0) {
            const std::string::size_type q = text.find("-->", p + 4);
            if (q != npos) end = q + 3;
        } else if (text.compare(p, 9, "<![CDATA[") == 0) {
            const std::string::size_type q = text.find("]]>", p + 9);
            if (q != npos) end = q + 3;
            cdata = true;
        } else if (text.compare(p, 2, "<?") == 0) {
            const std::string::size_type q = text.find("?>", p + 2);
            if (q != npos) end = q + 2;
        } else if (text.compare(p, 2, "<!") == 0) {
            char quote = 0;
            int brackets = 0;
            for (std::string::size_type i = p + 2; i < text.size() && end == npos; ++i) {
                const char c = text[i];
                if (quote != 0)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '[')
                    ++brackets;
                else if (c == ']')
                    brackets = brackets > 0 ? brackets - 1 : 0;
                else if (c == '>' && brackets == 0)
                    end = i + 1;
            }
        } else {
            p = text.find('<', p + 1);
            continue;
        }
        if (end == npos) throw ParseError();
        found.push_back(Markup{p, end, cdata});
        p = text.find('<', end);
    }
    return found;
}

inline Level split(const std::string& text) {
    const std::string::size_type npos = std::string::npos;
    const std::vector<Markup> markup = markupOf(text);
    auto startingAt = [&](std::string::size_type at) -> const Markup* {
        for (const Markup& m : markup)
            if (m.begin == at) return &m;
        return nullptr;
    };
    auto inside = [&](std::string::size_type at) {
        for (const Markup& m : markup)
            if (m.begin <= at && at < m.end) return true;
        return false;
    };
    // The first occurrence of s at or after from that lies outside the markup.
    auto findOutside = [&](const std::string& s, std::string::size_type from) {
        std::string::size_type at = text.find(s, from);
        while (at != npos && inside(at)) at = text.find(s, at + 1);
        return at;
    };
    Level level;
    std::string::size_type p = 0;
    while (p < text.size()) {
        const std::string::size_type lt = text.find('<', p);
        if (lt == npos) {
            level.text += text.substr(p);
            level.tail = text.substr(p);
            break;
        }
        const std::string::size_type gt = text.find('>', p);
        if (gt == npos || gt < lt + 2) throw ParseError();
        level.text += text.substr(p, lt - p);
        if (const Markup* m = startingAt(lt)) {
            if (m->cdata) level.text += text.substr(lt + 9, m->end - 3 - (lt + 9));
            p = m->end;
            continue;
        }
        const std::string tag = trim(text.substr(lt + 1, gt - lt - 1));
        if (tag.empty() || tag.find('<') != npos) throw ParseError();
        const std::string close = "</" + tag + ">", open = "<" + tag + ">";
        std::string::size_type search = gt + 1, found = npos;
        long depth = 1;
        while (depth > 0) {
            found = findOutside(close, search);
            if (found == npos) throw ParseError();
            // Every open tag from the search start to this close tag adds a level.
            for (std::string::size_type o = findOutside(open, search); o != npos && o < found;
                 o = findOutside(open, o + 1))
                ++depth;
            --depth;
            search = found + close.size();
        }
        level.elements.emplace_back(tag, trim(text.substr(gt + 1, found - gt - 1)));
        p = found + close.size();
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
