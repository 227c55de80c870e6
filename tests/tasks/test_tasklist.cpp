/*
 * Drives the encryption task list end to end. Each test builds a list, writes random input files
 * into a fresh test environment, starts a task, and waits until isEncrypting turns false. It then
 * checks the rows, status texts, progress bars, child threads, the encrypted folder, and any
 * extended warning boxes. init installs a new environment, points g_Disk at its drive, sets
 * language 2 and records message boxes; cleanup undoes this in reverse. makeList hands m_ops to
 * every thread the list creates, so FaultyFiles can hold one file's output and keep a task running
 * at a known point.
 */
#include "app/function.h"
#include "platform/drive.h"
#include "res/resources.h"
#include "tasks/ecustomtablewidget.h"
#include "tasks/subthread.h"
#include "tests/support/faultyfiles.h"
#include "tests/support/messageboxlog.h"
#include "tests/support/seeds.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"

#include <QProgressBar>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <thread>

namespace {

// Passed to every task started here; the tests only need it to stay the same.
const QString kPassword = QStringLiteral("Secret-42");

// Each emission of the list's status signal, with what isEncrypting said then.
struct SyncLog
{
    QList<QPair<bool, bool>> entries;
    void attach(eCustomTableWidget* list)
    {
        // The list is the connection's context, so entries fill in the order the list emits. Each
        // pair holds the emitted flag and isEncrypting() at that moment.
        QObject::connect(list, &eCustomTableWidget::sigSyncEncryptedStatus, list,
                         [this, list](bool flag) { entries << qMakePair(flag, list->isEncrypting()); });
    }
};

QString textOf(unsigned int index, int language)
{
    // The language is switched only for this one lookup and then put back, so later GetUiText
    // calls in the test still use the test's own language.
    const int saved = Function::GetLanguage();
    Function::SetLanguage(language);
    const QString text = Function::GetUiText(index);
    Function::SetLanguage(saved);
    return text;
}

} // namespace

class TestTaskList : public QObject
{
    Q_OBJECT

    const SavedEnvironment m_savedEnvironment;
    // Created in init and deleted in cleanup, so each test gets its own home, drive and config
    // folders.
    TestEnv* m_env = nullptr;
    QString m_folder;
    QList<MessageBoxRecord> m_boxes;
    // Null leaves threads with their default file operations; a test sets it before starting a
    // task to inject FaultyFiles.
    const CryptFileOps* m_ops = nullptr;

    std::unique_ptr<eCustomTableWidget> makeList()
    {
        auto list = std::make_unique<eCustomTableWidget>(nullptr, 851, 600);
        // The lambda reads m_ops when each thread is prepared, not when the list is made. A test
        // that replaces the preparer, as destroyedWhileEncrypting does, drops this hook.
        list->setThreadPreparer([this](subThread* thread) { thread->setFileOpsForTesting(m_ops); });
        return list;
    }

    QVector<QString> makeFiles(const QStringList& names, int size = 20000)
    {
        QVector<QString> paths;
        // Seeds restart at 1 on each call and rise by one per name, so files within a call differ,
        // and the same position in another call gets the same bytes.
        quint32 seed = 1;
        for (const QString& name : names) {
            const QString path = m_env->home() + QStringLiteral("/in/") + name;
            writeFile(path, randomBytes(size, seed++));
            paths << path;
        }
        return paths;
    }

    void start(eCustomTableWidget* list, const QVector<QString>& files)
    {
        list->startEncryptionTask(g_Disk, QStringLiteral("aes256"), kPassword, files);
    }

    static bool waitIdle(eCustomTableWidget* list)
    {
        // qWaitFor keeps the event loop running, which lets queued thread reports reach the list;
        // it returns false after 60 s if the list is still busy.
        return QTest::qWaitFor([list] { return !list->isEncrypting(); }, 60000);
    }

    // Column 0 holds the file name, column 1 a cell widget wrapping the progress bar, column 2 the
    // status text, and column 3 a text that is filled for finished rows.
    static QString status(eCustomTableWidget* list, int row) { return list->item(row, 2)->text(); }
    static QProgressBar* bar(eCustomTableWidget* list, int row)
    {
        return list->cellWidget(row, 1)->findChild<QProgressBar*>();
    }
    static QList<subThread*> threads(eCustomTableWidget* list)
    {
        // Only direct children are counted, so these are the threads the list itself parents.
        return list->findChildren<subThread*>(QString(), Qt::FindDirectChildrenOnly);
    }

