// The main window's own controls: the settings switched to English and SM4,
// and the window closed by its button and by the window manager, idle and
// while a large file encrypts; the real executable on a private X server.
#include "tests/scenarios/scenario.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <sys/stat.h>

namespace {

// Large enough that its encryption outlasts a question and its answer.
constexpr qint64 kLargeSize = qint64(2) << 30;
// After the answer the program stops the encryption and removes both
// temporaries, or, when the answer came during the final sync, lets that
// sync end: a bound that allows a slow disk 50 MiB/s for the whole file.
constexpr int kEndAfterAnswerMs = 20000 + int(kLargeSize / (50 << 20)) * 1000;

// The title line: UI text 0 at (144, 27), 238 pixels wide in Chinese.
constexpr int kTitleX = 144;
constexpr int kTitleY = 27;
constexpr int kTitleHeight = 28;
constexpr int kChineseTitleWidth = 238;

// The rightmost column of the title line where the two pictures differ, or -1.
int lastDifferingTitleColumn(const QImage& before, const QImage& after)
{
    if (before.size() != after.size() || before.isNull())
        return -1;
    // The buttons start at 755; stop well before them.
    const int end = qMin(before.width() - 120, 740);
    for (int x = end; x >= kTitleX; --x) {
        for (int y = kTitleY; y < kTitleY + kTitleHeight; ++y) {
            if (before.pixel(x, y) != after.pixel(x, y))
                return x;
        }
    }
    return -1;
}

// A file still as it was made: never written since (its time), no byte
// stored in it (its holes), and zeros where it is read.
struct SparseState
{
    qint64 size = -1;
    qint64 modified = -1;
    qint64 blocks = -1;
    bool operator==(const SparseState& o) const
    {
        return size == o.size && modified == o.modified && blocks == o.blocks;
    }
};

SparseState sparseState(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, qint64(st.st_blocks)};
}

bool readsAsZeros(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 piece = 1 << 20;
    for (qint64 at : {qint64(0), size / 2, size - piece}) {
        if (!file.seek(at) || file.read(piece) != QByteArray(int(piece), '\0'))
            return false;
    }
    return true;
}

} // namespace

class ScenarioWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void settingsToEnglishAndSm4();
    void closeButtonWhileEncrypting();
    void windowManagerCloseIdle();
    void windowManagerCloseWhileEncrypting();

private:
    // Registers and starts the encryption of a large sparse file; returns
    // once its container is being written.
    void startLargeEncryption(Scenario& s, ProgramRun& run, XWindow* main, PlainFile* large);
    // After a confirmed close: nothing of the large file in the encrypted
    // folder, the original as it was.
    void expectNothingLeft(Scenario& s, ProgramRun& run, const PlainFile& large);
    // Sends the window manager's close; false (and a skip) without support.
    bool windowManagerClose(Scenario& s, const XWindow& window);
    ScenarioDisplay m_display;
    SparseState m_largeBefore;
};

void ScenarioWindow::initTestCase()
{
    m_display.startOrSkip();
}

void ScenarioWindow::settingsToEnglishAndSm4()
{
    Scenario s(m_display.x(), QStringLiteral("settings-english-sm4"));
    auto run = s.start();
    XWindow main;
    STEP(s.registerWith(*run, 1, kPassword, &main));
    const QString docs = s.folders.home + QStringLiteral("/documents");
    const QString folder = s.folders.encryptedFolder() + QLatin1Char('/');

    const PlainFile before = makeFile(docs, QStringLiteral("before.txt"), 5000);
    STEP(s.pasteThroughMenu(*run, main, {before.path}));
    STEP(s.expectContainers(*run, {before}));
    QCOMPARE(containerCipherId(folder + containerName(before)), 9);
    // The settings button comes back when the task has ended.
    QTest::qWait(1500);
    const QImage chinese = s.x.grabWindow(main);
    QVERIFY(!chinese.isNull());

    s.clickSpot(main, QStringLiteral("settings"));
    XWindow settings;
    STEP(s.expectWindow(*run, QStringLiteral("settingsDlg"), &settings));
    // Each list opens on its current entry: English is two down, SM4 one.
    s.clickSpot(settings, QStringLiteral("language"));
    QTest::qWait(300);
    s.x.key(QStringLiteral("Down"));
    s.x.key(QStringLiteral("Down"));
    s.x.key(QStringLiteral("Return"));
    s.clickSpot(settings, QStringLiteral("cipher"));
    QTest::qWait(300);
    s.x.key(QStringLiteral("Down"));
    s.x.key(QStringLiteral("Return"));
    s.x.shot(QStringLiteral("settings-chosen"));
    s.clickSpot(settings, QStringLiteral("ok"));
    STEP(s.expectGone(*run, settings));
    QCOMPARE(s.iniValue(QStringLiteral("Language")), QStringLiteral("2"));
    QCOMPARE(s.iniValue(QStringLiteral("Cipher")), QStringLiteral("1"));

    // The English title is far longer than the Chinese label could show.
    QTest::qWait(300);
    const QImage english = s.x.grabWindow(main);
    s.x.shot(QStringLiteral("english"));
    const int last = lastDifferingTitleColumn(chinese, english);
    QVERIFY2(last >= kTitleX + kChineseTitleWidth + 40,
             qPrintable(QStringLiteral("the title line changed up to x = %1 only").arg(last)));

    // New containers carry SM4's id; the earlier one keeps AES-256's.
    const PlainFile after = makeFile(docs, QStringLiteral("after.txt"), 5000);
    STEP(s.pasteThroughMenu(*run, main, {after.path}));
    STEP(s.expectContainers(*run, {after}, {before}));
    QCOMPARE(containerCipherId(folder + containerName(after)), 10);
    QCOMPARE(containerCipherId(folder + containerName(before)), 9);
    STEP(s.expectContainersFollowIni());

    QTest::qWait(1500);
    STEP(s.closeMainAndExpectEnd(*run, main));
    // The next start speaks English too: the stored choice holds.
    QCOMPARE(s.iniValue(QStringLiteral("Language")), QStringLiteral("2"));
}

