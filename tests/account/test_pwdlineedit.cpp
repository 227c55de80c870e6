/*
 * Drives the password field through its validator and through a shown dialog. It checks which
 * single characters the validator accepts and that typed characters outside that set are dropped.
 * It checks that the eye button switches between hidden and shown text and swaps the stylesheet
 * image. It also checks that neither Return nor clearing the text changes the echo mode.
 */
#include "account/pwdlineedit.h"
#include "ui/common/uitexts.h"
#include "res/resources.h"

#include <QDialog>
#include <QPushButton>
#include <QRegExpValidator>
#include <QSignalSpy>
#include <QtTest>

class TestPwdLineEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { quorlInitResources(); }
    void init() { Function::SetLanguage(2); }

    void passwordCharacters()
    {
        pwdLineEdit field;
        const QValidator* validator = field.validator();
        QVERIFY(validator);
        for (int c = 0; c < 128; ++c) {
            QString text {QChar(c)};
            int pos = 0;
            // Admitted characters are printable ASCII from '!' to '~' minus the five listed, so
            // space, DEL and every control code must not be Acceptable.
            const bool admitted = c >= '!' && c <= '~' && !QByteArray("\"'{|}").contains(char(c));
            QCOMPARE(validator->validate(text, pos) == QValidator::Acceptable, admitted);
        }
        for (const QString& text : {QString::fromUtf16(u"\u00E9"), QString::fromUtf16(u"\u5BC6")}) {
            QString t = text;
            int pos = 0;
            QVERIFY(validator->validate(t, pos) != QValidator::Acceptable);
        }
        QString empty;
        int pos = 0;
        // Intermediate rather than Invalid lets QLineEdit keep an emptied field while the user
        // edits.
        QCOMPARE(validator->validate(empty, pos), QValidator::Intermediate);
    }

    void passwordField()
    {
        QDialog dialog;
        auto* field = new pwdLineEdit(&dialog);
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setDefault(true);
        QSignalSpy okClicked(ok, &QPushButton::clicked);
        dialog.show();
        field->setFocus();
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCOMPARE(field->contextMenuPolicy(), Qt::NoContextMenu);
        QVERIFY(!field->testAttribute(Qt::WA_InputMethodEnabled));
        QPushButton* eye = field->eyeButton();
        QVERIFY(eye->isCheckable());
        QVERIFY(!eye->autoDefault());
        QCOMPARE(eye->focusPolicy(), Qt::NoFocus);
        // The eye keeps the size of its picture and sits inside the frame.
        QVERIFY(eye->width() <= 17 && eye->height() <= 11);
        QVERIFY(field->rect().contains(eye->geometry()));

        // The validator rejects the space and the double quote, so only the four letters reach the
        // text.
        QTest::keyClicks(field, QStringLiteral("ab c\"d"));
        QCOMPARE(field->text(), QStringLiteral("abcd"));
        // Return never reveals the password.
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!eye->isChecked());
        QCOMPARE(field->echoMode(), QLineEdit::Password);

        eye->click();
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        QVERIFY(field->styleSheet().contains(QStringLiteral("password_show.png")));
        QVERIFY(!field->styleSheet().contains(QStringLiteral("password_hide.png")));
        // Clearing the text leaves the shown mode as it is; only the eye switches it back.
        field->clear();
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        eye->click();
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QVERIFY(field->styleSheet().contains(QStringLiteral("password_hide.png")));
    }
};

QTEST_MAIN(TestPwdLineEdit)
#include "test_pwdlineedit.moc"
