// The password changed and reset from the login dialog, with the containers
// following it, and a reset cut short by a kill; the real executable on a
// private X server.
#include "tests/scenarios/scenario.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Level-1 passwords of the registered one's shape.
const QString kChanged = QStringLiteral("Harbor2025");
// Differs from both kPassword and kChanged, so each check in expectOnlyCurrentPassword can tell
// which of the three passwords the program still accepts.
const QString kReset = QStringLiteral("Meadow2026");

} // namespace

// QtTest calls initTestCase before the other private slots, which then run in the order declared
// here.
class ScenarioPassword : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void changeThroughLogin();
    void resetThroughAnswer();
    void killedDuringReset();

private:
    // Registers, encrypts three files and ends the program.
    void prepare(Scenario& s, QList<PlainFile>* files);
    // After a change or a reset: only the current password opens the program
    // and a container, and the stored digest is a new one.
    void expectOnlyCurrentPassword(Scenario& s, ProgramRun& run, const XWindow& login, const QString& oldDigest,
                                   const QString& current, const QList<PlainFile>& files);
    ScenarioDisplay m_display;
};

void ScenarioPassword::initTestCase()
{
    m_display.startOrSkip();
}

void ScenarioPassword::prepare(Scenario& s, QList<PlainFile>* files)
{
    // A run of its own, ended before prepare returns; each caller then starts a fresh run, which
    // meets the login dialog instead of the registration.
    auto run = s.start();
    XWindow main;
    STEP(s.registerWith(*run, 1, kPassword, &main));
    const QString docs = s.folders.home + QStringLiteral("/documents");
    *files = {
        makeFile(docs, QStringLiteral("one.txt"), 3001),
        makeFile(docs, QStringLiteral("two.bin"), 40000),
        makeFile(docs, QStringLiteral("three.dat"), 17),
    };
    QStringList paths;
    // qAsConst keeps the range-for from detaching the list reached through the non-const pointer.
    for (const PlainFile& file : qAsConst(*files))
        paths << file.path;
    STEP(s.pasteThroughMenu(*run, main, paths));
    STEP(s.expectContainers(*run, *files));
    // The task ends a little after its last container is complete.
    QTest::qWait(1500);
    STEP(s.closeMainAndExpectEnd(*run, main));
}

void ScenarioPassword::expectOnlyCurrentPassword(Scenario& s, ProgramRun& run, const XWindow& login,
                                                 const QString& oldDigest, const QString& current,
                                                 const QList<PlainFile>& files)
{
    // Filled by expectContainersFollowIni with the stored digest, which the containers must also
    // follow.
    QString digest;
    STEP(s.expectContainersFollowIni(&digest));
    // Compared with the digest read before the change, so a rewrite that kept the old password
    // fails here.
    QVERIFY2(digest != oldDigest, "the stored digest is still the old password's");
    QCOMPARE(s.iniValue(QStringLiteral("PassWordLevel")), QStringLiteral("1"));

    // The old password is tried first, while the login dialog still stands; only the current one
    // then closes it and opens the main window.
    STEP(s.loginRefused(run, login, kPassword));
    XWindow main;
    STEP(s.loginWith(run, login, current, &main));
    // The refusal comes before decryptOne, so it is checked on containers that are all still
    // encrypted.
    STEP(s.decryptRefused(run, main, kPassword));
    STEP(s.decryptOne(run, main, current, files));
    // The rest still carry the current digest.
    STEP(s.expectContainersFollowIni());
    STEP(s.closeMainAndExpectEnd(run, main));
    // The current password is passed so that it, too, is looked for among the secrets that must
    // not be left behind.
    STEP(s.expectNoSecrets(run, {current}));
}

void ScenarioPassword::changeThroughLogin()
{
    Scenario s(m_display.x(), QStringLiteral("change-password"));
    QList<PlainFile> files;
    STEP(prepare(s, &files));
    QString oldDigest;
    // Read after prepare's run has ended and before anything can change the password; it also
    // checks that the containers agree with the ini at the start.
    STEP(s.expectContainersFollowIni(&oldDigest));

    auto run = s.start();
    XWindow login;
    STEP(s.expectWindow(*run, QStringLiteral("pwdLoginDlg"), &login));
    s.clickSpot(login, QStringLiteral("change"));
    XWindow change;
    STEP(s.expectWindow(*run, QStringLiteral("pwdUpdateDlg"), &change));
    s.typeInto(change, QStringLiteral("old"), kPassword);
    s.typeInto(change, QStringLiteral("new"), kChanged);
    s.typeInto(change, QStringLiteral("confirm"), kChanged);
    s.x.shot(QStringLiteral("change-filled"));
    s.clickSpot(change, QStringLiteral("ok"));

    // The rewrite window turns once; then the success box.
    QSize size;
    // The size out-parameter is required by the call and is not checked; on a timeout the run's
    // last lines become the message.
    QVERIFY2(run->waitForShownLine(QStringLiteral("pwdLoadDlg"), &size, 10000), qPrintable(run->tail()));
    // A change ends with msgDlg, while a reset, below, ends with msgDlgEx.
    STEP(s.answerBox(*run, QStringLiteral("msgDlg")));
    STEP(s.expectGone(*run, change));
    STEP(expectOnlyCurrentPassword(s, *run, login, oldDigest, kChanged, files));
}

