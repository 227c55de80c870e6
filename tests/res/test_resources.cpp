/*
 * A Qt test that checks the bundled image and configuration resources. Each image in kImages must
 * load at its recorded size and have a visible pixel, and the four resource folders must hold
 * exactly those files. The three states of each button must differ visibly, window backgrounds
 * need transparent corners around an opaque centre, and the embedded qt.conf must hold two exact
 * lines. Each data slot feeds rows, tagged by path, to the test slot of the same name without the
 * suffix.
 */
#include "res/resources.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QtTest>

#include <iterator>

namespace {

// One expected picture: its resource path, which also tags its test row, and its size in pixels.
struct Entry
{
    const char* path;
    int width;
    int height;
};

// Windows and buttons size themselves to these pictures.
const Entry kImages[] = {
    {":/res/pwd/lineEditBkg.png", 251, 36},     {":/res/pwd/arrowDown0.png", 18, 11},
    {":/res/pwd/password_show.png", 17, 11},    {":/res/pwd/forgetPwdBkg.png", 711, 438},
    {":/res/pwd/password_hide.png", 17, 7},     {":/res/pwd/RegLog.png", 951, 671},
    {":/res/pwd/question.png", 8, 8},           {":/res/pwd/btnSmallClose2.png", 12, 11},
    {":/res/pwd/btnSmallClose0.png", 13, 11},   {":/res/pwd/btnSmallClose1.png", 13, 11},
    {":/res/pwd/btnBigPro.png", 226, 21},       {":/res/pwd/checkBox0.png", 11, 11},
    {":/res/pwd/checkBox1.png", 11, 11},        {":/res/pwd/btnOk0.png", 58, 21},
    {":/res/pwd/btnOk1.png", 58, 21},           {":/res/pwd/btnOk2.png", 58, 21},
    {":/res/pwd/loginBkg.png", 851, 600},       {":/res/pwd/btnLongBkg0.png", 126, 21},
    {":/res/pwd/btnLongBkg1.png", 126, 21},     {":/res/pwd/btnLongBkg2.png", 126, 21},
    {":/res/pwd/btnBigSetting0.png", 29, 26},   {":/res/pwd/btnBigSetting1.png", 29, 26},
    {":/res/pwd/btnBigSetting2.png", 29, 26},   {":/res/pwd/updatePwdBkg.png", 711, 438},
    {":/res/pwd/btnBigClose0.png", 29, 26},     {":/res/pwd/btnBigClose1.png", 29, 26},
    {":/res/pwd/btnBigClose2.png", 29, 26},     {":/res/pwd/proBkg.png", 851, 600},
    {":/res/pwd/regBkg.png", 851, 600},         {":/res/pwd/btnBigMin0.png", 29, 26},
    {":/res/pwd/btnBigMin1.png", 29, 26},       {":/res/pwd/btnBigMin2.png", 29, 26},
    {":/res/pwd/btnCancel0.png", 58, 21},       {":/res/pwd/btnCancel1.png", 58, 21},
    {":/res/pwd/btnCancel2.png", 58, 21},       {":/res/pwd/comboBoxBkg.png", 251, 36},
    {":/res/pwd/btnMediumClose0.png", 20, 18},  {":/res/pwd/btnMediumClose1.png", 20, 18},
    {":/res/pwd/btnMediumClose2.png", 20, 18},  {":/res/pwd/btnBig0.png", 81, 21},
    {":/res/pwd/btnBig1.png", 81, 21},          {":/res/pwd/btnBig2.png", 81, 21},

    {":/res/tip/btnSmallClose2.png", 12, 11},   {":/res/tip/btnSmallClose0.png", 13, 11},
    {":/res/tip/btnSmallClose1.png", 13, 11},   {":/res/tip/btnOk0.png", 58, 21},
    {":/res/tip/btnOk1.png", 58, 21},           {":/res/tip/btnOk2.png", 58, 21},
    {":/res/tip/msgBkg.png", 333, 181},         {":/res/tip/msgSureIco.png", 18, 18},
    {":/res/tip/msgWarnIco.png", 23, 19},       {":/res/tip/btnCancel0.png", 58, 21},
    {":/res/tip/btnCancel1.png", 58, 21},       {":/res/tip/btnCancel2.png", 58, 21},

    {":/res/main/mainBkg.png", 851, 600},       {":/res/main/locked0.png", 17, 15},
    {":/res/main/btnBigRestore0.png", 29, 26},  {":/res/main/btnBigMax0.png", 29, 26},
    {":/res/main/btnBigMax1.png", 29, 26},      {":/res/main/btnBigMax2.png", 29, 26},

    {":/res/sets/btnRightBkg0.png", 81, 21},    {":/res/sets/btnRightBkg1.png", 81, 21},
    {":/res/sets/btnRightBkg2.png", 81, 21},    {":/res/sets/point.png", 9, 9},
    {":/res/sets/arrowDown0.png", 18, 11},      {":/res/sets/btnOk0.png", 58, 21},
    {":/res/sets/btnOk1.png", 58, 21},          {":/res/sets/btnOk2.png", 58, 21},
    {":/res/sets/about_bkg.png", 2526, 1230},   {":/res/sets/btnMidBkg0.png", 81, 21},
    {":/res/sets/btnMidBkg1.png", 81, 21},      {":/res/sets/btnMidBkg2.png", 81, 21},
    {":/res/sets/btnLongBkg0.png", 126, 21},    {":/res/sets/btnLongBkg1.png", 126, 21},
    {":/res/sets/btnLongBkg2.png", 126, 21},    {":/res/sets/btnLeftBkg0.png", 81, 21},
    {":/res/sets/btnLeftBkg1.png", 81, 21},     {":/res/sets/btnLeftBkg2.png", 81, 21},
    {":/res/sets/setsBkg.png", 851, 600},       {":/res/sets/btnCancel0.png", 58, 21},
    {":/res/sets/btnCancel1.png", 58, 21},      {":/res/sets/btnCancel2.png", 58, 21},
    {":/res/sets/comboBoxBkg.png", 251, 36},    {":/res/sets/btnMediumClose0.png", 20, 18},
    {":/res/sets/btnMediumClose1.png", 20, 18}, {":/res/sets/btnMediumClose2.png", 20, 18},
};

// Share of pixels in which two pictures differ, b compared at a's size.
double differingShare(const QImage& a, QImage b)
{
    // Compares sizes that can differ, such as btnSmallClose0 at 13 × 11 against btnSmallClose2 at
    // 12 × 11, which is stretched to 13 × 11 first.
    if (b.size() != a.size())
        b = b.scaled(a.size());
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int differing = 0;
    // After the scaling both images have a's size, so indexing y with x's bounds stays inside it.
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c)
            differing += x.pixel(c, r) != y.pixel(c, r);
    // For a 13 × 11 pair (143 pixels), 43 differing pixels give about 0.301, just above the 0.3
    // threshold used below.
    return double(differing) / (x.width() * x.height());
}

