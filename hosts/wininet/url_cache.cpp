/*
 * Stores each resource in one file made of a magic line, the key, a response line and the data.
 * CacheOpen finds an entry by its hashed name and accepts it only if the stored key matches too.
 * Writing goes through a CacheWriter: CacheBegin, CacheWriteHeader, then CacheWriteData, with
 * CacheRestart going back to before the header, and CacheFinish or CacheAbandon at the end. Each
 * operation that needs the directory opens and checks it anew, and works relative to that
 * descriptor.
 */
#include "url_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace wininet {

namespace {

// The first bytes of an entry. Changing this text makes CacheOpen refuse the entries written
// before.
constexpr char MAGIC[] = "vekwininet cache 2\n";
// The line after the URL: the status and the length, or "-" for none.
constexpr size_t RESPONSE_LINE_BYTES = 48;
constexpr int TEMPORARY_NAME_TRIES = 100;

// The arithmetic wraps modulo 2^64, and the cast gives bytes above 0x7F the same value whether
// char is signed or not. File names on disk depend on the result, so a change here leaves existing
// entries unfound.
uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 1469598103934665603ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Sixteen hex digits and ".entry" take 23 bytes with the NUL. The name never holds a slash,
// whatever the URL contains.
std::string EntryName(const std::string& key) {
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.entry", static_cast<unsigned long long>(Fnv1a(key)));
    return name;
}

// Must agree with the prefix built in CacheOpen and with ParseResponseLine. Status 200 with length
// 512 gives "200 512", and with no length "200 -".
std::string Header(const std::string& key, const ResponseInfo& response) {
    char line[RESPONSE_LINE_BYTES];
    if (response.contentLength >= 0) {
        std::snprintf(line, sizeof line, "%ld %" PRId64 "\n", response.status, response.contentLength);
    } else {
        std::snprintf(line, sizeof line, "%ld -\n", response.status);
    }
    return MAGIC + key + "\n" + line;
}

// Reads the response line that follows the URL; false when it is no such line.
bool ParseResponseLine(const char* text, size_t bytes, ResponseInfo& response, size_t& lineBytes) {
    // The search is bounded by `bytes` because the buffer read from the file has no terminating
    // NUL.
    const char* end = static_cast<const char*>(std::memchr(text, '\n', bytes));
    if (!end) return false;
    lineBytes = size_t(end - text) + 1;
    const std::string line(text, end);
    char* after = nullptr;
    // strtol and strtoll report overflow through errno but do not clear it, so an older error
    // would make a good line fail.
    errno = 0;
    response.status = std::strtol(line.c_str(), &after, 10);
    if (errno || after == line.c_str() || *after != ' ' || response.status < 0) return false;
    if (std::strcmp(after + 1, "-") == 0) {
        response.contentLength = -1;
        return true;
    }
    char* last = nullptr;
    const long long length = std::strtoll(after + 1, &last, 10);
    if (errno || last == after + 1 || *last != '\0' || length < 0) return false;
    response.contentLength = length;
    return true;
}

// Makes every missing directory of `path`, owner only.
void MakeDirectories(const std::string& path) {
    // Starts at 1 to skip the root: "/a/b" makes "/a", then "/a/b". Results of mkdir are ignored,
    // since existing directories fail as well; the open that follows in OpenCacheDirectory tells
    // whether the path is usable.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        mkdir(path.substr(0, at).c_str(), 0700);
    }
}

void SayOnce(const std::string& directory, const char* why) {
    static std::atomic<bool> said{false};
    // exchange returns the old value, so only one thread prints, once per process.
    if (said.exchange(true)) return;
    std::fprintf(stderr, "vekwininet: the cache directory %s is not used (%s); downloads go to private "
                         "temporary files and are not cached\n",
                 directory.empty() ? "(none)" : directory.c_str(), why);
}

