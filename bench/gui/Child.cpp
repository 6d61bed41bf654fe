/*
 * Starts a program with pipes on its standard input and output and talks to it in lines. The
 * constructor forks and sets up the child's side, ask() pairs one send() with one readLine(), and
 * the destructor closes the pipes before it waits for the process. Calls block, and failures are
 * thrown with name_ in front once the program runs.
 */
#include "Child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace bench {

Child::Child(const std::vector<std::string>& argv, const std::string& dir, const std::string& log,
             const std::string& display, const std::vector<std::pair<std::string, std::string>>& env)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        throw std::runtime_error("pipe");
    // Taken before the fork, so times measured from started() include process creation and
    // loading.
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork");
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(err, STDERR_FILENO);
        // The child must not keep in[1]: holding the write end of its own input, it would never
        // see end of file there.
        for (int fd : {in[0], in[1], out[0], out[1], err})
            close(fd);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Leaves without running the parent's exit handlers or flushing its copied stdio buffers.
        _exit(127);
    }
    close(in[0]);
    // With this copy open, readLine() could not see end of file when the child exits.
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    // "/opt/app/phone" started in "/tmp/run1" becomes "phone@run1". Without a slash, npos + 1
    // wraps to 0 and the whole string is kept.
    name_ = argv[0].substr(argv[0].rfind('/') + 1) + "@" + dir.substr(dir.rfind('/') + 1);
}

Child::~Child()
{
    close(in_);
    close(out_);
    if (pid_ > 0) {
        // Up to 200 polls of 10 ms, about 2 seconds. If the loop has already reaped the child, the
        // next waitpid() returns -1 rather than 0, so no signal goes to a pid that is no longer
        // ours.
        for (int i = 0; i < 200 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
            usleep(10000);
        if (waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
}

void Child::send(const std::string& line)
{
    const std::string text = line + "\n";
    if (write(in_, text.data(), text.size()) != ssize_t(text.size()))
        throw std::runtime_error(name_ + ": cannot write to it");
}

std::string Child::readLine()
{
    for (;;) {
        // Looked at before polling, since one read may have brought several lines.
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        pollfd p{out_, POLLIN, 0};
        // The limit applies to each wait for bytes, so it starts afresh after part of a line.
        if (poll(&p, 1, 30000) <= 0)
            throw std::runtime_error(name_ + ": no answer");
        char chunk[512];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0)
            throw std::runtime_error(name_ + ": ended");
        buffer_.append(chunk, std::size_t(n));
    }
}

std::string Child::ask(const std::string& line)
{
    send(line);
    std::string reply = readLine();
    if (std::getenv("PHONEBOOK_BENCH_TRACE"))
        std::fprintf(stderr, "%s: %s -> %s\n", name_.c_str(), line.c_str(), reply.c_str());
    if (reply.rfind("error", 0) == 0)
        throw std::runtime_error(name_ + ": " + line + ": " + reply);
    return reply;
}

} // namespace bench
