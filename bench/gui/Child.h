#pragma once

// A program the window benchmarks start on their X server, its standard input
// and output piped to the benchmark, its standard error into a log.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace bench {

class Child {
public:
    using Clock = std::chrono::steady_clock;

    // Starts `argv` in `dir` on the X display `display`, with `env` set
    // besides the benchmark's own environment.
    Child(const std::vector<std::string>& argv, const std::string& dir, const std::string& log,
          const std::string& display, const std::vector<std::pair<std::string, std::string>>& env = {});
    // Given a moment to leave by itself (its input closed), then stopped.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Just before it was started.
    Clock::time_point started() const { return started_; }
    pid_t pid() const { return pid_; }

    void send(const std::string& line);
    // The next line it writes; throws when none comes within 30 seconds.
    std::string readLine();
    // `line` sent, the answer read; throws on an answer starting "error".
    std::string ask(const std::string& line);

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffer_;
    std::string name_;
    Clock::time_point started_;
};

} // namespace bench
