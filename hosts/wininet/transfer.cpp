/*
 * Downloads one URL through libcurl into a cache writer and hands back an open copy of the result.
 * Download starts the writer, Configure attaches the callbacks, and Fetch runs one request per
 * redirect step. During a request ReadHeader watches for no-store while WriteBody stores the
 * response header and then the data; both work on the one Sink that Fetch also reads. The writer
 * ends in either CacheFinish or CacheAbandon, which settles who closes its file.
 */
#include "transfer.h"

#include <curl/curl.h>
#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace wininet {

namespace {

constexpr long CONNECT_SECONDS = 30;
constexpr long DEFAULT_STALL_SECONDS = 60;
constexpr int MAX_REDIRECTS = 10;
// Positions of the streams that read the copy are signed 32-bit.
constexpr curl_off_t MAX_BYTES = INT32_MAX;

// The statuses a cache may keep without being told so (RFC 9110, 15.1).
constexpr long CACHEABLE_STATUSES[] = {200, 203, 204, 300, 301, 404, 405, 410, 414, 501};

// State shared by Fetch and the libcurl callbacks for one Download. `written` and `headerWritten`
// describe the current response only and must be reset together with the file. `failed` marks an
// error in storing the data, as opposed to one in the transfer.
struct Sink {
    CURL* curl;
    CacheWriter* writer;
    curl_off_t written = 0;
    bool headerWritten = false;
    bool noStore = false;     // of the response being received
    bool failed = false;
};

ResponseInfo ResponseOf(CURL* curl, bool http) {
    ResponseInfo response;
    long code = 0;
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // For ftp libcurl reports the server's last reply code here, which must not pass for an HTTP
    // status.
    response.status = http ? code : 0;
    response.contentLength = length >= 0 ? int64_t(length) : -1;
    return response;
}

bool IsHttp(const std::string& url) {
    return strncasecmp(url.c_str(), "http:", 5) == 0 || strncasecmp(url.c_str(), "https:", 6) == 0;
}

// Writes the header at most once per response. WriteBody calls it before the first data, and Fetch
// calls it again at the end because a response without a body may never reach WriteBody.
bool EnsureHeader(Sink& sink, bool http) {
    if (sink.headerWritten) return true;
    sink.headerWritten = CacheWriteHeader(*sink.writer, ResponseOf(sink.curl, http));
    return sink.headerWritten;
}

size_t WriteBody(char* data, size_t size, size_t count, void* context) {
    Sink& sink = *static_cast<Sink*>(context);
    const size_t bytes = size * count;
    char* url = nullptr;
    curl_easy_getinfo(sink.curl, CURLINFO_EFFECTIVE_URL, &url);
    // Subtracting keeps the test free of overflow, since `written` never exceeds MAX_BYTES. With
    // 2147483000 bytes written, 647 more fit and a block of 648 is refused. This also catches
    // bodies whose length was not announced. Returning fewer bytes than given makes libcurl end
    // the transfer with an error.
    if (curl_off_t(bytes) > MAX_BYTES - sink.written) return 0;  // too large: the transfer fails
    if (!EnsureHeader(sink, url && IsHttp(url)) || !CacheWriteData(*sink.writer, data, bytes)) {
        sink.failed = true;
        return 0;
    }
    sink.written += curl_off_t(bytes);
    return bytes;
}

// Whether a Cache-Control header line holds the directive no-store.
bool SaysNoStore(const char* line, size_t bytes) {
    static const char NAME[] = "cache-control:";
    if (bytes < sizeof NAME - 1 || strncasecmp(line, NAME, sizeof NAME - 1) != 0) return false;
    // libcurl does not end the line with a NUL, so the value is copied by its length.
    std::string value(line + sizeof NAME - 1, bytes - (sizeof NAME - 1));
    for (char& c : value) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Looks at each occurrence, because one may be part of a longer word: in "x-no-store,
    // no-store" the first follows a '-' and is passed over, and the second matches.
    for (size_t at = value.find("no-store"); at != std::string::npos; at = value.find("no-store", at + 1)) {
        const bool startsToken = at == 0 || value[at - 1] == ' ' || value[at - 1] == ',' || value[at - 1] == '\t';
        const size_t after = at + 8;
        const bool endsToken = after >= value.size() || std::strchr(" ,;\t\r\n", value[after]);
        if (startsToken && endsToken) return true;
    }
    return false;
}

size_t ReadHeader(char* line, size_t size, size_t count, void* context) {
    Sink& sink = *static_cast<Sink*>(context);
    const size_t bytes = size * count;
    // Without this reset a no-store on a redirect would still count against the final response.
    if (bytes >= 5 && strncasecmp(line, "HTTP/", 5) == 0) sink.noStore = false;  // a new response begins
    if (SaysNoStore(line, bytes)) sink.noStore = true;
    return bytes;
}

long StallSeconds() {
    const char* set = std::getenv("VEKWININET_STALL_SECONDS");
    if (!set || !*set) return DEFAULT_STALL_SECONDS;
    char* end = nullptr;
    long value = std::strtol(set, &end, 10);
    // The whole text must be a number from 1 to 3600: "90" gives 90, while "90s" and "0" give the
    // default. A number too big for a long is clamped by strtol and fails the range test.
    return (*end == '\0' && value >= 1 && value <= 3600) ? value : DEFAULT_STALL_SECONDS;
}

std::string SchemeOf(const std::string& url) {
    const size_t colon = url.find(':');
    std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

// Whether a redirect from `from` (http or https) to `to` is followed: to
// http or https only, as the system library does, and from https to https.
bool RedirectAllowed(const std::string& from, const std::string& to) {
    const std::string target = SchemeOf(to);
    if (target != "http" && target != "https") return false;
    return SchemeOf(from) != "https" || target == "https";
}

bool IsRedirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

bool Cacheable(const ResponseInfo& response, bool http) {
    // An ftp copy has status 0, which the list would refuse.
    if (!http) return true;
    for (long status : CACHEABLE_STATUSES)
        if (response.status == status) return true;
    return false;
}

void Configure(CURL* curl, const std::string& agent, uint32_t flags, Sink& sink) {
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    // Each step must come back to Fetch, which checks the target and empties the file before the
    // next request.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, one by one
    // Keeps libcurl from using signals, which would disturb a host with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, CONNECT_SECONDS);
    // Together with the next option this ends a transfer that stays below one byte per second for
    // the whole stall time.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, StallSeconds());
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, MAX_BYTES);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    // "-" selects active mode with the default local address; libcurl is passive when the option
    // is unset.
    if (!(flags & FLAG_PASSIVE)) curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
    if (const char* ca = std::getenv("VEKWININET_CA_FILE"); ca && *ca) curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
}

// Runs the transfer of `url`, following redirects: true, with *complete,
// when a final response arrived (in full, or up to where the server closed
// the connection before its announced length).
bool Fetch(CURL* curl, std::string url, Sink& sink, bool& complete) {
    for (int redirects = 0;; ++redirects) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        const CURLcode result = curl_easy_perform(curl);
        if (sink.failed) return false;
        complete = result == CURLE_OK;
        // A partial file still counts as an answer, but `complete` stays false and so keeps it out
        // of the cache.
        if (!complete && result != CURLE_PARTIAL_FILE) return false;
        long status = 0;
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        // A redirect status without a target is treated as the final response, body included.
        if (!IsHttp(url) || !IsRedirect(status) || !location) return EnsureHeader(sink, IsHttp(url));
        // `redirects` counts the steps already followed, so ten are followed and the eleventh is
        // refused.
        if (redirects == MAX_REDIRECTS || !RedirectAllowed(url, location)) return false;
        // The string behind `location` belongs to the handle, so it is copied before the next
        // request.
        url = location;
        if (!CacheRestart(*sink.writer)) return false;
        sink.headerWritten = false;
        sink.written = 0;
    }
}

}  // namespace

bool Download(const std::string& url, const std::string& agent, uint32_t flags, CachedCopy& copy) {
    CacheWriter writer;
    if (!CacheBegin(url, writer)) return false;
    CURL* curl = curl_easy_init();
    if (!curl) {
        CacheAbandon(writer);
        return false;
    }
    Sink sink;
    sink.curl = curl;
    sink.writer = &writer;
    Configure(curl, agent, flags, sink);
    bool complete = false;
    const bool arrived = Fetch(curl, url, sink, complete);
    char* finalUrl = nullptr;
    // Must come before the cleanup, which frees this string. The final URL decides, as a redirect
    // may have changed it.
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &finalUrl);
    const bool http = finalUrl && IsHttp(finalUrl);
    const bool keep = arrived && complete && !sink.noStore && !(flags & FLAG_NO_CACHE_WRITE) &&
                      Cacheable(writer.response, http);
    curl_easy_cleanup(curl);
    if (!arrived) {
        CacheAbandon(writer);
        return false;
    }
    // A response that arrived but may not be kept is still returned, as a private copy.
    return CacheFinish(writer, keep, copy);
}

}  // namespace wininet
