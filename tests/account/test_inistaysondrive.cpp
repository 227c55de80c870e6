// The INI and its digests never leave the drive's configuration folder, and
// a host temporary folder that is missing or read-only turns no stored write
// into a failure: a registration, a settings change and a reset each run in
// a process of their own, as root and as an ordinary user.
#include "account/mainwindowrunner.h"
#include "account/pwdforgetdlg.h"
#include "account/pwdlineedit.h"
#include "account/pwdprodlg.h"
#include "account/pwdregdlg.h"
#include "app/function.h"
#include "app/iniparse.h"
#include "platform/drive.h"
#include "res/resources.h"
#include "tests/account/pwdtestsupport.h"
#include "tests/support/conversionrun.h"
#include "tests/support/fusevolume.h"
#include "tests/support/immutableflag.h"
#include "tests/support/ordinaryuser.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"
#include "tests/support/widgetfinders.h"
#include "ui/common/generalsetswidget.h"
#include "ui/common/msgdlg.h"
#include "ui/common/settingsdlg.h"
#include "ui/common/uitexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

using namespace pwdtest;

namespace {

// Passed as the first argument and followed by an operation name, it makes main run that one
// operation in this process instead of the test suite; both tests start this binary again with it.
const char kChildFlag[] = "--ini-child";
// How the child's TMPDIR is prepared: TmpMissing names a folder below env.tmp() that is never
// made, and TmpReadOnly makes env.tmp() mode 0555; the values run 0 to 2 and index the row names
// in writesStayOnTheDrive_data.
enum TmpState { TmpUsable, TmpMissing, TmpReadOnly };
// The child registers or keeps kPassword, a reset chooses kNewPassword, and kAnswer answers
// question 2; the parent computes their digests to check the INI and to search the drive for stray
// copies.
const QString kPassword = QStringLiteral("abc123");
const QString kNewPassword = QStringLiteral("Xyz9876");
const QString kAnswer = QStringLiteral("Lisbon");

// The operations as a user runs them; 0 when every write was stored and no
// warning was shown.
int runChild(const QString& operation)
{
    // The child works on the platform's drive in language 2; every box's text is collected and
    // answered OK, so any box still collected at the end counts as a failure.
    g_Disk = platform::driveRoot();
    Function::SetLanguage(2);
    QStringList boxes;
    setMessageBoxAnswerForTesting([&boxes](const MessageBoxRecord& box) {
        boxes.append(box.text);
        return int(MSG_OK);
    });
    // A runner that returns 0 at once stands in for the main window, so a dialog that would open
    // it finishes without waiting.
    setMainWindowRunnerForTesting([](const QString&, const QString&, const QString&, QWidget*) { return 0; });
    auto say = [](const QString& line) { std::fprintf(stderr, "child: %s\n", qPrintable(line)); };

    // The first level box is ticked and every password field gets kPassword; the timer, queued
    // before the click, runs in the modal loop of the question dialog that click opens, picks
    // question 2, types kAnswer and confirms.
    if (operation == QLatin1String("register")) {
        pwdRegDlg dialog(nullptr, false);
        dialog.show();
        dialog.findChildren<QCheckBox*>().at(0)->click();
        for (pwdLineEdit* edit : dialog.findChildren<pwdLineEdit*>())
            edit->setText(kPassword);
        QTimer::singleShot(0, &dialog, [] {
            if (QDialog* question = shownWindow<pwdProDlg>()) {
                question->findChild<QComboBox*>()->setCurrentIndex(2);
                question->findChild<QLineEdit*>()->setText(kAnswer);
                buttonWithText(question, 10)->click();
            }
        });
        buttonWithText(&dialog, 10)->click();
    } else if (operation == QLatin1String("settings")) {
        // exec() runs the loop in which the timer sets language index 0 and algorithm index 1 and
        // confirms; the parent then expects Language 0 and Cipher 1 in the INI.
        settingsDlg dialog;
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.generalPage()->languageComboBox()->setCurrentIndex(0);
            dialog.generalPage()->algorithmComboBox()->setCurrentIndex(1);
            buttonWithText(&dialog, 10)->click();
        });
        if (dialog.exec() != QDialog::Accepted)
            boxes.append(QStringLiteral("settings not accepted"));
    } else if (operation == QLatin1String("reset")) {
        // The timer is queued before the answer is confirmed, so it runs in the registration
        // window the forget dialog opens, ticks the second level box (the parent expects
        // PassWordLevel 1) and types kNewPassword.
        pwdForgetDlg dialog(nullptr, g_Disk);
        dialog.show();
        QTimer::singleShot(0, &dialog, [] {
            if (pwdRegDlg* reg = shownWindow<pwdRegDlg>()) {
                reg->findChildren<QCheckBox*>().at(1)->click();
                for (pwdLineEdit* edit : reg->findChildren<pwdLineEdit*>())
                    edit->setText(kNewPassword);
                buttonWithText(reg, 10)->click();
            }
        });
        dialog.findChild<QComboBox*>()->setCurrentIndex(2);
        dialog.findChild<QLineEdit*>()->setText(kAnswer);
        buttonWithText(&dialog, 10)->click();
        // The closing box of a reset is its success.
        if (boxes.value(0) == Function::GetUiText(84))
            boxes.removeFirst();
        else
            boxes.append(QStringLiteral("no success"));
    } else {
        // An unknown operation exits with 2, which the parent treats as a failure like any nonzero
        // code.
        return 2;
    }
    // Leftover box texts go to stderr, which the parent shows when the exit code is not 0.
    for (const QString& box : boxes)
        say(QStringLiteral("box: ") + box);
    return boxes.isEmpty() ? 0 : 1;
}

