#include "tests/scenarios/scenario.h"

#include <QStandardPaths>
#include <QUrl>

namespace {

QString helperPath()
{
    return qEnvironmentVariable("QUORL_SCENARIO_HELPER");
}

} // namespace

// ---- ScenarioDisplay ------------------------------------------------------

bool ScenarioDisplay::skipReason(QString* reason, const QStringList& tools)
{
#ifdef QUORL_SCENARIOS_SANITIZED
    Q_UNUSED(tools)
    *reason = QStringLiteral("the whole-program scenarios run in the plain build only");
    return true;
#else
    for (const QString& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            *reason = tool + QStringLiteral(" is not installed");
            return true;
        }
    }
    return false;
#endif
}

bool ScenarioDisplay::start(QString* error)
{
    if (qEnvironmentVariable("QUORLSAFE_BIN").isEmpty() || helperPath().isEmpty()) {
        *error = QStringLiteral("QUORLSAFE_BIN or QUORL_SCENARIO_HELPER is not set: run through ctest");
        return false;
    }
    if (!m_server.start(error))
        return false;
    m_driver = std::make_unique<XDriver>(m_server.display(), helperPath(),
                                         qEnvironmentVariable("QUORL_SCENARIO_SHOTS"));
    return true;
}

// ---- Scenario -------------------------------------------------------------

Scenario::Scenario(XDriver& driver, const QString& tag)
    : x(driver)
    , folders(ScenarioFolders::fresh(tag))
{
    x.setShotPrefix(tag);
    // Nothing of an earlier scenario under the pointer.
    x.xdotool({QStringLiteral("mousemove"), QStringLiteral("1270"), QStringLiteral("1010")});
}

Scenario::~Scenario()
{
    endClipboardOwner();
}

void Scenario::endClipboardOwner()
{
    if (m_clipboardOwner && m_clipboardOwner->state() != QProcess::NotRunning) {
        m_clipboardOwner->kill();
        m_clipboardOwner->waitForFinished(3000);
    }
    m_clipboardOwner.reset();
}

std::unique_ptr<ProgramRun> Scenario::start()
{
    auto run = std::make_unique<ProgramRun>(qEnvironmentVariable("QUORLSAFE_BIN"), QStringList(),
                                            x.clientEnvironment(folders));
    if (!run->start())
        QTest::qFail("QuorlSafe did not start", __FILE__, __LINE__);
    return run;
}

std::unique_ptr<ProgramRun> Scenario::startHelper(const QStringList& arguments)
{
    auto run = std::make_unique<ProgramRun>(helperPath(), arguments, x.clientEnvironment(folders));
    if (!run->start())
        QTest::qFail("the scenario helper did not start", __FILE__, __LINE__);
    return run;
}

void Scenario::expectWindow(ProgramRun& run, const QString& className, XWindow* window, int timeoutMs)
{
    *window = x.waitForWindow(run, className, timeoutMs);
    if (!window->isValid()) {
        x.shot(QStringLiteral("missing-") + className);
        const QString message = QStringLiteral("no %1 window came up (program %2, exit code %3); last lines:\n%4")
                                    .arg(className)
                                    .arg(run.isRunning() ? QStringLiteral("running") : QStringLiteral("ended"))
                                    .arg(run.isRunning() ? QString() : QString::number(run.exitCode()))
                                    .arg(run.tail());
        QTest::qFail(qPrintable(message), __FILE__, __LINE__);
    }
}

void Scenario::clickSpot(const XWindow& window, const QString& spot, int button)
{
    x.click(window, spotIn(window.className, spot, window.geometry.size()), button);
}

void Scenario::typeInto(const XWindow& window, const QString& field, const QString& text)
{
    clickSpot(window, field);
    x.type(text);
}

void Scenario::expectGone(ProgramRun& run, const XWindow& window, int timeoutMs)
{
    const bool gone = QTest::qWaitFor([&] { return x.windowGone(window, run.pid()); }, timeoutMs);
    if (!gone)
        QTest::qFail(qPrintable(window.className + QStringLiteral(" window stayed open")), __FILE__, __LINE__);
}

void Scenario::registerWith(ProgramRun& run, int level, const QString& password, XWindow* mainWindow)
{
    XWindow reg;
    STEP(expectWindow(run, QStringLiteral("pwdRegDlg"), &reg));
    clickSpot(reg, QStringLiteral("level%1").arg(level));
    typeInto(reg, QStringLiteral("password"), password);
    typeInto(reg, QStringLiteral("confirm"), password);
    x.shot(QStringLiteral("registration-filled"));
    clickSpot(reg, QStringLiteral("ok"));

    XWindow question;
    STEP(expectWindow(run, QStringLiteral("pwdProDlg"), &question));
    STEP(expectGone(run, reg));
    // The list opens on the prompt row; each Down moves one question on.
    clickSpot(question, QStringLiteral("question"));
    QTest::qWait(300);
    for (int i = 0; i < kQuestion; ++i)
        x.key(QStringLiteral("Down"));
    x.key(QStringLiteral("Return"));
    typeInto(question, QStringLiteral("answer"), kAnswer);
    x.shot(QStringLiteral("question-answered"));
    clickSpot(question, QStringLiteral("ok"));

    STEP(expectWindow(run, QStringLiteral("mainDlg"), mainWindow));
    STEP(expectGone(run, question));
}

void Scenario::registerAndEnd()
{
    auto run = start();
    XWindow main;
    STEP(registerWith(*run, 1, kPassword, &main));
    STEP(closeMainAndExpectEnd(*run, main));
}

