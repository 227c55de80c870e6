/*
 * Drives the settings dialog through Qt Test cases that each start in a fresh environment, prefill
 * it from an INI file and check what its OK and cancel paths write back. The run helper posts the
 * scripted action onto the dialog's own event loop, so exec() can be watched from inside, and a
 * second posted step closes whatever is still open. Data rows cover stored language and cipher
 * values, the four ways of cancelling and the three languages. Layout cases pin geometry, fonts
 * and style sheets of the general, about and notes pages, and some measure text in the installed
 * fonts. Every case ends by failing on any captured style sheet warning.
 */
#include "app/function.h"
#include "res/resources.h"
#include "tests/support/captures.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"
#include "tests/support/widgetfinders.h"
#include "tests/support/windowfonts.h"
#include "ui/common/aboutwidget.h"
#include "ui/common/attentionprowidget.h"
#include "ui/common/generalsetswidget.h"
#include "ui/common/msgdlg.h"
#include "ui/common/settingsdlg.h"
#include "ui/common/uitexts.h"
#include "ui/common/writefailure.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QtTest>

#include <memory>

// A stand-in opener: only the class name counts for the placement.
class mainDlg : public parentDlg
{
    Q_OBJECT
public:
    using parentDlg::parentDlg;
};

namespace {

} // namespace

// Each private slot is one case; the framework calls init before and cleanup after each of them,
// and a slot's _data twin supplies its rows.
class TestSettingsDlg : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    // The message capture lives for the whole run and is emptied after every case, while the
    // environment above is replaced in init and dropped in cleanup.
    std::unique_ptr<MessageCapture> m_messages;

    // Follows Function::ConfigFilePath, so the path moves with each case's environment once init
    // has applied it.
    QString ini() const { return Function::ConfigFilePath(); }
    // QVERIFY in a void helper returns only from the helper on failure, so the calling case keeps
    // running with the failure already recorded.
    void writeIni(const QByteArray& text) { QVERIFY(writeFile(ini(), text)); }

    // Runs the dialog and does action while it is up.
    int run(settingsDlg& dialog, const std::function<void()>& action)
    {
        // A zero timer fires only once exec() has started its loop, so the action sees the dialog
        // shown; the dialog as context drops the timer if the dialog is destroyed first.
        QTimer::singleShot(0, &dialog, [&dialog, action] {
            QVERIFY(dialog.isVisible());
            action();
            // Whatever action left open is closed, so that exec() returns.
            QTimer::singleShot(0, &dialog, [&dialog] {
                if (dialog.isVisible())
                    dialog.done(-7);
            });
        });
        // Returns exec()'s code: Accepted or Rejected when the action ended the dialog, -7 when it
        // did not.
        return dialog.exec();
    }