// What stands under root, by relative path, but for what lies in the
// folders skipped (relative paths).
QStringList entriesBelow(const QString& root, const QStringList& skipped)
{
    QStringList entries;
    // Hidden and system entries are listed and subfolders are walked, so a dot-file left anywhere
    // below root is found.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(root).relativeFilePath(it.next());
        // The trailing slash keeps a skipped folder itself but drops what lies inside it: with
        // drive/Quorl skipped, drive/Quorl stays and drive/Quorl/encrypt goes.
        const bool skip = std::any_of(skipped.begin(), skipped.end(), [&rel](const QString& folder) {
            return rel.startsWith(folder + QLatin1Char('/'));
        });
        if (!skip)
            entries.append(rel);
    }
    // Sorted so that listings taken before and after can be compared through added().
    entries.sort();
    return entries;
}

// The files below root, outside the skipped folders, whose bytes hold one of
// the texts.
QStringList filesHolding(const QString& root, const QStringList& skipped, const QStringList& texts)
{
    QStringList found;
    for (const QString& rel : entriesBelow(root, skipped)) {
        const QString path = root + QLatin1Char('/') + rel;
        struct stat st;
        // lstat does not follow links, so only regular files are read; links, folders and entries
        // gone by now are passed over.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const QByteArray data = readFile(path);
        for (const QString& text : texts) {
            // Texts are compared as Latin-1 bytes; a file that holds two of the texts is listed
            // twice.
            if (data.contains(text.toLatin1()))
                found.append(rel);
        }
    }
    return found;
}

// The system calls that can make a name.
const char kCreatingCalls[] =
    "trace=open,openat,creat,mkdir,mkdirat,rename,renameat,renameat2,link,linkat,symlink,symlinkat";

// The paths that the traced calls made (with strace -y), resolved against cwd.
QStringList createdPaths(const QByteArray& trace, const QString& cwd)
{
    QStringList made;
    // Matches one strace line: the pid that -f puts first, the call name (1), an optional
    // descriptor with the path -y prints after it (2), the first quoted path (3), an optional
    // second descriptor path (4) and quoted path (5), the remaining arguments (6) and the return
    // value (7).
    static const QRegularExpression call(QStringLiteral(
        R"re(^\d+\s+(\w+)\((?:(?:-?\d+|AT_FDCWD)(?:<([^>]*)>)?, )?"([^"]*)"(?:, (?:(?:-?\d+|AT_FDCWD)(?:<([^>]*)>)?, )?"([^"]*)")?(.*)\)\s+= (-?\d+))re"));
    for (const QByteArray& raw : trace.split('\n')) {
        const QRegularExpressionMatch m = call.match(QString::fromUtf8(raw));
        // Lines of any other shape, and calls that returned a negative value, made nothing and are
        // skipped.
        if (!m.hasMatch() || m.captured(7).startsWith(QLatin1Char('-')))
            continue;
        const QString name = m.captured(1);
        // Among open calls only a creating one counts: openat(AT_FDCWD, "x", O_RDONLY) = 3 is
        // skipped, while one with O_CREAT is kept.
        const bool opens = name.startsWith(QLatin1String("open"));
        // An unnamed temporary holds the bytes as well.
        if (opens && !m.captured(6).contains(QLatin1String("O_CREAT"))
            && !m.captured(6).contains(QLatin1String("O_TMPFILE")))
            continue;
        // The name made: the second path of a rename or link, else the first.
        const bool second = !m.captured(5).isEmpty();
        const QString folder = second ? m.captured(4) : m.captured(2);
        const QString path = second ? m.captured(5) : m.captured(3);
        // A relative path is resolved against the descriptor's folder when -y printed one, else
        // against cwd: rename("a.tmp", "a.ini") = 0 with cwd /r gives /r/a.ini.
        const QString base = folder.isEmpty() ? cwd : folder;
        QString full = QDir::cleanPath(path.startsWith(QLatin1Char('/')) ? path : base + QLatin1Char('/') + path);
        // An unnamed temporary lies in the folder named.
        if (opens && m.captured(6).contains(QLatin1String("O_TMPFILE")))
            full += QStringLiteral("/(unnamed)");
        made.append(full);
    }
    // A name made several times is listed only once.
    made.removeDuplicates();
    return made;
}

// The entries of after that are not in before, in after's order; entries removed since before are
// not reported.
QStringList added(const QStringList& before, const QStringList& after)
{
    QStringList result;
    for (const QString& entry : after) {
        if (!before.contains(entry))
            result.append(entry);
    }
    return result;
}

} // namespace

