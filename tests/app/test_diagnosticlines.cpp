/*
 * Checks that, once the program's message pattern replaces the framework's default handler, each
 * diagnostic line written to standard error stays one line. Control characters and line or
 * paragraph separators in a message come out as backslash escapes, while other text passes through
 * unchanged. Each test captures standard error around one or more qDebug, qInfo or qWarning calls,
 * then checks how many line feeds came out and what escaped text they hold. initTestCase sets the
 * pattern once, before the test functions run.
 */
#include "app/startuprules.h"

#include "tests/support/captures.h"

#include <QRegularExpression>
#include <QThread>
#include <QtTest>

// The program's diagnostic lines: one line per event, whatever a file name
// holds.
class TestDiagnosticLines : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The framework's own handler, as the program has it, in place of the
        // test log's.
        qInstallMessageHandler(nullptr);
        // Every test function below relies on this pattern being in place; installedTwice adds a
        // second install on top of it.
        installMessagePattern();
    }

    void oneLinePerEvent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");

        // A line feed followed by text shaped like a diagnostic line's prefix: left unescaped, it
        // would read as a second event.
        QTest::newRow("line feed") << QStringLiteral("a\n2026-01-01 00:00:00 forged 1 line.txt")
                                   << QStringLiteral("a\\n2026-01-01 00:00:00 forged 1 line.txt");
        QTest::newRow("carriage return") << QStringLiteral("a\rb") << QStringLiteral("a\\rb");
        QTest::newRow("CR LF at the end") << QStringLiteral("a.txt\r\n") << QStringLiteral("a.txt\\r\\n");
        QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("a\\tb");
        // A byte with no short escape, such as ESC, is written as \x and two hex digits.
        QTest::newRow("terminal escape") << QStringLiteral("\x1b[2Ka") << QStringLiteral("\\x1b[2Ka");
        QTest::newRow("vertical tab, form feed") << QStringLiteral("a\vb\fc") << QStringLiteral("a\\x0bb\\x0cc");
        QTest::newRow("delete") << QStringLiteral("a\x7f") << QStringLiteral("a\\x7f");
        QTest::newRow("next line") << QStringLiteral("a\u0085b") << QStringLiteral("a\\x85b");
        QTest::newRow("line and paragraph separators")
            << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("a\\u2028b\\u2029c");
        // A backslash followed by n in the name is already two printable characters and stays as
        // it is, as do the non-ASCII letters and signs.
        QTest::newRow("Chinese and symbols unchanged")
            << QStringLiteral("报告 2024 (最终) \\n ½.docx") << QStringLiteral("报告 2024 (最终) \\n ½.docx");
    }

    void oneLinePerEvent()
    {
        QFETCH(QString, name);
        QFETCH(QString, written);

        StderrCapture capture;
        qDebug().noquote() << QStringLiteral("Copying %1").arg(name);
        const QString text = QString::fromUtf8(capture.text());

        // There must be exactly one line feed, the terminator: the message's own control
        // characters must add none.
        QVERIFY2(text.endsWith(QLatin1Char('\n')), qPrintable(text));
        QCOMPARE(text.count(QLatin1Char('\n')), 1);
        // Dropping the terminator lets the $ anchor below meet the end of the message itself.
        const QString line = text.chopped(1);
        // Local time, function, source line, message.
        const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\S+ \\d+ (.*)$"));
        const QRegularExpressionMatch match = shape.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        // For the line feed row the captured message is the backslash and n as two characters, so
        // the forged prefix stays inside the one message.
        QCOMPARE(match.captured(1), QStringLiteral("Copying ") + written);
    }

    // Every channel and thread writes through the same escape.
    void everyChannel()
    {
        StderrCapture capture;
        qInfo().noquote() << "info\nline";
        qWarning().noquote() << "warning\nline";
        // A message from another thread goes through the same installed handler.
        QThread* thread = QThread::create([] { qDebug().noquote() << "thread\nline"; });
        thread->start();
        // Waiting for the thread before reading the capture makes sure its line has been written;
        // the thread from QThread::create is deleted here by hand.
        QVERIFY(thread->wait(10000));
        delete thread;
        // SkipEmptyParts drops the empty piece after the final line feed, so three events give
        // three lines.
        const QStringList lines = QString::fromUtf8(capture.text()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        for (const char* kind : {"info", "warning", "thread"})
            QCOMPARE(lines.filter(QLatin1String(kind) + QStringLiteral("\\nline")).size(), 1);
    }

    // Set twice, the escape still runs once: no message escaped twice, and
    // no handler calling itself.
    void installedTwice()
    {
        installMessagePattern();
        StderrCapture capture;
        qDebug().noquote() << "a\nb";
        // Escaped once, a line feed becomes a\nb; escaped twice it would read a\\nb, which this
        // suffix check rejects.
        QVERIFY(QString::fromUtf8(capture.text()).endsWith(QStringLiteral(" a\\nb\n")));
    }
};

QTEST_GUILESS_MAIN(TestDiagnosticLines)
#include "test_diagnosticlines.moc"
