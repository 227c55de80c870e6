/*
 * Drives the password dialogs as a user would and checks what they leave behind: the
 * forgotten-password reset, the change dialog and its refusals, containers left on an earlier
 * password, and the rewrite window's texts and layout. init() gives each test a fresh drive, a log
 * of every message box, a main-window runner that records the password each login opens with, and
 * user file operations; cleanup() removes every such hook and then the drive. Tests build
 * containers with build(), snapshot the encrypted folder and a sibling folder, and click buttons
 * found by their text number. A modal window that a click opens is reached through a zero-delay
 * timer queued before that click. Results come from the program's own INI reader, the recorded
 * boxes and decrypting each container.
 */
#include "account/mainwindowrunner.h"
#include "account/pwdforgetdlg.h"
#include "account/pwdlineedit.h"
#include "account/pwdloaddlg.h"
#include "account/pwdlogindlg.h"
#include "account/pwdregdlg.h"
#include "account/pwdrules.h"
#include "account/pwdupdatedlg.h"
#include "app/function.h"
#include "platform/drive.h"
#include "res/resources.h"
#include "tests/account/pwdtestsupport.h"
#include "tests/support/captures.h"
#include "tests/support/conversionrun.h"
#include "platform/encryptedfolder.h"
#include "tests/support/digestfixture.h"
#include "tests/support/fusevolume.h"
#include "tests/support/immutableflag.h"
#include "tests/support/messageboxlog.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"
#include "tests/support/widgetfinders.h"
#include "ui/common/msgdlg.h"
#include "ui/common/parentdlg.h"
#include "ui/common/uitexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace digestfixture;

using namespace pwdtest;

class TestPwdChange : public QObject
{
    Q_OBJECT

    TestEnv* m_env = nullptr;
    // The encrypted folder of g_Disk with its last character dropped, where build() puts the
    // containers; m_outside is a sibling folder that every operation must leave byte for byte as
    // it was.
    QString m_folder;
    QString m_outside;
    QList<MessageBoxRecord> m_boxes;
    QStringList m_logins; // passwords the main window was opened with
    // The number of logins that showed the pending warning naming m_pendingName; logsIn counts
    // each one and takes its box off the log.
    int m_pendingWarnings = 0;
    // lockedName() unless a test names another container, as the immutable-flag and lost-write
    // tests do.
    QString m_pendingName; // the container the pending warnings name

    // Writes through the program's own writer into ConfigFilePath(), which startOnFreshDrive
    // placed on the fresh drive; QCOMPARE returns only from this helper, so the calling test goes
    // on after a failed write.
    void store(const QString& key, const QString& value)
    {
        QCOMPARE(Function::WriteIniValue(Function::ConfigFilePath(), QStringLiteral("QuorlSafe"), key, value), 0);
    }
    // Through the program's own reader: the framework's settings cache a file
    // by its size and time, which two writes within one clock tick leave alike.
    QString stored(const QString& key) const
    {
        QVariant value;
        return Function::ReadIniValue(m_env->iniPath(), QStringLiteral("QuorlSafe"), key, value).toString();
    }
    // The raw bytes, compared whole to show that a refusal wrote nothing, or searched for a key's
    // name to show the key is gone.
    QByteArray iniBytes() const { return readFile(m_env->iniPath()); }
    QStringList boxTexts() const { return messageTexts(m_boxes); }

    // Question2 always holds the digest of Lisbon, the answer that the reset helpers type for
    // question 2.
    void registerPassword(const QString& password, int level)
    {
        store(QStringLiteral("PassWord"), digestOf(password));
        store(QStringLiteral("PassWordLevel"), QString::number(level));
        store(QStringLiteral("Question2"), digestOf(QStringLiteral("Lisbon")));
    }

    // True when the login dialog opens the main window with password. A
    // warning that containers are still pending counts in m_pendingWarnings.
    bool logsIn(const QString& password)
    {
        // Counts taken before the login, so that only what this login adds is judged.
        const int boxes = m_boxes.size();
        const int logins = m_logins.size();
        pwdLoginDlg login;
        login.show();
        login.findChild<pwdLineEdit*>()->setText(password);
        buttonWithText(&login, 10)->click();
        // Opened means exactly one new main-window run, and with this very password.
        const bool opened = m_logins.size() == logins + 1 && m_logins.last() == password;
        // After a refusal, text 92 shown once is taken off the log, so a caller's later check for
        // an empty log sees only other boxes.
        if (!opened && m_boxes.size() == boxes + 1 && m_boxes.last().text == Function::GetUiText(92))
            m_boxes.removeLast(); // the expected refusal
        // An opened login that shows the extended warning naming m_pendingName in language 0 is
        // counted and its box removed; any other extra box stays in m_boxes for the caller to
        // find.
        if (opened && m_boxes.size() == boxes + 1 && m_boxes.last().extended
            && m_boxes.last().text == pwdLoadDlg::failureText(0, {m_pendingName})) {
            m_boxes.removeLast();
            ++m_pendingWarnings;
        }
        return opened;
    }

    // The forgotten-password dialog, once shown, answers question 2 and
    // chooses password at level box; the boxes it shows are recorded.
    static void resetWhenShown(QObject* context, const QString& password, int box)
    {
        // The outer timer fires in the modal loop of whatever the caller's next click opens and
        // does nothing unless that is the forget dialog. The inner timer, bound to the forget
        // dialog and queued before its button is clicked, then runs in the loop of the
        // registration window that click opens.
        QTimer::singleShot(0, context, [=] {
            pwdForgetDlg* forget = shownWindow<pwdForgetDlg>();
            if (!forget)
                return;
            QTimer::singleShot(0, forget, [=] {
                if (pwdRegDlg* reg = shownWindow<pwdRegDlg>()) {
                    chooseNewPassword(reg, box, password);
                    buttonWithText(reg, 10)->click();
                }
            });
            // Index 2 picks question 2, the only one registerPassword stores an answer for.
            forget->findChild<QComboBox*>()->setCurrentIndex(2);
            forget->findChild<QLineEdit*>()->setText(QStringLiteral("Lisbon"));
            buttonWithText(forget, 10)->click();
        });
    }

