#include "tasks/ecustomtablewidget.h"

#include "engine/conversion.h"
#include "platform/encryptedfolder.h"
#include "tasks/ecustomitemdelegate.h"
#include "tasks/subthread.h"
#include "ui/common/geometry.h"
#include "ui/common/msgdlg.h"
#include "ui/common/parentdlg.h"
#include "ui/common/uitexts.h"

#include <QDateTime>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QScrollBar>
#include <QTableWidgetItem>

namespace {

constexpr int kMaxFilesPerTask = 10;
constexpr int kRowHeight = 45;
constexpr int kBannerRowHeight = 20;
constexpr int kColumnWidths[] = {150, 300, 100, 150};

const QString kBarStyle = QStringLiteral("QProgressBar{border:none;border-radius:5px;text-align:center;color:white;}"
                                         "QProgressBar::chunk{background-color:#003DA6;width:20px;}");
const QString kFailedBarStyle =
    QStringLiteral("QProgressBar{background-color:#F41435;border:none;text-align:center;color:white;}"
                   "QProgressBar::chunk{background-color:#F41435;width:20px;}");

QIcon fileIcon(const QString& path)
{
    static const QFileIconProvider provider;
    return provider.icon(QFileInfo(path));
}

QString currentTimeText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

eCustomTableWidget::eCustomTableWidget(QWidget* parent, int parentWidth, int parentHeight)
    : QTableWidget(parent)
    , m_parentWidth(parentWidth)
    , m_parentHeight(parentHeight)
{
    initUi();
    clear();
    setColumnCount(4);
    resize(percentOf(m_parentWidth, 90), percentOf(m_parentHeight, 45));
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    horizontalHeader()->show();
    horizontalHeader()->setFixedHeight(m_bannerTable->rowHeight(1) + m_bannerTable->rowHeight(0));
    verticalHeader()->hide();
    setShowGrid(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    horizontalHeader()->setStretchLastSection(true);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    updateOverlayGeometry();
}

eCustomTableWidget::~eCustomTableWidget()
{
    delete m_bannerTable;
    m_bannerTable = nullptr;
    delete m_bannerDelegate;
    m_bannerDelegate = nullptr;
    deleteThreads(true);
}

void eCustomTableWidget::initUi()
{
    m_bannerTable = new QTableWidget(this);
    m_bannerTable->resize(percentOf(m_parentWidth, 90), percentOf(m_parentHeight, 45));
    m_bannerTable->setStyleSheet(QStringLiteral("QTableWidget{background-color:white; border:1px solid white;}"));
    m_bannerTable->setContextMenuPolicy(Qt::CustomContextMenu);
    m_bannerTable->horizontalHeader()->hide();
    m_bannerTable->verticalHeader()->hide();
    m_bannerTable->setShowGrid(false);
    m_bannerTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_bannerTable->horizontalHeader()->setStretchLastSection(true);
    m_bannerTable->setFocusPolicy(Qt::NoFocus);
    m_bannerTable->setFrameShape(QFrame::NoFrame);
    m_bannerTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_bannerTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_bannerTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    m_bannerDelegate = new eCustomItemDelegate(0, nullptr);
    m_bannerTable->setItemDelegate(m_bannerDelegate);
    viewport()->stackUnder(m_bannerTable);

    m_bannerTable->setColumnCount(4);
    m_bannerTable->setRowCount(2);
    // The style's own minimum would make the rows taller than the header.
    m_bannerTable->verticalHeader()->setMinimumSectionSize(kBannerRowHeight);
    m_bannerTable->setRowHeight(0, kBannerRowHeight);
    m_bannerTable->setRowHeight(1, kBannerRowHeight);
    m_bannerTable->setSpan(0, 0, 2, 4);

    const QString family = windowFontFamily();
    m_bannerTable->setFont(workingFont(family, 13));
    m_bannerTable->setItem(0, 0, new QTableWidgetItem(Function::GetUiText(TextDropHere)));

    connect(m_bannerTable->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(), &QScrollBar::setValue);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_bannerTable->verticalScrollBar(), &QScrollBar::setValue);
    updateOverlayGeometry();
}

const QFont& eCustomTableWidget::workingFont(const QString& family, int pointSize)
{
    setFontStyle(m_font, family, pointSize, QFont::Medium);
    return m_font;
}

void eCustomTableWidget::updateOverlayGeometry()
{
    if (!m_bannerTable)
        return;
    m_bannerTable->setGeometry(frameWidth(), frameWidth(), viewport()->width(), horizontalHeader()->height());
}

void eCustomTableWidget::resizeEvent(QResizeEvent* event)
{
    QTableWidget::resizeEvent(event);
    updateOverlayGeometry();
}

void eCustomTableWidget::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // Row 0 would scroll under the banner.
    if (index.row() > 0)
        QTableWidget::scrollTo(index, hint);
}

