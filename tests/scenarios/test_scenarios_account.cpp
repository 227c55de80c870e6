// The program as a new user meets it: first start, next start, and further
// starts while one runs; the real executable on a private X server.
#include "tests/scenarios/scenario.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

class ScenarioAccount : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstStartRegisters_data();
    void firstStartRegisters();
    void nextStartLogsIn();
    void laterStartsWhileOneRuns();
    void crashAfterLoginLeavesNoCore();

private:
    void expectRegisteredIni(const ScenarioFolders& folders, int level = 1);
    ScenarioDisplay m_display;
};

void ScenarioAccount::initTestCase()
{
    m_display.startOrSkip({QStringLiteral("Xvfb"), QStringLiteral("xdotool")});
}

void ScenarioAccount::expectRegisteredIni(const ScenarioFolders& folders, int level)
{
    QSettings ini(folders.iniPath(), QSettings::IniFormat);
    QCOMPARE(ini.status(), QSettings::NoError);
    QCOMPARE(ini.childGroups(), QStringList {QStringLiteral("QuorlSafe")});
    ini.beginGroup(QStringLiteral("QuorlSafe"));
    QStringList keys = ini.childKeys();
    keys.sort();
    // Exactly what a first registration writes: the defaults, the level
    // ticked, the one answer chosen and the password's digest.
    const QStringList expected {QStringLiteral("Cipher"), QStringLiteral("PassWord"), QStringLiteral("PassWordLevel"),
                                QStringLiteral("Question%1").arg(kQuestion)};
    QCOMPARE(keys, expected);
    QCOMPARE(ini.value(QStringLiteral("Cipher")).toString(), QStringLiteral("0"));
    QCOMPARE(ini.value(QStringLiteral("PassWordLevel")).toString(), QString::number(level));
    const QRegularExpression digest(QStringLiteral("^[0-9A-F]{32}$"));
    const QString password = ini.value(QStringLiteral("PassWord")).toString();
    const QString answer = ini.value(QStringLiteral("Question%1").arg(kQuestion)).toString();
    QVERIFY2(digest.match(password).hasMatch(), qPrintable(password));
    QVERIFY2(digest.match(answer).hasMatch(), qPrintable(answer));
    QVERIFY(password != answer);
}

// Each rule level once, with a password that level accepts.
void ScenarioAccount::firstStartRegisters_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("password");
    QTest::newRow("six letters or digits") << 0 << QStringLiteral("abc123");
    QTest::newRow("two kinds") << 1 << kPassword;
    QTest::newRow("with a special character") << 2 << QStringLiteral("Quorl@2024");
}

void ScenarioAccount::firstStartRegisters()
{
    QFETCH(int, level);
    QFETCH(QString, password);
    Scenario s(m_display.x(), QStringLiteral("first-start-%1").arg(level));
    auto run = s.start();
    XWindow main;
    STEP(s.registerWith(*run, level, password, &main));
    QCOMPARE(main.geometry.size(), QSize(851, 600));
    STEP(expectRegisteredIni(s.folders, level));

    STEP(s.closeMainAndExpectEnd(*run, main));
    STEP(expectRegisteredIni(s.folders, level));
    STEP(s.expectNoSecrets(*run, {password}));
}

void ScenarioAccount::nextStartLogsIn()
{
    Scenario s(m_display.x(), QStringLiteral("next-start"));
    STEP(s.registerAndEnd());

    auto run = s.start();
    XWindow login;
    STEP(s.expectWindow(*run, QStringLiteral("pwdLoginDlg"), &login));
    s.typeInto(login, QStringLiteral("password"), kWrongPassword);
    s.clickSpot(login, QStringLiteral("ok"));
    // The refusal's box, over a login dialog that stays.
    XWindow refusal;
    STEP(s.expectWindow(*run, QStringLiteral("msgDlg"), &refusal));
    s.clickSpot(refusal, QStringLiteral("ok"));
    STEP(s.expectGone(*run, refusal));
    QVERIFY(!s.x.windowGone(login, run->pid()));
    QVERIFY2(!run->shownLines().join(QLatin1Char('\n')).contains(QStringLiteral("shown mainDlg")),
             "a wrong password opened the main window");

    // The field was emptied by the refusal: the right password alone follows.
    XWindow main;
    STEP(s.loginWith(*run, login, kPassword, &main));
    STEP(s.closeMainAndExpectEnd(*run, main));
    STEP(s.expectNoSecrets(*run));
}

