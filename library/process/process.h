// The common interface of every stochastic model of the library and of the
// single-class trace.
//
// A Process is handled by the front ends, the plotter and the model factory
// through this one interface: it is loaded and saved, summarised, asked for its
// raw moments, lag-1 joint moments E[X_k^i X_(k+1)^j] and autocorrelations,
// its density and distribution functions and its log-likelihood, and it draws
// values. Models are heap objects destroyed through a Process*.
//
// Besides the interface this header holds the kind codes (process_type), the
// file form selector (format) and the two value types that the interface
// returns (Distribution, DistStats).
//
// Model files in XML form share one envelope: the declaration line
// <?xml version="1.0"?>, the line <tarvex>, the model's element and the line
// </tarvex>. The key/value form (FORMAT_INI) is written without anything
// around it. saveModelFile builds the complete text first and replaces the
// file only when all of it was written (writeFileAtomic), so neither a form
// that a model refuses nor a failed write destroys an existing file.
//
// The plumbing every model shares lives here as well, so that a model class
// only adds what is its own:
//   - the protected constructor Process(kind, name) sets the kind code and
//     the type name;
//   - loadModelFile / saveModelFile read and write a model file in either
//     form (load(file, f) and save(file, f) of a model are one call each);
//   - xmlValues / xmlSquareMatrix read the numbers of an XML element's text,
//     xmlModelRoot / xmlModelElement find the model's element in the envelope,
//     warnXmlChildren warns of the children of an element that its reader
//     does not read;
//   - requireRandomInitialised is the check before drawing a variate, with
//     the message kMsgInitRandomFirst.
#ifndef TARVEX_PROCESS_H
#define TARVEX_PROCESS_H

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/matrix.h"

namespace tarvex {

class Config;
class Trace;
class XMLConfig;
class XMLElement;

// What getNextRandomVariate of every drawing model throws before
// initRandomNumberGeneration (see Process::requireRandomInitialised).
inline constexpr const char* kMsgInitRandomFirst = "Initialize Random Number Generation first.";

// The kind of a Process. PROCESS_XML names no class: the plotter uses it for a
// model file in XML form whose element decides the kind.
enum process_type {
    PROCESS_MAP = 0,
    PROCESS_MEP = 1,
    PROCESS_CPH = 2,
    PROCESS_ARIMA = 3,
    PROCESS_ARTA = 4,
    PROCESS_TRACE = 5,
    PROCESS_DIST = 6,
    PROCESS_CHEP = 7,
    PROCESS_CAPP = 8,
    PROCESS_XML = 9
};

// The file form of load, save and toString: key/value text read through
// Config, or XML. A Trace ignores it.
enum format { FORMAT_INI = 0, FORMAT_XML = 1 };

// Points (x, y) of the density, the distribution function and its complement
// 1 - F, as computed by computeDistribution.
struct Distribution {
    std::vector<std::pair<double, double> > pdf;
    std::vector<std::pair<double, double> > cdf;
    std::vector<std::pair<double, double> > ccdf;
};

// Summary figures of a univariate distribution. The scalar fields stay 0 where
// a family does not compute them; kurtosis is the excess kurtosis; moments[k-1]
// is the raw moment E[X^k].
struct DistStats {
    double mean = 0.0;
    double variance = 0.0;
    double skewness = 0.0;
    double cv = 0.0;
    double kurtosis = 0.0;
    std::vector<double> moments;
};

class Process {
public:
    virtual ~Process();

    // A short description, at least the type name.
    virtual std::string getProcessDescription() = 0;
    // Replaces the parameters by those read from the file.
    virtual void load(std::string file, format f) = 0;
    // Writes the model to the file (XML envelope for FORMAT_XML).
    virtual void save(std::string file, format f) = 0;
    // The model as text in the given form, without the XML envelope.
    virtual std::string toString(format f) = 0;
    // getSummary(m, j, l) with the class's defaults.
    virtual std::string getSummary() = 0;
    // Moments up to order m, joint moments up to order j, autocorrelations up
    // to lag l, and whatever else the class reports.
    virtual std::string getSummary(unsigned int m, unsigned int j, unsigned int l) = 0;
    // Raw moments of orders from to to.
    virtual std::vector<double> getMoments(unsigned int from, unsigned int to) const = 0;
    // Lag-1 joint moments E[X_k^i X_(k+1)^j] for i, j from from to to.
    virtual Matrix getJointMoments(unsigned int from, unsigned int to) const = 0;
    // Autocorrelations at the lags from to to.
    virtual std::vector<double> getAutocorrelations(unsigned int from, unsigned int to) const = 0;
    // Density, distribution and complementary distribution over [lo, hi].
    virtual Distribution computeDistribution(double lo, double hi) = 0;
    virtual double evalCDF(double x) = 0;
    virtual double evalCCDF(double x) = 0;
    virtual double evalPDF(double x) = 0;
    // Log-likelihood of the trace under the model.
    virtual double computeLikelihood(Trace* t) = 0;
    // Prepares drawing (seeding, or for a trace a restart at its first value).
    virtual void initRandomNumberGeneration(unsigned int seed) = 0;
    // The next drawn value; before initRandomNumberGeneration every drawing
    // class throws "Initialize Random Number Generation first.".
    virtual double getNextRandomVariate() = 0;

