/*
 * Drives the program under test through an X display as a new user would, and checks what it
 * leaves on disk. Free functions make seeded plain files and read folder listings and container
 * header fields. ScenarioDisplay checks that the needed tools exist, starts the X server and
 * builds one XDriver on it. Each Scenario takes that driver and a fresh set of folders, starts the
 * program or the helper in the driver's client environment, and chains clicks, typing and window
 * waits into registration, login, paste, drop and decryption steps. Long work is awaited by
 * watching the encrypted folder and the program's error output for movement.
 */
#include "tests/scenarios/scenario.h"

#include <QHash>
#include <QRegularExpression>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>

namespace {

// Path of the helper binary; it is empty when the variable is unset, and start() refuses to go on
// in that case.
QString helperPath()
{
    return qEnvironmentVariable("QUORL_SCENARIO_HELPER");
}

} // namespace

// ---- files ----------------------------------------------------------------

PlainFile makeFile(const QString& folder, const QString& name, qint64 size, const QByteArray& head)
{
    // mkpath also succeeds when the folder already exists, so several files can share one folder.
    QDir().mkpath(folder);
    // The seed comes from the name and size only, so a given name and size always start the
    // generator the same way.
    QRandomGenerator random(quint32(qHash(name)) ^ quint32(size));
    // The loop below fills every byte, so the buffer need not be zeroed first.
    QByteArray data(int(size), Qt::Uninitialized);
    for (char& c : data)
        c = char(random.bounded(256));
    // The head overwrites the first head.size() bytes without changing the length, and an empty
    // head changes nothing. For example, a 4-byte head on a 1000-byte file leaves 996 random bytes
    // after it.
    data.replace(0, head.size(), head);
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    // A short write counts as failure just like a failed open. qFatal ends the whole test program,
    // not only the current test.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != size)
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    // The checksum is taken from the file as written on disk, so a later comparison catches any
    // change to the original.
    return {path, size, fileSha256(path)};
}

PlainFile makeSparseFile(const QString& folder, const QString& name, qint64 size)
{
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    // resize grows the empty file to size without writing data, which leaves a hole where the file
    // system supports one.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        qFatal("cannot make %s", qPrintable(path));
    file.close();
    // The checksum is empty, so callers must not compare it with fileSha256.
    return {path, size, QByteArray()};
}

QStringList folderEntries(const QString& folder)
{
    // Hidden and system entries are listed too, so stray temporary files count against the
    // expected contents.
    QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // The list is sorted again with QStringList's own ordering, so it compares equal to the
    // expected names, which folderHoldsContainers sorts the same way.
    entries.sort();
    return entries;
}

QString containerName(const PlainFile& file)
{
    // For example, /tmp/x/report.pdf becomes report.pdf.quorl; the folder part is dropped.
    return QFileInfo(file.path).fileName() + QStringLiteral(".quorl");
}

bool folderHoldsContainers(const QString& folder, const QList<PlainFile>& files)
{
    QStringList expected;
    for (const PlainFile& file : files) {
        expected << containerName(file);
        // A container still being written has the wrong size, so the function returns false early
        // and the caller keeps waiting. A missing container reads as size 0.
        if (QFileInfo(folder + QLatin1Char('/') + containerName(file)).size() != containerSizeFor(file.size))
            return false;
    }
    expected.sort();
    // Equal sorted lists mean no missing entries and no extra ones, such as leftovers.
    return folderEntries(folder) == expected;
}

namespace {

QByteArray headerOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // This reads at most 376 bytes. A shorter file gives a shorter array, which the callers below
    // treat as unreadable.
    return file.read(376);
}

} // namespace

QByteArray containerCheckString(const QString& path)
{
    const QByteArray header = headerOf(path);
    // mid(128, 32) takes bytes 128 through 159.
    return header.size() == 376 ? header.mid(128, 32) : QByteArray();
}

