/*
 * Tests how the folder table paints file names. Two names that differ only near their end must
 * paint as two different texts, cut inside the stem with the type kept whole. Names sharing a
 * first word must keep their first characters, and control characters must paint as escapes while
 * the model and the actions keep the real name. A recording paint engine behind a size-only paint
 * device captures every text item the viewport draws, with its device position. shownNames groups
 * those items by the name cell of each row, and two predicates check the shortened forms.
 */
#include "mainwindow/dcustomtableview.h"

#include "app/function.h"
#include "res/resources.h"
#include "tests/support/drivefolder.h"
#include "tests/support/testfiles.h"
#include "ui/common/parentdlg.h"
#include "ui/common/uitexts.h"

#include <QPaintEngine>
#include <QPaintDevice>
#include <QPainter>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// What the table draws as text, with where it draws it: a paint device that
// keeps the text items and draws nothing.
class TextRecorder : public QPaintEngine
{
public:
    struct Item
    {
        QPointF position;
        QString text;
    };
    QList<Item> items;

    // With every feature claimed, QPainter hands drawing straight to this engine instead of
    // emulating features it lacks.
    TextRecorder()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }
    // Everything but text is dropped; begin and end succeed so that painting goes ahead.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override { }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
    void drawPath(const QPainterPath&) override { }
    void drawTextItem(const QPointF& p, const QTextItem& textItem) override
    {
        // p is in the painter's local coordinates. Mapping it through the current transform gives
        // the device position that shownNames compares with the cell rectangles, which are in
        // viewport coordinates because the viewport is rendered at the device origin.
        items << Item {painter()->transform().map(p), textItem.text()};
    }
    Type type() const override { return QPaintEngine::User; }
};

class TextDevice : public QPaintDevice
{
public:
    explicit TextDevice(const QSize& size)
        : m_size(size)
    {
    }
    // m_engine is mutable because this const method must hand out a writable engine; the same
    // engine collects items across the whole render.
    QPaintEngine* paintEngine() const override { return &m_engine; }
    // Returns a copy of the items gathered so far.
    QList<TextRecorder::Item> items() const { return m_engine.items; }

protected:
    // Reports the metrics of a 96 dpi screen at ratio 1. Millimetres follow from pixels at 96 per
    // 25.4 mm: a 900 px width gives 900*254/960 = 238 mm after integer division.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // The scaled ratio is the ratio of 1 multiplied by the fixed scale factor.
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    mutable TextRecorder m_engine;
};

// The text the view shows in the name cell of each row, its pieces (one per
// font the line needs) joined from left to right.
QStringList shownNames(dCustomTableView& view)
{
    // The device takes the viewport's size, so the visible table is painted once and all text
    // items are collected before any row is examined.
    TextDevice device(view.viewport()->size());
    view.viewport()->render(&device);
    QStringList shown;
    for (int row = 0; row < view.model()->rowCount(); ++row) {
        // Column 2 is the name column, here as in the tests below. A row outside the viewport gets
        // a rect that no item falls in, so its entry is empty.
        const QRect cell = view.visualRect(view.model()->index(row, 2));
        QList<TextRecorder::Item> pieces;
        for (const TextRecorder::Item& item : device.items()) {
            // Items are assigned by their start point, so a piece counts for the cell it begins
            // in.
            if (cell.contains(item.position.toPoint()))
                pieces << item;
        }
        // One line may come as several items, one per font; sorting by x restores reading order
        // before the pieces are joined.
        std::sort(pieces.begin(), pieces.end(), [](const TextRecorder::Item& a, const TextRecorder::Item& b) {
            return a.position.x() < b.position.x();
        });
        QString text;
        for (const TextRecorder::Item& piece : pieces)
            text += piece.text;
        shown << text;
    }
    return shown;
}