void ScenarioWindow::startLargeEncryption(Scenario& s, ProgramRun& run, XWindow* main, PlainFile* large)
{
    *large = makeSparseFile(s.folders.home + QStringLiteral("/documents"), QStringLiteral("large.img"), kLargeSize);
    m_largeBefore = sparseState(large->path);
    STEP(s.registerWith(run, 1, kPassword, main));
    STEP(s.pasteThroughMenu(run, *main, {large->path}));
    // The container under construction, and nothing else: the file is read
    // where it is.
    const QString folder = s.folders.encryptedFolder();
    auto isPartial = [](const QString& name) {
        return name.startsWith(QLatin1String(".~quorlsafe-")) && name.endsWith(QLatin1String(".part"));
    };
    // The start of the encryption takes as long as the machine needs:
    // waited for while the folder grows, not by the clock.
    QStringList seen;
    const bool encrypting = s.waitWhileWorking(run, [&] {
        seen = folderEntries(folder);
        return seen.size() == 1 && isPartial(seen.at(0));
    });
    QVERIFY2(encrypting,
             qPrintable(QStringLiteral("the encrypted folder holds: ") + seen.join(QStringLiteral(", "))
                        + QStringLiteral("; last lines:\n") + run.tail()));
}

void ScenarioWindow::expectNothingLeft(Scenario& s, ProgramRun& run, const PlainFile& large)
{
    const QString folder = s.folders.encryptedFolder();
    const QStringList left = folderEntries(folder);
    // A cancel that comes while the finished container is being synced cannot
    // stop it: then the complete container stands, and nothing else.
    const bool completed = left == QStringList {containerName(large)}
        && QFileInfo(folder + QLatin1Char('/') + left.first()).size() == containerSizeFor(large.size);
    QVERIFY2(left.isEmpty() || completed,
             qPrintable(QStringLiteral("left in the encrypted folder: ") + left.join(QStringLiteral(", "))
                        + QStringLiteral("; last lines:\n") + run.tail()));
    QVERIFY2(sparseState(large.path) == m_largeBefore, "the original was written to");
    QVERIFY(readsAsZeros(large.path, kLargeSize));
}

void ScenarioWindow::closeButtonWhileEncrypting()
{
    Scenario s(m_display.x(), QStringLiteral("close-while-encrypting"));
    auto run = s.start();
    XWindow main;
    PlainFile large;
    STEP(startLargeEncryption(s, *run, &main, &large));

    s.clickSpot(main, QStringLiteral("close"));
    XWindow question;
    STEP(s.expectWindow(*run, QStringLiteral("msgDlgEx"), &question, 5000));
    // The box closed by its own button: the window stays and works on.
    s.clickSpot(question, QStringLiteral("close"));
    STEP(s.expectGone(*run, question));
    QTest::qWait(300);
    QVERIFY(run->isRunning());
    QVERIFY(!s.x.windowGone(main, run->pid()));

    s.clickSpot(main, QStringLiteral("close"));
    STEP(s.answerBox(*run, QStringLiteral("msgDlgEx")));
    STEP(s.expectExit(*run, 255, kEndAfterAnswerMs));
    // Asked twice, once per press, never again after the OK.
    QCOMPARE(run->shownLines().filter(QStringLiteral("shown msgDlgEx")).size(), 2);
    STEP(expectNothingLeft(s, *run, large));
}

bool ScenarioWindow::windowManagerClose(Scenario& s, const XWindow& window)
{
    const int result = s.x.runHelper({QStringLiteral("wmclose"), window.id});
    if (result == 3) {
        QTest::qSkip("the helper was built without the X protocol headers", __FILE__, __LINE__);
        return false;
    }
    if (result != 0) {
        QTest::qFail(qPrintable(QStringLiteral("the close message was not sent (%1)").arg(result)), __FILE__, __LINE__);
        return false;
    }
    return true;
}

void ScenarioWindow::windowManagerCloseIdle()
{
    Scenario s(m_display.x(), QStringLiteral("wm-close-idle"));
    auto run = s.start();
    XWindow main;
    STEP(s.registerWith(*run, 1, kPassword, &main));
    if (!windowManagerClose(s, main))
        return;
    // No question: straight to the normal end.
    STEP(s.expectExit(*run, 255, 5000));
    QCOMPARE(run->shownLines().filter(QStringLiteral("shown msgDlg")).size(), 0);
}

void ScenarioWindow::windowManagerCloseWhileEncrypting()
{
    Scenario s(m_display.x(), QStringLiteral("wm-close-while-encrypting"));
    auto run = s.start();
    XWindow main;
    PlainFile large;
    STEP(startLargeEncryption(s, *run, &main, &large));
    if (!windowManagerClose(s, main))
        return;
    STEP(s.answerBox(*run, QStringLiteral("msgDlgEx")));
    STEP(s.expectExit(*run, 255, kEndAfterAnswerMs));
    QCOMPARE(run->shownLines().filter(QStringLiteral("shown msgDlgEx")).size(), 1);
    STEP(expectNothingLeft(s, *run, large));
}

QTEST_GUILESS_MAIN(ScenarioWindow)
#include "test_scenarios_window.moc"
