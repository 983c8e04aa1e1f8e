#include "process/process.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_file.h"
#include "foundation/misc_string.h"
#include "process/trace.h"

namespace tarvex {

namespace {

const char* const kModule = "process";
const char* const kXmlDeclaration = "<?xml version=\"1.0\"?>\n";
const char* const kXmlRootOpen = "<tarvex>\n";
const char* const kXmlRootClose = "</tarvex>\n";

// Draws in a row that may fail to bring the running sum above its highest
// value so far before drawing towards a time horizon is given up.
const unsigned long kMaxStalledDraws = 1000000UL;

const char* const kTooManyValues = "The requested trace does not fit in memory.";

// Most values a drawn trace can hold. Room for a count is reserved at once,
// but the values drawn towards a horizon (beyond a count, or without one)
// grow by doubling, and while they do the trace may need three times its
// values at once (the old and the new block); that must fit in the machine's
// memory (and in the address space the process may use, when that is
// limited). The same limit holds for a count.
double maxTraceValues() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Without an answer, 2^48 bytes: more than any machine the library runs on.
    double bytes = pages > 0 && pageSize > 0 ? double(pages) * double(pageSize) : 281474976710656.0;
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && double(limit.rlim_cur) < bytes)
        bytes = double(limit.rlim_cur);
    return bytes / (3.0 * sizeof(double));
}

// The model's mean when it has a finite positive one, else 0. A model whose
// moments cannot be computed is left to the check while drawing.
double positiveMean(const Process& model) {
    try {
        const std::vector<double> m = model.getMoments(1, 1);
        if (!m.empty() && m[0] > 0 && std::isfinite(m[0])) return m[0];
    } catch (const Exception&) {
    }
    return 0.0;
}

}  // namespace

Process::Process(process_type kind, std::string name)
    : type(kind), typeName(std::move(name)), randomInitialised(false) {}

Process::~Process() {}

process_type Process::getProcessType() const { return type; }

std::string Process::getProcessTypeString() const { return typeName; }

Trace* Process::simulate(int mode, unsigned int count, double horizon, unsigned int seed) {
    initRandomNumberGeneration(seed);

    const bool byCount = (mode == 0 || mode == 1);
    const bool byHorizon = (mode == 0 || mode == 2);
    // A horizon of +infinity is never reached by a finite sum.
    if (byHorizon && std::isinf(horizon) && horizon > 0)
        throw Exception(kModule, __LINE__, "Invalid time horizon.");
    // Requests that cannot fit in memory are refused before drawing: a count
    // beyond the limit, or a horizon that the model's mean reaches only after
    // more values than that (on average). The limit is also kept while
    // drawing, for models without a usable mean.
    const double maxValues = maxTraceValues();
    if (byCount && double(count) > maxValues) throw Exception(kModule, __LINE__, kTooManyValues);
    if (byHorizon && horizon > 0) {
        const double mean = positiveMean(*this);
        if (mean > 0 && !(horizon / mean <= maxValues)) throw Exception(kModule, __LINE__, kTooManyValues);
    }

    // The values are drawn into one block, reserved for a known count so that
    // they are neither copied nor given room beyond it, and handed to the
    // trace without a copy.
    std::vector<double> values;
    if (byCount) values.reserve(count);
    unsigned int drawn = 0;
    double sum = 0.0;
    // The highest running sum so far. A sum that only moves up and down
    // around a level (zero-mean values, or values of 0) never gets nearer to
    // the horizon, so progress means a new highest sum, not merely a step up.
    double highest = 0.0;
    unsigned long stalled = 0;
    while ((byCount && drawn < count) || (byHorizon && horizon > sum)) {
        const bool countStillOpen = byCount && drawn < count;
        if (double(drawn) >= maxValues) throw Exception(kModule, __LINE__, kTooManyValues);
        const double x = getNextRandomVariate();
        values.push_back(x);
        ++drawn;
        sum += x;
        const bool newHighest = sum > highest;
        if (newHighest) highest = sum;
        // Only draws made for the horizon alone can run for ever.
        if (!countStillOpen && !newHighest) {
            if (++stalled >= kMaxStalledDraws)
                throw Exception(kModule, __LINE__,
                                "Simulation does not advance towards the time horizon.");
        } else {
            stalled = 0;
        }
    }
    return new Trace(std::move(values));
}

