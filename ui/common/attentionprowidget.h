#pragma once
#include "ui/common/windowlook.h"
#include <QFont>
#include <QString>
#include <QWidget>

// The usage notes, each behind a bullet.
class attentionProWidget : public QWidget
{
    Q_OBJECT

public:
    explicit attentionProWidget(QWidget* parent);

private:
    QFont m_font;
    const QString m_simHei = chineseFontFamily();
    const QString m_calibri = englishFontFamily();
};