    QStringList boxTexts() const
    {
        // Only extended warning boxes count as the list's reports; other recorded boxes are
        // ignored.
        return messageTexts(m_boxes,
                            [](const MessageBoxRecord& box) { return box.kind == MsgWarning && box.extended; });
    }

private slots:
    void initTestCase() { quorlInitResources(); }

    void init()
    {
        m_env = new TestEnv;
        m_env->applyToThisProcess();
        g_Disk = m_env->drive();
        m_folder = platform::encryptedFolder(g_Disk);
        m_ops = nullptr;
        Function::SetLanguage(2);
        recordMessageBoxes(&m_boxes);
    }
    void cleanup()
    {
        // The answer hook is dropped first, then the saved environment is restored, before the
        // test environment it replaced is deleted.
        setMessageBoxAnswerForTesting(nullptr);
        m_savedEnvironment.restore();
        delete m_env;
        m_env = nullptr;
    }

    void bannerCoversTheHeader()
    {
        auto list = makeList();
        list->show();
        // The banner is the only QTableWidget child, sitting over the header with one cell
        // spanning 2 rows and 4 columns.
        auto* banner = list->findChild<QTableWidget*>();
        QVERIFY(banner);
        QCOMPARE(banner->item(0, 0)->text(), Function::GetUiText(58));
        QCOMPARE(banner->rowSpan(0, 0), 2);
        QCOMPARE(banner->columnSpan(0, 0), 4);
        QCOMPARE(banner->geometry(), QRect(list->frameWidth(), list->frameWidth(), list->viewport()->width(), 40));
        QCOMPARE(list->size(), QSize(765, 270));

        // One white strip with the grey hint at its left edge: the text's
        // own grey (153) is the darkest pixel, antialiasing only lightens it.
        const QImage image = banner->grab().toImage();
        int darkest = 255;
        // Only the left half is scanned because the hint sits at the left edge. Its darkest pixel
        // must land in 150..156, around the text grey 153.
        for (int x = 0; x < image.width() / 2; ++x) {
            for (int y = 0; y < image.height(); ++y)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        }
        QVERIFY2(darkest >= 150 && darkest <= 156, qPrintable(QString::number(darkest)));
        // A column 3 px from the right edge must be white at every height, so the strip has no
        // other colour.
        for (int y = 0; y < image.height(); ++y)
            QCOMPARE(image.pixelColor(image.width() - 3, y), QColor(Qt::white));
    }

