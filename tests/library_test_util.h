// Helpers shared by the tests that link the library: checking the errors it
// raises.
#ifndef TARVEX_TESTS_LIBRARY_TEST_UTIL_H
#define TARVEX_TESTS_LIBRARY_TEST_UTIL_H

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "libtarvex_settings.h"

namespace testutil {

// Fails unless f throws a tarvex::Exception raised in module `file` with
// exactly `message`; fails as well when f throws nothing. Failures are reported
// at the line of the call (the last two parameters default to it).
inline void expectError(const std::function<void()>& f, const std::string& file, const std::string& message,
                        const char* callerFile = __builtin_FILE(), int callerLine = __builtin_LINE()) {
    ::testing::ScopedTrace trace(callerFile, callerLine, "expectError called here");
    try {
        f();
        ADD_FAILURE_AT(callerFile, callerLine) << "no exception, expected \"" << message << "\"";
    } catch (const tarvex::Exception& e) {
        EXPECT_EQ(e.file, file);
        EXPECT_EQ(e.message, message);
    }
}

}  // namespace testutil

#endif
