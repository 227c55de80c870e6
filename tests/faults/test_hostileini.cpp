// Start-up over a hostile INI and on a read-only drive: the program starts in
// Simplified Chinese with AES-256, shows the registration or the login as the
// stored PassWord says, and every write that fails is shown as a warning.
#include "account/mainwindowrunner.h"
#include "account/pwdlineedit.h"
#include "account/pwdlogindlg.h"
#include "account/pwdprodlg.h"
#include "account/pwdregdlg.h"
#include "account/pwdrules.h"
#include "account/pwdupdatedlg.h"
#include "app/function.h"
#include "app/startup.h"
#include "engine/cipher.h"
#include "engine/containerformat.h"
#include "engine/conversion.h"
#include "platform/drive.h"
#include "res/resources.h"
#include "tests/support/conversionrun.h"
#include "tests/support/digestfixture.h"
#include "tests/support/messageboxlog.h"
#include "tests/support/seeds.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"
#include "tests/support/tmpfsmount.h"
#include "tests/support/widgetfinders.h"
#include "ui/common/msgdlg.h"
#include "ui/common/settingsdlg.h"
#include "ui/common/uitexts.h"
#include "ui/common/writefailure.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

namespace {

using digestfixture::digestOf;

// The password every row registers or logs in with; the rows that count as registered store its
// digest, so the login window accepts exactly this text.
const QString kPassword = QStringLiteral("abc_DEF");

// What a user does in each window start-up shows: registers (level 1, a
// security answer), or logs in with the password when one is known, or
// closes the window. A window still up a while after it was answered is
// closed, as a user gives up.
class StartupUser : public QObject
{
public:
    // Installs a main-window runner that only records: each call appends the cipher name it was
    // given, notes the language at that moment and returns 0. The hook stays installed for this
    // object's lifetime.
    explicit StartupUser(const QString& loginPassword)
        : m_loginPassword(loginPassword)
    {
        // Every tick of the timer calls look(), and those calls are what make the user answer
        // start-up's windows.
        connect(&m_timer, &QTimer::timeout, this, &StartupUser::look);
        setMainWindowRunnerForTesting([this](const QString&, const QString& cipher, const QString&, QWidget*) {
            mainWindows << cipher;
            languageAtMainWindow = Function::GetLanguage();
            return 0;
        });
    }
    // Removes the hook so that it cannot outlive this object and the this pointer it captures.
    ~StartupUser() override { setMainWindowRunnerForTesting(nullptr); }

    // Polling starts before runStartup, whose modal windows run their own event loops, so the 20
    // ms timer keeps firing while they wait. The result is passed through unchanged, and every
    // test here expects -1.
    int run()
    {
        m_timer.start(20);
        const int result = runStartup();
        m_timer.stop();
        return result;
    }

    // Class name of the first modal window seen; it stays empty, and languageAtFirstWindow stays
    // -1, when no window ever appears.
    QString firstWindow;
    int languageAtFirstWindow = -1;
    int languageAtMainWindow = -1;
    QStringList mainWindows; // the cipher names the main window was opened with
    // Class name of each distinct window that was answered, in the order they appeared.
    QStringList windows;

private:
    // A window seen for the first time gets one answer and is put in m_answered. A window already
    // answered only has its ticks counted, and once it passes 10 ticks (about 200 ms at 20 ms
    // each) it is closed. A login window with no known password, or any other window, is closed at
    // once.
    void look()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        const QString name = QString::fromLatin1(w->metaObject()->className());
        if (firstWindow.isEmpty()) {
            firstWindow = name;
            languageAtFirstWindow = Function::GetLanguage();
        }
        // This is how a dialog that stays open after OK, for example after a failed write, is
        // ended: on its 11th tick after the answer it is closed.
        if (m_answered.contains(w)) {
            if (++m_ticks[w] > 10)
                w->close();
            return;
        }
        m_answered.insert(w);
        windows << name;
        QPointer<QWidget> window(w);
        // Ticks the second check box (index 1, level 1), puts kPassword in every password field,
        // then clicks OK on a later event-loop turn, so the click does not run inside this timer
        // slot.
        if (auto* reg = qobject_cast<pwdRegDlg*>(w)) {
            reg->findChildren<QCheckBox*>().at(1)->click();
            for (pwdLineEdit* field : reg->findChildren<pwdLineEdit*>())
                field->setText(kPassword);
            QTimer::singleShot(0, reg, [reg] { buttonWithText(reg, 10)->click(); });
        } else if (auto* question = qobject_cast<pwdProDlg*>(w)) {
            // The security question is answered with item 2 and "Lisbon", with the same deferred
            // click.
            question->findChild<QComboBox*>()->setCurrentIndex(2);
            question->findChild<QLineEdit*>()->setText(QStringLiteral("Lisbon"));
            QTimer::singleShot(0, question, [question] { buttonWithText(question, 10)->click(); });
        } else if (auto* login = qobject_cast<pwdLoginDlg*>(w); login && !m_loginPassword.isEmpty()) {
            login->findChild<pwdLineEdit*>()->setText(m_loginPassword);
            QTimer::singleShot(0, login, [login] { buttonWithText(login, 10)->click(); });
        } else {
            w->close();
        }
    }

