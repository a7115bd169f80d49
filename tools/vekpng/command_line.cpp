/*
 * Walks the arguments once from left to right, handing each option's value to the take function of
 * its table row and collecting the rest as operands. The first failure ends the walk, so rows met
 * before it have already taken their values.
 */
#include "command_line.h"

#include <cstdint>
#include <set>

namespace vekcli {
namespace {

const OptionSpec* Find(const std::vector<OptionSpec>& specs, const std::string& name) {
    for (const OptionSpec& option : specs)
        for (const std::string& n : option.names)
            if (n == name) return &option;
    return nullptr;
}

bool LooksLikeOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

}  // namespace

std::string ParseOptions(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                         std::vector<std::string>& operands) {
    operands.clear();
    // Keyed by row, not by spelling, so "-j 2 --jobs 3" counts as one option given twice.
    std::set<const OptionSpec*> given;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || !LooksLikeOption(arg)) {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" for the long names only: a short name's "=" is its value's.
        const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        // Without "=" equals is npos and the whole argument is the name, so "-j=4" is looked up as
        // it stands.
        const std::string name = arg.substr(0, equals);
        const OptionSpec* option = Find(specs, name);
        if (!option) return "unknown option " + name;
        std::string value;
        if (option->valueName) {
            if (given.count(option)) return name + " given twice";
            // The next argument is taken whatever it looks like, even "--". "--jobs=" and a
            // missing last value both leave value empty and are refused below.
            if (equals != std::string::npos)
                value = arg.substr(equals + 1);
            else if (i + 1 < args.size())
                value = args[++i];
            if (value.empty()) return name + " needs " + option->valueName;
        } else if (equals != std::string::npos) {
            return name + " takes no value";
        }
        given.insert(option);
        const std::string why = option->take(value);
        if (!why.empty()) return why;
    }
    return std::string();
}

bool ParseCount(const std::string& text, uint32_t limit, uint32_t& value) {
    // Ten digits reach at most 9999999999, so v cannot wrap before the limit check.
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint32_t(c - '0');
    }
    if (v == 0 || v > limit) return false;
    value = uint32_t(v);
    return true;
}

}  // namespace vekcli
