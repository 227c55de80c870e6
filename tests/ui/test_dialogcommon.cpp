/*
 * Checks behaviour shared by the common dialogs. Box buttons cannot take focus, so Tab and Space
 * never press them, while Return still returns MSG_OK. Each dialog class writes one "shown <class>
 * <width>x<height>" line on its first show only, which MessageCapture collects. writeFailureText
 * gives one text per language, with languages outside 0..2 falling back to language 2, and
 * showWriteFailure shows that text in a warning box.
 */
#include "res/resources.h"
#include "tests/support/captures.h"
#include "tests/support/widgetfinders.h"
#include "ui/common/msgdlg.h"
#include "ui/common/parentdlg.h"
#include "ui/common/settingsdlg.h"
#include "ui/common/shownline.h"
#include "ui/common/uitexts.h"
#include "ui/common/writefailure.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <memory>

// A bare parentDlg subclass; its class name is what the shown line reports, as "shown pwdLoginDlg
// 851x600".
class pwdLoginDlg : public parentDlg
{
    Q_OBJECT
public:
    using parentDlg::parentDlg;
};

namespace {

} // namespace

class TestDialogCommon : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageCapture> m_messages;
    // The "shown <class> <size>" lines written meanwhile.
    QStringList shownLines() const { return m_messages->lines().filter(QRegularExpression(QStringLiteral("^shown "))); }

private slots:
    void initTestCase()
    {
        quorlInitResources();
        // One capture serves every test; init clears it so each test sees only its own lines.
        m_messages = std::make_unique<MessageCapture>();
    }
    void init()
    {
        Function::SetLanguage(2);
        m_messages->clear();
    }
    void cleanup() { setMessageBoxAnswerForTesting(nullptr); }

    void spaceNeverPressesABoxButton_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("warning") << int(MsgWarning);
        QTest::newRow("success") << int(MsgSuccess);
        // The row named question passes the raw kind value 1.
        QTest::newRow("question") << 1;
    }
    void spaceNeverPressesABoxButton()
    {
        QFETCH(int, kind);
        msgDlg box(nullptr, Function::GetUiText(60), kind);
        QPushButton* ok = buttonWithText(&box, Function::GetUiText(10));
        QPushButton* cancel = buttonWithText(&box, Function::GetUiText(11));
        QCOMPARE(ok->focusPolicy(), Qt::NoFocus);
        QCOMPARE(cancel->focusPolicy(), Qt::NoFocus);
        bool survived = false;
        // A zero timer fires inside box.exec()'s event loop, after the box is shown, so the keys
        // reach a live dialog.
        QTimer::singleShot(0, &box, [&] {
            // Tab cannot bring a button into focus, and Space presses nothing.
            QTest::keyClick(&box, Qt::Key_Tab);
            QWidget* target = box.focusWidget() ? box.focusWidget() : &box;
            QVERIFY(!qobject_cast<QPushButton*>(target));
            QTest::keyClick(target, Qt::Key_Space);
            QTest::keyRelease(target, Qt::Key_Space);
            // Visibility is recorded after Space; Escape then closes the box, and exec must return
            // MSG_CLOSED.
            survived = box.isVisible();
            QTest::keyClick(&box, Qt::Key_Escape);
        });
        QCOMPARE(box.exec(), int(MSG_CLOSED));
        QVERIFY(survived);
    }

    void enterStillPressesTheDefault()
    {
        msgDlgEx box(nullptr, Function::GetUiText(60), MsgWarning);
        // Return goes to the box itself, and the default button must give MSG_OK.
        QTimer::singleShot(0, &box, [&box] { QTest::keyClick(&box, Qt::Key_Return); });
        QCOMPARE(box.exec(), int(MSG_OK));
    }

    void shownLineOnFirstShowOnly()
    {
        {
            pwdLoginDlg dialog;
            // Only the first show writes, so the later show at 300x200 adds nothing and the line
            // reads 851x600.
            dialog.resize(851, 600);
            dialog.show();
            dialog.hide();
            dialog.resize(300, 200);
            dialog.show();
        }
        {
            msgDlg box(nullptr, QStringLiteral("x"), MsgWarning);
            QTimer::singleShot(0, &box, [&box] { box.accept(); });
            box.exec();
        }
        {
            msgDlgEx box(nullptr, QStringLiteral("x"), MsgSuccess);
            box.show();
        }
        {
            settingsDlg dialog;
            dialog.show();
        }
        {
            // Never shown: nothing written.
            pwdLoginDlg unseen;
        }
        {
            QWidget plain;
            plain.resize(40, 30);
            // Any widget can get the hook; a plain QWidget reports its own class and the 40x30
            // size.
            writeShownLineOnFirstShow(&plain);
            plain.show();
        }
        QCOMPARE(shownLines(),
                 QStringList({QStringLiteral("shown pwdLoginDlg 851x600"), QStringLiteral("shown msgDlg 333x181"),
                              QStringLiteral("shown msgDlgEx 333x181"), QStringLiteral("shown settingsDlg 851x600"),
                              QStringLiteral("shown QWidget 40x30")}));
    }

    void writeFailureText_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("sameAs");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("2") << 2 << 2;
        // Languages outside 0..2 must give exactly the text of language 2.
        QTest::newRow("7 reads as English") << 7 << 2;
        QTest::newRow("-1 reads as English") << -1 << 2;
    }
    void writeFailureText()
    {
        QFETCH(int, language);
        QFETCH(int, sameAs);
        const QString text = ::writeFailureText(language);
        QVERIFY(!text.isEmpty());
        QCOMPARE(text, ::writeFailureText(sameAs));
        // For languages 0..2, the text equals another language's text only when that language is
        // sameAs, so the three texts are distinct.
        for (int other = 0; other < 3; ++other)
            QCOMPARE(text == ::writeFailureText(other), other == sameAs);
        // It fits the box: at most three lines, like the longest table texts.
        QVERIFY(text.count(QLatin1Char('\n')) <= 2);

        QList<MessageBoxRecord> boxes;
        // The hook records each box and answers MSG_OK at once, so no dialog waits for input;
        // cleanup removes it.
        setMessageBoxAnswerForTesting([&boxes](const MessageBoxRecord& r) {
            boxes.append(r);
            return int(MSG_OK);
        });
        Function::SetLanguage(language);
        showWriteFailure(nullptr);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().kind, int(MsgWarning));
        QCOMPARE(boxes.first().text, text);
    }
};

QTEST_MAIN(TestDialogCommon)
#include "test_dialogcommon.moc"
