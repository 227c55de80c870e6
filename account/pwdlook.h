#pragma once
// The look the password dialogs share: their window flags and fonts, their
// buttons and title, and the rows of the security question.
#include "ui/common/geometry.h"
#include "ui/common/windowlook.h"

#include <QString>
#include <Qt>

class QComboBox;
class QFont;
class QLabel;
class QLineEdit;
class QPushButton;
class QSize;
class QWidget;
class parentDlg;

// Window flags of the 851x600 password windows.
constexpr Qt::WindowFlags kPwdWindowFlags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
    | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;

// Weight 57 of every password-window font.
constexpr int kPwdFontWeight = 57;

// A picture button of the question dialogs: images :/res/pwd/<image>0.png to
// 2.png, with square corners.
QString pwdDialogButtonStyle(const QString& image);

// True for the two Chinese languages, which share one layout.
bool chineseLayout();
// Sets family, size and the common weight on font and gives it to widget.
void applyPwdFont(QWidget* widget, QFont& font, const QString& family, int pointSize);

// Close, minimise and settings in that order, and their tooltips anew.
void addTitleButtons(parentDlg* dialog, QPushButton*& close, QPushButton*& minimise, QPushButton*& settings);
void retranslateTitleButtons(QPushButton* close, QPushButton* minimise, QPushButton* settings);

// The window title at the top left, in the 12-point font.
void placeTitleLabel(QLabel* title, QFont& font, const QString& family, bool chinese);
// A picture button of the question dialogs with its text, at size.
QPushButton* newPwdTextButton(parentDlg* dialog, unsigned int text, const QString& image, const QSize& size);

// Moves dialog onto the last top-level window of className and returns it
// (none: nullptr, and dialog stays where it is).
QWidget* coverWindowOf(QWidget* dialog, const char* className);

// The rows of the security question: its label and box, the answer's label
// and field, and the hint under them, in that order of creation.
struct SecurityQuestionRows
{
    QLabel* questionLabel = nullptr;
    QComboBox* questionBox = nullptr;
    QLabel* answerLabel = nullptr;
    QLineEdit* answerEdit = nullptr;
    QLabel* hintLabel = nullptr;
};
// What differs between the dialogs that ask it: the colour of the list's
// rows, the answer's left padding (a style-sheet length) and how far the box
// and the field stand above their Chinese place in the English layout.
struct SecurityQuestionLook
{
    bool blueRows = false;
    QString answerPadding;
    int englishRaise = 0;
};
SecurityQuestionRows addSecurityQuestionRows(parentDlg* dialog, QFont& font, const QString& family, bool chinese,
                                             const SecurityQuestionLook& look);
// OK and Cancel under the security question.
void placeQuestionDialogButtons(QPushButton* ok, QPushButton* cancel, QFont& font, const QString& family, bool chinese);
