#pragma once
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <thread>

// A stand-in for another program's window: listens on the socket that
// stands for its title and records each frame it receives.
class WindowPeer
{
public:
    enum Mode {
        Answer,   // reads the frame, answers one byte
        Silent,   // reads the frame, never answers
        NoAccept, // listens but never takes a connection
    };

    // Listens at the socket of windowTitle in the current runtime folder.
    WindowPeer(const QString& windowTitle, Mode mode);
    ~WindowPeer();
    WindowPeer(const WindowPeer&) = delete;
    WindowPeer& operator=(const WindowPeer&) = delete;

    bool isListening() const { return m_listenFd >= 0; }
    QList<QByteArray> frames() const;

private:
    void run();
    void serve(int fd);

    Mode m_mode;
    QString m_path;
    int m_listenFd = -1;
    std::atomic<bool> m_stop {false};
    mutable QMutex m_mutex;
    QList<QByteArray> m_frames;
    std::thread m_thread;
};