class TestIniStaysOnDrive : public QObject
{
    Q_OBJECT

    QString m_traceFolder;

private slots:
    // Read before any test makes its TestEnv; strace writes its trace file here, not in the tree
    // that is listed.
    void initTestCase() { m_traceFolder = QDir::tempPath(); }

    void writesStayOnTheDrive_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("ordinaryUser");
        QTest::addColumn<int>("tmpState");
        // Three operations, two users and three TMPDIR states give 18 rows, for example "reset,
        // ordinary user, TMPDIR read-only".
        static const char* const states[] = {"usable", "missing", "read-only"};
        for (const char* operation : {"register", "settings", "reset"}) {
            for (bool user : {false, true}) {
                for (int state = TmpUsable; state <= TmpReadOnly; ++state) {
                    const QString row = QStringLiteral("%1, %2, TMPDIR %3")
                                            .arg(QLatin1String(operation),
                                                 user ? QStringLiteral("ordinary user") : QStringLiteral("this user"),
                                                 QLatin1String(states[state]));
                    QTest::newRow(qPrintable(row)) << QString::fromLatin1(operation) << user << state;
                }
            }
        }
    }
    void writesStayOnTheDrive()
    {
        QFETCH(QString, operation);
        QFETCH(bool, ordinaryUser);
        QFETCH(int, tmpState);
        TestEnv env;
        QVERIFY(env.isValid());
        // The folder holding the drive; the tree below it is given to the ordinary user and listed
        // before and after the child runs.
        const QString root = QFileInfo(env.drive()).absolutePath();
        // The INI's folder, and the containers, which carry a digest each.
        const QStringList ownFolders {QStringLiteral("drive/QuorlSafe.qs"), QStringLiteral("drive/Quorl")};
        // Both folders are made before the first listing, so only what lies inside them is left
        // out of the comparison.
        QVERIFY(QDir().mkpath(env.drive() + QStringLiteral("/QuorlSafe.qs")));
        const QString folder = env.drive() + QStringLiteral("/Quorl/encrypt");
        QVERIFY(QDir().mkpath(folder));

        const QString question = digestOf(kAnswer);
        const QString oldDigest = digestOf(kPassword);
        // register starts from an INI with an empty PassWord; settings and reset start with
        // kPassword's digest, the answer's digest and one container under kPassword for the reset
        // to rewrite.
        if (operation == QLatin1String("register")) {
            QVERIFY(writeFile(env.iniPath(), "[QuorlSafe]\nCipher=0\nPassWord=\nPassWordLevel=0\n"));
        } else {
            QVERIFY(writeFile(env.iniPath(),
                              "[QuorlSafe]\nCipher=0\nLanguage=2\nPassWord=" + oldDigest.toLatin1()
                                  + "\nPassWordLevel=0\nQuestion2=" + question.toLatin1() + "\n"));
            QVERIFY(writeFile(folder + QStringLiteral("/a.txt.quorl"),
                              makeContainer("plain text", CIPHER_ALGO_AES256, kPassword.toLatin1())));
        }

        const QString tmp = tmpState == TmpMissing ? env.tmp() + QStringLiteral("/missing") : env.tmp();
        // Mode 0755 on root lets the other user that the child may run as go into it.
        QVERIFY(::chmod(QFile::encodeName(root).constData(), 0755) == 0);
        if (ordinaryUser)
            QVERIFY(ordinaryuser::giveTree(root));
        std::unique_ptr<ImmutableFlag> immutable;
        if (tmpState == TmpReadOnly) {
            // Mode bits alone do not stop root from writing, so for root the folder is also made
            // immutable; for an ordinary user the mode is enough.
            QVERIFY(::chmod(QFile::encodeName(tmp).constData(), 0555) == 0);
            // Root is bound by no permission bits.
            if (::geteuid() == 0 && !ordinaryUser) {
                immutable = std::make_unique<ImmutableFlag>(tmp);
                QVERIFY2(immutable->isSet(), "the temporary folder could not be made immutable");
            }
        }

        // Listed after all setup, so that only what the child makes shows up in added().
        const QStringList envBefore = entriesBelow(root, ownFolders);

        QProcessEnvironment environment = env.processEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), tmp);
        // LeakSanitizer cannot run under a tracer: in a sanitizer build the
        // traced child would end in its fatal error instead of its answer.
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setWorkingDirectory(root);
        const QStringList arguments {QLatin1String(kChildFlag), operation};
        const QString program = QCoreApplication::applicationFilePath();
        // As an ordinary user the command is wrapped by ordinaryuser::command; strace runs the
        // whole chain, and -f follows its children.
        const QStringList command =
            ordinaryUser ? ordinaryuser::command(program, arguments) : QStringList {program} + arguments;
        // Every file the child makes, even one it removes again at once.
        const QString trace = m_traceFolder + QStringLiteral("/trace.txt");
        // -f follows child processes, -qq drops attach and exit notices, -y prints the path behind
        // each descriptor, and -e keeps only the calls in kCreatingCalls.
        child.start(QStringLiteral("strace"),
                    QStringList {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-y"),
                                 QStringLiteral("-e"), QString::fromLatin1(kCreatingCalls), QStringLiteral("-o"), trace}
                        + command);
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(child.waitForFinished(60000));
        // strace writes its trace to the file, so stderr carries only the child's own output, the
        // box texts it prints included.
        const QByteArray log = child.readAllStandardError();
        // The immutable flag is released before the mode is restored, since an immutable folder
        // refuses a mode change as well.
        immutable.reset();
        ::chmod(QFile::encodeName(env.tmp()).constData(), 0700);
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, log.constData());

        // Every write reached the drive.
        const QSettings settings(env.iniPath(), QSettings::IniFormat);
        auto value = [&settings](const char* key) {
            return settings.value(QStringLiteral("QuorlSafe/") + QLatin1String(key)).toString();
        };
        // The answer's digest, and the digest of every password used, must be found nowhere
        // outside the skipped folders.
        QStringList secrets {question};
        if (operation == QLatin1String("register")) {
            // The child registered kPassword, whose digest is oldDigest.
            QCOMPARE(value("PassWord"), oldDigest);
            QCOMPARE(value("Question2"), question);
            secrets << oldDigest;
        } else if (operation == QLatin1String("settings")) {
            QCOMPARE(value("Language"), QStringLiteral("0"));
            QCOMPARE(value("Cipher"), QStringLiteral("1"));
            secrets << oldDigest;
        } else {
            QCOMPARE(value("PassWord"), digestOf(kNewPassword));
            QCOMPARE(value("PassWordLevel"), QStringLiteral("1"));
            QVERIFY(value("PendingDigest").isEmpty());
            QCOMPARE(openContainer(readFile(folder + QStringLiteral("/a.txt.quorl")), kNewPassword.toLatin1()),
                     QByteArray("plain text"));
            secrets << oldDigest << digestOf(kNewPassword);
        }

        // Nothing was made outside the configuration folder, and no digest
        // stands anywhere else.
        QCOMPARE(added(envBefore, entriesBelow(root, ownFolders)), QStringList());
        // Searches file bytes below root; the child's stderr and the trace are checked next.
        QCOMPARE(filesHolding(root, ownFolders, secrets), QStringList());
        // The child's stderr must not carry the old digest either.
        QVERIFY(!log.contains(oldDigest.toLatin1()));
        const QStringList made = createdPaths(readFile(trace), root);
        QStringList outside;
        for (const QString& path : made) {
            // Every path a traced call created, even a temporary removed at once, must lie inside
            // drive/QuorlSafe.qs, compared after cleanPath.
            if (!path.startsWith(env.drive() + QStringLiteral("/QuorlSafe.qs/")))
                outside.append(path);
        }
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char(' '))));
    }

    // On FAT32 through fusefat and exFAT through exfat-fuse, which keep no
    // modes (they answer a mode change with ENOSYS), a registration and then
    // a settings change and a reset of the password each store their values:
    // every write after the first too.
    void storedOnAVolumeWithoutModes_data()
    {
        QTest::addColumn<int>("kind");
        for (const FuseVolume::Kind kind : {FuseVolume::Fat32, FuseVolume::ExFat})
            QTest::newRow(FuseVolume::kindName(kind)) << int(kind);
    }
    void storedOnAVolumeWithoutModes()
    {
        QFETCH(int, kind);
        TestEnv env;
        QVERIFY(env.isValid());
        // The FUSE volume is mounted over the drive folder, with its image under env.tmp(); if
        // mounting fails, its error becomes the failure message.
        FuseVolume stick(FuseVolume::Kind(kind), env.tmp(), env.drive());
        QVERIFY2(stick.isMounted(), qPrintable(stick.error()));
        QVERIFY(QDir().mkpath(env.drive() + QStringLiteral("/QuorlSafe.qs")));
        const QString folder = env.drive() + QStringLiteral("/Quorl/encrypt");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(env.iniPath(), "[QuorlSafe]\nCipher=0\nPassWord=\nPassWordLevel=0\n"));

        // Runs this binary in child mode with env's environment, without strace and as this user;
        // empty on success, else the operation and the reason or the child's stderr.
        auto runOperation = [&env](const QString& operation) {
            QProcess child;
            child.setProcessEnvironment(env.processEnvironment());
            child.start(QCoreApplication::applicationFilePath(), QStringList {QLatin1String(kChildFlag), operation});
            if (!child.waitForStarted(10000) || !child.waitForFinished(60000))
                return QStringLiteral("%1: did not end").arg(operation);
            if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
                return QStringLiteral("%1: %2").arg(operation, QString::fromLocal8Bit(child.readAllStandardError()));
            return QString();
        };
        // The value is read from the file's bytes each time, so every check sees what the last
        // child wrote.
        auto value = [&env](const char* key) {
            return Function::iniValueFromBytes(readFile(env.iniPath()),
                                               QStringLiteral("QuorlSafe/") + QLatin1String(key))
                .toString();
        };

        // The three children run in this order on one INI: settings and reset each start from what
        // the one before stored.
        const QString registerFailure = runOperation(QStringLiteral("register"));
        QVERIFY2(registerFailure.isEmpty(), qPrintable(registerFailure));
        QCOMPARE(value("PassWord"), digestOf(kPassword));
        QCOMPARE(value("Question2"), digestOf(kAnswer));

        const QString settingsFailure = runOperation(QStringLiteral("settings"));
        QVERIFY2(settingsFailure.isEmpty(), qPrintable(settingsFailure));
        QCOMPARE(value("Language"), QStringLiteral("0"));
        QCOMPARE(value("Cipher"), QStringLiteral("1"));

        const QString resetFailure = runOperation(QStringLiteral("reset"));
        QVERIFY2(resetFailure.isEmpty(), qPrintable(resetFailure));
        QCOMPARE(value("PassWord"), digestOf(kNewPassword));
        QCOMPARE(value("PassWordLevel"), QStringLiteral("1"));
        QVERIFY(value("PendingDigest").isEmpty());
        // No temporary stays beside the INI.
        QCOMPARE(QDir(env.drive() + QStringLiteral("/QuorlSafe.qs"))
                     .entryList(QDir::Files | QDir::Hidden | QDir::System)
                     .filter(QStringLiteral(".part")),
                 QStringList());
    }
};

int main(int argc, char** argv)
{
    // Child mode needs both the flag and an operation name; anything else runs the test suite with
    // every argument.
    if (argc > 2 && std::strcmp(argv[1], kChildFlag) == 0) {
        QApplication app(argc, argv);
        // Resources are registered before runChild builds any dialog.
        quorlInitResources();
        return runChild(QString::fromLocal8Bit(argv[2]));
    }
    QApplication app(argc, argv);
    TestIniStaysOnDrive test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_inistaysondrive.moc"
