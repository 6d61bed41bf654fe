#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform::db {

// Tells, for the price of one system call that finds nothing, that a path
// still names the file it named when the watch began: no name on the way to
// it (the file's own, a folder's, a symbolic link's) was deleted, made or
// moved since, and nothing was mounted or unmounted. A stat() of the path
// tells the same, but walks every folder of the path each time, which costs
// more than a search that finds a few rows.
//
// The kernel queues what it has to tell in the call that changes a name
// (Linux's inotify, the mount table's poll), so a change made before quiet()
// is called is always seen by it. When the watch cannot be kept (no inotify,
// its limits reached, a folder on the way that this user cannot list, its
// queue overflowed), quiet() says false, and the caller looks by other means.
//
// One inotify instance serves every watch of the process; watches may be kept
// on any thread, each by one.
class PathWatch {
public:
    PathWatch() = default;
    ~PathWatch();
    PathWatch(const PathWatch&) = delete;
    PathWatch& operator=(const PathWatch&) = delete;

    // Watches every name on the way to `path` (absolute), from now on,
    // forgetting what was watched before. Whatever changed before this call
    // is not seen: the caller looks at the path once after it.
    void watch(const std::string& path);
    void stop();

    // Whether nothing on the way to the path changed since watch(); false
    // too when nothing is watched. Once false, false until watch() again.
    bool quiet();

private:
    friend class PathWatchHub;
    std::vector<std::pair<int, std::string>> names_; // (folder watched, name in it)
    bool watching_ = false;
    bool changed_ = false;
};

} // namespace platform::db
