/*
 * Qt Test suite that drives the file table view end to end. It builds real folders and files on
 * disk, shows a dCustomTableView on them, then simulates presses, right-clicks, hovers and header
 * clicks, and checks the model's rows, the files left on disk, the message boxes shown and the
 * process's threads. A Driver object polls on a timer for popup menus and decryption dialogs, and
 * answers each one through a queued callback, so the nested event loops the view opens keep
 * running. ModelSignalCount installs a process-wide signal hook to count model resets and row
 * insertions while the view is built. Each test's init sends every message box to a recorder that
 * answers OK, and cleanup removes that recorder, so m_boxes starts empty in every test.
 */
#include "mainwindow/dcustomtableview.h"
#include "mainwindow/folderlisting.h"

#include "mainwindow/dcustomitemdelegate.h"
#include "mainwindow/dcustomtablemodel.h"
#include "mainwindow/filesystemthread.h"
#include "res/resources.h"
#include "tasks/decryptdlg.h"
#include "tests/decryption/decrypttest.h"
#include "tests/support/conversionrun.h"
#include "tests/support/messageboxlog.h"
#include "tests/support/seeds.h"
#include "tests/support/testfiles.h"
#include "tests/support/unwritablefolder.h"
#include "tests/support/widgetfinders.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSemaphore>
#include <QStyleFactory>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// The framework's hook for watching every signal emission, the one QtTest's
// signal dump uses. It lets a test count what the view's model emits while the
// view's own constructor still runs.
struct QSignalSpyCallbackSet
{
    // The begin callbacks receive the emitting object, the signal's index and the argument array;
    // the end callbacks receive no arguments.
    typedef void (*BeginCallback)(QObject* caller, int signal_or_method_index, void** argv);
    typedef void (*EndCallback)(QObject* caller, int signal_or_method_index);
    // The struct is passed to the framework by pointer, so these four members must keep this order
    // and these types.
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
// Declared here by hand, not taken from a header; the destructor of ModelSignalCount passes null
// to end the hook.
void Q_CORE_EXPORT qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callback_set);

namespace {

// The hook is a plain function pointer that carries no context, so its counts live in globals; the
// ModelSignalCount constructor sets them to zero.
int g_resets = 0;
int g_inserts = 0;

// The hook numbers signals alone, base classes first.
QByteArray signalName(const QMetaObject* meta, int signalIndex)
{
    // Walks every method in declaration order but advances the signal counter only on signals. For
    // example, index 2 is the third signal met, however many slots come before it.
    for (int method = 0, signal = 0; method < meta->methodCount(); ++method) {
        if (meta->method(method).methodType() != QMetaMethod::Signal)
            continue;
        // The post-increment compares the count before this signal is added, so the first signal
        // found matches index 0.
        if (signal++ == signalIndex)
            return meta->method(method).name();
    }
    // An index past the last signal gives an empty name, which matches neither counted name.
    return QByteArray();
}

// Runs for every signal emitted anywhere in the process while registered. Only the caller and the
// index are used; the arguments are ignored.
void countModelSignal(QObject* caller, int index, void**)
{
    // Emissions from any other object are dropped here, so only the table model's signals are
    // counted.
    if (!qobject_cast<dCustomTableModel*>(caller))
        return;
    // Compares by bare name, not by signature, so every overload of a counted signal adds to the
    // same counter.
    const QByteArray name = signalName(caller->metaObject(), index);
    if (name == "modelReset")
        ++g_resets;
    else if (name == "rowsInserted")
        ++g_inserts;
}

// Counts the model's resets and row insertions from now until it goes.
class ModelSignalCount
{
public:
    ModelSignalCount()
    {
        // Counts are reset before the hook goes in, so no emission can land between the
        // registration and the reset.
        g_resets = g_inserts = 0;
        // Static because the framework keeps the pointer after the call, and a local struct would
        // be gone when the constructor returns. Only the signal-begin slot is filled.
        static QSignalSpyCallbackSet set = {countModelSignal, nullptr, nullptr, nullptr};
        qt_register_signal_spy_callbacks(&set);
    }
    // Counting stops when the object is destroyed, so a test scopes it to the code it measures.
    ~ModelSignalCount() { qt_register_signal_spy_callbacks(nullptr); }
};

int threadCount()
{
    // One directory per thread of this process sits under /proc/self/task on Linux, so the entry
    // count is the live thread count. An unreadable directory gives 0.
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// Reads the display text of column 2, which these tests treat as the name column, for each row in
// the order the view shows.
QStringList rowNames(const QAbstractItemModel* model)
{
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 2).data().toString();
    return names;
}

QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << action->text();
    return texts;
}

int rowOf(const dCustomTableView& view, const QString& name)
{
    // Returns -1 when no shown row has that name.
    return rowNames(view.model()).indexOf(name);
}

QPoint cellCentre(const dCustomTableView& view, int row, int column = 2)
{
    // Takes the centre of the cell's visual rectangle in viewport coordinates. The column defaults
    // to 2, the name cell.
    return view.visualRect(view.model()->index(row, column)).center();
}

QPoint emptyArea(const dCustomTableView& view)
{
    // A point 3 pixels above the bottom of the viewport. With the few rows these tests list in a
    // 300-pixel-high view, it falls below the last row.
    return QPoint(view.viewport()->width() / 2, view.viewport()->height() - 3);
}

void moveTo(dCustomTableView& view, const QPoint& pos)
{
    // A move with no button held, the kind that drives hover tracking.
    QMouseEvent move(QEvent::MouseMove, pos, view.viewport()->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
}

// A right press followed by the context menu request it raises.
void rightClick(dCustomTableView& view, const QPoint& pos)
{
    // The press comes first so the view sees the right button on the row before the menu is
    // requested.
    QTest::mousePress(view.viewport(), Qt::RightButton, Qt::NoModifier, pos);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view.viewport()->mapToGlobal(pos));
    // Delivered synchronously. Any menu the view runs from this event is open inside this call, so
    // only the Driver's timer can act on it.
    QApplication::sendEvent(view.viewport(), &event);
}

