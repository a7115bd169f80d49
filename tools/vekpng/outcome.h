// What working on one file gave: the text for standard output, the lines
// for standard error, and whether it went well. Each file's work fills one,
// so that threads working at once never write over each other and every
// result can be written in the order of the command line.
#pragma once

#include <cstdint>
#include <string>

namespace vekcli {

struct Outcome {
    std::string out;
    std::string err;
    bool ok = true;
    // The last failure: the driver's code (0 for a failure of the tool's
    // own) and its text, without the name.
    int32_t code = 0;
    std::string why;
};

// "vekpng: NAME: CODE: text" (the driver's code and its text) or
// "vekpng: NAME: why" ("vekpng: why" for no name), and the outcome is a
// failure.
void Fail(Outcome& outcome, const std::string& name, int32_t code);
void Fail(Outcome& outcome, const std::string& name, const std::string& why);

// Writes the outcome (standard output, then standard error); its exit status.
int Finish(const Outcome& outcome);

}  // namespace vekcli
