#pragma once
#include "mainwindow/filerecord.h"
#include "ui/common/windowlook.h"

#include <QFont>
#include <QList>
#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QTableView>
#include <memory>
#include <sys/types.h>

class QAction;
class QMenu;
class FileSystemThread;
class FolderListing;
class MonitorThread;
class dCustomItemDelegate;
class dCustomTableModel;
class decryptDlg;

// The live table of the drive's encrypted folder. A press on a container
// decrypts it; the context menu decrypts, deletes or refreshes.
class dCustomTableView : public QTableView
{
    Q_OBJECT

public:
    dCustomTableView(QWidget* parent, QString diskLetter, QString algorithms);
    // begun: from beginListing(diskLetter), its rebuild taken as the first
    // listing; the table keeps it as its own.
    dCustomTableView(QWidget* parent, QString diskLetter, QString algorithms, std::unique_ptr<FolderListing> begun);
    // Stops and waits for both listing threads before anything else goes.
    ~dCustomTableView() override;

    void decryptFile(QString diskLetter, QString path);

    // The folder the table of the drive lists, as its listings name it.
    static QString listedFolder(const QString& diskLetter);
    // The listing of the drive's encrypted folder, its first rebuild begun
    // on a thread of its own.
    static std::unique_ptr<FolderListing> beginListing(const QString& diskLetter);
    // How long the window waits for the first listing before it shows
    // without its rows; they follow when the listing ends.
    static constexpr int kFirstListingWaitMs = 500;
    // The first listing has ended and the listing threads run.
    bool firstListed() const { return m_firstListed; }

    // The cell under the pointer, -1 over none; the delegate reads them.
    int hoverRow() const { return m_hoverRow; }
    int hoverColumn() const { return m_hoverColumn; }
    const QList<FileRecord>& records() const { return m_records; }
    int selectedRow() const { return m_selectedRow; }
    QString currentPath() const { return m_currentPath; }

signals:
    void sigSelectedRow(int row);

public slots:
    void slotStatusValue(QString filePath, int retValue);
    void onCancelPeriodicUpdateDirectory();
    void onUpdateDirectory(QList<FileRecord> recordList);
    void onUpdateDirectory2(QList<FileRecord> recordList);
    void onUpdateEntryptedDir(bool flag);
    void slotActionDecryptFun();
    void slotActionDeleteFun();
    void slotActionFlushFun();
    void slotCustomContextMenuHandled(QPoint pos);
    void slotClickedCellContent(QModelIndex index);
    void slotShowToolTip(QModelIndex index);
    void slotSelectedRow(int row);
    void onRecordsSorted(bool bFlag, QList<FileRecord> recordList);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void initUi();
    // A list from the listing: shown in the order the header's sort gives it,
    // once the user has chosen one; as it comes otherwise.
    void showRecords(const QList<FileRecord>& recordList);
    void onSortChosen();
    // The first listing's rows shown; then the listing threads start from
    // them.
    void takeFirstListing();
    void firstListingEnded(const QList<FileRecord>& records);
    void rewatch();
    void replaceMenu(QMenu* menu);
    // The name of a path the listing formed in the encrypted folder; empty
    // for any other path.
    QString listedName(const QString& path) const;
    // Which folder the menu's row stands in, to know it again at Delete.
    void noteMenuFolder();
    // Removes name from that folder; false when it stays or the folder is
    // no longer reached as it was.
    bool deleteInFolder(const QString& name);

    QString diskLetter;
    QString algorithms;
    QString m_encryptedFolder;
    QFont m_font;
    QList<FileRecord> m_records;
    QList<FileRecord> m_delivered; // the last list of the listing threads, as it came
    bool m_sortChosen = false;     // a header click chose a sort
    QString m_currentPath;
    decryptDlg* m_decryptDlg = nullptr;
    dCustomTableModel* m_model = nullptr;
    QMenu* m_menu = nullptr; // the row menu or the empty-area menu, whichever came last
    QAction* m_actionDecrypt = nullptr;
    QAction* m_actionDelete = nullptr;
    QAction* m_actionFlush = nullptr;
    // The entry a right click hit, taken at the click: lists that arrive while
    // the menu is open move the rows.
    QString m_menuEntry;
    bool m_menuFolderKnown = false;
    dev_t m_menuFolderDevice = 0;
    ino_t m_menuFolderInode = 0;
    int m_selectedRow = -1;
    int m_hoverRow = -1;
    int m_hoverColumn = -1;
    bool m_reportNotContainer = false;
    bool m_firstListed = false;
    dCustomItemDelegate* m_delegate = nullptr;
    QString m_nativeFolder;
    // Both threads ask it to look; it goes after them.
    std::unique_ptr<FolderListing> m_listing;
    FileSystemThread* m_fileSystemThread = nullptr;
    MonitorThread* m_monitorThread = nullptr;
};
