#include "mainwindow/maindlg.h"

#include "app/configvalues.h"
#include "mainwindow/dcustomtableview.h"
#include "mainwindow/folderlisting.h"
#include "mainwindow/ecustomtreeview.h"
#include "mainwindow/fileintake.h"
#include "platform/localfiles.h"
#include "platform/messagefilter.h"
#include "tasks/ecustomtablewidget.h"
#include "ui/common/geometry.h"
#include "ui/common/msgdlg.h"
#include "ui/common/settingsdlg.h"
#include "ui/common/storagemanager.h"
#include "ui/common/uitexts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

// The drop that may be taken: the framework's file list, and only as a copy,
// so that the source never deletes what it offered.
bool takeAsCopy(QDropEvent* event)
{
    if (!event->mimeData() || !event->mimeData()->hasFormat(kUriList) || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

// Tells a header that the texts and fonts of all its sections changed: it
// repaints them, and its view takes the height the new font needs (as after
// a change of the header's own font).
void headerTextsChanged(QHeaderView* header)
{
    if (header->count() <= 0)
        return;
    header->headerDataChanged(header->orientation(), 0, header->count() - 1);
    emit header->geometriesChanged();
}

void showWarning(unsigned int textIndex)
{
    msgDlgEx box(nullptr, Function::GetUiText(textIndex), MsgWarning);
    box.exec();
}

} // namespace

mainDlg::mainDlg(QWidget* parent, QString diskLetter, QString algorithms, QString passWord)
    : parentDlg(parent)
    , diskLetter(std::move(diskLetter))
    , algorithms(std::move(algorithms))
    , passWord(std::move(passWord))
{
    m_languageIndex = Function::GetLanguage();
    initUi();
}

mainDlg::~mainDlg()
{
    // The children go with the window; the task list and the folder table
    // wait for their own threads as they go.
    delete m_menu;
    m_menu = nullptr;
}

QPushButton* mainDlg::makeTitleButton(const QString& image, const QString& extraStyle, unsigned int tooltip, int x)
{
    const QString base = QStringLiteral(":/res/pwd/") + image;
    QPushButton* button = newPictureButton(this, QString(), pictureButtonStyle(base, extraStyle + QLatin1Char(';')));
    button->resize(imageSize(base + QStringLiteral("0.png")));
    button->setToolTip(Function::GetUiText(tooltip));
    button->move(x, percentOf(m_backgroundSize.height(), 1));
    return button;
}

void mainDlg::initUi()
{
    // The folder's entries are read while the window is built.
    auto firstListing = dCustomTableView::beginListing(diskLetter);
    // In this order: a step may place its widgets by those made before it (the
    // splitter below the task list), and the children stack as they are made.
    setUpWindow();
    buildTitleButtons();
    buildTitleLabel();
    buildTaskList();
    buildTree();
    buildFolderTable(std::move(firstListing));
    buildSplitter();
    connectPanes();
    allowShellDrops();
}

void mainDlg::setUpWindow()
{
    m_backgroundSize = QPixmap(QStringLiteral(":/res/main/mainBkg.png")).size();
    setStyleSheet(QStringLiteral("QDialog{background-image:url(:/res/main/mainBkg.png);border-radius:5px;}"));
    resize(m_backgroundSize);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
}

void mainDlg::buildTitleButtons()
{
    const int rowRight = percentOf(m_backgroundSize.width(), 99);
    m_closeButton =
        makeTitleButton(QStringLiteral("btnBigClose"), QStringLiteral("border-radius:0px"), TextClose, rowRight - 29);
    m_minButton =
        makeTitleButton(QStringLiteral("btnBigMin"), QStringLiteral("color:#003DA6"), TextMinimize, rowRight - 58);
    m_settingsButton = makeTitleButton(QStringLiteral("btnBigSetting"), QStringLiteral("color:#003DA6"), TextSettingTip,
                                       rowRight - 87);
    connect(m_closeButton, &QPushButton::clicked, this, &mainDlg::slotBtnCloseFun);
    connect(m_minButton, &QPushButton::clicked, this, &mainDlg::slotShowMinimized);
    connect(m_settingsButton, &QPushButton::clicked, this, &mainDlg::slotShowSettingsDlg);
}

void mainDlg::buildTitleLabel()
{
    m_titleLabel = new QLabel(this);
    m_titleLabel->setStyleSheet(labelStyle());
    m_titleLabel->setAlignment(Qt::AlignLeft);
    m_titleLabel->move(percentOf(m_backgroundSize.width(), 17), percentOf(m_backgroundSize.height(), 4.5));
    updateTitleLabel();
}

void mainDlg::buildTaskList()
{
    const int w = m_backgroundSize.width();
    const int h = m_backgroundSize.height();
    m_taskList = new eCustomTableWidget(this, w, h);
    m_taskList->setStyleSheet(QStringLiteral("border:1px solid #003DA6; border-radius: 1px;"));
    m_taskList->resize(percentOf(w, 90), percentOf(h, 45));
    m_taskList->move(percentOf(w, 5), percentOf(h, 10));
    m_taskList->setContextMenuPolicy(Qt::CustomContextMenu);
}

void mainDlg::buildTree()
{
    m_treeView = new eCustomTreeView(this, diskLetter);
    m_treeView->setStyleSheet(
        QStringLiteral("border-left:1px solid #003DA6;border-bottom:1px solid #003DA6; border-radius: 1px;"));
    m_treeView->setColumnWidth(0, 180);
    m_treeView->setSortingEnabled(true);
    m_treeView->setDragDropMode(QAbstractItemView::DragDrop);
    m_treeView->setDefaultDropAction(Qt::MoveAction);
}

void mainDlg::buildFolderTable(std::unique_ptr<FolderListing> firstListing)
{
    m_folderTable = new dCustomTableView(this, diskLetter, algorithms, std::move(firstListing));
    m_folderTable->setStyleSheet(QStringLiteral("border-left:1px solid #003DA6;border-right:0.5px solid "
                                                "#003DA6;border-bottom:1px solid #003DA6; border-radius: 1px;"));
}

void mainDlg::buildSplitter()
{
    const int w = m_backgroundSize.width();
    const int h = m_backgroundSize.height();
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->resize(percentOf(w, 90), percentOf(h, 42));
    m_splitter->move(percentOf(w, 5), m_taskList->height() + percentOf(h, 10));
    m_splitter->setStyleSheet(QStringLiteral("QSplitter::handle{background-color: #003DA6;}"));
    m_splitter->setHandleWidth(1);
    m_splitter->setFrameShadow(QFrame::Raised);
    m_splitter->addWidget(m_treeView);
    m_splitter->addWidget(m_folderTable);
    m_splitter->setSizes({350, 600});
    m_splitter->setCollapsible(0, false);
    m_splitter->setCollapsible(1, false);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 9);
}

