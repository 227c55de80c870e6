#pragma once
// Someone who may only read the drive, holding every lock that reading
// allows: on each path, through descriptors opened for reading only, an
// exclusive flock, a read lock of an open file description and a plain
// POSIX read lock. In a child process as the ordinary user (root's child
// drops to uid 65534), until stopped. Header only and plain POSIX.
#include "tests/support/ordinaryuser.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class ReaderLocks
{
public:
    ReaderLocks() = default;
    ~ReaderLocks() { stop(); }
    ReaderLocks(const ReaderLocks&) = delete;
    ReaderLocks& operator=(const ReaderLocks&) = delete;

    // How many of the locks it may hold on one path.
    static constexpr int kPerPath = 3;

    // False when no child could start; held() then says how many it got.
    bool start(const std::vector<std::string>& paths)
    {
        int ready[2];
        int quit[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(quit, O_CLOEXEC) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only the parent's end may keep the quit pipe open.
            ::close(quit[1]);
            ::close(ready[0]);
            char got = 0;
            if (!ordinaryuser::isRoot()
                || (::setgroups(0, nullptr) == 0 && ::setgid(ordinaryuser::kNobody) == 0
                    && ::setuid(ordinaryuser::kNobody) == 0)) {
                for (const std::string& path : paths)
                    got += char(holdAll(path.c_str()));
            }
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
        m_held = got;
        return answered;
    }
    int held() const { return m_held; }
    void stop()
    {
        if (m_quit >= 0)
            ::close(m_quit);
        m_quit = -1;
        if (m_pid > 0)
            while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) { }
        m_pid = -1;
    }

private:
    static int holdAll(const char* path)
    {
        const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int got = 0;
        const int flocked = ::open(path, flags);
        got += flocked >= 0 && ::flock(flocked, LOCK_EX | LOCK_NB) == 0;
        struct flock range = {};
        range.l_type = F_RDLCK;
        range.l_whence = SEEK_SET;
        const int ofd = ::open(path, flags);
        got += ofd >= 0 && ::fcntl(ofd, F_OFD_SETLK, &range) == 0;
        const int posix = ::open(path, flags);
        got += posix >= 0 && ::fcntl(posix, F_SETLK, &range) == 0;
        return got;
    }

    pid_t m_pid = -1;
    int m_quit = -1;
    int m_held = 0;
};
