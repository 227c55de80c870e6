#include "tasks/decryptdlg.h"

#include "res/resources.h"
#include "tasks/decryptworker.h"
#include "tests/support/seeds.h"
#include "tests/support/testfiles.h"
#include "tests/support/widgetfinders.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"
#include "decrypttest.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

// Stand-in for the window the dialog centres on: only the class name counts.
class mainDlg : public parentDlg
{
    Q_OBJECT
public:
    using parentDlg::parentDlg;
};

namespace {

QLineEdit* passwordField(QWidget* w)
{
    return w->findChild<QLineEdit*>();
}

QPushButton* okButton(QWidget* w)
{
    return buttonWithText(w, Function::GetUiText(9));
}

QPushButton* closeButton(QWidget* w)
{
    return buttonWithText(w, QString());
}

QLabel* label(QWidget* w, const QString& prefix)
{
    for (QLabel* l : w->findChildren<QLabel*>()) {
        if (l->text().startsWith(prefix))
            return l;
    }
    return nullptr;
}

QLabel* progressLabel(QWidget* w)
{
    return label(w, Function::GetUiText(73));
}

struct Box
{
    int kind;
    QString text;
    bool dialogVisible; // the decryption dialog's, when the box came
};

} // namespace

class TestDecryptDlg : public QObject
{
    Q_OBJECT

private:
    QList<Box> m_boxes;
    QPointer<decryptDlg> m_dialog;

    // Boxes are answered at once and recorded with the dialog's state.
    void recordBoxes()
    {
        m_boxes.clear();
        setMessageBoxAnswerForTesting([this](const MessageBoxRecord& r) {
            m_boxes.append({r.kind, r.text, m_dialog && m_dialog->isVisible()});
            return int(MSG_OK);
        });
    }

    std::unique_ptr<decryptDlg> dialogFor(const DecryptFolder& folder, const QString& name)
    {
        std::unique_ptr<decryptDlg> dialog(
            new decryptDlg(nullptr, g_Disk, QStringLiteral("aes256"), folder.path(name)));
        m_dialog = dialog.get();
        return dialog;
    }

private slots:
    void initTestCase() { quorlInitResources(); }
    void init()
    {
        Function::SetLanguage(2);
        recordBoxes();
    }
    void cleanup()
    {
        setMessageBoxAnswerForTesting(nullptr);
        decryptWorker::setFileOpsForTesting(nullptr);
    }