private slots:
    void initTestCase()
    {
        // Called once for the whole run, before any dialog is built.
        quorlInitResources();
        // Created before any dialog, so every style sheet warning of the run is collected.
        m_messages = std::make_unique<MessageCapture>();
    }
    void init()
    {
        // A drive of its own per case: the framework caches INI files by path.
        m_env.reset(new TestEnv);
        // Applied before g_Disk and the folder path are read, so both point into the new
        // environment.
        m_env->applyToThisProcess();
        g_Disk = m_env->drive();
        // The INI's folder must exist before a case writes the file.
        QDir().mkpath(Function::ConfigFolderPath());
        // Every case starts in language 0; cases that need another set it before building the
        // dialog, which reads it when constructed.
        Function::SetLanguage(0);
    }
    void cleanup()
    {
        // Drops the answer hook, so a box in a later case is not answered by a lambda holding a
        // finished case's locals.
        setMessageBoxAnswerForTesting(nullptr);
        // Destroys the environment only after the case's dialogs have gone out of scope.
        m_env.reset();
        // Warnings are taken before the clear and checked after it, so the capture starts empty
        // for the next case even when this check fails.
        const QStringList warnings = m_messages->linesWith(QStringLiteral("stylesheet"), Qt::CaseInsensitive);
        m_messages->clear();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    void preselection_data()
    {
        // Expected indexes: values outside the entries, negative, non-numeric or empty give index
        // 0, and a missing key falls back alone, as in the cipher absent row.
        QTest::addColumn<QByteArray>("stored"); // the INI's lines, empty: no INI
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("cipher");
        QTest::newRow("fresh drive") << QByteArray() << 0 << 0;
        QTest::newRow("English, SM4") << QByteArray("Language=2\nCipher=1\n") << 2 << 1;
        QTest::newRow("Traditional, AES") << QByteArray("Language=1\nCipher=0\n") << 1 << 0;
        QTest::newRow("keys absent") << QByteArray("PassWordLevel=0\n") << 0 << 0;
        QTest::newRow("language 7, cipher 2") << QByteArray("Language=7\nCipher=2\n") << 0 << 0;
        QTest::newRow("negative") << QByteArray("Language=-1\nCipher=-1\n") << 0 << 0;
        QTest::newRow("not numbers") << QByteArray("Language=en\nCipher=sm4\n") << 0 << 0;
        QTest::newRow("empty values") << QByteArray("Language=\nCipher=\n") << 0 << 0;
        QTest::newRow("cipher absent") << QByteArray("Language=2\n") << 2 << 0;
    }
    // Checks that the dialog preselects from the INI and that OK stores exactly the shown indexes.
    void preselection()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, language);
        QFETCH(int, cipher);
        // An empty row writes no file, so the fresh drive row covers a missing INI.
        if (!stored.isEmpty())
            writeIni("[QuorlSafe]\n" + stored);
        settingsDlg dialog;
        QCOMPARE(dialog.generalPage()->languageComboBox()->currentIndex(), language);
        QCOMPARE(dialog.generalPage()->algorithmComboBox()->currentIndex(), cipher);
        // OK stores what was shown, never an index no entry has.
        setMessageBoxAnswerForTesting([](const MessageBoxRecord&) { return int(MSG_OK); });
        QCOMPARE(run(dialog, [&dialog] { buttonWithText(&dialog, Function::GetUiText(10))->click(); }),
                 int(QDialog::Accepted));
        QVariant value;
        // Row language 7, cipher 2 shows 0 and 0, so 0 and 0 must be stored, not 7 and 2.
        QCOMPARE(Function::ReadIniValue(ini(), "QuorlSafe", "Language", value).toString(), QString::number(language));
        QCOMPARE(Function::ReadIniValue(ini(), "QuorlSafe", "Cipher", value).toString(), QString::number(cipher));
        // OK also switches the program's language to the stored choice.
        QCOMPARE(Function::GetLanguage(), language);
    }

    void cancelWritesNothing_data()
    {
        QTest::addColumn<int>("how"); // 0 Cancel, 1 close button, 2 Escape, 3 window close
        QTest::newRow("Cancel") << 0;
        QTest::newRow("close button") << 1;
        QTest::newRow("Escape") << 2;
        QTest::newRow("window close") << 3;
    }
    // Each way of leaving without OK must leave the INI byte for byte as it was and keep the
    // language.
    void cancelWritesNothing()
    {
        QFETCH(int, how);
        // Compared as raw bytes later, so any rewrite, even with the same values in another order,
        // fails the case.
        const QByteArray before = "[QuorlSafe]\nCipher=0\nLanguage=0\nPassWord=\nPassWordLevel=1\n";
        writeIni(before);
        settingsDlg dialog;
        const int result = run(dialog, [&dialog, how] {
            // Both choices change before the dialog is left, so any write would show up in the
            // file.
            dialog.generalPage()->languageComboBox()->setCurrentIndex(2);
            dialog.generalPage()->algorithmComboBox()->setCurrentIndex(1);
            switch (how) {
            case 0:
                buttonWithText(&dialog, Function::GetUiText(11))->click();
                break;
            case 1:
                // The close button is the dialog's only button with empty text.
                buttonWithText(&dialog, QString())->click();
                break;
            case 2:
                QTest::keyClick(&dialog, Qt::Key_Escape);
                break;
            default:
                // close() sends a close event, as the window's own close control does.
                dialog.close();
                break;
            }
        });
        // Rejected rather than -7 shows that the dialog itself ended on each path, not the
        // helper's fallback.
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(readFile(ini()), before);
        QCOMPARE(Function::GetLanguage(), 0);
    }

    // Checks that OK writes both keys, adds a missing one and keeps a key it does not own.
    void okWritesBothKeys()
    {
        // No Language key and an unrelated PassWordLevel, so the case sees a key added and another
        // left alone.
        writeIni("[QuorlSafe]\nCipher=0\nPassWordLevel=2\n");
        settingsDlg dialog;
        const int result = run(dialog, [&dialog] {
            dialog.generalPage()->languageComboBox()->setCurrentIndex(2);
            dialog.generalPage()->algorithmComboBox()->setCurrentIndex(1);
            buttonWithText(&dialog, Function::GetUiText(10))->click();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        // After accept the dialog's public fields hold the chosen indexes.
        QCOMPARE(dialog.languageIndex, 2);
        QCOMPARE(dialog.cipherIndex, 1);
        QCOMPARE(Function::GetLanguage(), 2);
        // The program's own reader: the framework's settings may still hold
        // the file as it was within the same clock tick.
        const auto value = [this](const QString& key) {
            QVariant read;
            return Function::ReadIniValue(ini(), QStringLiteral("QuorlSafe"), key, read).toString();
        };
        QCOMPARE(value(QStringLiteral("Language")), QStringLiteral("2"));
        QCOMPARE(value(QStringLiteral("Cipher")), QStringLiteral("1"));
        QCOMPARE(value(QStringLiteral("PassWordLevel")), QStringLiteral("2"));
    }

    // A write that fails must show one warning and keep the dialog open until it is cancelled.
    void failedWriteKeepsTheDialogOpen()
    {
        // A folder where the INI should be: no write can reach it.
        QVERIFY(QDir().mkpath(ini()));
        // Language 1 differs both from init's 0 and from the chosen 2, so an unwanted switch would
        // show.
        Function::SetLanguage(1);
        QList<MessageBoxRecord> boxes;
        // Records each box and answers OK so the flow goes on without a visible box.
        setMessageBoxAnswerForTesting([&boxes](const MessageBoxRecord& r) {
            boxes.append(r);
            return int(MSG_OK);
        });
        settingsDlg dialog;
        bool stillOpen = false;
        const int result = run(dialog, [&dialog, &stillOpen] {
            dialog.generalPage()->languageComboBox()->setCurrentIndex(2);
            buttonWithText(&dialog, Function::GetUiText(10))->click();
            // Sampled right after OK and before Cancel: the dialog must still be up and not
            // accepted.
            stillOpen = dialog.isVisible() && dialog.result() != QDialog::Accepted;
            // Cancel then ends it, which is why run returns Rejected below.
            buttonWithText(&dialog, Function::GetUiText(11))->click();
        });
        QVERIFY(stillOpen);
        QCOMPARE(result, int(QDialog::Rejected));
        // One box only: the failed write warns once, with the text for the current language.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().kind, int(MsgWarning));
        QCOMPARE(boxes.first().text, writeFailureText(1));
        // The language switches only with a stored choice.
        QCOMPARE(Function::GetLanguage(), 1);
        // The folder is still in place, so nothing replaced it with a file.
        QVERIFY(QFileInfo(ini()).isDir());
    }

    void geometry_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Simplified Chinese") << 0;
        QTest::newRow("Traditional Chinese") << 1;
        QTest::newRow("English") << 2;
    }
    void geometry()
    {
        QFETCH(int, language);
        Function::SetLanguage(language);
        // Only language 2 has a layout of its own; 0 and 1 share one.
        const bool latin = language == 2;
        settingsDlg dialog;
        // Shown so that sizes and positions are settled before they are read.
        dialog.show();
        QCOMPARE(dialog.size(), QSize(851, 600));
        QCOMPARE(dialog.styleSheet(),
                 QStringLiteral("QDialog{border-image:url(:/res/sets/setsBkg.png);border-radius:5px;}"));
        QCOMPARE(buttonWithText(&dialog, QString())->geometry(), QRect(813, 6, 29, 26));

        QLabel* title = labelWithText(&dialog, Function::GetUiText(0));
        QVERIFY(title);
        QCOMPARE(title->geometry(), latin ? QRect(144, 27, 510, 120) : QRect(144, 27, 238, 60));
        QCOMPARE(title->font().family(), latin ? QStringLiteral("Calibri") : QStringLiteral("SimHei"));
        QCOMPARE(title->font().pointSize(), 12);
        QCOMPARE(title->font().weight(), int(QFont::Medium));

        QPushButton* setting = buttonWithText(&dialog, Function::GetUiText(14));
        QPushButton* about = buttonWithText(&dialog, Function::GetUiText(15));
        QPushButton* notes = buttonWithText(&dialog, Function::GetUiText(16));
        QVERIFY(setting && about && notes);
        if (latin) {
            QCOMPARE(setting->geometry(), QRect(212, 120, 126, 21));
            // Tabs sit side by side with a 30 px gap: English x is 212, 368, 524; Chinese x is
            // 280, 391, 502.
            QCOMPARE(about->geometry(), QRect(212 + 126 + 30, 120, 126, 21));
            QCOMPARE(notes->geometry(), QRect(212 + 2 * (126 + 30), 120, 126, 21));
            QCOMPARE(setting->font().pointSize(), 13);
            QVERIFY(setting->styleSheet().contains(QStringLiteral("btnLongBkg0.png")));
        } else {
            QCOMPARE(setting->geometry(), QRect(280, 120, 81, 26));
            QCOMPARE(about->geometry(), QRect(280 + 81 + 30, 120, 81, 26));
            QCOMPARE(notes->geometry(), QRect(280 + 2 * (81 + 30), 120, 81, 26));
            QCOMPARE(setting->font().pointSize(), 12);
            QVERIFY(about->styleSheet().contains(QStringLiteral("btnMidBkg0.png")));
        }
        // The page stack starts on the general page.
        QCOMPARE(dialog.pageStack()->geometry(), QRect(102, 150, 655, 294));
        QCOMPARE(dialog.pageStack()->currentWidget(), dialog.generalPage());

        QPushButton* cancel = buttonWithText(&dialog, Function::GetUiText(11));
        QPushButton* ok = buttonWithText(&dialog, Function::GetUiText(10));
        QCOMPARE(cancel->geometry(), QRect(340, 456, 65, 28));
        QCOMPARE(ok->geometry(), QRect(459, 456, 65, 28));
        QCOMPARE(ok->font().pointSize(), latin ? 10 : 12);
        // Every button of the dialog, tabs and close button included, takes no keyboard focus.
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);

        // The general page, in its own coordinates.
        generalSetsWidget* general = dialog.generalPage();
        // The general page fills the whole stack area, so its children are checked in its own
        // coordinates.
        QCOMPARE(general->geometry(), QRect(0, 0, 655, 294));
        QCOMPARE(labelWithText(general, Function::GetUiText(40))->geometry(), QRect(91, 85, 196, 58));
        QCOMPARE(general->languageComboBox()->geometry(), QRect(latin ? 310 : 241, 97, 251, 36));
        QCOMPARE(labelWithText(general, Function::GetUiText(45))->geometry(),
                 latin ? QRect(83, 147, 229, 58) : QRect(91, 147, 196, 58));
        QCOMPARE(general->algorithmComboBox()->geometry(), QRect(latin ? 313 : 241, 158, 251, 36));
        QCOMPARE(general->languageComboBox()->font().pointSize(), latin ? 11 : 12);
        QCOMPARE(general->languageComboBox()->itemText(2), Function::GetUiText(43));
        QCOMPARE(general->algorithmComboBox()->itemText(1), Function::GetUiText(47));

        // The about page.
        buttonWithText(&dialog, Function::GetUiText(15))->click();
        // The about page is found by type after its tab has switched the stack to it.
        auto* aboutPage = dialog.findChild<aboutWidget*>();
        QCOMPARE(dialog.pageStack()->currentWidget(), aboutPage);
        QLabel* slogan = labelWithText(aboutPage, Function::GetUiText(48));
        QCOMPARE(slogan->geometry(), latin ? QRect(281, 94, 353, 58) : QRect(327, 94, 353, 58));
        QCOMPARE(slogan->font().pointSize(), latin ? 15 : 19);
        QCOMPARE(slogan->font().weight(), int(QFont::Bold));
        QLabel* version = labelWithText(aboutPage, Function::GetUiText(49));
        QCOMPARE(version->pos(), latin ? QPoint(438, 276) : QPoint(491, 270));
        // The label must be at least as wide as its hint, so the version text is not clipped.
        QVERIFY(version->width() >= version->sizeHint().width()); // nothing cut off
        // Texts 50 to 52 must each appear as a label on the about page.
        for (unsigned int i = 50; i <= 52; ++i)
            QVERIFY(labelWithText(aboutPage, Function::GetUiText(i)));

        // The notes page: bullet and note of the first and last note.
        buttonWithText(&dialog, Function::GetUiText(16))->click();
        auto* notesPage = dialog.findChild<attentionProWidget*>();
        QCOMPARE(dialog.pageStack()->currentWidget(), notesPage);
        // Texts 53 and 57 are the first and last note.
        QCOMPARE(labelWithText(notesPage, Function::GetUiText(53))->geometry(),
                 latin ? QRect(111, 29, 524, 132) : QRect(131, 35, 471, 132));
        QCOMPARE(labelWithText(notesPage, Function::GetUiText(57))->geometry(),
                 latin ? QRect(111, 220, 641, 88) : QRect(131, 204, 458, 88));
        QList<QRect> bullets;
        // Bullets are rich text labels, told apart by the image name in their text.
        for (QLabel* l : notesPage->findChildren<QLabel*>()) {
            if (l->text().contains(QLatin1String("point.png")))
                bullets.append(l->geometry());
        }
        // Four bullets, one per note; the first bullet sits level with the first note.
        QCOMPARE(bullets.size(), 4);
        QCOMPARE(bullets.first(), latin ? QRect(108, 35, 9, 9) : QRect(131, 41, 9, 9));
    }

    void pageTextsAreNotCut_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Simplified Chinese") << 0;
        QTest::newRow("Traditional Chinese") << 1;
        QTest::newRow("English") << 2;
    }
    // Measures every plain label of the about and notes pages in its own font against the room it
    // has.
    void pageTextsAreNotCut()
    {
        QFETCH(int, language);
        Function::SetLanguage(language);
        REQUIRE_WINDOW_FONTS();
        settingsDlg dialog;
        dialog.show();
        // Each page is made current before its labels are measured.
        const QList<QWidget*> pages = {dialog.findChild<aboutWidget*>(), dialog.findChild<attentionProWidget*>()};
        for (QWidget* page : pages) {
            dialog.pageStack()->setCurrentWidget(page);
            for (QLabel* l : page->findChildren<QLabel*>()) {
                // Rich text would be measured as markup, so those labels are skipped.
                if (l->text().contains(QLatin1Char('<')))
                    continue; // the bullets
                // Room runs from the label's left edge to its right edge or the page's last
                // column, whichever is nearer; x 111, right 634, page 655 gives min(634, 654) -
                // 111 + 1 = 524 px.
                const int room = qMin(l->geometry().right(), page->width() - 1) - l->x() + 1;
                const QFontMetrics metrics(l->font());
                // Lines are split only at explicit breaks, and each must fit on its own.
                for (const QString& line : l->text().split(QLatin1Char('\n')))
                    QVERIFY2(metrics.horizontalAdvance(line) <= room, qPrintable(line));
            }
        }
    }

    // Each cipher name is shown whole in the box's text area: the long one in
    // a smaller font where it must be, never below 8 pt; the others, and the
    // language box, at the page's size.
    void cipherNameIsShownWhole_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Simplified Chinese") << 0;
        QTest::newRow("Traditional Chinese") << 1;
        QTest::newRow("English") << 2;
    }
    void cipherNameIsShownWhole()
    {
        QFETCH(int, language);
        Function::SetLanguage(language);
        REQUIRE_WINDOW_FONTS();
        // The page text size: 11 pt in English, 12 pt otherwise, as the geometry case expects.
        const int pagePoints = language == 2 ? 11 : 12;
        // Nothing is written to the INI, so the dialog starts on index 0.
        settingsDlg dialog; // AES-256 preselected on a fresh drive
        dialog.show();
        QComboBox* box = dialog.generalPage()->algorithmComboBox();
        QCOMPARE(box->currentIndex(), 0);
        // Going 0, 1, then back to 0 checks that the font follows the current entry in both
        // directions.
        for (int index : {0, 1, 0}) {
            box->setCurrentIndex(index);
            QStyleOptionComboBox option;
            option.initFrom(box);
            // All sub-controls are included, so the edit field is what remains beside the arrow.
            option.subControls = QStyle::SC_All;
            const QRect area =
                box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
            // A near-empty field would make the fit check below prove nothing.
            QVERIFY(area.width() > 100);
            const int advance = QFontMetrics(box->font()).horizontalAdvance(box->currentText());
            QVERIFY2(advance <= area.width(),
                     qPrintable(QStringLiteral("%1: %2 px in %3 px at %4 pt")
                                    .arg(box->currentText())
                                    .arg(advance)
                                    .arg(area.width())
                                    .arg(box->font().pointSize())));
            QVERIFY(box->font().pointSize() >= 8);
            QVERIFY(box->font().pointSize() <= pagePoints);
            // Entry 1 must fit at full page size, so only entry 0 may shrink.
            if (index == 1)
                QCOMPARE(box->font().pointSize(), pagePoints);
        }
        QCOMPARE(dialog.generalPage()->languageComboBox()->font().pointSize(), pagePoints);
    }

    // The notes stand one below the other: the lines of a note, in the font
    // installed, end where the next note begins at the latest (the line
    // boxes may touch), and inside the note's own label.
    void notesDoNotRunIntoEachOther_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Simplified Chinese") << 0;
        QTest::newRow("Traditional Chinese") << 1;
        QTest::newRow("English") << 2;
    }
    // Measures where each note's text ends and checks it against its own label and the next note.
    void notesDoNotRunIntoEachOther()
    {
        QFETCH(int, language);
        Function::SetLanguage(language);
        REQUIRE_WINDOW_FONTS();
        settingsDlg dialog;
        dialog.show();
        auto* page = dialog.findChild<attentionProWidget*>();
        QList<QLabel*> notes;
        // Labels found by text; a missing one fails at once rather than crashing below.
        for (unsigned int text : {53u, 54u, 55u, 57u}) {
            notes << labelWithText(page, Function::GetUiText(text));
            QVERIFY(notes.last());
        }
        for (int i = 0; i < notes.size(); ++i) {
            QLabel* note = notes.at(i);
            // A 10000 px tall rect never clips, so the rect's bottom is where the text really
            // ends.
            const QRect lines = QFontMetrics(note->font())
                                    .boundingRect(QRect(note->x(), note->y(), note->width(), 10000),
                                                  Qt::AlignLeft | Qt::AlignTop, note->text());
            QVERIFY2(lines.bottom() <= note->geometry().bottom(), qPrintable(note->text()));
            // The next note's top limits each note; the last note is limited by the page's height.
            const int end = i + 1 < notes.size() ? notes.at(i + 1)->y() : page->height();
            QVERIFY2(lines.bottom() <= end,
                     qPrintable(QStringLiteral("%1 ends at %2, the next begins at %3")
                                    .arg(note->text())
                                    .arg(lines.bottom())
                                    .arg(end)));
        }
    }

    void tabsShowTheirPages_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Chinese") << 0;
        QTest::newRow("English") << 2;
    }
    // Clicking a tab must disable it, give it the active image and show its page, while the other
    // tabs stay enabled and the same size.
    void tabsShowTheirPages()
    {
        QFETCH(int, language);
        Function::SetLanguage(language);
        settingsDlg dialog;
        dialog.show();
        QPushButton* tabs[3] = {buttonWithText(&dialog, Function::GetUiText(14)),
                                buttonWithText(&dialog, Function::GetUiText(15)),
                                buttonWithText(&dialog, Function::GetUiText(16))};
        // Taken before any click; every tab must keep this size in every state.
        const QSize size = tabs[0]->size();
        const char* images[3] = {"btnLeftBkg", "btnMidBkg", "btnRightBkg"};
        // Visits the other two tabs first and ends back on the first one.
        for (int clicked : {1, 2, 0}) {
            tabs[clicked]->click();
            for (int i = 0; i < 3; ++i) {
                const QString image = QString::fromLatin1(images[i]);
                // Only the clicked tab is disabled.
                QCOMPARE(tabs[i]->isEnabled(), i != clicked);
                QCOMPARE(tabs[i]->size(), size);
                QCOMPARE(tabs[i]->font().pointSize(), 12);
                // The clicked tab shows its image with suffix 2 and white text; the others show
                // suffix 1.
                if (i == clicked)
                    QCOMPARE(tabs[i]->styleSheet(),
                             QStringLiteral("QPushButton{border-image:url(:/res/sets/%1.png);color:white;}")
                                 .arg(image + QLatin1Char('2')));
                else
                    QVERIFY(tabs[i]->styleSheet().contains(image + QStringLiteral("1.png")));
            }
            // Tab order matches page order in the stack.
            QCOMPARE(dialog.pageStack()->currentIndex(), clicked);
        }
    }

    // A settings dialog built with no parent takes the position of the visible window of class
    // mainDlg.
    void coversItsOpener()
    {
        mainDlg opener;
        opener.setGeometry(120, 80, 851, 600);
        opener.show();
        settingsDlg dialog;
        // Compared at construction, before the dialog is shown.
        QCOMPARE(dialog.pos(), opener.pos());
    }

    // Every label of the about page, in all three languages, must be non-empty and match none of
    // the contact patterns.
    void aboutNamesNoMakerOrContact()
    {
        // The about lines describe the program; nothing there reaches a person.
        const QRegularExpression contact(
            QStringLiteral("@|https?:|www\\.|\\.com|\\d{5,}|Ltd|Inc\\.|Co\\.|GmbH|公司|电话|電話|邮箱|郵箱|网址|網址"));
        // A new dialog per language, since labels take their text when built.
        for (int language = 0; language < 3; ++language) {
            Function::SetLanguage(language);
            settingsDlg dialog;
            for (QLabel* l : dialog.findChild<aboutWidget*>()->findChildren<QLabel*>()) {
                QVERIFY2(!l->text().isEmpty(), qPrintable(QString::number(language)));
                QVERIFY2(!contact.match(l->text()).hasMatch(), qPrintable(l->text()));
            }
        }
    }
};

QTEST_MAIN(TestSettingsDlg)
#include "test_settingsdlg.moc"
