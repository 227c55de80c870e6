#pragma once
// The look every window shares: font families, the label style and picture
// buttons drawn from three images (normal, hover, pressed).
#include <QString>
#include <Qt>

class QFont;
class QLabel;
class QPushButton;
class QSize;
class QWidget;
class parentDlg;

// The font families of the Chinese languages and of English.
QString chineseFontFamily();
QString englishFontFamily();
// The family for the language in use: the one rule every window's fonts
// follow.
QString windowFontFamily();
// Family, point size and weight of a font, nothing else.
void setFontStyle(QFont& font, const QString& family, int pointSize, int weight);

// The plain label: no border, no background, the window blue.
const QString& labelStyle();
// A label in that style.
QLabel* makeStyledLabel(QWidget* parent, const QString& text, Qt::Alignment alignment);

// A picture button from base + "0.png", "1.png" and "2.png"; normalRule and
// pressedRule are appended to the normal and the pressed rule.
QString pictureButtonStyle(const QString& base, const QString& normalRule, const QString& pressedRule = QString());
// The blue text of the windows, white when pressed, on base's images.
QString blueButtonStyle(const QString& base);

// A push button that never takes focus and never starts a window drag.
QPushButton* newPictureButton(parentDlg* dialog, const QString& text, const QString& style);
// A picture button of the title row, sized to its image base + "0.png", at
// 0, 1 or 2 button widths to the left of the close button's place.
QPushButton* addTitleButton(parentDlg* dialog, const QString& imageBase, unsigned int tooltipText, int place);
// The large close button at the top right, size wide and high.
QPushButton* addBigCloseButton(parentDlg* dialog, const QSize& size);
