#pragma once
#include "ui/common/parentdlg.h"

#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QStackedWidget;
class generalSetsWidget;
class aboutWidget;
class attentionProWidget;

// Language and cipher, an about page and the usage notes. Run modally; after
// Accepted both choices are stored and the language is switched.
class settingsDlg : public parentDlg
{
    Q_OBJECT

public:
    explicit settingsDlg(QWidget* parent = nullptr);
    // The pages and buttons go with the dialog through their parent links.
    ~settingsDlg() override = default;

    // Valid after Accepted: the stored indexes (0 aes256, 1 sm4).
    int languageIndex = 0;
    int cipherIndex = 0;

    generalSetsWidget* generalPage() const { return m_generalPage; }
    QStackedWidget* pageStack() const { return m_stack; }

private slots:
    void slotClickedBtnOkFun();
    void slotClickedBtnLeftFun();
    void slotClickedBtnMidFun();
    void slotClickedBtnRightFun();

private:
    // The steps of the set-up, in this order.
    void coverOpener();
    void addTitle(bool latin);
    void addTabs(bool latin);
    void addPages();
    void addFootButtons(bool latin);
    QPushButton* addFootButton(unsigned int text, const QString& image, int xPercent);

    void selectTab(QPushButton* tab);

    QFont m_font;
    QPushButton* m_closeButton = nullptr;
    QLabel* m_titleLabel = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_settingTab = nullptr;
    QPushButton* m_notesTab = nullptr;
    QPushButton* m_aboutTab = nullptr;
    QPushButton* m_cancelButton = nullptr;
    generalSetsWidget* m_generalPage = nullptr;
    aboutWidget* m_aboutPage = nullptr;
    attentionProWidget* m_notesPage = nullptr;
    QStackedWidget* m_stack = nullptr;
};