QList<decryptDlg*> allDecryptDialogs()
{
    QList<decryptDlg*> dialogs;
    // Scans top-level widgets, which still include hidden dialogs that have not been deleted yet.
    // Tests use this to check that a dialog object is really gone.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<decryptDlg*>(w))
            dialogs << dialog;
    }
    return dialogs;
}

// Acts on every popup or decryption dialog that comes up while it lives.
class Driver : public QObject
{
public:
    // Called once for each newly seen menu. When left empty, the menu is closed untouched.
    std::function<void(QMenu*)> onMenu;
    // Called once for each newly seen dialog. When left empty, the dialog is closed unanswered.
    std::function<void(decryptDlg*)> onDialog;
    QStringList menuTexts; // of the last menu
    // Parent of the last menu seen, so a test can check which widget owns the popup.
    QObject* menuParent = nullptr;
    // Number of distinct dialog objects seen while this Driver lived.
    int dialogs = 0;

    Driver()
    {
        // A 10 ms poll. Timers fire in nested event loops too, so this still runs while a menu or
        // a dialog waits for input.
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    // Typing the password and pressing OK.
    static void decrypt(decryptDlg* dialog)
    {
        // Fills the first line edit the dialog holds with the shared test password, the one
        // makeContainer is given below.
        dialog->findChild<QLineEdit*>()->setText(QString::fromLatin1(kPassword));
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            // Clicks every button whose text equals UI text 9, the text the Decrypt menu entry
            // also uses in these tests.
            if (b->text() == Function::GetUiText(9))
                b->click();
        }
    }
    static void choose(QMenu* menu, const QString& text)
    {
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                // Activating the entry and pressing Return triggers the action the way a user
                // would, and it also closes the menu.
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        // When no entry matches, the menu is closed so its exec returns and the test can go on.
        menu->close();
    }

private:
    void poll()
    {
        // An active popup that is a QMenu means a menu is open. Its exec may still be running
        // further down the stack.
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // The same menu is polled every 10 ms but handled only the first time.
            if (menu != m_lastMenu) {
                m_lastMenu = menu;
                menuTexts = actionTexts(menu);
                menuParent = menu->parent();
                // Queued: an action may run a dialog of its own, and this
                // timer does not fire while its own call is still running.
                QMetaObject::invokeMethod(
                    this,
                    [this, menu = QPointer<QMenu>(menu)] {
                        // The QPointer goes null if the menu was deleted before the queued call
                        // ran.
                        if (!menu)
                            return;
                        if (onMenu)
                            onMenu(menu);
                        else
                            menu->close();
                    },
                    Qt::QueuedConnection);
            }
            return;
        }
        // Cleared once no popup is shown, so reopening the same QMenu object later counts as a new
        // menu. menuEntries relies on this when it opens the menu five times.
        m_lastMenu = nullptr;
        decryptDlg* dialog = shownWindow<decryptDlg>();
        // m_lastDialog is never cleared, so each dialog object is counted and handled only once.
        if (dialog && dialog != m_lastDialog) {
            m_lastDialog = dialog;
            ++dialogs;
            QMetaObject::invokeMethod(
                this,
                [this, dialog = QPointer<decryptDlg>(dialog)] {
                    // The dialog may be deleted before the queued call runs; the QPointer then
                    // reads null.
                    if (!dialog)
                        return;
                    if (onDialog)
                        onDialog(dialog);
                    else
                        dialog->close();
                },
                Qt::QueuedConnection);
        }
    }

    // Owned as a member, so destroying the Driver stops the polling.
    QTimer m_timer;
    QPointer<QMenu> m_lastMenu;
    QPointer<decryptDlg> m_lastDialog;
};

std::unique_ptr<dCustomTableView> shownView()
{
    // A view with no parent on the g_Disk root, given the algorithm name "aes256".
    std::unique_ptr<dCustomTableView> view(new dCustomTableView(nullptr, g_Disk, QStringLiteral("aes256")));
    // A fixed size keeps cell positions and the stretched last column the same in every test.
    view->resize(900, 300);
    view->show();
    // Returns null on any failed wait; callers check the pointer with QVERIFY.
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    // A busy machine may take longer than the window waits.
    if (!QTest::qWaitFor([&] { return view->firstListed(); }, 60000))
        return nullptr;
    return view;
}

