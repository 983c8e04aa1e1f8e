// Configuration readers: the key/value parameter store with its two text
// grammars (command-line arguments and parameter files), and the small XML
// reader behind the model files.
//
// Config holds text values under case-insensitive keys. It is filled from
// arguments of the form "-key=value", from files of "key = value" lines (a line
// without "=" continues the value of the key line above it with a newline, so
// a matrix can be written one row per line), or key by key by the code.
// Values are read back as text, double, int or Matrix. In a parameter file
// a tab reads as a blank: blanks and tabs alike stand around the "=", at the
// ends of lines (trimmed away) and between the entries of a matrix.
//
// XMLConfig reads a restricted subset of XML: plain elements without
// attributes, nested to a bounded depth, with text content; comments
// ("<!--" to the first "-->"), processing instructions and the XML
// declaration ("<?" to the first "?>") and other declarations ("<!" to the
// first ">" outside quoted literals and the brackets of an internal subset)
// are dropped, whatever stands inside them, and a CDATA section
// ("<![CDATA[" to the first "]]>") is text; one that does not end is
// "XML parse error.". Nothing inside these is markup. The reader builds a
// tree of XMLElement nodes (tag, owned children, text value) that the model
// loaders walk by tag. An element's text is all its character data in
// document order (the text around its child elements, comments and
// declarations, and the content of its CDATA sections), joined without
// anything between the pieces and trimmed of blanks: "0.5 <!-- c --> 0.3" is
// "0.5  0.3". Entities and self-closing elements are not supported, and a
// tag holding "<" is refused. An element ends at the close tag found by
// counting the open and close tags of its name after it in the text (not
// those inside comments, declarations and CDATA sections); reading takes
// time linear in the document, however long its lines and deep its nesting.
//
// Lines end with LF or CRLF: the carriage return of a CRLF line end is no
// part of any key, value, tag or text, nor is a UTF-8 byte-order mark at the
// start of a file. Otherwise trimming removes blanks (character 32) only
// (and the tabs of a parameter file, read as blanks); tabs and other
// carriage returns stay part of command-line values, tags and XML texts.
// Every failure throws Exception from module "conf".
#ifndef TARVEX_CONF_H
#define TARVEX_CONF_H

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/matrix.h"

namespace tarvex {

class Config {
public:
    // Empty store.
    Config();
    // Empty store, then the arguments argv[1] to argv[argc - 1] (first occurrence of a key wins).
    Config(int argc, char** argv);
    // Empty store, then the arguments argv[first] to argv[last], both included.
    Config(int argc, char** argv, int first, int last);
    // Empty store, then the key/value lines of a parameter file.
    explicit Config(std::string file);

    // Whether the lower-cased key is present.
    bool existsKey(std::string key) const;
    // The value of the lower-cased key; a missing key throws
    // "Key KEY does not exist." with the key as the caller wrote it.
    std::string getValue(std::string key) const;
    // toDouble / toInt of the value (malformed text gives what the conversion gives, 0 without a number).
    double getValueAsDouble(std::string key) const;
    int getValueAsInt(std::string key) const;
    // The value read as a matrix: rows separated by newlines, entries by blanks.
    Matrix getValueAsMatrix(std::string key) const;

    // Stores value under key exactly as passed when overwrite is true or the
    // lower-cased key is not yet present; otherwise leaves the store unchanged.
    void setValue(std::string key, std::string value, bool overwrite);

    // Adds the key/value lines of a file ("Cannot open file." when it cannot be read).
    void loadConfigFromFile(std::string file, bool overwrite);
    // Adds the arguments argv[1] to argv[argc - 1].
    void loadConfigFromCommandLine(int argc, char** argv, bool overwrite);
    // Adds the arguments argv[first] to argv[last], both included, in this order.
    void loadConfigFromCommandLine(int argc, char** argv, int first, int last, bool overwrite);

private:
    std::map<std::string, std::string> values;
};

class XMLElement {
public:
    // Element without children.
    XMLElement(std::string tag, std::string value);
    // Destroys every child element.
    ~XMLElement();

    // An element owns its children; copying would share or lose them.
    XMLElement(const XMLElement&) = delete;
    XMLElement& operator=(const XMLElement&) = delete;

    void setTag(std::string tag);
    std::string getTag() const;
    // Sets the value; it holds no line ends.
    void setValue(std::string value);
    // Sets the value with the positions of the blanks in it that were line
    // ends in the file (XMLConfig joins the lines of a file with blanks), in
    // increasing order.
    void setValue(std::string value, std::vector<std::string::size_type> lineEnds);
    const std::string& getValue() const;
    // The value cut at the line ends it had in the file, one view into the
    // value per line (the blank of a line end belongs to neither side); the
    // whole value as one piece when it stood on one line or was not read from
    // a file. The views live as long as the value is not changed.
    std::vector<std::string_view> getValueLines() const;

    // A copy of the list of child pointers; the children stay owned by this element.
    std::vector<XMLElement*> getChildElements() const;
    // The first child, in document order, whose tag equals tag exactly; null when there is none.
    XMLElement* getChildElement(std::string tag) const;
    // Appends child; this element owns it from now on (a null pointer is ignored).
    void addChildElement(XMLElement* child);

private:
    std::string tag;
    std::vector<XMLElement*> children;
    std::string value;
    // The positions in value of the blanks that were line ends.
    std::vector<std::string::size_type> lineEnds;
};

class XMLConfig {
public:
    // Elements nested deeper than this (the root counting as level 1) are refused
    // with "XML parse error.", so that hostile documents cannot exhaust the stack.
    static const unsigned MAX_DEPTH = 1000;

    // Reads and parses the file: "Cannot open file." when it cannot be read,
    // "XML parse error." for a text outside the subset (also for a document
    // without any element). The lines are joined with one blank between them;
    // every element value keeps where its line ends were (getValueLines).
    explicit XMLConfig(std::string file);
    // Destroys the element tree.
    ~XMLConfig();

    // The tree is owned by this object; copying would free it twice.
    XMLConfig(const XMLConfig&) = delete;
    XMLConfig& operator=(const XMLConfig&) = delete;

    // The root element (owned by this XMLConfig).
    XMLElement* getDocumentRoot() const;

    // Builds elements from a text. With a parent: the text's elements become
    // new children of parent and its character data, when not empty, its
    // value; parent is returned. With a null parent: the text must hold
    // exactly one element and no text after its last markup, returned as a
    // new root that the caller owns. On failure nothing is added to parent
    // and every element built so far is freed.
    static XMLElement* parseXML(std::string text, XMLElement* parent);
    // Cuts one level of a text into (tag, inner text) pairs in document
    // order; its character data, when not empty, becomes a last pair with an
    // empty tag.
    static std::vector<std::pair<std::string, std::string> > splitXML(std::string text);

private:
    XMLElement* root;
};

}  // namespace tarvex

#endif
