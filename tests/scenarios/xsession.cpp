/*
 * Starts a private Xvfb server and drives real program runs on it from the outside, so scenario
 * tests can act as a user would. XServer picks the display, ScenarioFolders gives each scenario
 * empty per-user folders, and XDriver builds a client environment from both. ProgramRun starts the
 * program with that environment and keeps reading its output. Windows are found in two steps. The
 * program's "shown <Class> <W>x<H>" lines on standard error come first, then an xdotool search by
 * pid for a visible window of that size. ProgramRun's taken-window set stops one window from being
 * handed out twice. The trailing free functions check the files a scenario leaves behind.
 */
#include "tests/scenarios/xsession.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

// ---- XServer --------------------------------------------------------------

XServer::~XServer()
{
    // Asks the server to end (SIGTERM) and waits up to 3 s before SIGKILL, so a server that
    // ignores the request still never outlives the object.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

bool XServer::start(QString* error)
{
    // The server picks a free display and writes its number on fd 1 once it
    // takes connections.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // -noreset keeps the server up when its last client disconnects, so one program run can end
    // and the next can start on the same display.
    m_process.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                     QStringLiteral("-dpi"), QStringLiteral("96"), QStringLiteral("-noreset")});
    if (!m_process.waitForStarted(5000)) {
        *error = QStringLiteral("Xvfb did not start: ") + m_process.errorString();
        return false;
    }
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    // Reads until a full line arrives, 10 s pass or the server stops; an exited server leaves out
    // empty, which fails the parse below.
    while (!out.contains('\n') && timer.elapsed() < 10000 && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(200);
        out += m_process.readAllStandardOutput();
    }
    bool ok = false;
    // For example, "99\n" trims to "99" and gives the display ":99"; anything that is not a whole
    // integer reports the server's standard error instead.
    const int number = out.trimmed().toInt(&ok);
    if (!ok) {
        *error =
            QStringLiteral("Xvfb gave no display number: ") + QString::fromLocal8Bit(m_process.readAllStandardError());
        return false;
    }
    m_display = QStringLiteral(":%1").arg(number);
    return true;
}

// ---- ScenarioFolders ------------------------------------------------------

ScenarioFolders ScenarioFolders::fresh(const QString& tag)
{
    // Each folder is rebuilt empty under its variable's base, so leftovers of an earlier run of
    // the same tag cannot leak into this scenario.
    auto below = [&](const char* variable) {
        const QString base = qEnvironmentVariable(variable);
        // Never a folder of the real machine: the test run gives its own.
        if (base.isEmpty())
            qFatal("%s is not set: run the scenarios through ctest", variable);
        const QString path = base + QLatin1Char('/') + tag;
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    };
    ScenarioFolders folders;
    folders.drive = below("QUORLSAFE_DRIVE");
    folders.home = below("HOME");
    folders.config = below("XDG_CONFIG_HOME");
    folders.runtime = below("XDG_RUNTIME_DIR");
    folders.tmp = below("TMPDIR");
    // Makes the runtime folder owner-only (0700), which the XDG Base Directory spec asks of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(folders.runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folders;
}

// ---- ProgramRun -----------------------------------------------------------

