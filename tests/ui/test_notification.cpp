/*
 * Checks the frame that a parentDlg subclass sends on close to a peer window found by title, over
 * a local socket under XDG_RUNTIME_DIR. initTestCase makes a short private temp folder that serves
 * as the runtime folder for every test, and init sets it after applying a fresh TestEnv. A Type=CN
 * entry in the manager's INI selects the Chinese title; any other value, a missing key, or no INI
 * selects the English one. The tests check the exact frame bytes, which ways of ending a dialog
 * send, the time close takes with various peers, over-long socket paths, and titles that name no
 * file.
 */
#include "platform/fileattr.h"
#include "platform/windowmessage.h"
#include "res/resources.h"
#include "tests/support/captures.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"
#include "tests/support/windowpeer.h"
#include "ui/common/parentdlg.h"
#include "ui/common/storagemanager.h"

#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <memory>

// The smallest window that notifies on close, as the account windows do.
class closingDlg : public parentDlg
{
    Q_OBJECT
public:
    using parentDlg::parentDlg;

protected:
    // Only closeEvent notifies, so accept, reject, done and hide send nothing, as sentOnCloseOnly
    // checks.
    void closeEvent(QCloseEvent* event) override
    {
        // The notification goes out before the base class handles the event.
        notifyStorageManager(this);
        QDialog::closeEvent(event);
    }
};

namespace {

const QString kChineseTitle = QStringLiteral("夸尔存储管家");
const QString kEnglishTitle = QStringLiteral("Quorl Storage Manager");

// Layout: the sender as 8 bytes, low byte first, then an 8-byte value, a 4-byte length, and the
// text. That is 8+8+4+15 = 35 bytes; sender 0x1234 would start 0x34, 0x12 followed by six zero
// bytes.
QByteArray expectedFrame(quint64 sender)
{
    QByteArray frame;
    for (int i = 0; i < 8; ++i)
        frame.append(char((sender >> (8 * i)) & 0xff));
    frame.append("\x10\x27\0\0\0\0\0\0", 8); // 10000
    frame.append("\x0f\0\0\0", 4);           // 15
    frame.append("Windows signals");
    return frame;
}

} // namespace

class TestNotification : public QObject
{
    Q_OBJECT

    QByteArray m_runtime; // short, so that every socket path fits
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<MessageCapture> m_messages;

    void writeManagerIni(const QByteArray& text)
    {
        QVERIFY(writeFile(m_env->config() + QStringLiteral("/Quorl Storage Manager/Quorl Storage Manager.ini"), text));
    }

private slots:
    void initTestCase()
    {
        quorlInitResources();
        // mkdtemp replaces the six X's in place, so the path stays 14 characters and the folder is
        // created with mode 0700, both checked below.
        char folder[] = "/tmp/qs-XXXXXX";
        QVERIFY(::mkdtemp(folder));
        m_runtime = folder;
        QCOMPARE(std::strlen(folder), size_t(14));
        struct stat st;
        QCOMPARE(::stat(folder, &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        m_messages = std::make_unique<MessageCapture>();
    }
    void cleanupTestCase()
    {
        m_messages.reset();
        // The runtime folder is removed only after all tests have run.
        QDir(QString::fromLatin1(m_runtime)).removeRecursively();
    }
    void init()
    {
        m_env.reset(new TestEnv);
        m_env->applyToThisProcess();
        // Set after applyToThisProcess, so this short folder is the one in effect for the test.
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        m_messages->clear();
    }
    void cleanup() { m_env.reset(); }

    void titleFollowsManagerType_data()
    {
        QTest::addColumn<QByteArray>("ini"); // empty: no INI at all
        QTest::addColumn<QString>("peerTitle");
        QTest::addColumn<bool>("received");
        const QByteArray cn = "[Language]\nType=CN\n", en = "[Language]\nType=EN\n";
        const QByteArray noType = "[Language]\nOther=CN\n", lower = "[Language]\nType=cn\n";
        QTest::newRow("CN, Chinese window") << cn << kChineseTitle << true;
        QTest::newRow("CN, English window") << cn << kEnglishTitle << false;
        QTest::newRow("EN, English window") << en << kEnglishTitle << true;
        QTest::newRow("EN, Chinese window") << en << kChineseTitle << false;
        QTest::newRow("no Type, English window") << noType << kEnglishTitle << true;
        // Only the exact value CN selects the Chinese title; lowercase cn falls back to English.
        QTest::newRow("cn is not CN") << lower << kEnglishTitle << true;
        QTest::newRow("no INI, English window") << QByteArray() << kEnglishTitle << true;
        QTest::newRow("no INI, Chinese window") << QByteArray() << kChineseTitle << false;
    }
    void titleFollowsManagerType()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, peerTitle);
        QFETCH(bool, received);
        if (!ini.isEmpty())
            writeManagerIni(ini);
        WindowPeer peer(peerTitle, WindowPeer::Answer);
        QVERIFY(peer.isListening());
        closingDlg dialog;
        dialog.show();
        dialog.close();
        // A peer listening under the other title must get no frame.
        QCOMPARE(peer.frames().size(), received ? 1 : 0);
    }

