// Turns for fetching a URL: a small table of the URLs being fetched right
// now, each with a lock held for its whole download. A URL is known by a
// hash of its text; two URLs of one hash only wait for each other, which is
// harmless. The table's own lock is held only to find or give back a row.
#include <cstddef>
#include <cstdint>

#include "io/url_library.h"
#include "platform/threads.h"

namespace vek {

namespace {

// URLs fetched at once by different threads; a fetch beyond goes without a turn.
constexpr size_t TURN_ROWS = 64;

struct Turn {
    uint64_t key;      // under rowsLock
    uint32_t waiting;  // threads holding or waiting for `download`; under rowsLock
    PlatformLock download;
};

Turn turns[TURN_ROWS];
PlatformLock rowsLock;

uint64_t KeyOf(const char16_t* url) {
    uint64_t hash = 1469598103934665603ull;
    for (; *url; ++url) {
        hash ^= uint16_t(*url);
        hash *= 1099511628211ull;
    }
    return hash;
}

Turn* JoinTurn(uint64_t key) {
    PlatformLockHold guard(rowsLock);
    Turn* free = nullptr;
    for (Turn& turn : turns) {
        if (turn.waiting > 0 && turn.key == key) {
            ++turn.waiting;
            return &turn;
        }
        if (turn.waiting == 0 && !free) free = &turn;
    }
    if (free) {
        free->key = key;
        free->waiting = 1;
    }
    return free;
}

}  // namespace

UrlDownloadTurn::UrlDownloadTurn(const char16_t* url) : turn_(JoinTurn(KeyOf(url))) {
    if (turn_) PlatformLockAcquire(static_cast<Turn*>(turn_)->download);
}

UrlDownloadTurn::~UrlDownloadTurn() {
    if (!turn_) return;
    Turn* turn = static_cast<Turn*>(turn_);
    PlatformLockRelease(turn->download);
    PlatformLockHold guard(rowsLock);
    --turn->waiting;
}

}  // namespace vek