int containerCipherId(const QString& path)
{
    const QByteArray header = headerOf(path);
    // The byte goes through quint8 first, so values of 128 or more come out as 128–255 rather than
    // negative.
    return header.size() == 376 ? int(quint8(header.at(17))) : -1;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ---- ScenarioDisplay ------------------------------------------------------

bool ScenarioDisplay::skipReason(QString* reason, const QStringList& tools)
{
    // The check stops at the first tool missing from PATH, so the reason names only that one.
    for (const QString& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            *reason = tool + QStringLiteral(" is not installed");
            return true;
        }
    }
    return false;
}

void ScenarioDisplay::startOrSkip(const QStringList& tools)
{
    QString reason;
    if (skipReason(&reason, tools)) {
        // After a skip the display is never started.
        QTest::qSkip(qPrintable(reason), __FILE__, __LINE__);
        return;
    }
    QString error;
    // When start fails the driver stays null, so x() must not be used afterwards.
    if (!start(&error))
        QTest::qFail(qPrintable(error), __FILE__, __LINE__);
}

bool ScenarioDisplay::start(QString* error)
{
    // Both variables are checked before the X server starts, so nothing is launched when the run
    // lacks them.
    if (qEnvironmentVariable("QUORLSAFE_BIN").isEmpty() || helperPath().isEmpty()) {
        *error = QStringLiteral("QUORLSAFE_BIN or QUORL_SCENARIO_HELPER is not set: run through ctest");
        return false;
    }
    if (!m_server.start(error))
        return false;
    // The driver is built only after the server is up, because it needs the server's display.
    m_driver =
        std::make_unique<XDriver>(m_server.display(), helperPath(), qEnvironmentVariable("QUORL_SCENARIO_SHOTS"));
    return true;
}

// ---- Scenario -------------------------------------------------------------

Scenario::Scenario(XDriver& driver, const QString& tag)
    : x(driver)
    , folders(ScenarioFolders::fresh(tag))
{
    // Screenshots of this scenario carry its tag, so the shots of different scenarios stay apart.
    x.setShotPrefix(tag);
    // Nothing of an earlier scenario under the pointer.
    x.xdotool({QStringLiteral("mousemove"), QStringLiteral("1270"), QStringLiteral("1010")});
}

Scenario::~Scenario()
{
    // Ending the clipboard owner here keeps xclip from outliving the scenario.
    endClipboardOwner();
}

void Scenario::endClipboardOwner()
{
    // Only a process that is still running is killed. The wait is bounded to three seconds so that
    // a stuck xclip cannot hang the test.
    if (m_clipboardOwner && m_clipboardOwner->state() != QProcess::NotRunning) {
        m_clipboardOwner->kill();
        m_clipboardOwner->waitForFinished(3000);
    }
    // reset also covers a process that never started or has already ended.
    m_clipboardOwner.reset();
}

