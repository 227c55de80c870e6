/*
 * Tests the shared window pieces: the message box and its extended form, the placement lookup,
 * parentDlg's drag handling and the font helpers. Boxes are checked for layout, for the code
 * exec() returns per key or click, and for the answer hook that records a box and answers it
 * without leaving it on screen. Drag cases send synthetic mouse events straight to a dialog and
 * read its position and its sigMoved signal. Each case runs in language 2 unless it sets another,
 * and ends by failing on captured style sheet warnings.
 */
#include "res/resources.h"
#include "tests/support/captures.h"
#include "tests/support/widgetfinders.h"
#include "tests/support/windowfonts.h"
#include "ui/common/msgdlg.h"
#include "ui/common/parentdlg.h"
#include "ui/common/uitexts.h"

#include <QLabel>
#include <QPushButton>
#include <QRegExpValidator>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

// Stand-ins for the windows a box centres on: only the class name counts.
class mainDlg : public parentDlg
{
    Q_OBJECT
public:
    using parentDlg::parentDlg;
};
// A visible window of another class, which the placement lookup must pass over.
class otherDlg : public parentDlg
{
    Q_OBJECT
public:
    using parentDlg::parentDlg;
};

namespace {

// Delivers the event at once, without the event queue, so the window's position can be read right
// after the call.
void sendMouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, target->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The dialog's own press, with the filter of the child it was aimed at.
void pressOn(parentDlg* dialog, QWidget* child, QPoint pos, Qt::MouseButton button)
{
    // Sent to the child, so only an event filter installed on that child sees the press.
    QMouseEvent event(QEvent::MouseButtonPress, pos, child->mapToGlobal(pos), button, button, Qt::NoModifier);
    QApplication::sendEvent(child, &event);
    Q_UNUSED(dialog);
}

QPushButton* closeButton(QWidget* w)
{
    // A box's close button is its only button with empty text.
    return buttonWithText(w, QString());
}

} // namespace

class TestWindows : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageCapture> m_messages;