// Stops at the first pixel whose alpha is above zero; a fully transparent or empty image returns
// false.
bool hasVisiblePixel(const QImage& img)
{
    for (int r = 0; r < img.height(); ++r)
        for (int c = 0; c < img.width(); ++c)
            if (qAlpha(img.pixel(c, r)) > 0)
                return true;
    return false;
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase runs once before every other slot, so quorlInitResources is called before any
    // resource path is opened.
    void initTestCase() { quorlInitResources(); }

    void everyImageHasItsSize_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        for (const Entry& e : kImages)
            QTest::newRow(e.path) << QString::fromLatin1(e.path) << QSize(e.width, e.height);
    }
    void everyImageHasItsSize()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        // A path that fails to load yields a null pixmap, and the check reports that path in its
        // message.
        const QPixmap pixmap(path);
        QVERIFY2(!pixmap.isNull(), qPrintable(path));
        // The size must match exactly, because windows and buttons size themselves to these
        // pictures.
        QCOMPARE(pixmap.size(), size);
        // This rejects an image of the right size whose every pixel is fully transparent.
        QVERIFY(hasVisiblePixel(pixmap.toImage()));
    }

    void bundleHoldsNothingElse()
    {
        int count = 0;
        // Only files are counted, not subfolders, so an added or removed file in any of these
        // folders breaks the equality with the table's length.
        for (const char* dir : {":/res/pwd", ":/res/tip", ":/res/main", ":/res/sets"})
            count += QDir(dir).entryList(QDir::Files).size();
        QCOMPARE(count, int(std::size(kImages)));
    }

    void buttonStatesDiffer_data()
    {
        QTest::addColumn<QString>("base");
        // Each base names a button whose states are stored as base plus 0, 1 and 2 with the .png
        // suffix.
        for (const char* base : {":/res/pwd/btnOk",         ":/res/pwd/btnCancel",      ":/res/pwd/btnBig",
                                 ":/res/pwd/btnLongBkg",    ":/res/pwd/btnBigClose",    ":/res/pwd/btnBigMin",
                                 ":/res/pwd/btnBigSetting", ":/res/pwd/btnMediumClose", ":/res/pwd/btnSmallClose",
                                 ":/res/tip/btnOk",         ":/res/tip/btnCancel",      ":/res/tip/btnSmallClose",
                                 ":/res/main/btnBigMax",    ":/res/sets/btnLeftBkg",    ":/res/sets/btnMidBkg",
                                 ":/res/sets/btnRightBkg",  ":/res/sets/btnLongBkg",    ":/res/sets/btnOk",
                                 ":/res/sets/btnCancel",    ":/res/sets/btnMediumClose"})
            QTest::newRow(base) << QString::fromLatin1(base);
    }
    void buttonStatesDiffer()
    {
        QFETCH(QString, base);
        const QImage normal(base + "0.png"), hover(base + "1.png"), pressed(base + "2.png");
        // A missing state file loads as a null image and fails here, before differingShare would
        // divide by a zero pixel count.
        QVERIFY(!normal.isNull() && !hover.isNull() && !pressed.isNull());
        // A state that changes only a stray pixel is not one the user can see.
        QVERIFY(differingShare(normal, hover) > 0.3);
        // pressed is compared at normal's size, so a state image one pixel narrower is scaled
        // rather than rejected.
        QVERIFY(differingShare(normal, pressed) > 0.3);
        // All three pairs are checked, so two states that look alike also fail even when both
        // differ from normal.
        QVERIFY(differingShare(hover, pressed) > 0.3);
    }

    // Translucent windows show what lies around the rounded face.
    void backgroundsHaveTransparentCorners_data()
    {
        QTest::addColumn<QString>("path");
        for (const char* path : {":/res/pwd/loginBkg.png", ":/res/pwd/regBkg.png", ":/res/pwd/proBkg.png",
                                 ":/res/pwd/RegLog.png", ":/res/pwd/forgetPwdBkg.png", ":/res/pwd/updatePwdBkg.png",
                                 ":/res/tip/msgBkg.png", ":/res/main/mainBkg.png", ":/res/sets/setsBkg.png"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }
    void backgroundsHaveTransparentCorners()
    {
        QFETCH(QString, path);
        const QImage img(path);
        // w and h are the last column and row; for msgBkg at 333 × 181 the corners are (332, 0),
        // (0, 180) and (332, 180).
        const int w = img.width() - 1, h = img.height() - 1;
        for (const QPoint& corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)})
            QCOMPARE(qAlpha(img.pixel(corner)), 0);
        // The centre, (166, 90) for msgBkg, must be fully opaque, which rules out a picture that
        // is transparent everywhere.
        QCOMPARE(qAlpha(img.pixel(w / 2, h / 2)), 255);
    }

    void frameworkConfiguration()
    {
        QFile conf(":/qt/etc/qt.conf");
        // Text mode turns CRLF line endings into single newlines on read, so the file passes with
        // either ending.
        QVERIFY(conf.open(QIODevice::ReadOnly | QIODevice::Text));
        // Empty parts are dropped, so blank lines and a trailing newline are ignored; any other
        // extra text, including added spaces, makes the comparison fail.
        const QStringList lines = QString::fromUtf8(conf.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines, QStringList({"[Platforms]", "WindowsArguments = dpiawareness=0"}));
    }
};

// QTEST_MAIN supplies main, and the moc include is needed because the Q_OBJECT class is declared
// in this source file.
QTEST_MAIN(TestResources)
#include "test_resources.moc"
