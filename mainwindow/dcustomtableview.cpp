#include "mainwindow/dcustomtableview.h"

#include "app/function.h"
#include "engine/conversion.h"
#include "mainwindow/dcustomitemdelegate.h"
#include "mainwindow/dcustomtablemodel.h"
#include "mainwindow/filesystemthread.h"
#include "mainwindow/folderlisting.h"
#include "mainwindow/monitorthread.h"
#include "platform/drive.h"
#include "platform/encryptedfolder.h"
#include "platform/fileio.h"
#include "tasks/decryptdlg.h"
#include "ui/common/msgdlg.h"
#include "ui/common/parentdlg.h"
#include "ui/common/uitexts.h"

#include <QAction>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>

#include <atomic>

namespace {

const QString kHorizontalBarStyle =
    QStringLiteral("QScrollBar{background:transparent; height:10px;}"
                   "QScrollBar::handle{background:lightgray; border:2px solid transparent; border-radius:5px;}"
                   "QScrollBar::handle:hover{background:gray;}"
                   "QScrollBar::sub-line{background:transparent;}QScrollBar::add-line{background:transparent;}");
const QString kVerticalBarStyle =
    QStringLiteral("QScrollBar{background:transparent; width: 10px;}"
                   "QScrollBar::handle{background:lightgray; border:2px solid transparent; border-radius:5px;}"
                   "QScrollBar::handle:hover{background:gray;}"
                   "QScrollBar::sub-line{background:transparent;}QScrollBar::add-line{background:transparent;}");

// The encrypted folder, walked to from the drive without following a link;
// a refusal gives one diagnostic line.
platform::EncryptedFolder walkToFolder(const QString& diskLetter)
{
    platform::EncryptedFolder folder =
        platform::openEncryptedFolder(QFile::encodeName(diskLetter).constData(), platform::FolderUse::Open);
    if (!folder)
        qDebug().noquote() << QFile::decodeName(QByteArray::fromStdString(platform::folderFaultText(folder)));
    return folder;
}

} // namespace

dCustomTableView::dCustomTableView(QWidget* parent, QString diskLetter, QString algorithms)
    : dCustomTableView(parent, std::move(diskLetter), std::move(algorithms), nullptr)
{
}

dCustomTableView::dCustomTableView(QWidget* parent, QString diskLetter, QString algorithms,
                                   std::unique_ptr<FolderListing> begun)
    : QTableView(parent)
    , diskLetter(std::move(diskLetter))
    , algorithms(std::move(algorithms))
    , m_listing(begun ? std::move(begun) : beginListing(this->diskLetter))
{
    m_encryptedFolder = platform::encryptedFolder(this->diskLetter);
    initUi();
}

QString dCustomTableView::listedFolder(const QString& diskLetter)
{
    return QDir::toNativeSeparators(platform::encryptedFolder(diskLetter));
}

std::unique_ptr<FolderListing> dCustomTableView::beginListing(const QString& diskLetter)
{
    auto listing = std::make_unique<FolderListing>(FolderListing::encryptedFolderOf(diskLetter));
    listing->beginRebuild(listedFolder(diskLetter));
    return listing;
}

dCustomTableView::~dCustomTableView()
{
    // The first listing, should it still run, posts nothing more.
    m_listing->stopBegun();
    // Both threads hear the stop first, so that a long listing ends at its next
    // entry instead of running to its end while the other is waited for.
    m_monitorThread->requestStop();
    m_fileSystemThread->requestCancel();
    m_fileSystemThread->stopWatching();
    m_fileSystemThread->quit();
    m_monitorThread->quit();
    m_fileSystemThread->wait();
    m_monitorThread->wait();
    delete m_fileSystemThread;
    m_fileSystemThread = nullptr;
    delete m_monitorThread;
    m_monitorThread = nullptr;

    delete m_decryptDlg;
    m_decryptDlg = nullptr;
    delete m_menu; // its actions are its children
    m_menu = nullptr;
    m_actionDecrypt = m_actionDelete = m_actionFlush = nullptr;
    setItemDelegate(nullptr);
    setModel(nullptr);
    delete m_model;
    m_model = nullptr;
    delete m_delegate;
    m_delegate = nullptr;
}

