// Hostile files in the encrypted folder, as a stranger might leave them: the
// table lists them, a decryption refuses each with a message and leaves it as
// it was, and nothing crashes.
#include "app/function.h"
#include "engine/containerformat.h"
#include "mainwindow/dcustomtableview.h"
#include "mainwindow/folderlisting.h"
#include "platform/drive.h"
#include "res/resources.h"
#include "tasks/decryptdlg.h"
#include "tests/support/conversionrun.h"
#include "tests/support/drivefolder.h"
#include "tests/support/messageboxlog.h"
#include "tests/support/seeds.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"

#include <QLineEdit>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

// The password of the fuzzer's seeds.
const QByteArray kPassword = "fuzz";

// Writes value in little-endian order into a copy; for example, -1 gives ff ff ff ff and 5 gives
// 05 00 00 00. The four bytes at offset must lie inside bytes.
QByteArray withInt32(QByteArray bytes, int offset, qint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((quint32(value) >> (8 * i)) & 0xff);
    return bytes;
}

// Made by hand: each carries the right check string, so that only its shape
// can refuse it.
QMap<QString, QByteArray> handMade()
{
    // Fixed seeds make every hand-made file the same from run to run.
    const QByteArray good = makeContainer(randomBytes(3000, 21), CIPHER_ALGO_AES256, kPassword);
    const QByteArray header = good.left(kContainerHeaderSize);
    QMap<QString, QByteArray> files;
    QByteArray cipher = good;
    cipher[17] = char(0xEE);
    files.insert(QStringLiteral("cipher-unknown.quorl"), cipher);
    QByteArray garbled = good;
    // The noise covers the bytes from 8 up to kContainerCheckOffset, so the eight-byte mark and
    // everything from the check offset onwards are kept.
    const QByteArray noise = randomBytes(kContainerCheckOffset - 8, 22);
    garbled.replace(8, noise.size(), noise);
    garbled[17] = char(0x5A);
    files.insert(QStringLiteral("header-garbled.quorl"), garbled);
    files.insert(QStringLiteral("tail-huge.quorl"), withInt32(good, 360, 0x7fffffff));
    files.insert(QStringLiteral("tail-negative.quorl"), withInt32(good, 360, -1));
    // Drops the last seven bytes of a valid container.
    files.insert(QStringLiteral("cut-mid-block.quorl"), good.left(good.size() - 7));
    files.insert(QStringLiteral("tail-without-blocks.quorl"), withInt32(header, 360, 5));
    files.insert(QStringLiteral("mark-only.quorl"), QByteArray(8, ' '));
    // Large ones: a body of garbage under a random check string, and a right
    // header over a body that ends inside a block.
    files.insert(QStringLiteral("huge-garbage.quorl"), QByteArray(8, ' ') + randomBytes(12 << 20, 23));
    files.insert(QStringLiteral("huge-cut.quorl"), withInt32(header, 360, 0) + randomBytes((12 << 20) + 3, 24));
    // Whole containers under names that leave no plain name.
    files.insert(QStringLiteral("archive"), good);
    files.insert(QStringLiteral(".quorl"), good);
    return files;
}

// Every file in the corpus folder, hidden ones included, keyed by name.
QMap<QString, QByteArray> corpus()
{
    QMap<QString, QByteArray> files;
    const QDir dir(QStringLiteral(QUORL_FUZZ_CORPUS));
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        files.insert(name, readFile(dir.filePath(name)));
    return files;
}

// Column 2 holds the file name; the list is sorted so that it can be compared with the sorted
// keys.
QStringList rowNames(const QAbstractItemModel* model)
{
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 2).data().toString();
    names.sort();
    return names;
}

} // namespace

class TestHostileContainers : public QObject
{
    Q_OBJECT

    const SavedEnvironment m_savedEnvironment;
    TestEnv* m_env = nullptr;
    QString m_folder;
    QList<MessageBoxRecord> m_boxes;

private slots:
    void initTestCase() { quorlInitResources(); }

    void init()
    {
        // A fresh environment for each test function, so files from one row never reach the next.
        m_env = new TestEnv;
        m_env->applyToThisProcess();
        m_folder = enterDrive(m_env->drive());
        QVERIFY(!m_folder.isEmpty());
        Function::SetLanguage(2);
        recordMessageBoxes(&m_boxes);
    }
    void cleanup()
    {
        // The answer hook is cleared and the environment restored before the TestEnv is deleted.
        setMessageBoxAnswerForTesting(nullptr);
        m_savedEnvironment.restore();
        delete m_env;
        m_env = nullptr;
    }

