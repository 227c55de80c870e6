#pragma once
#include <QString>
#include <QtGlobal>

namespace platform {

// Free bytes of the volume holding dir (all free blocks, not only those the
// calling user may take). ok is false when the volume cannot be queried.
quint64 freeBytes(const QString& dir, bool* ok);

// Test seam: query replaces the free-space query. Null restores it.
struct FreeBytesSeam
{
    quint64 (*query)(void* context, const QString& dir, bool* ok) = nullptr;
    void* context = nullptr;
};
void setFreeBytesSeamForTesting(const FreeBytesSeam* seam);

// The type name a file manager shows for a name: only the extension decides.
// "<EXT> File" for an extension nobody knows, "File" without one.
QString fileTypeName(const QString& path);

// The per-user runtime folder (mode 0700), or empty when there is none.
QString runtimeFolder();

} // namespace platform
