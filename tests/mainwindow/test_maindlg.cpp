/*
 * Drives the whole main window in a test home: its layout in each language, settings, paste and
 * drop intake, closing while encryption runs, and a full encrypt-then-decrypt run. init gives each
 * test a fresh TestEnv, a config file, the encrypted folder and a message-box hook. The hook
 * records every box and answers the close question with m_closeAnswer; cleanup removes it and
 * clears the clipboard. makeWindow builds the window and hands m_reportPauseMs to each task
 * thread, which tests raise to keep encryption running long enough to act during it. Boxes are
 * compared as UI text indices through boxTexts.
 */
#include "app/function.h"
#include "mainwindow/dcustomtableview.h"
#include "mainwindow/ecustomtreeview.h"
#include "mainwindow/filerecord.h"
#include "mainwindow/maindlg.h"
#include "platform/drive.h"
#include "platform/windowmessage.h"
#include "res/resources.h"
#include "tasks/decryptdlg.h"
#include "tasks/ecustomtablewidget.h"
#include "tasks/subthread.h"
#include "tests/support/captures.h"
#include "tests/support/seeds.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"
#include "tests/support/windowpeer.h"
#include "ui/common/msgdlg.h"
#include "ui/common/settingsdlg.h"
#include "ui/common/uitexts.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QScreen>
#include <QHeaderView>
#include <QSignalSpy>
#include <QSplitter>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

using Texts = QList<unsigned int>;
using Request = QVector<QString>;
// Lets the paths argument of sigStartEncryptionTask be read back from a QSignalSpy with
// value<Request>(); initTestCase also registers the type.
Q_DECLARE_METATYPE(Request)

namespace {

// The password every window is built with; scriptedRun types it again to decrypt.
const QString kPassword = QStringLiteral("Secret-42");

// Switches the global language for one lookup and puts the saved language back, so the window's
// current language is left as it was.
QString textOf(unsigned int index, int language)
{
    const int saved = g_Language;
    Function::SetLanguage(language);
    const QString text = Function::GetUiText(index);
    Function::SetLanguage(saved);
    return text;
}

// The window with the one signal count the tests need.
class probedMainDlg : public mainDlg
{
public:
    using mainDlg::mainDlg;
    // Counts the connections to sigChangeALanguage, which geometry uses to show that accepting
    // settings twice connects the listener only once.
    int languageReceivers() const { return receivers(SIGNAL(sigChangeALanguage(int))); }
};

// First top-level widget of type T, or null; used to reach dialogs that run modally inside a slot.
template <typename T>
T* topLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(w))
            return found;
    }
    return nullptr;
}

} // namespace

class TestMainDlg : public QObject
{
    Q_OBJECT

    TestEnv* m_env = nullptr;
    // Short temp folder made once per run and set as XDG_RUNTIME_DIR in each test; cleanupTestCase
    // removes it.
    QByteArray m_runtime;
    QString m_in;
    QString m_folder;
    // Every message box shown since init, in order, filled by the hook.
    QList<MessageBoxRecord> m_boxes;
    // Answer the hook gives to the box with text 117; every other box gets MSG_OK.
    int m_closeAnswer = MSG_OK;
    // Pause each task thread takes between reports; 0 lets encryption run at full speed.
    int m_reportPauseMs = 0;

    // Maps each recorded box to the first text index whose text, in the given language, equals the
    // box text. A box that matches no text is left out, and an empty text never matches. The
    // default 2 is the language init sets.
    Texts boxTexts(int language = 2) const
    {
        Texts texts;
        for (const MessageBoxRecord& box : m_boxes) {
            for (unsigned int i = 0; i < kUiTextCount; ++i) {
                if (box.text == textOf(i, language) && !box.text.isEmpty()) {
                    texts << i;
                    break;
                }
            }
        }
        return texts;
    }