    process_type getProcessType() const;
    std::string getProcessTypeString() const;

    // Draws a new trace; the caller owns and deletes it.
    //   mode 1: exactly count values;
    //   mode 2: until the running sum reaches or passes horizon (the value
    //           that reaches it stays in the trace);
    //   mode 0: until both limits are reached;
    //   any other mode: an empty trace (after seeding).
    // Drawing with a horizon stops with an Exception when a million draws in a
    // row have not brought the sum above its highest value so far (values of
    // 0, negative ones, or zero-mean ones that only swing the sum about), or
    // when the horizon is +infinity, instead of filling memory for ever. A
    // request whose values cannot fit in memory is refused with "The requested
    // trace does not fit in memory.": before drawing, a count beyond the
    // limit or a horizon that needs more values than that at the model's mean
    // (getMoments(1, 1), when finite and positive); while drawing, a trace
    // that reaches the limit. The limit is the machine's memory (or the
    // process's address-space limit) over three doubles per value. The
    // values of a count are held in one block reserved for exactly that
    // many and handed to the trace without a copy (8 bytes a value); values
    // drawn towards a horizon beyond that grow the block by doubling. A
    // failure of the model's drawing propagates.
    Trace* simulate(int mode, unsigned int count, double horizon, unsigned int seed);

protected:
    // Every model names its kind: the code returned by getProcessType and
    // the type name returned by getProcessTypeString ("MAP", "CPH", ...).
    Process(process_type kind, std::string name);

    // Writes a model file: toString(f) wrapped in the XML envelope for
    // FORMAT_XML, unchanged for FORMAT_INI. The text is built first; only then
    // it replaces the file, as a whole (writeFileAtomic). A file that cannot
    // be written throws "Cannot write the file "NAME": REASON." (the system's
    // cause, misc_file.h's cannotWriteMessage) from the given module and
    // leaves the previous file as it was.
    void saveModelFile(const std::string& file, format f, const std::string& module);

    // Reads a model file, the one dispatch by form behind load(file, f):
    // FORMAT_INI reads the file as a parameter file into a Config and hands
    // it to fromIni, FORMAT_XML reads it as an XML document into an XMLConfig
    // and hands it to fromXml; any other form throws `unsupported` from the
    // given module. The readers' own failures ("Cannot open file.", "XML
    // parse error.") pass through. A model calls it as
    //   loadModelFile(file, f, kModule, kUnsupportedFormat,
    //                 [this](Config* c) { load(c); },
    //                 [this](XMLConfig* x) { load(x); });
    static void loadModelFile(const std::string& file, format f, const std::string& module,
                              const std::string& unsupported, const std::function<void(Config*)>& fromIni,
                              const std::function<void(XMLConfig*)>& fromXml);

    // The check at the start of getNextRandomVariate: throws
    // "Initialize Random Number Generation first." from the given module at
    // the caller's line (pass __LINE__) unless initRandomNumberGeneration has
    // run and `ready` holds. A model that draws from a generator of its own
    // passes whether it has one (rng != nullptr).
    void requireRandomInitialised(const std::string& module, int line, bool ready = true) const;