void mainDlg::connectPanes()
{
    connect(m_taskList, &QWidget::customContextMenuRequested, this, &mainDlg::slotCustomContextMenuRequested);
    connect(m_taskList, &eCustomTableWidget::sigSyncEncryptedStatus, this, &mainDlg::slotSyncEncryptedStatus);
    connect(this, &mainDlg::sigStartEncryptionTask, m_taskList, &eCustomTableWidget::startEncryptionTask);
    connect(this, &mainDlg::sigCanncelEncryptionTask, m_taskList, &eCustomTableWidget::slotCancelEncryptionTask);
    connect(m_taskList, &eCustomTableWidget::sigSyncEncryptedStatus, m_folderTable,
            &dCustomTableView::onUpdateEntryptedDir);
    connect(m_taskList, &eCustomTableWidget::sigStatusValue, m_folderTable, &dCustomTableView::slotStatusValue);
    connect(this, &mainDlg::sigCanncelEncryptionTask, m_folderTable,
            &dCustomTableView::onCancelPeriodicUpdateDirectory);
}

void mainDlg::allowShellDrops()
{
    setAcceptDrops(true);
    // The drops of other programs and the storage manager's message.
    for (unsigned int message : {0x0233u, 0x004Au, 0x0049u})
        ChangeWndMessageFilterOk(effectiveWinId(), message);
}

bool mainDlg::ChangeWndMessageFilterOk(quintptr windowId, unsigned int message)
{
    return platform::allowWindowMessage(windowId, message);
}

void mainDlg::updateTitleLabel()
{
    const int language = Function::GetLanguage();
    m_titleLabel->setText(Function::GetUiText(TextTitle));
    setFontStyle(m_titleFont, windowFontFamily(), 12, QFont::Medium);
    m_titleLabel->setFont(m_titleFont);
    m_titleLabel->resize(percentOf(m_backgroundSize.width(), language == LanguageEnglish ? 60 : 28),
                         percentOf(m_backgroundSize.height(), 20));
    if (m_closeButton) {
        m_closeButton->setToolTip(Function::GetUiText(TextClose));
        m_minButton->setToolTip(Function::GetUiText(TextMinimize));
        m_settingsButton->setToolTip(
            Function::GetUiText(m_settingsButton->isEnabled() ? TextSettingTip : TextDecryptingNoSettings));
    }
}

void mainDlg::notifyStorageManager()
{
    ::notifyStorageManager(this);
}

bool mainDlg::isBusy() const
{
    return m_taskList->isEncrypting();
}

void mainDlg::slotShowMinimized()
{
    showMinimizedAndUpdate(this);
}