    // Runs a change in a change dialog of level from oldPwd to newPwd.
    void change(pwdUpdateDlg& dialog, const QString& oldPwd, const QString& newPwd)
    {
        // The three fields, in findChildren order, are taken as current password, new password and
        // confirmation.
        const QList<pwdLineEdit*> edits = dialog.findChildren<pwdLineEdit*>();
        QCOMPARE(edits.size(), 3);
        edits[0]->setText(oldPwd);
        edits[1]->setText(newPwd);
        edits[2]->setText(newPwd);
        buttonWithText(&dialog, 10)->click();
    }

    // Each container of names as it was in before, under password's digest.
    void checkFollow(const QMap<QString, QByteArray>& before, const QStringList& names, const QString& password)
    {
        // The folder must equal before with only the listed names given password's digest, and
        // each of them must decrypt to its plain text with password.
        const auto after = snapshot(m_folder);
        QCOMPARE(after, withDigest(before, names, digestOf(password)));
        for (const QString& name : names)
            QCOMPARE(openContainer(after[name], password.toLocal8Bit()), plainOf(name));
    }

    void checkOnlyNewPasswordOpens(const QString& oldPassword, const QString& newPassword,
                                   const QMap<QString, QByteArray>& after)
    {
        // The old password is tried first: logsIn drops its refusal box, and a pending warning can
        // be counted only at the new password's login.
        QVERIFY(!logsIn(oldPassword));
        QVERIFY(logsIn(newPassword));
        for (const QString& name : rewrittenNames()) {
            QCOMPARE(openContainer(after[name], newPassword.toLocal8Bit()), plainOf(name));
            // A null result means the old password no longer opens the container.
            QVERIFY(openContainer(after[name], oldPassword.toLocal8Bit()).isNull());
        }
    }

    // Runs the forgotten-password dialog with the registered answer to
    // question 2; work gets the registration window it opens (shown says
    // whether one did). The dialog's exec() result.
    static int resetThroughRegistration(bool* shown, const std::function<void(pwdRegDlg*)>& work)
    {
        // The outer timer runs once exec() below starts the dialog's loop; the inner one, queued
        // before the dialog's button is clicked, runs in the loop of the registration window that
        // click opens.
        pwdForgetDlg dialog(nullptr, g_Disk);
        QObject guard;
        *shown = false;
        QTimer::singleShot(0, &dialog, [&] {
            QTimer::singleShot(0, &guard, [&] {
                pwdRegDlg* reg = shownWindow<pwdRegDlg>();
                if (!reg)
                    return;
                *shown = true;
                work(reg);
            });
            dialog.findChild<QComboBox*>()->setCurrentIndex(2);
            dialog.findChild<QLineEdit*>()->setText(QStringLiteral("Lisbon"));
            buttonWithText(&dialog, 10)->click();
        });
        // Tests expect Rejected here both after a cancel and after a completed reset.
        return dialog.exec();
    }

    // Ticks level box in the registration window and types password twice.
    static void chooseNewPassword(pwdRegDlg* reg, int box, const QString& password)
    {
        // Level boxes are taken in findChildren order, so box 1 is the second one; every password
        // field, the confirmation included, gets the same text.
        reg->findChildren<QCheckBox*>().at(box)->click();
        for (pwdLineEdit* edit : reg->findChildren<pwdLineEdit*>())
            edit->setText(password);
    }

    // The box that ends a change or reset: success, or the warning naming
    // the container that could not be rewritten (and no success); the old
    // digest stays pending exactly while that container is left.
    void checkClosingBox(bool withLocked, unsigned int successText, const QString& oldPassword)
    {
        // Exactly one box must close the operation; it is taken off the log, so the login checks
        // that follow start from an empty log.
        QCOMPARE(m_boxes.size(), 1);
        const MessageBoxRecord box = m_boxes.takeFirst();
        if (withLocked) {
            QCOMPARE(box.kind, int(MsgWarning));
            QVERIFY(box.extended); // the box with room for it
            QCOMPARE(box.text, pwdLoadDlg::failureText(0, {lockedName()}));
            // With a locked container the old digest stays in PendingDigest; without one, the key
            // must be absent from the file altogether.
            QCOMPARE(stored(QStringLiteral("PendingDigest")), digestOf(oldPassword));
        } else {
            QCOMPARE(box.kind, int(MsgSuccess));
            QCOMPARE(box.text, Function::GetUiText(successText));
            QVERIFY(!iniBytes().contains("PendingDigest"));
        }
    }

private slots:
    void initTestCase() { quorlInitResources(); }

    void init()
    {
        // startOnFreshDrive sets the Chinese layout and the box log; a configuration folder that
        // could not be made fails init.
        QVERIFY(startOnFreshDrive(m_env, &m_boxes));
        m_folder = platform::encryptedFolder(g_Disk);
        m_folder.chop(1);
        m_outside = m_env->drive() + QStringLiteral("/outside");
        QVERIFY(QDir().mkpath(m_folder) && QDir().mkpath(m_outside));
        m_logins.clear();
        m_pendingWarnings = 0;
        m_pendingName = lockedName();
        // The runner stands in for the main window: it records the password and returns at once,
        // which is how logsIn sees a login succeed.
        setMainWindowRunnerForTesting([this](const QString&, const QString&, const QString& password, QWidget*) {
            m_logins.append(password);
            return 0;
        });
        // As any user but root sees the read-only container.
        pwdLoadDlg::setFileOpsForTesting(userFileOps());
    }

    void cleanup()
    {
        // Every hook is cleared before the drive is deleted, so the next test's init starts with
        // none in place.
        pwdLoadDlg::setFileOpsForTesting(nullptr);
        platform::setProcFolderForTesting({});
        setMessageBoxAnswerForTesting(nullptr);
        setMainWindowRunnerForTesting(nullptr);
        delete m_env;
        m_env = nullptr;
    }

    // ---- Forgotten password ----

