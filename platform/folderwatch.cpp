#include "platform/folderwatch.h"

#include "platform/volumetype.h"

#include <cerrno>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Everything that changes an entry's name, contents, size, times or
// attributes, and the folder's own going.
constexpr uint32_t kChanges = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MODIFY | IN_MOVE_SELF
    | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE;

// Local volumes, where every change passes through this kernel and is
// reported; a FUSE volume over a block device (exFAT, NTFS) too, since only
// this kernel writes to its device, and a FAT or exFAT one over an image
// file likewise. A network volume, or any other user-space one, may change
// behind its back.
bool reportsEveryChange(const char* path)
{
    const VolumeType type = volumeTypeOf(path);
    if (type.fuse)
        return type.fuseBlock || type.family != VolumeFamily::Other;
    switch (type.magic) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x4d44:     // FAT
    case 0x2011BAB0: // exFAT
    case 0x01021994: // tmpfs
    case 0x9123683E: // btrfs
    case 0x58465342: // XFS
    case 0xF2F52010: // F2FS
    case 0x7366746e: // NTFS
    case 0x794c7630: // overlay
        return true;
    default:
        return false;
    }
}

bool folderIdentity(const char* path, dev_t& device, ino_t& inode)
{
    struct stat st;
    if (!path || ::stat(path, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

} // namespace

FolderWatch::~FolderWatch()
{
    stop();
}

void FolderWatch::stop()
{
    if (m_fd >= 0) {
        const int saved = errno;
        ::close(m_fd);
        errno = saved;
    }
    m_fd = -1;
}

bool FolderWatch::start(const char* path)
{
    stop();
    m_lost = false;
    if (!path || !reportsEveryChange(path))
        return false;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    // The identity after the watch: a folder swapped in between is seen as
    // another one at the next look.
    if (::inotify_add_watch(m_fd, path, kChanges | IN_ONLYDIR) < 0 || !folderIdentity(path, m_device, m_inode)) {
        stop();
        return false;
    }
    return true;
}

bool FolderWatch::unchanged(const char* path)
{
    if (m_fd < 0 || m_lost)
        return false;
    bool quiet = true;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // EAGAIN: nothing more reported
        quiet = false;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            // Lost reports, or a watch that ended: only a new start helps.
            if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_UNMOUNT | IN_DELETE_SELF | IN_MOVE_SELF))
                m_lost = true;
            at += ssize_t(sizeof(struct inotify_event)) + ssize_t(event->len);
        }
    }
    dev_t device = 0;
    ino_t inode = 0;
    if (!folderIdentity(path, device, inode) || device != m_device || inode != m_inode)
        m_lost = true;
    return quiet && !m_lost;
}

} // namespace platform