    void refusesMoreThanTenFiles()
    {
        auto list = makeList();
        SyncLog sync;
        sync.attach(list.get());
        // Eleven files, one over the limit: the test expects one warning, no rows, no threads and
        // no status signal at all.
        QVector<QString> files = makeFiles({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
        start(list.get(), files);
        QCOMPARE(boxTexts(), QStringList {Function::GetUiText(107)});
        QCOMPARE(list->rowCount(), 0);
        QVERIFY(threads(list.get()).isEmpty());
        QVERIFY(sync.entries.isEmpty());
    }

    void tenFilesTenRowsTenThreads()
    {
        auto list = makeList();
        const QStringList names {"0.bin", "1.bin", "2.bin", "3.bin", "4.bin",
                                 "5.bin", "6.bin", "7.bin", "8.bin", "9.bin"};
        // Exactly ten is accepted: one row and one thread per file, in the order the files were
        // given.
        start(list.get(), makeFiles(names));
        QCOMPARE(list->rowCount(), 10);
        QCOMPARE(threads(list.get()).size(), 10);
        for (int row = 0; row < 10; ++row)
            QCOMPARE(list->item(row, 0)->text(), names.at(row));
        QVERIFY(waitIdle(list.get()));
        QStringList containers;
        for (int row = 0; row < 10; ++row) {
            QCOMPARE(status(list.get(), row), Function::GetUiText(100));
            QCOMPARE(bar(list.get(), row)->value(), 100);
            QVERIFY(!list->item(row, 3)->text().isEmpty());
            containers << names.at(row) + ".quorl";
        }
        // Each input leaves one container named after it plus ".quorl" in the encrypted folder,
        // and nothing else.
        QCOMPARE(entryNames(m_folder), containers);
        QVERIFY(m_boxes.isEmpty());
    }

    // One outcome of each kind: the status signal goes false at the start,
    // true after each outcome and each end; only the last end finds the list
    // idle.
    void outcomesAndStatusSignal()
    {
        auto list = makeList();
        SyncLog sync;
        sync.attach(list.get());
        const QVector<QString> files = makeFiles({"ok.bin", "dup.bin"});
        // A container already exists for dup.bin, so that row must fail and the file's bytes must
        // stay untouched, as checked at the end.
        QVERIFY(writeFile(m_folder + "dup.bin.quorl", "        not ours"));
        start(list.get(), files);
        QVERIFY(waitIdle(list.get()));

        // The first pair shows that the start signal fires before the list counts itself busy.
        // Three more pairs follow for the two outcomes and the first end; the last end sees the
        // list idle.
        const QList<QPair<bool, bool>> expected {
            {false, false}, {true, true}, {true, true}, {true, true}, {true, false}};
        QCOMPARE(sync.entries, expected);
        QCOMPARE(status(list.get(), 0), Function::GetUiText(100));
        QCOMPARE(bar(list.get(), 0)->value(), 100);
        QCOMPARE(status(list.get(), 1), Function::GetUiText(101));
        QCOMPARE(bar(list.get(), 1)->value(), 0);
        // The failed row stays at 0 and its bar's style sheet carries the red colour.
        QVERIFY(bar(list.get(), 1)->styleSheet().contains(QLatin1String("#F41435")));
        QCOMPARE(boxTexts(), QStringList {Function::GetUiText(105)});
        QCOMPARE(readFile(m_folder + "dup.bin.quorl"), QByteArray("        not ours"));

        // Each row keeps its own outcome in the new language.
        list->slotChangeALanguage(0);
        QCOMPARE(status(list.get(), 0), textOf(100, 0));
        QCOMPARE(status(list.get(), 1), textOf(101, 0));
        // After the switch, the failed row's status font is expected at 11 points.
        QCOMPARE(list->item(1, 2)->font().pointSize(), 11);
        QCOMPARE(list->findChild<QTableWidget*>()->item(0, 0)->text(), textOf(58, 0));
        list->slotChangeALanguage(2);
        QCOMPARE(status(list.get(), 0), textOf(100, 2));
        QCOMPARE(status(list.get(), 1), textOf(101, 2));
    }

    void failureTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("error");
        QTest::addColumn<unsigned int>("text");
        // Each row maps a (code, error) pair to a text index. For code -7 the error decides: 21
        // gives 102, 24 gives 103, 59 gives 101. The error still decides for code 5 with 21 (102)
        // and for -4 with 24 (103).
        QTest::newRow("empty argument") << -1 << 0 << 101u;
        QTest::newRow("over 4 GiB") << -2 << 0 << 60u;
        QTest::newRow("no space") << -3 << 0 << 101u;
        QTest::newRow("copy target exists") << -4 << 0 << 104u;
        QTest::newRow("copy failed") << -5 << 0 << 101u;
        QTest::newRow("container exists") << -6 << 60 << 105u;
        QTest::newRow("cancelled") << -7 << 59 << 101u;
        QTest::newRow("read failed") << -7 << 21 << 102u;
        QTest::newRow("open failed") << -7 << 24 << 103u;
        QTest::newRow("not converted") << -7 << 51 << 101u;
        QTest::newRow("write failed") << -7 << 22 << 101u;
        QTest::newRow("unknown pair") << -6 << 0 << 101u;
        QTest::newRow("positive code, read error") << 5 << 21 << 102u;
        QTest::newRow("copy code with a detail") << -4 << 24 << 103u;
    }
    void failureTexts()
    {
        QFETCH(int, code);
        QFETCH(int, error);
        QFETCH(unsigned int, text);
        QCOMPARE(eCustomTableWidget::failureTextIndex(code, error), text);
    }

    // While the last thread of a task still runs, the list is busy and
    // refuses a new task, however many rows have finished.
    void busyUntilTheLastThreadEnds()
    {
        FaultyFiles files;
        // The slow file's thread blocks at its output until release, which keeps the task running
        // after the other two rows finish.
        files.holdOutputOf("slow.bin");
        m_ops = files.ops();
        auto list = makeList();
        start(list.get(), makeFiles({"fast1.bin", "fast2.bin", "slow.bin"}));
        QVERIFY(files.waitUntilHeld(30000));
        const QList<subThread*> before = threads(list.get());
        // The two fast threads must really have ended before the test checks that the list is
        // still busy.
        QTRY_VERIFY_WITH_TIMEOUT(!before.at(0)->isRunning() && !before.at(1)->isRunning(), 30000);
        QTRY_COMPARE(status(list.get(), 1), Function::GetUiText(100));
        QTRY_COMPARE(status(list.get(), 0), Function::GetUiText(100));
        QVERIFY(list->isEncrypting());

        // A start while busy is refused with warning 120, and the rows, threads and the running
        // row's status all stay as they were.
        start(list.get(), makeFiles({"later.bin"}));
        QCOMPARE(boxTexts(), QStringList {Function::GetUiText(120)});
        QCOMPARE(list->rowCount(), 3);
        QCOMPARE(threads(list.get()), before);
        QCOMPARE(status(list.get(), 2), Function::GetUiText(98));

        // A row still at work is re-translated from its own state too.
        list->slotChangeALanguage(0);
        QCOMPARE(status(list.get(), 2), textOf(98, 0));
        list->slotChangeALanguage(2);

        // Releasing lets the slow thread finish, which ends the task and makes the list accept a
        // new start.
        files.release();
        QVERIFY(waitIdle(list.get()));
        QCOMPARE(status(list.get(), 2), Function::GetUiText(100));
        // Cleared so that the check below sees only boxes from the second start.
        m_boxes.clear();
        start(list.get(), makeFiles({"later.bin"}));
        QVERIFY(m_boxes.isEmpty());
        // The accepted task replaces the three old rows with its single row.
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->item(0, 0)->text(), QStringLiteral("later.bin"));
        QVERIFY(waitIdle(list.get()));
    }