std::unique_ptr<ProgramRun> Scenario::start()
{
    // The program runs with no arguments, in the driver's client environment for this scenario's
    // folders.
    auto run = std::make_unique<ProgramRun>(qEnvironmentVariable("QUORLSAFE_BIN"), QStringList(),
                                            x.clientEnvironment(folders));
    // The run is returned even after qFail, so callers always get a valid pointer and rely on STEP
    // to stop.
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
    // An invalid window means the wait timed out. A screenshot is taken before the failure is
    // recorded.
    if (!window->isValid()) {
        x.shot(QStringLiteral("missing-") + className);
        // The exit code is shown only for a program that has ended, since a running one has none.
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
    // The spot becomes a point from the window's class and current size, so a window of a
    // different size still gets the right place.
    x.click(window, spotIn(window.className, spot, window.geometry.size()), button);
}

void Scenario::typeInto(const XWindow& window, const QString& field, const QString& text)
{
    // The click gives the field focus; without it the text would go to whatever had focus.
    clickSpot(window, field);
    x.type(text);
}

void Scenario::expectGone(ProgramRun& run, const XWindow& window, int timeoutMs)
{
    // Polls until the window is gone, checked against the program's pid, or until timeoutMs
    // passes.
    const bool gone = QTest::qWaitFor([&] { return x.windowGone(window, run.pid()); }, timeoutMs);
    if (!gone)
        QTest::qFail(qPrintable(window.className + QStringLiteral(" window stayed open")), __FILE__, __LINE__);
}

void Scenario::registerWith(ProgramRun& run, int level, const QString& password, XWindow* mainWindow)
{
    XWindow reg;
    // Each wait is wrapped in STEP, so a missing dialog stops the registration at that point.
    STEP(expectWindow(run, QStringLiteral("pwdRegDlg"), &reg));
    // Level 1, for example, clicks the spot named level1.
    clickSpot(reg, QStringLiteral("level%1").arg(level));
    typeInto(reg, QStringLiteral("password"), password);
    typeInto(reg, QStringLiteral("confirm"), password);
    x.shot(QStringLiteral("registration-filled"));
    clickSpot(reg, QStringLiteral("ok"));

    XWindow question;
    // The question dialog must appear first. Only then is the registration dialog required to have
    // closed, within expectGone's default of five seconds.
    STEP(expectWindow(run, QStringLiteral("pwdProDlg"), &question));
    STEP(expectGone(run, reg));
    chooseQuestion(question);
    typeInto(question, QStringLiteral("answer"), kAnswer);
    x.shot(QStringLiteral("question-answered"));
    clickSpot(question, QStringLiteral("ok"));

    STEP(expectWindow(run, QStringLiteral("mainDlg"), mainWindow));
    STEP(expectGone(run, question));
}

void Scenario::chooseQuestion(const XWindow& window)
{
    // The list opens on the prompt row; each Down moves one question on.
    clickSpot(window, QStringLiteral("question"));
    // The pause lets the list open before the Down keys arrive.
    QTest::qWait(300);
    // With kQuestion at 2, this presses Down twice.
    for (int i = 0; i < kQuestion; ++i)
        x.key(QStringLiteral("Down"));
    x.key(QStringLiteral("Return"));
}

void Scenario::answerBox(ProgramRun& run, const QString& className)
{
    XWindow box;
    STEP(expectWindow(run, className, &box));
    clickSpot(box, QStringLiteral("ok"));
    STEP(expectGone(run, box));
}

void Scenario::loginRefused(ProgramRun& run, const XWindow& login, const QString& password)
{
    // Counts the mainDlg lines shown before the attempt, so main windows shown earlier in the run
    // do not count against this one.
    const int mainShownBefore = run.shownLines().filter(QRegularExpression(QStringLiteral("\\bshown mainDlg "))).size();
    typeInto(login, QStringLiteral("password"), password);
    clickSpot(login, QStringLiteral("ok"));
    STEP(answerBox(run, QStringLiteral("msgDlg")));
    // The login window must still exist after the box is answered.
    QVERIFY2(!x.windowGone(login, run.pid()), "the login dialog went with the refusal");
    QVERIFY2(run.shownLines().filter(QRegularExpression(QStringLiteral("\\bshown mainDlg "))).size() == mainShownBefore,
             "a refused password opened the main window");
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
    // Success means the main window appears first and then the login dialog goes.
    STEP(expectWindow(run, QStringLiteral("mainDlg"), mainWindow));
    STEP(expectGone(run, login));
}

void Scenario::expectExit(ProgramRun& run, int code, int timeoutMs)
{
    // A timeout fails and returns, because crash state and exit code mean nothing for a program
    // that is still running.
    if (!run.waitForExit(timeoutMs)) {
        x.shot(QStringLiteral("still-running"));
        QTest::qFail(qPrintable(QStringLiteral("the program did not end; last lines:\n") + run.tail()), __FILE__,
                     __LINE__);
        return;
    }
    // The crash is checked before the code, since QProcess's exit code applies only to a normal
    // exit.
    if (run.crashed())
        QTest::qFail(qPrintable(QStringLiteral("the program crashed; last lines:\n") + run.tail()), __FILE__, __LINE__);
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
    // Any xclip from an earlier paste is ended first, so only one process owns the clipboard.
    endClipboardOwner();
    m_clipboardOwner = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // xclip gets the test display rather than the display the test runner started with.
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
    // The list goes to xclip's standard input. Closing the channel tells it the data is complete.
    m_clipboardOwner->write(uriList(files));
    m_clipboardOwner->closeWriteChannel();
    // The pause gives xclip time to own the clipboard before Paste asks for it.
    QTest::qWait(500);

    const QPoint inList = spotIn(QStringLiteral("mainDlg"), QStringLiteral("taskList"), mainWindow.geometry.size());
    // Button 3 opens the context menu.
    x.click(mainWindow, inList, 3);
    // Any new window of the program other than the main window is taken to be the menu.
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
    // The helper is kept in m_dragSource for the rest of the scenario, because the target fetches
    // the dropped data from it after the drop.
    m_dragSource = startHelper(QStringList {QStringLiteral("drag")} + files);
    ProgramRun* source = m_dragSource.get();
    // The helper prints ready a little after its window is shown. Waiting for that avoids
    // searching for the window too early.
    if (!source->waitForStdoutLine(QStringLiteral("ready"), 10000)) {
        QTest::qFail(qPrintable(QStringLiteral("the drag source did not come up:\n") + source->tail()), __FILE__,
                     __LINE__);
        return;
    }
    // An empty set means no window is excluded, so any window of the helper counts.
    const XWindow sourceWindow = x.waitForOtherWindow(*source, {});
    if (!sourceWindow.isValid()) {
        QTest::qFail("the drag source has no window", __FILE__, __LINE__);
        return;
    }
    const QPoint target = spotIn(QStringLiteral("mainDlg"), QStringLiteral("taskList"), mainWindow.geometry.size());
    // Pressing inside the helper's window starts its drag.
    x.moveTo(sourceWindow, QPoint(80, 80));
    QTest::qWait(200);
    x.buttonDown();
    QTest::qWait(300);
    // Several moves, so that the target sees the drag enter and move.
    for (int i = 1; i <= 8; ++i) {
        // The pointer approaches the target from the upper left. At i=1 it is 56 and 28 pixels
        // away, and at i=8 it sits on the target itself.
        x.moveTo(mainWindow, target + QPoint(-8 * (8 - i), -4 * (8 - i)));
        QTest::qWait(80);
    }
    x.moveTo(mainWindow, target);
    // The pause on the target before release gives it time to accept the drag.
    QTest::qWait(400);
    x.shot(QStringLiteral("dragging"));
    x.buttonUp();
    // The helper prints the action the target chose, and only copy passes here.
    if (!source->waitForStdoutLine(QStringLiteral("dropped copy"), 10000)) {
        x.shot(QStringLiteral("not-dropped"));
        QTest::qFail(qPrintable(QStringLiteral("the drop was not taken as a copy; the source said:\n")
                                + QString::fromUtf8(source->standardOutput()) + source->tail()),
                     __FILE__, __LINE__);
    }
}

namespace {

// What moves while the program works on the folder: its entries, their sizes
// and their allocated blocks.
QByteArray folderFootprint(const QString& folder)
{
    QByteArray footprint;
    for (const QString& entry : folderEntries(folder)) {
        struct stat st;
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + entry);
        // lstat does not follow links. An entry that vanished between the listing and the stat is
        // skipped.
        if (::lstat(path.constData(), &st) != 0)
            continue;
        // Allocated blocks are included, so a file whose size is set early but whose blocks fill
        // in later still shows movement.
        footprint +=
            path + ' ' + QByteArray::number(qint64(st.st_size)) + ' ' + QByteArray::number(qint64(st.st_blocks)) + '\n';
    }
    return footprint;
}

} // namespace

