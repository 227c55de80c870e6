#pragma once
#include "ui/common/windowlook.h"
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QStyledItemDelegate;

// The settings page with the language and the cipher choice; it only shows
// them, the settings dialog stores them.
class generalSetsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit generalSetsWidget(QWidget* parent);

    QComboBox* languageComboBox() const { return m_languageBox; }
    QComboBox* algorithmComboBox() const { return m_algorithmBox; }

    // The index a stored value preselects: anything but a number in
    // 0..count-1 gives the first entry (Simplified Chinese, AES-256).
    static int preselectedIndex(const QVariant& stored, int count);

private slots:
    void slotClickedComboBoxLanguage(int index);
    void slotClickedComboBoxAlgorithm(int index);

private:
    // Where the box shows its current text.
    QRect algorithmTextArea() const;
    void fitAlgorithmText();

    QFont m_font;
    QFont m_algorithmFont; // the page's size for the cipher box
    QLabel* m_languageLabel = nullptr;
    QLabel* m_algorithmLabel = nullptr;
    QComboBox* m_languageBox = nullptr;
    QComboBox* m_algorithmBox = nullptr;
    QStyledItemDelegate* m_languageDelegate = nullptr;
    QStyledItemDelegate* m_algorithmDelegate = nullptr;
};