    void cancelStopsTheTask()
    {
        FaultyFiles files;
        files.holdOutputOf("c.bin");
        m_ops = files.ops();
        auto list = makeList();
        // A 200000-byte file; its output is held, so the cancel lands while the thread is still
        // inside the file.
        const QVector<QString> paths = makeFiles({"c.bin"}, 200000);
        const QByteArray data = readFile(paths.first());
        start(list.get(), paths);
        QVERIFY(files.waitUntilHeld(30000));
        list->slotCancelEncryptionTask();
        // Release comes after the cancel, so the thread resumes and then sees the cancellation.
        files.release();
        QVERIFY(waitIdle(list.get()));
        QCOMPARE(status(list.get(), 0), Function::GetUiText(101));
        QCOMPARE(boxTexts(), QStringList {Function::GetUiText(101)});
        // A cancelled file leaves no container, and its input keeps the exact bytes read before
        // the start.
        QCOMPARE(entryNames(m_folder), QStringList());
        QVERIFY(readFile(paths.first()) == data);
    }

    // Signals of a thread of an earlier task still on their way change
    // nothing in the new rows.
    void staleSignalsChangeNothing()
    {
        auto list = makeList();
        start(list.get(), makeFiles({"first.bin"}));
        QVERIFY(waitIdle(list.get()));
        // The finished thread is still a child of the list, so it can emit a report late.
        subThread* old = threads(list.get()).first();
        // Emitted from another thread, so the report is queued, as a late
        // report of a real run would be.
        std::thread([old] { emit old->sigWorkValue(-7, 24); }).join();
        start(list.get(), makeFiles({"second.bin"}));
        QVERIFY(waitIdle(list.get()));
        QCOMPARE(status(list.get(), 0), Function::GetUiText(100));
        QVERIFY(m_boxes.isEmpty());
    }

    void rowsOfALongerTaskGo()
    {
        auto list = makeList();
        start(list.get(), makeFiles({"a", "b", "c", "d", "e"}));
        QCOMPARE(list->rowCount(), 5);
        QVERIFY(waitIdle(list.get()));
        start(list.get(), makeFiles({"f", "g"}));
        // The new task's rows replace all five old rows rather than overwriting the first two.
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(list->item(0, 0)->text(), QStringLiteral("f"));
        QCOMPARE(list->item(1, 0)->text(), QStringLiteral("g"));
        // Only two threads remain as children, so the old task's threads are gone as well.
        QCOMPARE(threads(list.get()).size(), 2);
        QVERIFY(waitIdle(list.get()));
    }

    // The list stops and waits for its threads when it goes; the partial
    // container of the interrupted file goes with them, and the file read
    // from where it is stays as it was.
    void destroyedWhileEncrypting()
    {
        auto list = makeList();
        // This replaces makeList's preparer; the 25 ms report pause slows the 400000-byte file so
        // that it is still running when the status shows text 99.
        list->setThreadPreparer([](subThread* thread) { thread->setReportPauseForTesting(25); });
        const QVector<QString> paths = makeFiles({"big.bin"}, 400000);
        const QByteArray data = readFile(paths.first());
        start(list.get(), paths);
        QTRY_VERIFY_WITH_TIMEOUT(list->item(0, 2)->text() == Function::GetUiText(99), 30000);
        QVERIFY(list->isEncrypting());
        // Destroying the list mid-task is the step under test.
        list.reset();
        QCOMPARE(entryNames(m_folder), QStringList());
        QVERIFY(readFile(paths.first()) == data);
    }
};

// QTEST_MAIN supplies main; the moc include is needed because the Q_OBJECT class is declared in
// this .cpp.
QTEST_MAIN(TestTaskList)
#include "test_tasklist.moc"