bool Scenario::waitWhileWorking(ProgramRun& run, const std::function<bool()>& done, int stallMs)
{
    const QString folder = folders.encryptedFolder();
    QByteArray footprint = folderFootprint(folder);
    // Only the size of standard error is watched for output; standard output is not.
    int output = run.standardError().size();
    QElapsedTimer still;
    still.start();
    // A program that keeps talking while the awaited state never comes.
    QElapsedTimer all;
    all.start();
    while (!done()) {
        // The wait ends when the program ends or after ten times stallMs in all, and the result is
        // whatever done() says then. With stallMs 30000 the ceiling is 300 seconds.
        if (!run.isRunning() || all.hasExpired(qint64(stallMs) * 10))
            return done();
        QTest::qWait(50);
        const QByteArray nowFootprint = folderFootprint(folder);
        const int nowOutput = run.standardError().size();
        // Any change in the folder or the output restarts the stall timer.
        if (nowFootprint != footprint || nowOutput != output) {
            footprint = nowFootprint;
            output = nowOutput;
            still.restart();
        } else if (still.hasExpired(stallMs)) {
            return done();
        }
    }
    return true;
}

void Scenario::expectContainers(ProgramRun& run, const QList<PlainFile>& files, const QList<PlainFile>& before)
{
    const QString folder = folders.encryptedFolder();
    // Both lists together: the earlier containers must stay, the new ones must appear, and nothing
    // else may be in the folder.
    const bool done = waitWhileWorking(run, [&] { return folderHoldsContainers(folder, before + files); });
    if (!done) {
        x.shot(QStringLiteral("containers-missing"));
        QStringList seen;
        for (const QString& entry : folderEntries(folder))
            seen << QStringLiteral("%1 (%2 bytes)").arg(entry).arg(QFileInfo(folder + QLatin1Char('/') + entry).size());
        QFAIL(qPrintable(QStringLiteral("the encrypted folder holds: ") + seen.join(QStringLiteral(", "))
                         + QStringLiteral("\nlast lines:\n") + run.tail()));
    }
    x.shot(QStringLiteral("encrypted"));
    for (const PlainFile& file : files) {
        QCOMPARE(fileSha256(file.path), file.sha256); // the original stays as it was
        QFile container(folder + QLatin1Char('/') + containerName(file));
        QVERIFY(container.open(QIODevice::ReadOnly));
        // The first eight bytes of each container must be spaces.
        QCOMPARE(container.read(8), QByteArray(8, ' '));
    }
}

