// What the URL suites know of the loopback servers that loopback_servers.py
// runs around them: their ports, the directory they serve, the log of the
// http requests they answered; and, natively, the stand-in Internet
// library's settings (its cache directory and the certificates it trusts),
// which each test sets afresh.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace urltest {

struct Servers {
    bool present = false;
    std::string state;  // the servers' directory, in this program's file-name form
    int http = 0, https = 0, ftp = 0, stall = 0, dead = 0;
};

const Servers& TheServers();

#define VEK_REQUIRE_SERVERS()                                                                       \
    do {                                                                                            \
        if (!urltest::TheServers().present)                                                         \
            GTEST_SKIP() << "no loopback servers: run this suite through tests/url/loopback_servers.py " \
                            "(ctest does)";                                                         \
    } while (0)

// The PNG files the servers serve under corpus/, kCorpusDir on disk:
// PngSuite when the corpus is beside the tree, else the generated corpus.
// kSamples are three files of it, each 32 pixels wide: 24-bit colour,
// 4-bit palette and 1-bit gray.
constexpr const char* kCorpusDir = VEK_URL_CORPUS_DIR;
constexpr const char* kSamples[3] = {
#if VEK_HAVE_CORPUS
    "basn2c08.png", "basn3p04.png", "basn0g01.png"
#else
    "img-c8-n-32x21.png", "img-p4-n-32x21.png", "img-g1-n-32x21.png"
#endif
};

// Whether the program runs under wine with wine's own Internet library.
constexpr bool kWine =
#ifdef _WIN32
    true;
#else
    false;
#endif

// "scheme://127.0.0.1:port/path"
std::string Url(const std::string& scheme, int port, const std::string& path);
std::string HttpUrl(const std::string& path);
std::string FtpUrl(const std::string& path);
std::u16string Wide(const std::string& ascii);

// A file in the servers' directory, or in its www/ that they serve.
std::string StatePath(const std::string& leaf);
void Serve(const std::string& path, const std::vector<uint8_t>& bytes);
void Unserve(const std::string& path);
// How many http(s) requests asked for `path` so far.
int Requests(const std::string& path);

// Bytes that differ at every offset within 251 of each other, so a read at a
// wrong position shows.
std::vector<uint8_t> Pattern(size_t size);

// Natively: an empty cache directory of this test's own for the stand-in,
// and the certificates it trusts ("" the system's). No-ops under wine.
void FreshCache();
void TrustCertificates(const std::string& pemPath);
void SetStallSeconds(int seconds);
// Natively: removes every cached copy from the current cache directory.
void DropCachedCopies();
// Natively: the files of the current cache directory.
std::vector<std::string> CacheFiles();
// Natively: the current cache directory, and the setting itself (empty:
// unset, so that the default under $XDG_CACHE_HOME or $HOME applies).
std::string CacheDirectory();
void SetCacheSetting(const std::string& value);

}  // namespace urltest