    QString m_loginPassword;
    QTimer m_timer;
    // Raw pointers, compared only; they are never dereferenced after the first answer.
    QSet<QWidget*> m_answered;
    QHash<QWidget*, int> m_ticks;
};

} // namespace

class TestHostileIni : public QObject
{
    Q_OBJECT

    TestEnv* m_env = nullptr;
    // Each message box shown during a test; init() points the recorder here, so every test starts
    // with an empty list.
    QList<MessageBoxRecord> m_boxes;

    QStringList boxTexts() const { return messageTexts(m_boxes); }

private slots:
    void initTestCase() { quorlInitResources(); }

    // Each test function gets a new TestEnv, applied to the process before any start-up code reads
    // the INI path or the drive.
    void init()
    {
        m_env = new TestEnv;
        m_env->applyToThisProcess();
        recordMessageBoxes(&m_boxes);
    }
    void cleanup()
    {
        // Clears any answer hook before the environment it might refer to is deleted.
        setMessageBoxAnswerForTesting(nullptr);
        delete m_env;
        m_env = nullptr;
    }

    // Columns: the INI bytes (ignored when fifo is set), whether a FIFO replaces the file, the
    // first window expected, and the password to log in with. An empty password means the window
    // is closed instead of answered.
    void hostileIni_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("fifo");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("loginPassword");
        // A complete registration (the kPassword digest at level 1), appended after hostile
        // content to check that the content does not hide it.
        const QByteArray registered = "PassWord=" + digestOf(kPassword).toLatin1() + "\nPassWordLevel=1\n";
        // 10 << 20 is 10,485,760 bytes of 'Q', the one value used by the three 10 MiB rows.
        const QByteArray mb10(10 << 20, 'Q');
        const QString reg = QStringLiteral("pwdRegDlg");
        const QString login = QStringLiteral("pwdLoginDlg");

