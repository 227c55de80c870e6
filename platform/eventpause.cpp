/*
 * Pauses the calling thread while still handling its events, stopping at the deadline or once
 * abort is set.
 */
#include "platform/eventpause.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace platform {

qint64 pauseProcessingEvents(int milliseconds, const std::atomic<bool>* abort, int sliceMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QCoreApplication::processEvents();
        const qint64 left = milliseconds - clock.elapsed();
        if (left <= 0 || (abort && abort->load()))
            break;
        // Sleeps at least 1 ms and at most sliceMs: with 3 ms left and a 50 ms slice it sleeps 3.
        QThread::msleep(static_cast<unsigned long>(qBound<qint64>(1, left, qMax(1, sliceMs))));
    }
    return clock.nsecsElapsed();
}

} // namespace platform
