#include "outcome.h"

#include "common/error_text.h"
#include "console.h"

namespace vekcli {

namespace {

void Record(Outcome& outcome, const std::string& name, const std::string& line) {
    outcome.err += "vekpng: " + (name.empty() ? line : name + ": " + line) + "\n";
    outcome.ok = false;
}

}  // namespace

void Fail(Outcome& outcome, const std::string& name, int32_t code) {
    Record(outcome, name, std::to_string(code) + ": " + vekhost::ErrorText(code));
    outcome.code = code;
    outcome.why = vekhost::ErrorText(code);
}

void Fail(Outcome& outcome, const std::string& name, const std::string& why) {
    Record(outcome, name, why);
    outcome.code = 0;
    outcome.why = why;
}

int Finish(const Outcome& outcome) {
    ConsoleOut(outcome.out);
    ConsoleErr(outcome.err);
    return outcome.ok ? 0 : 1;
}

}  // namespace vekcli