QModelIndex eCustomTableWidget::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex result = QTableWidget::moveCursor(cursorAction, modifiers);
    if (cursorAction == MoveUp && result.row() > 0) {
        const int top = visualRect(result).top();
        if (top < m_bannerTable->rowHeight(1)) {
            QScrollBar* bar = verticalScrollBar();
            bar->setValue(bar->value() + top - m_bannerTable->rowHeight(0) - m_bannerTable->rowHeight(1));
        }
    }
    return result;
}

bool eCustomTableWidget::anyThreadRunning() const
{
    for (const Row& row : m_rows) {
        if (row.running || (row.thread && row.thread->isRunning()))
            return true;
    }
    return false;
}

bool eCustomTableWidget::isEncrypting() const
{
    return anyThreadRunning();
}

void eCustomTableWidget::deleteThreads(bool cancelFirst)
{
    for (Row& row : m_rows) {
        if (!row.thread)
            continue;
        if (cancelFirst && row.thread->isRunning())
            row.thread->cancelWork();
        row.thread->requestQuit();
        row.thread->quit();
        row.thread->wait();
        delete row.thread;
        row.thread = nullptr;
        row.running = false;
    }
}

void eCustomTableWidget::startEncryptionTask(QString diskLetter, QString algorithms, QString passWord,
                                             QVector<QString> dropFile)
{
    if (dropFile.size() > kMaxFilesPerTask) {
        showWarning(TextTooManyFiles);
        return;
    }
    if (anyThreadRunning()) {
        showWarning(TextEncryptingWait);
        return;
    }
    if (dropFile.isEmpty())
        return;

    m_fileList = dropFile;
    m_fileCount = m_fileList.size();
    deleteThreads(false);
    ++m_task;
    emit sigSyncEncryptedStatus(false);

    m_rows.resize(static_cast<std::size_t>(m_fileCount));
    const QString family = windowFontFamily();
    for (int i = 0; i < m_fileCount; ++i) {
        buildRow(i, m_fileList.at(i), family);
        startThread(i, diskLetter, algorithms, passWord);
    }
}

void eCustomTableWidget::buildRow(int i, const QString& path, const QString& family)
{
    Row& row = m_rows[static_cast<std::size_t>(i)];
    row = Row();

    row.nameItem = new QTableWidgetItem(0);
    row.nameItem->setData(Qt::DecorationRole, fileIcon(path));
    row.nameItem->setData(Qt::FontRole, workingFont(family, 13));
    row.nameItem->setData(Qt::DisplayRole, path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));

    row.progressBar = new QProgressBar(this);
    row.progressBar->setStyleSheet(kBarStyle);
    row.progressBar->setFont(workingFont(family, 10));
    row.progressBar->setMinimum(0);
    row.progressBar->setMaximum(100);
    row.progressBar->setAlignment(Qt::AlignCenter);
    row.progressBar->setValue(0);

    row.statusItem = new QTableWidgetItem;
    row.statusItem->setData(Qt::FontRole, workingFont(family, 13));
    row.statusItem->setData(Qt::DisplayRole, Function::GetUiText(TextCalculatingSize));
    row.statusItem->setData(Qt::TextAlignmentRole, static_cast<int>(Qt::AlignCenter));

    row.timeItem = new QTableWidgetItem;
    row.timeItem->setData(Qt::FontRole, workingFont(family, 13));

    removeRow(i);
    insertRow(i);
    setItem(i, 0, row.nameItem);
    auto* holder = new QWidget;
    holder->setAttribute(Qt::WA_TranslucentBackground);
    holder->setWindowFlags(Qt::FramelessWindowHint);
    auto* layout = new QHBoxLayout(holder);
    layout->addWidget(row.progressBar);
    layout->setContentsMargins(15, 15, 15, 15);
    setCellWidget(i, 1, holder);
    setItem(i, 2, row.statusItem);
    setItem(i, 3, row.timeItem);

    setRowCount(i + 1);
    setRowHeight(i, kRowHeight);
    for (int column = 0; column < 4; ++column)
        setColumnWidth(column, kColumnWidths[column]);
}

void eCustomTableWidget::startThread(int i, const QString& diskLetter, const QString& algorithms,
                                     const QString& passWord)
{
    auto* thread = new subThread(this, diskLetter, algorithms, passWord, m_fileList.at(i));
    Row& row = m_rows[static_cast<std::size_t>(i)];
    row.thread = thread;
    // Each thread speaks to its own row, and only while its task is current.
    const quint64 task = m_task;
    connect(thread, &subThread::sigStatusValue, this,
            [this, i, task](const QString& filePath, int retValue) { slotStatusValue(i, task, filePath, retValue); });
    connect(thread, &subThread::sigWorkValue, this,
            [this, i, task](int nCode, int nError) { slotWorkValue(i, task, nCode, nError); });
    // The framework's own end signal comes on every way out of the thread,
    // and after all of its reports.
    connect(thread, &QThread::finished, this, [this, i, task] { rleaseThread(i, task); });
    if (m_threadPreparer)
        m_threadPreparer(thread);
    row.running = true;
    thread->start(QThread::InheritPriority);
}