    void forgetRefusesWrongAnswers_data()
    {
        QTest::addColumn<int>("question");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<unsigned int>("text");
        // A near miss, a case change, question 4 (for which no answer was stored) and an empty
        // answer each give text 83; choosing no question (index 0) gives text 76.
        QTest::newRow("wrong text") << 2 << "Lisbo" << 83u;
        QTest::newRow("wrong case") << 2 << "lisbon" << 83u;
        QTest::newRow("question never stored") << 4 << "Lisbon" << 83u;
        QTest::newRow("empty answer") << 2 << "" << 83u;
        QTest::newRow("no question chosen") << 0 << "Lisbon" << 76u;
    }
    void forgetRefusesWrongAnswers()
    {
        QFETCH(int, question);
        QFETCH(QString, answer);
        QFETCH(unsigned int, text);
        registerPassword(QStringLiteral("abc123"), 0);
        QVERIFY(build(m_folder, m_outside, "abc123", true));
        const QByteArray ini = iniBytes();
        const auto folder = snapshot(m_folder);

        pwdForgetDlg dialog(nullptr, g_Disk);
        dialog.show();
        dialog.findChild<QComboBox*>()->setCurrentIndex(question);
        dialog.findChild<QLineEdit*>()->setText(answer);
        QObject guard;
        bool registrationShown = false;
        // Should a registration window open despite the wrong answer, it is noted and rejected, so
        // the test ends instead of waiting.
        QTimer::singleShot(0, &guard, [&] {
            if (pwdRegDlg* reg = shownWindow<pwdRegDlg>()) {
                registrationShown = true;
                reg->reject();
            }
        });
        buttonWithText(&dialog, 10)->click();
        // Lets the guard's timer run even when no modal loop was started.
        QCoreApplication::processEvents();

        QVERIFY(!registrationShown);
        QCOMPARE(boxTexts(), QStringList {Function::GetUiText(text)});
        QVERIFY(m_boxes[0].extended);
        QCOMPARE(iniBytes(), ini);
        QCOMPARE(snapshot(m_folder), folder);
        QVERIFY(dialog.isVisible());
        // After a wrong answer the answer field is cleared; when no question was chosen it keeps
        // its text.
        QCOMPARE(dialog.findChild<QLineEdit*>()->text().isEmpty(), question != 0);
    }

    void forgetCancelledRegistrationChangesNothing()
    {
        registerPassword(QStringLiteral("abc123"), 0);
        QVERIFY(build(m_folder, m_outside, "abc123", true));
        const QByteArray ini = iniBytes();
        const auto folder = snapshot(m_folder);

        bool registrationShown = false;
        // A valid password at another level, then the button with text 11: the reset must leave
        // the INI and the containers untouched, with the old password still working.
        QCOMPARE(resetThroughRegistration(&registrationShown,
                                          [](pwdRegDlg* reg) {
                                              // Another level ticked and a valid password typed, then Cancel.
                                              chooseNewPassword(reg, 2, QStringLiteral("New_pass!1"));
                                              buttonWithText(reg, 11)->click();
                                          }),
                 int(QDialog::Rejected));

        QVERIFY(registrationShown);
        QVERIFY(m_boxes.isEmpty());
        QCOMPARE(iniBytes(), ini);
        QCOMPARE(snapshot(m_folder), folder);
        QVERIFY(logsIn(QStringLiteral("abc123")));
    }

    void forgetResetStoresPasswordAndLevelAndRewrites_data()
    {
        QTest::addColumn<bool>("withLocked");
        QTest::newRow("every container writable") << false;
        QTest::newRow("one container locked") << true;
    }
    void forgetResetStoresPasswordAndLevelAndRewrites()
    {
        QFETCH(bool, withLocked);
        registerPassword(QStringLiteral("abc123"), 0);
        // Set beforehand to show that a reset keeps keys it has no part in.
        store(QStringLiteral("Language"), QStringLiteral("0"));
        QVERIFY(build(m_folder, m_outside, "abc123", withLocked));
        const auto folder = snapshot(m_folder);
        const auto outside = snapshot(m_outside);

        bool registrationShown = false;
        QString storedWhileRegistering;
        QCOMPARE(resetThroughRegistration(&registrationShown,
                                          [&](pwdRegDlg* reg) {
                                              // The old password stays registered while the new one is chosen.
                                              storedWhileRegistering = stored(QStringLiteral("PassWord"));
                                              chooseNewPassword(reg, 1, QStringLiteral("NewPass1"));
                                              buttonWithText(reg, 10)->click();
                                          }),
                 int(QDialog::Rejected));

        QVERIFY(registrationShown);
        // Until the registration is confirmed, the INI still holds the old digest.
        QCOMPARE(storedWhileRegistering, digestOf(QStringLiteral("abc123")));
        checkClosingBox(withLocked, 84, QStringLiteral("abc123"));
        QCOMPARE(stored(QStringLiteral("PassWord")), digestOf(QStringLiteral("NewPass1")));
        QCOMPARE(stored(QStringLiteral("PassWordLevel")), QStringLiteral("1"));
        QCOMPARE(stored(QStringLiteral("Language")), QStringLiteral("0"));
        const auto after = snapshot(m_folder);
        QCOMPARE(after, withDigest(folder, rewrittenNames(), digestOf(QStringLiteral("NewPass1"))));
        // The sibling folder is never touched by the rewrite.
        QCOMPARE(snapshot(m_outside), outside);
        checkOnlyNewPasswordOpens(QStringLiteral("abc123"), QStringLiteral("NewPass1"), after);
        // The locked container is looked at again at each login.
        QCOMPARE(m_pendingWarnings, withLocked ? 1 : 0);
    }

    // ---- Change password ----