// The cache directory, opened and checked; -1 when there is none or it is
// refused.
int OpenCacheDirectory() {
    // A relative VEKWININET_CACHE_DIR ends the search, while a relative XDG_CACHE_HOME or HOME is
    // passed over for the next choice. The caller closes the descriptor returned.
    std::string directory;
    if (const char* set = std::getenv("VEKWININET_CACHE_DIR"); set && *set) {
        directory = set;
        if (directory[0] != '/') {
            SayOnce(directory, "not a full path");
            return -1;
        }
    } else if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
        directory = std::string(xdg) + "/vekpng";
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        directory = std::string(home) + "/.cache/vekpng";
    } else {
        SayOnce(directory, "no home directory to keep it in");
        return -1;
    }
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    MakeDirectories(directory);
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SayOnce(directory, "it is no directory that can be opened");
        return -1;
    }
    struct stat info{};
    const char* refusal = nullptr;
    // The checks look at the open descriptor, not the path, so they hold for the very directory
    // that later calls use even if the path is replaced meanwhile.
    if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) refusal = "not a directory";
    else if (info.st_uid != geteuid()) refusal = "it belongs to another user";
    else if (info.st_mode & (S_IWGRP | S_IWOTH)) refusal = "others may write to it";
    if (refusal) {
        close(fd);
        SayOnce(directory, refusal);
        return -1;
    }
    return fd;
}

// An unnamed file that only this process can reach.
int PrivateTemporaryFile() {
    const char* directory = std::getenv("TMPDIR");
    if (!directory || directory[0] != '/') directory = "/tmp";
    // O_TMPFILE makes a file without a name, but not every file system supports it. The fallback
    // creates a named file and removes the name at once.
    int fd = open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string pattern = std::string(directory) + "/vekwininet-XXXXXX";
    // mkostemp replaces the X's in place, so it needs a writable buffer.
    fd = mkostemp(&pattern[0], O_CLOEXEC);
    if (fd >= 0) unlink(pattern.c_str());
    return fd;
}