void dCustomTableView::initUi()
{
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A name keeps to its row's one line, cut in the middle where it is too
    // long: its start and its type both show.
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    horizontalScrollBar()->setStyleSheet(kHorizontalBarStyle);
    verticalScrollBar()->setStyleSheet(kVerticalBarStyle);

    m_model = new dCustomTableModel(nullptr, diskLetter);
    setModel(m_model);
    m_delegate = new dCustomItemDelegate(nullptr);
    setItemDelegate(m_delegate);
    setSortingEnabled(true);

    setColumnWidth(0, 1);
    hideColumn(0);
    setColumnWidth(1, 60);
    setColumnWidth(2, 150);
    setColumnWidth(3, 150);
    setColumnWidth(4, 150);

    registerFileRecordTypes();
    m_nativeFolder = listedFolder(diskLetter);

    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &dCustomTableView::slotCustomContextMenuHandled);

    m_fileSystemThread = new FileSystemThread(this, *m_listing);
    connect(m_fileSystemThread, &QThread::finished, m_fileSystemThread, &QThread::quit);
    connect(m_fileSystemThread, &FileSystemThread::updateDirectory, this, &dCustomTableView::onUpdateDirectory);

    m_monitorThread = new MonitorThread(nullptr, *m_listing);
    connect(m_monitorThread, &QThread::finished, m_monitorThread, &QThread::quit);
    connect(m_monitorThread, &MonitorThread::updateDir, this, &dCustomTableView::onUpdateDirectory2);

    // The first listing is a rebuild like the listing threads' own, begun
    // before the window was built and shown with one reset: row by row
    // insertion stalls on a large folder. A quick one is shown with the
    // window; a slow volume's does not hold the window, whose rows follow.
    QList<FileRecord> records;
    if (m_listing->takeBegun(m_nativeFolder, kFirstListingWaitMs, records))
        firstListingEnded(records);
    else
        m_listing->whenBegunEnds([this] {
            QMetaObject::invokeMethod(
                this, [this] { takeFirstListing(); }, Qt::QueuedConnection);
        });

    setFontStyle(m_font, windowFontFamily(), 10, 57);
    setFont(m_font);

    connect(this, &QAbstractItemView::clicked, this, &dCustomTableView::slotClickedCellContent);
    connect(this, &QAbstractItemView::entered, this, &dCustomTableView::slotShowToolTip);
    connect(this, &dCustomTableView::sigSelectedRow, this, &dCustomTableView::slotSelectedRow);
    connect(m_model, &dCustomTableModel::sigSort, this, &dCustomTableView::onRecordsSorted);
    connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, &dCustomTableView::onSortChosen);
}

void dCustomTableView::showRecords(const QList<FileRecord>& recordList)
{
    // A rebuild that found nothing changed sends the list it sent before:
    // the rows stand as they are, sorted or not. Its strings are those
    // already shown, so the comparison is cheap.
    if (recordList.size() == m_model->rowCount() && sameRecordTexts(recordList, m_delivered))
        return;
    m_delivered = recordList;
    // The rows keep the order that the header's arrow shows, so that they
    // do not jump under the pointer.
    const QList<FileRecord> rows = m_sortChosen
        ? dCustomTableModel::sortedRecords(recordList, horizontalHeader()->sortIndicatorSection(),
                                           horizontalHeader()->sortIndicatorOrder())
        : recordList;
    m_records = rows;
    m_model->setFileRecords(rows);
}

void dCustomTableView::onSortChosen()
{
    m_sortChosen = true;
}

void dCustomTableView::takeFirstListing()
{
    QList<FileRecord> records;
    if (!m_firstListed && m_listing->takeBegun(m_nativeFolder, 0, records))
        firstListingEnded(records);
}

void dCustomTableView::firstListingEnded(const QList<FileRecord>& records)
{
    showRecords(records);
    m_firstListed = true;
    // The threads go on from it, sharing its records and texts.
    m_fileSystemThread->watchDirectory(m_nativeFolder, m_records);
    m_monitorThread->setDirectory(m_nativeFolder, m_records);
    m_monitorThread->start(QThread::InheritPriority);
}

