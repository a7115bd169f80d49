// A download that stalls says so. The driver fetches a URL whole inside its
// stream open, so from outside nothing moves until that call returns; a
// document whose name reaches the network gets the watched I/O table
// (common/watched_io.h), and one thread of the tool looks at every watched
// document a few times a second. A stream call that has not returned for
// kStallNoticeMilliseconds gets one line on standard error,
// "vekpng: NAME: waiting for the server...", once per document; the work
// goes on waiting, and ends as the driver decides.
#pragma once

#include <memory>
#include <string>

#include "common/watched_io.h"

namespace vekcli {

constexpr int64_t kStallNoticeMilliseconds = 5000;

// Whether the driver takes `name` to the network: an http, https or ftp URL
// (any case), or any name when a base URL is given.
bool ReachesNetwork(const std::string& name, bool hasBaseUrl);

// The watch over one document's stream calls on the calling thread, from
// construction to destruction; it must outlive every driver call on the
// document, its close included. With no inner table nothing is watched.
class StallWatch {
public:
    // inner: the table the document would use unwatched, or null.
    StallWatch(const std::string& name, const IOFns* inner);
    ~StallWatch();
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    // The table to give the driver instead of `inner`, or null.
    const IOFns* Table() const { return watching_ ? &table_ : nullptr; }

    struct Entry;

private:
    bool watching_ = false;
    IOFns table_{};
    std::shared_ptr<Entry> entry_;
    std::unique_ptr<vekhost::IoActivityScope> scope_;
};

}  // namespace vekcli
