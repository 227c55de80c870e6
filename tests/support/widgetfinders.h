#pragma once
// Finding a test's windows and the widgets in them.
#include "ui/common/uitexts.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

// The visible top-level window of class T, or nullptr.
template <typename T>
T* shownWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    }
    return nullptr;
}

// The first button of w showing text (an empty text: a picture button).
inline QPushButton* buttonWithText(QWidget* w, const QString& text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// The first button of w showing the interface text of index text.
inline QPushButton* buttonWithText(QWidget* w, unsigned int text)
{
    return buttonWithText(w, Function::GetUiText(text));
}

inline QPushButton* buttonWithTooltip(QWidget* w, unsigned int text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        if (b->toolTip() == Function::GetUiText(text))
            return b;
    }
    return nullptr;
}

inline QLabel* labelWithText(QWidget* w, const QString& text)
{
    for (QLabel* l : w->findChildren<QLabel*>()) {
        if (l->text() == text)
            return l;
    }
    return nullptr;
}