void ScenarioAccount::laterStartsWhileOneRuns()
{
    Scenario s(m_display.x(), QStringLiteral("later-starts"));
    auto first = s.start();
    XWindow reg;
    STEP(s.expectWindow(*first, QStringLiteral("pwdRegDlg"), &reg));

    // The second start says the software runs already, and ends with 0.
    auto second = s.start();
    XWindow box;
    STEP(s.expectWindow(*second, QStringLiteral("msgDlg"), &box));
    QVERIFY(second->isRunning());
    s.clickSpot(box, QStringLiteral("ok"));
    STEP(s.expectExit(*second, 0));

    // The third ends at once, showing nothing.
    auto third = s.start();
    STEP(s.expectExit(*third, 255));
    QCOMPARE(third->shownLines(), QStringList());

    // The first never noticed; its lock goes with it.
    const QString lock = s.folders.runtime + QStringLiteral("/QuorlSafe.lock");
    QVERIFY(QFileInfo::exists(lock));
    QVERIFY(first->isRunning());
    QVERIFY(!s.x.windowGone(reg, first->pid()));
    s.clickSpot(reg, QStringLiteral("close"));
    STEP(s.expectExit(*first, 255));
    QVERIFY(!QFileInfo::exists(lock));
}

namespace {

QStringList coreFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("core*")}, QDir::Files | QDir::Hidden | QDir::System);
}

// Core files of any size, in the folder a crashed process runs in, for
// this process and its children while the object lives.
class UnlimitedCores
{
public:
    UnlimitedCores()
    {
        ::getrlimit(RLIMIT_CORE, &m_saved);
        struct rlimit all = {RLIM_INFINITY, RLIM_INFINITY};
        m_set = ::setrlimit(RLIMIT_CORE, &all) == 0;
    }
    ~UnlimitedCores() { ::setrlimit(RLIMIT_CORE, &m_saved); }
    bool isSet() const { return m_set; }

private:
    struct rlimit m_saved = {};
    bool m_set = false;
};

} // namespace

// The main window holds the password: a crash must not write it to a core
// file in the working folder, which is the drive when started from there.
void ScenarioAccount::crashAfterLoginLeavesNoCore()
{
    Scenario s(m_display.x(), QStringLiteral("no-core"));
    STEP(s.registerAndEnd());
    UnlimitedCores cores;
    QVERIFY(cores.isSet());
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(s.folders.drive));
    struct Back
    {
        QString path;
        ~Back() { QDir::setCurrent(path); }
    } back {before};

    // A process that does not forbid them leaves a core here: the check below can fail.
    QProcess control;
    control.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("kill -SEGV $$")});
    QVERIFY(control.waitForFinished(10000));
    if (coreFiles(s.folders.drive).isEmpty())
        QSKIP("this kernel writes no core file into the working folder (see /proc/sys/kernel/core_pattern)");
    for (const QString& core : coreFiles(s.folders.drive))
        QVERIFY(QFile::remove(s.folders.drive + QLatin1Char('/') + core));

    auto run = s.start();
    XWindow login;
    STEP(s.expectWindow(*run, QStringLiteral("pwdLoginDlg"), &login));
    XWindow main;
    STEP(s.loginWith(*run, login, kPassword, &main));
    QVERIFY(::kill(pid_t(run->pid()), SIGSEGV) == 0);
    QVERIFY(run->waitForExit(15000));
    QVERIFY(run->crashed());
    QCOMPARE(coreFiles(s.folders.drive), QStringList());
}

QTEST_GUILESS_MAIN(ScenarioAccount)
#include "test_scenarios_account.moc"