// shown is name itself, or name with a piece of its middle left out.
bool showsStartAndEnd(const QString& shown, const QString& name)
{
    if (shown == name)
        return true;
    for (const QString& ellipsis : {QStringLiteral("\u2026"), QStringLiteral("...")}) {
        const int cut = shown.indexOf(ellipsis);
        // The Unicode ellipsis is tried first, then three dots. An index of -1 means the mark is
        // absent and 0 means nothing of the start is shown; either case moves on to the next mark.
        if (cut <= 0)
            continue;
        const QString start = shown.left(cut);
        const QString end = shown.mid(cut + ellipsis.size());
        // The first usable mark decides. shown must keep a prefix and a suffix of name that
        // together are shorter than it: name "abcdef" shown as "ab…ef" gives 2 + 2 < 6.
        return name.startsWith(start) && name.endsWith(end) && start.size() + end.size() < name.size();
    }
    return false;
}

// shown is name cut inside its stem, its type whole after the stem, and a
// container's ".quorl" kept or a mark in its place: "holi…o 01.jpg.quorl",
// "holiday…o 01.jpg…".
bool cutInsideStem(const QString& shown, const QString& name)
{
    if (shown == name)
        return true;
    const QString container = QStringLiteral(".quorl");
    const QString ellipsis = QStringLiteral("\u2026");
    // For "holiday photo 01.jpg.quorl", rest is "holiday photo 01.jpg", type is ".jpg" and stem is
    // "holiday photo 01".
    const QString rest = name.endsWith(container) ? name.chopped(container.size()) : name;
    const QString type = rest.mid(rest.lastIndexOf(QLatin1Char('.')));
    const QString stem = rest.chopped(type.size());
    QString text = shown;
    // Only for a container, its ".quorl", or the mark standing in for it, is taken off after the
    // type, so either ending from the header comment is accepted.
    if (rest != name && text.endsWith(type + container))
        text.chop(container.size());
    else if (rest != name && text.endsWith(type + ellipsis))
        text.chop(ellipsis.size());
    // What remains must end with the whole type.
    if (!text.endsWith(type))
        return false;
    text.chop(type.size());
    if (text == stem)
        return true;
    const int cut = text.indexOf(ellipsis);
    // Exactly one mark is allowed, and not at the start: "holi…o 01" cuts at 4.
    if (cut <= 0 || text.indexOf(ellipsis, cut + 1) >= 0)
        return false;
    const QString start = text.left(cut);
    const QString end = text.mid(cut + 1);
    // A non-empty end keeps the stem's last characters in view. Here start "holi" and end "o 01"
    // match the stem, and 4 + 4 < 16, so something was left out.
    return !end.isEmpty() && stem.startsWith(start) && stem.endsWith(end) && start.size() + end.size() < stem.size();
}

std::unique_ptr<dCustomTableView> shownTable()
{
    auto view = std::make_unique<dCustomTableView>(nullptr, g_Disk, QStringLiteral("aes256"));
    // The tests below expect this width to be too narrow for their long names.
    view->resize(900, 300);
    view->show();
    // Returns null when the window never gets exposed, so the caller's QVERIFY fails instead of
    // reading an unpainted viewport.
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    return view;
}

} // namespace

