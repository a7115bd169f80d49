// The "--base URL" option of info and decode: the document's name is then
// resolved against URL by the driver.
#include "commands.h"

namespace vekcli {

OptionSpec BaseUrlOptionSpec(BaseUrlOption& option) {
    return {{"--base"}, "a URL", [&option](const std::string& value) {
                // The tag holds UTF-16; a URL on the command line is ASCII, other
                // characters percent-encoded.
                for (char c : value) {
                    if (static_cast<unsigned char>(c) >= 0x80)
                        return std::string("--base must be ASCII (percent-encode other characters)");
                    option.url += char16_t(c);
                }
                option.given = true;
                return std::string();
            }};
}

}  // namespace vekcli