ProgramRun::ProgramRun(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
{
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.setProcessEnvironment(env);
    // Keeps standard output and standard error apart: shown lines are parsed from the error stream
    // only, and stdout lines are matched separately.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

ProgramRun::~ProgramRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ProgramRun::start(int timeoutMs)
{
    m_process.start();
    if (!m_process.waitForStarted(timeoutMs))
        return false;
    // Kept in a member so pid() still answers after the process has ended, when QProcess no longer
    // reports one.
    m_pid = m_process.processId();
    return true;
}

void ProgramRun::killHard()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
    // Reads what the process wrote before it was killed, so tail() and the shown lines still
    // include it.
    drain();
}

bool ProgramRun::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

// Appends everything new to m_out and m_err, and adds only newly completed standard-error lines to
// m_lines; every reader calls it first.
void ProgramRun::drain()
{
    m_out += m_process.readAllStandardOutput();
    const QByteArray more = m_process.readAllStandardError();
    if (more.isEmpty())
        return;
    const int before = m_err.size();
    m_err += more;
    // Only complete lines count; a partial one waits for its end.
    // (lastIndexOf counts a negative start from the end.)
    int start = before > 0 ? m_err.lastIndexOf('\n', before - 1) + 1 : 0;
    int end;
    // For example, m_err "ab\ncd" (before = 5) plus "e\nf" scans from index 3, adds "cde", and
    // leaves "f" until its newline arrives.
    while ((end = m_err.indexOf('\n', start)) >= 0) {
        m_lines << QString::fromUtf8(m_err.mid(start, end - start));
        start = end + 1;
    }
}

bool ProgramRun::waitForExit(int timeoutMs)
{
    // qWaitFor spins the event loop while polling; draining inside it keeps the pipes read while
    // waiting, and the drain after it picks up the last output.
    const bool done = QTest::qWaitFor(
        [&] {
            drain();
            return m_process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    drain();
    return done;
}

namespace {
// Matches a line ending in "shown <Class> <W>x<H>", e.g. "... shown MainWindow 640x480" gives
// MainWindow, 640 and 480; \b keeps "unshown" from matching.
const QRegularExpression kShownLine(QStringLiteral("\\bshown (\\w+) (\\d+)x(\\d+)\\s*$"));
}

bool ProgramRun::waitForShownLine(const QString& className, QSize* size, int timeoutMs)
{
    bool found = false;
    (void)QTest::qWaitFor(
        [&] {
            drain();
            // Starts at the cursor so a line already taken is never matched again. Moving the
            // cursor past a match also passes earlier lines of other classes, so later calls will
            // not see them.
            for (int i = m_shownCursor; i < m_lines.size(); ++i) {
                const QRegularExpressionMatch m = kShownLine.match(m_lines.at(i));
                if (m.hasMatch() && m.captured(1) == className) {
                    *size = QSize(m.captured(2).toInt(), m.captured(3).toInt());
                    m_shownCursor = i + 1;
                    found = true;
                    return true;
                }
            }
            // Ends the wait early once the process has exited, so a crash costs no timeout; found
            // stays false.
            return m_process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return found;
}

QStringList ProgramRun::shownLines()
{
    drain();
    QStringList shown;
    // Scans every line since the start, regardless of the cursor that waitForShownLine moves.
    for (const QString& line : qAsConst(m_lines)) {
        if (kShownLine.match(line).hasMatch())
            shown << line;
    }
    return shown;
}

bool ProgramRun::waitForStdoutLine(const QString& text, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            drain();
            // Decodes all of stdout again on each poll and needs a whole line equal to text, not a
            // substring.
            return QString::fromUtf8(m_out).split(QLatin1Char('\n')).contains(text);
        },
        timeoutMs);
}

QByteArray ProgramRun::standardError()
{
    drain();
    return m_err;
}

QByteArray ProgramRun::standardOutput()
{
    drain();
    return m_out;
}

QString ProgramRun::tail(int lines)
{
    drain();
    // A trailing newline leaves an empty last element, which counts as one of the requested lines.
    const QStringList all = QString::fromUtf8(m_err).split(QLatin1Char('\n'));
    return all.mid(qMax(0, all.size() - lines)).join(QLatin1Char('\n'));
}

// ---- XDriver --------------------------------------------------------------

XDriver::XDriver(QString display, QString helper, QString shotFolder)
    : m_display(std::move(display))
    , m_helper(std::move(helper))
    , m_shotFolder(std::move(shotFolder))
{
}

QProcessEnvironment XDriver::clientEnvironment(const ScenarioFolders& folders) const
{
    // Starts from this process's environment, then points every per-user folder at the scenario's
    // own folders and DISPLAY at this server.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORLSAFE_DRIVE"), folders.drive);
    env.insert(QStringLiteral("HOME"), folders.home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folders.config);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folders.runtime);
    env.insert(QStringLiteral("TMPDIR"), folders.tmp);
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // No GL, no accessibility bus: neither exists on a bare Xvfb.
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("0"));
    env.remove(QStringLiteral("XAUTHORITY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    return env;
}

bool XDriver::xdotool(const QStringList& args, QString* output, int timeoutMs) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("xdotool"), args);
    // A hung xdotool is killed and counts as failure; its output is then not read.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    // Success needs a normal exit with code 0.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QList<XWindow> XDriver::visibleWindows(qint64 pid) const
{
    QList<XWindow> windows;
    QString ids;
    // A failing search yields an empty list, so callers see "no windows".
    if (!xdotool(
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)},
            &ids))
        return windows;
    for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString shell;
        if (!xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id.trimmed()}, &shell))
            continue;
        QHash<QString, int> values;
        // getwindowgeometry --shell prints KEY=VALUE lines; a missing key reads as 0 through
        // QHash::value.
        for (const QString& line : shell.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq > 0)
                values.insert(line.left(eq), line.mid(eq + 1).toInt());
        }
        XWindow w;
        w.id = id.trimmed();
        w.geometry = QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                           values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
        windows << w;
    }
    return windows;
}