    void changeRefusalsChangeNothing_data()
    {
        // Each row registers a password at a level, types the three fields and expects one
        // warning: 86 for any empty field, 90 for a length the level refuses, 91 for a character
        // it forbids, 92 for a wrong old password, a confirmation that differs, or too few kinds
        // of character.
        QTest::addColumn<QString>("registered");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("oldPwd");
        QTest::addColumn<QString>("newPwd");
        QTest::addColumn<QString>("confirmPwd");
        QTest::addColumn<unsigned int>("text");
        QTest::newRow("old empty") << "abc123" << 0 << ""
                                   << "xyz789"
                                   << "xyz789" << 86u;
        QTest::newRow("old wrong") << "abc123" << 0 << "abc124"
                                   << "xyz789"
                                   << "xyz789" << 92u;
        QTest::newRow("old in other case") << "abc123" << 0 << "ABC123"
                                           << "xyz789"
                                           << "xyz789" << 92u;
        // abcdefg1 is stored as the registered password but fails level 0's length rule, so typing
        // it as the old password already gives text 90.
        QTest::newRow("old too long for the level") << "abcdefg1" << 0 << "abcdefg1"
                                                    << "xyz789"
                                                    << "xyz789" << 90u;
        QTest::newRow("new empty") << "abc123" << 0 << "abc123"
                                   << ""
                                   << "xyz789" << 86u;
        QTest::newRow("confirmation empty") << "abc123" << 0 << "abc123"
                                            << "xyz789"
                                            << "" << 86u;
        QTest::newRow("confirmation differs") << "abc123" << 0 << "abc123"
                                              << "xyz789"
                                              << "xyz788" << 92u;
        QTest::newRow("new too short, level 0") << "abc123" << 0 << "abc123"
                                                << "xyz78"
                                                << "xyz78" << 90u;
        QTest::newRow("new with a hyphen, level 0") << "abc123" << 0 << "abc123"
                                                    << "xyz-78"
                                                    << "xyz-78" << 91u;
        QTest::newRow("new with a full stop, level 1") << "Abc123" << 1 << "Abc123"
                                                       << "ab.cdef"
                                                       << "ab.cdef" << 91u;
        QTest::newRow("new too short, level 1") << "Abc123" << 1 << "Abc123"
                                                << "Ab1cd"
                                                << "Ab1cd" << 90u;
        QTest::newRow("new of one class, level 1") << "Abc123" << 1 << "Abc123"
                                                   << "abcdef"
                                                   << "abcdef" << 92u;
        QTest::newRow("new without special, level 2") << "Abc12!" << 2 << "Abc12!"
                                                      << "Abcdef12"
                                                      << "Abcdef12" << 92u;
        QTest::newRow("confirmation differs, level 2") << "Abc12!" << 2 << "Abc12!"
                                                       << "Abc12!x"
                                                       << "Abc12!y" << 92u;
    }
    void changeRefusalsChangeNothing()
    {
        QFETCH(QString, registered);
        QFETCH(int, level);
        QFETCH(QString, oldPwd);
        QFETCH(QString, newPwd);
        QFETCH(QString, confirmPwd);
        QFETCH(unsigned int, text);
        registerPassword(registered, level);
        QVERIFY(build(m_folder, m_outside, registered.toLocal8Bit(), true));
        const QByteArray ini = iniBytes();
        const auto folder = snapshot(m_folder);

        pwdUpdateDlg dialog(nullptr, g_Disk, level);
        dialog.show();
        const QList<pwdLineEdit*> edits = dialog.findChildren<pwdLineEdit*>();
        QCOMPARE(edits.size(), 3);
        edits[0]->setText(oldPwd);
        edits[1]->setText(newPwd);
        edits[2]->setText(confirmPwd);
        QPushButton* ok = buttonWithText(&dialog, 10);
        ok->click();

        // A refusal shows exactly one warning, writes nothing, keeps the dialog open with its
        // button enabled and empties all three fields.
        QCOMPARE(boxTexts(), QStringList {Function::GetUiText(text)});
        QCOMPARE(m_boxes[0].kind, int(MsgWarning));
        QCOMPARE(iniBytes(), ini);
        QCOMPARE(snapshot(m_folder), folder);
        QVERIFY(dialog.isVisible());
        QVERIFY(ok->isEnabled());
        for (pwdLineEdit* edit : edits)
            QVERIFY(edit->text().isEmpty());
    }

    void changeStoresPasswordAndRewrites_data()
    {
        QTest::addColumn<bool>("withLocked");
        QTest::newRow("every container writable") << false;
        QTest::newRow("one container locked") << true;
    }
    void changeStoresPasswordAndRewrites()
    {
        QFETCH(bool, withLocked);
        registerPassword(QStringLiteral("abc123"), 0);
        QVERIFY(build(m_folder, m_outside, "abc123", withLocked));
        const auto folder = snapshot(m_folder);
        const auto outside = snapshot(m_outside);

        pwdLoginDlg login;
        login.show();
        pwdUpdateDlg* shown = nullptr;
        // The change dialog runs modally over the login; this timer, queued before the click,
        // fills it in within its own loop.
        QTimer::singleShot(0, &login, [&] {
            shown = shownWindow<pwdUpdateDlg>();
            if (!shown)
                return;
            const QList<pwdLineEdit*> edits = shown->findChildren<pwdLineEdit*>();
            edits[0]->setText(QStringLiteral("abc123"));
            edits[1]->setText(QStringLiteral("xyz789"));
            edits[2]->setText(QStringLiteral("xyz789"));
            buttonWithText(shown, 10)->click();
        });
        // The login dialog's change button runs the dialog with its level.
        buttonWithText(&login, 13)->click();

        QVERIFY(shown);
        checkClosingBox(withLocked, 94, QStringLiteral("abc123"));
        QCOMPARE(stored(QStringLiteral("PassWord")), digestOf(QStringLiteral("xyz789")));
        // A change keeps the level its dialog was opened with, 0 here.
        QCOMPARE(stored(QStringLiteral("PassWordLevel")), QStringLiteral("0"));
        const auto after = snapshot(m_folder);
        QCOMPARE(after, withDigest(folder, rewrittenNames(), digestOf(QStringLiteral("xyz789"))));
        QCOMPARE(snapshot(m_outside), outside);
        // The login dialog is still shown after the change window has closed.
        QVERIFY(login.isVisible());
        checkOnlyNewPasswordOpens(QStringLiteral("abc123"), QStringLiteral("xyz789"), after);
        QCOMPARE(m_pendingWarnings, withLocked ? 1 : 0);
    }

    void changeQuestionButtonOpensForget()
    {
        registerPassword(QStringLiteral("abc123"), 0);
        pwdUpdateDlg dialog(nullptr, g_Disk, 0);
        dialog.show();
        bool forgetShown = false;
        // Button text 20 in the change dialog opens the forgotten-password dialog; the timer
        // rejects it at once, and the change dialog must still be shown.
        QTimer::singleShot(0, &dialog, [&] {
            if (pwdForgetDlg* forget = shownWindow<pwdForgetDlg>()) {
                forgetShown = true;
                forget->reject();
            }
        });
        buttonWithText(&dialog, 20)->click();
        QVERIFY(forgetShown);
        QVERIFY(dialog.isVisible());
    }

