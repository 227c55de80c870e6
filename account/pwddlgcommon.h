#pragma once
// What the password dialogs share: their picture-button and label styles, the
// title buttons, the judges' warnings and access to their INI keys.
#include <QString>
#include <QVariant>
#include <Qt>

class QFont;
class QLineEdit;
class QPushButton;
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

QSize imageSize(const QString& path);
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

// Overwrites a password held only here before letting it go.
void forgetText(QString& text);
// Empties a field without leaving the text in its undo history.
void clearSecretField(QLineEdit* field);
