#include "app/function.h"
#include "engine/conversion.h"
#include "platform/drive.h"
#include "res/resources.h"
#include "tasks/decryptdlg.h"
#include "tasks/ecustomtablewidget.h"
#include "tasks/subthread.h"
#include "tests/faults/faultsupport.h"
#include "tests/support/testenv.h"
#include "tests/tasks/support/messageboxlog.h"
#include "tests/tasks/support/taskstest.h"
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

    // The free-space check passes (the file fits), the copy fits, but copy
    // and container together do not.
    void encryptionFillsTheDrive_data()
    {
        QTest::addColumn<int>("permille");
        QTest::addColumn<QString>("cipher");
        QTest::newRow("just over half the free space") << 550 << QStringLiteral("aes256");
        QTest::newRow("three quarters, sm4") << 750 << QStringLiteral("sm4");
        QTest::newRow("nearly all of it") << 970 << QStringLiteral("aes256");
    }
    void encryptionFillsTheDrive()
    {
        QFETCH(int, permille);
        QFETCH(QString, cipher);
        const qint64 free = volumeFreeBytes(g_Disk);
        QVERIFY(free > kDriveSize / 2);
        const int size = int(free * permille / 1000);
        const QString source = m_env->home() + QStringLiteral("/in/measurements.dat");
        QVERIFY(writeBytes(source, randomBytes(size, quint32(permille))));
        const QByteArray before = fileChecksum(source);

        eCustomTableWidget list(nullptr, 851, 600);
        list.setThreadPreparer([](subThread* thread) { thread->setCopyReportPause(0); });
        list.startEncryptionTask(g_Disk, cipher, kPassword, {source});
        QVERIFY(QTest::qWaitFor([&list] { return !list.isEncrypting(); }, 60000));

        // One warning, for a copy or a container that did not fit.
        const QStringList shown = warnings();
        QCOMPARE(shown.size(), 1);
        const QStringList expected{
            Function::GetUiText(eCustomTableWidget::failureTextIndex(-7, CRYPT_ERR_WRITE)),
            Function::GetUiText(eCustomTableWidget::failureTextIndex(-5, 0)),
        };
        QVERIFY2(expected.contains(shown.first()), qPrintable(shown.first()));
        if (permille <= 750)
            QCOMPARE(shown.first(), expected.first());
        QVERIFY(list.item(0, 2)->text() != Function::GetUiText(100));

        QCOMPARE(fileChecksum(source), before);
        // No container, no partial, no plain copy: the drive is as it was.
        QCOMPARE(entryNames(m_folder), QStringList());
        QVERIFY(volumeFreeBytes(g_Disk) >= free - 64 * 1024);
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
        QVERIFY(writeBytes(path, container));
        QVERIFY(volumeFreeBytes(g_Disk) < plain.size());

        decryptDlg dialog(nullptr, g_Disk, QStringLiteral("aes256"), path);
        dialog.show();
        auto* field = dialog.findChild<QLineEdit*>();
        QVERIFY(field);
        field->setText(kPassword);
        dialog.slotDecryptionTask();
        QVERIFY(QTest::qWaitFor([&dialog] { return !dialog.isBusy(); }, 60000));

        QVERIFY(!dialog.isDone());
        QCOMPARE(warnings(), QStringList{Function::GetUiText(97)});
        QCOMPARE(readBytes(path), container);
        QCOMPARE(entryNames(m_folder), QStringList{QStringLiteral("report.pdf.quorl")});
    }
};

QTEST_MAIN(TestFullDrive)
#include "test_fulldrive.moc"