void ScenarioPassword::resetThroughAnswer()
{
    Scenario s(m_display.x(), QStringLiteral("reset-password"));
    QList<PlainFile> files;
    STEP(prepare(s, &files));
    QString oldDigest;
    STEP(s.expectContainersFollowIni(&oldDigest));

    auto run = s.start();
    XWindow login;
    STEP(s.expectWindow(*run, QStringLiteral("pwdLoginDlg"), &login));
    s.clickSpot(login, QStringLiteral("forget"));
    XWindow forget;
    STEP(s.expectWindow(*run, QStringLiteral("pwdForgetDlg"), &forget));

    // A wrong answer first: refused, the dialog stays for another try.
    s.chooseQuestion(forget);
    // Wrong only while kAnswer holds an upper-case letter; the refusal expected next shows the
    // comparison is case sensitive.
    s.typeInto(forget, QStringLiteral("answer"), kAnswer.toLower());
    s.clickSpot(forget, QStringLiteral("ok"));
    STEP(s.answerBox(*run, QStringLiteral("msgDlgEx")));
    QVERIFY(!s.x.windowGone(forget, run->pid()));
    // The refusal must leave the stored digest untouched.
    QCOMPARE(s.iniValue(QStringLiteral("PassWord")), oldDigest);

    s.typeInto(forget, QStringLiteral("answer"), kAnswer);
    s.clickSpot(forget, QStringLiteral("ok"));
    XWindow reg;
    STEP(s.expectWindow(*run, QStringLiteral("pwdRegDlg"), &reg));
    // Level 1 is ticked so that the PassWordLevel check in expectOnlyCurrentPassword finds 1.
    s.clickSpot(reg, QStringLiteral("level1"));
    s.typeInto(reg, QStringLiteral("password"), kReset);
    s.typeInto(reg, QStringLiteral("confirm"), kReset);
    s.x.shot(QStringLiteral("reset-filled"));
    s.clickSpot(reg, QStringLiteral("ok"));

    QSize size;
    QVERIFY2(run->waitForShownLine(QStringLiteral("pwdLoadDlg"), &size, 10000), qPrintable(run->tail()));
    STEP(s.answerBox(*run, QStringLiteral("msgDlgEx")));
    STEP(s.expectGone(*run, reg));
    // Both dialogs of the reset close, leaving only the login dialog.
    STEP(s.expectGone(*run, forget));
    // No security question again: a reset keeps the stored answer.
    QVERIFY(!run->shownLines().join(QLatin1Char('\n')).contains(QStringLiteral("shown pwdProDlg")));
    STEP(expectOnlyCurrentPassword(s, *run, login, oldDigest, kReset, files));
}

void ScenarioPassword::killedDuringReset()
{
    Scenario s(m_display.x(), QStringLiteral("reset-killed"));
    STEP(s.registerAndEnd());

    auto run = s.start();
    XWindow login;
    STEP(s.expectWindow(*run, QStringLiteral("pwdLoginDlg"), &login));
    // Taken once the login dialog is up and before the forget flow; a non-empty copy keeps the
    // comparison after the kill from passing between two missing files.
    const QByteArray iniBefore = fileBytes(s.folders.iniPath());
    QVERIFY(!iniBefore.isEmpty());
    s.clickSpot(login, QStringLiteral("forget"));
    XWindow forget;
    STEP(s.expectWindow(*run, QStringLiteral("pwdForgetDlg"), &forget));
    s.chooseQuestion(forget);
    s.typeInto(forget, QStringLiteral("answer"), kAnswer);
    s.clickSpot(forget, QStringLiteral("ok"));
    XWindow reg;
    STEP(s.expectWindow(*run, QStringLiteral("pwdRegDlg"), &reg));
    s.typeInto(reg, QStringLiteral("password"), kReset);

    // Killed with the new password half given.
    run->killHard();
    // Byte for byte unchanged: nothing is written before the registration's OK.
    QCOMPARE(fileBytes(s.folders.iniPath()), iniBefore);

    auto next = s.start();
    XWindow again;
    STEP(s.expectWindow(*next, QStringLiteral("pwdLoginDlg"), &again));
    // The half-finished reset must not make the next start treat the account as unregistered.
    QVERIFY2(!next->shownLines().join(QLatin1Char('\n')).contains(QStringLiteral("shown pwdRegDlg")),
             "the start after the kill offered a registration");
    XWindow main;
    // The old password still opens the program after the kill.
    STEP(s.loginWith(*next, again, kPassword, &main));
    STEP(s.closeMainAndExpectEnd(*next, main));
}

// The test process runs only a QCoreApplication; every window it checks belongs to the started
// executable.
QTEST_GUILESS_MAIN(ScenarioPassword)
#include "test_scenarios_password.moc"