    void loginForgetButtonOpensForget()
    {
        registerPassword(QStringLiteral("abc123"), 0);
        pwdLoginDlg login;
        login.show();
        bool forgetShown = false;
        QTimer::singleShot(0, &login, [&] {
            if (pwdForgetDlg* forget = shownWindow<pwdForgetDlg>()) {
                forgetShown = true;
                // Leaving the forget dialog through button text 11 must show no box.
                buttonWithText(forget, 11)->click();
            }
        });
        buttonWithText(&login, 12)->click();
        QVERIFY(forgetShown);
        QVERIFY(login.isVisible());
        QVERIFY(m_boxes.isEmpty());
    }

    // ---- Containers left on an earlier password ----

    // A container that nobody may write, root included, is named; once it
    // is writable again the next login turns it to the new password.
    void immutableContainerFollowsAtTheNextLogin()
    {
        // Real file operations, so that only the immutable flag keeps big.png.quorl from being
        // written.
        pwdLoadDlg::setFileOpsForTesting(nullptr);
        registerPassword(QStringLiteral("abc123"), 0);
        QVERIFY(build(m_folder, m_outside, "abc123", false));
        const auto before = snapshot(m_folder);
        const QString big = QStringLiteral("big.png.quorl");
        m_pendingName = big;
        // Without root, or on a file system that does not keep the flag, the test is skipped
        // instead of failed.
        ImmutableFlag flag(m_folder + QLatin1Char('/') + big);
        if (!flag.isSet())
            QSKIP("the immutable flag needs root on a file system that keeps it");

        pwdUpdateDlg dialog(nullptr, g_Disk, 0);
        dialog.show();
        change(dialog, QStringLiteral("abc123"), QStringLiteral("xyz789"));
        QCOMPARE(boxTexts(), QStringList {pwdLoadDlg::failureText(0, {big})});
        m_boxes.clear();
        QCOMPARE(stored(QStringLiteral("PassWord")), digestOf(QStringLiteral("xyz789")));
        QCOMPARE(stored(QStringLiteral("PendingDigest")), digestOf(QStringLiteral("abc123")));
        QStringList followed = rewrittenNames();
        followed.removeAll(big);
        checkFollow(before, followed, QStringLiteral("xyz789"));

        // Still immutable: named again, nothing lost.
        QVERIFY(logsIn(QStringLiteral("xyz789")));
        // A login while the flag is still set warns again; after release, the next login turns the
        // container without a warning, so the count stays 1 and PendingDigest is removed.
        QCOMPARE(m_pendingWarnings, 1);
        flag.release();
        QVERIFY(logsIn(QStringLiteral("xyz789")));
        QCOMPARE(m_pendingWarnings, 1);
        QVERIFY(m_boxes.isEmpty());
        checkFollow(before, rewrittenNames(), QStringLiteral("xyz789"));
        QVERIFY(!iniBytes().contains("PendingDigest"));
    }

    // A header write that the device takes and loses is no success: the
    // change names the container and keeps the old digest pending, and the
    // next login, on a device that keeps its writes, turns it.
    void lostHeaderWriteFollowsAtTheNextLogin()
    {
        registerPassword(QStringLiteral("abc123"), 0);
        QVERIFY(build(m_folder, m_outside, "abc123", false));
        const auto before = snapshot(m_folder);
        const QString big = QStringLiteral("big.png.quorl");
        m_pendingName = big;
        // The dropping device is cleared and then told which file's writes to take and lose; its
        // operations are in use only for the change.
        droppingDevice() = DroppingDevice();
        droppingDevice().name = QFile::encodeName(big);
        pwdLoadDlg::setFileOpsForTesting(droppingDeviceOps());

        MessageCapture messages;
        pwdUpdateDlg dialog(nullptr, g_Disk, 0);
        dialog.show();
        change(dialog, QStringLiteral("abc123"), QStringLiteral("xyz789"));
        pwdLoadDlg::setFileOpsForTesting(userFileOps());
        // At least one write must have been lost, else the rest of the test would show nothing.
        QVERIFY(droppingDevice().lostWrites > 0);
        droppingDevice() = DroppingDevice();
        QCOMPARE(boxTexts(), QStringList {pwdLoadDlg::failureText(0, {big})});
        m_boxes.clear();
        // The summary line must appear exactly once, with exactly these counts.
        QCOMPARE(
            messages.linesWith(QStringLiteral("password check strings: 2 rewritten, 3 left alone, 1 failed")).size(),
            1);
        QCOMPARE(stored(QStringLiteral("PassWord")), digestOf(QStringLiteral("xyz789")));
        QCOMPARE(stored(QStringLiteral("PendingDigest")), digestOf(QStringLiteral("abc123")));
        QStringList followed = rewrittenNames();
        followed.removeAll(big);
        checkFollow(before, followed, QStringLiteral("xyz789"));

        // With the user operations back, this login turns big.png.quorl without a warning or a
        // box, and PendingDigest goes.
        QVERIFY(logsIn(QStringLiteral("xyz789")));
        QCOMPARE(m_pendingWarnings, 0);
        QVERIFY(m_boxes.isEmpty());
        checkFollow(before, rewrittenNames(), QStringLiteral("xyz789"));
        QVERIFY(!iniBytes().contains("PendingDigest"));
    }

    // The rewrite works through the encrypted folder's descriptor alone: where
    // paths built from it do not resolve (no /proc) a change is complete;
    // where the folder cannot be listed every digest stays pending and the
    // change says so.
    void changeWithoutFolderPaths_data()
    {
        QTest::addColumn<bool>("folderRefused");
        QTest::newRow("paths built from the folder do not resolve") << false;
        QTest::newRow("the folder cannot be listed") << true;
    }
    void changeWithoutFolderPaths()
    {
        QFETCH(bool, folderRefused);
        registerPassword(QStringLiteral("abc123"), 0);
        QVERIFY(build(m_folder, m_outside, "abc123", false));
        // The process folder is pointed at a path that does not exist, so paths built from a
        // descriptor cannot resolve; checkFolderPaths reporting something confirms it.
        platform::setProcFolderForTesting(QFile::encodeName(m_env->tmp() + QStringLiteral("/no-proc")).toStdString());
        QVERIFY(!platform::checkFolderPaths().empty());
        const QString real = m_folder + QStringLiteral(".real");
        // The real folder is renamed and a symbolic link put in its place; the snapshot is then
        // taken of the real folder.
        if (folderRefused)
            QVERIFY(QFile::rename(m_folder, real) && QFile::link(real, m_folder));
        const auto before = snapshot(folderRefused ? real : m_folder);

        pwdUpdateDlg dialog(nullptr, g_Disk, 0);
        dialog.show();
        change(dialog, QStringLiteral("abc123"), QStringLiteral("xyz789"));
        // Restored at once, so the checks below use the real process folder.
        platform::setProcFolderForTesting({});

        QCOMPARE(stored(QStringLiteral("PassWord")), digestOf(QStringLiteral("xyz789")));
        if (folderRefused) {
            // The warning names the encrypted folder itself in native separators; every container
            // stays as it was and the old digest stays pending.
            const QString folder = QDir::toNativeSeparators(platform::encryptedFolder(g_Disk));
            QCOMPARE(boxTexts(), QStringList {pwdLoadDlg::failureText(0, {folder})});
            QCOMPARE(stored(QStringLiteral("PendingDigest")), digestOf(QStringLiteral("abc123")));
            QCOMPARE(snapshot(real), before);
        } else {
            QCOMPARE(boxTexts(), QStringList {Function::GetUiText(94)});
            QVERIFY(!iniBytes().contains("PendingDigest"));
            checkFollow(before, rewrittenNames(), QStringLiteral("xyz789"));
        }
    }