    // pause is captured by value, so a later change of m_reportPauseMs does not reach the threads
    // of a window already built.
    template <typename Dlg = mainDlg>
    std::unique_ptr<Dlg> makeWindow(const QString& cipher = QStringLiteral("aes256"))
    {
        auto dlg = std::make_unique<Dlg>(nullptr, g_Disk, cipher, kPassword);
        const int pause = m_reportPauseMs;
        dlg->taskList()->setThreadPreparer([pause](subThread* thread) { thread->setReportPauseForTesting(pause); });
        return dlg;
    }

    // Content comes from randomBytes with the seed, so files with different seeds get different
    // bytes.
    QString makeFile(const QString& name, int size = 20000, quint32 seed = 7)
    {
        const QString path = m_in + QLatin1Char('/') + name;
        writeFile(path, randomBytes(size, seed));
        return path;
    }

    // Only direct children of the task list count as its task threads.
    static QList<subThread*> threadsOf(mainDlg* dlg)
    {
        return dlg->taskList()->findChildren<subThread*>(QString(), Qt::FindDirectChildrenOnly);
    }

    // Runs events for up to 60 s until no task thread of the window is running.
    static bool threadsEnded(mainDlg* dlg)
    {
        return QTest::qWaitFor(
            [dlg] {
                for (subThread* t : threadsOf(dlg)) {
                    if (t->isRunning())
                        return false;
                }
                return true;
            },
            60000);
    }

    static bool waitIdle(mainDlg* dlg)
    {
        return QTest::qWaitFor([dlg] { return !dlg->taskList()->isEncrypting(); }, 60000);
    }

    // Sends an enter event and then a drop event straight to the window, as a drag from a file
    // manager would. accepted is true only if both were accepted; proposed is read before the
    // window sees the drop and action after it.
    static void drop(mainDlg* dlg, const QStringList& paths, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool* accepted = nullptr,
                     Qt::DropAction* action = nullptr, Qt::DropAction* proposed = nullptr)
    {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        mime.setUrls(urls);
        const QPoint at(400, 200);
        QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, modifiers);
        QApplication::sendEvent(dlg, &enter);
        QDropEvent event(at, actions, &mime, Qt::LeftButton, modifiers);
        if (proposed)
            *proposed = event.proposedAction();
        QApplication::sendEvent(dlg, &event);
        if (accepted)
            *accepted = enter.isAccepted() && event.isAccepted();
        if (action)
            *action = event.dropAction();
    }

    // The headers of the tree and the folder table as the window last
    // painted them (its backing store, not a fresh rendering).
    static QList<QImage> shownHeaders(mainDlg* dlg, bool showFirst = true)
    {
        // With showFirst false the window is not shown again, so the grab is what the last repaint
        // left and not a paint forced by showing.
        if (showFirst) {
            dlg->show();
            if (!QTest::qWaitForWindowExposed(dlg))
                return {};
            // The table lists the folder, the tree its root.
            if (!QTest::qWaitFor([dlg] { return dlg->folderTable()->model()->rowCount() > 0; }, 5000))
                qWarning("the folder table stayed empty");
            // Time for paints still pending once the table has filled.
            QTest::qWait(200);
        }
        QList<QImage> shown;
        for (QWidget* header : {static_cast<QWidget*>(dlg->treeView()->header()),
                                static_cast<QWidget*>(dlg->folderTable()->horizontalHeader())}) {
            const QPoint at = header->mapTo(dlg, QPoint(0, 0));
            shown << QGuiApplication::primaryScreen()
                         ->grabWindow(dlg->winId(), at.x(), at.y(), header->width(), header->height())
                         .toImage();
        }
        return shown;
    }

    // Accepts the settings dialog with the given choices.
    static void acceptSettings(mainDlg* dlg, int language, int cipher)
    {
        // The settings dialog is modal inside slotShowSettingsDlg, so its choices are made from a
        // zero timer that runs in the dialog's own event loop.
        QTimer::singleShot(0, [language, cipher] {
            auto* settings = topLevel<settingsDlg>();
            QVERIFY(settings);
            for (QComboBox* box : settings->findChildren<QComboBox*>()) {
                // The language box is told apart by its first item, text 41; every other combo box
                // is taken for the cipher box.
                if (box->itemText(0) == Function::GetUiText(41))
                    box->setCurrentIndex(language);
                else
                    box->setCurrentIndex(cipher);
            }
            QVERIFY(QMetaObject::invokeMethod(settings, "slotClickedBtnOkFun"));
        });
        dlg->slotShowSettingsDlg();
    }

    // Paste's state as the menu shows it, and the menu itself.
    static bool pasteEnabled(mainDlg* dlg, QPointer<QMenu>* menuSeen = nullptr)
    {
        bool enabled = false;
        bool seen = false;
        // The context menu blocks inside slotCustomContextMenuRequested, so it is inspected and
        // closed from a zero timer.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            seen = true;
            if (menuSeen)
                *menuSeen = menu;
            const QList<QAction*> actions = menu->actions();
            // Counted only when the first action carries text 36 and the menu's parent is this
            // window.
            if (!actions.isEmpty() && actions.first()->text() == Function::GetUiText(36) && menu->parent() == dlg)
                enabled = actions.first()->isEnabled();
            menu->close();
        });
        dlg->slotCustomContextMenuRequested(QPoint(10, 10));
        if (!seen)
            qWarning("no menu was shown");
        return enabled && seen;
    }

