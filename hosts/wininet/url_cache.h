// The stand-in's Internet cache: one file per URL in a directory of its own,
// named by a hash of the URL and starting with the URL itself, so that two
// URLs of one hash never serve each other's data. An entry is written under
// a temporary name and renamed into place only when complete, so a
// half-finished download is never served.
//
// Settings (environment; the driver itself reads none):
//   VEKWININET_CACHE_DIR  the cache directory; default
//                         $XDG_CACHE_HOME/vekwininet or ~/.cache/vekwininet
#pragma once

#include <cstdint>
#include <string>

namespace wininet {

// An open cached copy: the data are the bytes from `dataStart` to the end.
struct CachedCopy {
    int fd = -1;
    uint64_t dataStart = 0;
    uint64_t size = 0;
};

// The cache directory, made (owner only) when missing; empty when there is
// none to be had.
std::string CacheDirectory();

// Opens the cached copy of `url`; false when it is not cached.
bool CacheOpen(const std::string& url, CachedCopy& copy);

// An entry being written: the URL header is in place, the data follow.
struct CacheWriter {
    int fd = -1;
    std::string temporaryPath;
    std::string finalPath;
};

bool CacheBegin(const std::string& url, CacheWriter& writer);
// Complete: the entry replaces any older one at once. Failed: the partial
// entry goes.
bool CacheCommit(CacheWriter& writer);
void CacheAbandon(CacheWriter& writer);

}  // namespace wininet