    // A FAT32 stick through fusefat on an image of 1 GiB or more, where a
    // 32-byte write made after a read on the same descriptor lands near the
    // end of a file shorter than 4 KiB: after a change every small container
    // decrypts byte for byte with the password the INI holds for it.
    void changeOnFat32ThroughFuse()
    {
        pwdLoadDlg::setFileOpsForTesting(nullptr);
        registerPassword(QStringLiteral("abc123"), 0);
        const QString quorl = m_env->drive() + QStringLiteral("/Quorl");
        QVERIFY(QDir(quorl).removeRecursively() && QDir().mkpath(quorl));
        // qint64(1229) << 20 is 1229 MiB, over 1 GiB; the drive's Quorl folder is emptied and the
        // volume is mounted over it.
        FuseVolume volume(FuseVolume::Fat32, m_env->tmp(), quorl, qint64(1229) << 20);
        QVERIFY2(volume.isMounted(), qPrintable(volume.error()));
        QVERIFY(QDir().mkpath(m_folder));
        QMap<QString, QByteArray> plains;
        // Twenty containers, note00.txt.quorl to note19.txt.quorl, each holding 2000 random bytes
        // seeded with 40 + i, so note07 uses seed 47.
        for (int i = 0; i < 20; ++i) {
            const QString name = QStringLiteral("note%1.txt.quorl").arg(i, 2, 10, QLatin1Char('0'));
            plains.insert(name, randomBytes(2000, quint32(40 + i)));
            QVERIFY(writeFile(m_folder + QLatin1Char('/') + name,
                              makeContainer(plains.value(name), CIPHER_ALGO_AES256, "abc123")));
        }

        pwdUpdateDlg dialog(nullptr, g_Disk, 0);
        dialog.show();
        change(dialog, QStringLiteral("abc123"), QStringLiteral("xyz789"));
        QCOMPARE(boxTexts(), QStringList {Function::GetUiText(94)});

        QMap<QString, QString> passwordOf;
        // A container may carry either digest the INI knows: PassWord maps to xyz789, each
        // comma-separated PendingDigest item to abc123.
        passwordOf.insert(stored(QStringLiteral("PassWord")), QStringLiteral("xyz789"));
        for (const QString& digest :
             stored(QStringLiteral("PendingDigest")).split(QLatin1Char(','), Qt::SkipEmptyParts))
            passwordOf.insert(digest, QStringLiteral("abc123"));
        for (auto it = plains.cbegin(); it != plains.cend(); ++it) {
            const QByteArray container = readFile(m_folder + QLatin1Char('/') + it.key());
            // The size must not change: 376 bytes besides the 2000 bytes of payload.
            QCOMPARE(container.size(), 376 + 2000);
            // The digest is read from the container's header and must be one the INI holds; the
            // payload must then decrypt byte for byte with the matching password.
            const QString digest = QString::fromLatin1(container.mid(kContainerCheckOffset, kContainerCheckLength));
            QVERIFY2(passwordOf.contains(digest), qPrintable(it.key()));
            QCOMPARE(openContainer(container, passwordOf.value(digest).toLocal8Bit()), it.value());
        }
    }

    // Pending digests left by a change cut short: the login finishes them,
    // and a change carries them on to its own new password.
    void pendingContainersFollow_data()
    {
        QTest::addColumn<bool>("byChange");
        QTest::newRow("at the next login") << false;
        QTest::newRow("with the next change") << true;
    }
    void pendingContainersFollow()
    {
        QFETCH(bool, byChange);
        // Built under "older1"; the change to "abc123" was cut short.
        registerPassword(QStringLiteral("abc123"), 0);
        // PendingDigest names older1 while PassWord is abc123; current.txt.quorl is the only
        // container under abc123.
        store(QStringLiteral("PendingDigest"), digestOf(QStringLiteral("older1")));
        QVERIFY(build(m_folder, m_outside, "older1", false));
        const QString current = m_folder + QStringLiteral("/current.txt.quorl");
        QVERIFY(
            writeFile(current, makeContainer(plainOf(QStringLiteral("current.txt.quorl")), CIPHER_ALGO_SM4, "abc123")));
        const auto before = snapshot(m_folder);
        const auto outside = snapshot(m_outside);

        if (byChange) {
            pwdUpdateDlg dialog(nullptr, g_Disk, 0);
            dialog.show();
            change(dialog, QStringLiteral("abc123"), QStringLiteral("xyz789"));
            QCOMPARE(boxTexts(), QStringList {Function::GetUiText(94)});
            // A change carries both the older1 containers and current.txt.quorl on to xyz789.
            checkFollow(before, rewrittenNames() << QStringLiteral("current.txt.quorl"), QStringLiteral("xyz789"));
        } else {
            QVERIFY(logsIn(QStringLiteral("abc123")));
            QVERIFY(m_boxes.isEmpty());
            // A login turns only the older1 containers to abc123; current.txt.quorl is already
            // there, so its bytes stay as they were.
            checkFollow(before, rewrittenNames(), QStringLiteral("abc123"));
        }
        QVERIFY(!iniBytes().contains("PendingDigest"));
        QCOMPARE(snapshot(m_outside), outside);
    }

