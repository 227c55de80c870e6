// Draws every window and button picture of the program, the resource list
// that bundles them and the framework configuration, into one folder.
// Usage: qs_resgen OUTPUT_DIR
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSaveFile>
#include <QtMath>
#include <QSize>
#include <QString>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The whole look in one place: change a value here to restyle every picture.
struct Style
{
    // The brand colour; tint and shade blend toward or away from it, so most pictures follow it.
    QColor brand {0x00, 0x3D, 0xA6};
    QColor face {0xFF, 0xFF, 0xFF};
    QColor success {0x1F, 0x9D, 0x55};
    QColor warning {0xF0, 0x8C, 0x00};
    // Corner radius of window cards.
    qreal windowRadius = 9;
    // Upper bound of the key corner radius; button lowers it to a quarter of the key height.
    qreal buttonRadius = 4;
    qreal stroke = 1.6;
    // Margin around the window card for its shadow; half of it is the blur radius.
    int shadow = 4;
};
const Style kStyle;

QColor mix(const QColor& a, const QColor& b, qreal t)
{
    // Linear per channel, rounded: mixing white face and brand at t = 0.5 gives red 255 + (0 -
    // 255) * 0.5 = 127.5, rounded to 128.
    auto ch = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()), ch(a.alpha(), b.alpha()));
}
QColor tint(qreal t)
{
    // t = 0 is the white face and t = 1 the full brand colour; small t gives pale blues.
    return mix(kStyle.face, kStyle.brand, t);
}
QColor shade(qreal t)
{
    // t = 0 is the brand colour and t = 1 black.
    return mix(kStyle.brand, Qt::black, t);
}

enum class State { Normal, Hover, Pressed };

QImage canvas(const QSize& size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    // The image starts fully transparent, so anything left unpainted stays see-through in the PNG.
    img.fill(Qt::transparent);
    // Fixed so that the PNG bytes do not depend on the screen of the build machine.
    img.setDotsPerMeterX(3780);
    // 3780 dots per metre is about 96 dots per inch.
    img.setDotsPerMeterY(3780);
    return img;
}

struct Painter : QPainter
{
    explicit Painter(QImage* img)
        : QPainter(img)
    {
        // Antialiasing gives the half-pixel strokes elsewhere their soft edges.
        setRenderHint(QPainter::Antialiasing);
        setRenderHint(QPainter::SmoothPixmapTransform);
    }
    void strokeWith(const QColor& c, qreal width)
    {
        setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        setBrush(Qt::NoBrush);
    }
    void fillWith(const QColor& c)
    {
        setPen(Qt::NoPen);
        setBrush(c);
    }
};

