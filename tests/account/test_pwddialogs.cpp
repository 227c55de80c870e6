/*
 * Exercises the password dialogs (security question, registration, login, forgotten and change
 * password) on a fresh drive, checking what each writes to the program's INI, which message boxes
 * it raises, and whether it sends a closing notice to the storage manager. Each init starts a
 * StorageManagerPeer on a socket under a private runtime folder, so every notice a dialog sends
 * arrives there as a Frame. It also installs a main window runner that records a MainWindowCall,
 * with a snapshot of the peer's frame count, the caller's visibility and the stored PassWord,
 * instead of opening a window. Message boxes collect in m_boxes, which is handed to
 * startOnFreshDrive, and cleanup undoes both hooks before freeing the peer, the runtime folder and
 * the environment.
 */
#include "account/mainwindowrunner.h"
#include "account/pwdforgetdlg.h"
#include "account/pwdlineedit.h"
#include "account/pwdlogindlg.h"
#include "account/pwdprodlg.h"
#include "account/pwdregdlg.h"
#include "account/pwdrules.h"
#include "account/pwdupdatedlg.h"
#include "app/function.h"
#include "platform/windowmessage.h"
#include "res/resources.h"
#include "tests/account/pwdtestsupport.h"
#include "tests/support/messageboxlog.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"
#include "tests/support/widgetfinders.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"
#include "ui/common/writefailure.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMutex>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// The storage manager's window as this platform stands for it: a socket
// that takes one frame per connection and answers with one byte.
class StorageManagerPeer
{
public:
    // One received message: bytes 0 to 7 of the header give sender and bytes 8 to 15 give dataId,
    // both little-endian, and data holds every byte after the 20-byte header.
    struct Frame
    {
        quint64 sender;
        quint64 dataId;
        QByteArray data;
    };

    // Binds a listening Unix socket at the path the platform layer derives from title, then starts
    // the serving thread; any failing step returns false. The old socket file is removed first
    // because bind fails on an existing path. The path must be shorter than sun_path so the zeroed
    // last byte ends it. The thread starts only after listen succeeds, so a failed start leaves
    // nothing to join, only a descriptor that the destructor closes.
    bool start(const QString& title)
    {
        const QString path = platform::windowMessageSocketPath(title);
        if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).path()))
            return false;
        QFile::remove(path);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = path.toUtf8();
        if (m_fd < 0 || encoded.size() >= int(sizeof address.sun_path))
            return false;
        memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 8) != 0)
            return false;
        m_thread = std::thread([this] { serve(); });
        return true;
    }

    // Stopping can take up to one 20 ms poll timeout, because serve checks m_stop only between
    // polls; the join comes before close so the thread never polls a closed descriptor.
    ~StorageManagerPeer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Returns a copy taken under the mutex, so the test thread can read while serve appends.
    QList<Frame> frames()
    {
        QMutexLocker lock(&m_mutex);
        return m_frames;
    }

