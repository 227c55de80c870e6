#pragma once
#include "ui/common/windowlook.h"
#include <QFont>
#include <QString>
#include <QTableWidget>
#include <QVector>

#include <functional>
#include <vector>

class QProgressBar;
class QTableWidgetItem;
class eCustomItemDelegate;
class subThread;

// The encryption task list: one row and one encryption thread per file
// of a request (at most ten), under a fixed banner that covers the header.
class eCustomTableWidget : public QTableWidget
{
    Q_OBJECT

public:
    eCustomTableWidget(QWidget* parent, int parentWidth, int parentHeight);
    ~eCustomTableWidget() override;

    // Asks every thread to stop; does not wait.
    void stopAllThreads();
    // True while any thread of the task still runs: from its start until its
    // end has reached this list.
    bool isEncrypting() const;
    void updateOverlayGeometry();

    // The UI text a failure report shows in its message box.
    static unsigned int failureTextIndex(int nCode, int nError);

    // Called with each new thread before it starts (benchmarks, tests).
    using ThreadPreparer = std::function<void(subThread*)>;
    void setThreadPreparer(ThreadPreparer preparer) { m_threadPreparer = std::move(preparer); }

signals:
    // false when a task starts; true after each outcome and each thread's end.
    void sigSyncEncryptedStatus(bool bFlag);
    void sigStatusValue(QString filePath, int retValue);

public slots:
    void startEncryptionTask(QString diskLetter, QString algorithms, QString passWord, QVector<QString> dropFile);
    void slotCancelEncryptionTask();
    void slotChangeALanguage(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    enum class RowState { Calculating, Encrypting, Succeeded, Failed };
    struct Row
    {
        QTableWidgetItem* nameItem = nullptr;
        QProgressBar* progressBar = nullptr;
        QTableWidgetItem* statusItem = nullptr;
        QTableWidgetItem* timeItem = nullptr;
        subThread* thread = nullptr;
        bool running = false; // started, and its end has not reached the list
        RowState state = RowState::Calculating;
    };

    void initUi();
    void buildRow(int row, const QString& path, const QString& family);
    void startThread(int row, const QString& diskLetter, const QString& algorithms, const QString& passWord);
    bool anyThreadRunning() const;
    void deleteThreads(bool cancelFirst);
    // A signal of row's thread of the given task, and not a stale one of an
    // earlier task.
    bool isFromCurrentTask(int row, quint64 task) const;
    const QFont& workingFont(const QString& family, int pointSize);
    void setRowState(Row& row, RowState state);
    void stampTime(Row& row);
    void showWarning(unsigned int textIndex);

    void slotWorkValue(int row, quint64 task, int nCode, int nError);
    void slotStatusValue(int row, quint64 task, const QString& filePath, int retValue);
    void rleaseThread(int row, quint64 task);

    int m_parentWidth;
    int m_parentHeight;
    int m_fileCount = 0;
    QFont m_font;
    eCustomItemDelegate* m_bannerDelegate = nullptr;
    QTableWidget* m_bannerTable = nullptr;
    std::vector<Row> m_rows;
    // Set once the owner stops every thread: a cancelled task is no failure.
    bool m_stopped = false;
    QVector<QString> m_fileList;
    quint64 m_task = 0; // counts accepted requests: signals carry theirs
    ThreadPreparer m_threadPreparer;
};