// Three box-blur passes over the alpha channel approximate a Gaussian; integer
// arithmetic keeps the output identical from run to run.
void blurAlpha(QImage& img, int radius)
{
    // n is the window width: radius 2 averages 5 pixels.
    const int w = img.width(), h = img.height(), n = 2 * radius + 1;
    std::vector<int> a(size_t(w) * h), tmp(a.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            a[size_t(y) * w + x] = qAlpha(img.pixel(x, y));
    auto pass = [&](std::vector<int>& src, std::vector<int>& dst, bool horizontal) {
        const int len = horizontal ? w : h, lines = horizontal ? h : w;
        for (int l = 0; l < lines; ++l) {
            // Indexes past either end are clamped, so the border pixel repeats instead of fading
            // the edges.
            auto at = [&](int i) -> int& {
                i = qBound(0, i, len - 1);
                return horizontal ? src[size_t(l) * w + i] : src[size_t(i) * w + l];
            };
            int sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += at(i);
            for (int i = 0; i < len; ++i) {
                (horizontal ? dst[size_t(l) * w + i] : dst[size_t(i) * w + l]) = sum / n;
                // Slides the window by one: adds the pixel entering on the right and drops the one
                // leaving on the left, so each line costs O(len) whatever the radius.
                sum += at(i + radius + 1) - at(i - radius);
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        // Each round blurs the rows into tmp, then the columns back into a; after three rounds the
        // result is in a.
        pass(a, tmp, true);
        pass(tmp, a, false);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qPremultiply(qRgba(0, 0, 0, a[size_t(y) * w + x])));
}

QPainterPath roundedRect(const QRectF& r, qreal radius)
{
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

// The brand mark: a shield holding a padlock. Every measure follows the box,
// so the same mark serves as a title-bar logo and as a large picture.
void drawEmblem(Painter& p, const QRectF& box)
{
    const qreal w = box.width(), h = box.height();
    // Maps fractions of the box to pixels: pt(0.5, 1.0) is the middle of the bottom edge.
    auto pt = [&](qreal x, qreal y) { return QPointF(box.left() + x * w, box.top() + y * h); };
    // The shield starts at the top centre, runs to the right shoulder, down to the bottom point
    // and back up the left side.
    QPainterPath shield(pt(0.5, 0.0));
    shield.cubicTo(pt(0.66, 0.09), pt(0.82, 0.12), pt(1.0, 0.12));
    shield.lineTo(pt(1.0, 0.46));
    shield.cubicTo(pt(1.0, 0.74), pt(0.78, 0.90), pt(0.5, 1.0));
    shield.cubicTo(pt(0.22, 0.90), pt(0.0, 0.74), pt(0.0, 0.46));
    shield.lineTo(pt(0.0, 0.12));
    shield.cubicTo(pt(0.18, 0.12), pt(0.34, 0.09), pt(0.5, 0.0));
    p.fillWith(kStyle.brand);
    p.drawPath(shield);

    const QRectF body(pt(0.28, 0.44), pt(0.72, 0.76));
    const qreal bar = 0.075 * h;
    QPainterPath shackle(QPointF(box.left() + 0.36 * w, body.top()));
    shackle.lineTo(pt(0.36, 0.36));
    // The arc starts at its left end (0.36, 0.36), where the line stops, and sweeps 180 degrees
    // over the top to the right end at (0.64, 0.36).
    shackle.arcTo(QRectF(pt(0.36, 0.22), pt(0.64, 0.50)), 180, -180);
    shackle.lineTo(QPointF(box.left() + 0.64 * w, body.top()));
    // A flat cap, so the shackle's legs end square on the body drawn over them.
    p.setPen(QPen(kStyle.face, bar, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shackle);
    p.fillWith(kStyle.face);
    p.drawRoundedRect(body, 0.05 * h, 0.05 * h);
    p.fillWith(kStyle.brand);
    // The keyhole: a round top in the brand colour plus a narrow slot below it.
    p.drawEllipse(pt(0.5, 0.565), 0.045 * w, 0.045 * w);
    p.drawRect(QRectF(pt(0.485, 0.57), pt(0.515, 0.68)));
}

// What sits on a window's face besides the plain areas the widgets need.
struct Chrome
{
    // The band runs from the card's top to this y; its divider line is drawn at header - 1.
    int header = 0; // height of the light title band, 0 for none
    QRectF logo;    // small mark left of the title text
    QRectF emblem;  // large mark in a free part of the face
    QRectF panel;   // framed area behind a stack of pages
    QPointF ring;   // centre of the track under a waiting spinner
    // Radii of the spinner track; ringOuter 0 draws no track.
    qreal ringInner = 0, ringOuter = 0;
};

QImage windowBackground(const QSize& size, const Chrome& c)
{
    const int m = kStyle.shadow;
    // The card is inset by the shadow margin on each side and starts one pixel higher, leaving
    // more room for the shadow below.
    const QRectF card(m, m - 1, size.width() - 2 * m, size.height() - 2 * m);
    const qreal r = kStyle.windowRadius;
    const QPainterPath shape = roundedRect(card, r);

    QImage img = canvas(size);
    {
        QImage shadow = canvas(size);
        Painter sp(&shadow);
        sp.fillWith(QColor(0, 0, 0, 110));
        // Shifted one pixel down, so after blurring the shadow falls mostly under the card.
        sp.drawPath(roundedRect(card.translated(0, 1), r));
        // The painter must end before blurAlpha reads the pixels.
        sp.end();
        blurAlpha(shadow, m / 2);
        // Lives only inside this block, so it is gone before the painter below opens the same
        // image.
        Painter p(&img);
        p.drawImage(0, 0, shadow);
    }
    Painter p(&img);
    p.fillWith(kStyle.face);
    p.drawPath(shape);
    // Clipping keeps the band, cap, panel and emblem inside the rounded corners.
    p.setClipPath(shape);
    if (c.header > 0) {
        p.fillWith(tint(0.07));
        // The band's height subtracts card.top(), so its bottom lands exactly at y = header.
        p.drawRect(QRectF(card.left(), card.top(), card.width(), c.header - card.top()));
        p.fillWith(tint(0.22));
        p.drawRect(QRectF(card.left(), c.header - 1, card.width(), 1));
    }
    // The blue cap along the top edge: the band's colour without covering the title.
    p.fillWith(kStyle.brand);
    p.drawRect(QRectF(card.left(), card.top(), card.width(), 3));
    if (!c.panel.isEmpty()) {
        p.setPen(QPen(tint(0.25), 1));
        p.setBrush(tint(0.025));
        // A half-pixel inset puts the 1-pixel frame on whole pixels, so it stays sharp.
        p.drawRoundedRect(c.panel.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    if (!c.emblem.isEmpty()) {
        // The pale disc behind the emblem is 1.45 times the emblem's height across.
        const qreal d = c.emblem.height() * 1.45;
        p.fillWith(tint(0.06));
        p.drawEllipse(c.emblem.center(), d / 2, d / 2);
        drawEmblem(p, c.emblem);
    }
    if (!c.logo.isEmpty())
        drawEmblem(p, c.logo);
    if (c.ringOuter > 0) {
        QPainterPath track;
        track.addEllipse(c.ring, c.ringOuter, c.ringOuter);
        // Two circles in one path; under QPainterPath's default odd-even fill only the ring
        // between them is painted.
        track.addEllipse(c.ring, c.ringInner, c.ringInner);
        p.fillWith(tint(0.10));
        p.drawPath(track);
    }
    p.setClipping(false);
    p.strokeWith(kStyle.brand, 1);
    // The outline is drawn after clipping is off, on a half-pixel inset with a matching radius, so
    // it is not cut by the clip.
    p.drawPath(roundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5));
    return img;
}

// A flat rounded key with a one-pixel lip: pressing drops the face (and what is
// drawn on it) onto the lip.
using Glyph = std::function<void(Painter&, const QRectF&, const QColor&)>;

QImage button(const QSize& size, State s, const Glyph& glyph = nullptr)
{
    QImage img = canvas(size);
    Painter p(&img);
    const qreal w = size.width(), h = size.height();
    // 21-pixel keys keep the 4-pixel radius; an 11-pixel key gets 2.75.
    const qreal r = qMin(kStyle.buttonRadius, h / 4);
    // The face is two pixels shorter than the image, leaving room below it for the one-pixel lip
    // or the pressed drop.
    const QRectF face(0.5, 0.5, w - 1, h - 2);
    QColor fill, edge;
    switch (s) {
    case State::Normal:
        fill = tint(0.11);
        edge = tint(0.45);
        break;
    case State::Hover:
        fill = tint(0.03);
        edge = tint(0.70);
        break;
    case State::Pressed:
        fill = shade(0.12);
        edge = shade(0.30);
        break;
    }
    const qreal drop = s == State::Pressed ? 1 : 0;
    if (s != State::Pressed) {
        p.fillWith(edge);
        // The lip is the edge colour one pixel below the face; the pressed key has none, as its
        // face has dropped onto it.
        p.drawRoundedRect(face.translated(0, 1), r, r);
    }
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawRoundedRect(face.translated(0, drop), r, r);
    if (glyph)
        glyph(p, face.translated(0, drop), s == State::Pressed ? kStyle.face : kStyle.brand);
    return img;
}

QRectF glyphBox(const QRectF& face, qreal side)
{
    const QPointF c = face.center();
    return QRectF(c.x() - side / 2, c.y() - side / 2, side, side);
}

// Glyph side in pixels for a key of this face.
qreal glyphSide(const QRectF& face)
{
    // For a 29x26 key the face is 28x24, and 24 * 0.42 = 10.08 floors to 10; a 13x11 key's 3.78
    // floors to 3 and is raised to the minimum of 5.
    return qMax(5.0, std::floor(qMin(face.width(), face.height()) * 0.42));
}

void closeGlyph(Painter& p, const QRectF& face, const QColor& c)
{
    const QRectF g = glyphBox(face, glyphSide(face));
    p.strokeWith(c, kStyle.stroke);
    p.drawLine(g.topLeft(), g.bottomRight());
    p.drawLine(g.topRight(), g.bottomLeft());
}

void minGlyph(Painter& p, const QRectF& face, const QColor& c)
{
    const QRectF g = glyphBox(face, glyphSide(face));
    p.strokeWith(c, kStyle.stroke);
    // One pixel above the box's bottom, so the round cap is not cut at the edge.
    p.drawLine(QPointF(g.left(), g.bottom() - 1), QPointF(g.right(), g.bottom() - 1));
}

void maxGlyph(Painter& p, const QRectF& face, const QColor& c)
{
    const QRectF g = glyphBox(face, glyphSide(face));
    p.strokeWith(c, kStyle.stroke);
    p.drawRect(g);
    // A second line one pixel below the top thickens the title edge of the window outline.
    p.drawLine(QPointF(g.left(), g.top() + 1), QPointF(g.right(), g.top() + 1));
}

void restoreGlyph(Painter& p, const QRectF& face, const QColor& c)
{
    // For side 10 the offset is 3: the back square is 7 wide, shifted 1.5 right and up, and the
    // front one lies 3 left and down of it.
    const qreal side = glyphSide(face), off = std::round(side * 0.3);
    const QRectF back = glyphBox(face, side - off).translated(off / 2, -off / 2);
    const QRectF front = back.translated(-off, off);
    p.strokeWith(c, kStyle.stroke);
    // Only the parts of the back square not hidden by the front one: from above the front's top
    // left, over the top and down the right side, to the right edge of the front.
    p.drawPolyline(QVector<QPointF> {QPointF(back.left(), front.top()), back.topLeft(), back.topRight(),
                                     back.bottomRight(), QPointF(front.right(), back.bottom())});
    p.drawRect(front);
}

void gearGlyph(Painter& p, const QRectF& face, const QColor& c)
{
    // Two pixels larger than the other glyphs.
    const qreal side = glyphSide(face) + 2;
    const QPointF o = face.center();
    // Teeth are radial strokes from the ring out to half the side, one every 45 degrees, eight in
    // all.
    const qreal ring = side * 0.30, tooth = side * 0.5;
    p.strokeWith(c, kStyle.stroke);
    p.drawEllipse(o, ring, ring);
    p.setPen(QPen(c, kStyle.stroke * 1.35, Qt::SolidLine, Qt::FlatCap));
    for (int i = 0; i < 8; ++i) {
        const qreal a = qDegreesToRadians(45.0 * i);
        const QPointF dir(std::cos(a), std::sin(a));
        p.drawLine(o + dir * ring, o + dir * tooth);
    }
}

QImage field(const QSize& size)
{
    QImage img = canvas(size);
    Painter p(&img);
    const QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
    p.setPen(QPen(tint(0.45), 1));
    p.setBrush(kStyle.face);
    // A radius of half the height makes the ends fully round.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    return img;
}

QImage glyphImage(const QSize& size, const std::function<void(Painter&)>& draw)
{
    QImage img = canvas(size);
    Painter p(&img);
    draw(p);
    return img;
}

QImage checkBox(bool on)
{
    return glyphImage({11, 11}, [on](Painter& p) {
        // Half-pixel offsets centre the 1-pixel frame on whole pixels in the 11x11 image.
        const QRectF r(0.5, 0.5, 10, 10);
        p.setPen(QPen(kStyle.brand, 1));
        p.setBrush(on ? kStyle.brand : kStyle.face);
        p.drawRoundedRect(r, 2, 2);
        if (on) {
            p.strokeWith(kStyle.face, kStyle.stroke);
            p.drawPolyline(QVector<QPointF> {{2.8, 5.6}, {4.7, 7.6}, {8.3, 3.4}});
        }
    });
}

QImage arrowDown()
{
    return glyphImage({18, 11}, [](Painter& p) {
        p.strokeWith(kStyle.brand, kStyle.stroke + 0.4);
        p.drawPolyline(QVector<QPointF> {{4.5, 3.0}, {9.0, 7.5}, {13.5, 3.0}});
    });
}

QImage eyeOpen()
{
    return glyphImage({17, 11}, [](Painter& p) {
        QPainterPath lid(QPointF(1.2, 5.5));
        // Two quadratic curves through control points above and below the centre line form the
        // open eye's almond outline.
        lid.quadTo(8.5, -2.0, 15.8, 5.5);
        lid.quadTo(8.5, 13.0, 1.2, 5.5);
        p.strokeWith(kStyle.brand, kStyle.stroke * 0.8);
        p.drawPath(lid);
        p.fillWith(kStyle.brand);
        p.drawEllipse(QPointF(8.5, 5.5), 2.3, 2.3);
    });
}

QImage eyeClosed()
{
    return glyphImage({17, 7}, [](Painter& p) {
        QPainterPath lid(QPointF(1.2, 1.0));
        // A single curve that sags downwards, with three short lashes below it.
        lid.quadTo(8.5, 7.0, 15.8, 1.0);
        p.strokeWith(kStyle.brand, kStyle.stroke * 0.8);
        p.drawPath(lid);
        p.drawLine(QPointF(8.5, 4.2), QPointF(8.5, 6.2));
        p.drawLine(QPointF(4.6, 3.2), QPointF(3.6, 5.2));
        p.drawLine(QPointF(12.4, 3.2), QPointF(13.4, 5.2));
    });
}

QImage question()
{
    return glyphImage({8, 8}, [](Painter& p) {
        p.fillWith(kStyle.brand);
        p.drawEllipse(QRectF(0, 0, 8, 8));
        QPainterPath hook(QPointF(2.8, 3.0));
        hook.cubicTo(2.8, 1.3, 5.4, 1.3, 5.3, 3.0);
        hook.cubicTo(5.2, 3.9, 4.0, 4.0, 4.0, 5.0);
        p.strokeWith(kStyle.face, 0.9);
        p.drawPath(hook);
        p.fillWith(kStyle.face);
        p.drawEllipse(QPointF(4.0, 6.3), 0.55, 0.55);
    });
}

QImage bullet()
{
    return glyphImage({9, 9}, [](Painter& p) {
        p.fillWith(tint(0.25));
        p.drawEllipse(QRectF(0, 0, 9, 9));
        p.fillWith(kStyle.brand);
        p.drawEllipse(QPointF(4.5, 4.5), 2.5, 2.5);
    });
}

QImage lockIcon()
{
    return glyphImage({17, 15}, [](Painter& p) {
        p.strokeWith(kStyle.brand, kStyle.stroke);
        QPainterPath shackle(QPointF(5.5, 7));
        shackle.lineTo(5.5, 4.5);
        shackle.arcTo(QRectF(5.5, 1.5, 6, 6), 180, -180);
        shackle.lineTo(11.5, 7);
        p.drawPath(shackle);
        p.fillWith(kStyle.brand);
        p.drawRoundedRect(QRectF(3.5, 6.5, 10, 8), 1.5, 1.5);
        p.fillWith(kStyle.face);
        p.drawEllipse(QPointF(8.5, 9.6), 1.2, 1.2);
        p.drawRect(QRectF(8.0, 9.8, 1.0, 2.6));
    });
}

QImage successIcon()
{
    return glyphImage({18, 18}, [](Painter& p) {
        p.fillWith(kStyle.success);
        p.drawEllipse(QRectF(0.5, 0.5, 17, 17));
        p.strokeWith(kStyle.face, kStyle.stroke + 0.4);
        p.drawPolyline(QVector<QPointF> {{5.0, 9.3}, {7.9, 12.2}, {13.0, 6.3}});
    });
}

QImage warningIcon()
{
    return glyphImage({23, 19}, [](Painter& p) {
        p.setPen(QPen(kStyle.warning, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(kStyle.warning);
        p.drawPolygon(QPolygonF(QVector<QPointF> {{11.5, 1.5}, {21.5, 17.5}, {1.5, 17.5}}));
        p.strokeWith(kStyle.face, 2.0);
        p.drawLine(QPointF(11.5, 7.0), QPointF(11.5, 11.6));
        p.fillWith(kStyle.face);
        p.drawEllipse(QPointF(11.5, 14.6), 1.15, 1.15);
    });
}

// The picture of the about page: the page stretches it, so the mark stays on
// the left and the right, where the texts stand, stays plain.
QImage aboutPicture()
{
    // Large, since the page scales it to fit.
    return glyphImage({2526, 1230}, [](Painter& p) {
        p.fillWith(tint(0.025));
        p.drawRect(QRectF(0, 0, 2526, 1230));
        // The emblem sits at the left, within the first third of the width.
        const QRectF mark(320, 320, 480, 560);
        p.fillWith(tint(0.07));
        p.drawEllipse(mark.center(), 420, 420);
        drawEmblem(p, mark);
    });
}

struct Asset
{
    QString path;
    // Drawing is deferred until main saves the asset, so only one picture is held at a time.
    std::function<QImage()> draw;
};

void addButtons(std::vector<Asset>& out, const QString& dir, const QString& name, QSize size,
                const Glyph& glyph = nullptr, int states = 3)
{
    // The file suffix is the index into this order: 0 normal, 1 hover, 2 pressed.
    const State all[] = {State::Normal, State::Hover, State::Pressed};
    // states below 3 keeps the first states only: states 1 writes just name0.png.
    for (int i = 0; i < states; ++i)
        out.push_back(
            {QStringLiteral("%1/%2%3.png").arg(dir, name).arg(i), [=] { return button(size, all[i], glyph); }});
}

// Two small close keys share one slot: the pressed picture is one pixel narrower.
void addSmallClose(std::vector<Asset>& out, const QString& dir)
{
    addButtons(out, dir, "btnSmallClose", {13, 11}, closeGlyph, 2);
    // It fills suffix 2 of the set of two above, so all three small close files exist.
    out.push_back({dir + "/btnSmallClose2.png", [] { return button({12, 11}, State::Pressed, closeGlyph); }});
}

std::vector<Asset> assets()
{
    // Plain areas follow the widgets laid over each face: title text at
    // (144, 27), fields and keys in the middle or on the right half.
    const QSize big(851, 600), mid(711, 438);
    // Just left of the title text at x = 144.
    const QRectF logo(104, 12, 30, 36);
    auto titled = [](int header, const QRectF& logo) {
        Chrome c;
        c.header = header;
        c.logo = logo;
        return c;
    };
    // plain, login, reg and settings share the 56-pixel band and the logo; msg and wait have no
    // logo.
    const Chrome plain = titled(56, logo), msg = titled(30, {});
    // regLog is the larger 951x671 window, with its own band height and logo.
    Chrome login = plain, reg = plain, settings = plain, regLog = titled(62, {112, 14, 32, 38});
    login.emblem = {381, 100, 100, 118};
    reg.emblem = {170, 215, 160, 190};
    regLog.emblem = {170, 230, 180, 214};
    settings.panel = {94, 146, 663, 304};
    // The spinner the waiting window paints: centre (w / 2, h * 39 %), radii
    // 17 and 21 in units of min(w, h) / 200.
    Chrome wait = titled(40, {});
    // For the 711x438 window: unit = 438 / 200 = 2.19, centre (355, 170) after integer division,
    // radii 37.23 and 45.99.
    const qreal unit = qMin(mid.width(), mid.height()) / 200.0;
    wait.ring = QPointF(mid.width() / 2, mid.height() * 39 / 100);
    wait.ringInner = 17 * unit;
    wait.ringOuter = 21 * unit;

    std::vector<Asset> a;
    auto bkg = [&](const QString& path, QSize size, Chrome c) {
        // The Chrome is copied into the lambda, so the locals above may go out of scope before
        // drawing.
        a.push_back({path, [=] { return windowBackground(size, c); }});
    };
    auto img = [&](const QString& path, std::function<QImage()> draw) { a.push_back({path, draw}); };

    const QString pwd = "res/pwd", tip = "res/tip", main = "res/main", sets = "res/sets";
    // Some pictures appear under several folders with the same drawing, each folder with its own
    // copy of the file.
    img(pwd + "/lineEditBkg.png", [] { return field({251, 36}); });
    img(pwd + "/comboBoxBkg.png", [] { return field({251, 36}); });
    img(pwd + "/arrowDown0.png", arrowDown);
    img(pwd + "/password_show.png", eyeOpen);
    img(pwd + "/password_hide.png", eyeClosed);
    img(pwd + "/question.png", question);
    img(pwd + "/checkBox0.png", [] { return checkBox(false); });
    img(pwd + "/checkBox1.png", [] { return checkBox(true); });
    img(pwd + "/btnBigPro.png", [] { return button({226, 21}, State::Normal); });
    bkg(pwd + "/loginBkg.png", big, login);
    bkg(pwd + "/regBkg.png", big, reg);
    bkg(pwd + "/proBkg.png", big, plain);
    bkg(pwd + "/RegLog.png", {951, 671}, regLog);
    bkg(pwd + "/forgetPwdBkg.png", mid, wait);
    bkg(pwd + "/updatePwdBkg.png", mid, wait);
    addSmallClose(a, pwd);
    addButtons(a, pwd, "btnOk", {58, 21});
    addButtons(a, pwd, "btnCancel", {58, 21});
    addButtons(a, pwd, "btnBig", {81, 21});
    addButtons(a, pwd, "btnLongBkg", {126, 21});
    addButtons(a, pwd, "btnBigClose", {29, 26}, closeGlyph);
    addButtons(a, pwd, "btnBigMin", {29, 26}, minGlyph);
    addButtons(a, pwd, "btnBigSetting", {29, 26}, gearGlyph);
    addButtons(a, pwd, "btnMediumClose", {20, 18}, closeGlyph);

    bkg(tip + "/msgBkg.png", {333, 181}, msg);
    img(tip + "/msgSureIco.png", successIcon);
    img(tip + "/msgWarnIco.png", warningIcon);
    addSmallClose(a, tip);
    addButtons(a, tip, "btnOk", {58, 21});
    addButtons(a, tip, "btnCancel", {58, 21});

    bkg(main + "/mainBkg.png", big, plain);
    img(main + "/locked0.png", lockIcon);
    addButtons(a, main, "btnBigRestore", {29, 26}, restoreGlyph, 1);
    addButtons(a, main, "btnBigMax", {29, 26}, maxGlyph);

    bkg(sets + "/setsBkg.png", big, settings);
    img(sets + "/about_bkg.png", aboutPicture);
    img(sets + "/point.png", bullet);
    img(sets + "/arrowDown0.png", arrowDown);
    img(sets + "/comboBoxBkg.png", [] { return field({251, 36}); });
    addButtons(a, sets, "btnLeftBkg", {81, 21});
    addButtons(a, sets, "btnMidBkg", {81, 21});
    addButtons(a, sets, "btnRightBkg", {81, 21});
    addButtons(a, sets, "btnOk", {58, 21});
    addButtons(a, sets, "btnCancel", {58, 21});
    addButtons(a, sets, "btnLongBkg", {126, 21});
    addButtons(a, sets, "btnMediumClose", {20, 18}, closeGlyph);
    return a;
}

bool writeText(const QString& path, const QByteArray& text)
{
    QSaveFile f(path);
    // QSaveFile replaces the target only on commit, so a failed write leaves no half-written file
    // behind.
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.commit();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        // Exit code 2 for wrong usage, 1 for any write failure.
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QByteArray qrc = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    for (const Asset& a : assets()) {
        const QString file = out.filePath(a.path);
        // Converted from premultiplied to straight alpha before saving as PNG.
        QImage img = a.draw().convertToFormat(QImage::Format_ARGB32);
        // Stops at the first asset that cannot be written, leaving the files written so far in
        // place.
        if (!out.mkpath(QFileInfo(file).path()) || !img.save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        // The resource list names files relative to OUTPUT_DIR, the same paths the assets were
        // saved under.
        qrc += "  <file>" + a.path.toUtf8() + "</file>\n";
    }
    // The framework configuration is bundled as a resource like the pictures.
    qrc += "  <file>qt/etc/qt.conf</file>\n</qresource>\n</RCC>\n";
    if (!out.mkpath("qt/etc")
        || !writeText(out.filePath("qt/etc/qt.conf"), "[Platforms]\nWindowsArguments = dpiawareness=0\n")
        || !writeText(out.filePath("quorlsafe.qrc"), qrc)) {
        std::fprintf(stderr, "cannot write the resource list\n");
        return 1;
    }
    return 0;
}