private slots:
    void initTestCase()
    {
        quorlInitResources();
        // Short, so that the storage manager's socket path fits an address.
        char folder[] = "/tmp/qs-XXXXXX";
        // mkdtemp replaces the X's in place, so folder then holds the created path.
        QVERIFY(::mkdtemp(folder));
        m_runtime = folder;
        registerFileRecordTypes();
        qRegisterMetaType<Request>();
    }

    void cleanupTestCase() { QDir(QString::fromLatin1(m_runtime)).removeRecursively(); }

    void init()
    {
        m_env = new TestEnv;
        m_env->applyToThisProcess();
        // Set after applyToThisProcess, so this short folder is the value in force for the window.
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        // makeWindow reads g_Disk, so it must point at this test's drive before any window is
        // built.
        g_Disk = m_env->drive();
        QVERIFY(Function::initConfigFile(Function::ConfigFolderPath()));
        m_in = m_env->home() + QStringLiteral("/in");
        QVERIFY(QDir().mkpath(m_in));
        m_folder = platform::encryptedFolder(g_Disk);
        m_boxes.clear();
        m_closeAnswer = MSG_OK;
        m_reportPauseMs = 0;
        Function::SetLanguage(2);
        setMessageBoxAnswerForTesting([this](const MessageBoxRecord& box) {
            m_boxes << box;
            // Only the close question (text 117) gets the configurable answer.
            return box.text == Function::GetUiText(117) ? m_closeAnswer : int(MSG_OK);
        });
    }

    void cleanup()
    {
        setMessageBoxAnswerForTesting(nullptr);
        QApplication::clipboard()->clear();
        delete m_env;
        m_env = nullptr;
    }

    void geometry_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("switchTo");
        QTest::newRow("Simplified Chinese") << 0 << -1;
        QTest::newRow("Traditional Chinese") << 1 << -1;
        QTest::newRow("English") << 2 << -1;
        QTest::newRow("Chinese, then English at run time") << 0 << 2;
        QTest::newRow("English, then Simplified Chinese at run time") << 2 << 0;
    }

    void geometry()
    {
        QFETCH(int, language);
        QFETCH(int, switchTo);
        Function::SetLanguage(language);
        auto dlg = makeWindow<probedMainDlg>();
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        int shownLanguage = language;
        if (switchTo >= 0) {
            // Accepted twice with two ciphers; the second choice, index 1, is the one kept, as the
            // check for sm4 shows.
            acceptSettings(dlg.get(), switchTo, 0);
            acceptSettings(dlg.get(), switchTo, 1);
            shownLanguage = switchTo;
            QCOMPARE(Function::GetLanguage(), switchTo);
            // However often the dialog is accepted, the list hears each once.
            QCOMPARE(dlg->languageReceivers(), 1);
            QCOMPARE(dlg->cipherName(), QStringLiteral("sm4"));
        }

        // The window's size is fixed and the same in every language.
        QCOMPARE(dlg->size(), QSize(851, 600));
        QCOMPARE(int(dlg->windowFlags()), 0xE801);
        struct Button
        {
            QPushButton* button;
            int x;
            unsigned int tip;
        };
        for (const Button& b : {Button {dlg->closeButton(), 813, 17}, Button {dlg->minimizeButton(), 784, 18},
                                Button {dlg->settingsButton(), 755, 19}}) {
            QCOMPARE(b.button->geometry(), QRect(b.x, 6, 29, 26));
            QCOMPARE(b.button->toolTip(), textOf(b.tip, shownLanguage));
            QCOMPARE(b.button->focusPolicy(), Qt::NoFocus);
        }
        QLabel* title = dlg->titleLabel();
        QCOMPARE(title->text(), textOf(0, shownLanguage));
        // Only the English title is wider.
        QCOMPARE(title->geometry(), QRect(144, 27, shownLanguage == 2 ? 510 : 238, 120));
        QCOMPARE(title->font().family(), QString(shownLanguage == 2 ? "Calibri" : "SimHei"));
        QCOMPARE(title->font().pointSize(), 12);
        QCOMPARE(title->font().weight(), 57);
        if (shownLanguage == 0)
            QCOMPARE(title->text(), QStringLiteral("文件加密锁,安全,便利"));

        QCOMPARE(dlg->taskList()->geometry(), QRect(42, 60, 765, 270));
        QCOMPARE(dlg->taskList()->contextMenuPolicy(), Qt::CustomContextMenu);
        QCOMPARE(dlg->splitter()->geometry(), QRect(42, 330, 765, 252));
        QCOMPARE(dlg->splitter()->handleWidth(), 1);
        QCOMPARE(dlg->splitter()->widget(0), static_cast<QWidget*>(dlg->treeView()));
        QCOMPARE(dlg->splitter()->widget(1), static_cast<QWidget*>(dlg->folderTable()));
        QVERIFY(!dlg->splitter()->childrenCollapsible());
        QCOMPARE(dlg->treeView()->columnWidth(0), 180);
        QVERIFY(dlg->treeView()->isSortingEnabled());
        QCOMPARE(dlg->treeView()->dragDropMode(), QAbstractItemView::DragDrop);
        QVERIFY(dlg->acceptDrops());
    }

    // After a change of language the headers of the tree and of the folder
    // table show the new texts at once: the window's picture of them is that
    // of a window built in the new language.
    void headersFollowALanguageChange_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("switchTo");
        QTest::newRow("Chinese to English") << 0 << 2;
        QTest::newRow("English to Traditional Chinese") << 2 << 1;
    }
    void headersFollowALanguageChange()
    {
        QFETCH(int, language);
        QFETCH(int, switchTo);
        // Font substitutions make the pictures of the reference window and of the switched window
        // comparable.
        installFontSubstitutions();
        // One file so the folder table has a row, which shownHeaders waits for before grabbing.
        QVERIFY(writeFile(m_folder + QStringLiteral("a.txt"), "a"));
        Function::SetLanguage(switchTo);
        // The reference is built directly in the target language; its headers are the picture the
        // switched window must match.
        auto reference = makeWindow();
        const QList<QImage> expected = shownHeaders(reference.get());
        QCOMPARE(expected.size(), 2);
        reference->hide();

        Function::SetLanguage(language);
        auto dlg = makeWindow();
        const QList<QImage> before = shownHeaders(dlg.get());
        QCOMPARE(before.size(), 2);
        // What the accepted dialog hands on, without the dialog: the window
        // activations around a dialog repaint everything on some platforms,
        // and not on others.
        dlg->applySettings(switchTo, 0);
        QCOMPARE(Function::GetLanguage(), switchTo);
        QCOMPARE(dlg->treeView()->model()->headerData(0, Qt::Horizontal).toString(), textOf(111, switchTo));
        // The table's name column follows the index and the drive columns.
        QCOMPARE(dlg->folderTable()->model()->headerData(2, Qt::Horizontal).toString(), textOf(111, switchTo));
        // Lets the repaint that the language change queued happen before the grab.
        QTest::qWait(100);
        const QList<QImage> after = shownHeaders(dlg.get(), false);
        for (int i = 0; i < 2; ++i) {
            // Each header must have changed and must equal the reference, so a header that was
            // never repainted fails here.
            QVERIFY2(after.at(i) != before.at(i), i == 0 ? "tree header unchanged" : "table header unchanged");
            QVERIFY2(after.at(i) == expected.at(i), i == 0 ? "tree header" : "table header");
        }
    }

    // Settings are refused while a task runs; the button follows the list.
    void settingsWhileBusy()
    {
        // With a 25 ms pause per report, a 2 MiB file keeps the task running through the checks
        // below.
        m_reportPauseMs = 25;
        auto dlg = makeWindow();
        dlg->show();
        drop(dlg.get(), {makeFile(QStringLiteral("slow.bin"), 2 * 1024 * 1024)});
        QVERIFY(dlg->taskList()->isEncrypting());
        QVERIFY(!dlg->settingsButton()->isEnabled());
        QCOMPARE(dlg->settingsButton()->toolTip(), Function::GetUiText(118));
        dlg->slotShowSettingsDlg();
        QCOMPARE(boxTexts(), Texts {118});
        QVERIFY(!topLevel<settingsDlg>());
        QVERIFY(waitIdle(dlg.get()));
        QVERIFY(QTest::qWaitFor([&] { return dlg->settingsButton()->isEnabled(); }, 5000));
        QCOMPARE(dlg->settingsButton()->toolTip(), Function::GetUiText(19));
    }

    void pasteEnabled_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty clipboard") << QString() << QByteArray() << false;
        QTest::newRow("words") << QStringLiteral("text/plain") << QByteArray("some words") << false;
        QTest::newRow("file URL text, capitals")
            << QStringLiteral("text/plain") << QByteArray("FILE:///tmp/x\n") << true;
        QTest::newRow("file URL without file:/// is a host")
            << QStringLiteral("text/plain") << QByteArray("file://server/x") << false;
        QTest::newRow("file manager copy, no text")
            << QStringLiteral("text/uri-list") << QByteArray("file:///tmp/a%20b\r\n") << true;
        QTest::newRow("gnome copy") << QStringLiteral("x-special/gnome-copied-files")
                                    << QByteArray("copy\nfile:///tmp/a") << true;
        QTest::newRow("web address") << QStringLiteral("text/uri-list") << QByteArray("https://example.org/\r\n")
                                     << false;
        QTest::newRow("plain path") << QStringLiteral("text/plain") << QByteArray("/tmp/x") << false;
        // Offered, so that its box tells the user what became of it.
        QTest::newRow("NUL escape") << QStringLiteral("text/uri-list") << QByteArray("file:///tmp/a%00b\r\n") << true;
    }

    void pasteEnabled()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, content);
        QFETCH(bool, enabled);
        // The clipboard takes ownership of the mime data.
        auto* mime = new QMimeData;
        if (!format.isEmpty())
            mime->setData(format, content);
        QApplication::clipboard()->setMimeData(mime);
        auto dlg = makeWindow();
        dlg->show();
        QPointer<QMenu> first;
        QCOMPARE(pasteEnabled(dlg.get(), &first), enabled);
        QVERIFY(first);
        // The next request replaces the menu; the old one goes.
        pasteEnabled(dlg.get());
        // The old menu is deleted once the next request shows a new one; QTRY waits for the
        // deletion to happen.
        QTRY_VERIFY(!first);
    }

    // Paste reads the clipboard when it is chosen, then checks each path.
    void pasteChosen()
    {
        const QString a = makeFile(QStringLiteral("a b.txt"), 3000, 1);
        const QString b = makeFile(QStringLiteral("中文.txt"), 3000, 2);
        auto* mime = new QMimeData;
        // In order a, a folder, a missing path and b: boxes 59 then 61, and one request for a and
        // b only.
        mime->setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(m_in), QUrl::fromLocalFile(m_in + "/gone"),
                       QUrl::fromLocalFile(b)});
        QApplication::clipboard()->setMimeData(mime);
        auto dlg = makeWindow();
        QSignalSpy requests(dlg.get(), &mainDlg::sigStartEncryptionTask);
        dlg->slotActionActPast();
        QCOMPARE(boxTexts(), (Texts {59, 61}));
        QCOMPARE(requests.count(), 1);
        // Argument 3 of the signal holds the accepted paths and argument 1 the cipher.
        QCOMPARE(requests.at(0).at(3).value<Request>(), (Request {a, b}));
        QCOMPARE(requests.at(0).at(1).toString(), QStringLiteral("aes256"));
        QVERIFY(waitIdle(dlg.get()));
        QVERIFY(QFile::exists(m_folder + QStringLiteral("a b.txt.quorl")));
        // Encryption leaves the source file in place.
        QVERIFY(QFile::exists(a));
    }

    void dropIntake_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<Texts>("boxes");
        QTest::addColumn<QStringList>("requested");
        QTest::newRow("file, folder, file")
            << QStringList {"f1", "dir", "f2"} << Texts {59} << QStringList {"f1", "f2"};
        QTest::newRow("container") << QStringList {"c.quorl"} << Texts {63} << QStringList();
        QTest::newRow("plain x.quorl") << QStringList {"x.quorl"} << Texts() << QStringList {"x.quorl"};
        QTest::newRow("missing") << QStringList {"gone"} << Texts {61} << QStringList();
        QTest::newRow("FIFO") << QStringList {"fifo"} << Texts {61} << QStringList();
        QTest::newRow("link to folder") << QStringList {"dirlink"} << Texts {59} << QStringList();
        QTest::newRow("name in Chinese") << QStringList {QStringLiteral("名字.txt")} << Texts()
                                         << QStringList {QStringLiteral("名字.txt")};
        QStringList eleven;
        for (int i = 0; i < 11; ++i)
            eleven << QStringLiteral("n%1").arg(i);
        // Eleven files all pass the checks, yet box 107 is shown while the request still lists all
        // eleven; the check below expects no task thread for them.
        QTest::newRow("eleven good files") << eleven << Texts {107} << eleven;
    }

    void dropIntake()
    {
        QFETCH(QStringList, names);
        QFETCH(Texts, boxes);
        QFETCH(QStringList, requested);
        // Fixtures are made for every row, since init gives each row a fresh home.
        QVERIFY(QDir().mkpath(m_in + QStringLiteral("/dir")));
        QVERIFY(QFile::link(m_in + QStringLiteral("/dir"), m_in + QStringLiteral("/dirlink")));
        QVERIFY(::mkfifo(QFile::encodeName(m_in + QStringLiteral("/fifo")).constData(), 0600) == 0);
        QVERIFY(writeFile(m_in + QStringLiteral("/c.quorl"), QByteArray(8, ' ') + QByteArray(400, 'x')));
        quint32 seed = 1;
        for (const QString& name : names) {
            // Only names meant to be plain files get content, each from its own seed.
            if (name != QLatin1String("dir") && name != QLatin1String("dirlink") && name != QLatin1String("fifo")
                && name != QLatin1String("gone") && name != QLatin1String("c.quorl"))
                makeFile(name, 2000, seed++);
        }
        QStringList paths;
        for (const QString& name : names)
            paths << m_in + QLatin1Char('/') + name;
        Request expected;
        for (const QString& name : requested)
            expected << m_in + QLatin1Char('/') + name;

        auto dlg = makeWindow();
        QSignalSpy requests(dlg.get(), &mainDlg::sigStartEncryptionTask);
        drop(dlg.get(), paths);
        QCOMPARE(boxTexts(), boxes);
        QCOMPARE(requests.count(), expected.isEmpty() ? 0 : 1);
        if (!expected.isEmpty())
            QCOMPARE(requests.at(0).at(3).value<Request>(), expected);
        if (expected.size() > 10)
            QVERIFY(threadsOf(dlg.get()).isEmpty());
        QVERIFY(waitIdle(dlg.get()));
        // Compared again once idle, so the tasks must not have added any box.
        QCOMPARE(boxTexts(), boxes);
    }

    // A move proposed by the source ends as a copy; the source keeps its file.
    void dropMoveBecomesCopy()
    {
        const QByteArray data = randomBytes(5000, 3);
        const QString path = m_in + QStringLiteral("/kept.bin");
        QVERIFY(writeFile(path, data));
        auto dlg = makeWindow();
        QSignalSpy requests(dlg.get(), &mainDlg::sigStartEncryptionTask);

        bool accepted = false;
        Qt::DropAction action = Qt::IgnoreAction;
        Qt::DropAction proposed = Qt::IgnoreAction;
        // Shift makes the proposed action a move, which the check below confirms before the window
        // sees the drop.
        drop(dlg.get(), {path}, Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier, &accepted, &action, &proposed);
        QCOMPARE(proposed, Qt::MoveAction);
        QVERIFY(accepted);
        QCOMPARE(action, Qt::CopyAction);
        QCOMPARE(requests.count(), 1);

        // A source that offers nothing but a move is refused.
        drop(dlg.get(), {path}, Qt::MoveAction, Qt::NoModifier, &accepted, &action);
        QVERIFY(!accepted);
        QCOMPARE(requests.count(), 1);

        QVERIFY(waitIdle(dlg.get()));
        QTRY_VERIFY(QFile::exists(m_folder + QStringLiteral("kept.bin.quorl")));
        QCOMPARE(readFile(path), data);
        QVERIFY(m_boxes.isEmpty());
    }

    void closeMatrix_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<int>("answer");
        // Three roads times two answers give six rows.
        for (const char* road : {"button", "Escape", "window manager"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, OK").arg(road))) << QString(road) << int(MSG_OK);
            QTest::newRow(qPrintable(QStringLiteral("%1, closed").arg(road))) << QString(road) << int(MSG_CLOSED);
        }
    }

    // Every road to closing asks once while encryption runs, and an answer
    // of OK closes, stops the threads and notifies without further boxes.
    void closeMatrix()
    {
        QFETCH(QString, road);
        QFETCH(int, answer);
        // Stands in for the storage manager's window so that the frames the main window sends on
        // closing can be counted.
        WindowPeer storageManager(QStringLiteral("Quorl Storage Manager"), WindowPeer::Answer);
        QVERIFY(storageManager.isListening());
        m_closeAnswer = answer;
        m_reportPauseMs = 25;
        const QByteArray data = randomBytes(2 * 1024 * 1024, 9);
        const QString path = m_in + QStringLiteral("/slow.bin");
        QVERIFY(writeFile(path, data));

        auto dlg = makeWindow();
        QSignalSpy cancels(dlg.get(), &mainDlg::sigCanncelEncryptionTask);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        drop(dlg.get(), {path});
        QTest::qWait(100);
        QVERIFY(dlg->taskList()->isEncrypting());

        const auto closeBy = [&] {
            if (road == QLatin1String("button")) {
                QTest::mouseClick(dlg->closeButton(), Qt::LeftButton);
            } else if (road == QLatin1String("Escape")) {
                QTest::keyClick(dlg.get(), Qt::Key_Escape);
            } else {
                // A close event sent to the window handle is the road the window manager takes.
                QCloseEvent event;
                QApplication::sendEvent(dlg->windowHandle(), &event);
            }
        };
        closeBy();
        QCOMPARE(boxTexts(), Texts {117});

        if (answer == MSG_OK) {
            QVERIFY(!dlg->isVisible());
            QCOMPARE(cancels.count(), 1);
            // Closing with OK sends exactly one frame to the storage manager.
            QTRY_COMPARE(storageManager.frames().size(), 1);
            QVERIFY(threadsEnded(dlg.get()));
            QTest::qWait(300);
            // Stopped threads report their end to nobody.
            QCOMPARE(boxTexts(), Texts {117});
            QCOMPARE(readFile(path), data);
            QVERIFY(!QFile::exists(m_folder + QStringLiteral("slow.bin.quorl")));
        } else {
            QVERIFY(dlg->isVisible());
            QCOMPARE(cancels.count(), 0);
            QVERIFY(waitIdle(dlg.get()));
            QTRY_VERIFY(QFile::exists(m_folder + QStringLiteral("slow.bin.quorl")));
            QCOMPARE(readFile(path), data);
            QCOMPARE(boxTexts(), Texts {117});
            // Idle now: the next close asks nothing.
            closeBy();
            QVERIFY(!dlg->isVisible());
            QCOMPARE(boxTexts(), Texts {117});
            QCOMPARE(cancels.count(), 1);
        }
        // Exactly one frame on either answer, and none arrives later.
        QTRY_COMPARE(storageManager.frames().size(), 1);
        QTest::qWait(100);
        QCOMPARE(storageManager.frames().size(), 1);
    }

    void shownLine()
    {
        MessageCapture messages;
        {
            auto dlg = makeWindow();
            dlg->show();
            QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
            dlg->hide();
            dlg->show();
        }
        QCOMPARE(messages.linesWith(QStringLiteral("shown mainDlg 851x600")).size(), 1);
    }

    // The whole window: two files dropped, listed locked, one decrypted back.
    void scriptedRun()
    {
        const QByteArray first = randomBytes(70000, 21);
        const QByteArray second = randomBytes(12345, 22);
        const QString a = m_in + QStringLiteral("/first.dat");
        const QString b = m_in + QStringLiteral("/second.txt");
        QVERIFY(writeFile(a, first));
        QVERIFY(writeFile(b, second));

        auto dlg = makeWindow();
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        drop(dlg.get(), {a, b});
        QVERIFY(waitIdle(dlg.get()));

        dCustomTableView* table = dlg->folderTable();
        // What the table shows: the name, and the lock picture beside it.
        const auto lockedRow = [table](const QString& name) {
            QAbstractItemModel* model = table->model();
            for (int i = 0; i < model->rowCount(); ++i) {
                // Column 2 holds the name and column 1 the lock picture; a row counts as locked
                // only if that picture is set.
                if (model->index(i, 2).data().toString() == name
                    && !model->index(i, 1).data(Qt::DecorationRole).value<QPixmap>().isNull())
                    return i;
            }
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(lockedRow("first.dat.quorl") >= 0 && lockedRow("second.txt.quorl") >= 0, 20000);
        QCOMPARE(table->model()->rowCount(), 2);
        QVERIFY(m_boxes.isEmpty());

        const int row = lockedRow("first.dat.quorl");
        bool typed = false;
        QTimer poll;
        // The decrypt dialog opens modally from the click below, so a 20 ms timer fills in the
        // password and clicks the button with text 9 from inside its event loop.
        connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = topLevel<decryptDlg>();
            if (!dialog || typed || !dialog->isVisible())
                return;
            typed = true;
            dialog->findChild<QLineEdit*>()->setText(kPassword);
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                if (button->text() == Function::GetUiText(9))
                    QTest::mouseClick(button, Qt::LeftButton);
            }
        });
        poll.start(20);
        const QRect cell = table->visualRect(table->model()->index(row, 2));
        // Returns only once the modal decrypt dialog has closed, so the poll can stop right after.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        poll.stop();
        QVERIFY(typed);
        // The only box shown is 96, after the decryption.
        QCOMPARE(boxTexts(), Texts {96});
        QCOMPARE(readFile(m_folder + QStringLiteral("first.dat")), first);
        QVERIFY(!QFile::exists(m_folder + QStringLiteral("first.dat.quorl")));
        QVERIFY(QFile::exists(m_folder + QStringLiteral("second.txt.quorl")));
        QCOMPARE(readFile(a), first);
        QCOMPARE(readFile(b), second);
    }
};

QTEST_MAIN(TestMainDlg)
#include "test_maindlg.moc"
