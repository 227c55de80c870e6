#pragma once
// What the process writes meanwhile: to a descriptor (stdout, stderr), or as
// diagnostic lines through the message handler.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <unistd.h>

// Collects what this process writes to fd meanwhile; text() ends the
// capture and gives it all.
class OutputCapture
{
public:
    explicit OutputCapture(int fd);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;
    QByteArray text();

private:
    int m_fd;
    int m_saved = -1;
    int m_file = -1;
};

// Collects what this process writes to the standard error stream meanwhile.
class StderrCapture : public OutputCapture
{
public:
    StderrCapture()
        : OutputCapture(STDERR_FILENO)
    {
    }
};

// Collects the diagnostic lines (qDebug, qWarning) written meanwhile, the
// message alone; the lines still reach the previous handler.
class MessageCapture
{
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;
    QStringList lines() const;
    QStringList linesWith(const QString& text, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    // Forgets the lines collected so far.
    void clear();
};
