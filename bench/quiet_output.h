// Standard output sent nowhere while an object lives: the progress and debug
// lines of the fits being measured.
#ifndef TARVEX_BENCH_QUIET_OUTPUT_H
#define TARVEX_BENCH_QUIET_OUTPUT_H

#include <iostream>
#include <sstream>

namespace benchutil {

class QuietOutput {
public:
    QuietOutput() : saved(std::cout.rdbuf(sink.rdbuf())) {}
    ~QuietOutput() { std::cout.rdbuf(saved); }
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

private:
    std::ostringstream sink;
    std::streambuf* saved;
};

}  // namespace benchutil

#endif