void dCustomTableView::rewatch()
{
    // Before the first listing has ended there is nothing to watch from: it
    // shows the folder as it finds it, and the threads start from that.
    if (!m_firstListed)
        return;
    m_fileSystemThread->rewatchDirectory(m_nativeFolder, m_records);
    m_fileSystemThread->start(QThread::InheritPriority);
}

void dCustomTableView::slotStatusValue(QString filePath, int retValue)
{
    // There is no plain copy to remove: a file from outside is read where it
    // is and stays, and one converted in place has gone already. The path,
    // when there is one, is the user's; the listing threads bring whatever
    // changed.
    Q_UNUSED(filePath);
    Q_UNUSED(retValue);
}

void dCustomTableView::onCancelPeriodicUpdateDirectory()
{
    m_monitorThread->requestStop();
    m_monitorThread->exit(-1);
    m_fileSystemThread->requestCancel();
    m_fileSystemThread->exit(-1);
}

void dCustomTableView::onUpdateDirectory(QList<FileRecord> recordList)
{
    showRecords(recordList);
}

void dCustomTableView::onUpdateDirectory2(QList<FileRecord> recordList)
{
    showRecords(recordList);
}

void dCustomTableView::onUpdateEntryptedDir(bool flag)
{
    if (flag)
        rewatch();
    else
        m_fileSystemThread->stopWatching();
}

void dCustomTableView::mousePressEvent(QMouseEvent* event)
{
    // Replaces the framework's handling: the mouse selects nothing and starts
    // no drag, and a left press acts at once.
    const QModelIndex index = indexAt(event->pos());
    if (event->button() == Qt::LeftButton) {
        if (index.isValid())
            emit clicked(index);
    } else if (event->button() == Qt::RightButton) {
        if (index.isValid()) {
            m_selectedRow = index.row();
            emit sigSelectedRow(index.row());
        } else {
            m_currentPath.clear();
            m_selectedRow = -1;
        }
    }
}

void dCustomTableView::mouseReleaseEvent(QMouseEvent*)
{
    // No second clicked() on the release.
}

void dCustomTableView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        m_currentPath.clear();
    const int oldRow = m_hoverRow;
    m_hoverRow = index.isValid() ? index.row() : -1;
    m_hoverColumn = index.isValid() ? index.column() : -1;
    if (m_hoverRow != oldRow) {
        const int columns = m_model->columnCount();
        for (int row : {oldRow, m_hoverRow}) {
            if (row < 0)
                continue;
            for (int column = 0; column < columns; ++column)
                update(m_model->index(row, column));
        }
    }
    QTableView::mouseMoveEvent(event);
}

void dCustomTableView::slotShowToolTip(QModelIndex index)
{
    if (!index.isValid() || index.row() >= m_records.size())
        return;
    m_currentPath = m_records.at(index.row()).fullPath;
    if (!m_currentPath.isEmpty())
        QToolTip::showText(QCursor::pos(), m_currentPath);
}

void dCustomTableView::slotClickedCellContent(QModelIndex index)
{
    if (!index.isValid())
        return;
    m_selectedRow = index.row();
    m_reportNotContainer = false;
    m_currentPath = index.row() < m_records.size() ? m_records.at(index.row()).fullPath : QString();
    if (!m_currentPath.isEmpty() && Function::IsNotDirectory(m_currentPath))
        decryptFile(diskLetter, m_currentPath);
}

void dCustomTableView::decryptFile(QString diskLetter, QString path)
{
    if (m_decryptDlg)
        return; // one container at a time
    // The listing's own test: a link, FIFO or device is never opened.
    const int result = containerFileTest(QDir::toNativeSeparators(path));
    if (result == CRYPT_ERR_OPEN || result == CRYPT_ERR_NOT_CONTAINER) {
        if (m_reportNotContainer) {
            msgDlgEx box(nullptr, Function::GetUiText(TextNotContainer), MsgWarning);
            box.exec();
        }
        return;
    }
    m_decryptDlg = new decryptDlg(nullptr, diskLetter, algorithms, path);
    m_decryptDlg->setModal(true);
    const QPointer<dCustomTableView> alive(this);
    const int ret = m_decryptDlg->exec();
    if (!alive)
        return; // the destructor took the dialog
    const bool done = m_decryptDlg->isDone();
    // Read: it goes now, and its worker thread with it.
    delete m_decryptDlg;
    m_decryptDlg = nullptr;
    if (ret == 0 && done)
        rewatch();
}

