// Reference resolution (RFC 3986, section 5.2): a relative reference made
// absolute against a base URL.
#pragma once

#include <string>

namespace wininet {

// The target of `reference` against `base`. An empty base leaves the
// reference as it is, apart from dot segments when it is absolute. Spaces
// and control characters come out percent-encoded, as the library's
// combination does by default.
std::string CombineUrl(const std::string& base, const std::string& reference);

}  // namespace wininet
