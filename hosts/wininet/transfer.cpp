/*
 * Streams a download directly into a partial cache entry, without holding the body in memory.
 * CacheBegin must come first, as it writes the header that the body follows through the same
 * descriptor. After that, each path ends the writer once, with CacheCommit on success or
 * CacheAbandon on failure.
 */
#include "transfer.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "url_cache.h"

namespace wininet {

namespace {

constexpr long CONNECT_SECONDS = 30;
constexpr long DEFAULT_STALL_SECONDS = 60;
constexpr long MAX_REDIRECTS = 10;
// Positions of the streams that read the copy are signed 32-bit.
constexpr curl_off_t MAX_BYTES = INT32_MAX;

// The descriptor is borrowed from the CacheWriter, which closes it. `written` counts body bytes
// only, not the entry's header.
struct Sink {
    int fd;
    curl_off_t written;
};

// libcurl takes any return other than the byte count it offered as a write error and ends the
// transfer. The limit is checked here as well because a server need not announce a length.
size_t WriteToEntry(char* data, size_t size, size_t count, void* context) {
    Sink* sink = static_cast<Sink*>(context);
    const size_t bytes = size * count;
    if (curl_off_t(bytes) > MAX_BYTES - sink->written) return 0;  // too large: the transfer fails
    size_t done = 0;
    while (done < bytes) {
        ssize_t n = write(sink->fd, data + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        done += size_t(n);
    }
    sink->written += curl_off_t(bytes);
    return bytes;
}

long StallSeconds() {
    const char* set = std::getenv("VEKWININET_STALL_SECONDS");
    if (!set || !*set) return DEFAULT_STALL_SECONDS;
    char* end = nullptr;
    long value = std::strtol(set, &end, 10);
    // The whole text must be a number from 1 to 3600: "30s" stops at the 's' and falls back to the
    // default. Zero is excluded because it would switch libcurl's stall check off.
    return (*end == '\0' && value >= 1 && value <= 3600) ? value : DEFAULT_STALL_SECONDS;
}

}  // namespace

bool DownloadIntoCache(const std::string& url, const std::string& agent) {
    CacheWriter writer;
    if (!CacheBegin(url, writer)) return false;
    CURL* curl = curl_easy_init();
    if (!curl) {
        CacheAbandon(writer);
        return false;
    }
    Sink sink{writer.fd, 0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    // Without this, the body of a 404 answer would count as a success and be cached as the URL's
    // data.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals, which would affect the whole host process and its other
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, CONNECT_SECONDS);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, StallSeconds());
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, MAX_BYTES);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    if (const char* ca = std::getenv("VEKWININET_CA_FILE"); ca && *ca) curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToEntry);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const bool ok = curl_easy_perform(curl) == CURLE_OK;
    curl_easy_cleanup(curl);
    if (!ok) {
        CacheAbandon(writer);
        return false;
    }
    return CacheCommit(writer);
}

}  // namespace wininet