bool makeLink(const QString& target, const QString& link)
{
    // symlink returns 0 on success. Both paths are encoded the way the file system expects.
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// count files with names of their own and suffixes of their own (each asks
// for its own type name) in folder.
bool fillFolder(const QString& folder, int count, const QString& tag)
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        // arg(folder, tag) fills %1 and %2, and arg(i) then fills %3. For tag "first" and i = 7
        // this creates "first7.firsts7" in the folder, so every file gets its own suffix.
        QFile f(QStringLiteral("%1/%2%3.%2s%3").arg(folder, tag).arg(i));
        // Files are only created, never written. Each QFile closes when it goes out of scope.
        if (!f.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

} // namespace

// Each private slot is one test. Rows from a _data slot run the test of the same name once per
// row.
class TestTableView : public QObject
{
    Q_OBJECT

private:
    // Every message box shown since the last init, in the order they came.
    QList<MessageBoxRecord> m_boxes;

private slots:
    // Resources are registered once for the whole run.
    void initTestCase() { quorlInitResources(); }
    void init()
    {
        // The fixed folder-type text checked in firstListing depends on this language being set.
        Function::SetLanguage(2);
        m_boxes.clear();
        // No box is ever shown. Each one is recorded and answered OK at once.
        setMessageBoxAnswerForTesting([this](const MessageBoxRecord& r) {
            m_boxes << r;
            return int(MSG_OK);
        });
    }
    void cleanup() { setMessageBoxAnswerForTesting(nullptr); }

    void firstListing_data()
    {
        QTest::addColumn<int>("extraFiles");
        // The main window begins the listing before it builds the table.
        QTest::addColumn<QString>("begun");
        // An empty "begun" lets the view list by itself. "folder" hands over a listing begun by
        // beginListing, and "elsewhere" hands over one begun on the temp folder.
        QTest::newRow("small folder") << 0 << "";
        QTest::newRow("10000 entries") << 10000 << "";
        QTest::newRow("small folder, listing begun") << 0 << "folder";
        QTest::newRow("10000 entries, listing begun") << 10000 << "folder";
        QTest::newRow("10000 entries, listing begun elsewhere") << 10000 << "elsewhere";
    }
    void firstListing()
    {
        QFETCH(int, extraFiles);
        QFETCH(QString, begun);
        // path() is used with chopped(1) further down to name the folder itself, which drops its
        // last character.
        DecryptFolder folder;
        QVERIFY(writeFile(folder.path("b.txt"), "plain"));
        QVERIFY(folder.addContainer("a.txt.quorl", "secret"));
        QVERIFY(QDir().mkpath(folder.path("sub")));
        // A name in the temporary-file pattern. The test expects it never to appear as a row.
        QVERIFY(writeFile(folder.path(".~quorlsafe-Ab12Cd.part"), "being written"));
        if (extraFiles)
            QVERIFY(fillFolder(folder.path().chopped(1), extraFiles, QStringLiteral("first")));
        std::unique_ptr<dCustomTableView> view;
        {
            // When "begun" is empty this listing stays unused, because the view is then built
            // without one.
            auto listing = std::make_unique<FolderListing>();
            if (begun == QLatin1String("folder")) {
                listing = dCustomTableView::beginListing(g_Disk); // as the main window does
            } else if (begun == QLatin1String("elsewhere")) {
                listing->beginRebuild(QDir::tempPath());
            }
            // Counting starts just before the constructor, so only the signals from building the
            // view and its first listing are counted.
            ModelSignalCount count;
            if (begun.isEmpty())
                view.reset(new dCustomTableView(nullptr, g_Disk, QStringLiteral("aes256")));
            else
                view.reset(new dCustomTableView(nullptr, g_Disk, QStringLiteral("aes256"), std::move(listing)));
            // Shown with the window, unless a busy machine took longer than
            // it waits: then with one reset as it ends.
            QTRY_VERIFY_WITH_TIMEOUT(view->firstListed(), 60000);
            // The first rows arrive as one reset and never as row insertions, whether or not the
            // listing began before the view.
            QCOMPARE(g_resets, 1);
            QCOMPARE(g_inserts, 0);
        }
        const QAbstractItemModel* model = view->model();
        // The 3 rows are b.txt, a.txt.quorl and sub; the temporary file adds none.
        QCOMPARE(model->rowCount(), 3 + extraFiles);
        // The view's records stay in step with the model, row for row, as the loop below checks by
        // name.
        QCOMPARE(view->records().size(), model->rowCount());
        const QStringList names = rowNames(model);
        QVERIFY(!names.contains(".~quorlsafe-Ab12Cd.part"));
        QCOMPARE(names.last(), QStringLiteral("sub")); // the sub-folder after the files
        QCOMPARE(model->index(names.size() - 1, 4).data().toString(), QStringLiteral("文件夹"));
        // Column 1 shows an icon for the container row only.
        QVERIFY(!model->index(names.indexOf("a.txt.quorl"), 1).data(Qt::DecorationRole).value<QPixmap>().isNull());
        QVERIFY(model->index(names.indexOf("b.txt"), 1).data(Qt::DecorationRole).value<QPixmap>().isNull());
        for (int row = 0; row < model->rowCount(); ++row)
            QCOMPARE(view->records().at(row).fileName, names.at(row));

        // Column 0 is hidden, column 1 is 60 pixels wide, and columns 2 to 4 are 150 pixels wide
        // each.
        QVERIFY(view->isColumnHidden(0));
        QCOMPARE(view->columnWidth(1), 60);
        for (int column : {2, 3, 4})
            QCOMPARE(view->columnWidth(column), 150);
        QVERIFY(view->horizontalHeader()->stretchLastSection());
        QVERIFY(view->verticalHeader()->isHidden());
        QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(view->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(qobject_cast<dCustomItemDelegate*>(view->itemDelegate()));
        QCOMPARE(view->font().family(), QStringLiteral("Calibri"));
    }

    // A first listing that takes longer than the window waits (a slow
    // volume) does not hold it: the window is on screen and answers while
    // the listing runs, and its rows follow when the listing ends; the
    // listing threads then go on from them.
    void slowFirstListing()
    {
        DecryptFolder folder;
        QVERIFY(writeFile(folder.path("b.txt"), "plain"));
        QVERIFY(folder.addContainer("a.txt.quorl", "secret"));
        // The listing is built on the encrypted folder of g_Disk and begun before any view exists.
        auto listing = std::make_unique<FolderListing>(FolderListing::encryptedFolderOf(g_Disk));
        QSemaphore listed;
        QSemaphore resume;
        std::atomic<bool> hold {true};
        // Only the first call gets past exchange(false). It signals that the listing has arrived
        // and then blocks the listing thread for up to 60 s until resume is released.
        listing->m_listed = [&] {
            if (hold.exchange(false)) {
                listed.release();
                resume.tryAcquire(1, 60000);
            }
        };
        listing->beginRebuild(dCustomTableView::listedFolder(g_Disk));
        // Waits up to 10 s for the listing thread to reach that hook, so the listing is provably
        // still running when the view takes it.
        QVERIFY(listed.tryAcquire(1, 10000));
        auto view = std::make_unique<dCustomTableView>(nullptr, g_Disk, QStringLiteral("aes256"), std::move(listing));
        view->resize(900, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        bool answered = false;
        // A zero-interval timer fires only once the event loop runs, so answered shows the window
        // handles events while the listing is held.
        QTimer::singleShot(0, view.get(), [&] { answered = true; });
        QTRY_VERIFY(answered);
        // Read before the listing is released, so the result does not race its end.
        const bool stillListing = !view->firstListed();
        QCOMPARE(view->model()->rowCount(), 0);
        // A refresh before any rows exist must do nothing harmful.
        view->slotActionFlushFun(); // nothing to refresh yet
        // Released before the checks, so a failing check does not leave the listing thread blocked
        // for 60 s.
        resume.release();
        QVERIFY(stillListing);
        QTRY_VERIFY_WITH_TIMEOUT(view->firstListed(), 10000);
        // The two rows are b.txt and a.txt.quorl.
        QCOMPARE(rowNames(view->model()).size(), 2);
        QVERIFY(writeFile(folder.path("c.txt"), "plain"));
        // A file written after the first rows still shows up, so watching carries on after the
        // slow listing.
        QTRY_VERIFY_WITH_TIMEOUT(rowNames(view->model()).contains("c.txt"), 10000);
    }

    // Neither the first listing nor a rebuild on Refresh shows a file the
    // program is still writing.
    void temporariesNeverShown()
    {
        DecryptFolder folder;
        QVERIFY(writeFile(folder.path("a.txt"), "a"));
        QVERIFY(writeFile(folder.path(".~quorlsafe-Zz99Yy.part"), "x"));
        auto view = shownView();
        QVERIFY(view);
        // The first listing shows only a.txt; the .part file is left out.
        QCOMPARE(rowNames(view->model()), QStringList {"a.txt"});
        QVERIFY(writeFile(folder.path(".~quorlsafe-Qq11Ww.part"), "y"));
        QVERIFY(writeFile(folder.path("b.txt"), "b"));
        // Refresh forces a rebuild, which picks up both new files on disk.
        view->slotActionFlushFun();
        QTRY_VERIFY_WITH_TIMEOUT(rowNames(view->model()).contains("b.txt"), 10000);
        // Exactly 2 rows, so the second .part file stayed hidden through the rebuild as well.
        QCOMPARE(rowNames(view->model()).size(), 2);
    }

    void pressOpensDialogForContainersOnly_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("opens");
        QTest::newRow("container, name") << "container" << 2 << true;
        // A press on column 5 of a container row opens the dialog just as the name column does.
        QTest::newRow("container, size") << "container" << 5 << true;
        QTest::newRow("plain file") << "plain" << 2 << false;
        // A link named like a container, pointing at a real container outside the folder, must not
        // open a dialog.
        QTest::newRow("link to a container") << "link" << 2 << false;
        QTest::newRow("fifo") << "fifo" << 2 << false;
        QTest::newRow("folder") << "folder" << 2 << false;
    }
    void pressOpensDialogForContainersOnly()
    {
        QFETCH(QString, kind);
        QFETCH(int, column);
        QFETCH(bool, opens);
        DecryptFolder folder;
        const QString entry = folder.path("x.quorl");
        // The outside file is a real container, so following the link would have something to
        // decrypt.
        const QString outside = g_Disk + QStringLiteral("/outside.quorl");
        const QByteArray outsideBytes = makeContainer("plain", CIPHER_ALGO_AES256, kPassword);
        QVERIFY(writeFile(outside, outsideBytes));
        if (kind == QLatin1String("container"))
            QVERIFY(folder.addContainer("x.quorl", "plain"));
        else if (kind == QLatin1String("plain"))
            QVERIFY(writeFile(entry, "plain"));
        else if (kind == QLatin1String("link"))
            QVERIFY(makeLink(outside, entry));
        else if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(entry).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkpath(entry));
        auto view = shownView();
        QVERIFY(view);
        // Each kind yields exactly one row, so row 0 is the entry under test.
        QCOMPARE(view->model()->rowCount(), 1);
        Driver driver; // closes every dialog unanswered
        // The count is read right after the press returns, so any dialog must have been shown and
        // closed within the press.
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(*view, 0, column));
        QCOMPARE(driver.dialogs, opens ? 1 : 0);
        QVERIFY(m_boxes.isEmpty());
        // The view reports the pressed entry's path for every kind, whether or not it opened
        // anything.
        QCOMPARE(view->currentPath(), entry);
        // The release does not click once more.
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(*view, 0, column));
        QCOMPARE(driver.dialogs, opens ? 1 : 0);
        QVERIFY(allDecryptDialogs().isEmpty());
        // The outside container keeps its exact bytes, so nothing decrypted it through the link.
        QVERIFY(readFile(outside) == outsideBytes);
    }

    // The row a press hits is the row the table shows, also after a sort.
    void pressAfterSortDecryptsThatRow_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("first");
        // Per these rows, AscendingOrder on the header lists b.txt.quorl first and DescendingOrder
        // lists a.txt.quorl first.
        QTest::newRow("ascending: greatest first") << int(Qt::AscendingOrder) << "b.txt.quorl";
        QTest::newRow("descending: least first") << int(Qt::DescendingOrder) << "a.txt.quorl";
    }
    void pressAfterSortDecryptsThatRow()
    {
        QFETCH(int, order);
        QFETCH(QString, first);
        DecryptFolder folder;
        // Random contents of different sizes from seeds 1 and 2, so a decrypted file can be
        // matched to its own container.
        const QMap<QString, QByteArray> plain {{"a.txt.quorl", randomBytes(5000, 1)},
                                               {"b.txt.quorl", randomBytes(7000, 2)}};
        for (auto it = plain.begin(); it != plain.end(); ++it)
            QVERIFY(folder.addContainer(it.key(), it.value()));
        const QString other = first == QLatin1String("a.txt.quorl") ? "b.txt.quorl" : "a.txt.quorl";
        // The other container's bytes are saved so the test can prove afterwards that it stayed
        // untouched.
        const QByteArray otherContainer = readFile(folder.path(other));
        auto view = shownView();
        QVERIFY(view);
        // Setting the indicator alone re-sorts the rows.
        view->horizontalHeader()->setSortIndicator(2, Qt::SortOrder(order));
        QCOMPARE(rowNames(view->model()).first(), first);
        Driver driver;
        driver.onDialog = &Driver::decrypt;
        // Presses row 0, which is the name sorted first, not the first in the list.
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(*view, 0));
        QCOMPARE(driver.dialogs, 1);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.at(0).text, Function::GetUiText(96));
        const QMap<QString, QByteArray> after = folder.snapshot();
        // chopped(6) drops ".quorl"; for example, "b.txt.quorl" becomes "b.txt".
        QStringList names {first.chopped(6), other};
        names.sort();
        // Only the decrypted file and the other container remain, so the pressed container was
        // consumed and nothing else was written.
        QCOMPARE(after.keys(), names);
        QVERIFY(after.value(first.chopped(6)) == plain.value(first));
        QVERIFY(after.value(other) == otherContainer);
    }

    // The entry right-clicked is the one deleted, whatever lists arrive while
    // the menu is open.
    void deleteActsOnRightClickedEntry_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QStringList>("left");
        // "reorder" reverses the list, "shrink" drops the clicked row from it, and "move" moves
        // the clicked file into sub on disk; left lists the names expected to remain beside the
        // other file.
        QTest::newRow("row 0, reordered") << 0 << "reorder" << QStringList {};
        QTest::newRow("row 1, reordered") << 1 << "reorder" << QStringList {};
        QTest::newRow("row 0, one row less") << 0 << "shrink" << QStringList {};
        QTest::newRow("row 0, moved into a sub-folder") << 0 << "move" << QStringList {"sub"};
    }
    void deleteActsOnRightClickedEntry()
    {
        QFETCH(int, row);
        QFETCH(QString, meanwhile);
        QFETCH(QStringList, left);
        DecryptFolder folder;
        QVERIFY(writeFile(folder.path("a.txt"), "a"));
        QVERIFY(writeFile(folder.path("b.txt"), "b"));
        auto view = shownView();
        QVERIFY(view);
        const QStringList names = rowNames(view->model());
        QCOMPARE(names.size(), 2);
        const QString clicked = names.at(row);
        const QString other = names.at(1 - row);
        Driver driver;
        driver.onMenu = [&](QMenu* menu) {
            // A copy of the view's current records, changed below and fed back in as if the
            // listing had sent it.
            QList<FileRecord> list = view->records();
            if (meanwhile == QLatin1String("reorder")) {
                std::reverse(list.begin(), list.end());
            } else if (meanwhile == QLatin1String("shrink")) {
                list.removeAt(row);
            } else {
                QVERIFY(QDir().mkpath(folder.path("sub")));
                QVERIFY(QFile::rename(folder.path(clicked), folder.path("sub/" + clicked)));
            }
            // The new list arrives while the menu is still open, before any action is chosen.
            view->onUpdateDirectory(list);
            // Chooses the entry with UI text 34, the Delete text in these tests.
            Driver::choose(menu, Function::GetUiText(34));
        };
        rightClick(*view, cellCentre(*view, row));
        // A row's menu holds three entries.
        QCOMPARE(driver.menuTexts.size(), 3);
        QVERIFY(m_boxes.isEmpty());
        QStringList expected = left;
        expected << other;
        expected.sort();
        // The snapshot's keys come sorted, hence the sort here. In "shrink" the clicked file is
        // gone even though the new list no longer holds it.
        QCOMPARE(folder.snapshot().keys(), expected);
        if (meanwhile == QLatin1String("move"))
            QCOMPARE(readFile(folder.path("sub/" + clicked)), clicked.left(1).toLatin1());
        QCOMPARE(readFile(folder.path(other)), other.left(1).toLatin1());
    }

    // Deleting a link removes the link; whatever it points to stays.
    void deleteKeepsLinkTargets_data()
    {
        QTest::addColumn<QString>("entry");
        // "sub/out" puts the link one level down, so deleting sub has to pass over the link
        // without following it.
        QTest::addColumn<QString>("link"); // below the entry, "" for the entry itself
        QTest::addColumn<bool>("toFolder");
        QTest::newRow("link to a folder") << "out"
                                          << "" << true;
        QTest::newRow("link to a file") << "out.txt"
                                        << "" << false;
        QTest::newRow("folder holding a link") << "sub"
                                               << "sub/out" << true;
    }
    void deleteKeepsLinkTargets()
    {
        QFETCH(QString, entry);
        QFETCH(QString, link);
        QFETCH(bool, toFolder);
        DecryptFolder folder;
        const QString outside = g_Disk + QStringLiteral("/outside");
        // The outside tree has a nested file, so a delete that recursed through the link would
        // reach it.
        QVERIFY(QDir().mkpath(outside + "/inner"));
        QVERIFY(writeFile(outside + "/keep.txt", "keep"));
        QVERIFY(writeFile(outside + "/inner/deep.txt", "deep"));
        const QString target = toFolder ? outside : outside + "/keep.txt";
        if (link.isEmpty()) {
            QVERIFY(makeLink(target, folder.path(entry)));
        } else {
            QVERIFY(QDir().mkpath(folder.path(entry)));
            QVERIFY(makeLink(target, folder.path(link)));
        }
        auto view = shownView();
        QVERIFY(view);
        QCOMPARE(rowNames(view->model()), QStringList {entry});
        Driver driver;
        driver.onMenu = [](QMenu* menu) { Driver::choose(menu, Function::GetUiText(34)); };
        rightClick(*view, cellCentre(*view, 0));
        QVERIFY(m_boxes.isEmpty());
        // The folder is empty afterwards, so the entry and the link are both gone.
        QVERIFY(folder.snapshot().isEmpty());
        // Both the top and the nested outside files keep their content.
        QCOMPARE(readFile(outside + "/keep.txt"), QByteArray("keep"));
        QCOMPARE(readFile(outside + "/inner/deep.txt"), QByteArray("deep"));
    }

    void deleteFailureIsReported()
    {
        DecryptFolder folder;
        QVERIFY(QDir().mkpath(folder.path("sub")));
        QVERIFY(writeFile(folder.path("sub/inner.txt"), "x"));
        // Gone before the folder: its temporary tree must be removable.
        UnwritableFolder locked(folder.path("sub"));
        // Skipped where the helper cannot take write access away from the folder.
        if (!locked.isUnwritable())
            QSKIP("cannot make a folder unwritable here");
        auto view = shownView();
        QVERIFY(view);
        Driver driver;
        driver.onMenu = [](QMenu* menu) { Driver::choose(menu, Function::GetUiText(34)); };
        rightClick(*view, cellCentre(*view, 0));
        // Write access comes back before the checks, so a failing check still leaves the tree
        // removable.
        locked.release();
        // The file inside the locked folder survived the failed delete.
        QCOMPARE(readFile(folder.path("sub/inner.txt")), QByteArray("x"));
        QCOMPARE(m_boxes.size(), 1);
        // Exactly one box, with UI text 110.
        QCOMPARE(m_boxes.at(0).text, Function::GetUiText(110));
        // Watched again: a change shows up without waiting for the monitor.
        QVERIFY(writeFile(folder.path("new.txt"), "n"));
        // The 2.5 s limit shows the folder is watched again after the failure.
        QTRY_VERIFY_WITH_TIMEOUT(rowNames(view->model()).contains("new.txt"), 2500);
    }

    void menuEntries_data()
    {
        QTest::addColumn<bool>("emptyFolder");
        QTest::addColumn<bool>("onRow");
        QTest::addColumn<QList<int>>("texts");
        // A row's menu has entries 9, 34 and 29. An empty area, or a folder with no rows, offers
        // entry 29 alone.
        QTest::newRow("row") << false << true << QList<int> {9, 34, 29};
        QTest::newRow("empty area") << false << false << QList<int> {29};
        QTest::newRow("empty folder") << true << false << QList<int> {29};
    }
    void menuEntries()
    {
        QFETCH(bool, emptyFolder);
        QFETCH(bool, onRow);
        QFETCH(QList<int>, texts);
        DecryptFolder folder;
        if (!emptyFolder)
            QVERIFY(writeFile(folder.path("a.txt"), "a"));
        auto view = shownView();
        QVERIFY(view);
        QStringList expected;
        for (int index : texts)
            expected << Function::GetUiText(unsigned(index));
        Driver driver;
        // Five menus in a row must each show the same entries, one after the other.
        for (int i = 0; i < 5; ++i) {
            rightClick(*view, onRow ? cellCentre(*view, 0) : emptyArea(*view));
            QCOMPARE(driver.menuTexts, expected);
            // The menu's parent is the view itself.
            QCOMPARE(driver.menuParent, view.get());
            // A right-click on a row selects it, and one on an empty area leaves no row selected.
            QCOMPARE(view->selectedRow(), onRow ? 0 : -1);
        }
        // Deletes the objects scheduled with deleteLater, so menus that are already finished are
        // gone before the count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // At most one menu stays a child of the view after five openings.
        QVERIFY(view->findChildren<QMenu*>().size() <= 1);
        QVERIFY(m_boxes.isEmpty());
    }

    void decryptAction_data()
    {
        QTest::addColumn<bool>("container");
        // A file with the container suffix but plain contents is reported instead of decrypted.
        QTest::newRow("plain file: reported") << false;
        QTest::newRow("container: decrypted") << true;
    }
    void decryptAction()
    {
        QFETCH(bool, container);
        DecryptFolder folder;
        if (container)
            QVERIFY(folder.addContainer("a.txt.quorl", "contents"));
        else
            QVERIFY(writeFile(folder.path("a.txt.quorl"), "not a container"));
        auto view = shownView();
        QVERIFY(view);
        Driver driver;
        // Chooses the entry with UI text 9 from the menu, then answers the dialog with the
        // password.
        driver.onMenu = [](QMenu* menu) { Driver::choose(menu, Function::GetUiText(9)); };
        driver.onDialog = &Driver::decrypt;
        rightClick(*view, cellCentre(*view, 0));
        // A plain file opens no dialog at all.
        QCOMPARE(driver.dialogs, container ? 1 : 0);
        QCOMPARE(m_boxes.size(), 1);
        // Box text 96 follows a decryption and 109 a file that is not a container.
        QCOMPARE(m_boxes.at(0).text, Function::GetUiText(container ? 96 : 109));
        if (container)
            QCOMPARE(readFile(folder.path("a.txt")), QByteArray("contents"));
        // A click clears the report again.
        m_boxes.clear();
        if (!container) {
            // A left press on the plain file shows no new box.
            QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(*view, 0));
            QVERIFY(m_boxes.isEmpty());
        }
    }

    // A name holding a line break shows escaped, and every action takes the
    // real name: Decrypt decrypts that container, Delete deletes it.
    void actionsTakeTheRealName_data()
    {
        QTest::addColumn<int>("action");
        QTest::newRow("Decrypt") << 9;
        QTest::newRow("Delete") << 34;
    }
    void actionsTakeTheRealName()
    {
        QFETCH(int, action);
        // The name holds a real line break.
        const QString name = QStringLiteral("line\nbreak.txt.quorl");
        DecryptFolder folder;
        QVERIFY(folder.addContainer(name, "contents"));
        auto view = shownView();
        QVERIFY(view);
        // The model's display data holds the name unchanged, with the line break itself.
        QCOMPARE(view->model()->index(0, 2).data().toString(), name);
        Driver driver;
        driver.onMenu = [action](QMenu* menu) { Driver::choose(menu, Function::GetUiText(action)); };
        driver.onDialog = &Driver::decrypt;
        rightClick(*view, cellCentre(*view, 0));
        if (action == 9) {
            QCOMPARE(driver.dialogs, 1);
            QCOMPARE(messageTexts(m_boxes), QStringList {Function::GetUiText(96)});
            // After Decrypt, only the output named without ".quorl" remains.
            QCOMPARE(folder.snapshot().keys(), QStringList {name.chopped(6)});
            QCOMPARE(readFile(folder.path(name.chopped(6))), QByteArray("contents"));
        } else {
            QVERIFY(m_boxes.isEmpty());
            // After Delete the folder is empty, so the real name was deleted.
            QVERIFY(folder.snapshot().isEmpty());
        }
    }

    // Each dialog goes once its outcome is read, and its worker thread with it.
    void decryptionDialogsDoNotPileUp()
    {
        DecryptFolder folder;
        // Six containers, each holding its own index as text.
        const int count = 6;
        for (int i = 0; i < count; ++i)
            QVERIFY(folder.addContainer(QStringLiteral("c%1.quorl").arg(i), QByteArray::number(i)));
        auto view = shownView();
        QVERIFY(view);
        // The view's listing thread, looked up as a child of the view.
        FileSystemThread* listing = view->findChild<FileSystemThread*>();
        Driver driver;
        driver.onDialog = &Driver::decrypt;
        int base = -1;
        for (int i = 0; i < count; ++i) {
            // Looked up again on each pass, because every decryption changes the rows and their
            // order.
            const int row = rowOf(*view, QStringLiteral("c%1.quorl").arg(i));
            QVERIFY(row >= 0);
            QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(*view, row));
            QCOMPARE(driver.dialogs, i + 1);
            // The dialog object is gone before the press returns.
            QVERIFY(allDecryptDialogs().isEmpty());
            // QThread::wait returns true once the listing thread has finished its pass, within 10
            // s.
            QVERIFY(listing->wait(10000));
            if (base < 0) {
                // What the first decryption left running stays the base.
                QTest::qWait(300);
                // Threads started by the first decryption and still alive form the baseline.
                base = threadCount();
            }
        }
        QVERIFY(listing->wait(10000));
        // After all six decryptions, the thread count falls back to the baseline within 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= base, 5000);
        for (int i = 0; i < count; ++i)
            QCOMPARE(readFile(folder.path(QStringLiteral("c%1").arg(i))), QByteArray::number(i));
    }

    // The copy thread's notice names a file that may be the user's own.
    void statusValueChangesNothing_data()
    {
        QTest::addColumn<int>("retValue");
        QTest::newRow("success") << 0;
        QTest::newRow("failure") << -1;
    }
    void statusValueChangesNothing()
    {
        QFETCH(int, retValue);
        DecryptFolder folder;
        QVERIFY(writeFile(folder.path("report.doc"), "saved meanwhile"));
        QVERIFY(writeFile(folder.path("other.txt"), "o"));
        auto view = shownView();
        QVERIFY(view);
        const QStringList before = rowNames(view->model());
        // Calls the slot directly with an existing file's path and a status code.
        view->slotStatusValue(folder.path("report.doc"), retValue);
        // Neither code changes the file's content or the rows shown.
        QCOMPARE(readFile(folder.path("report.doc")), QByteArray("saved meanwhile"));
        QCOMPARE(rowNames(view->model()), before);
        QCOMPARE(view->records().size(), before.size());
    }

    void hoverAndTooltip()
    {
        DecryptFolder folder;
        QVERIFY(writeFile(folder.path("a.txt"), "a"));
        QVERIFY(writeFile(folder.path("b.txt"), "b"));
        auto view = shownView();
        QVERIFY(view);
        // The fill colour a hovered row is expected to show.
        const QColor fill(180, 200, 220);
        const auto pixelOfRow = [&](int row) {
            const QRect cell = view->visualRect(view->model()->index(row, 5));
            const QImage image = view->viewport()->grab().toImage();
            // Samples a pixel 4 pixels from the viewport's right edge at the row's middle height,
            // inside the stretched last column.
            return QColor(image.pixel(view->viewport()->width() - 4, cell.center().y()));
        };
        // Going 0, 1, 0 checks that the hover follows the mouse back to a row it already left.
        for (int row : {0, 1, 0}) {
            moveTo(*view, cellCentre(*view, row, 3));
            QCOMPARE(view->hoverRow(), row);
            QCOMPARE(view->hoverColumn(), 3);
            QCOMPARE(pixelOfRow(row), fill);
            // Only the hovered row is filled.
            QVERIFY(pixelOfRow(1 - row) != fill);
            QCOMPARE(view->currentPath(), view->records().at(row).fullPath);
            // The tooltip appears after a delay, hence the retrying check. It shows the row's full
            // path.
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), view->records().at(row).fullPath);
        }
        moveTo(*view, emptyArea(*view));
        // Moving into the empty area clears the hover row, the current path and the fill.
        QCOMPARE(view->hoverRow(), -1);
        QVERIFY(view->currentPath().isEmpty());
        QVERIFY(pixelOfRow(0) != fill);
    }

    void noFocusFrame()
    {
        DecryptFolder folder;
        QVERIFY(writeFile(folder.path("a.txt"), "a"));
        auto view = shownView();
        QVERIFY(view);
        // A built-in style that draws a frame around a focused cell, as the first comparison below
        // proves.
        std::unique_ptr<QStyle> style(QStyleFactory::create(QStringLiteral("Windows")));
        QVERIFY(style);
        // The view does not take ownership of the style. It is reset to null at the end, before
        // the unique_ptr, declared after the view, deletes it.
        view->setStyle(style.get());
        const QModelIndex index = view->model()->index(0, 3);
        const auto paintCell = [&](const QStyledItemDelegate& delegate, bool focus) {
            // Built by hand so the two paints differ only in the focus flag.
            QStyleOptionViewItem option;
            option.initFrom(view->viewport());
            option.widget = view.get();
            option.rect = QRect(0, 0, 150, 30);
            option.state = QStyle::State_Enabled | (focus ? QStyle::State_HasFocus : QStyle::State_None);
            // A white background, so any frame drawn shows up as changed pixels.
            QImage image(150, 30, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            delegate.paint(&painter, option, index);
            return image;
        };
        const QStyledItemDelegate plain;
        // The style does draw a frame for a focused cell ...
        QVERIFY(paintCell(plain, true) != paintCell(plain, false));
        // ... and the table's delegate never asks for one.
        const auto* delegate = qobject_cast<dCustomItemDelegate*>(view->itemDelegate());
        QCOMPARE(paintCell(*delegate, true), paintCell(*delegate, false));
        view->setStyle(nullptr);
    }

    // The cancel flag is seen at the next entry, in a full rebuild as in an
    // incremental pass.
    void destroyMidListing_data()
    {
        QTest::addColumn<bool>("incremental");
        QTest::newRow("full rebuild") << false;
        QTest::newRow("pass over 10000 added names") << true;
    }
    void destroyMidListing()
    {
        QFETCH(bool, incremental);
        DecryptFolder folder;
        // The folder itself, without path()'s last character.
        const QString encrypted = folder.path().chopped(1);
        const QString tag = incremental ? QStringLiteral("pass") : QStringLiteral("full");
        if (incremental) {
            // Watched while missing: every name of the folder that comes is new.
            QVERIFY(QDir(encrypted).removeRecursively());
        } else {
            QVERIFY(fillFolder(encrypted, 10000, tag));
        }
        // Never shown; only the listing's thread matters here.
        auto view = std::make_unique<dCustomTableView>(nullptr, g_Disk, QStringLiteral("aes256"));
        QTRY_VERIFY_WITH_TIMEOUT(view->firstListed(), 60000);
        if (incremental) {
            const QString staging = g_Disk + QStringLiteral("/Quorl/staging");
            QVERIFY(fillFolder(staging, 10000, tag));
            // Filled in a staging folder first and renamed into place, so 10000 new names appear
            // at once.
            QVERIFY(QDir().rename(staging, encrypted));
        }
        FileSystemThread* listing = view->findChild<FileSystemThread*>();
        // Refresh starts a pass over all the names.
        view->slotActionFlushFun();
        QTest::qWait(20);
        // The listing thread must still be busy when the view is destroyed.
        QVERIFY(listing->isRunning());
        QElapsedTimer clock;
        clock.start();
        // Destroying the view has to stop the running listing, and the elapsed time must stay
        // under 1000 ms.
        view.reset();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
    }

    // A sort chosen on the header lasts: the next list from the listing
    // shows its rows in the order the arrow shows, however it comes.
    void sortLastsOverNewLists_data()
    {
        QTest::addColumn<QString>("comes"); // how the next list arrives
        QTest::newRow("watched change") << "watch";
        QTest::newRow("refresh") << "refresh";
        QTest::newRow("monitor tick") << "monitor";
    }
    void sortLastsOverNewLists()
    {
        QFETCH(QString, comes);
        DecryptFolder folder;
        // Written out of order, so any sort the view shows has to come from the view itself.
        const QStringList names {"c.txt", "f.txt", "a.txt", "g.txt", "b.txt", "e.txt", "d.txt"};
        for (const QString& name : names)
            QVERIFY(writeFile(folder.path(name), name.toUtf8()));
        auto view = shownView();
        QVERIFY(view);
        QHeaderView* header = view->horizontalHeader();
        // Clicks on the name header until its arrow shows the descending order.
        const QPoint nameHeader(header->sectionViewportPosition(2) + header->sectionSize(2) / 2, header->height() / 2);
        // At most two header clicks, stopping as soon as column 2 shows the descending indicator.
        for (int click = 0;
             click < 2 && !(header->sortIndicatorSection() == 2 && header->sortIndicatorOrder() == Qt::DescendingOrder);
             ++click)
            QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, nameHeader);
        QCOMPARE(header->sortIndicatorSection(), 2);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        // The descending order shows the least name first.
        QStringList shown = names;
        // With the indicator descending, the rows run from the least name up, as the plain sorted
        // list does.
        shown.sort();
        QCOMPARE(rowNames(view->model()), shown);

        const auto recordNames = [&] {
            QStringList list;
            for (const FileRecord& r : view->records())
                list << r.fileName;
            return list;
        };
        // "0.txt" is the least of all: appended at the end, it would be out of place.
        if (comes == QLatin1String("monitor"))
            view->onUpdateEntryptedDir(false); // no watched pass: the monitor's list alone
        // For "watch", writing the file is all it takes; the watcher delivers the next list.
        QVERIFY(writeFile(folder.path("0.txt"), "new"));
        if (comes == QLatin1String("refresh")) {
            view->onUpdateEntryptedDir(false);
            view->slotActionFlushFun();
        }
        QTRY_VERIFY_WITH_TIMEOUT(rowNames(view->model()).contains("0.txt"), 10000);
        // "0.txt" sorts before "a.txt", so it leads the rows.
        shown.prepend("0.txt");
        QCOMPARE(rowNames(view->model()), shown);
        QCOMPARE(header->sortIndicatorSection(), 2);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        // The view resolves a row by the order the rows show.
        QCOMPARE(recordNames(), shown);
        // And the later lists keep it too.
        QVERIFY(writeFile(folder.path("00.txt"), "newer"));
        if (comes == QLatin1String("refresh"))
            view->slotActionFlushFun();
        QTRY_VERIFY_WITH_TIMEOUT(rowNames(view->model()).contains("00.txt"), 10000);
        // "00.txt" goes second: '.' sorts before '0', so "0.txt" comes before "00.txt", and '0'
        // sorts before 'a'.
        shown.insert(1, "00.txt");
        QCOMPARE(rowNames(view->model()), shown);
        QCOMPARE(recordNames(), shown);
    }
};

// Creates the application the widgets need and runs every private slot as a test, with init before
// and cleanup after each test and each data row.
QTEST_MAIN(TestTableView)
#include "test_tableview.moc"