void Scenario::loginWith(ProgramRun& run, const XWindow& login, const QString& password, XWindow* mainWindow)
{
    typeInto(login, QStringLiteral("password"), password);
    clickSpot(login, QStringLiteral("ok"));
    STEP(expectWindow(run, QStringLiteral("mainDlg"), mainWindow));
    STEP(expectGone(run, login));
}

void Scenario::expectExit(ProgramRun& run, int code, int timeoutMs)
{
    if (!run.waitForExit(timeoutMs)) {
        x.shot(QStringLiteral("still-running"));
        QTest::qFail(qPrintable(QStringLiteral("the program did not end; last lines:\n") + run.tail()), __FILE__,
                     __LINE__);
        return;
    }
    if (run.crashed())
        QTest::qFail(qPrintable(QStringLiteral("the program crashed; last lines:\n") + run.tail()), __FILE__,
                     __LINE__);
    else if (run.exitCode() != code)
        QTest::qFail(qPrintable(QStringLiteral("exit code %1, expected %2; last lines:\n%3")
                                    .arg(run.exitCode())
                                    .arg(code)
                                    .arg(run.tail())),
                     __FILE__, __LINE__);
}

void Scenario::closeMainAndExpectEnd(ProgramRun& run, const XWindow& mainWindow)
{
    clickSpot(mainWindow, QStringLiteral("close"));
    // -1, the end of every normal run.
    expectExit(run, 255);
}

QByteArray Scenario::uriList(const QStringList& files)
{
    // A file manager's list: percent-escaped URLs, each line ended by CRLF.
    QByteArray list;
    for (const QString& file : files)
        list += QUrl::fromLocalFile(file).toEncoded() + "\r\n";
    return list;
}

void Scenario::pasteThroughMenu(ProgramRun& run, const XWindow& mainWindow, const QStringList& files)
{
    endClipboardOwner();
    m_clipboardOwner = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    m_clipboardOwner->setProcessEnvironment(env);
    // -quiet keeps xclip in the foreground, serving until it is ended here.
    m_clipboardOwner->start(QStringLiteral("xclip"),
                            {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                             QStringLiteral("-t"), QStringLiteral("text/uri-list"), QStringLiteral("-i")});
    if (!m_clipboardOwner->waitForStarted(5000)) {
        QTest::qFail("xclip did not start", __FILE__, __LINE__);
        return;
    }
    m_clipboardOwner->write(uriList(files));
    m_clipboardOwner->closeWriteChannel();
    QTest::qWait(500);

    const QPoint inList = spotIn(QStringLiteral("mainDlg"), QStringLiteral("taskList"), mainWindow.geometry.size());
    x.click(mainWindow, inList, 3);
    const XWindow menu = x.waitForOtherWindow(run, {mainWindow.id});
    if (!menu.isValid()) {
        x.shot(QStringLiteral("no-menu"));
        QTest::qFail("no context menu came up on the task list", __FILE__, __LINE__);
        return;
    }
    x.shot(QStringLiteral("context-menu"));
    // Paste is the first entry: a little below the menu's top edge.
    x.click(menu, QPoint(menu.geometry.width() / 2, 14));
    run.takenWindows().insert(menu.id);
}

void Scenario::dropOnTaskList(const XWindow& mainWindow, const QStringList& files)
{
    m_dragSource = startHelper(QStringList{QStringLiteral("drag")} + files);
    ProgramRun* source = m_dragSource.get();
    if (!source->waitForStdoutLine(QStringLiteral("ready"), 10000)) {
        QTest::qFail(qPrintable(QStringLiteral("the drag source did not come up:\n") + source->tail()), __FILE__,
                     __LINE__);
        return;
    }
    const XWindow sourceWindow = x.waitForOtherWindow(*source, {});
    if (!sourceWindow.isValid()) {
        QTest::qFail("the drag source has no window", __FILE__, __LINE__);
        return;
    }
    const QPoint target = spotIn(QStringLiteral("mainDlg"), QStringLiteral("taskList"), mainWindow.geometry.size());
    x.moveTo(sourceWindow, QPoint(80, 80));
    QTest::qWait(200);
    x.buttonDown();
    QTest::qWait(300);
    // Several moves, so that the target sees the drag enter and move.
    for (int i = 1; i <= 8; ++i) {
        x.moveTo(mainWindow, target + QPoint(-8 * (8 - i), -4 * (8 - i)));
        QTest::qWait(80);
    }
    x.moveTo(mainWindow, target);
    QTest::qWait(400);
    x.shot(QStringLiteral("dragging"));
    x.buttonUp();
    if (!source->waitForStdoutLine(QStringLiteral("dropped copy"), 10000)) {
        x.shot(QStringLiteral("not-dropped"));
        QTest::qFail(qPrintable(QStringLiteral("the drop was not taken as a copy; the source said:\n")
                                + QString::fromUtf8(source->standardOutput()) + source->tail()),
                     __FILE__, __LINE__);
    }
}

void Scenario::expectNoSecrets(ProgramRun& run)
{
    const QStringList secrets{kPassword, kAnswer};
    const QStringList hits = filesHolding(folders.all(), secrets);
    if (!hits.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("a plain secret is stored in: ") + hits.join(QStringLiteral(", "))),
                     __FILE__, __LINE__);
        return;
    }
    for (const QString& secret : secrets) {
        if (bytesHold(run.standardError(), secret) || bytesHold(run.standardOutput(), secret)) {
            QTest::qFail("a plain secret appears in the program's output", __FILE__, __LINE__);
            return;
        }
    }
}