bool eCustomTableWidget::isFromCurrentTask(int row, quint64 task) const
{
    return task == m_task && row >= 0 && row < static_cast<int>(m_rows.size());
}

void eCustomTableWidget::setRowState(Row& row, RowState state)
{
    static const unsigned int texts[] = {TextCalculatingSize, TextEncrypting, TextEncryptSucceeded, TextEncryptFailed};
    row.state = state;
    if (row.statusItem)
        row.statusItem->setData(Qt::DisplayRole, Function::GetUiText(texts[static_cast<int>(state)]));
}

void eCustomTableWidget::stampTime(Row& row)
{
    if (row.timeItem)
        row.timeItem->setData(Qt::DisplayRole, currentTimeText());
}

void eCustomTableWidget::slotWorkValue(int row, quint64 task, int nCode, int nError)
{
    if (!isFromCurrentTask(row, task))
        return;
    Row& r = m_rows[static_cast<std::size_t>(row)];
    if (nCode >= 0 && nError <= 0) {
        // Success is told only once the container stands (slotStatusValue).
        if (r.progressBar)
            r.progressBar->setValue(nCode);
        if (r.state != RowState::Failed)
            setRowState(r, RowState::Encrypting);
        stampTime(r);
        return;
    }
    if (r.progressBar) {
        r.progressBar->setValue(0);
        r.progressBar->setStyleSheet(kFailedBarStyle);
    }
    setRowState(r, RowState::Failed);
    stampTime(r);
    emit sigSyncEncryptedStatus(true);
    if (m_stopped)
        return;
    // Last: the box runs its own event loop, in which anything may happen.
    // A walk that found the drive pulled says why the request was refused.
    const bool driveGone = nCode == CopyBadRequest && nError == 0 && platform::driveGone();
    showWarning(driveGone ? unsigned(TextDriveGone) : failureTextIndex(nCode, nError));
}

void eCustomTableWidget::slotStatusValue(int row, quint64 task, const QString& filePath, int retValue)
{
    if (!isFromCurrentTask(row, task))
        return;
    if (retValue == 0) {
        Row& r = m_rows[static_cast<std::size_t>(row)];
        if (r.progressBar)
            r.progressBar->setValue(100);
        setRowState(r, RowState::Succeeded);
        stampTime(r);
    }
    emit sigStatusValue(filePath, retValue);
    emit sigSyncEncryptedStatus(true);
}

void eCustomTableWidget::rleaseThread(int row, quint64 task)
{
    if (!isFromCurrentTask(row, task))
        return;
    Row& r = m_rows[static_cast<std::size_t>(row)];
    r.running = false;
    emit sigSyncEncryptedStatus(true);
}

unsigned int eCustomTableWidget::failureTextIndex(int nCode, int nError)
{
    if (nError == 0) {
        switch (nCode) {
        case CopyTooLarge:
            return TextFileTooLarge;
        case CopyNameTaken:
            return TextSourceExists;
        case CopyBadRequest:
        case CopyNoRoom:
        case CopyFailed:
            return TextEncryptFailed;
        default:
            break;
        }
    }
    switch (nError) {
    case CRYPT_ERR_READ:
        return TextReadFailed;
    case CRYPT_ERR_OPEN:
        return TextOpenFailed;
    case CRYPT_ERR_TARGET_EXISTS:
        return TextDestinationExists;
    default:
        return TextEncryptFailed;
    }
}

void eCustomTableWidget::showWarning(unsigned int textIndex)
{
    const QString text =
        textIndex < kUiTextCount ? Function::GetUiText(textIndex) : Function::GetExtraText(textIndex, g_Language);
    msgDlgEx box(nullptr, text, MsgWarning);
    box.exec();
}

void eCustomTableWidget::slotCancelEncryptionTask()
{
    for (Row& row : m_rows) {
        if (row.thread)
            row.thread->cancelWork();
    }
}

void eCustomTableWidget::stopAllThreads()
{
    m_stopped = true;
    for (Row& row : m_rows) {
        if (row.thread) {
            row.thread->m_bUserStop = true;
            row.thread->cancelWork();
        }
    }
}

void eCustomTableWidget::slotChangeALanguage(int index)
{
    Function::SetLanguage(index);
    const QString family = windowFontFamily();
    auto* banner = new QTableWidgetItem;
    banner->setData(Qt::FontRole, workingFont(family, 13));
    banner->setData(Qt::DisplayRole, Function::GetUiText(TextDropHere));
    m_bannerTable->setItem(0, 0, banner);
    // Each row from its own state: a failed row stays failed in every language.
    for (Row& row : m_rows) {
        if (!row.statusItem)
            continue;
        row.statusItem->setData(Qt::FontRole, workingFont(family, 11));
        setRowState(row, row.state);
    }
}
