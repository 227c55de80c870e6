#pragma once
// Someone who may only read the drive, holding every lock that reading
// allows: on each path, through descriptors opened for reading only, an
// exclusive flock, a read lock of an open file description and a plain
// POSIX read lock. In a child process as the ordinary user (root's child
// drops to uid 65534), until stopped. Header only and plain POSIX.
#include "tests/support/ordinaryuser.h"
#include "tests/support/waitingchild.h"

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
    // How many of the locks it may hold on one path.
    static constexpr int kPerPath = 3;

    // False when no child could start; held() then says how many it got.
    bool start(const std::vector<std::string>& paths)
    {
        char got = 0;
        const bool answered = m_child.start(
            [&paths] {
                char held = 0;
                if (!ordinaryuser::isRoot()
                    || (::setgroups(0, nullptr) == 0 && ::setgid(ordinaryuser::kNobody) == 0
                        && ::setuid(ordinaryuser::kNobody) == 0)) {
                    for (const std::string& path : paths)
                        held += char(holdAll(path.c_str()));
                }
                return held;
            },
            &got);
        m_held = got;
        return answered;
    }
    int held() const { return m_held; }
    void stop() { m_child.stop(); }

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

    WaitingChild m_child;
    int m_held = 0;
};