        QTest::newRow("garbage bytes") << randomBytes(64 << 10, 1) << false << reg << QString();
        // The garbage comes before a [QuorlSafe] group that holds a stored password, so this row
        // expects the login window and logs in.
        QTest::newRow("garbage, then a registered password")
            << randomBytes(16 << 10, 2) + "\n[QuorlSafe]\n" + registered << false << login << kPassword;
        // 4096 NUL bytes followed by keys outside any group header; the row expects registration.
        QTest::newRow("NUL bytes and no group") << QByteArray(4096, '\0') + "Language=2\nCipher=1\n"
                                                << false << reg << QString();
        QTest::newRow("huge values") << QByteArray(
            "[QuorlSafe]\nLanguage=99999999999999999999999\nCipher=-9223372036854775809\n"
            "PassWordLevel=1e400\nPassWord=\n")
                                     << false << reg << QString();
        QTest::newRow("keys out of range, registered") << "[QuorlSafe]\nLanguage=3\nCipher=2\n" + registered
                + "Question9=x\n" << false << login << kPassword;
        QTest::newRow("negative values, registered")
            << "[QuorlSafe]\nLanguage=-1\nCipher=-1\n" + registered << false << login << kPassword;
        QTest::newRow("values of the wrong kind")
            << QByteArray("[QuorlSafe]\nLanguage=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x1bQ)\nCipher=\"sm4\"\n"
                          "PassWordLevel=@ByteArray(\\xff)\n")
            << false << reg << QString();
        QTest::newRow("a 10 MiB line in another key")
            << "[QuorlSafe]\nLanguage=5\nQuestion1=" + mb10 + "\n" + registered << false << login << kPassword;
        // PassWord is 10 MiB of 'Q', which is not the digest of any known password: the login
        // window appears, is closed, and no main window opens.
        QTest::newRow("a 10 MiB password value") << "[QuorlSafe]\nLanguage=5\nPassWord=" + mb10 + "\n"
                                                 << false << login << QString();
        QTest::newRow("a 10 MiB group line") << "[" + mb10 + "]\nLanguage=2\n" << false << reg << QString();
        QTest::newRow("a FIFO in its place") << QByteArray() << true << reg << QString();
    }
    void hostileIni()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, fifo);
        QFETCH(QString, window);
        QFETCH(QString, loginPassword);
        const QString iniPath = m_env->iniPath();
        if (fifo) {
            QVERIFY(QDir().mkpath(QFileInfo(iniPath).absolutePath()));
            // mkfifo does not create directories, so the parent directory is made first; mode
            // 0600.
            QCOMPARE(::mkfifo(QFile::encodeName(iniPath).constData(), 0600), 0);
        } else {
            QVERIFY(writeFile(iniPath, ini));
        }

        StartupUser user(loginPassword);
        QCOMPARE(user.run(), -1);
        QCOMPARE(user.firstWindow, window);
        // Language must be 0 in every row, even where the INI holds 2, 5, -1, 3 or a huge number.
        QCOMPARE(user.languageAtFirstWindow, 0);
        if (fifo) {
            // Nothing can be stored in its place: the security answer's write
            // fails with the warning, and no main window opens.
            QCOMPARE(user.windows, (QStringList {window, QStringLiteral("pwdProDlg")}));
            // Exactly one box is shown, and it carries the write-failure text.
            QCOMPARE(boxTexts(), QStringList {writeFailureText(0)});
            QVERIFY(user.mainWindows.isEmpty());
            return;
        }
        // Every other row shows no box at all; on failure, the texts of the boxes are joined with
        // '|' in the message.
        QVERIFY2(m_boxes.isEmpty(), qPrintable(boxTexts().join(QLatin1Char('|'))));
        // Registration goes through registration and the security question to a main window that
        // uses aes256 with language 0.
        if (window == QLatin1String("pwdRegDlg")) {
            // Registered through to the main window.
            QCOMPARE(user.windows, (QStringList {window, QStringLiteral("pwdProDlg")}));
            QCOMPARE(user.mainWindows, QStringList {QStringLiteral("aes256")});
            QCOMPARE(user.languageAtMainWindow, 0);
        } else if (!loginPassword.isEmpty()) {
            QCOMPARE(user.mainWindows, QStringList {QStringLiteral("aes256")});
            QCOMPARE(user.languageAtMainWindow, 0);
        } else {
            QVERIFY(user.mainWindows.isEmpty());
        }
    }

    // A read-only drive: start-up goes through, and every write that the
    // user's step needs fails with the one warning and goes no further.
    void readOnlyDrive_data()
    {
        QTest::addColumn<QByteArray>("ini");
        // With an empty byte array no INI is written, so the drive holds nothing at start-up.
        QTest::newRow("nothing on it") << QByteArray();
        QTest::newRow("unregistered INI")
            << QByteArray("[QuorlSafe]\nLanguage=0\nCipher=0\nPassWord=\nPassWordLevel=1\n");
        QTest::newRow("garbage INI") << randomBytes(8192, 3);
    }
    void readOnlyDrive()
    {
        QFETCH(QByteArray, ini);
        // A 4 MiB tmpfs over the test drive; the test is skipped where it cannot be mounted.
        TmpfsMount mount(m_env->drive(), 4 << 20);
        if (!mount.isMounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + mount.error()));
        // The INI is written while the mount is still writable, and only then remounted read-only.
        if (!ini.isEmpty())
            QVERIFY(writeFile(m_env->iniPath(), ini));
        if (!mount.remountReadOnly())
            QSKIP(qPrintable(QStringLiteral("cannot remount read-only: ") + mount.error()));
        // Snapshot taken after the remount; the last check compares the INI with it byte for byte.
        const QByteArray before = readFile(m_env->iniPath());

        StartupUser user {QString()};
        QCOMPARE(user.run(), -1);
        QCOMPARE(user.firstWindow, QStringLiteral("pwdRegDlg"));
        QCOMPARE(user.languageAtFirstWindow, 0);
        // The security answer cannot be stored: one warning, then no password
        // and no main window.
        QCOMPARE(user.windows, (QStringList {QStringLiteral("pwdRegDlg"), QStringLiteral("pwdProDlg")}));
        QCOMPARE(boxTexts(), QStringList {writeFailureText(0)});
        // That one box must be a warning, not some other kind of message.
        QCOMPARE(m_boxes.first().kind, int(MsgWarning));
        QVERIFY(user.mainWindows.isEmpty());
        QCOMPARE(readFile(m_env->iniPath()), before);
    }

    // Registered on a drive that has since become read-only: the login and
    // the main window work; a password change and the settings cannot be
    // stored and say so, and no container is touched.
    void readOnlyRegisteredDrive()
    {
        TmpfsMount mount(m_env->drive(), 4 << 20);
        if (!mount.isMounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + mount.error()));
        // Cipher=1 is stored here, and the login below must open the main window with "sm4".
        QVERIFY(writeFile(m_env->iniPath(),
                          "[QuorlSafe]\nLanguage=0\nCipher=1\nPassWord=" + digestOf(kPassword).toLatin1()
                              + "\nPassWordLevel=1\n"));
        const QString folder = platform::encryptedFolder(m_env->drive());
        // 5000 bytes encrypted under SM4 with kPassword; the password change below must not alter
        // this container.
        const QByteArray container = makeContainer(randomBytes(5000, 4), CIPHER_ALGO_SM4, kPassword.toLatin1());
        QVERIFY(writeFile(folder + QStringLiteral("data.bin.quorl"), container));
        if (!mount.remountReadOnly())
            QSKIP(qPrintable(QStringLiteral("cannot remount read-only: ") + mount.error()));

        {
            // The braces end the user, and with it the main-window hook, before the update dialog
            // is driven by hand.
            StartupUser user(kPassword);
            QCOMPARE(user.run(), -1);
            QCOMPARE(user.firstWindow, QStringLiteral("pwdLoginDlg"));
            QCOMPARE(user.mainWindows, QStringList {QStringLiteral("sm4")});
            QVERIFY(m_boxes.isEmpty());
        }

        // Old password, then the new one twice; OK is triggered by calling the slot directly, and
        // must show one write-failure box and leave the container byte-identical.
        pwdUpdateDlg change(nullptr, g_Disk, 1);
        change.show();
        const auto fields = change.findChildren<pwdLineEdit*>();
        QCOMPARE(fields.size(), 3);
        fields[0]->setText(kPassword);
        fields[1]->setText(QStringLiteral("xyz_QRS"));
        fields[2]->setText(QStringLiteral("xyz_QRS"));
        change.slotClickedBtnOkFun();
        QCOMPARE(boxTexts(), QStringList {writeFailureText(0)});
        QCOMPARE(readFile(folder + QStringLiteral("data.bin.quorl")), container);

        // Cleared so that the settings check sees only its own boxes.
        m_boxes.clear();
        settingsDlg settings;
        settings.show();
        QPushButton* ok = buttonWithText(&settings, 10);
        QVERIFY(ok);
        ok->click();
        QCOMPARE(boxTexts(), QStringList {writeFailureText(0)});
        // After the failure the settings dialog stays open and is not accepted.
        QVERIFY(settings.isVisible());
        QCOMPARE(settings.result(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestHostileIni)
#include "test_hostileini.moc"
