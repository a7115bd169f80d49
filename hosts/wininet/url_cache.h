// The stand-in's Internet cache: one file per URL in a directory of the
// user's own, named by a hash of the URL and starting with the URL itself,
// so that two URLs of one hash never serve each other's data. The URL is
// kept without its user information (a password in the URL never reaches
// the disk), which is also what names the entry: the server's resource, not
// the credentials it was fetched with. After the URL come the response's
// status and length, which the library reports for the cached copy as for
// the download. An entry is written under a temporary name and renamed into
// place only when complete, so a half-finished download is never served.
//
// The directory is trusted only when it is the user's own: a directory, owned
// by the user, writable by nobody else; each entry only when it is a regular
// file owned by the user. A directory that fails the checks (or a relative
// VEKWININET_CACHE_DIR) is not used at all: downloads then go to private
// temporary files and are never cached, and the library says so once on
// stderr.
//
// Settings (environment; the driver itself reads none):
//   VEKWININET_CACHE_DIR  the cache directory, a full path; default
//                         $XDG_CACHE_HOME/vekpng or ~/.cache/vekpng
#pragma once

#include <cstdint>
#include <string>

namespace wininet {

// What a cached or downloaded copy says of its response.
struct ResponseInfo {
    long status = 0;              // the HTTP status; 0 for ftp
    int64_t contentLength = -1;   // the announced length; -1 when none was
};

// An open copy of a resource: the data are the bytes from `dataStart` to the
// end of the file.
struct CachedCopy {
    int fd = -1;
    uint64_t dataStart = 0;
    uint64_t size = 0;
    ResponseInfo response;
};

// The URL as the cache keeps it: without user information.
std::string CacheKey(const std::string& url);

// Opens the cached copy of `url`; false when it is not cached or the cache
// is not usable.
bool CacheOpen(const std::string& url, CachedCopy& copy);

// Removes the cached copy of `url`; false when there was none.
bool CacheDelete(const std::string& url);

// A copy being written: a file of its own, private to this process (in the
// cache directory when the cache is usable, else an unnamed temporary file).
struct CacheWriter {
    int fd = -1;
    int directory = -1;        // the cache directory, or -1: the copy cannot be cached
    std::string temporaryName; // its name there
    std::string finalName;
    std::string key;
    uint64_t dataStart = 0;    // 0 until the header is written
    ResponseInfo response;     // what the header says
};

// Starts a copy of `url`. False when not even a temporary file can be made.
bool CacheBegin(const std::string& url, CacheWriter& writer);
// Writes the header (once the response is known) or data.
bool CacheWriteHeader(CacheWriter& writer, const ResponseInfo& response);
bool CacheWriteData(CacheWriter& writer, const char* data, size_t bytes);
// Drops what was written so far (a redirect's body), keeping the file.
bool CacheRestart(CacheWriter& writer);
// Ends the copy and opens it for reading into `copy`: put into the cache
// when `keep` says so and the cache is usable, else left private to the
// open descriptor. False when the copy cannot be read back.
bool CacheFinish(CacheWriter& writer, bool keep, CachedCopy& copy);
// Abandons the copy: nothing of it stays.
void CacheAbandon(CacheWriter& writer);

}  // namespace wininet