    void listedAndRefused_data()
    {
        QTest::addColumn<bool>("fromCorpus");
        QTest::newRow("fuzz corpus") << true;
        QTest::newRow("hand-made") << false;
    }
    void listedAndRefused()
    {
        QFETCH(bool, fromCorpus);
        const QMap<QString, QByteArray> files = fromCorpus ? corpus() : handMade();
        // At least eight files, so that an empty or missing corpus fails instead of passing with
        // nothing checked.
        QVERIFY(files.size() >= 8);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY(writeFile(m_folder + it.key(), it.value()));
        QStringList all = files.keys();
        all.sort();

        // The listing functions and the table both show every one of them.
        QCOMPARE(listedNames(m_folder), all);
        std::unique_ptr<dCustomTableView> view(new dCustomTableView(nullptr, g_Disk, QStringLiteral("aes256")));
        view->resize(900, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->slotActionFlushFun();
        // Retried until it matches, because the refresh may fill the model later.
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(view->model()), all, 10000);
        QCOMPARE(view->records().size(), all.size());

        int decrypted = 0, refused = 0;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            const QString name = it.key();
            // A file counts as a container by the same eight-space start that the table reports as
            // isLocked 1; any other file must show -1.
            const bool isContainer = it.value().startsWith(QByteArray(8, ' '));
            // The fuzzer's seeds include containers that do decrypt.
            const QByteArray plain = openContainer(it.value(), kPassword);
            // Only corpus files that open and whose name leaves something once ".quorl" is removed
            // are expected to decrypt; every hand-made file is expected to be refused.
            const bool decrypts = fromCorpus && !plain.isNull() && name.endsWith(QLatin1String(".quorl"))
                && name != QLatin1String(".quorl");
            const auto before = folderSnapshot(m_folder);
            m_boxes.clear();

            int row = -1;
            for (int i = 0; i < view->records().size(); ++i) {
                if (view->records().at(i).fileName == name)
                    row = i;
            }
            QVERIFY2(row >= 0, qPrintable(name));
            QCOMPARE(view->records().at(row).isLocked, isContainer ? 1 : -1);

            bool asked = false;
            QTimer answer;
            // Polls every 5 ms for the decrypt dialog as the active modal widget. It enters the
            // password once, and only while the dialog is not busy, then queues the start so that
            // it runs from the dialog's event loop and not inside this timer slot.
            connect(&answer, &QTimer::timeout, [&asked] {
                auto* dialog = qobject_cast<decryptDlg*>(QApplication::activeModalWidget());
                if (!dialog || asked || dialog->isBusy())
                    return;
                asked = true;
                dialog->findChild<QLineEdit*>()->setText(QString::fromLatin1(kPassword));
                QTimer::singleShot(0, dialog, &decryptDlg::slotDecryptionTask);
            });
            answer.start(5);
            view->slotClickedCellContent(view->model()->index(row, 2));
            answer.stop();

            // A file without the mark must open no dialog, so no password is ever asked for.
            QCOMPARE(asked, isContainer);
            if (!isContainer) {
                QVERIFY(m_boxes.isEmpty());
                QCOMPARE(folderSnapshot(m_folder), before);
                continue;
            }
            QCOMPARE(m_boxes.size(), 1);
            if (decrypts) {
                QCOMPARE(m_boxes.first().kind, int(MsgSuccess));
                QCOMPARE(m_boxes.first().text, Function::GetUiText(96));
                auto after = before;
                after.remove(name);
                // chopped(6) removes ".quorl"; for example, "x.pdf.quorl" becomes "x.pdf", and the
                // new file holds the plain contents.
                after.insert(name.chopped(6), plain);
                QCOMPARE(folderSnapshot(m_folder), after);
                ++decrypted;
            } else {
                QCOMPARE(m_boxes.first().kind, int(MsgWarning));
                QVERIFY2(m_boxes.first().text == Function::GetUiText(97), qPrintable(name));
                QVERIFY2(folderSnapshot(m_folder) == before, qPrintable(name + QStringLiteral(" changed the folder")));
                ++refused;
            }
        }
        qInfo("%d decrypted, %d refused", decrypted, refused);
        // Each of the 11 hand-made files is expected to be refused, so all of them have to be
        // counted here.
        QVERIFY(refused >= (fromCorpus ? 2 : 11));
    }

private:
    static QStringList listedNames(const QString& folder)
    {
        // The names come from the listing code itself, so they can be compared with the files
        // written, independently of the table.
        QStringList result = FolderListing().names(folder);
        result.sort();
        return result;
    }
};

QTEST_MAIN(TestHostileContainers)
#include "test_hostilecontainers.moc"
