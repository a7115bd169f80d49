#include "stall_watch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "console.h"

namespace vekcli {

struct StallWatch::Entry {
    std::string name;
    vekhost::IoActivity activity;
    bool noticed = false;  // the watcher's own
};

namespace {

constexpr auto kLookEvery = std::chrono::milliseconds(200);

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (i >= text.size()) return false;
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
        if (c != prefix[i]) return false;
    }
    return true;
}

// The thread that looks at the watched documents, started by the first one
// and stopped when the process ends.
class Watcher {
public:
    void Add(const std::shared_ptr<StallWatch::Entry>& entry) {
        std::lock_guard<std::mutex> hold(lock_);
        entries_.push_back(entry);
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }

    void Remove(const StallWatch::Entry* entry) {
        std::lock_guard<std::mutex> hold(lock_);
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [entry](const std::shared_ptr<StallWatch::Entry>& e) { return e.get() == entry; }),
                       entries_.end());
    }

    ~Watcher() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> hold(lock_);
        while (!stop_) {
            wake_.wait_for(hold, kLookEvery);
            const int64_t now = vekhost::SteadyMilliseconds();
            std::vector<std::string> notices;
            for (const auto& entry : entries_) {
                const int64_t since = entry->activity.callSince.load(std::memory_order_relaxed);
                if (entry->noticed || since == 0 || now - since < kStallNoticeMilliseconds) continue;
                entry->noticed = true;
                notices.push_back("vekpng: " + entry->name + ": waiting for the server...\n");
            }
            hold.unlock();
            for (const std::string& notice : notices) ConsoleErr(notice);
            hold.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<StallWatch::Entry>> entries_;
    bool stop_ = false;
    std::thread thread_;
};

Watcher& TheWatcher() {
    static Watcher watcher;
    return watcher;
}

}  // namespace

bool ReachesNetwork(const std::string& name, bool hasBaseUrl) {
    return hasBaseUrl || StartsWithNoCase(name, "http:") || StartsWithNoCase(name, "https:") ||
           StartsWithNoCase(name, "ftp:");
}

StallWatch::StallWatch(const std::string& name, const IOFns* inner) {
    if (!inner) return;
    entry_ = std::make_shared<Entry>();
    entry_->name = name;
    entry_->activity.inner = *inner;
    table_ = vekhost::WatchedIoTable(inner->version);
    scope_.reset(new vekhost::IoActivityScope(entry_->activity));
    watching_ = true;
    TheWatcher().Add(entry_);
}

StallWatch::~StallWatch() {
    if (!watching_) return;
    TheWatcher().Remove(entry_.get());
    scope_.reset();
}

}  // namespace vekcli