    void frameBytesAreExact()
    {
        writeManagerIni("[Language]\nType=CN\n");
        WindowPeer peer(kChineseTitle, WindowPeer::Answer);
        closingDlg dialog;
        dialog.show();
        // winId is read after show and must be nonzero; the frame must carry it as the sender.
        const quint64 id = quint64(dialog.winId());
        QVERIFY(id != 0);
        dialog.close();
        const QList<QByteArray> frames = peer.frames();
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.first().size(), 35);
        QCOMPARE(frames.first(), expectedFrame(id));
        // The manager's file is read, never marked as one of ours.
        const unsigned attributes =
            storedAttributes(m_env->config() + QStringLiteral("/Quorl Storage Manager/Quorl Storage Manager.ini"));
        // The INI is only read: neither the hidden nor the system attribute may be set on it.
        QCOMPARE(attributes & (platform::kAttrHidden | platform::kAttrSystem), 0u);
    }

    void sentOnCloseOnly_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("frames");
        QTest::newRow("close") << "close" << 1;
        QTest::newRow("accept") << "accept" << 0;
        QTest::newRow("reject") << "reject" << 0;
        QTest::newRow("done") << "done" << 0;
        QTest::newRow("hide") << "hide" << 0;
        QTest::newRow("hide, then close") << "hide close" << 1; // close() still sends its event
    }
    void sentOnCloseOnly()
    {
        QFETCH(QString, ending);
        QFETCH(int, frames);
        WindowPeer peer(kEnglishTitle, WindowPeer::Answer);
        closingDlg dialog;
        dialog.show();
        for (const QString& step : ending.split(QLatin1Char(' '))) {
            if (step == QLatin1String("close"))
                dialog.close();
            else if (step == QLatin1String("accept"))
                dialog.accept();
            else if (step == QLatin1String("reject"))
                dialog.reject();
            else if (step == QLatin1String("done"))
                dialog.done(5);
            else
                dialog.hide();
        }
        QCOMPARE(peer.frames().size(), frames);
        QVERIFY(!dialog.isVisible());
    }

    void closeReturnsWithinTheBound_data()
    {
        // -1 means no peer is started; any other value is cast to WindowPeer::Mode.
        QTest::addColumn<int>("peerMode"); // -1: no peer
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("result");
        QTest::newRow("no peer") << -1 << 0 << int(platform::WindowMessageResult::NotFound);
        QTest::newRow("silent peer") << int(WindowPeer::Silent) << 1 << int(platform::WindowMessageResult::NoAnswer);
        // A peer that never accepts gets no frame, yet the result is NoAnswer, the same as for a
        // silent peer.
        QTest::newRow("peer that never accepts")
            << int(WindowPeer::NoAccept) << 0 << int(platform::WindowMessageResult::NoAnswer);
        QTest::newRow("answering peer") << int(WindowPeer::Answer) << 1
                                        << int(platform::WindowMessageResult::Delivered);
    }
    void closeReturnsWithinTheBound()
    {
        QFETCH(int, peerMode);
        QFETCH(int, frames);
        QFETCH(int, result);
        std::unique_ptr<WindowPeer> peer;
        if (peerMode >= 0)
            peer.reset(new WindowPeer(kEnglishTitle, WindowPeer::Mode(peerMode)));
        closingDlg dialog;
        dialog.show();
        QElapsedTimer clock;
        clock.start();
        dialog.close();
        // The bound plus generous slack for a loaded machine.
        QVERIFY2(clock.elapsed() < platform::kWindowMessageWaitMs + 1500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(peer ? peer->frames().size() : 0, frames);

        // The same wait, seen at the layer below, with a short bound.
        clock.restart();
        // The last argument is the wait bound, here 300 ms, checked with the same 1.5 s slack.
        QCOMPARE(int(platform::sendWindowMessage(kEnglishTitle, 1, 10000, "x", 300)), result);
        QVERIFY(clock.elapsed() < 300 + 1500);
    }

    void pathTooLongSendsNothing()
    {
        // A runtime folder that leaves no room for the title in an address.
        const QByteArray deep = m_runtime + "/" + QByteArray(90, 'd');
        QVERIFY(QDir().mkpath(QString::fromLatin1(deep)));
        // The deep folder gets owner-only access, like the 0700 parent.
        QVERIFY(QFile::setPermissions(QString::fromLatin1(deep),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", deep);
        const QByteArray path = platform::windowMessageSocketPath(kEnglishTitle).toUtf8();
        QVERIFY(path.size() > 107);
        closingDlg dialog;
        dialog.show();
        m_messages->clear();
        dialog.close();
        // The over-long path must be logged once, no socket file may appear, and a direct send
        // must report PathTooLong.
        const QStringList lines = m_messages->linesWith(QStringLiteral("socket path"));
        QCOMPARE(lines.size(), 1);
        QVERIFY(!QFileInfo::exists(QString::fromUtf8(path)));
        QCOMPARE(int(platform::sendWindowMessage(kEnglishTitle, 1, 10000, "x")),
                 int(platform::WindowMessageResult::PathTooLong));
        QDir(QString::fromLatin1(deep)).removeRecursively();
    }

    void titlesThatNameNoFileFindNothing_data()
    {
        QTest::addColumn<QString>("title");
        // An empty title, a title with a slash, and ".." must give an empty socket path, and a
        // send to them must return NotFound.
        QTest::newRow("empty") << QString();
        QTest::newRow("slash") << QStringLiteral("../x");
        QTest::newRow("dot dot") << QStringLiteral("..");
    }
    void titlesThatNameNoFileFindNothing()
    {
        QFETCH(QString, title);
        QVERIFY(platform::windowMessageSocketPath(title).isEmpty());
        QCOMPARE(int(platform::sendWindowMessage(title, 1, 10000, "x", 300)),
                 int(platform::WindowMessageResult::NotFound));
    }
};

QTEST_MAIN(TestNotification)
#include "test_notification.moc"
