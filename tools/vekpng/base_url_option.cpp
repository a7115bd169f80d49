// The "--base URL" option of info and decode: the document's name is then
// resolved against URL by the driver.
#include "commands.h"

namespace vekcli {

namespace {

// The option's failure, or "" when it is well formed (or absent).
std::string Take(std::vector<std::string>& args, BaseUrlOption& option) {
    option = BaseUrlOption();
    size_t i = 0;
    while (i < args.size()) {
        if (args[i] != "--base") {
            ++i;
            continue;
        }
        if (option.given) return "--base given twice";
        if (i + 1 >= args.size() || args[i + 1].empty()) return "--base needs a URL";
        // The tag holds UTF-16; a URL on the command line is ASCII, other
        // characters percent-encoded.
        for (char c : args[i + 1]) {
            if (static_cast<unsigned char>(c) >= 0x80) return "--base must be ASCII (percent-encode other characters)";
            option.url += char16_t(c);
        }
        option.given = true;
        args.erase(args.begin() + std::ptrdiff_t(i), args.begin() + std::ptrdiff_t(i) + 2);
    }
    return std::string();
}

}  // namespace

bool TakeBaseUrl(std::vector<std::string>& args, BaseUrlOption& option) {
    const std::string why = Take(args, option);
    if (why.empty()) return true;
    FailMessage(why);
    return false;
}

}  // namespace vekcli
