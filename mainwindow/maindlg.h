#pragma once
#include "ui/common/parentdlg.h"

#include <QFont>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class dCustomTableView;
class eCustomTableWidget;
class eCustomTreeView;
class FolderListing;

// The window the user works in once the password is accepted: takes files
// by drop or paste and hands them to the task list, shows the file-system
// tree and the encrypted folder, and stops every thread when it closes.
class mainDlg : public parentDlg
{
    Q_OBJECT

public:
    mainDlg(QWidget* parent, QString diskLetter, QString algorithms, QString passWord);
    ~mainDlg() override;

    void notifyStorageManager();
    void updateTitleLabel();
    // What an accepted settings dialog changes: language and cipher.
    void applySettings(int languageIndex, int cipherIndex);
    void clearDropFiles();

    // The cipher name new files are encrypted with.
    QString cipherName() const { return algorithms; }
    eCustomTableWidget* taskList() const { return m_taskList; }
    eCustomTreeView* treeView() const { return m_treeView; }
    dCustomTableView* folderTable() const { return m_folderTable; }
    QPushButton* closeButton() const { return m_closeButton; }
    QPushButton* minimizeButton() const { return m_minButton; }
    QPushButton* settingsButton() const { return m_settingsButton; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QSplitter* splitter() const { return m_splitter; }

signals:
    void sigChangeALanguage(int index);
    void sigStartEncryptionTask(QString diskLetter, QString algorithms, QString passWord, QVector<QString> dropFile);
    void sigCanncelEncryptionTask();

public slots:
    void slotBtnCloseFun();
    void slotShowMinimized();
    void slotShowSettingsDlg();
    void slotCustomContextMenuRequested(QPoint pos);
    void slotActionActPast();
    void slotSyncEncryptedStatus(bool bFlag);
    // Escape takes the close button's road.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void initUi();
    // The steps of initUi, in its order.
    void setUpWindow();
    void buildTitleButtons();
    void buildTitleLabel();
    void buildTaskList();
    void buildTree();
    void buildFolderTable(std::unique_ptr<FolderListing> firstListing);
    void buildSplitter();
    void connectPanes();
    void allowShellDrops();
    QPushButton* makeTitleButton(const QString& image, const QString& extraStyle, unsigned int tooltip, int x);
    bool ChangeWndMessageFilterOk(quintptr windowId, unsigned int message);
    void addActPast();
    bool isBusy() const;
    // Asks while a task runs; once confirmed, stops the threads and answers
    // true without asking again.
    bool confirmClose();
    // Hands the entries that pass the intake checks to the task list.
    void takeFiles(const QStringList& entries);

    QFont m_titleFont;
    int m_languageIndex = 0;
    QString diskLetter;
    QString algorithms;
    QString passWord;
    eCustomTreeView* m_treeView = nullptr;
    dCustomTableView* m_folderTable = nullptr;
    eCustomTableWidget* m_taskList = nullptr;
    QPushButton* m_minButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QPushButton* m_settingsButton = nullptr;
    QLabel* m_titleLabel = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_actionPaste = nullptr;
    QVector<QString> dropFile;
    QSplitter* m_splitter = nullptr;
    QSize m_backgroundSize; // the window's size, that of its background image
    bool m_languageConnected = false;
    bool m_closeConfirmed = false;
    bool m_askingToClose = false;
};
