#pragma once
// Driving the real executable from outside: a private X server, xdotool for
// the pointer and the keys, and the program's own "shown <Class> <W>x<H>"
// lines to know which window is up.
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

// One top-level X window as found on the screen.
struct XWindow
{
    QString id;
    QRect geometry;    // on the screen, in pixels
    QString className; // from the program's shown line, when found by it
    bool isValid() const { return !id.isEmpty(); }
};

// A private Xvfb on a free display, gone with the object.
class XServer
{
public:
    ~XServer();
    bool start(QString* error);
    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

// Fresh drive, home, configuration, runtime and temporary folders of one
// scenario, below the folders the test run was given.
struct ScenarioFolders
{
    QString drive;
    QString home;
    QString config;
    QString runtime;
    QString tmp;

    // Empties and makes the folders named tag.
    static ScenarioFolders fresh(const QString& tag);
    QString iniPath() const { return drive + QStringLiteral("/QuorlSafe.qs/QuorlSafe.ini"); }
    QString encryptedFolder() const { return drive + QStringLiteral("/Quorl/encrypt"); }
    QStringList all() const { return {drive, home, config, runtime, tmp}; }
};

// One run of a program with its standard error read line by line.
class ProgramRun
{
public:
    ProgramRun(const QString& program, const QStringList& arguments, const QProcessEnvironment& env);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool start(int timeoutMs = 10000);
    qint64 pid() const { return m_pid; }
    // SIGKILL, as a crash or a pulled plug would end it, and the wait for it.
    void killHard();
    bool isRunning() const;
    bool waitForExit(int timeoutMs);
    int exitCode() const { return m_process.exitCode(); }
    bool crashed() const { return m_process.exitStatus() == QProcess::CrashExit; }

    // The next shown line of className after the last one taken; its size.
    bool waitForShownLine(const QString& className, QSize* size, int timeoutMs);
    // Whether any shown line came since the start.
    QStringList shownLines();
    bool waitForStdoutLine(const QString& text, int timeoutMs);

    QByteArray standardError();
    QByteArray standardOutput();
    // The last lines, for a failure message.
    QString tail(int lines = 25);

    // Window ids already handed out, so that the next window is a new one.
    QSet<QString>& takenWindows() { return m_taken; }

private:
    void drain();

    QProcess m_process;
    qint64 m_pid = 0;
    QByteArray m_err;
    QByteArray m_out;
    QStringList m_lines;
    int m_shownCursor = 0;
    QSet<QString> m_taken;
};

// xdotool and screenshots on one display.
class XDriver
{
public:
    XDriver(QString display, QString helper, QString shotFolder);

    QString display() const { return m_display; }
    // The environment of an X client on this display, on the given folders.
    QProcessEnvironment clientEnvironment(const ScenarioFolders& folders) const;

    bool xdotool(const QStringList& args, QString* output = nullptr, int timeoutMs = 10000) const;
    QList<XWindow> visibleWindows(qint64 pid) const;
    // Waits for the program's shown line of className and then for a new
    // visible window of that size; the window is given a moment to paint.
    XWindow waitForWindow(ProgramRun& run, const QString& className, int timeoutMs = 15000);
    // A visible window of the process with no shown line (a menu, a popup).
    XWindow waitForOtherWindow(ProgramRun& run, const QSet<QString>& known, int timeoutMs = 5000);
    bool windowGone(const XWindow& window, qint64 pid) const;

    void moveTo(const XWindow& window, QPoint at) const;
    void click(const XWindow& window, QPoint at, int button = 1) const;
    void type(const QString& text) const;
    void key(const QString& keys) const;
    void buttonDown(int button = 1) const;
    void buttonUp(int button = 1) const;

    // Saves the screen as the scenario's next numbered step.
    void shot(const QString& step);
    // The part of the screen a window covers, as it is now; null on failure.
    QImage grabWindow(const XWindow& window) const;
    // The scenario helper with its own display environment; its exit code,
    // or -1 when it did not run to its end.
    int runHelper(const QStringList& arguments, int timeoutMs = 10000) const;
    void setShotPrefix(const QString& prefix);

private:
    QString m_display;
    QString m_helper;
    QString m_shotFolder;
    QString m_shotPrefix;
    int m_step = 0;
};

// Every file below the folders that holds one of the needles (as UTF-8 or
// UTF-16), with the needle found.
QStringList filesHolding(const QStringList& folders, const QStringList& needles);
bool bytesHold(const QByteArray& haystack, const QString& needle);
QByteArray fileSha256(const QString& path);
// The size of the container of a plain file of plainSize bytes.
qint64 containerSizeFor(qint64 plainSize);
