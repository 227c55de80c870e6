#pragma once
#include "ui/common/windowlook.h"

#include <QDialog>
#include <QFont>
#include <QPoint>

// The frameless, translucent base of every window, dragged by its face with
// the left button.
class parentDlg : public QDialog
{
    Q_OBJECT

public:
    explicit parentDlg(QWidget* parent = nullptr);
    ~parentDlg() override = default;

signals:
    void sigMoved(bool bFlag);

protected:
    // Installed on push buttons: a press on one never starts a drag.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // Lets a style sheet's border image paint the translucent background.
    void paintEvent(QPaintEvent* event) override;

private:
    QPoint m_pressPos;
    bool m_moving = false;
};

// Minimise and repaint: shared by the windows with a minimise button.
void showMinimizedAndUpdate(QWidget* window);

// Maps the font names the windows use to fonts installed here.
void installFontSubstitutions();
