// The options of a command, as a table: each row names an option, says
// whether it takes a value and what becomes of it. A command adds an option
// by adding a row.
//
// Options may stand anywhere among the operands, as "--name value" or
// "--name=value"; each one that takes a value may be given once. "-" alone
// is an operand (standard input or output), and so is everything after "--".
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vekcli {

// The exit status of a command line the tool cannot use.
constexpr int kUsageStatus = 2;

struct OptionSpec {
    std::vector<std::string> names;  // "-r", "--recursive"
    // What the value is, for "NAME needs ..."; null for an option without one.
    const char* valueName = nullptr;
    // Takes the value ("" for an option without one): "" or why it is refused.
    std::function<std::string(const std::string& value)> take;
};

// Splits `args` into options, given to their rows, and operands, in order.
// "" or the usage failure ("--dpi needs a value", "unknown option -x").
std::string ParseOptions(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                         std::vector<std::string>& operands);

// A decimal number from 1 to `limit`; false for anything else.
bool ParseCount(const std::string& text, uint32_t limit, uint32_t& value);

}  // namespace vekcli
