#include "app/function.h"
#include "engine/conversion.h"
#include "platform/drive.h"
#include "res/resources.h"
#include "tasks/decryptdlg.h"
#include "tasks/ecustomtablewidget.h"
#include "tasks/subthread.h"
#include "tests/support/captures.h"
#include "tests/support/conversionrun.h"
#include "tests/support/drivefolder.h"
#include "tests/support/messageboxlog.h"
#include "tests/support/seeds.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"
#include "tests/support/tmpfsmount.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"

#include <QLineEdit>
#include <QtTest>

#include <memory>

namespace {

const QString kPassword = QStringLiteral("Secret-42");
constexpr qint64 kDriveSize = 8 << 20;

} // namespace

// A drive that fills up while a file is converted onto it: the user is told,
// and nothing of what was there before is lost or left half-written.
class TestFullDrive : public QObject
{
    Q_OBJECT

    const SavedEnvironment m_savedEnvironment;
    TestEnv* m_env = nullptr;
    std::unique_ptr<TmpfsMount> m_mount;
    QString m_folder;
    QList<MessageBoxRecord> m_boxes;

    QStringList warnings() const
    {
        return messageTexts(m_boxes, [](const MessageBoxRecord& box) { return box.kind == MsgWarning; });
    }

private slots:
    void initTestCase() { quorlInitResources(); }

    void init()
    {
        m_env = new TestEnv;
        m_env->applyToThisProcess();
        m_mount = std::make_unique<TmpfsMount>(m_env->drive(), kDriveSize);
        if (!m_mount->isMounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + m_mount->error()));
        m_folder = enterDrive(m_env->drive());
        QVERIFY(!m_folder.isEmpty());
        Function::SetLanguage(2);
        recordMessageBoxes(&m_boxes);
    }

    void cleanup()
    {
        setMessageBoxAnswerForTesting(nullptr);
        m_mount.reset();
        m_savedEnvironment.restore();
        delete m_env;
        m_env = nullptr;
    }

    // A file from outside is read where it is: it needs room for its
    // container alone, and one larger than the room is refused before
    // anything is written. Files dropped together are checked each on its
    // own, so together they can still fill the drive while they are
    // converted: the user is told, the diagnostics say in one line per
    // failed task that the drive is full, and only complete containers
    // remain.
    void encryptionFillsTheDrive_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("permille"); // of the free space, each
        QTest::addColumn<QString>("cipher");
        QTest::newRow("one file, just over half the free space") << 1 << 550 << QStringLiteral("aes256");
        QTest::newRow("one file, nearly all of it") << 1 << 970 << QStringLiteral("sm4");
        QTest::newRow("one file, more than all of it") << 1 << 1010 << QStringLiteral("aes256");
        QTest::newRow("two files, 60 % each") << 2 << 600 << QStringLiteral("aes256");
        QTest::newRow("two files, 75 % each, sm4") << 2 << 750 << QStringLiteral("sm4");
    }
    void encryptionFillsTheDrive()
    {
        QFETCH(int, files);
        QFETCH(int, permille);
        QFETCH(QString, cipher);
        const qint64 free = volumeFreeBytes(g_Disk);
        QVERIFY(free > kDriveSize / 2);
        const int size = int(free * permille / 1000);
        QStringList sources;
        QList<QByteArray> contents;
        for (int i = 0; i < files; ++i) {
            sources << m_env->home() + QStringLiteral("/in/measurements-%1.dat").arg(i);
            contents << randomBytes(size, quint32(permille + i));
            QVERIFY(writeFile(sources.last(), contents.last()));
        }

        MessageCapture messages;
        eCustomTableWidget list(nullptr, 851, 600);
        list.startEncryptionTask(g_Disk, cipher, kPassword, sources.toVector());
        QVERIFY(QTest::qWaitFor([&list] { return !list.isEncrypting(); }, 60000));

        const QString refused = Function::GetUiText(eCustomTableWidget::failureTextIndex(-3, 0));
        const QStringList shown = warnings();
        const QStringList full = messages.linesWith(QStringLiteral("the drive is full"));
        if (files == 1) {
            if (permille > 1000) {
                QCOMPARE(shown, QStringList {refused});
                QCOMPARE(entryNames(m_folder), QStringList());
                QVERIFY(volumeFreeBytes(g_Disk) >= free - 64 * 1024);
            } else {
                QCOMPARE(shown, QStringList());
            }
        } else {
            // Two complete containers never fit.
            QVERIFY2(!shown.isEmpty() && shown.size() <= files, qPrintable(shown.join(QLatin1Char('|'))));
            const QStringList expected {
                refused,
                Function::GetUiText(eCustomTableWidget::failureTextIndex(-7, CRYPT_ERR_WRITE)),
            };
            for (const QString& text : shown)
                QVERIFY2(expected.contains(text), qPrintable(text));
        }
        QVERIFY2(full.size() == shown.size(), qPrintable(messages.lines().join(QLatin1Char('\n'))));
        for (const QString& line : full)
            QVERIFY2(line.contains(QStringLiteral("encryption of ")), qPrintable(line));
        // What is left is complete: a container for each success, no
        // partial; the files read stay as they were.
        int succeeded = 0;
        for (int i = 0; i < files; ++i) {
            QCOMPARE(readFile(sources.at(i)), contents.at(i));
            const QString name = QFileInfo(sources.at(i)).fileName() + QStringLiteral(".quorl");
            const bool success = list.item(i, 2)->text() == Function::GetUiText(100);
            QCOMPARE(entryNames(m_folder).contains(name), success);
            if (success) {
                ++succeeded;
                QVERIFY(openContainer(readFile(m_folder + name), kPassword.toLocal8Bit()) == contents.at(i));
            }
        }
        QCOMPARE(entryNames(m_folder).size(), succeeded);
        QCOMPARE(succeeded + shown.size(), files);
    }

    // A decryption onto a drive without room for the plain file.
    void decryptionOntoAFullDrive_data()
    {
        QTest::addColumn<int>("cipherId");
        QTest::newRow("aes256") << int(CIPHER_ALGO_AES256);
        QTest::newRow("sm4") << int(CIPHER_ALGO_SM4);
    }
    void decryptionOntoAFullDrive()
    {
        QFETCH(int, cipherId);
        const qint64 free = volumeFreeBytes(g_Disk);
        const QByteArray plain = randomBytes(int(free * 6 / 10), 3);
        const QByteArray container = makeContainer(plain, cipherId, kPassword.toLocal8Bit());
        const QString path = m_folder + QStringLiteral("report.pdf.quorl");
        QVERIFY(writeFile(path, container));
        QVERIFY(volumeFreeBytes(g_Disk) < plain.size());

        decryptDlg dialog(nullptr, g_Disk, QStringLiteral("aes256"), path);
        dialog.show();
        auto* field = dialog.findChild<QLineEdit*>();
        QVERIFY(field);
        field->setText(kPassword);
        dialog.slotDecryptionTask();
        QVERIFY(QTest::qWaitFor([&dialog] { return !dialog.isBusy(); }, 60000));

        QVERIFY(!dialog.isDone());
        QCOMPARE(warnings(), QStringList {Function::GetUiText(97)});
        QCOMPARE(readFile(path), container);
        QCOMPARE(entryNames(m_folder), QStringList {QStringLiteral("report.pdf.quorl")});
    }
};

QTEST_MAIN(TestFullDrive)
#include "test_fulldrive.moc"