XWindow XDriver::waitForWindow(ProgramRun& run, const QString& className, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QSize size;
    // The shown line gives the size to look for; only then is the screen searched, and the
    // program's timeout for both steps is shared.
    if (!run.waitForShownLine(className, &size, timeoutMs))
        return XWindow();
    XWindow found;
    (void)QTest::qWaitFor(
        [&] {
            for (const XWindow& w : visibleWindows(run.pid())) {
                // Size must match exactly and the id must not be taken, so a second window of one
                // class is told apart from the first.
                if (w.geometry.size() != size || run.takenWindows().contains(w.id))
                    continue;
                // X hands out ids in rising order: the newest window wins.
                if (!found.isValid() || w.id.toULongLong() > found.id.toULongLong())
                    found = w;
            }
            return found.isValid() || !run.isRunning();
        },
        qMax<qint64>(1000, timeoutMs - timer.elapsed()));
    if (!found.isValid())
        return found;
    found.className = className;
    // Marks the id taken so the next waitForWindow or waitForOtherWindow skips it.
    run.takenWindows().insert(found.id);
    // Mapped is not yet painted nor ready for the pointer.
    QTest::qWait(400);
    // The screenshot is named after the class and numbered by shot().
    shot(className);
    return found;
}

XWindow XDriver::waitForOtherWindow(ProgramRun& run, const QSet<QString>& known, int timeoutMs)
{
    XWindow found;
    (void)QTest::qWaitFor(
        [&] {
            for (const XWindow& w : visibleWindows(run.pid())) {
                // Any window neither known nor taken qualifies; if several do, the last one listed
                // wins. The result is not added to the taken set.
                if (!known.contains(w.id) && !run.takenWindows().contains(w.id))
                    found = w;
            }
            return found.isValid();
        },
        timeoutMs);
    // A shorter settle pause than waitForWindow's, and no screenshot.
    if (found.isValid())
        QTest::qWait(300);
    return found;
}

bool XDriver::windowGone(const XWindow& window, qint64 pid) const
{
    // A failing search also counts as gone, since it yields no windows.
    for (const XWindow& w : visibleWindows(pid)) {
        if (w.id == window.id)
            return false;
    }
    return true;
}

void XDriver::moveTo(const XWindow& window, QPoint at) const
{
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window.id, QString::number(at.x()),
             QString::number(at.y())});
}

void XDriver::click(const XWindow& window, QPoint at, int button) const
{
    // The pause lets the window see the pointer arrive before the press.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window.id, QString::number(at.x()),
             QString::number(at.y()), QStringLiteral("sleep"), QStringLiteral("0.15"), QStringLiteral("click"),
             QString::number(button)});
    // Lets the press and release reach the window before the next step.
    QTest::qWait(150);
}

void XDriver::type(const QString& text) const
{
    // Types with 30 ms between keys; "--" keeps text that starts with a dash from being read as an
    // option.
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("--"), text});
    QTest::qWait(100);
}

