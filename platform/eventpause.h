#pragma once
// A pause on a worker thread that keeps handling the thread's own events and
// ends early when asked to.
#include <QtGlobal>

#include <atomic>

namespace platform {

// Waits milliseconds, processing the calling thread's events between short
// sleeps of at most sliceMs (so that a stop is seen at once and the core is
// free meanwhile); ends early once abort (may be null) is set. Returns the
// nanoseconds spent.
qint64 pauseProcessingEvents(int milliseconds, const std::atomic<bool>* abort, int sliceMs);

} // namespace platform
