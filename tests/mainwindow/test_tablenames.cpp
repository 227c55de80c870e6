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

    TextRecorder()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override { }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
    void drawPath(const QPainterPath&) override { }
    void drawTextItem(const QPointF& p, const QTextItem& textItem) override
    {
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
    QPaintEngine* paintEngine() const override { return &m_engine; }
    QList<TextRecorder::Item> items() const { return m_engine.items; }

protected:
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
    TextDevice device(view.viewport()->size());
    view.viewport()->render(&device);
    QStringList shown;
    for (int row = 0; row < view.model()->rowCount(); ++row) {
        const QRect cell = view.visualRect(view.model()->index(row, 2));
        QList<TextRecorder::Item> pieces;
        for (const TextRecorder::Item& item : device.items()) {
            if (cell.contains(item.position.toPoint()))
                pieces << item;
        }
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
        if (cut <= 0)
            continue;
        const QString start = shown.left(cut);
        const QString end = shown.mid(cut + ellipsis.size());
        return name.startsWith(start) && name.endsWith(end) && start.size() + end.size() < name.size();
    }
    return false;
}

} // namespace

// Names in the folder table: one line each, the start and the type in view.
class TestTableNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        quorlInitResources();
        // The families the program's start-up maps to the fonts here.
        installFontSubstitutions();
    }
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
        for (int language = 0; language < 3; ++language) {
            const QByteArray tag(languages[language]);
            QTest::newRow(tag + ", short Chinese names") << language << shortFirst << shortSecond;
            QTest::newRow(tag + ", long Latin names") << language << latinFirst << latinSecond;
            QTest::newRow(tag + ", long Chinese names") << language << hanFirst << hanSecond;
        }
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
            QVERIFY2(showsStartAndEnd(text, name), context.constData());
            QVERIFY2(text.left(2) == name.left(2), context.constData());
            // The type and ".quorl" whole.
            QVERIFY2(text.endsWith(name.section(QLatin1Char('.'), -2)), context.constData());
        }
    }
};

QTEST_MAIN(TestTableNames)
#include "test_tablenames.moc"
