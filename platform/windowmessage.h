#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace platform {

// A data message to another program's window, found by its title. A window
// that takes such messages listens on a local socket named after its title
// in the per-user runtime folder; the README describes the frame.
enum class WindowMessageResult {
    Delivered,   // the peer took the frame and answered
    NotFound,    // no window with that title
    NoAnswer,    // found, but no answer within the wait
    Failed,      // found, but the frame could not be sent
    PathTooLong, // the socket path does not fit an address; nothing sent
};

constexpr int kWindowMessageWaitMs = 2000;

// The socket that stands for the window titled windowTitle; empty when the
// user has no runtime folder or the title cannot name a file.
QString windowMessageSocketPath(const QString& windowTitle);

// Sends one frame to the window titled windowTitle and waits for its
// one-byte answer, never longer than waitMs from the start of the call.
WindowMessageResult sendWindowMessage(const QString& windowTitle, quint64 senderWindowId, quint64 dataId,
                                      const QByteArray& data, int waitMs = kWindowMessageWaitMs);

} // namespace platform
