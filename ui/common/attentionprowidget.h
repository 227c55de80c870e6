/*
 * Declares the notes page: four bullet labels and four note labels, one pair per note, all built
 * by the constructor.
 */
#pragma once
#include "ui/common/windowlook.h"
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;

// The usage notes, each behind a bullet.
class attentionProWidget : public QWidget
{
    Q_OBJECT

public:
    explicit attentionProWidget(QWidget* parent);

private:
    QFont m_font;
    QLabel* m_bulletLabels[4] = {nullptr, nullptr, nullptr, nullptr};
    QLabel* m_noteLabels[4] = {nullptr, nullptr, nullptr, nullptr};
};
