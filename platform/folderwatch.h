#pragma once
// Whether anything in one folder may have changed since the last look: a
// listing that is told nothing did can keep what it saw instead of looking at
// every entry again. Only volumes whose every change the kernel reports (local
// ones, FUSE volumes over a block device, and FAT or exFAT ones through FUSE)
// are watched; elsewhere, and whenever in doubt, the answer is "it may have
// changed". A change inside a sub-folder is not reported: its own status
// has to be looked at. Plain C++.
#include <sys/types.h>

namespace platform {

class FolderWatch
{
public:
    FolderWatch() = default;
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Watches path from now on (again, when it was watched already: what
    // happened so far is forgotten). False where it cannot be watched.
    bool start(const char* path);
    void stop();
    // True only while path is watched, still names the folder that start()
    // found, and nothing in it was reported changed since start() or the
    // last call. Reads the reports: a false answer starts the count anew.
    bool unchanged(const char* path);

private:
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_lost = false; // a report said the watch no longer holds
};

} // namespace platform