QString Scenario::iniValue(const QString& key) const
{
    QSettings ini(folders.iniPath(), QSettings::IniFormat);
    // A missing key gives an empty string.
    return ini.value(QStringLiteral("QuorlSafe/") + key).toString();
}

void Scenario::expectContainersFollowIni(QString* digest)
{
    const QString stored = iniValue(QStringLiteral("PassWord"));
    // The stored value must be exactly 32 uppercase hex digits, and it is shown as the failure
    // message.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(stored).hasMatch(), qPrintable(stored));
    const QString folder = folders.encryptedFolder();
    for (const QString& entry : folderEntries(folder)) {
        // Only .quorl entries are checked, so plain files left by a decryption do not fail this.
        if (!entry.endsWith(QLatin1String(".quorl")))
            continue;
        // The header bytes are compared with the INI value as Latin-1, so case matters.
        QVERIFY2(containerCheckString(folder + QLatin1Char('/') + entry) == stored.toLatin1(),
                 qPrintable(entry + QStringLiteral(" does not carry the stored password's digest")));
    }
    if (digest)
        *digest = stored;
}

void Scenario::openDecryption(ProgramRun& run, const XWindow& mainWindow, XWindow* dialog)
{
    // The table lists the folder every few seconds: press the first row
    // until the decryption dialog answers.
    *dialog = XWindow();
    // At most 12 presses, each waiting one second for the dialog, for about 12 seconds in all.
    for (int attempt = 0; attempt < 12 && !dialog->isValid(); ++attempt) {
        clickSpot(mainWindow, QStringLiteral("folderRow0"));
        *dialog = x.waitForWindow(run, QStringLiteral("decryptDlg"), 1000);
    }
    if (!dialog->isValid()) {
        x.shot(QStringLiteral("no-decryption-dialog"));
        QFAIL(qPrintable(QStringLiteral("a press on the first row opened nothing; last lines:\n") + run.tail()));
    }
}