    process_type type;
    std::string typeName;
    bool randomInitialised;
};

// Readers of the numbers in an XML element's text (model files keep vectors
// and matrices as blank-separated numbers; XMLConfig joins the lines of a
// text with blanks).

// The text of an element that holds a value (a number, a list, a matrix, a
// keyword): an element inside it is refused, as no value of a model file
// holds one, naming both ("The value of ar holds the element x.", module
// process), not read as the text around it.
const std::string& xmlText(const XMLElement& element);

// The numbers of the element's text (xmlText) in their order, each piece
// between blanks read as modelNumbers reads it (refused when it is not a
// number, naming the element's tag); an empty text gives none.
std::vector<double> xmlValues(const XMLElement& element);

// The n x n matrix of an element text of n * n numbers (each entry as
// xmlValues reads it), row by row, with n = floor(sqrt(count)); a count that is not a square fails with "Invalid
// matrix dimensions." from the matrix constructor, and so do lines of the
// text that hold different numbers of entries, or all hold the same number
// other than n (rows that could only fill the matrix shifted or out of
// place); lines without entries are skipped, and a matrix written on one
// line, or one entry per line, is read as before.
Matrix xmlSquareMatrix(const XMLElement& element);

// Readers of the numbers of a model file, in XML form (element texts) or as
// a parameter file (values of keys). A word where a model file holds a
// number makes it another model than the one written, so an entry that is
// not wholly a number (white space around it aside; "1,5", "3x", "nan" and
// "inf" are not numbers) is refused, not read as its leading number or 0:
// "The entry 'abc' of d0 is not a number." (module process), `what` naming
// the element or key; an entry that must be an integer (an optional sign
// and digits) is refused with "... is not a whole number.", and an entry
// beyond the range of double or int with "... is not within the range of
// numbers." or "... of whole numbers." (not taken as the bound). A long entry is
// quoted by its first 40 characters, control characters as escapes ("\t").
// The values of accepted entries are those of toDouble and toInt.

// The text of such a refusal: "The entry '<entry>' <place> is not <kind>.",
// the entry quoted as above; `place` as "of d0" above, or "on line 7 of
// m.d0_out" where a reader of a file of lines refuses an entry in the same
// words (kind "a number", "within the range of numbers").
std::string entryRefusal(std::string_view entry, const std::string& place, const std::string& kind);

// The number of a text that must be one number; an empty text is refused
// ("The value of mean holds no number.").
double modelNumber(std::string_view text, const std::string& what);
// The same for an integer.
int modelInteger(std::string_view text, const std::string& what);
// The numbers between the blanks of a text, in their order; an empty text
// gives none.
std::vector<double> modelNumbers(std::string_view text, const std::string& what);
std::vector<int> modelIntegers(std::string_view text, const std::string& what);
// The matrix of a text with its rows on lines, as Matrix(text) reads it,
// once every piece between blanks and line ends is found to be a number.
Matrix modelMatrix(std::string_view text, const std::string& what);

// What a model reader takes from an element of a model file in XML form.
// Each reader names the children it reads (`read`; of a tag given more than
// once the first is read) and those it knows and leaves unread (`passed`:
// what its writer adds for information only, such as the phase count
// "states"). warnXmlChildren writes one warning (libtarvex_warning, without
// file and line) for each tag of a child that is in neither list, "The
// element rate of expodist is not read.", and for each tag of `read` given
// more than once, "The element ar of arima is given twice; the first is
// used." ("3 times", ...); each tag is named once, in the order of its first
// occurrence, by its first 40 characters with control characters as
// escapes. Where the element holds alternatives of which one is read (the
// family element of a dist, the model element under the root), `used` names
// that one (it is then the one tag of `read`), and the warning of each child
// not read adds "; expodist is used". A reader calls it before it reads the
// element, so that the warnings also stand before a refusal of the element.
void warnXmlChildren(const XMLElement& element, std::initializer_list<std::string_view> read,
                     std::initializer_list<std::string_view> passed = {}, std::string_view used = {});

// The envelope of a model file in XML form, as the readers check it.

// The document's root when it is the element <tarvex>; null when the
// document is null, has no root or its root is another element.
XMLElement* xmlModelRoot(const XMLConfig* document);

// The first child `tag` of that root (the model's element); null when
// xmlModelRoot is null or the root has no such child. Each reader throws its
// own message from its own module on null. When the element is found, the
// root's children are checked first (warnXmlChildren): `tag` is the model
// read, every other child (another model, anything else) is not read,
// except the elements of `passed` (a type-1 CHEP is written as a chep
// element and the capp element of the same process).
XMLElement* xmlModelElement(const XMLConfig* document, const std::string& tag,
                            std::initializer_list<std::string_view> passed = {});

}  // namespace tarvex

#endif
