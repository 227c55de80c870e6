// Files into the encrypted folder by a real drop and by a paste from the
// clipboard, and back out through the folder table; the real executable on a
// private X server.
#include "tests/scenarios/scenario.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

class ScenarioFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dropAndPasteEncrypt();
    void decryptFromTable();

private:
    ScenarioDisplay m_display;
};

void ScenarioFiles::initTestCase()
{
    m_display.startOrSkip();
}

void ScenarioFiles::dropAndPasteEncrypt()
{
    Scenario s(m_display.x(), QStringLiteral("drop-and-paste"));
    auto run = s.start();
    XWindow main;
    STEP(s.registerWith(*run, 1, kPassword, &main));

    const QString docs = s.folders.home + QStringLiteral("/documents");
    const QList<PlainFile> dropped {
        makeFile(docs, QStringLiteral("alpha.bin"), 1),
        makeFile(docs, QStringLiteral("beta.txt"), 1039),
        // A picture large enough for the every-third-block rule.
        makeFile(docs, QStringLiteral("gamma.jpg"), 300 * 1024 + 5, QByteArray::fromHex("FFD8FFE000104A464946")),
    };
    const QList<PlainFile> pasted {
        makeFile(docs, QStringLiteral("my report 2024.dat"), 70000),
        makeFile(docs, QStringLiteral("报告.txt"), 2049),
    };

    QStringList dropPaths;
    for (const PlainFile& file : dropped)
        dropPaths << file.path;
    STEP(s.dropOnTaskList(main, dropPaths));
    STEP(s.expectContainers(*run, dropped, {}));

    // The task ends a little after its last container is complete.
    QTest::qWait(1500);
    QStringList pastePaths;
    for (const PlainFile& file : pasted)
        pastePaths << file.path;
    STEP(s.pasteThroughMenu(*run, main, pastePaths));
    STEP(s.expectContainers(*run, pasted, dropped));

    // The same file once more: refused with a message, the container that
    // holds it already stays as it was.
    const QString folder = s.folders.encryptedFolder();
    const QString existing = folder + QLatin1Char('/') + containerName(pasted.first());
    const QByteArray existingSha = fileSha256(existing);
    QTest::qWait(1500);
    STEP(s.pasteThroughMenu(*run, main, {pasted.first().path}));
    XWindow refusal;
    STEP(s.expectWindow(*run, QStringLiteral("msgDlgEx"), &refusal));
    s.clickSpot(refusal, QStringLiteral("ok"));
    STEP(s.expectGone(*run, refusal));
    QCOMPARE(fileSha256(existing), existingSha);
    QVERIFY(folderHoldsContainers(folder, dropped + pasted));

    QTest::qWait(1500);
    STEP(s.closeMainAndExpectEnd(*run, main));
    for (const PlainFile& file : dropped + pasted)
        QCOMPARE(fileSha256(file.path), file.sha256);
    STEP(s.expectNoSecrets(*run));
}

void ScenarioFiles::decryptFromTable()
{
    Scenario s(m_display.x(), QStringLiteral("decrypt-from-table"));
    auto run = s.start();
    XWindow main;
    STEP(s.registerWith(*run, 1, kPassword, &main));

    const PlainFile plain = makeFile(s.folders.home + QStringLiteral("/documents"), QStringLiteral("plan 7.txt"), 4099);
    STEP(s.pasteThroughMenu(*run, main, {plain.path}));
    STEP(s.expectContainers(*run, {plain}, {}));
    const QString folder = s.folders.encryptedFolder();
    const QString container = folder + QLatin1Char('/') + containerName(plain);
    const QString decrypted = folder + QLatin1Char('/') + QFileInfo(plain.path).fileName();
    const QByteArray containerSha = fileSha256(container);

    // The table lists the folder every few seconds: press the first row
    // until the decryption dialog answers.
    auto openDecryption = [&](XWindow* dialog) {
        for (int attempt = 0; attempt < 12 && !dialog->isValid(); ++attempt) {
            s.clickSpot(main, QStringLiteral("folderRow0"));
            *dialog = s.x.waitForWindow(*run, QStringLiteral("decryptDlg"), 1000);
        }
        if (!dialog->isValid()) {
            s.x.shot(QStringLiteral("no-decryption-dialog"));
            QFAIL(qPrintable(QStringLiteral("a press on the container's row opened nothing; last lines:\n")
                             + run->tail()));
        }
    };

    // A wrong password: refused, the container kept as it was.
    XWindow dialog;
    STEP(openDecryption(&dialog));
    s.typeInto(dialog, QStringLiteral("password"), kWrongPassword);
    s.clickSpot(dialog, QStringLiteral("ok"));
    XWindow refusal;
    STEP(s.expectWindow(*run, QStringLiteral("msgDlgEx"), &refusal));
    s.clickSpot(refusal, QStringLiteral("ok"));
    STEP(s.expectGone(*run, refusal));
    QCOMPARE(fileSha256(container), containerSha);
    QCOMPARE(folderEntries(folder), QStringList {containerName(plain)});

    // The right one: the plain file back, byte for byte, in the container's place.
    XWindow again;
    STEP(openDecryption(&again));
    s.typeInto(again, QStringLiteral("password"), kPassword);
    s.clickSpot(again, QStringLiteral("ok"));
    XWindow success;
    STEP(s.expectWindow(*run, QStringLiteral("msgDlgEx"), &success));
    s.clickSpot(success, QStringLiteral("ok"));
    STEP(s.expectGone(*run, success));
    QVERIFY(s.waitWhileWorking(*run,
                               [&] { return folderEntries(folder) == QStringList {QFileInfo(decrypted).fileName()}; }));
    QCOMPARE(fileSha256(decrypted), plain.sha256);
    QCOMPARE(fileSha256(plain.path), plain.sha256);

    STEP(s.closeMainAndExpectEnd(*run, main));
    STEP(s.expectNoSecrets(*run));
}

QTEST_GUILESS_MAIN(ScenarioFiles)
#include "test_scenarios_files.moc"