void Scenario::decryptRefused(ProgramRun& run, const XWindow& mainWindow, const QString& password)
{
    const QString folder = folders.encryptedFolder();
    // Entries and checksums are taken before the dialog opens, so any later change is caught.
    const QStringList before = folderEntries(folder);
    QHash<QString, QByteArray> sums;
    for (const QString& entry : before)
        sums.insert(entry, fileSha256(folder + QLatin1Char('/') + entry));
    XWindow dialog;
    STEP(openDecryption(run, mainWindow, &dialog));
    typeInto(dialog, QStringLiteral("password"), password);
    clickSpot(dialog, QStringLiteral("ok"));
    STEP(answerBox(run, QStringLiteral("msgDlgEx")));
    // The dialog closes with its box; give a late write the time to show.
    QTest::qWait(500);
    // No entry may be added or removed, and no content may change.
    QCOMPARE(folderEntries(folder), before);
    for (const QString& entry : before)
        QCOMPARE(fileSha256(folder + QLatin1Char('/') + entry), sums.value(entry));
}

void Scenario::decryptOne(ProgramRun& run, const XWindow& mainWindow, const QString& password,
                          const QList<PlainFile>& originals)
{
    const QString folder = folders.encryptedFolder();
    const QStringList before = folderEntries(folder);
    XWindow dialog;
    STEP(openDecryption(run, mainWindow, &dialog));
    typeInto(dialog, QStringLiteral("password"), password);
    clickSpot(dialog, QStringLiteral("ok"));
    STEP(answerBox(run, QStringLiteral("msgDlgEx")));
    // Exactly one container gave way to its plain file.
    QStringList gone;
    QStringList added;
    // Each poll recomputes gone and added, and they keep their last values so the failure message
    // can show them.
    const bool changed = waitWhileWorking(run, [&] {
        const QStringList now = folderEntries(folder);
        gone.clear();
        added.clear();
        for (const QString& e : before)
            if (!now.contains(e))
                gone << e;
        for (const QString& e : now)
            if (!before.contains(e))
                added << e;
        // Exactly one of each is required: zero means the decryption has not finished, and more
        // means extra entries.
        return gone.size() == 1 && added.size() == 1;
    });
    QVERIFY2(changed,
             qPrintable(
                 QStringLiteral("gone: %1; added: %2").arg(gone.join(QLatin1Char(',')), added.join(QLatin1Char(',')))));
    // For example, report.pdf.quorl gone and report.pdf added pass.
    QCOMPARE(gone.first(), added.first() + QStringLiteral(".quorl"));
    for (const PlainFile& original : originals) {
        // The plain file is compared with the original of the same name; a name with no original
        // fails below.
        if (QFileInfo(original.path).fileName() == added.first()) {
            QCOMPARE(fileSha256(folder + QLatin1Char('/') + added.first()), original.sha256);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no original named ") + added.first()));
}

void Scenario::expectNoSecrets(ProgramRun& run, const QStringList& moreSecrets)
{
    const QStringList secrets = QStringList {kPassword, kAnswer} + moreSecrets;
    // The files of all scenario folders are searched first. A hit fails and returns before the
    // output is checked.
    const QStringList hits = filesHolding(folders.all(), secrets);
    if (!hits.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("a plain secret is stored in: ") + hits.join(QStringLiteral(", "))),
                     __FILE__, __LINE__);
        return;
    }
    for (const QString& secret : secrets) {
        // Both error output and standard output are searched for each secret.
        if (bytesHold(run.standardError(), secret) || bytesHold(run.standardOutput(), secret)) {
            QTest::qFail("a plain secret appears in the program's output", __FILE__, __LINE__);
            return;
        }
    }
}
