#pragma once
// Cases about permissions run as an ordinary user: CI runs as root, whom no
// permission binds. Under root the work drops to uid and gid 65534 in a
// child; under any other user it runs in a child as that user. Header only
// and plain POSIX (but for the command line), so that every suite can use it.
#include <QString>
#include <QStringList>

#include <cerrno>
#include <functional>
#include <ftw.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ordinaryuser {

constexpr uid_t kNobody = 65534;

inline bool isRoot()
{
    return ::geteuid() == 0;
}

// The user the work runs as.
inline uid_t uid()
{
    return isRoot() ? kNobody : ::geteuid();
}
inline gid_t gid()
{
    return isRoot() ? gid_t(kNobody) : ::getegid();
}

// Runs work in a forked child as the ordinary user: its result (0..253) is
// the answer; -1 when the child could not drop root or did not end normally.
// The child runs plain code only: no framework object may be used there.
inline int run(const std::function<int()>& work)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (isRoot() && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(254);
        ::_exit(work() & 0xff);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 254)
        return -1;
    return WEXITSTATUS(status);
}

// The program and arguments that run program with arguments as the
// ordinary user (through setpriv under root), for a process of its own.
inline QStringList command(const QString& program, const QStringList& arguments)
{
    if (!isRoot())
        return QStringList {program} + arguments;
    const QString id = QString::number(kNobody);
    return QStringList {QStringLiteral("setpriv"), QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
                        QStringLiteral("--clear-groups"), QStringLiteral("--")}
    + (QStringList {program} + arguments);
}

// Gives everything below path (path included, links as links) to the
// ordinary user. False when a chown failed.
inline bool giveTree(const QString& path)
{
    if (!isRoot())
        return true;
    static thread_local bool failed;
    failed = false;
    ::nftw(
        path.toLocal8Bit().constData(),
        [](const char* entry, const struct stat*, int, struct FTW*) {
            if (::lchown(entry, kNobody, kNobody) != 0)
                failed = true;
            return 0;
        },
        16, FTW_PHYS);
    return !failed;
}

} // namespace ordinaryuser