void dCustomTableView::replaceMenu(QMenu* menu)
{
    if (m_menu) {
        // It may still be on the stack if a menu action led here.
        m_menu->hide();
        m_menu->deleteLater();
    }
    m_menu = menu;
}

void dCustomTableView::slotCustomContextMenuHandled(QPoint pos)
{
    const QModelIndex index = indexAt(pos);
    QMenu* menu = new QMenu(this);
    if (index.isValid() && index.row() < m_records.size()) {
        m_menuEntry = m_records.at(index.row()).fullPath;
        noteMenuFolder();
        m_actionDecrypt = menu->addAction(Function::GetUiText(TextDecrypt));
        connect(m_actionDecrypt, &QAction::triggered, this, &dCustomTableView::slotActionDecryptFun);
        m_actionDelete = menu->addAction(Function::GetUiText(TextDelete));
        connect(m_actionDelete, &QAction::triggered, this, &dCustomTableView::slotActionDeleteFun);
    } else {
        m_menuEntry.clear();
        m_actionDecrypt = nullptr;
        m_actionDelete = nullptr;
    }
    m_actionFlush = menu->addAction(Function::GetUiText(TextRefresh));
    connect(m_actionFlush, &QAction::triggered, this, &dCustomTableView::slotActionFlushFun);
    replaceMenu(menu);
    menu->exec(QCursor::pos());
}

QString dCustomTableView::listedName(const QString& path) const
{
    const QString name = entryName(path);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || path != entryPath(m_nativeFolder, name))
        return QString();
    return name;
}

void dCustomTableView::noteMenuFolder()
{
    const platform::EncryptedFolder folder = walkToFolder(diskLetter);
    m_menuFolderKnown = folder.isOpen();
    m_menuFolderDevice = folder.device();
    m_menuFolderInode = folder.inode();
}

bool dCustomTableView::deleteInFolder(const QString& name)
{
    // Walked to again, never through a link, and removed relative to that
    // descriptor: a link swapped in at Quorl or encrypt since the menu
    // opened leads nowhere, and another folder put there is not the one
    // the row came from.
    const platform::EncryptedFolder folder = walkToFolder(diskLetter);
    if (!folder)
        return false;
    if (!m_menuFolderKnown || folder.device() != m_menuFolderDevice || folder.inode() != m_menuFolderInode) {
        qDebug().noquote() << QStringLiteral("delete refused: %1 is another folder than when the menu opened")
                                  .arg(QFile::decodeName(QByteArray::fromStdString(folder.where())));
        return false;
    }
    const QByteArray native = QFile::encodeName(name);
    struct stat st;
    if (!platform::statEntryAt(folder.fd(), native.constData(), st))
        return true; // gone already
    DeleteFileOrFolderAt(folder.fd(), name);
    return !platform::statEntryAt(folder.fd(), native.constData(), st);
}

void dCustomTableView::slotActionDecryptFun()
{
    if (m_selectedRow < 0 || m_menuEntry.isEmpty())
        return;
    m_reportNotContainer = true;
    decryptFile(diskLetter, m_menuEntry);
}

void dCustomTableView::slotActionDeleteFun()
{
    const QString name = listedName(m_menuEntry);
    if (m_selectedRow < 0 || name.isEmpty())
        return;
    m_fileSystemThread->stopWatching();
    // A link goes itself; its target is never touched.
    if (!deleteInFolder(name)) {
        msgDlgEx box(nullptr, Function::GetUiText(TextDeleteFailed), MsgWarning);
        box.exec();
    }
    rewatch();
}

void dCustomTableView::slotActionFlushFun()
{
    if (!m_firstListed)
        return; // the first listing is on its way
    m_fileSystemThread->startRefresh(true);
}

void dCustomTableView::slotSelectedRow(int row)
{
    m_selectedRow = row < 0 ? -1 : row;
}

void dCustomTableView::onRecordsSorted(bool bFlag, QList<FileRecord> recordList)
{
    if (bFlag)
        m_records = recordList;
}