// write may take only part of the data or be interrupted, hence the loop. A result of 0 counts as
// failure so that the loop cannot spin.
bool WriteAll(int fd, const char* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Reaching the end of the file is no error: the result is true with `got` below `count`. CacheOpen
// needs this, because a small entry is shorter than its buffer.
bool ReadAt(int fd, char* bytes, size_t count, uint64_t at, size_t& got) {
    got = 0;
    while (got < count) {
        ssize_t n = pread(fd, bytes + got, count - got, off_t(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += size_t(n);
    }
    return true;
}

void CloseDirectory(CacheWriter& writer) {
    if (writer.directory >= 0) close(writer.directory);
    writer.directory = -1;
}

}  // namespace

std::string CacheKey(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const size_t start = scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) end = url.size();
    const size_t at = url.rfind('@', end - 1);
    if (at == std::string::npos || at < start || end == start) return url;
    return url.substr(0, start) + url.substr(at + 1);
}

bool CacheOpen(const std::string& url, CachedCopy& copy) {
    const int directory = OpenCacheDirectory();
    if (directory < 0) return false;
    const std::string key = CacheKey(url);
    // O_NOFOLLOW refuses an entry that is a symbolic link.
    const int fd = openat(directory, EntryName(key).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    close(directory);
    if (fd < 0) return false;
    // The URL, then the response line, then the data.
    const std::string prefix = MAGIC + key + "\n";
    std::vector<char> stored(prefix.size() + RESPONSE_LINE_BYTES);
    struct stat info{};
    size_t got = 0, lineBytes = 0;
    // The order matters: `got` must exceed the prefix before memcmp and the subtraction after it
    // are valid. The last test keeps the data size below from wrapping. On failure `copy.fd` is
    // untouched, but `copy.response` may have changed.
    const bool match = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                       ReadAt(fd, stored.data(), stored.size(), 0, got) && got > prefix.size() &&
                       std::memcmp(stored.data(), prefix.data(), prefix.size()) == 0 &&
                       ParseResponseLine(stored.data() + prefix.size(), got - prefix.size(), copy.response,
                                         lineBytes) &&
                       uint64_t(info.st_size) >= prefix.size() + lineBytes;
    if (!match) {
        close(fd);
        return false;
    }
    copy.fd = fd;
    copy.dataStart = prefix.size() + lineBytes;
    copy.size = uint64_t(info.st_size) - copy.dataStart;
    return true;
}

bool CacheDelete(const std::string& url) {
    const int directory = OpenCacheDirectory();
    if (directory < 0) return false;
    // A copy that is already open stays readable after its name is gone.
    const bool removed = unlinkat(directory, EntryName(CacheKey(url)).c_str(), 0) == 0;
    close(directory);
    return removed;
}

// Expects a fresh writer, with `fd` at -1. When no file can be made in the cache directory,
// `directory` goes back to -1 and the copy falls back to a private file.
bool CacheBegin(const std::string& url, CacheWriter& writer) {
    writer.key = CacheKey(url);
    writer.directory = OpenCacheDirectory();
    if (writer.directory >= 0) {
        writer.finalName = EntryName(writer.key);
        static std::atomic<unsigned> serial{0};
        for (int tries = 0; tries < TEMPORARY_NAME_TRIES && writer.fd < 0; ++tries) {
            // The process id separates processes and the counter separates threads and downloads.
            // A name left by an earlier process of the same id fails with EEXIST, and the next
            // number is tried; other errors end the loop.
            writer.temporaryName =
                "partial-" + std::to_string(getpid()) + "-" + std::to_string(serial.fetch_add(1)) + ".tmp";
            writer.fd = openat(writer.directory, writer.temporaryName.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (writer.fd < 0 && errno != EEXIST) break;
        }
        if (writer.fd < 0) CloseDirectory(writer);
    }
    if (writer.fd < 0) writer.fd = PrivateTemporaryFile();
    return writer.fd >= 0;
}

// Must be the first write after CacheBegin or CacheRestart, because `dataStart` takes the header
// to begin at offset 0.
bool CacheWriteHeader(CacheWriter& writer, const ResponseInfo& response) {
    const std::string header = Header(writer.key, response);
    if (!WriteAll(writer.fd, header.data(), header.size())) return false;
    writer.dataStart = header.size();
    writer.response = response;
    return true;
}

bool CacheWriteData(CacheWriter& writer, const char* data, size_t bytes) { return WriteAll(writer.fd, data, bytes); }

bool CacheRestart(CacheWriter& writer) {
    writer.dataStart = 0;
    // Both calls are needed: ftruncate leaves the file position where it was, and the next write
    // would then leave a gap of zero bytes before the header.
    return ftruncate(writer.fd, 0) == 0 && lseek(writer.fd, 0, SEEK_SET) == 0;
}

bool CacheFinish(CacheWriter& writer, bool keep, CachedCopy& copy) {
    if (writer.directory >= 0) {
        // fsync comes first so that the final name does not appear before the data are on disk.
        // The rename replaces an older entry in one step, and its open copies keep the old file.
        const bool cached = keep && fsync(writer.fd) == 0 &&
                            renameat(writer.directory, writer.temporaryName.c_str(), writer.directory,
                                     writer.finalName.c_str()) == 0;
        // Not cached, the copy stays readable through the descriptor alone.
        if (!cached) unlinkat(writer.directory, writer.temporaryName.c_str(), 0);
    }
    CloseDirectory(writer);
    struct stat info{};
    // A `dataStart` of 0 means that no header was written since the start or the last restart, so
    // there is no response to return.
    if (writer.dataStart == 0 || fstat(writer.fd, &info) != 0 || uint64_t(info.st_size) < writer.dataStart) {
        close(writer.fd);
        writer.fd = -1;
        return false;
    }
    // The descriptor passes to `copy`, whose holder must close it. It still stands at the end of
    // the written data, so readers must seek to `dataStart`.
    copy.fd = writer.fd;
    copy.dataStart = writer.dataStart;
    copy.size = uint64_t(info.st_size) - writer.dataStart;
    copy.response = writer.response;
    writer.fd = -1;
    return true;
}

void CacheAbandon(CacheWriter& writer) {
    if (writer.fd >= 0) close(writer.fd);
    writer.fd = -1;
    // The name must go before CloseDirectory, which gives up the descriptor needed to remove it.
    if (writer.directory >= 0) unlinkat(writer.directory, writer.temporaryName.c_str(), 0);
    CloseDirectory(writer);
}

}  // namespace wininet
