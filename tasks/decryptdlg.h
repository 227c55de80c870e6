#pragma once
#include "ui/common/parentdlg.h"

#include <QFont>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QThread;
class decryptWorker;

// Asks for the password and decrypts one container beside itself on a worker
// thread. exec() always returns 0; isDone() tells whether it succeeded.
class decryptDlg : public parentDlg
{
    Q_OBJECT

public:
    decryptDlg(QWidget* parent, QString diskLetter, QString algorithms, QString filePath);
    ~decryptDlg() override;

    bool isDone() const { return m_done; }
    bool isBusy() const { return m_busy; }

public slots:
    void slotBtnCloseFun();
    void slotDecryptionTask();
    void setWorkerNullptr();
    void slotDecryptResult(int nProgressValue, int nErrorCode);
    // Escape and window closes are ignored while a decryption runs, so that
    // the same container is never decrypted twice at once.
    void reject() override;

signals:
    void sigStartDecryptionWork(QString diskLetter, QString cipher, QString passWord, QString fileName);

private:
    void initUi();
    // Re-enables the inputs once the outcome is known.
    void endWork();

    QString m_diskLetter;
    QString m_cipher;
    QString m_passWord;
    QString m_filePath;
    bool m_done = false;
    bool m_busy = false; // from OK until the outcome
    QString m_chineseFamily = chineseFontFamily();
    QFont m_font;
    QLabel* m_promptLabel = nullptr;
    QLabel* m_progressLabel = nullptr;
    QLineEdit* m_pwdEdit = nullptr;
    QPushButton* m_closeButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QThread* m_workerThread = nullptr;
    decryptWorker* m_worker = nullptr;
};
