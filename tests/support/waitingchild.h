#pragma once
// A child process that does one thing, answers one byte and then waits,
// holding what it took, until it is stopped or killed. Header only and plain
// POSIX, for the suites that run without the framework's process class.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

class WaitingChild
{
public:
    WaitingChild() = default;
    ~WaitingChild() { kill(); }
    WaitingChild(const WaitingChild&) = delete;
    WaitingChild& operator=(const WaitingChild&) = delete;

    // Runs work in the child; false when no child could start or answer.
    // *answer gets the byte work returned.
    bool start(const std::function<char()>& work, char* answer)
    {
        int ready[2];
        int quit[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(quit, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return false;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only the parent's end may keep the quit pipe open.
            ::close(quit[1]);
            ::close(ready[0]);
            char got = work();
            if (::write(ready[1], &got, 1) == 1)
                while (::read(quit[0], &got, 1) < 0 && errno == EINTR) { }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(quit[0]);
        m_quit = quit[1];
        char got = 0;
        const bool answered = m_pid > 0 && ::read(ready[0], &got, 1) == 1;
        ::close(ready[0]);
        *answer = got;
        return answered;
    }
    // Lets it end by itself, and waits for it.
    void stop()
    {
        if (m_quit >= 0)
            ::close(m_quit);
        m_quit = -1;
        if (m_pid > 0)
            while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) { }
        m_pid = -1;
    }
    // Ends it at once, as a crash would, and waits for it.
    void kill()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
        stop();
    }

private:
    pid_t m_pid = -1;
    int m_quit = -1;
};