void Process::saveModelFile(const std::string& file, format f, const std::string& module) {
    // Build everything first: a refused form must not touch the file.
    std::string text;
    if (f == FORMAT_XML) {
        text = kXmlDeclaration;
        text += kXmlRootOpen;
        text += toString(f);
        text += kXmlRootClose;
    } else {
        text = toString(f);
    }
    writeFileOrThrow(file, text, module, __LINE__);
}

void Process::loadModelFile(const std::string& file, format f, const std::string& module,
                            const std::string& unsupported, const std::function<void(Config*)>& fromIni,
                            const std::function<void(XMLConfig*)>& fromXml) {
    if (f == FORMAT_INI) {
        Config config(file);
        fromIni(&config);
    } else if (f == FORMAT_XML) {
        XMLConfig document(file);
        fromXml(&document);
    } else {
        throw Exception(module, __LINE__, unsupported);
    }
}

void Process::requireRandomInitialised(const std::string& module, int line, bool ready) const {
    if (!randomInitialised || !ready) throw Exception(module, line, kMsgInitRandomFirst);
}

namespace {

// Most characters of an entry that a refusal quotes.
const std::size_t kQuotedEntry = 40;

// The entry as a refusal quotes it: its first characters, with tabs, line
// ends and other control characters spelled as escapes so that the message
// stays one line.
std::string quote(std::string_view entry) {
    static const char* const kHex = "0123456789abcdef";
    std::string quoted;
    for (char c : entry.substr(0, kQuotedEntry)) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\t') {
            quoted += "\\t";
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (u < 0x20 || u == 0x7f) {
            quoted += "\\x";
            quoted += kHex[u >> 4];
            quoted += kHex[u & 15];
        } else {
            quoted += c;
        }
    }
    if (entry.size() > kQuotedEntry) quoted += "...";
    return quoted;
}

[[noreturn]] void refuseEntry(int line, std::string_view entry, const std::string& what, const char* kind) {
    throw Exception(kModule, line, entryRefusal(entry, "of " + what, kind));
}

// Whether a text holds nothing but white space.
bool blank(std::string_view text) { return isWhiteSpace(text.data(), text.data() + text.size()); }

// A number beyond the range of double reads as the largest double of its
// sign; in a model file it is refused, as it stands for no value of the
// model.
double entryNumber(std::string_view entry, const std::string& what) {
    bool isNumber = false;
    bool textAfter = false;
    bool beyondRange = false;
    const double value = toDouble(entry.data(), entry.data() + entry.size(), &isNumber, &textAfter, &beyondRange);
    if (!isNumber || textAfter) refuseEntry(__LINE__, entry, what, "a number");
    if (beyondRange) refuseEntry(__LINE__, entry, what, "within the range of numbers");
    return value;
}

// An integer beyond the range of int is refused, not taken as its bound: a
// count of 99999999999 phases is no count of 2147483647.
int entryInteger(std::string_view entry, const std::string& what) {
    if (!isWholeInteger(entry.data(), entry.data() + entry.size())) refuseEntry(__LINE__, entry, what, "a whole number");
    errno = 0;
    const long long value = std::strtoll(std::string(entry).c_str(), nullptr, 10);
    if (errno == ERANGE || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        refuseEntry(__LINE__, entry, what, "within the range of whole numbers");
    return static_cast<int>(value);
}

}  // namespace

std::string entryRefusal(std::string_view entry, const std::string& place, const std::string& kind) {
    return "The entry '" + quote(entry) + "' " + place + " is not " + kind + ".";
}

double modelNumber(std::string_view text, const std::string& what) {
    if (blank(text)) throw Exception(kModule, __LINE__, "The value of " + what + " holds no number.");
    return entryNumber(text, what);
}

int modelInteger(std::string_view text, const std::string& what) {
    if (blank(text)) throw Exception(kModule, __LINE__, "The value of " + what + " holds no number.");
    return entryInteger(text, what);
}

std::vector<double> modelNumbers(std::string_view text, const std::string& what) {
    // Read in place: a long value is neither copied nor cut into strings.
    std::vector<double> values;
    values.reserve(countPieces(text, ' '));
    forEachPiece(text, ' ', [&](std::string_view p) { values.push_back(entryNumber(p, what)); });
    return values;
}

std::vector<int> modelIntegers(std::string_view text, const std::string& what) {
    std::vector<int> values;
    forEachPiece(text, ' ', [&](std::string_view p) { values.push_back(entryInteger(p, what)); });
    return values;
}

