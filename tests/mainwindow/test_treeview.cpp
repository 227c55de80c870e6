/*
 * Qt Test cases for the directory tree view and its model: header texts, fonts and alignment for
 * each language, how the view is built over a test drive, the hover tooltip, and the refusal of
 * drops. Each test sets the process language through Function before it reads headers or builds a
 * view. Tests that build a tree call TestEnv::applyToThisProcess first and pass env.drive() to the
 * view.
 */
#include "mainwindow/ecustomtreeview.h"
#include "mainwindow/edirmodel.h"

#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"
#include "ui/common/uitexts.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QMimeData>
#include <QToolTip>
#include <QUrl>
#include <QtTest>

class TestTreeView : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function, so each test starts with language 2, the English row of the
    // header data; headerEnglishWording and treeSetUp depend on this.
    void init() { Function::SetLanguage(2); }
    // Restores the language once, after the last test has run.
    void cleanupTestCase() { Function::ResetLanguage(); }

    // Section -> text index, per language, at every request.
    void headerTexts_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("section");
        QTest::addColumn<unsigned>("text");
        // Twelve rows come from the same four section-to-text pairs for languages 0, 1 and 2,
        // named for example "size 1" for section 1 in language 1.
        for (int language = 0; language < 3; ++language) {
            const QByteArray l = QByteArray::number(language);
            QTest::newRow("name " + l) << language << 0 << 111u;
            QTest::newRow("size " + l) << language << 1 << 114u;
            QTest::newRow("type " + l) << language << 2 << 113u;
            QTest::newRow("date " + l) << language << 3 << 112u;
        }
    }
    void headerTexts()
    {
        QFETCH(int, language);
        QFETCH(int, section);
        QFETCH(unsigned, text);
        // The model is built while language 2 is set by init and switched afterwards, so a text
        // fixed at construction would fail every row except the English ones.
        eDirModel model(nullptr);
        Function::SetLanguage(language);
        const QString shown = model.headerData(section, Qt::Horizontal).toString();
        QCOMPARE(shown, Function::GetUiText(text));
        QVERIFY(!shown.isEmpty());
        // Indexing by language relies on the order simplified, traditional, English matching
        // language numbers 0 to 2.
        const QString* tables[] = {g_TextSimplified, g_TextTraditional, g_TextEnglish};
        // Checks the raw table as well as GetUiText, so both lookups must agree for every row.
        QCOMPARE(shown, tables[language][text]);
    }

    void headerEnglishWording()
    {
        eDirModel model(nullptr);
        QStringList texts;
        for (int section = 0; section < 4; ++section)
            texts << model.headerData(section, Qt::Horizontal).toString();
        // Relies on init having set language 2.
        QCOMPARE(texts, (QStringList {"Name", "Size", "Type", "Change date"}));
        // Followed at the next request.
        Function::SetLanguage(0);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), g_TextSimplified[111]);
    }

    // Font and alignment for any section and orientation; nothing else.
    void headerRoles_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("family");
        QTest::newRow("simplified") << 0 << "SimHei";
        QTest::newRow("traditional") << 1 << "SimHei";
        QTest::newRow("english") << 2 << "Calibri";
        // Language 7 is outside 0 to 2 and is expected to fall back to the English font family.
        QTest::newRow("out of range") << 7 << "Calibri";
    }
    void headerRoles()
    {
        QFETCH(int, language);
        QFETCH(QString, family);
        eDirModel model(nullptr);
        Function::SetLanguage(language);
        for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
            // Section 9 is past the four columns, yet it still gets a font and an alignment, and
            // so do vertical headers.
            for (const int section : {0, 3, 9}) {
                const QFont font = model.headerData(section, orientation, Qt::FontRole).value<QFont>();
                QCOMPARE(font.family(), family);
                QCOMPARE(font.pointSize(), 10);
                QCOMPARE(font.weight(), 57);
                // 0x81 is Qt::AlignLeft | Qt::AlignVCenter.
                QCOMPARE(model.headerData(section, orientation, Qt::TextAlignmentRole).toInt(), 0x81);
            }
        }
        // Unlike the font and alignment roles, display text exists only for horizontal sections 0
        // to 3.
        QVERIFY(!model.headerData(4, Qt::Horizontal).isValid());
        QVERIFY(!model.headerData(-1, Qt::Horizontal).isValid());
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
        // Any role other than display, font and alignment must yield an invalid QVariant.
        for (const int role : {int(Qt::DecorationRole), int(Qt::ToolTipRole), int(Qt::EditRole), int(Qt::SizeHintRole)})
            QVERIFY(!model.headerData(0, Qt::Horizontal, role).isValid());
    }

    void treeSetUp()
    {
        TestEnv env;
        env.applyToThisProcess();
        eCustomTreeView tree(nullptr, env.drive());
        auto* model = qobject_cast<eDirModel*>(tree.model());
        QVERIFY(model);
        // The tree is the model's Qt parent, so the model is deleted along with the view.
        QCOMPARE(model->parent(), static_cast<QObject*>(&tree));
        QVERIFY(model->isReadOnly());
        QCOMPARE(model->columnCount(), 4);
        QVERIFY(!tree.rootIndex().isValid());
        QVERIFY(tree.hasMouseTracking());
        // The view's font follows the same language rule as the header font, Calibri under
        // language 2.
        QCOMPARE(tree.font().family(), QStringLiteral("Calibri"));
        QCOMPARE(tree.font().pointSize(), 10);
        QCOMPARE(tree.font().weight(), 57);
        // The top of the tree is the root of the file system.
        QCOMPARE(model->rowCount(QModelIndex()), 1);
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("/"));
        QCOMPARE(model->filePath(model->index(0, 0)), QStringLiteral("/"));

        // The font is checked on a second view built after the switch, so this checks the choice
        // made at construction.
        Function::SetLanguage(1);
        eCustomTreeView chinese(nullptr, env.drive());
        QCOMPARE(chinese.font().family(), QStringLiteral("SimHei"));
    }

    // The tooltip names the hovered entry: nothing for "/" (its parent has
    // no text), two slashes right below it, the plain path further down.
    void toolTip()
    {
        TestEnv env;
        env.applyToThisProcess();
        const QString deepFolder = env.drive() + QStringLiteral("/deep/er");
        QVERIFY(QDir().mkpath(deepFolder));
        const QString deepFile = deepFolder + QStringLiteral("/file.txt");
        QVERIFY(writeFile(deepFile, "x"));
        // A child of "/" that exists wherever the test runs.
        const QString top = QLatin1Char('/') + QDir::cleanPath(env.drive()).section(QLatin1Char('/'), 1, 1);
        QVERIFY(QFileInfo(top).isDir());

        eCustomTreeView tree(nullptr, env.drive());
        tree.resize(400, 300);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        auto* model = qobject_cast<eDirModel*>(tree.model());
        QVERIFY(model);

        const QString sentinel = QStringLiteral("before");
        // A sentinel tooltip is shown first, so an unchanged text proves that slotShowToolTip left
        // the tooltip alone rather than clearing or replacing it.
        const auto shownFor = [&](const QModelIndex& index) {
            QToolTip::showText(QPoint(10, 10), sentinel);
            tree.slotShowToolTip(index);
            return QToolTip::text();
        };
        QCOMPARE(shownFor(model->index(QStringLiteral("/"))), sentinel);
        QCOMPARE(shownFor(QModelIndex()), sentinel);
        // A direct child of "/" is shown with a doubled slash, for example "//tmp".
        QCOMPARE(shownFor(model->index(top)), QStringLiteral("/") + top);
        // Checked only on systems where /home exists.
        if (QFileInfo(QStringLiteral("/home")).isDir())
            QCOMPARE(shownFor(model->index(QStringLiteral("/home"))), QStringLiteral("//home"));
        QCOMPARE(shownFor(model->index(deepFile)), deepFile);
        QCOMPARE(shownFor(model->index(deepFolder)), deepFolder);
        QToolTip::hideText();
    }

    // Dragging out is the window's business; nothing is dropped into the tree.
    void dropChangesNothing()
    {
        TestEnv env;
        env.applyToThisProcess();
        const QString file = env.drive() + QStringLiteral("/moved.txt");
        const QString target = env.drive() + QStringLiteral("/target");
        QVERIFY(writeFile(file, "keep"));
        QVERIFY(QDir().mkpath(target));
        eCustomTreeView tree(nullptr, env.drive());
        auto* model = qobject_cast<eDirModel*>(tree.model());
        QVERIFY(model);
        const QModelIndex folder = model->index(target);
        QVERIFY(folder.isValid());
        // The folder's flags carry neither drop nor edit, in line with the read-only model.
        QVERIFY(!(model->flags(folder) & Qt::ItemIsDropEnabled));
        QVERIFY(!(model->flags(folder) & Qt::ItemIsEditable));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        // Calls dropMimeData directly, bypassing the view; it must return false, and the checks
        // below confirm the file stays put and nothing appears in the target.
        QVERIFY(!model->dropMimeData(&data, Qt::MoveAction, -1, -1, folder));
        QCOMPARE(readFile(file), QByteArray("keep"));
        QVERIFY(!QFile::exists(target + QStringLiteral("/moved.txt")));
    }
};

QTEST_MAIN(TestTreeView)
#include "test_treeview.moc"