    void garbagePendingValueIsIgnored_data()
    {
        QTest::addColumn<QString>("value");
        const QString digest = digestOf(QStringLiteral("older1"));
        // Non-hexadecimal text, the right digest in lower case, its first 31 characters, two good
        // items around an empty one, and a good item beside a bad one; in every row the whole
        // value is ignored.
        QTest::newRow("not hexadecimal") << QStringLiteral("not a digest");
        QTest::newRow("lower case") << digest.toLower();
        QTest::newRow("one character short") << digest.left(31);
        QTest::newRow("an empty item") << digest + QStringLiteral(",,") + digest;
        QTest::newRow("one good, one bad") << digest + QStringLiteral(",XYZ");
    }
    void garbagePendingValueIsIgnored()
    {
        QFETCH(QString, value);
        registerPassword(QStringLiteral("abc123"), 0);
        store(QStringLiteral("PendingDigest"), value);
        QVERIFY(build(m_folder, m_outside, "older1", false));
        const auto before = snapshot(m_folder);
        MessageCapture messages;
        // The login succeeds, no container changes, the log says once that PendingDigest was
        // ignored, and no log line carries the current password's digest.
        QVERIFY(logsIn(QStringLiteral("abc123")));
        QVERIFY(m_boxes.isEmpty());
        QCOMPARE(snapshot(m_folder), before);
        QCOMPARE(messages.linesWith(QStringLiteral("PendingDigest ignored")).size(), 1);
        QVERIFY(!messages.lines().join(QLatin1Char('\n')).contains(digestOf(QStringLiteral("abc123"))));
    }

    // A reset run from the change dialog raises the level; the dialog then
    // judges by the new level, not the one it opened with.
    void changeJudgesByTheLevelAfterAReset()
    {
        registerPassword(QStringLiteral("abc123"), 0);
        pwdUpdateDlg dialog(nullptr, g_Disk, 0);
        dialog.show();
        // Queued before button text 20 is clicked, this reset chooses Abc1234 with level box 1.
        resetWhenShown(&dialog, QStringLiteral("Abc1234"), 1);
        buttonWithText(&dialog, 20)->click();
        QCOMPARE(boxTexts(), QStringList {Function::GetUiText(84)});
        m_boxes.clear();
        QCOMPARE(stored(QStringLiteral("PassWordLevel")), QStringLiteral("1"));

        // Six characters of one class pass level 0 only.
        change(dialog, QStringLiteral("Abc1234"), QStringLiteral("abcdef"));
        QCOMPARE(boxTexts(), QStringList {Function::GetUiText(92)});
        m_boxes.clear();
        // The refusal left Abc1234 stored.
        QCOMPARE(stored(QStringLiteral("PassWord")), digestOf(QStringLiteral("Abc1234")));
        // A seven-character current password is right at level 1.
        change(dialog, QStringLiteral("Abc1234"), QStringLiteral("Xyz9876"));
        QCOMPARE(boxTexts(), QStringList {Function::GetUiText(94)});
        QCOMPARE(stored(QStringLiteral("PassWord")), digestOf(QStringLiteral("Xyz9876")));
    }

    // The login's table of an unknown level: the change dialog opened from
    // the login takes the password the login opens, and a new one the login
    // will open; the level stays as the INI holds it.
    void changeWithAnUnknownLevel_data()
    {
        QTest::addColumn<QByteArray>("level");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("newPassword");
        // Levels 7, -1, "high" and empty are stored as written; the long-password rows use a
        // ten-character old password and a six-character new one.
        QTest::newRow("too high") << QByteArray("7") << QStringLiteral("abc123") << QStringLiteral("Xyzuvw9876");
        QTest::newRow("negative") << QByteArray("-1") << QStringLiteral("abc123") << QStringLiteral("Xyzuvw9876");
        QTest::newRow("not a number") << QByteArray("high") << QStringLiteral("abc123") << QStringLiteral("Xyzuvw9876");
        QTest::newRow("empty") << QByteArray("") << QStringLiteral("abc123") << QStringLiteral("Xyzuvw9876");
        QTest::newRow("too high, long password")
            << QByteArray("7") << QStringLiteral("abcdefgh12") << QStringLiteral("xyz789");
        QTest::newRow("not a number, long password")
            << QByteArray("high") << QStringLiteral("abcdefgh12") << QStringLiteral("xyz789");
    }
    void changeWithAnUnknownLevel()
    {
        QFETCH(QByteArray, level);
        QFETCH(QString, password);
        QFETCH(QString, newPassword);
        QVERIFY(build(m_folder, m_outside, password.toLocal8Bit(), false));
        const auto folder = snapshot(m_folder);
        const QByteArray digest = digestOf(password).toLatin1();
        // Written by hand, so that PassWordLevel holds the row's raw text.
        QVERIFY(writeFile(m_env->iniPath(), "[QuorlSafe]\nPassWord=" + digest + "\nPassWordLevel=" + level + "\n"));

        pwdLoginDlg login;
        login.show();
        pwdUpdateDlg* shown = nullptr;
        QStringList refusal;
        QString storedAfterRefusal;
        QTimer::singleShot(0, &login, [&] {
            shown = shownWindow<pwdUpdateDlg>();
            if (!shown)
                return;
            // No level lets a login open this one.
            change(*shown, password, QStringLiteral("ab.cde"));
            refusal = boxTexts();
            storedAfterRefusal = stored(QStringLiteral("PassWord"));
            m_boxes.clear();
            change(*shown, password, newPassword);
            // If the second change was refused, the window is closed so that click() returns; the
            // box check below then fails.
            if (shown->isVisible())
                shown->close(); // refused
        });
        buttonWithText(&login, 13)->click();

        QVERIFY(shown);
        QCOMPARE(refusal, QStringList {Function::GetUiText(91)});
        QCOMPARE(storedAfterRefusal, QString::fromLatin1(digest));
        QCOMPARE(boxTexts(), QStringList {Function::GetUiText(94)});
        m_boxes.clear();
        QCOMPARE(stored(QStringLiteral("PassWord")), digestOf(newPassword));
        // The level stays exactly as it was written, unknown value included.
        QCOMPARE(stored(QStringLiteral("PassWordLevel")), QString::fromLatin1(level));
        checkFollow(folder, rewrittenNames(), newPassword);
        // After the change only the new password logs in.
        QVERIFY(!logsIn(password));
        QVERIFY(logsIn(newPassword));
    }

    // ---- The rewrite window ----

