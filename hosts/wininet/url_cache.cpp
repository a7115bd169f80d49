/*
 * Keeps each cached URL in a file that begins with a header naming the URL, followed by the data.
 * Writing goes from CacheBegin, through the caller's own writes to the descriptor, to CacheCommit
 * or CacheAbandon; CacheOpen finds entries only under their final names. Both sides derive name
 * and header from the exact URL text, so the same string must be passed to store and to find an
 * entry. The directory is worked out afresh from the environment on each call.
 */
#include "url_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace wininet {

namespace {

// Part of the header CacheOpen compares, so changing it makes existing entries count as not
// cached.
constexpr char MAGIC[] = "vekwininet cache 1\n";

// The result names files that outlive the process, so it must stay the same between runs and
// builds; the unsigned cast keeps it independent of char's sign.
uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 1469598103934665603ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string Header(const std::string& url) { return MAGIC + url + "\n"; }

std::string EntryPath(const std::string& directory, const std::string& url) {
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.entry", static_cast<unsigned long long>(Fnv1a(url)));
    return directory + "/" + name;
}

// Makes every missing directory of `path`, owner only.
bool MakeDirectories(const std::string& path) {
    // Starting at 1 skips the root slash, and running to the size includes the last part: "/a/b"
    // makes "/a", then "/a/b".
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also what mkdir reports for a plain file, so the final path is checked to be a
    // directory.
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

std::string CacheDirectory() {
    std::string directory;
    // The first usable variable decides: if its directory cannot be made, the later ones are not
    // tried.
    if (const char* set = std::getenv("VEKWININET_CACHE_DIR"); set && *set) {
        directory = set;
    } else if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
        directory = std::string(xdg) + "/vekwininet";
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        directory = std::string(home) + "/.cache/vekwininet";
    } else {
        return std::string();
    }
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return MakeDirectories(directory) ? directory : std::string();
}

bool CacheOpen(const std::string& url, CachedCopy& copy) {
    const std::string directory = CacheDirectory();
    if (directory.empty()) return false;
    int fd = open(EntryPath(directory, url).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string header = Header(url);
    std::vector<char> stored(header.size());
    struct stat info{};
    // The size test also guarantees that the subtraction for `copy.size` below cannot wrap.
    bool match = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) >= header.size() &&
                 pread(fd, stored.data(), stored.size(), 0) == ssize_t(stored.size()) &&
                 std::string(stored.begin(), stored.end()) == header;
    if (!match) {
        close(fd);
        return false;
    }
    // The caller now owns the descriptor and must close it. It keeps reading this file even if a
    // later commit renames a new entry over the name.
    copy.fd = fd;
    copy.dataStart = header.size();
    copy.size = uint64_t(info.st_size) - header.size();
    return true;
}

bool CacheBegin(const std::string& url, CacheWriter& writer) {
    const std::string directory = CacheDirectory();
    if (directory.empty()) return false;
    // The partial file lives in the cache directory itself, so the later rename stays within one
    // file system. mkstemp writes the unique name into `pattern`, which is why it is saved only
    // afterwards.
    std::string pattern = directory + "/partial-XXXXXX";
    int fd = mkstemp(&pattern[0]);
    if (fd < 0) return false;
    writer.fd = fd;
    writer.temporaryPath = pattern;
    writer.finalPath = EntryPath(directory, url);
    if (!WriteAll(fd, Header(url))) {
        CacheAbandon(writer);
        return false;
    }
    return true;
}

bool CacheCommit(CacheWriter& writer) {
    // Data must reach the disk before the rename, or a system crash could leave the final name on
    // an incomplete file.
    bool ok = fsync(writer.fd) == 0;
    // close stands first in the expression so that it runs even when fsync failed.
    ok = close(writer.fd) == 0 && ok;
    writer.fd = -1;
    ok = ok && rename(writer.temporaryPath.c_str(), writer.finalPath.c_str()) == 0;
    if (!ok) unlink(writer.temporaryPath.c_str());
    return ok;
}

void CacheAbandon(CacheWriter& writer) {
    // The descriptor may still be open here; the -1 set afterwards keeps a repeated call from
    // closing a number that has since been reused.
    if (writer.fd >= 0) close(writer.fd);
    writer.fd = -1;
    unlink(writer.temporaryPath.c_str());
}

}  // namespace wininet
