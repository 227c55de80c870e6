#pragma once
// The cases of an output that takes its source's permission bits, never
// wider, while the umask still applies.
#include <QtTest>

#include <sys/stat.h>

namespace permissioncases {

// Columns "mode" (the source's bits) and "mask" (the umask of the run).
inline void addRows()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("mask");
    QTest::newRow("0600") << 0600 << 022;
    QTest::newRow("0640") << 0640 << 022;
    QTest::newRow("0644") << 0644 << 022;
    QTest::newRow("0644, umask 077") << 0644 << 077;
}

// The umask of the run while it lives; the old one back afterwards.
class ScopedUmask
{
public:
    explicit ScopedUmask(int mask)
        : m_saved(::umask(mode_t(mask)))
    {
    }
    ~ScopedUmask() { ::umask(m_saved); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_saved;
};

} // namespace permissioncases
