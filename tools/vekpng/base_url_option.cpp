// The "--base URL" option of info and decode: the document's name is then
// resolved against URL by the driver.
#include "commands.h"

namespace vekcli {

std::string TakeBaseUrl(std::vector<std::string>& args, bool* given, std::u16string* base) {
    *given = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--base") continue;
        if (*given) return "--base given twice";
        if (i + 1 >= args.size()) return "--base needs a URL";
        const std::string& url = args[i + 1];
        if (url.empty()) return "--base needs a URL";
        base->clear();
        // The tag holds UTF-16; a URL on the command line is ASCII, other
        // characters percent-encoded.
        for (char c : url) {
            if (static_cast<unsigned char>(c) >= 0x80) return "--base must be ASCII (percent-encode other characters)";
            *base += char16_t(c);
        }
        *given = true;
        args.erase(args.begin() + std::ptrdiff_t(i), args.begin() + std::ptrdiff_t(i) + 2);
        --i;
    }
    return std::string();
}

}  // namespace vekcli
