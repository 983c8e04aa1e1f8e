// The library's folders are its layers: a module includes only headers of
// its own group and of the groups below it, so the tree shows what may call
// what. This test reads every source of library/ and holds its includes to
// that order, and checks that every source is built.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kLibrary = TARVEX_LIBRARY_DIR;

// The groups by layer; groups of one layer are independent of each other.
const std::map<std::string, int> kLayers = {{"foundation", 0}, {"process", 1}, {"correlated", 2},
                                            {"mapfit", 2},     {"models", 3},  {"plot", 4}};

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Why a source of group `from` may not include `header` ("group/name.h"),
// or "" when it may.
std::string refusal(const std::string& from, const std::string& header) {
    const std::string::size_type slash = header.find('/');
    if (slash == std::string::npos) return "names no group";
    const std::string to = header.substr(0, slash);
    if (kLayers.count(to) == 0) return "names the unknown group " + to;
    if (to == from) return "";
    if (kLayers.at(to) < kLayers.at(from)) return "";
    return "reaches from " + from + " up or across to " + to;
}

// The quoted includes of a source text.
std::vector<std::string> quotedIncludes(const std::string& text) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_search(line, m, include)) found.push_back(m[1]);
    }
    return found;
}

TEST(LibraryLayout, TheRuleRefusesWhatReachesUpOrAcross) {
    struct Case {
        const char* from;
        const char* header;
        bool allowed;
    };
    const Case cases[] = {
        {"foundation", "foundation/matrix.h", true}, {"process", "foundation/matrix.h", true},
        {"plot", "models/load_process.h", true},     {"foundation", "process/process.h", false},
        {"correlated", "mapfit/ketrel.h", false},     {"mapfit", "correlated/arima.h", false},
        {"process", "models/load_process.h", false}, {"process", "matrix.h", false},
        {"models", "elsewhere/x.h", false},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.from, c.header).empty(), c.allowed) << c.from << " " << c.header;
}

TEST(LibraryLayout, EveryIncludeStaysInItsGroupOrBelow) {
    int sources = 0;
    for (const auto& group : kLayers) {
        const fs::path folder = fs::path(kLibrary) / group.first;
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
            ++sources;
            for (const std::string& header : quotedIncludes(readFile(e.path()))) {
                EXPECT_EQ(refusal(group.first, header), "") << e.path() << " includes " << header;
                EXPECT_TRUE(fs::exists(fs::path(kLibrary) / header)) << e.path() << " includes " << header;
            }
        }
    }
    EXPECT_GT(sources, 0);
}

TEST(LibraryLayout, EverySourceIsInTheListOfItsGroup) {
    const std::string lists = readFile(fs::path(kLibrary) / "CMakeLists.txt");
    for (const fs::directory_entry& top : fs::directory_iterator(kLibrary)) {
        if (top.is_directory()) {
            EXPECT_EQ(kLayers.count(top.path().filename().string()), 1u) << "folder of no group: " << top.path();
            for (const fs::directory_entry& e : fs::directory_iterator(top.path()))
                if (e.path().extension() == ".cpp") {
                    const std::string name = top.path().filename().string() + "/" + e.path().filename().string();
                    EXPECT_NE(lists.find(name), std::string::npos) << name << " is not built";
                }
        } else {
            EXPECT_EQ(top.path().filename(), "CMakeLists.txt") << "source outside the groups: " << top.path();
        }
    }
}

}  // namespace
