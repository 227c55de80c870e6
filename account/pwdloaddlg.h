#pragma once
#include "engine/digestrewrite.h"
#include "ui/common/parentdlg.h"

#include <QString>
#include <QStringList>

class QLabel;
class QTimer;
struct CryptFileOps;

// Carries out a password change on the containers of the encrypted folder
// behind a turning ring. The constructor does the work; exec() then shows the
// ring for the rest of one turn and returns 0. The caller has stored the new
// digest (and the replaced ones as pending) before, and shows its success
// text only when rewriteComplete().
class pwdLoadDlg : public parentDlg
{
    Q_OBJECT

public:
    // The digests stay texts up to the rewrite, which takes them as bytes.
    pwdLoadDlg(QWidget* parent, QString diskLetter, QString oldDigest, QString newDigest);
    // Every container under one of oldDigests gets newDigest.
    pwdLoadDlg(QWidget* parent, QString diskLetter, QStringList oldDigests, QString newDigest);
    ~pwdLoadDlg() override;

    const DigestRewriteReport& report() const { return m_report; }
    // Every container under an old digest now carries the new one.
    bool rewriteComplete() const { return m_report.complete(); }
    // The warning naming what follows the new password only at the next
    // login, in the current language.
    QString failureText() const;

    // The texts this window holds itself, in language 0..2.
    static QString waitingText(int language);
    static QString failureText(int language, const QStringList& names);

    // Test seam: the file table of the rewrites that follow (null: real).
    static void setFileOpsForTesting(const CryptFileOps* ops);

signals:
    void sigCloseDlg();

public slots:
    void onTimeOut();
    void onCloseDlg();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void initUI();
    void rewriteCheckStrings();
    void advanceRing();

    int angle = 1;
    bool workDone = false;
    QString diskLetter;
    QString newDigest;
    QTimer* timer = nullptr;
    QLabel* tipLabel = nullptr;
    QString oldDigest;
    QStringList olderDigests; // pending from earlier changes, oldDigest first
    QFont workFont;
    DigestRewriteReport m_report;
};
