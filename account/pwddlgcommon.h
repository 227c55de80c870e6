#pragma once
// What the password dialogs share: their picture-button and label styles, the
// title buttons, the judges' warnings and access to their INI keys.
#include "ui/common/geometry.h"

#include <QString>
#include <QVariant>
#include <Qt>

#include <functional>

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

// A picture button in its normal, hover and pressed images.
QString pwdButtonStyle(const QString& normal, const QString& hover, const QString& pressed);
// The same for the images base + "0.png", "1.png", "2.png".
QString pwdButtonStyle(const QString& base);
const QString& pwdLabelStyle();
// A picture button of the question dialogs: images :/res/pwd/<image>0.png to
// 2.png, with square corners.
QString pwdDialogButtonStyle(const QString& image);

// True for the two Chinese languages, which share one layout.
bool chineseLayout();
// Sets family, size and the common weight on font and gives it to widget.
void applyPwdFont(QWidget* widget, QFont& font, const QString& family, int pointSize);

// A push button that never takes focus and never starts a window drag.
QPushButton* newPwdButton(parentDlg* dialog, const QString& text, const QString& style);
// Close, minimise and settings at the top right; at 0, 1 or 2 button widths
// to the left of the close button's place.
QPushButton* addTitleButton(parentDlg* dialog, const QString& imageBase, unsigned int tooltipText, int place);
void retranslateTitleButton(QPushButton* button, unsigned int tooltipText);
// Close, minimise and settings in that order, and their tooltips anew.
void addTitleButtons(parentDlg* dialog, QPushButton*& close, QPushButton*& minimise, QPushButton*& settings);
void retranslateTitleButtons(QPushButton* close, QPushButton* minimise, QPushButton* settings);
// The large close button at the top right, size wide and high.
QPushButton* addBigCloseButton(parentDlg* dialog, const QSize& size);

// A label in the password-window style.
QLabel* makePwdLabel(QWidget* parent, const QString& text, Qt::Alignment alignment);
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

// The UI text of a refusing judge result (86, 90, 91, 92).
unsigned int judgeRefusalText(int result);
void showJudgeRefusal(QWidget* parent, int result);

// The key of group QuorlSafe in the drive's INI (absent: invalid).
QVariant readConfig(const QString& key);
// 0 when the value reached the file.
int writeConfig(const QString& key, const QVariant& value);

// The cipher name for a stored index: "sm4" for 1; "aes256" for 0, for an
// index out of range and when none is stored, so a task always has a cipher.
QString cipherNameForIndex(const QVariant& stored);
// Runs the settings dialog, which stores both choices itself; on acceptance
// apply gets the language and the cipher index chosen.
void runSettingsDialog(const std::function<void(int language, int cipherIndex)>& apply);
// Switches every window to language; the cipher name for cipherIndex.
QString switchLanguageAndCipher(int language, int cipherIndex);

// The cipher name the INI holds now.
QString storedCipherName();
// The level the INI holds now; current when none or none in range is stored.
int storedPasswordLevel(int current);

// Overwrites a password held only here before letting it go.
void forgetText(QString& text);
// Empties a field without leaving the text in its undo history.
void clearSecretField(QLineEdit* field);