// Names in the folder table: one line each, the start and the type in view.
class TestTableNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Resources are loaded once, before any view is made.
        quorlInitResources();
        // The families the program's start-up maps to the fonts here.
        installFontSubstitutions();
    }
    // Index 2 is English in the data tables' order; it is restored after each test function has
    // changed the language.
    void cleanup() { Function::SetLanguage(2); }

    void namesSharingTheirFirstWord_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");

        // Alike but for their type, and then alike but for the words after
        // the first one.
        const QString shortFirst = QStringLiteral("报告 2024.docx.quorl");
        const QString shortSecond = QStringLiteral("报告 2024.pdf.quorl");
        const QString latinFirst = QStringLiteral("Quarterly budget for the northern sales region.xlsx.quorl");
        const QString latinSecond = QStringLiteral("Quarterly report for the northern sales region.docx.quorl");
        const QString hanFirst = QStringLiteral("报告 第一季度 北京分公司 销售情况 汇总 最终版.docx.quorl");
        const QString hanSecond = QStringLiteral("报告 第二季度 上海分公司 销售情况 汇总 最终版.pdf.quorl");
        const char* languages[] = {"Simplified Chinese", "Traditional Chinese", "English"};
        // Three languages by three name pairs give nine rows, each tag naming both.
        for (int language = 0; language < 3; ++language) {
            const QByteArray tag(languages[language]);
            QTest::newRow(tag + ", short Chinese names") << language << shortFirst << shortSecond;
            QTest::newRow(tag + ", long Latin names") << language << latinFirst << latinSecond;
            QTest::newRow(tag + ", long Chinese names") << language << hanFirst << hanSecond;
        }
    }

    // Names alike but for their last characters: numbered, dated, in each
    // script. Each pair paints two texts, cut inside the stem.
    void namesToldApart_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("middle"); // too long a type: the framework's middle elision

        // The test expects each of these names to be shortened in the cell, and each pair differs
        // only close to its end, so a cut at the end of the line would paint both alike.
        const QList<QPair<QString, QString>> pairs {
            {QStringLiteral("holiday photo 01.jpg.quorl"), QStringLiteral("holiday photo 02.jpg.quorl")},
            {QStringLiteral("假期照片 01.jpg.quorl"), QStringLiteral("假期照片 02.jpg.quorl")},
            {QStringLiteral("Quarterly report 2024.xlsx.quorl"), QStringLiteral("Quarterly report 2025.xlsx.quorl")},
            {QStringLiteral("季度报告 2024.xlsx.quorl"), QStringLiteral("季度报告 2025.xlsx.quorl")},
            {QStringLiteral("报告 2024 第一季度.docx.quorl"), QStringLiteral("报告 2024 第二季度.docx.quorl")},
            {QStringLiteral("Report 2024 quarter 1.docx.quorl"), QStringLiteral("Report 2024 quarter 2.docx.quorl")},
            {QStringLiteral("Scanned letter 2024-03-01.pdf.quorl"),
             QStringLiteral("Scanned letter 2024-03-02.pdf.quorl")},
            {QStringLiteral("Minutes of the board meeting 2024-03-01.docx"),
             QStringLiteral("Minutes of the board meeting 2024-03-02.docx")},
            // A container beside its plain file.
            {QStringLiteral("Minutes of the board meeting 2024-03-01.docx.quorl"),
             QStringLiteral("Minutes of the board meeting 2024-03-01.docx")},
            {QStringLiteral("会议纪要 2024-03-01.docx.quorl"), QStringLiteral("会议纪要 2024-03-01.docx")},
        };
        const char* languages[] = {"Simplified Chinese", "Traditional Chinese", "English"};
        // Per language, the ten pairs plus one long-type row give 33 rows in all; only that last
        // row sets middle.
        for (int language = 0; language < 3; ++language) {
            for (const auto& pair : pairs)
                QTest::newRow(QByteArray(languages[language]) + ", " + pair.first.toUtf8())
                    << language << pair.first << pair.second << false;
            // For these names the text after the last dot before ".quorl" is
            // "backup-of-the-old-laptop-before-repair-01", longer than the cell, so no cut inside
            // a stem can keep it whole.
            QTest::newRow(QByteArray(languages[language]) + ", a type longer than the cell")
                << language << QStringLiteral("notes.backup-of-the-old-laptop-before-repair-01.quorl")
                << QStringLiteral("notes.backup-of-the-old-laptop-before-repair-02.quorl") << true;
        }
    }
    void namesToldApart()
    {
        QFETCH(int, language);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, middle);
        Function::SetLanguage(language);
        DriveFolder folder;
        QVERIFY(writeFile(folder.path(first), "first"));
        QVERIFY(writeFile(folder.path(second), "second"));
        auto view = shownTable();
        QVERIFY(view);
        // Exactly the two written files must be listed, one row each.
        QCOMPARE(view->model()->rowCount(), 2);

        const QStringList shown = shownNames(*view);
        QCOMPARE(shown.size(), 2);
        // The two rows must paint differently; the joined texts go into the failure message.
        QVERIFY2(shown.at(0) != shown.at(1), qPrintable(shown.join(QLatin1String(" | "))));
        for (int row = 0; row < 2; ++row) {
            // The name is read back from the model for each row, since the row order need not
            // match the order in which the files were written.
            const QString name = view->model()->index(row, 2).data().toString();
            const QString& text = shown.at(row);
            const QByteArray context = (name + QStringLiteral(" shown as ") + text).toUtf8();
            QVERIFY2(text != name, context.constData()); // each name is longer than its cell
            if (middle) {
                // Start and end of the whole name, the type cut.
                QVERIFY2(showsStartAndEnd(text, name), context.constData());
                // Everything from the first dot onward must not appear whole in the painted text,
                // so the type itself was cut.
                QVERIFY2(!text.contains(name.mid(name.indexOf(QLatin1Char('.')))), context.constData());
            } else {
                QVERIFY2(cutInsideStem(text, name), context.constData());
            }
        }
    }

    // A line break or another control character shows as its escape; the
    // model, the tooltip and the actions keep the real name.
    void controlCharactersShowAsEscapes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("line break") << QStringLiteral("line\nbreak.txt") << QStringLiteral("line\\nbreak.txt");
        QTest::newRow("tab and carriage return") << QStringLiteral("a\tb\r.txt") << QStringLiteral("a\\tb\\r.txt");
        QTest::newRow("escape and delete")
            << QStringLiteral("e\x1b[31m\x7f.txt") << QStringLiteral("e\\x1b[31m\\x7f.txt");
        QTest::newRow("line separator") << QStringLiteral("p\u2028q.txt") << QStringLiteral("p\\u2028q.txt");
    }
    void controlCharactersShowAsEscapes()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        DriveFolder folder;
        // The control character is part of a real file name on disk.
        QVERIFY(writeFile(folder.path(name), "x"));
        auto view = shownTable();
        QVERIFY(view);
        QCOMPARE(view->model()->rowCount(), 1);
        // The painted text is the escaped form, while column 2 of the model keeps the raw name.
        QCOMPARE(shownNames(*view), QStringList {shown});
        QCOMPARE(view->model()->index(0, 2).data().toString(), name);
        view->slotShowToolTip(view->model()->index(0, 2));
        // After the tooltip slot runs for the cell, the current path must point at the real file,
        // not at its escaped form.
        QCOMPARE(view->currentPath(), folder.path(name));
    }

    void namesSharingTheirFirstWord()
    {
        QFETCH(int, language);
        QFETCH(QString, first);
        QFETCH(QString, second);
        Function::SetLanguage(language);
        DriveFolder folder;
        QVERIFY(writeFile(folder.path(first), "first"));
        QVERIFY(writeFile(folder.path(second), "second"));

        // Built inline like shownTable, but a window that is never exposed fails this test's own
        // check.
        dCustomTableView view(nullptr, g_Disk, QStringLiteral("aes256"));
        view.resize(900, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.model()->rowCount(), 2);

        const QStringList shown = shownNames(view);
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown.at(0) != shown.at(1), qPrintable(shown.join(QLatin1String(" | "))));
        for (int row = 0; row < 2; ++row) {
            const QString name = view.model()->index(row, 2).data().toString();
            const QString& text = shown.at(row);
            const QByteArray context = (name + QStringLiteral(" shown as ") + text).toUtf8();
            // The first two characters of the name must be painted as they are, so the shared
            // first word is not cut away at the start.
            QVERIFY2(text.left(2) == name.left(2), context.constData());
            // The type whole, ".quorl" or its mark after it.
            QVERIFY2(cutInsideStem(text, name), context.constData());
        }
    }
};

QTEST_MAIN(TestTableNames)
#include "test_tablenames.moc"