void XDriver::key(const QString& keys) const
{
    xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), keys});
    QTest::qWait(100);
}

void XDriver::buttonDown(int button) const
{
    // No pointer move: the button acts wherever the pointer already is, which lets a drag be built
    // from moveTo calls between down and up.
    xdotool({QStringLiteral("mousedown"), QString::number(button)});
}

void XDriver::buttonUp(int button) const
{
    xdotool({QStringLiteral("mouseup"), QString::number(button)});
}

void XDriver::setShotPrefix(const QString& prefix)
{
    m_shotPrefix = prefix;
    m_step = 0;
    // Restarts numbering at 01 and removes older pictures of this prefix, so a folder holds one
    // run only.
    QDir(m_shotFolder + QLatin1Char('/') + prefix).removeRecursively();
}

int XDriver::runHelper(const QStringList& arguments, int timeoutMs) const
{
    // -1 when no helper is configured, on timeout, or on a crash; otherwise the helper's own exit
    // code.
    if (m_helper.isEmpty())
        return -1;
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    helper.setProcessEnvironment(env);
    helper.start(m_helper, arguments);
    if (!helper.waitForFinished(timeoutMs)) {
        helper.kill();
        helper.waitForFinished(3000);
        return -1;
    }
    return helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
}

void XDriver::shot(const QString& step)
{
    if (m_helper.isEmpty() || m_shotFolder.isEmpty())
        return;
    const QString folder = m_shotFolder + QLatin1Char('/') + m_shotPrefix;
    QDir().mkpath(folder);
    // zero-pads the step to two digits: with prefix "login" and step 3, the path is
    // "<shots>/login/03-<step>.png".
    const QString path = QStringLiteral("%1/%2-%3.png").arg(folder).arg(++m_step, 2, 10, QLatin1Char('0')).arg(step);
    // For diagnosis only: a missing picture fails nothing.
    (void)runHelper({QStringLiteral("grab"), path});
}

QImage XDriver::grabWindow(const XWindow& window) const
{
    // The helper writes the whole screen to a temporary file named after the window id; the file
    // is removed both before and after reading.
    const QString path = QDir::tempPath() + QStringLiteral("/scenario-grab-%1.png").arg(window.id);
    QFile::remove(path);
    if (runHelper({QStringLiteral("grab"), path}) != 0)
        return QImage();
    QImage screen(path);
    QFile::remove(path);
    if (screen.isNull())
        return screen;
    // The geometry is in screen coordinates, so copying it from the full screen gives the window's
    // area; RGB32 gives every grab one pixel format to compare.
    return screen.copy(window.geometry).convertToFormat(QImage::Format_RGB32);
}

// ---- file checks ----------------------------------------------------------

bool bytesHold(const QByteArray& haystack, const QString& needle)
{
    // An empty needle is contained in any array, so it is refused rather than matching every file.
    if (needle.isEmpty())
        return false;
    // The needle's UTF-16 code units in the machine's byte order, two bytes each.
    const QByteArray utf16(reinterpret_cast<const char*>(needle.utf16()), needle.size() * 2);
    return haystack.contains(needle.toUtf8()) || haystack.contains(utf16);
}

QStringList filesHolding(const QStringList& folders, const QStringList& needles)
{
    QStringList hits;
    for (const QString& folder : folders) {
        // Includes hidden and system files but does not follow symbolic links.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // Only the first 64 MiB (64 << 20 bytes) of a file are searched.
            const QByteArray data = file.read(64 << 20);
            for (const QString& needle : needles) {
                // A path is added once per needle found, so a file holding two needles appears
                // twice.
                if (bytesHold(data, needle))
                    hits << path;
            }
        }
    }
    return hits;
}

QByteArray fileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    // A 64-character lowercase hex digest; a file that cannot be opened gives an empty array.
    return hash.result().toHex();
}

qint64 containerSizeFor(qint64 plainSize)
{
    // For example, 0 gives 376, 1 and 16 both give 392, and 17 gives 408: the plain size is
    // rounded up to 16-byte blocks.
    return 376 + 16 * ((plainSize + 15) / 16);
}