    void loadDialogTurnsOnceAndCloses_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("x");
        // The label's x is 305 in both Chinese rows and 274 in English; its y is 271 in every row.
        QTest::newRow("Simplified Chinese") << 0 << QStringLiteral("正在修改密码，请稍等...") << 305;
        QTest::newRow("Traditional Chinese") << 1 << QStringLiteral("正在修改密码，请稍等...") << 305;
        QTest::newRow("English") << 2 << QStringLiteral("Password changing, please wait...") << 274;
    }
    void loadDialogTurnsOnceAndCloses()
    {
        QFETCH(int, language);
        QFETCH(QString, text);
        QFETCH(int, x);
        Function::SetLanguage(language);
        // An empty folder: nothing to rewrite, and still one turn.
        pwdLoadDlg dialog(nullptr, g_Disk, digestOf(QStringLiteral("abc123")), digestOf(QStringLiteral("xyz789")));
        QVERIFY(dialog.rewriteComplete());
        QCOMPARE(dialog.size(), QSize(711, 438));
        auto* label = dialog.findChild<QLabel*>();
        QCOMPARE(label->text(), text);
        QCOMPARE(label->pos(), QPoint(x, 271));
        QElapsedTimer timer;
        timer.start();
        // exec() must end by itself with result 0 within 20 seconds and leave the dialog hidden.
        QCOMPARE(dialog.exec(), 0);
        QVERIFY(timer.elapsed() < 20000);
        QVERIFY(!dialog.isVisible());
    }

    void failureTextNamesTheFiles_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("more");
        QTest::newRow("Simplified Chinese") << 0 << QStringLiteral("……另有 4 个文件");
        QTest::newRow("Traditional Chinese") << 1 << QStringLiteral("……另有 4 個文件");
        QTest::newRow("English") << 2 << QStringLiteral("... and 4 more");
    }
    void failureTextNamesTheFiles()
    {
        QFETCH(int, language);
        QFETCH(QString, more);
        // With five names only a.quorl is written out, and the last line counts the 4 others.
        const QStringList names = {"a.quorl", "b.quorl", "c.quorl", "d.quorl", "e.quorl"};
        const QString text = pwdLoadDlg::failureText(language, names);
        QVERIFY(text.contains(names[0]));
        for (int i = 1; i < names.size(); ++i)
            QVERIFY(!text.contains(names[i]));
        QVERIFY(text.endsWith(QLatin1Char('\n') + names[0] + QLatin1Char('\n') + more));
        // A single name ends the text, with no count line.
        QVERIFY(pwdLoadDlg::failureText(language, {"a.quorl"}).endsWith(QStringLiteral("\na.quorl")));
        // Each language its own words.
        QVERIFY(text != pwdLoadDlg::failureText((language + 1) % 3, names));
    }

    // The warning that names what is left pending, as a change, a reset and
    // a login show it, with the count of the rest: painted whole between the
    // icon and the OK button of its box, in every language.
    void pendingWarningFitsItsBox_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("first");
        QTest::newRow("Simplified Chinese") << 0 << QStringLiteral("报告 2024 第一季度汇总.docx.quorl");
        QTest::newRow("Traditional Chinese") << 1 << QStringLiteral("報告 2024 第一季度匯總.docx.quorl");
        QTest::newRow("English") << 2 << QStringLiteral("Quarterly report 2024-2025 final version.xlsx.quorl");
    }
    void pendingWarningFitsItsBox()
    {
        QFETCH(int, language);
        QFETCH(QString, first);
        installFontSubstitutions();
        Function::SetLanguage(language);
        QStringList names = {first};
        // 199 more names, holiday photo 01 to 199, make the list far longer than the text shows.
        for (int i = 1; i < 200; ++i)
            names.append(QStringLiteral("holiday photo %1.jpg.quorl").arg(i, 2, 10, QLatin1Char('0')));
        const QString text = pwdLoadDlg::failureText(language, names);
        // Its last line counts the names not shown.
        const QStringList lines = text.split(QLatin1Char('\n'));
        // shown is the number of name lines: all lines, less the TextDigestsPending header as
        // measured by its newlines, less the closing count line; the count line must then state
        // names.size() - shown.
        const int shown = lines.size() - Function::GetExtraText(TextDigestsPending, language).count('\n') - 1;
        QVERIFY(shown >= 1);
        QCOMPARE(lines.last(), Function::GetExtraText(TextMoreFiles, language).arg(names.size() - shown));

        msgDlgEx box(nullptr, text, MsgWarning);
        box.show();
        QLabel* label = labelWithText(&box, text);
        QVERIFY(label);
        QLabel* icon = nullptr;
        // Any label but the text's is taken as the icon; when there are several, the last one
        // found is used.
        for (QLabel* l : box.findChildren<QLabel*>()) {
            if (l != label)
                icon = l;
        }
        QVERIFY(icon);
        QPushButton* ok = buttonWithText(&box, 10);
        QVERIFY(ok && ok->isVisible());

        // Where the label lays its lines out, and where its paint lands.
        const QRect laidOut = QFontMetrics(label->font())
                                  .boundingRect(label->contentsRect(), int(label->alignment()), text)
                                  .translated(label->pos());
        const QImage painted = label->grab().toImage();
        QRect ink;
        for (int y = 0; y < painted.height(); ++y) {
            for (int x = 0; x < painted.width(); ++x) {
                const QColor c = painted.pixelColor(x, y);
                // A pixel counts as ink when it is not transparent and its red exceeds twice its
                // green: (200, 60, 60) counts, black (0, 0, 0) does not.
                if (c.alpha() > 0 && c.red() > 2 * c.green())
                    ink |= QRect(x, y, 1, 1);
            }
        }
        // Moved into the box's coordinates, the ink must lie within the laid-out text, the layout
        // within the label, and the layout must touch neither the icon nor the OK button.
        ink.translate(label->pos());
        QVERIFY(!ink.isEmpty());
        QVERIFY(laidOut.contains(ink));
        QVERIFY(label->geometry().contains(laidOut));
        QVERIFY(!laidOut.intersects(icon->geometry()));
        QVERIFY(!laidOut.intersects(ok->geometry()));
    }
};

// QTEST_MAIN creates the application the widgets need and runs each private slot as a test.
QTEST_MAIN(TestPwdChange)
#include "test_pwdchange.moc"
