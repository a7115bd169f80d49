// One whole download over libcurl into the cache.
//
// https verifies the server's certificate and name as libcurl does by
// default; nothing here turns that off. Only http, https and ftp are
// spoken, redirects included, and at most 10 redirects are followed. A
// connection must be made within 30 seconds, and a transfer that moves no
// byte for 60 seconds is abandoned, so a dead server cannot hold the caller
// for ever while a slow but living one may take as long as it needs.
//
// Settings (environment; the driver itself reads none):
//   VEKWININET_CA_FILE        the certificates to trust instead of the system's
//   VEKWININET_STALL_SECONDS  the 60 seconds above (tests make it short)
#pragma once

#include <string>

namespace wininet {

// Fetches `url` in full and stores it as the URL's cache entry. False, with
// nothing stored, when the transfer fails or the server answers an error.
bool DownloadIntoCache(const std::string& url, const std::string& agent);

}  // namespace wininet