private slots:
    void initTestCase()
    {
        quorlInitResources();
        m_messages = std::make_unique<MessageCapture>();
    }
    // Language 2 makes the OK and Cancel texts and text 86 match the English strings the cases
    // compare against.
    void init() { Function::SetLanguage(2); }
    void cleanup()
    {
        // Drops the answer hook so a later box is not answered by a finished case's lambda.
        setMessageBoxAnswerForTesting(nullptr);
        // A style sheet the framework cannot read is a fault, not noise.
        const QStringList warnings = m_messages->linesWith(QStringLiteral("stylesheet"), Qt::CaseInsensitive);
        m_messages->clear();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    void boxLayout_data()
    {
        QTest::addColumn<bool>("extended");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QPoint>("okPos");
        // The extended box places OK 9 px lower, at y 126 instead of 117.
        QTest::newRow("warning") << false << int(MsgWarning) << QPoint(149, 117);
        QTest::newRow("success") << false << int(MsgSuccess) << QPoint(149, 117);
        QTest::newRow("extended warning") << true << int(MsgWarning) << QPoint(149, 126);
    }
    void boxLayout()
    {
        QFETCH(bool, extended);
        QFETCH(int, kind);
        QFETCH(QPoint, okPos);
        const QString text = Function::GetUiText(60);
        // Both box types are built with no parent and kept through the same pointer.
        std::unique_ptr<msgDlg> box(extended ? new msgDlgEx(nullptr, text, kind) : new msgDlg(nullptr, text, kind));
        QCOMPARE(box->size(), QSize(333, 181));
        QVERIFY(box->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(box->testAttribute(Qt::WA_TranslucentBackground));
        QPushButton* ok = buttonWithText(box.get(), QStringLiteral("OK"));
        QPushButton* cancel = buttonWithText(box.get(), QStringLiteral("Cancel"));
        QPushButton* close = closeButton(box.get());
        QVERIFY(ok && cancel && close);
        QCOMPARE(ok->pos(), okPos);
        QCOMPARE(ok->styleSheet(),
                 QStringLiteral("QPushButton{border-image:url(:/res/tip/btnOk0.png);color:#003DA6;font:12px SimHei;}"
                                "QPushButton:hover{border-image:url(:/res/tip/btnOk1.png);}"
                                "QPushButton:pressed{border-image:url(:/res/tip/btnOk2.png); color:white;}"));
        QCOMPARE(ok->size(), QSize(58, 21));
        QVERIFY(ok->isDefault());
        QVERIFY(!cancel->isDefault());
        QCOMPARE(close->geometry(), QRect(299, 9, 13, 11));
        QCOMPARE(close->focusPolicy(), Qt::NoFocus);
        // Shown first, so a hidden Cancel means the box hides it, not that the box is unshown.
        box->show();
        QVERIFY(!cancel->isVisible());
        QLabel* label = labelWithText(box.get(), text);
        QVERIFY(label);
        QCOMPARE(label->geometry(), QRect(43, 54, 266, 81));
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        const QString icon = kind == MsgSuccess ? QStringLiteral("msgSureIco") : QStringLiteral("msgWarnIco");
        bool iconFound = false;
        // The icon is found by image name in a label's text together with its fixed rect.
        for (QLabel* l : box->findChildren<QLabel*>())
            iconFound = iconFound || (l->text().contains(icon) && l->geometry() == QRect(166, 45, 23, 19));
        QVERIFY(iconFound);
    }

    void boxResults_data()
    {
        // Enter and an OK click both give MSG_OK; Escape and the close button give MSG_CLOSED.
        QTest::addColumn<int>("action"); // 0 Enter, 1 Escape, 2 close button, 3 OK click
        QTest::addColumn<int>("result");
        QTest::newRow("enter") << 0 << int(MSG_OK);
        QTest::newRow("escape") << 1 << int(MSG_CLOSED);
        QTest::newRow("close button") << 2 << int(MSG_CLOSED);
        QTest::newRow("ok") << 3 << int(MSG_OK);
    }
    void boxResults()
    {
        QFETCH(int, action);
        QFETCH(int, result);
        msgDlg box(nullptr, Function::GetUiText(121), MsgWarning);
        // Posted so the key or click reaches the box while exec() is running.
        QTimer::singleShot(0, &box, [&box, action] {
            QVERIFY(box.isVisible());
            switch (action) {
            case 0:
                QTest::keyClick(&box, Qt::Key_Return);
                break;
            case 1:
                QTest::keyClick(&box, Qt::Key_Escape);
                break;
            case 2:
                QTest::mouseClick(closeButton(&box), Qt::LeftButton);
                break;
            default:
                QTest::mouseClick(buttonWithText(&box, QStringLiteral("OK")), Qt::LeftButton);
                break;
            }
        });
        QCOMPARE(box.exec(), result);
    }

    void answerSeamRecordsBoxes()
    {
        QList<MessageBoxRecord> seen;
        // Each box is recorded and answered with MSG_CLOSED, which exec() then returns.
        setMessageBoxAnswerForTesting([&seen](const MessageBoxRecord& r) {
            seen.append(r);
            return int(MSG_CLOSED);
        });
        msgDlg box(nullptr, Function::GetUiText(86), MsgWarning);
        QCOMPARE(box.exec(), int(MSG_CLOSED));
        msgDlgEx ex(nullptr, Function::GetUiText(96), MsgSuccess);
        QCOMPARE(ex.exec(), int(MSG_CLOSED));
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].kind, int(MsgWarning));
        QCOMPARE(seen[0].text, QStringLiteral("The password cannot be empty"));
        QVERIFY(!seen[0].extended);
        QCOMPARE(seen[1].kind, int(MsgSuccess));
        QVERIFY(seen[1].extended);
        // An answered box is left hidden.
        QVERIFY(!box.isVisible());
    }

    void extendedBoxCentresOnTheMainWindow()
    {
        {
            otherDlg unrelated;
            unrelated.setGeometry(10, 10, 200, 100);
            unrelated.show();
            msgDlgEx box(nullptr, QStringLiteral("x"), MsgWarning);
            // No mainDlg exists, so the box keeps the default position.
            QCOMPARE(box.pos(), QPoint(0, 0)); // nothing to centre on: default placement
        }
        mainDlg hidden;
        hidden.setGeometry(0, 0, 100, 100);
        mainDlg main;
        main.setGeometry(1000, 300, 851, 600);
        main.show();
        msgDlgEx box(nullptr, QStringLiteral("x"), MsgWarning);
        // The visible candidate wins over a hidden one, whatever the list order.
        QCOMPARE(box.pos(), QPoint(1000 + 425 - 166, 300 + 300 - 90));
        QCOMPARE(findPlacementTarget({QStringLiteral("mainDlg")}), &main);
        main.hide();
        // With main hidden the lookup still returns a window rather than null.
        QVERIFY(findPlacementTarget({QStringLiteral("mainDlg")}) != nullptr);
        // A class name no window has gives null.
        QCOMPARE(findPlacementTarget({QStringLiteral("pwdLoginDlg")}), nullptr);
    }

    void dragging()
    {
        parentDlg dialog;
        dialog.resize(300, 200);
        auto* button = new QPushButton(QStringLiteral("b"), &dialog);
        button->setGeometry(100, 100, 50, 20);
        // The filter lets the dialog see presses aimed at the button.
        button->installEventFilter(&dialog);
        dialog.move(200, 200);
        dialog.show();
        QSignalSpy moved(&dialog, &parentDlg::sigMoved);

        // A left drag on the face moves the window by the mouse's travel.
        sendMouse(&dialog, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton, Qt::LeftButton);
        sendMouse(&dialog, QEvent::MouseMove, QPoint(50, 30), Qt::NoButton, Qt::LeftButton);
        // The mouse moved by (30, 10), so the window moves from (200, 200) to (230, 210).
        QCOMPARE(dialog.pos(), QPoint(230, 210));
        sendMouse(&dialog, QEvent::MouseButtonRelease, QPoint(50, 30), Qt::LeftButton, Qt::NoButton);
        // Press, move and release each emit once: true first, false on release.
        QCOMPARE(moved.size(), 3);
        QCOMPARE(moved.at(0).at(0).toBool(), true);
        QCOMPARE(moved.at(2).at(0).toBool(), false);

        // A press on a button blocks the drag that follows.
        pressOn(&dialog, button, QPoint(5, 5), Qt::LeftButton);
        // The earlier press went to the button, so this move leaves the window where it was.
        sendMouse(&dialog, QEvent::MouseMove, QPoint(90, 90), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(dialog.pos(), QPoint(230, 210));

        // Right presses start nothing; moves without the left button move nothing.
        moved.clear();
        sendMouse(&dialog, QEvent::MouseButtonPress, QPoint(20, 20), Qt::RightButton, Qt::RightButton);
        sendMouse(&dialog, QEvent::MouseMove, QPoint(60, 60), Qt::NoButton, Qt::RightButton);
        QCOMPARE(dialog.pos(), QPoint(230, 210));
        QCOMPARE(moved.size(), 0);

        // A press at the top-left pixel records (0, 0): no drag.
        sendMouse(&dialog, QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton);
        sendMouse(&dialog, QEvent::MouseMove, QPoint(40, 40), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(dialog.pos(), QPoint(230, 210));

        // Any release ends with false, drag or not.
        moved.clear();
        // Even a middle-button release with no drag emits false once.
        sendMouse(&dialog, QEvent::MouseButtonRelease, QPoint(1, 1), Qt::MiddleButton, Qt::NoButton);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved.at(0).at(0).toBool(), false);
    }

    void fontStyle()
    {
        QFont font(QStringLiteral("Serif"), 20);
        font.setItalic(true);
        // Only family, size and weight change; the italic flag set above survives.
        setFontStyle(font, QStringLiteral("Calibri"), 10, QFont::Bold);
        QCOMPARE(font.family(), QStringLiteral("Calibri"));
        QCOMPARE(font.pointSize(), 10);
        QCOMPARE(font.weight(), int(QFont::Bold));
        QVERIFY(font.italic());
        Function::SetLanguage(1);
        // The window font family depends on the language: language 1 gives one family, language 2
        // another.
        QCOMPARE(windowFontFamily(), QStringLiteral("SimHei"));
        Function::SetLanguage(2);
        QCOMPARE(windowFontFamily(), QStringLiteral("Calibri"));
    }

    void windowFontsAreInstalledOnes()
    {
        // The names the windows use must land on real fonts, so that Chinese
        // renders and metrics do not depend on what else is installed.
        REQUIRE_WINDOW_FONTS();
    }
};

QTEST_MAIN(TestWindows)
#include "test_windows.moc"
