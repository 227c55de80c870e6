#pragma once
#include "ui/common/windowlook.h"
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;

// The about page: a picture, the slogan, three lines on the program and the
// version.
class aboutWidget : public QWidget
{
    Q_OBJECT

public:
    explicit aboutWidget(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont m_font;
    QLabel* m_sloganLabel = nullptr;
    QLabel* m_versionLabel = nullptr;
    QLabel* m_lineLabels[3] = {nullptr, nullptr, nullptr};
};