private:
    // Handles one connection at a time. It reads until the header and the payload length it
    // announces have arrived, or until the client ends. It records a frame if at least a full
    // header came, answers a single byte 1 and closes.
    void serve()
    {
        while (!m_stop) {
            pollfd p {m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                continue;
            QByteArray in;
            char buffer[256];
            for (;;) {
                // Bytes 16 to 19 hold the payload length, little-endian: a count of 15 stops
                // reading once 35 bytes are in, though one recv may bring more and all of it ends
                // up in data.
                if (in.size() >= 20) {
                    const quint32 count = quint32(quint8(in[16])) | quint32(quint8(in[17])) << 8
                        | quint32(quint8(in[18])) << 16 | quint32(quint8(in[19])) << 24;
                    if (quint32(in.size()) >= 20 + count)
                        break;
                }
                // A closed or failed connection ends the read with whatever arrived; anything
                // shorter than a header is not recorded below but still gets its answer.
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                in.append(buffer, int(n));
            }
            if (in.size() >= 20) {
                // Builds a 64-bit value from eight bytes starting at at: the loop begins with the
                // highest byte and shifts each lower one in after it, so bytes 01 00 … 00 give 1.
                auto le = [&in](int at) {
                    quint64 v = 0;
                    for (int i = 7; i >= 0; --i)
                        v = (v << 8) | quint8(in[at + i]);
                    return v;
                };
                QMutexLocker lock(&m_mutex);
                m_frames.append({le(0), le(8), in.mid(20)});
            }
            // Every connection gets the one-byte answer, recorded or not; MSG_NOSIGNAL keeps a
            // client that already hung up from raising SIGPIPE in the test process.
            const char answer = 1;
            (void)::send(client, &answer, 1, MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
    QMutex m_mutex;
    QList<Frame> m_frames;
};

// What the recording runner captures each time a dialog would open the main window.
struct MainWindowCall
{
    QString disk;
    QString cipherName;
    QString password;
    // What the world looked like when the main window would open.
    int notificationsBefore = 0;
    // False when no caller was set or when it was already hidden or closed at that moment.
    bool callerVisible = true;
    // The INI's PassWord at that moment, which shows whether the digest was written before the
    // main window would open.
    QString storedPassWord;
};

} // namespace

using namespace pwdtest;

// Qt Test runs init before and cleanup after every private slot, so each test gets a fresh drive,
// peer, runtime folder and runner, an empty m_calls and a null m_caller.
class TestPwdDialogs : public QObject
{
    Q_OBJECT

    TestEnv* m_env = nullptr;
    // Taken once in initTestCase, before any test sets up its drive; every runtime folder is
    // created under it.
    QString m_startTmp;
    QTemporaryDir* m_runtime = nullptr;
    StorageManagerPeer* m_peer = nullptr;
    QList<MessageBoxRecord> m_boxes;
    QList<MainWindowCall> m_calls;
    QWidget* m_caller = nullptr; // the dialog that would run the main window

    // Through the program's own reader and writer: the framework's settings
    // cache a file by its size and time, which two writes within one clock
    // tick leave alike.
    QVariant stored(const QString& key) const
    {
        QVariant value;
        return Function::ReadIniValue(m_env->iniPath(), QStringLiteral("QuorlSafe"), key, value);
    }
    void store(const QString& key, const QVariant& value)
    {
        // A nonzero return means the write failed; QFAIL returns from this helper only, so the
        // calling test goes on, already marked as failed.
        if (Function::WriteIniValue(m_env->iniPath(), QStringLiteral("QuorlSafe"), key, value) != 0)
            QFAIL(qPrintable(QStringLiteral("%1 was not stored").arg(key)));
    }
    void remove(const QString& key) { store(key, QVariant()); }
    // Lists which of Question1 to Question5 hold a valid value; an empty list means no answer is
    // stored under any of them.
    QStringList storedQuestions() const
    {
        QStringList keys;
        for (int i = 1; i <= 5; ++i) {
            const QString key = QStringLiteral("Question%1").arg(i);
            if (stored(key).isValid())
                keys << key;
        }
        return keys;
    }
    QStringList boxTexts() const { return messageTexts(m_boxes); }
    // Counts every frame the peer received since this test's init, whatever its sender or dataId.
    int notifications() const { return m_peer->frames().size(); }

    // Answers the security question once its dialog is up; false in answered
    // when no such dialog came.
    void answerQuestionWhenShown(int index, const QString& answer, bool cancel, bool* answered,
                                 std::function<void()> afterOk = {})
    {
        *answered = false;
        // A zero timer fires when an event loop next runs, which is the modal loop of the question
        // dialog that the caller's following click opens. If that click opens no question dialog,
        // the timer fires in a later processEvents, finds nothing and leaves answered false. The
        // lambda captures by value, so answered must still point at live storage when it fires.
        QTimer::singleShot(0, this, [=] {
            pwdProDlg* dialog = shownWindow<pwdProDlg>();
            if (!dialog)
                return;
            *answered = true;
            if (cancel) {
                // Text 11 is Cancel, as the close test's data notes; afterOk is not run on this
                // path.
                buttonWithText(dialog, 11)->click();
                return;
            }
            // The combo row picks the key: row 4 is checked below as writing Question4, and row 0
            // is the prompt row.
            dialog->findChild<QComboBox*>()->setCurrentIndex(index);
            dialog->findChild<QLineEdit*>()->setText(answer);
            buttonWithText(dialog, 10)->click();
            // Runs right after the OK click returns, still inside the question dialog's event
            // loop, so after the answer is stored but before the registration dialog resumes its
            // own steps.
            if (afterOk)
                afterOk();
        });
    }

    // Clears the field, then types key by key, so the field's own key handling and length limit
    // apply, unlike setText.
    static void typeInto(QLineEdit* field, const QString& text)
    {
        field->setText(QString());
        QTest::keyClicks(field, text);
    }

    // Types password and its confirmation into the registration fields.
    static QList<pwdLineEdit*> typeNewPassword(pwdRegDlg& dialog, const QString& password, const QString& confirmation)
    {
        // Relies on findChildren order: the first pwdLineEdit is the password and the second is
        // its confirmation.
        const QList<pwdLineEdit*> fields = dialog.findChildren<pwdLineEdit*>();
        typeInto(fields[0], password);
        typeInto(fields[1], confirmation);
        return fields;
    }
    static QList<pwdLineEdit*> typeNewPassword(pwdRegDlg& dialog, const QString& password)
    {
        return typeNewPassword(dialog, password, password);
    }

private slots:
    void initTestCase()
    {
        quorlInitResources();
        m_startTmp = QDir::tempPath();
    }

    void init()
    {
        // Fills m_env, and m_boxes collects every message box raised from here until cleanup.
        QVERIFY(startOnFreshDrive(m_env, &m_boxes));
        // A socket path must fit its address: a runtime folder with a short path.
        m_runtime = new QTemporaryDir(m_startTmp + QStringLiteral("/r-XXXXXX"));
        QVERIFY(m_runtime->isValid());
        // Owner-only rights (0700), as the XDG base directory rules require of a runtime folder.
        QFile::setPermissions(m_runtime->path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Set before the peer starts, because start asks the platform layer for the socket path.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
        m_peer = new StorageManagerPeer;
        // The title the dialogs send their closing notices to; a failed start fails the test
        // before it runs.
        QVERIFY(m_peer->start(QStringLiteral("Quorl Storage Manager")));
        m_calls.clear();
        m_caller = nullptr;
        // Records the call and returns 0 instead of opening a window. notifications() and stored()
        // are read at call time, so each snapshot shows the order of events.
        setMainWindowRunnerForTesting(
            [this](const QString& disk, const QString& cipher, const QString& password, QWidget*) {
                MainWindowCall call;
                call.disk = disk;
                call.cipherName = cipher;
                call.password = password;
                call.notificationsBefore = notifications();
                call.callerVisible = m_caller && m_caller->isVisible();
                call.storedPassWord = stored(QStringLiteral("PassWord")).toString();
                m_calls.append(call);
                return 0;
            });
    }

    void cleanup()
    {
        // Both hooks are reset first, since the runner lambda captures this and the objects
        // deleted below.
        setMessageBoxAnswerForTesting(nullptr);
        setMainWindowRunnerForTesting(nullptr);
        // Deleting the peer stops and joins its thread before the runtime folder holding its
        // socket is removed; the environment goes last.
        delete m_peer;
        m_peer = nullptr;
        delete m_runtime;
        m_runtime = nullptr;
        delete m_env;
        m_env = nullptr;
    }

    // ---- Security question ----

    void questionRefusalWritesNothing_data()
    {
        QTest::addColumn<int>("question"); // 0: the prompt row, left as it opens
        QTest::addColumn<QString>("answer");
        QTest::addColumn<unsigned int>("text");
        // Row 0's refusal text equals the combo's first item (text 76, see questionAnswerLimits);
        // row 3 with an empty answer gets text 83.
        QTest::newRow("prompt row") << 0 << "Lisbon" << 76u;
        QTest::newRow("empty answer") << 3 << "" << 83u;
    }
    void questionRefusalWritesNothing()
    {
        QFETCH(int, question);
        QFETCH(QString, answer);
        QFETCH(unsigned int, text);
        pwdProDlg dialog;
        dialog.show();
        // Row 0 is left as the dialog opens; setText on an empty answer is skipped, so the field
        // stays as it opens too.
        if (question != 0)
            dialog.findChild<QComboBox*>()->setCurrentIndex(question);
        if (!answer.isEmpty())
            dialog.findChild<QLineEdit*>()->setText(answer);
        QPushButton* ok = buttonWithText(&dialog, 10);
        ok->click();
        // A refusal raises exactly one box, writes no Question key, and leaves the dialog open
        // with OK usable for another try.
        QCOMPARE(boxTexts(), QStringList {Function::GetUiText(text)});
        QVERIFY(storedQuestions().isEmpty());
        QVERIFY(ok->isEnabled());
        QVERIFY(dialog.isVisible());
    }

    void questionWritesOnlyTheChosenKey_data()
    {
        QTest::addColumn<int>("question");
        for (int q = 1; q <= 5; ++q)
            QTest::addRow("question %d", q) << q;
    }
    void questionWritesOnlyTheChosenKey()
    {
        QFETCH(int, question);
        // What an earlier registration left: only the chosen key changes.
        for (int q = 1; q <= 5; ++q)
            store(QStringLiteral("Question%1").arg(q), QStringLiteral("EARLIER%1").arg(q));
        pwdProDlg dialog;
        dialog.show();
        dialog.findChild<QComboBox*>()->setCurrentIndex(question);
        auto* answer = dialog.findChild<QLineEdit*>();
        QTest::keyClicks(answer, QStringLiteral("Lisbon"));
        // Enter in the answer field is the OK button.
        QTest::keyClick(answer, Qt::Key_Return);
        QVERIFY(m_boxes.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        // The answer field is emptied on accept, and only the digest of the answer reaches the
        // INI.
        QVERIFY(answer->text().isEmpty());
        for (int q = 1; q <= 5; ++q) {
            const QString value = stored(QStringLiteral("Question%1").arg(q)).toString();
            QCOMPARE(value, q == question ? digestOf(QStringLiteral("Lisbon")) : QStringLiteral("EARLIER%1").arg(q));
        }
        // Accepting sends no closing notice; only the close path does, as
        // questionCloseNotifiesAndRejects checks.
        QCOMPARE(notifications(), 0);
    }

    void questionAnswerLimits()
    {
        pwdProDlg dialog;
        auto* answer = dialog.findChild<QLineEdit*>();
        QCOMPARE(answer->echoMode(), QLineEdit::Normal);
        // Seventeen characters are typed and sixteen are kept, so the answer is capped at 16.
        QTest::keyClicks(answer, QStringLiteral("abcdefghijklmnopq"));
        QCOMPARE(answer->text(), QStringLiteral("abcdefghijklmnop"));
        auto* combo = dialog.findChild<QComboBox*>();
        // One prompt row plus five questions, whose texts are 76 to 81 in order.
        QCOMPARE(combo->count(), 6);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(combo->itemText(i), Function::GetUiText(76 + i));
    }

    void questionCloseNotifiesAndRejects_data()
    {
        QTest::addColumn<unsigned int>("button"); // 11 Cancel, 0 the close button
        QTest::newRow("cancel") << 11u;
        QTest::newRow("close button") << 0u;
    }
    void questionCloseNotifiesAndRejects()
    {
        QFETCH(unsigned int, button);
        pwdProDlg dialog;
        // Runs inside exec. The close button is taken to be the last push button with no text; row
        // 0 has no text id to look it up by.
        QTimer::singleShot(0, &dialog, [&] {
            QPushButton* b = button ? buttonWithText(&dialog, button) : nullptr;
            if (!b) {
                for (QPushButton* candidate : dialog.findChildren<QPushButton*>()) {
                    if (candidate->text().isEmpty())
                        b = candidate;
                }
            }
            b->click();
        });
        // Both ways out return 0 from exec and send one frame whose sender is the dialog's own
        // native window id.
        QCOMPARE(dialog.exec(), 0);
        const auto frames = m_peer->frames();
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames[0].dataId, quint64(10000));
        QCOMPARE(frames[0].data, QByteArray("Windows signals"));
        QCOMPARE(frames[0].sender, quint64(dialog.internalWinId()));
        QVERIFY(storedQuestions().isEmpty());
    }

    void questionWriteFailureStaysOpen()
    {
        // An INI that cannot be written: a folder stands where the file goes.
        QVERIFY(QDir().mkpath(m_env->iniPath()));
        pwdProDlg dialog;
        dialog.show();
        dialog.findChild<QComboBox*>()->setCurrentIndex(2);
        dialog.findChild<QLineEdit*>()->setText(QStringLiteral("Lisbon"));
        QPushButton* ok = buttonWithText(&dialog, 10);
        ok->click();
        QCOMPARE(boxTexts(), QStringList {writeFailureText(0)});
        QVERIFY(dialog.isVisible());
        // The result stays at its default Rejected, because the dialog neither accepts nor closes
        // after the write fails.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(ok->isEnabled());
    }

    // ---- Registration ----

    void registrationBuildWritesLevel_data()
    {
        QTest::addColumn<QVariant>("storedLevel");
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("checkedBox");
        // Building the dialog writes the level back: "2" is kept, while an absent value, "7" and
        // "x" are all written as "0", with box 0 checked.
        QTest::newRow("absent") << QVariant() << "0" << 0;
        QTest::newRow("level 2") << QVariant(QStringLiteral("2")) << "2" << 2;
        QTest::newRow("out of range") << QVariant(QStringLiteral("7")) << "0" << 0;
        QTest::newRow("not a number") << QVariant(QStringLiteral("x")) << "0" << 0;
    }
    void registrationBuildWritesLevel()
    {
        QFETCH(QVariant, storedLevel);
        QFETCH(QString, written);
        QFETCH(int, checkedBox);
        // An empty PassWord is stored before every registration test that builds pwdRegDlg.
        store(QStringLiteral("PassWord"), QString());
        if (storedLevel.isValid())
            store(QStringLiteral("PassWordLevel"), storedLevel);
        pwdRegDlg dialog;
        QCOMPARE(stored(QStringLiteral("PassWordLevel")).toString(), written);
        const auto boxes = dialog.findChildren<QCheckBox*>();
        QCOMPARE(boxes.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(boxes[i]->isChecked(), i == checkedBox);
        // A tick writes at once; the checked box cannot be unticked.
        boxes[1]->click();
        QCOMPARE(stored(QStringLiteral("PassWordLevel")).toString(), QStringLiteral("1"));
        boxes[1]->click();
        QVERIFY(boxes[1]->isChecked());
        boxes[2]->click();
        QVERIFY(!boxes[1]->isChecked());
        QCOMPARE(stored(QStringLiteral("PassWordLevel")).toString(), QStringLiteral("2"));
    }

    void registrationStoresInOrder()
    {
        store(QStringLiteral("PassWord"), QString());
        store(QStringLiteral("Cipher"), QStringLiteral("1"));
        pwdRegDlg dialog;
        m_caller = &dialog;
        dialog.show();
        dialog.findChildren<QCheckBox*>()[1]->click();
        const auto fields = typeNewPassword(dialog, QStringLiteral("abc_DEF"));
        bool answered = false;
        QStringList questionsBeforeOk;
        QString passWordBeforeOk = QStringLiteral("unread");
        QStringList questionsAfterOk;
        QString passWordAfterOk = QStringLiteral("unread");
        // Queued before the answer's timer, so it runs first inside the question dialog's loop and
        // sees the INI before OK is pressed there.
        QTimer::singleShot(0, this, [&] {
            questionsBeforeOk = storedQuestions();
            passWordBeforeOk = stored(QStringLiteral("PassWord")).toString();
        });
        answerQuestionWhenShown(4, QStringLiteral("Casablanca"), false, &answered, [&] {
            questionsAfterOk = storedQuestions();
            passWordAfterOk = stored(QStringLiteral("PassWord")).toString();
        });
        // Cipher "1" is expected to map to sm4 here, as in loginOpensMainWindow. The order checked
        // below: nothing before the question, then Question4 alone with PassWord still empty, then
        // the PassWord digest in place when the main window would open.
        buttonWithText(&dialog, 10)->click();

        QVERIFY(answered);
        QVERIFY(m_boxes.isEmpty());
        QVERIFY(questionsBeforeOk.isEmpty());
        QCOMPARE(passWordBeforeOk, QString());
        QCOMPARE(questionsAfterOk, QStringList {QStringLiteral("Question4")});
        QCOMPARE(passWordAfterOk, QString());
        QCOMPARE(stored(QStringLiteral("Question4")).toString(), digestOf(QStringLiteral("Casablanca")));
        QCOMPARE(stored(QStringLiteral("PassWordLevel")).toString(), QStringLiteral("1"));

        QCOMPARE(m_calls.size(), 1);
        const MainWindowCall& call = m_calls[0];
        QCOMPARE(call.disk, g_Disk);
        QCOMPARE(call.cipherName, QStringLiteral("sm4"));
        QCOMPARE(call.password, QStringLiteral("abc_DEF"));
        QCOMPARE(call.storedPassWord, digestOf(QStringLiteral("abc_DEF")));
        // Hidden, not closed: no notification from the registration itself.
        QVERIFY(!call.callerVisible);
        QCOMPARE(call.notificationsBefore, 0);
        // After the main window returns, both fields and newPassword are emptied and OK is usable
        // again.
        QVERIFY(fields[0]->text().isEmpty());
        QVERIFY(fields[1]->text().isEmpty());
        QVERIFY(dialog.newPassword().isEmpty());
        QVERIFY(buttonWithText(&dialog, 10)->isEnabled());
    }

    void registrationRefusalKeepsFields()
    {
        store(QStringLiteral("PassWord"), QString());
        store(QStringLiteral("PassWordLevel"), QStringLiteral("1"));
        pwdRegDlg dialog;
        dialog.show();
        const auto fields = typeNewPassword(dialog, QStringLiteral("abcdef"));
        bool answered = false;
        answerQuestionWhenShown(1, QStringLiteral("x"), true, &answered);
        QPushButton* ok = buttonWithText(&dialog, 10);
        // At level 1, "abcdef" is a single character class, so text 92 is raised before any
        // question dialog opens.
        ok->click();
        QCOMPARE(boxTexts(), QStringList {Function::GetUiText(92)});
        QCOMPARE(fields[0]->text(), QStringLiteral("abcdef"));
        QCOMPARE(fields[1]->text(), QStringLiteral("abcdef"));
        QVERIFY(ok->isEnabled());
        QVERIFY(dialog.isVisible());
        // Lets the queued answer timer fire now; it finds no question dialog, which proves that
        // none was shown.
        QCoreApplication::processEvents();
        QVERIFY(!answered);
        QCOMPARE(stored(QStringLiteral("PassWord")).toString(), QString());
        QVERIFY(storedQuestions().isEmpty());

        // The same password passes at level 0.
        dialog.findChildren<QCheckBox*>()[0]->click();
        // Called again, this resets answered to false for the second attempt.
        answerQuestionWhenShown(1, QStringLiteral("May"), false, &answered);
        ok->click();
        QVERIFY(answered);
        QCOMPARE(m_calls.size(), 1);
        QCOMPARE(m_calls[0].password, QStringLiteral("abcdef"));
    }

    void registrationQuestionCancelledStoresNothing()
    {
        store(QStringLiteral("PassWord"), QString());
        pwdRegDlg dialog;
        dialog.show();
        const auto fields = typeNewPassword(dialog, QStringLiteral("abc123"));
        bool answered = false;
        // Cancelling the question also rejects and hides the registration dialog, emptying its
        // fields and writing nothing.
        answerQuestionWhenShown(0, QString(), true, &answered);
        buttonWithText(&dialog, 10)->click();
        QVERIFY(answered);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(stored(QStringLiteral("PassWord")).toString(), QString());
        QVERIFY(storedQuestions().isEmpty());
        QVERIFY(m_calls.isEmpty());
        QVERIFY(fields[0]->text().isEmpty());
        // Only the security question's close was announced.
        QCOMPARE(notifications(), 1);
    }

    void registrationPasswordWriteFailureOpensNothing()
    {
        store(QStringLiteral("PassWord"), QString());
        pwdRegDlg dialog;
        dialog.show();
        const auto fields = typeNewPassword(dialog, QStringLiteral("abc123"));
        bool answered = false;
        // The drive turns unwritable once the answer is stored.
        answerQuestionWhenShown(2, QStringLiteral("May"), false, &answered, [this] {
            QVERIFY(QFile::rename(m_env->iniPath(), m_env->iniPath() + QStringLiteral(".kept")));
            QVERIFY(QDir().mkpath(m_env->iniPath()));
        });
        buttonWithText(&dialog, 10)->click();
        QVERIFY(answered);
        QCOMPARE(boxTexts(), QStringList {writeFailureText(0)});
        QVERIFY(m_calls.isEmpty());
        // The failed write raises one box, opens no main window and leaves the dialog rejected,
        // with its fields still emptied.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(fields[0]->text().isEmpty());
    }

    void registrationResetWritesNothing()
    {
        store(QStringLiteral("PassWord"), digestOf(QStringLiteral("Old_pass1")));
        store(QStringLiteral("PassWordLevel"), QStringLiteral("1"));
        const QByteArray before = readFile(m_env->iniPath());
        // Reset mode: the second argument is true. It reads the stored level for its boxes but
        // never writes the INI, as the byte-for-byte comparisons check.
        pwdRegDlg dialog(nullptr, true);
        QVERIFY(dialog.resetMode());
        const auto boxes = dialog.findChildren<QCheckBox*>();
        QVERIFY(boxes[1]->isChecked());
        boxes[2]->click();
        QCOMPARE(readFile(m_env->iniPath()), before);
        // The ticked level holds, whatever the INI says meanwhile.
        store(QStringLiteral("PassWordLevel"), QStringLiteral("0"));
        const QByteArray changed = readFile(m_env->iniPath());
        dialog.show();
        const auto fields = typeNewPassword(dialog, QStringLiteral("abc!123"));
        bool answered = false;
        answerQuestionWhenShown(1, QStringLiteral("x"), false, &answered);
        buttonWithText(&dialog, 10)->click();
        QCoreApplication::processEvents();
        // In reset mode no security question is asked; the dialog accepts and hands back the
        // password and level.
        QVERIFY(!answered);
        QVERIFY(m_boxes.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.newPassword(), QStringLiteral("abc!123"));
        QCOMPARE(dialog.newLevel(), 2);
        QCOMPARE(readFile(m_env->iniPath()), changed);
        QVERIFY(m_calls.isEmpty());
        QVERIFY(fields[0]->text().isEmpty());
        QVERIFY(fields[1]->text().isEmpty());
        // forgetNewPassword empties what newPassword returns.
        dialog.forgetNewPassword();
        QVERIFY(dialog.newPassword().isEmpty());
    }

    void registrationResetRefusal()
    {
        store(QStringLiteral("PassWord"), digestOf(QStringLiteral("Old_pass1")));
        pwdRegDlg dialog(nullptr, true);
        dialog.show();
        // The confirmation differs in its last character, which gives text 92 and keeps the dialog
        // open with nothing handed back.
        const auto fields = typeNewPassword(dialog, QStringLiteral("abc123"), QStringLiteral("abc124"));
        buttonWithText(&dialog, 10)->click();
        QCOMPARE(boxTexts(), QStringList {Function::GetUiText(92)});
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.newPassword().isEmpty());
    }

    void registrationReturnInConfirmation()
    {
        store(QStringLiteral("PassWord"), QString());
        pwdRegDlg dialog;
        dialog.show();
        dialog.activateWindow();
        // Key events reach the fields only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        const auto fields = dialog.findChildren<pwdLineEdit*>();
        typeInto(fields[0], QStringLiteral("abc123"));
        fields[1]->setFocus();
        QTest::keyClick(fields[1], Qt::Key_Return);
        // An empty confirmation gives text 86. The box may come from a queued event, hence QTRY;
        // the 300 ms wait catches a second box from the same Return.
        QTRY_COMPARE(boxTexts(), QStringList {Function::GetUiText(86)});
        QTest::qWait(300);
        QCOMPARE(m_boxes.size(), 1); // one click, not two
    }

    void registrationCancelRejectsQuietly()
    {
        store(QStringLiteral("PassWord"), QString());
        pwdRegDlg dialog;
        // Cancel, text 11, rejects without a notice.
        QTimer::singleShot(0, &dialog, [&] { buttonWithText(&dialog, 11)->click(); });
        QCOMPARE(dialog.exec(), 0);
        QCOMPARE(notifications(), 0);
        pwdRegDlg closed;
        // The tooltip 17 button (in English its tooltip is "Close", see loginSettingsThenSm4)
        // sends one notice; the count includes the first dialog's zero.
        QTimer::singleShot(0, &closed, [&] { buttonWithTooltip(&closed, 17)->click(); });
        QCOMPARE(closed.exec(), 0);
        QCOMPARE(notifications(), 1);
    }

    void registrationLanguageSwitch()
    {
        store(QStringLiteral("PassWord"), QString());
        store(QStringLiteral("PassWordLevel"), QStringLiteral("2"));
        pwdRegDlg dialog;
        const auto boxes = dialog.findChildren<QCheckBox*>();
        QPushButton* ok = buttonWithText(&dialog, 10);
        // Pixel positions in the default language, before the switch.
        QCOMPARE(boxes[0]->pos(), QPoint(476, 396));
        QCOMPARE(ok->geometry(), QRect(519, 357, 58, 24));
        // Switching to language 2 moves the boxes and the OK button and keeps box 2 ticked, while
        // the stored level stays "2".
        dialog.applySettings(2, 1);
        QCOMPARE(Function::GetLanguage(), 2);
        QCOMPARE(boxes[0]->geometry(), QRect(468, 375, 11, 15));
        QCOMPARE(boxes[2]->pos(), QPoint(468, 442));
        QVERIFY(boxes[2]->isChecked());
        // Looked up again because buttonWithText matches the text of the current language.
        ok = buttonWithText(&dialog, 10);
        QVERIFY(ok);
        QCOMPARE(ok->geometry(), QRect(519, 345, 58, 24)); // keeps its size
        QCOMPARE(dialog.findChildren<pwdLineEdit*>()[1]->placeholderText(), Function::GetUiText(2));
        QCOMPARE(dialog.findChildren<pwdLineEdit*>()[1]->pos(), QPoint(476, 288));
        QCOMPARE(stored(QStringLiteral("PassWordLevel")).toString(), QStringLiteral("2"));
        // The language is global and outlives the dialog, so it is set back for the tests that
        // follow.
        Function::SetLanguage(0);
    }

    // Each level box shows its whole indicator, checked or not.
    void registrationLevelBoxesShowWhole_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Simplified Chinese") << 0;
        QTest::newRow("English") << 2;
    }
    void registrationLevelBoxesShowWhole()
    {
        QFETCH(int, language);
        Function::SetLanguage(language);
        store(QStringLiteral("PassWord"), QString());
        pwdRegDlg dialog;
        dialog.show();
        const auto boxes = dialog.findChildren<QCheckBox*>();
        QCOMPARE(boxes.size(), 3);
        // Every box, in both states, must report an indicator inside its own rectangle and of the
        // same size as this image; a failure prints the indicator's rectangle.
        const QSize picture = QPixmap(QStringLiteral(":/res/pwd/checkBox0.png")).size();
        for (QCheckBox* box : boxes) {
            for (bool checked : {false, true}) {
                QStyleOptionButton option;
                option.initFrom(box);
                option.state |= checked ? QStyle::State_On : QStyle::State_Off;
                const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
                QVERIFY2(box->rect().contains(indicator),
                         qPrintable(QStringLiteral("%1,%2 %3x%4")
                                        .arg(indicator.x())
                                        .arg(indicator.y())
                                        .arg(indicator.width())
                                        .arg(indicator.height())));
                QCOMPARE(indicator.size(), picture);
            }
        }
        Function::SetLanguage(0);
    }

    // ---- Login ----

    void loginRefusals_data()
    {
        QTest::addColumn<QString>("registered"); // empty: no PassWord stored
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<unsigned int>("text");
        // From the rows: too short gives 90 at every level, a hyphen or a full stop gives 91, and
        // a wrong password or one breaking its level gives 92. An empty field and an empty stored
        // PassWord both give 86.
        QTest::newRow("empty field") << "abc123" << 0 << "" << 86u;
        QTest::newRow("0: five") << "abc123" << 0 << "abc12" << 90u;
        QTest::newRow("0: hyphen") << "abc123" << 0 << "abc-12" << 91u;
        QTest::newRow("0: other case") << "abc123" << 0 << "Abc123" << 92u;
        QTest::newRow("1: single class") << "abc_DEF" << 1 << "abcdef" << 92u;
        QTest::newRow("1: full stop") << "abc_DEF" << 1 << "abc.DEF" << 91u;
        QTest::newRow("1: five") << "abc_DEF" << 1 << "ab_DE" << 90u;
        QTest::newRow("1: wrong") << "abc_DEF" << 1 << "abc_DEG" << 92u;
        QTest::newRow("2: no special") << "abc!12(" << 2 << "abc123" << 92u;
        QTest::newRow("2: short") << "abc!12(" << 2 << "a!1" << 90u;
        QTest::newRow("nothing stored") << "" << 0 << "abc123" << 86u;
    }
    void loginRefusals()
    {
        QFETCH(QString, registered);
        QFETCH(int, level);
        QFETCH(QString, typed);
        QFETCH(unsigned int, text);
        store(QStringLiteral("PassWord"), registered.isEmpty() ? QString() : digestOf(registered));
        store(QStringLiteral("PassWordLevel"), QString::number(level));
        pwdLoginDlg dialog;
        dialog.show();
        auto* field = dialog.findChild<pwdLineEdit*>();
        QPushButton* ok = buttonWithText(&dialog, 10);
        // Three tries in a row each raise one box and empty the field; the dialog never locks,
        // never opens the main window and sends no notice.
        for (int attempt = 0; attempt < 3; ++attempt) {
            typeInto(field, typed);
            ok->click();
            QCOMPARE(m_boxes.size(), attempt + 1);
            QCOMPARE(m_boxes.last().text, Function::GetUiText(text));
            QVERIFY(field->text().isEmpty());
            QVERIFY(ok->isEnabled());
            QVERIFY(dialog.isVisible());
        }
        QVERIFY(m_calls.isEmpty());
        QCOMPARE(notifications(), 0);
    }

    void loginFollowsLevelChanges()
    {
        store(QStringLiteral("PassWord"), digestOf(QStringLiteral("abcdef")));
        store(QStringLiteral("PassWordLevel"), QStringLiteral("0"));
        pwdLoginDlg dialog;
        dialog.show();
        auto* field = dialog.findChild<pwdLineEdit*>();
        QPushButton* ok = buttonWithText(&dialog, 10);
        // The level is changed after the dialog is built and shown, so the refusal shows the level
        // is read at each OK, not at construction.
        store(QStringLiteral("PassWordLevel"), QStringLiteral("1"));
        typeInto(field, QStringLiteral("abcdef"));
        ok->click();
        QCOMPARE(boxTexts(), QStringList {Function::GetUiText(92)});
        store(QStringLiteral("PassWordLevel"), QStringLiteral("0"));
        typeInto(field, QStringLiteral("abcdef"));
        ok->click();
        // Back at level 0 the same password passes without another box.
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_calls.size(), 1);
    }

    // A level that is none of 0, 1, 2 (a hand-edited or damaged INI) is
    // level 0, not the level read before: the right password opens.
    void loginWithAnUnknownLevel_data()
    {
        QTest::addColumn<QByteArray>("level");
        QTest::addColumn<QString>("password");
        // Each password breaks the rules of the level read before the edit,
        // and the long one those of level 0 too.
        QTest::newRow("too high") << QByteArray("7") << QStringLiteral("abc123");
        QTest::newRow("negative") << QByteArray("-1") << QStringLiteral("abc123");
        QTest::newRow("not a number") << QByteArray("high") << QStringLiteral("abc123");
        QTest::newRow("empty") << QByteArray("") << QStringLiteral("abc123");
        QTest::newRow("too high, long password") << QByteArray("7") << QStringLiteral("abcdefgh12");
        QTest::newRow("not a number, long password") << QByteArray("high") << QStringLiteral("abcdefgh12");
    }
    void loginWithAnUnknownLevel()
    {
        QFETCH(QByteArray, level);
        QFETCH(QString, password);
        const QByteArray digest = digestOf(password).toLatin1();
        store(QStringLiteral("PassWord"), QString::fromLatin1(digest));
        // Level 2 is stored while the dialog is built, then the whole INI is rewritten directly
        // with the bad level, so the OK click must read the new value.
        store(QStringLiteral("PassWordLevel"), QStringLiteral("2"));
        pwdLoginDlg dialog;
        dialog.show();
        QVERIFY(writeFile(m_env->iniPath(), "[QuorlSafe]\nPassWord=" + digest + "\nPassWordLevel=" + level + "\n"));
        MessageCapture messages;
        typeInto(dialog.findChild<pwdLineEdit*>(), password);
        buttonWithText(&dialog, 10)->click();
        // A refusal would print its box's text as the failure message.
        QVERIFY2(m_boxes.isEmpty(), m_boxes.isEmpty() ? "" : qPrintable(m_boxes.first().text));
        QCOMPARE(m_calls.size(), 1);
        // Exactly one log line names the bad value and reads it as level 0.
        QCOMPARE(messages
                     .linesWith(QStringLiteral("PassWordLevel \"") + QString::fromLatin1(level)
                                + QStringLiteral("\" is not a level: read as level 0"))
                     .size(),
                 1);
    }

    void loginOpensMainWindow_data()
    {
        QTest::addColumn<QVariant>("cipher");
        QTest::addColumn<QString>("name");
        // Only "1" gives sm4; absent, "0", the out-of-range "2" and the non-number "sm4" all give
        // aes256.
        QTest::newRow("absent") << QVariant() << "aes256";
        QTest::newRow("0") << QVariant(QStringLiteral("0")) << "aes256";
        QTest::newRow("1") << QVariant(QStringLiteral("1")) << "sm4";
        QTest::newRow("out of range") << QVariant(QStringLiteral("2")) << "aes256";
        QTest::newRow("not a number") << QVariant(QStringLiteral("sm4")) << "aes256";
    }
    void loginOpensMainWindow()
    {
        QFETCH(QVariant, cipher);
        QFETCH(QString, name);
        store(QStringLiteral("PassWord"), digestOf(QStringLiteral("Abc123")));
        store(QStringLiteral("PassWordLevel"), QStringLiteral("0"));
        if (cipher.isValid())
            store(QStringLiteral("Cipher"), cipher);
        pwdLoginDlg dialog;
        m_caller = &dialog;
        const QByteArray before = readFile(m_env->iniPath());
        auto* field = dialog.findChild<pwdLineEdit*>();
        // Runs inside exec. Ten wrong passwords cause no lockout, and Return in the field submits
        // like the OK button.
        QTimer::singleShot(0, &dialog, [&] {
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            // Ten refusals first; then Return with the right password.
            for (int i = 0; i < 10; ++i) {
                typeInto(field, QStringLiteral("Abc124"));
                buttonWithText(&dialog, 10)->click();
            }
            field->setFocus();
            typeInto(field, QStringLiteral("Abc123"));
            QTest::keyClick(field, Qt::Key_Return);
        });
        // Even on success exec returns Rejected: the dialog closes rather than accepts.
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(m_boxes.size(), 10);
        QCOMPARE(m_calls.size(), 1);
        const MainWindowCall& call = m_calls[0];
        QCOMPARE(call.disk, g_Disk);
        QCOMPARE(call.cipherName, name);
        QCOMPARE(call.password, QStringLiteral("Abc123"));
        // Closed, and announced once, before the main window opened.
        QVERIFY(!call.callerVisible);
        // The notice is sent before the main window would open and only once, with the login
        // dialog's native window id as sender.
        QCOMPARE(call.notificationsBefore, 1);
        QCOMPARE(notifications(), 1);
        QCOMPARE(m_peer->frames()[0].sender, quint64(dialog.internalWinId()));
        QVERIFY(field->text().isEmpty());
        // Neither refusals nor success change the INI's bytes.
        QCOMPARE(readFile(m_env->iniPath()), before);
    }

    void loginCloseButton()
    {
        store(QStringLiteral("PassWord"), digestOf(QStringLiteral("Abc123")));
        pwdLoginDlg dialog;
        QTimer::singleShot(0, &dialog, [&] { buttonWithTooltip(&dialog, 17)->click(); });
        QCOMPARE(dialog.exec(), 0);
        QCOMPARE(notifications(), 1);
        QVERIFY(m_calls.isEmpty());
    }

    void loginLayout_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QRect>("forget");
        QTest::addColumn<QRect>("update");
        QTest::addColumn<QRect>("ok");
        QTest::addColumn<QString>("family");
        // Fixed geometry per language. For example, the three tooltip buttons are 29 pixels wide
        // and sit side by side from the right: 813, 784 = 813 − 29, and 755 = 784 − 29.
        QTest::newRow("Chinese") << 0 << QRect(306, 330, 81, 26) << QRect(391, 330, 81, 26) << QRect(476, 330, 81, 26)
                                 << "SimHei";
        QTest::newRow("English") << 2 << QRect(234, 324, 126, 21) << QRect(372, 324, 126, 21)
                                 << QRect(511, 324, 126, 21) << "Calibri";
    }
    void loginLayout()
    {
        QFETCH(int, language);
        QFETCH(QRect, forget);
        QFETCH(QRect, update);
        QFETCH(QRect, ok);
        QFETCH(QString, family);
        pwdLoginDlg dialog;
        dialog.applySettings(language, 0);
        QCOMPARE(dialog.size(), QSize(851, 600));
        QCOMPARE(buttonWithText(&dialog, 12)->geometry(), forget);
        QCOMPARE(buttonWithText(&dialog, 13)->geometry(), update);
        QCOMPARE(buttonWithText(&dialog, 10)->geometry(), ok);
        QCOMPARE(buttonWithText(&dialog, 10)->font().family(), family);
        QCOMPARE(buttonWithTooltip(&dialog, 17)->geometry(), QRect(813, 6, 29, 26));
        QCOMPARE(buttonWithTooltip(&dialog, 18)->geometry(), QRect(784, 6, 29, 26));
        QCOMPARE(buttonWithTooltip(&dialog, 19)->geometry(), QRect(755, 6, 29, 26));
        auto* field = dialog.findChild<pwdLineEdit*>();
        QCOMPARE(field->geometry(), QRect(306, 270, 251, 36));
        QCOMPARE(field->placeholderText(), Function::GetUiText(95));
        // The field takes focus only by click, and none of the dialog's own push buttons take
        // focus at all.
        QCOMPARE(field->focusPolicy(), Qt::ClickFocus);
        for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
            if (b->parent() == &dialog)
                QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        }
        Function::SetLanguage(0);
    }

    void loginSettingsThenSm4()
    {
        store(QStringLiteral("PassWord"), digestOf(QStringLiteral("Abc123")));
        store(QStringLiteral("Cipher"), QStringLiteral("0"));
        pwdLoginDlg dialog;
        m_caller = &dialog;
        dialog.show();
        bool answered = false;
        // Runs inside the settings dialog that the tooltip 19 click opens. It is found by class
        // name among the visible top-level windows, and its two combos are set to 2 and 1.
        QTimer::singleShot(0, this, [&] {
            QWidget* settings = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->inherits("settingsDlg") && w->isVisible())
                    settings = w;
            }
            if (!settings)
                return;
            answered = true;
            const auto combos = settings->findChildren<QComboBox*>();
            QCOMPARE(combos.size(), 2);
            combos[0]->setCurrentIndex(2);
            combos[1]->setCurrentIndex(1);
            buttonWithText(settings, 10)->click();
        });
        buttonWithTooltip(&dialog, 19)->click();
        QVERIFY(answered);
        // Language 2 is applied to the open login dialog at once: the tooltip 12 button geometry
        // matches loginLayout's English row, and the tooltip reads "Close".
        QCOMPARE(Function::GetLanguage(), 2);
        QCOMPARE(buttonWithText(&dialog, 12)->geometry(), QRect(234, 324, 126, 21));
        QCOMPARE(buttonWithTooltip(&dialog, 17)->toolTip(), QStringLiteral("Close"));
        typeInto(dialog.findChild<pwdLineEdit*>(), QStringLiteral("Abc123"));
        buttonWithText(&dialog, 10)->click();
        QCOMPARE(m_calls.size(), 1);
        // The second combo's choice reaches the cipher, which gives sm4 even though Cipher was
        // stored as "0".
        QCOMPARE(m_calls[0].cipherName, QStringLiteral("sm4"));
        Function::SetLanguage(0);
    }

    // ---- Who tells the storage manager on closing ----

    void closingNoticeByDialog_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("notified");
        QTest::newRow("security question") << "question" << 1;
        QTest::newRow("forgotten password") << "forget" << 0;
        QTest::newRow("change password") << "change" << 0;
    }
    void closingNoticeByDialog()
    {
        // Each ends through close() on its Cancel, so each runs its close
        // event; the two dialogs opened over the login window stay silent.
        QFETCH(QString, dialog);
        QFETCH(int, notified);
        store(QStringLiteral("PassWord"), digestOf(QStringLiteral("Abc123")));
        std::unique_ptr<QDialog> window;
        // The forgotten and change password dialogs are given g_Disk, and the change dialog an
        // extra 0 as well.
        if (dialog == QLatin1String("question"))
            window = std::make_unique<pwdProDlg>();
        else if (dialog == QLatin1String("forget"))
            window = std::make_unique<pwdForgetDlg>(nullptr, g_Disk);
        else
            window = std::make_unique<pwdUpdateDlg>(nullptr, g_Disk, 0);
        QTimer::singleShot(0, window.get(), [&] { buttonWithText(window.get(), 11)->click(); });
        QCOMPARE(window->exec(), 0);
        QVERIFY(!window->isVisible());
        // Only the security question dialog sends a notice: one frame against zero for the other
        // two.
        QCOMPARE(notifications(), notified);
    }

    // ---- The password field ----

    void eyeButtonKeepsItsImageSize()
    {
        pwdLoginDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* field = dialog.findChild<pwdLineEdit*>();
        QPushButton* eye = field->eyeButton();
        // Shows, then hides again, checking the size after each state change has been processed.
        for (bool shown : {false, true, false}) {
            if (eye->isChecked() != shown)
                eye->click();
            QCoreApplication::processEvents();
            const QSize image = QPixmap(shown ? QStringLiteral(":/res/pwd/password_show.png")
                                              : QStringLiteral(":/res/pwd/password_hide.png"))
                                    .size();
            // Near the image's own size, never blown up, and inside the frame.
            QVERIFY2(eye->width() <= image.width() + 2 && eye->height() <= image.height() + 2,
                     qPrintable(QStringLiteral("%1x%2").arg(eye->width()).arg(eye->height())));
            // The lower bound on height allows 4 pixels less than the image, the width only 2.
            QVERIFY(eye->width() >= image.width() - 2 && eye->height() >= image.height() - 4);
            QVERIFY(field->rect().contains(eye->geometry()));
            // The button sits in the field's rightmost 35 pixels.
            QVERIFY(eye->x() > field->width() - 35);
        }
    }
};

QTEST_MAIN(TestPwdDialogs)
#include "test_pwddialogs.moc"