Matrix modelMatrix(std::string_view text, const std::string& what) {
    // A matrix text has its rows on lines: the entries lie between blanks
    // and line ends. They are checked first, as every entry of a model file
    // is, then read as any matrix text.
    forEachPiece(text, '\n', [&](std::string_view line) {
        forEachPiece(line, ' ', [&](std::string_view p) { (void)entryNumber(p, what); });
    });
    return detail::matrixFromText(text);
}

const std::string& xmlText(const XMLElement& element) {
    const std::vector<XMLElement*> inside = element.getChildElements();
    if (!inside.empty())
        throw Exception(kModule, __LINE__,
                        "The value of " + element.getTag() + " holds the element " + inside.front()->getTag() + ".");
    return element.getValue();
}

std::vector<double> xmlValues(const XMLElement& element) { return modelNumbers(xmlText(element), element.getTag()); }

Matrix xmlSquareMatrix(const XMLElement& element) {
    // Rows of different lengths can only fill the matrix shifted: every line
    // that holds entries must hold as many as the others.
    std::size_t width = 0;
    std::size_t rows = 0;
    (void)xmlText(element);
    for (std::string_view line : element.getValueLines()) {
        const std::size_t entries = countPieces(line, ' ');
        if (entries == 0) continue;
        if (width == 0) width = entries;
        if (entries != width) throw Exception(kModule, __LINE__, kMsgInvalidMatrixDimensions);
        ++rows;
    }
    std::vector<double> values = xmlValues(element);
    // n = floor(sqrt(count)), made exact whatever the rounding of sqrt (also
    // for counts beyond double precision).
    unsigned long n = static_cast<unsigned long>(std::sqrt(static_cast<double>(values.size())));
    while (n > 0 && n * n > values.size()) --n;
    while ((n + 1) * (n + 1) <= values.size()) ++n;
    // Rows of equal length that are not n long fill the matrix out of place
    // too; a matrix on one line and one entry per line are read in order.
    if (rows > 1 && width != 1 && width != n) throw Exception(kModule, __LINE__, kMsgInvalidMatrixDimensions);
    return Matrix(std::move(values), static_cast<unsigned>(n), static_cast<unsigned>(n), true);
}

XMLElement* xmlModelRoot(const XMLConfig* document) {
    XMLElement* root = document == nullptr ? nullptr : document->getDocumentRoot();
    return root != nullptr && root->getTag() == "tarvex" ? root : nullptr;
}

void warnXmlChildren(const XMLElement& element, std::initializer_list<std::string_view> read,
                     std::initializer_list<std::string_view> passed, std::string_view used) {
    const std::vector<XMLElement*> children = element.getChildElements();
    if (children.empty()) return;
    std::vector<std::string> tags;
    tags.reserve(children.size());
    for (const XMLElement* child : children) tags.push_back(child->getTag());
    // How often each tag occurs; a tag is set to 0 once it has been named.
    std::unordered_map<std::string_view, std::size_t> times;
    times.reserve(tags.size());
    for (const std::string& tag : tags) ++times[tag];
    const auto listed = [](std::initializer_list<std::string_view> list, std::string_view tag) {
        return std::find(list.begin(), list.end(), tag) != list.end();
    };
    const std::string parent = quote(element.getTag());
    for (const std::string& tag : tags) {
        std::size_t& count = times[tag];
        if (count == 0) continue;
        const std::size_t n = count;
        count = 0;
        if (listed(read, tag)) {
            if (n > 1)
                libtarvex_warning("The element " + quote(tag) + " of " + parent + " is given " +
                                  (n == 2 ? std::string("twice") : std::to_string(n) + " times") +
                                  "; the first is used.");
        } else if (!listed(passed, tag)) {
            libtarvex_warning("The element " + quote(tag) + " of " + parent + " is not read" +
                              (used.empty() ? std::string() : "; " + quote(used) + " is used") + ".");
        }
    }
}

XMLElement* xmlModelElement(const XMLConfig* document, const std::string& tag,
                            std::initializer_list<std::string_view> passed) {
    XMLElement* root = xmlModelRoot(document);
    if (root == nullptr) return nullptr;
    XMLElement* element = root->getChildElement(tag);
    // Without the model's element the reader's refusal says it all.
    if (element != nullptr) warnXmlChildren(*root, {tag}, passed, tag);
    return element;
}

}  // namespace tarvex
