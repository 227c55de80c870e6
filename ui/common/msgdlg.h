#pragma once
#include "ui/common/parentdlg.h"

#include <QString>
#include <QStringList>
#include <functional>

class QLabel;
class QPushButton;

enum MsgKind { MsgWarning = 2, MsgSuccess = 3 };
enum MsgResult { MSG_CLOSED = 0, MSG_OK = 1 };

// A modal message box: the caller builds it on the stack and runs exec().
class msgDlg : public parentDlg
{
    Q_OBJECT

public:
    msgDlg(QWidget* parent, QString text, int kind);
    // The children go with the dialog through their parent link.
    ~msgDlg() override = default;

    int exec() override;

protected:
    msgDlg(QWidget* parent, QString text, int kind, bool extended);

private:
    QLabel* m_iconLabel = nullptr;
    QString m_text;
    int m_kind;
    bool m_extended;
    QLabel* m_textLabel = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

// The box of the main window and the windows inside it: centred over the
// open main or password window.
class msgDlgEx : public msgDlg
{
    Q_OBJECT

public:
    msgDlgEx(QWidget* parent, QString text, int kind);
};

// The small close button of the boxes drawn on the tip background, at the
// top right of a window of that background's size. The caller connects it.
QPushButton* addTipCloseButton(parentDlg* dialog);

// The window a box or dialog centres on: among the top-level windows that
// inherit one of classNames, the active one, else the last visible one, else
// the last one. Null when there is none.
QWidget* findPlacementTarget(const QStringList& classNames);
void centreOver(QWidget* widget, const QWidget* target);

// Test seam: while set, exec() shows nothing and returns the answer.
struct MessageBoxRecord
{
    int kind;
    QString text;
    bool extended; // msgDlgEx
};
using MessageBoxAnswer = std::function<int(const MessageBoxRecord&)>;
void setMessageBoxAnswerForTesting(MessageBoxAnswer answer);