    void layout_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("promptWidth");
        QTest::addColumn<QString>("promptFamily");
        QTest::addColumn<int>("progressX");
        QTest::newRow("Simplified") << 0 << 99 << "SimHei" << 137;
        QTest::newRow("English") << 2 << 199 << "Calibri" << 116;
    }
    void layout()
    {
        QFETCH(int, language);
        QFETCH(int, promptWidth);
        QFETCH(QString, promptFamily);
        QFETCH(int, progressX);
        Function::SetLanguage(language);
        DecryptFolder folder;
        mainDlg main;
        main.setGeometry(400, 300, 800, 600);
        decryptDlg dialog(nullptr, g_Disk, QStringLiteral("aes256"), folder.path("a.quorl"));
        QCOMPARE(dialog.size(), QSize(333, 181));
        QCOMPARE(dialog.pos(), QPoint(400 + 400 - 166, 300 + 300 - 90));
        QLabel* prompt = label(&dialog, Function::GetUiText(95));
        QVERIFY(prompt);
        QCOMPARE(prompt->width(), promptWidth);
        QCOMPARE(prompt->font().family(), promptFamily);
        QCOMPARE(prompt->x(), (333 - promptWidth) / 2);
        QCOMPARE(progressLabel(&dialog)->pos(), QPoint(progressX, 106));
        QVERIFY(progressLabel(&dialog)->isHidden());
        QCOMPARE(passwordField(&dialog)->geometry(), QRect(101, 72, 130, 24));
        QCOMPARE(passwordField(&dialog)->echoMode(), QLineEdit::Password);
        QCOMPARE(okButton(&dialog)->geometry(), QRect(137, 130, 58, 21));
        QCOMPARE(closeButton(&dialog)->pos(), QPoint(299, 9));
    }

    void emptyPasswordIsRefused()
    {
        DecryptFolder folder;
        QVERIFY(folder.addContainer("doc.txt.quorl", "contents"));
        auto dialog = dialogFor(folder, "doc.txt.quorl");
        dialog->show();
        okButton(dialog.get())->click();
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.at(0).kind, int(MsgWarning));
        QCOMPARE(m_boxes.at(0).text, Function::GetUiText(86));
        QVERIFY(passwordField(dialog.get())->isEnabled());
        QVERIFY(okButton(dialog.get())->isVisible());
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isBusy());

        passwordField(dialog.get())->setText(QString::fromLatin1(kPassword));
        okButton(dialog.get())->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 20000);
        QVERIFY(dialog->isDone());
        QCOMPARE(folder.snapshot().value("doc.txt"), QByteArray("contents"));
    }

    void outcome_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("password"); // of the container
        QTest::addColumn<bool>("done");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("text");
        QTest::addColumn<bool>("dialogVisible");
        QTest::addColumn<QByteArray>("plainThere"); // a file under the plain name before
        const QByteArray none;
        QTest::newRow("success") << QString::fromLatin1(kPassword) << kPassword << true << int(MsgSuccess) << 96 << true
                                 << none;
        QTest::newRow("wrong password") << "Secret-pass2" << kPassword << false << int(MsgWarning) << 97 << false
                                        << none;
        // The longest password the rules allow; what is typed beyond is cut.
        QTest::newRow("18 characters") << "abcdefghij-1234567xyz" << QByteArray("abcdefghij-1234567") << true
                                       << int(MsgSuccess) << 96 << true << none;
        // The file under the plain name stays, and the box says why.
        QTest::newRow("plain name taken") << QString::fromLatin1(kPassword) << kPassword << false << int(MsgWarning)
                                          << 105 << false << QByteArray("the user's own doc.txt");
        QTest::newRow("plain name taken, wrong password") << "Secret-pass2" << kPassword << false << int(MsgWarning)
                                                          << 97 << false << QByteArray("the user's own doc.txt");
    }
    void outcome()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, password);
        QFETCH(bool, done);
        QFETCH(int, kind);
        QFETCH(int, text);
        QFETCH(bool, dialogVisible);
        QFETCH(QByteArray, plainThere);
        DecryptFolder folder;
        const QByteArray plain = randomBytes(40000, 1);
        QVERIFY(folder.addContainer("doc.txt.quorl", plain, CIPHER_ALGO_AES256, password));
        if (!plainThere.isEmpty())
            QVERIFY(writeFile(folder.path("doc.txt"), plainThere));
        const QMap<QString, QByteArray> before = folder.snapshot();
        auto dialog = dialogFor(folder, "doc.txt.quorl");
        QTimer::singleShot(0, dialog.get(), [&] {
            QTest::keyClicks(passwordField(dialog.get()), typed);
            okButton(dialog.get())->click();
        });
        QCOMPARE(dialog->exec(), 0);
        QCOMPARE(dialog->isDone(), done);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.at(0).kind, kind);
        QCOMPARE(m_boxes.at(0).text, Function::GetUiText(text));
        QCOMPARE(m_boxes.at(0).dialogVisible, dialogVisible);
        if (done) {
            QCOMPARE(folder.snapshot().keys(), QStringList {"doc.txt"});
            QVERIFY(folder.snapshot().value("doc.txt") == plain);
        } else {
            QCOMPARE(folder.snapshot(), before);
        }
    }

    void passwordFieldTakes18Characters()
    {
        DecryptFolder folder;
        decryptDlg dialog(nullptr, g_Disk, QStringLiteral("aes256"), folder.path("a.quorl"));
        QLineEdit* field = passwordField(&dialog);
        QTest::keyClicks(field, QStringLiteral("abcdefghijklmnopqrstu"));
        QCOMPARE(field->text(), QStringLiteral("abcdefghijklmnopqr"));
    }

    void progressIsShown()
    {
        DecryptFolder folder;
        auto dialog = dialogFor(folder, "a.quorl");
        dialog->show();
        dialog->slotDecryptResult(42, 0);
        QLabel* progress = progressLabel(dialog.get());
        QVERIFY(progress->isVisible());
        QCOMPARE(progress->text(), QStringLiteral("Decryption in 42%"));
        QCOMPARE(progress->pos(), QPoint(116, 106));
        QVERIFY(!closeButton(dialog.get())->isEnabled());
        QVERIFY(dialog->isBusy());
        closeButton(dialog.get())->click();
        QVERIFY(dialog->isVisible());
        dialog->slotDecryptResult(43, 0);
        QCOMPARE(progress->text(), QStringLiteral("Decryption in 43%"));
        QVERIFY(m_boxes.isEmpty());

        dialog->slotDecryptResult(-2, CRYPT_ERR_READ);
        QVERIFY(!dialog->isVisible());
        QVERIFY(!dialog->isBusy());
        QVERIFY(!dialog->isDone());
        QVERIFY(progress->isHidden());
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.at(0).text, Function::GetUiText(97));
    }

    // From OK until the outcome the dialog stays: closing it would let the
    // same container be decrypted twice at once.
    void escapeIgnoredWhileRunning()
    {
        DecryptFolder folder;
        QVERIFY(folder.addContainer("big.bin.quorl", randomBytes(1024 * 1024, 2)));
        decryptWorker::setFileOpsForTesting(slowFileOps());
        auto dialog = dialogFor(folder, "big.bin.quorl");
        dialog->show();
        passwordField(dialog.get())->setText(QString::fromLatin1(kPassword));
        okButton(dialog.get())->click();
        QVERIFY(!closeButton(dialog.get())->isEnabled());
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        dialog->close();
        QVERIFY(dialog->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(progressLabel(dialog.get())->isVisible(), 20000);
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 20000);
        QVERIFY(dialog->isDone());
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.at(0).text, Function::GetUiText(96));

        // Before OK, Escape closes it as any dialog.
        auto idle = dialogFor(folder, "big.bin");
        idle->show();
        QTest::keyClick(idle.get(), Qt::Key_Escape);
        QVERIFY(!idle->isVisible());
    }

    void destroyingStopsLongDecryption()
    {
        DecryptFolder folder;
        QVERIFY(folder.addContainer("big.bin.quorl", longPlain()));
        const QMap<QString, QByteArray> before = folder.snapshot();
        decryptWorker::setFileOpsForTesting(slowFileOps());
        auto dialog = dialogFor(folder, "big.bin.quorl");
        dialog->show();
        passwordField(dialog.get())->setText(QString::fromLatin1(kPassword));
        okButton(dialog.get())->click();
        QTRY_VERIFY_WITH_TIMEOUT(progressLabel(dialog.get())->isVisible(), 20000);
        QElapsedTimer clock;
        clock.start();
        dialog.reset();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(folder.snapshot(), before);
        QVERIFY(m_boxes.isEmpty());
    }
};

QTEST_MAIN(TestDecryptDlg)
#include "test_decryptdlg.moc"