void mainDlg::slotShowSettingsDlg()
{
    if (isBusy()) {
        showWarning(TextDecryptingNoSettings);
        return;
    }
    settingsDlg dialog(nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return;
    applySettings(dialog.languageIndex, dialog.cipherIndex);
}

void mainDlg::applySettings(int languageIndex, int cipherIndex)
{
    m_languageIndex = languageIndex;
    if (cipherIndex == 0 || cipherIndex == 1)
        algorithms = cipherNameForIndex(cipherIndex);
    Function::SetLanguage(m_languageIndex);
    updateTitleLabel();
    // The headers fetch their texts when they paint, and nothing else
    // repaints them now.
    headerTextsChanged(m_treeView->header());
    headerTextsChanged(m_folderTable->horizontalHeader());
    if (!m_languageConnected) {
        connect(this, &mainDlg::sigChangeALanguage, m_taskList, &eCustomTableWidget::slotChangeALanguage);
        m_languageConnected = true;
    }
    emit sigChangeALanguage(m_languageIndex);
}

void mainDlg::slotSyncEncryptedStatus(bool bFlag)
{
    m_settingsButton->setToolTip(Function::GetUiText(bFlag ? TextSettingTip : TextDecryptingNoSettings));
    m_settingsButton->setEnabled(bFlag);
    m_settingsButton->repaint();
}

void mainDlg::addActPast()
{
    m_actionPaste = new QAction(Function::GetUiText(TextPaste), m_menu);
    // A file manager's copy offers file URLs and often no text at all.
    m_actionPaste->setEnabled(!platform::localFilesFromMime(QApplication::clipboard()->mimeData()).isEmpty());
    connect(m_actionPaste, &QAction::triggered, this, &mainDlg::slotActionActPast);
    m_menu->addAction(m_actionPaste);
}

void mainDlg::slotCustomContextMenuRequested(QPoint)
{
    if (m_menu) {
        m_menu->deleteLater();
        m_menu = nullptr;
        m_actionPaste = nullptr;
    }
    m_menu = new QMenu(this);
    addActPast();
    m_menu->addSeparator();
    m_menu->exec(QCursor::pos());
}

void mainDlg::slotActionActPast()
{
    // Read again now: the clipboard may have changed while the menu was open.
    const QStringList entries = platform::fileEntriesFromMime(QApplication::clipboard()->mimeData());
    if (entries.isEmpty()) {
        if (m_actionPaste)
            m_actionPaste->setEnabled(false);
        return;
    }
    takeFiles(entries);
}

void mainDlg::clearDropFiles()
{
    dropFile.clear();
}

void mainDlg::takeFiles(const QStringList& entries)
{
    clearDropFiles();
    dropFile = acceptedIntakePaths(entries, [](unsigned int textIndex, const QString&) { showWarning(textIndex); });
    // Closed while a box was open: nobody would see the task.
    if (!dropFile.isEmpty() && !m_closeConfirmed)
        emit sigStartEncryptionTask(diskLetter, algorithms, passWord, dropFile);
}

void mainDlg::dragEnterEvent(QDragEnterEvent* event)
{
    takeAsCopy(event);
}

void mainDlg::dragMoveEvent(QDragMoveEvent* event)
{
    takeAsCopy(event);
}

void mainDlg::dropEvent(QDropEvent* event)
{
    if (!takeAsCopy(event))
        return;
    takeFiles(platform::fileEntriesFromMime(event->mimeData()));
}

bool mainDlg::confirmClose()
{
    if (m_closeConfirmed)
        return true;
    // A second close while the question is open is the same close.
    if (m_askingToClose)
        return false;
    if (isBusy()) {
        m_askingToClose = true;
        msgDlgEx box(nullptr, Function::GetUiText(TextCloseWhileEncrypting), MsgWarning);
        const int answer = box.exec();
        m_askingToClose = false;
        if (answer != MSG_OK)
            return false;
    }
    m_closeConfirmed = true;
    m_taskList->stopAllThreads();
    m_folderTable->onCancelPeriodicUpdateDirectory();
    return true;
}

void mainDlg::slotBtnCloseFun()
{
    if (confirmClose())
        close();
}

void mainDlg::reject()
{
    // Reached from QDialog::closeEvent once the close is confirmed.
    if (m_closeConfirmed)
        QDialog::reject();
    else
        slotBtnCloseFun();
}

void mainDlg::closeEvent(QCloseEvent* event)
{
    if (!isVisible()) {
        QDialog::closeEvent(event);
        return;
    }
    if (!confirmClose()) {
        event->ignore();
        return;
    }
    notifyStorageManager();
    QDialog::closeEvent(event);
    if (event->isAccepted())
        emit sigCanncelEncryptionTask();
}

void mainDlg::showEvent(QShowEvent* event)
{
    m_closeConfirmed = false;
    parentDlg::showEvent(event);
}
