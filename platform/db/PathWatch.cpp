#include "platform/db/PathWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <unordered_map>

namespace platform::db {

// The process's one inotify instance (the kernel allows a user few of them)
// and the mount table's file, and which watch cares for which name in which
// folder watched.
class PathWatchHub {
public:
    static PathWatchHub& instance()
    {
        static PathWatchHub* hub = new PathWatchHub; // never destroyed: tables may outlive statics
        return *hub;
    }

    std::mutex mutex;

    bool ready()
    {
        if (notify_ < 0)
            notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Without the mount table's poll a mount over a folder on the way
        // would go unseen.
        if (mounts_ < 0)
            mounts_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        return notify_ >= 0 && mounts_ >= 0;
    }

    // Reads whatever the kernel queued and marks the watches it concerns.
    void drain()
    {
        if (notify_ < 0 || mounts_ < 0)
            return;
        pollfd fds[2] = {{notify_, POLLIN, 0}, {mounts_, POLLPRI, 0}};
        const int ready = ::poll(fds, 2, 0);
        if (ready == 0)
            return;
        if (ready < 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) ||
            (fds[1].revents & (POLLPRI | POLLERR | POLLHUP | POLLNVAL))) {
            changeAll();
            if (ready < 0 || !(fds[0].revents & POLLIN))
                return;
        }
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(notify_, buffer, sizeof buffer);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                if (n == 0 || errno != EAGAIN)
                    changeAll();
                return;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                take(*event);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

    // The folder at `folder` (no symbolic link in it) watched for changes of
    // the names in it; -1 when it cannot be.
    int addFolder(const std::string& folder)
    {
        const int wd = ::inotify_add_watch(notify_, folder.c_str(),
                                           IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (wd >= 0)
            folders_.try_emplace(wd);
        return wd;
    }

    void care(PathWatch& watch, int wd, const std::string& name)
    {
        folders_[wd].push_back({&watch, name});
        watch.names_.push_back({wd, name});
    }

    void release(PathWatch& watch)
    {
        for (const auto& [wd, name] : watch.names_) {
            const auto folder = folders_.find(wd);
            if (folder == folders_.end())
                continue; // gone already (IN_IGNORED)
            auto& carers = folder->second;
            const auto it = std::find(carers.begin(), carers.end(), Carer{&watch, name});
            if (it != carers.end())
                carers.erase(it);
        }
        watch.names_.clear();
        dropUnused();
    }

    // Folders watched that no watch cares for any more.
    void dropUnused()
    {
        for (auto it = folders_.begin(); it != folders_.end();) {
            if (it->second.empty()) {
                ::inotify_rm_watch(notify_, it->first);
                it = folders_.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    struct Carer {
        PathWatch* watch;
        std::string name;
        bool operator==(const Carer&) const = default;
    };

    void changeAll()
    {
        for (auto& [wd, carers] : folders_)
            for (Carer& carer : carers)
                carer.watch->changed_ = true;
    }

    void take(const inotify_event& event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            changeAll(); // events were lost
            return;
        }
        const auto folder = folders_.find(event.wd);
        if (folder == folders_.end())
            return;
        // The folder itself moved, went or changed its permissions, or its
        // file system went: every name in it may lead elsewhere now.
        const bool whole =
            event.len == 0 || (event.mask & (IN_IGNORED | IN_UNMOUNT | IN_DELETE_SELF | IN_MOVE_SELF));
        for (Carer& carer : folder->second)
            if (whole || carer.name == event.name)
                carer.watch->changed_ = true;
        if (event.mask & IN_IGNORED) {
            // The kernel dropped this watch: nothing more comes from it.
            for (Carer& carer : folder->second)
                carer.watch->changed_ = true;
            folders_.erase(folder);
        }
    }

    int notify_ = -1;
    int mounts_ = -1;
    std::unordered_map<int, std::vector<Carer>> folders_;
};

namespace {

// The path's names from the last to the first, as a stack to take them from.
void pushNames(std::vector<std::string>& stack, const std::string& path)
{
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at)
            names.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    stack.insert(stack.end(), names.rbegin(), names.rend());
}

std::string parentOf(const std::string& folder)
{
    const std::size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Watches, from the root down, every folder the path leads through for the
// name looked up in it, following symbolic links as the kernel does. A
// folder is watched before its name is looked at: a change after that is
// seen, whatever it changes further down.
bool walk(PathWatchHub& hub, PathWatch& watch, const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return false;
    std::vector<std::string> rest;
    pushNames(rest, path);
    std::string folder = "/";
    int wd = hub.addFolder(folder);
    int links = 0;
    while (wd >= 0 && !rest.empty()) {
        const std::string name = rest.back();
        rest.pop_back();
        if (name == ".")
            continue;
        if (name == "..") {
            folder = parentOf(folder);
            wd = hub.addFolder(folder);
            continue;
        }
        hub.care(watch, wd, name);
        const std::string full = joined(folder, name);
        struct stat found {};
        if (::lstat(full.c_str(), &found) != 0)
            return false;
        if (S_ISLNK(found.st_mode)) {
            char target[PATH_MAX];
            const ssize_t n = ::readlink(full.c_str(), target, sizeof target);
            if (n <= 0 || n == ssize_t(sizeof target) || ++links > 40)
                return false;
            const std::string to(target, std::size_t(n));
            pushNames(rest, to);
            if (to.front() == '/') {
                folder = "/";
                wd = hub.addFolder(folder);
            }
            continue;
        }
        if (rest.empty())
            return true; // the file itself
        if (!S_ISDIR(found.st_mode))
            return false;
        folder = full;
        wd = hub.addFolder(folder);
    }
    return false;
}

} // namespace

PathWatch::~PathWatch()
{
    stop();
}

void PathWatch::watch(const std::string& path)
{
    PathWatchHub& hub = PathWatchHub::instance();
    const std::lock_guard lock(hub.mutex);
    // What was queued before concerns the names watched until now.
    hub.drain();
    hub.release(*this);
    changed_ = false;
    watching_ = hub.ready() && walk(hub, *this, path);
    if (!watching_)
        hub.release(*this);
    else
        hub.dropUnused(); // folders added on the way and left, such as one ".." went up from
}

void PathWatch::stop()
{
    if (!watching_ && names_.empty())
        return;
    PathWatchHub& hub = PathWatchHub::instance();
    const std::lock_guard lock(hub.mutex);
    hub.release(*this);
    watching_ = false;
}

bool PathWatch::quiet()
{
    if (!watching_)
        return false;
    PathWatchHub& hub = PathWatchHub::instance();
    const std::lock_guard lock(hub.mutex);
    hub.drain();
    return !changed_;
}

} // namespace platform::db
