// One whole download over libcurl, as the library makes it for a URL opened
// on a network session.
//
// https verifies the server's certificate and name as libcurl does by
// default; nothing here turns that off. Only http, https and ftp are
// spoken. At most 10 redirects are followed, as the system library does
// only between http and https, and never from https to anything but https,
// which would hand what was asked for in confidence to a connection without
// it. A connection must be made within
// 30 seconds, and a transfer that moves no byte for 60 seconds is
// abandoned, so a dead server cannot hold the caller for ever while a slow
// but living one may take as long as it needs. ftp is active unless the
// open asks for passive mode, as in the system library.
//
// As the system library does, a response that arrives is handed over
// whatever its status (the caller asks for the status), and so is one whose
// connection closed before its announced length (the caller compares the
// length). What is cached: a complete response of a status that may be kept
// without being told so (200, 203, 204, 300, 301, 404, 405, 410, 414, 501)
// or a complete ftp file, unless the response says "Cache-Control:
// no-store" or the open says INTERNET_FLAG_NO_CACHE_WRITE.
//
// Settings (environment; the driver itself reads none):
//   VEKWININET_CA_FILE        the certificates to trust instead of the system's
//   VEKWININET_STALL_SECONDS  the 60 seconds above (tests make it short)
#pragma once

#include <cstdint>
#include <string>

#include "url_cache.h"

namespace wininet {

constexpr uint32_t FLAG_NO_CACHE_WRITE = 0x04000000u;
constexpr uint32_t FLAG_PASSIVE = 0x08000000u;

// Fetches `url` into `copy` (cached or private, as above). False when no
// response arrived: the server is not there, the transfer failed or broke
// off before its end without announcing a length, a redirect was refused
// or too many, or the resource is larger than 2^31 - 1 bytes.
bool Download(const std::string& url, const std::string& agent, uint32_t flags, CachedCopy& copy);

}  // namespace wininet
