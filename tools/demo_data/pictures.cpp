/*
 * Paints the demo's pictures in code: each drawing function makes its own canvas, paints it with
 * QPainter from back to front and returns a finished QImage. Small helpers for text, gradients,
 * panels and glows set the painter's pen, brush or font as they need and leave them so, which
 * means a drawing step sets its own before it relies on them. Scattered things such as buildings
 * and rain come from generators with fixed seeds, so the order and number of draws are part of the
 * picture. At the end the pictures are paired with a path and a format, while encoding is left to
 * the caller. Full scenes are drawn once and reused for overlays, composites and thumbnails.
 */
#include "pictures.h"

#include "random.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdint>

namespace demo {

// Qt looks these families up among the installed fonts and substitutes another when one is
// missing, so the text in the pictures depends on both being present.
const char* const GothicFamily = "IPAPGothic";
const char* const MinchoFamily = "IPAPMincho";

namespace {

// The size of a full screen. Title and ExtrasPage keep this width but make their canvas taller,
// and put button looks in the rows from 600 down.
constexpr int Width = 800;
constexpr int Height = 600;

// A new QImage holds undefined pixels, so the fill is needed before anything is blended onto it.
// With the default fill the result is a layer that can lie over another picture; an opaque fill
// makes the whole picture opaque.
QImage Canvas(int w, int h, QColor fill = Qt::transparent)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// A painter with smooth edges and text, as every drawing here wants.
struct Painter : QPainter {
    // The hints last as long as the painter. SmoothPixmapTransform matters where pictures are
    // drawn scaled, as with the characters in Title and the faces in FaceStrip.
    explicit Painter(QImage* image) : QPainter(image)
    {
        setRenderHint(QPainter::Antialiasing);
        setRenderHint(QPainter::TextAntialiasing);
        setRenderHint(QPainter::SmoothPixmapTransform);
    }
};

// The size is given in pixels, not points, so it does not change with the screen's resolution.
// Without hinting the glyphs keep their outlines instead of being fitted to the pixel grid.
QFont Font(int pixels, bool bold = false, const char* family = GothicFamily)
{
    QFont font(QString::fromUtf8(family));
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The box both places and limits the text: drawText clips what does not fit unless TextDontClip is
// among the flags. The font and the pen stay changed afterwards, so a shape drawn next must set
// its own pen or be outlined in the text's colour.
void Text(QPainter& p, const QRectF& box, const char* utf8, int pixels, QColor colour,
          int flags = Qt::AlignCenter, bool bold = false, const char* family = GothicFamily)
{
    p.setFont(Font(pixels, bold, family));
    p.setPen(colour);
    p.drawText(box, flags, QString::fromUtf8(utf8));
}

// Text with a dark shadow, legible over pictures.
void ShadowText(QPainter& p, const QRectF& box, const char* utf8, int pixels, QColor colour,
                int flags = Qt::AlignCenter, bool bold = false, const char* family = GothicFamily)
{
    // The shadow goes first, two pixels right and down, so that the text itself covers it.
    Text(p, box.translated(2, 2), utf8, pixels, QColor(0, 0, 0, 160), flags, bold, family);
    Text(p, box, utf8, pixels, colour, flags, bold, family);
}

// The colours run over the box's own height, so the same pair looks alike in a box of any size or
// place. The painter's pen and brush are left alone.
void Gradient(QPainter& p, const QRectF& box, QColor top, QColor bottom)
{
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(box, g);
}

// A pen is centred on the outline it draws, so the outline is pulled in by half the border to keep
// all of it inside the box. In FaceStrip a box 46 wide with a border of 2 has an outline 44 wide,
// and the border's outer edge meets the box again. Width 0 needs NoPen, because a QPen of width 0
// still draws a line one pixel wide.
void Panel(QPainter& p, const QRectF& box, qreal radius, QColor fill, QColor border, qreal borderWidth = 2)
{
    p.setPen(borderWidth > 0 ? QPen(border, borderWidth) : QPen(Qt::NoPen));
    p.setBrush(fill);
    p.drawRoundedRect(box.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2), radius, radius);
}

// The edge keeps the colour and loses only its alpha, so the light has faded out exactly at the
// radius and the ellipse shows no rim. The gradient stays set as the brush.
void Glow(QPainter& p, QPointF centre, qreal radius, QColor colour)
{
    QRadialGradient g(centre, radius);
    g.setColorAt(0, colour);
    QColor edge = colour;
    edge.setAlpha(0);
    g.setColorAt(1, edge);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
}

// ---------------------------------------------------------------------------------------------
// Backgrounds

void Buildings(QPainter& p, uint32_t seed, int ground, QColor wall, QColor window, int litPercent,
               int highest = 110, int lowest = 260)
{
    // Buildings are laid from left to right, from x -20 until one starts beyond the right edge, so
    // the row has no gap at either side of the screen. The generator is used for each width, top,
    // shade, window and gap in turn: a change to one range or to the window grid moves every
    // building after it.
    Lcg r(seed);
    int x = -20;
    while (x < Width) {
        int w = r.Range(90, 170);
        int top = r.Range(highest, lowest);
        p.fillRect(QRect(x, top, w, ground - top), wall.darker(100 + r.Range(0, 40)));
        // Windows start 18 below the roof and 12 from the wall, and the limits keep them off the
        // far edges. A building 90 wide gets windows at 12, 40 and 68, the last ending at 82. One
        // whose top is less than 79 above the ground gets none: with the ground at 470, a top at
        // 392 stays blank.
        for (int wy = top + 18; wy < ground - 60; wy += 34)
            for (int wx = x + 12; wx < x + w - 20; wx += 28)
                p.fillRect(QRect(wx, wy, 14, 18), r.Range(0, 99) < litPercent ? window : wall.darker(140));
        x += w + r.Range(4, 16);
    }
}

// Painted from far to near: sky, town, shop fronts, then the street from y 420, where both the
// buildings and the shops end.
QImage StreetDusk()
{
    QImage image = Canvas(Width, Height);
    Painter p(&image);
    Gradient(p, QRectF(0, 0, Width, 380), QColor(74, 62, 112), QColor(236, 140, 92));
    Buildings(p, 3, 420, QColor(70, 58, 72), QColor(255, 214, 140), 45);
    // Shop fronts with awnings and signs.
    static const char* signs[] = {"喫茶 ルナ", "書店", "花屋", "文具"};
    static const QColor awnings[] = {QColor(170, 50, 50), QColor(40, 110, 80), QColor(200, 120, 40), QColor(60, 80, 150)};
    for (int i = 0; i < 4; ++i) {
        // Shops are 180 wide every 195 pixels, so their middles lie at 110 + i * 195. The glows on
        // the street use that same sum, so move both together.
        QRectF shop(20 + i * 195, 300, 180, 120);
        p.fillRect(shop, QColor(92, 78, 80));
        p.fillRect(QRectF(shop.left() + 14, shop.top() + 50, shop.width() - 28, 70), QColor(255, 226, 170));
        QPainterPath awning;
        // The awning is a trapezoid wider than the shop at its lower edge, 6 over on each side,
        // and narrower at the top. fillPath closes the open path by itself.
        awning.moveTo(shop.left() - 6, shop.top() + 36);
        awning.lineTo(shop.right() + 6, shop.top() + 36);
        awning.lineTo(shop.right() - 8, shop.top() + 10);
        awning.lineTo(shop.left() + 8, shop.top() + 10);
        p.fillPath(awning, awnings[i]);
        Panel(p, QRectF(shop.left() + 30, shop.top() - 28, shop.width() - 60, 32), 4, QColor(250, 246, 232), QColor(60, 40, 40));
        Text(p, QRectF(shop.left() + 30, shop.top() - 28, shop.width() - 60, 32), signs[i], 18, QColor(60, 40, 40), Qt::AlignCenter, true);
    }
    Gradient(p, QRectF(0, 420, Width, 180), QColor(96, 92, 108), QColor(52, 50, 66));
    // Wet street: reflections of the shop lights.
    for (int i = 0; i < 4; ++i)
        Glow(p, QPointF(110 + i * 195, 470), 70, QColor(255, 210, 150, 70));
    p.setPen(QPen(QColor(200, 200, 210, 90), 3));
    for (int i = 0; i < 6; ++i)
        p.drawLine(QPointF(60 + i * 140, 560), QPointF(120 + i * 140, 560));
    return image;
}

// A transparent layer apart from a thin blue veil and the streaks, so it can go over any scene;
// Title lays it over its own night picture.
QImage RainLayer()
{
    QImage image = Canvas(Width, Height);
    Painter p(&image);
    p.fillRect(image.rect(), QColor(20, 30, 60, 60));
    Lcg r(17);
    for (int i = 0; i < 700; ++i) {
        // Streaks may start left of and above the canvas, so the edges are rained on as well. Each
        // falls four pixels for every one to the right: a length of 20 ends 5 right and 20 down.
        qreal x = r.Range(-60, Width);
        qreal y = r.Range(-40, Height);
        qreal len = r.Range(14, 34);
        p.setPen(QPen(QColor(210, 225, 255, r.Range(70, 140)), 1.2));
        p.drawLine(QPointF(x, y), QPointF(x + len * 0.25, y + len));
    }
    return image;
}

// The glow is painted first so that the post and head stand in front of it, and the bulb last so
// that it shows below the head. All parts are centred on x 660.
QImage LampLayer()
{
    QImage image = Canvas(Width, Height);
    Painter p(&image);
    Glow(p, QPointF(660, 130), 150, QColor(255, 230, 160, 150));
    p.fillRect(QRectF(655, 130, 10, 300), QColor(40, 40, 48));
    p.fillRect(QRectF(640, 420, 40, 10), QColor(40, 40, 48));
    QPainterPath head;
    head.moveTo(630, 130);
    head.lineTo(690, 130);
    head.lineTo(675, 110);
    head.lineTo(645, 110);
    p.fillPath(head, QColor(40, 40, 48));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 246, 210));
    p.drawEllipse(QPointF(660, 136), 14, 8);
    return image;
}

// Lays the pictures over each other at the top left corner, the first one lowest. The black canvas
// is opaque, so the result is too, whatever the layers' alpha, and can be stored in a format
// without alpha. An empty list gives plain black.
QImage Composite(std::initializer_list<QImage> layers)
{
    QImage image = Canvas(Width, Height, Qt::black);
    Painter p(&image);
    for (const QImage& layer : layers)
        p.drawImage(0, 0, layer);
    return image;
}

QImage Classroom()
{
    QImage image = Canvas(Width, Height);
    Painter p(&image);
    p.fillRect(image.rect(), QColor(226, 214, 188));
    // Windows on the left with the afternoon sky.
    for (int i = 0; i < 2; ++i) {
        // The panes cover x 30-160 and 180-310 from y 60 down. SunbeamLayer starts its beams at
        // these same corners, so a window moved here needs its beam moved there.
        QRectF window(30 + i * 150, 60, 130, 230);
        Gradient(p, window, QColor(120, 170, 230), QColor(230, 220, 200));
        p.setPen(QPen(QColor(150, 140, 120), 6));
        // Without a brush drawRect only strokes the frame; a filled one would cover the sky just
        // painted.
        p.setBrush(Qt::NoBrush);
        p.drawRect(window);
        p.drawLine(window.center().x(), window.top(), window.center().x(), window.bottom());
    }
    // The blackboard with today's date.
    p.fillRect(QRectF(370, 70, 400, 200), QColor(110, 84, 56));
    p.fillRect(QRectF(380, 80, 380, 180), QColor(42, 84, 64));
    Text(p, QRectF(400, 96, 340, 40), "６月２６日（木）", 26, QColor(240, 240, 230), Qt::AlignLeft | Qt::AlignVCenter);
    Text(p, QRectF(400, 140, 340, 40), "日直　相沢・朱音", 22, QColor(240, 240, 230), Qt::AlignLeft | Qt::AlignVCenter);
    p.fillRect(QRectF(0, 330, Width, 270), QColor(168, 128, 86));
    // Desks in rows.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 5; ++col) {
            // Later rows stand nearer: the scale is 1.0, 1.35 and 1.7, and each row starts 75
            // lower and 20 further left. They are painted over the rows behind them, as the legs
            // of row 1 reach y 532 while row 2 begins at 510. The legs of the last row run off the
            // canvas.
            qreal scale = 1.0 + row * 0.35;
            qreal w = 90 * scale, h = 34 * scale;
            qreal x = 60 + col * 150 - row * 20, y = 360 + row * 75;
            p.fillRect(QRectF(x, y, w, h), QColor(196, 160, 110));
            p.fillRect(QRectF(x, y + h, w, 8 * scale), QColor(120, 90, 60));
            p.fillRect(QRectF(x + 8, y + h + 8 * scale, 6, 30 * scale), QColor(90, 90, 96));
            p.fillRect(QRectF(x + w - 14, y + h + 8 * scale, 6, 30 * scale), QColor(90, 90, 96));
        }
    return image;
}

// Light for Classroom, transparent elsewhere but for a warm wash over the whole picture.
QImage SunbeamLayer()
{
    QImage image = Canvas(Width, Height);
    Painter p(&image);
    for (int i = 0; i < 2; ++i) {
        QPainterPath beam;
        // Each beam leaves its window 130 wide and reaches the bottom 260 wide. The bottom ends
        // move by 190 per beam against 150 at the top, so the beams spread, and where they cross
        // near the bottom the light adds up.
        beam.moveTo(30 + i * 150, 60);
        beam.lineTo(160 + i * 150, 60);
        beam.lineTo(420 + i * 190, 600);
        beam.lineTo(160 + i * 190, 600);
        p.fillPath(beam, QColor(255, 236, 180, 70));
    }
    p.fillRect(image.rect(), QColor(255, 200, 120, 30));
    return image;
}

// Painted from far to near, so that the water hides the feet of the bridge's piers, which reach
// down to y 332, and the bank hides the lower edge of the water.
QImage Riverside()
{
    QImage image = Canvas(Width, Height);
    Painter p(&image);
    Gradient(p, QRectF(0, 0, Width, 330), QColor(70, 110, 170), QColor(250, 190, 130));
    Glow(p, QPointF(580, 300), 90, QColor(255, 230, 170, 200));
    // A bridge far away.
    p.fillRect(QRectF(0, 262, Width, 10), QColor(80, 80, 100));
    for (int x = 40; x < Width; x += 120)
        p.fillRect(QRectF(x, 272, 12, 60), QColor(80, 80, 100));
    Gradient(p, QRectF(0, 330, Width, 110), QColor(120, 150, 190), QColor(70, 100, 140));
    p.setPen(QPen(QColor(255, 230, 190, 120), 2));
    // The sun's reflection: the remainder of i by 3 makes the left ends ragged, while the lines
    // grow longer towards the viewer, from 80 pixels at i 0 to 139 at i 11.
    for (int i = 0; i < 12; ++i)
        p.drawLine(QPointF(520 + (i % 3) * 20 - i * 4, 340 + i * 8), QPointF(600 + i * 5, 340 + i * 8));
    QPainterPath bank;
    bank.moveTo(0, 440);
    bank.cubicTo(250, 410, 550, 470, 800, 430);
    bank.lineTo(800, 600);
    bank.lineTo(0, 600);
    p.fillPath(bank, QColor(92, 140, 70));
    p.fillRect(QRectF(0, 540, Width, 60), QColor(150, 130, 100));
    return image;
}

QImage Corridor()
{
    QImage image = Canvas(Width, Height);
    Painter p(&image);
    p.fillRect(image.rect(), QColor(232, 228, 214));
    // The floor narrows from the full 800 at the bottom to 120 at y 300, where it meets the far
    // wall. The seams below are computed from these corners.
    QPolygonF floor({QPointF(0, 600), QPointF(800, 600), QPointF(460, 300), QPointF(340, 300)});
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(176, 150, 118));
    p.drawPolygon(floor);
    p.fillRect(QRectF(340, 200, 120, 100), QColor(200, 196, 186));
    p.setPen(QPen(QColor(140, 120, 96), 2));
    for (int i = 1; i < 8; ++i) {
        // Squaring t crowds the seams together at the far end, as perspective does. Height and
        // half width use the same square, so each seam ends on the floor's edges: at t 0.5 the
        // line lies at y 375 and reaches 145 to each side, which is the floor's half width there.
        // The ends 0 and 8 are left out, being the floor's own edges.
        qreal t = i / 8.0;
        qreal y = 300 + 300 * t * t;
        qreal half = 60 + 340 * t * t;
        p.drawLine(QPointF(400 - half, y), QPointF(400 + half, y));
    }
    // Windows along the left wall.
    for (int i = 0; i < 3; ++i) {
        // Windows get smaller with distance, 80, 62 and 44 wide, while their tops sink by 40 each.
        qreal x = 20 + i * 100, w = 80 - i * 18;
        QRectF window(x, 90 + i * 40, w, 220 - i * 60);
        Gradient(p, window, QColor(130, 180, 235), QColor(210, 230, 245));
        p.setPen(QPen(QColor(150, 150, 140), 4));
        p.setBrush(Qt::NoBrush);
        p.drawRect(window);
    }
    for (int i = 0; i < 3; ++i) {
        // Doors mirror the windows about x 400: the right edge lies at 780 - i * 100, and the
        // width is taken off to get the left one. For i 1 that gives 680 - 62 = 618.
        qreal x = 780 - i * 100 - (80 - i * 18);
        p.fillRect(QRectF(x, 120 + i * 40, 80 - i * 18, 200 - i * 50), QColor(170, 130, 90));
    }
    return image;
}

// The fence is drawn after the clouds and the floor, so it stands in front of both, and its lower
// rail at 430 rests 10 below the edge of the floor.
QImage RooftopDay()
{
    QImage image = Canvas(Width, Height);
    Painter p(&image);
    Gradient(p, QRectF(0, 0, Width, 420), QColor(60, 130, 220), QColor(190, 225, 250));
    Lcg r(41);
    for (int c = 0; c < 6; ++c) {
        // Each cloud is five overlapping glows set 26 apart about its middle, with every second
        // one 10 lower and radii of 40 to 56, which gives a lumpy outline.
        QPointF at(r.Range(40, 760), r.Range(40, 240));
        for (int b = 0; b < 5; ++b)
            Glow(p, at + QPointF(b * 26 - 52, (b % 2) * 10), 40 + (b % 3) * 8, QColor(255, 255, 255, 220));
    }
    p.fillRect(QRectF(0, 420, Width, 180), QColor(150, 150, 150));
    p.setPen(QPen(QColor(90, 110, 100), 3));
    for (int x = 0; x <= Width; x += 24)
        p.drawLine(QPointF(x, 300), QPointF(x, 430));
    p.setPen(QPen(QColor(90, 110, 100), 6));
    p.drawLine(QPointF(0, 300), QPointF(Width, 300));
    p.drawLine(QPointF(0, 430), QPointF(Width, 430));
    return image;
}

// The rain is drawn last, so it falls in front of the umbrella and the people.
QImage UmbrellaEvent()
{
    QImage image = Canvas(Width, Height);
    Painter p(&image);
    Gradient(p, image.rect(), QColor(50, 64, 110), QColor(120, 130, 160));
    p.fillRect(QRectF(0, 470, Width, 130), QColor(60, 66, 90));
    // Two people under one umbrella.
    QPainterPath canopy;
    canopy.moveTo(220, 250);
    // One curve makes the dome and two shallower ones the scalloped lower edge, which meet at x
    // 400, where the pole stands.
    canopy.cubicTo(250, 90, 550, 90, 580, 250);
    canopy.cubicTo(530, 230, 470, 230, 400, 250);
    canopy.cubicTo(330, 230, 270, 230, 220, 250);
    p.fillPath(canopy, QColor(220, 90, 110));
    p.setPen(QPen(QColor(60, 40, 40), 5));
    p.drawLine(QPointF(400, 130), QPointF(400, 380));
    for (int i = 0; i < 2; ++i) {
        // The two stand at x 340 and 460, 60 to either side of the pole.
        qreal cx = 340 + i * 120;
        QColor body = i == 0 ? QColor(40, 48, 80) : QColor(70, 40, 50);
        p.setPen(Qt::NoPen);
        p.setBrush(body);
        p.drawEllipse(QPointF(cx, 290), 34, 38);
        QPainterPath torso;
        // The shoulders rise to y 328, just where the head (middle 290, half height 38) ends, so
        // head and body join without a neck.
        torso.moveTo(cx - 50, 600);
        torso.cubicTo(cx - 56, 380, cx - 30, 330, cx, 328);
        torso.cubicTo(cx + 30, 330, cx + 56, 380, cx + 50, 600);
        p.fillPath(torso, body);
    }
    Lcg r(53);
    for (int i = 0; i < 500; ++i) {
        qreal x = r.Range(0, Width), y = r.Range(0, Height);
        p.setPen(QPen(QColor(220, 230, 255, 110), 1.2));
        p.drawLine(QPointF(x, y), QPointF(x + 4, y + 20));
    }
    return image;
}

// An overlay like RainLayer: a faint warm wash and translucent bands, with nothing opaque in it.
QImage RainbowLayer()
{
    QImage image = Canvas(Width, Height);
    Painter p(&image);
    p.fillRect(QRectF(0, 0, Width, Height), QColor(255, 240, 200, 50));
    static const QColor bands[] = {QColor(230, 60, 60), QColor(240, 150, 50), QColor(240, 230, 80), QColor(80, 200, 90),
                                   QColor(70, 140, 230), QColor(120, 80, 200)};
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 6; ++i) {
        QColor c = bands[i];
        c.setAlpha(120);
        p.setPen(QPen(c, 14));
        // The radius shrinks by the pen's width, so the translucent bands touch instead of
        // overlapping and mixing. The outermost, 520 about (400,560), peaks at y 40.
        qreal radius = 520 - i * 14;
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock, so
        // this runs from 20 to 160 degrees over the top.
        p.drawArc(QRectF(400 - radius, 560 - radius, radius * 2, radius * 2), 20 * 16, 140 * 16);
    }
    return image;
}

// The sun is painted before the skyline. The tops are limited to 290-400 so that the buildings
// cover no more than the lowest part of the disc, which spans 190 to 310.
QImage SunsetTown()
{
    QImage image = Canvas(Width, Height);
    Painter p(&image);
    Gradient(p, QRectF(0, 0, Width, 470), QColor(120, 70, 140), QColor(255, 170, 90));
    Glow(p, QPointF(400, 250), 170, QColor(255, 220, 140, 230));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 236, 190));
    p.drawEllipse(QPointF(400, 250), 60, 60);
    Buildings(p, 61, 470, QColor(70, 40, 60), QColor(255, 200, 120), 30, 290, 400);
    p.fillRect(QRectF(0, 470, Width, 130), QColor(90, 80, 90));
    p.setPen(QPen(QColor(60, 50, 60), 5));
    for (int x = 0; x <= Width; x += 30)
        p.drawLine(QPointF(x, 470), QPointF(x, 540));
    p.drawLine(QPointF(0, 470), QPointF(Width, 470));
    return image;
}

// A lone figure on a transparent canvas, to be laid over SunsetTown. The colour is slightly
// translucent, so a little of the scene shows through and the arm looks a shade darker where it
// crosses the body.
QImage WavingLayer()
{
    QImage image = Canvas(Width, Height);
    Painter p(&image);
    QColor s(40, 24, 40, 235);
    p.setPen(Qt::NoPen);
    p.setBrush(s);
    p.drawEllipse(QPointF(610, 300), 36, 40);
    QPainterPath body;
    body.moveTo(550, 600);
    body.cubicTo(545, 420, 570, 345, 610, 342);
    body.cubicTo(650, 345, 675, 420, 670, 600);
    p.fillPath(body, s);
    // The raised arm is one thick line; the round cap makes its end look like a hand.
    p.setPen(QPen(s, 18, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(650, 380), QPointF(700, 270));
    return image;
}

// ---------------------------------------------------------------------------------------------
// Characters: a body layer with the head and hair, and face layers drawn on the same 300x600
// canvas, so that a face lands on its head wherever the character stands.

struct Look {
    QColor hair;
    QColor uniform;
    QColor ribbon;
    // Picks where the hair goes besides the fringe: true puts a long shape behind the body, down
    // to y 410, and false puts two short locks beside the face.
    bool longHair;
};

// Values follow the order of the fields: hair, uniform, ribbon, long hair. The two share the
// uniform's colour and differ in the rest.
const Look AkaneLook {QColor(150, 60, 40), QColor(40, 52, 96), QColor(210, 50, 60), true};
const Look AoiLook {QColor(50, 80, 150), QColor(40, 52, 96), QColor(60, 150, 210), false};

// Both the head and the face are placed from this point, so they stay matched when it moves. The
// neck, fringe, long hair and side locks have fixed coordinates of their own and would have to be
// moved by hand.
constexpr QPointF HeadCentre(150, 190);

// Draws a character without eyes or mouth, which come from CharacterFace. The order is the depth:
// long hair behind everything, then the uniform, then the neck and head, and the fringe over the
// forehead.
QImage CharacterBody(const Look& look)
{
    QImage image = Canvas(300, 600);
    Painter p(&image);
    p.setPen(Qt::NoPen);
    if (look.longHair) {
        p.setBrush(look.hair);
        p.drawRoundedRect(QRectF(78, 150, 144, 260), 60, 60);
    }
    // Uniform.
    QPainterPath torso;
    torso.moveTo(40, 600);
    torso.cubicTo(40, 360, 90, 300, 150, 296);
    torso.cubicTo(210, 300, 260, 360, 260, 600);
    p.fillPath(torso, look.uniform);
    QPainterPath collar;
    collar.moveTo(118, 300);
    collar.lineTo(150, 370);
    collar.lineTo(182, 300);
    p.fillPath(collar, QColor(245, 245, 245));
    p.setBrush(look.ribbon);
    p.drawEllipse(QPointF(140, 330), 14, 9);
    p.drawEllipse(QPointF(160, 330), 14, 9);
    // Neck and head.
    p.setBrush(QColor(250, 220, 196));
    // The neck overlaps both the chin (y 262) and the top of the uniform (y 296), so no gap shows
    // between them.
    p.drawRect(QRectF(134, 250, 32, 50));
    p.drawEllipse(HeadCentre, 62, 72);
    // Fringe.
    p.setBrush(look.hair);
    QPainterPath fringe;
    fringe.moveTo(86, 200);
    fringe.cubicTo(80, 100, 220, 100, 214, 200);
    fringe.cubicTo(190, 150, 150, 160, 130, 150);
    fringe.cubicTo(118, 170, 100, 170, 86, 200);
    p.fillPath(fringe, look.hair);
    // The brush set for the fringe still holds the hair colour, as fillPath uses its own argument
    // and leaves the brush alone.
    if (!look.longHair) {
        p.drawEllipse(QPointF(90, 210), 16, 44);
        p.drawEllipse(QPointF(210, 210), 16, 44);
    }
    return image;
}

// File numbers do not depend on this order: ScriptPictures lists the expressions in a table of its
// own.
enum class Expression { Smile, Surprised, Sad };

// Returns only the features on an otherwise clear canvas; drawn at the same place and scale as a
// body, they land on its head. The eye colour plays no part in Smile, whose eyes are closed.
QImage CharacterFace(Expression expression, QColor eyes)
{
    QImage image = Canvas(300, 600);
    Painter p(&image);
    p.setPen(Qt::NoPen);
    // The eyes lie 24 to either side of the head's middle and 12 below it, at (126,202) and
    // (174,202).
    const QPointF left = HeadCentre + QPointF(-24, 12), right = HeadCentre + QPointF(24, 12);
    switch (expression) {
    case Expression::Smile:
        p.setPen(QPen(QColor(50, 30, 30), 4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // An arc from 20 to 160 degrees is the upper part of its ellipse and gives a closed,
        // smiling eye. The mouth below runs from 200 to 340 degrees, the lower part, so it curves
        // the other way.
        p.drawArc(QRectF(left.x() - 10, left.y() - 6, 20, 14), 20 * 16, 140 * 16);
        p.drawArc(QRectF(right.x() - 10, right.y() - 6, 20, 14), 20 * 16, 140 * 16);
        p.drawArc(QRectF(HeadCentre.x() - 14, HeadCentre.y() + 30, 28, 16), 200 * 16, 140 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 130, 130, 110));
        p.drawEllipse(left + QPointF(-8, 20), 12, 6);
        p.drawEllipse(right + QPointF(8, 20), 12, 6);
        break;
    case Expression::Surprised:
        // The white goes first and the smaller iris over it, leaving a ring of white all round
        // that makes the eyes look wide.
        p.setBrush(Qt::white);
        p.drawEllipse(left, 10, 13);
        p.drawEllipse(right, 10, 13);
        p.setBrush(eyes);
        p.drawEllipse(left, 6, 9);
        p.drawEllipse(right, 6, 9);
        p.setBrush(QColor(150, 60, 60));
        p.drawEllipse(HeadCentre + QPointF(0, 42), 7, 9);
        break;
    case Expression::Sad:
        p.setBrush(eyes);
        p.drawEllipse(left + QPointF(0, 2), 6, 7);
        p.drawEllipse(right + QPointF(0, 2), 6, 7);
        p.setPen(QPen(QColor(50, 30, 30), 3, Qt::SolidLine, Qt::RoundCap));
        // The brows rise towards the nose, the outer end 14 above the eye and the inner one 20,
        // and the right brow mirrors the left.
        p.drawLine(left + QPointF(-12, -14), left + QPointF(10, -20));
        p.drawLine(right + QPointF(12, -14), right + QPointF(-10, -20));
        p.setBrush(Qt::NoBrush);
        // The same angles as a closed eye in Smile, here used for a mouth whose corners turn down.
        p.drawArc(QRectF(HeadCentre.x() - 12, HeadCentre.y() + 40, 24, 14), 20 * 16, 140 * 16);
        break;
    }
    return image;
}

QImage FaceStrip()
{
    // Backlog faces, 48x48 cells side by side: Akane (0), Aoi (1).
    QImage image = Canvas(96, 48);
    Painter p(&image);
    const Look* looks[] = {&AkaneLook, &AoiLook};
    for (int i = 0; i < 2; ++i) {
        QImage body = CharacterBody(*looks[i]);
        // The face is painted onto the body first, so that both are cropped and scaled as one
        // picture. This second painter is ended before the body is used as a source.
        QPainter q(&body);
        q.drawImage(0, 0, CharacterFace(Expression::Smile, QColor(80, 50, 40)));
        q.end();
        Panel(p, QRectF(i * 48 + 1, 1, 46, 46), 8, QColor(250, 248, 240), QColor(90, 90, 120), 2);
        // Cuts a 140x140 square around the head, which spans x 88-212 and y 118-262, and shrinks
        // it to 42x42, clear of the panel's border of 2. Source and target are both square, so the
        // face keeps its proportions.
        p.drawImage(QRectF(i * 48 + 3, 3, 42, 42), body, QRectF(80, 110, 140, 140));
    }
    return image;
}

// ---------------------------------------------------------------------------------------------
// Title, brand and the other screens

QImage Brand()
{
    QImage image = Canvas(Width, Height, QColor(250, 250, 252));
    Painter p(&image);
    QPainterPath drop;
    // The drop is one closed curve that starts and ends at its tip and is symmetric about x 400.
    drop.moveTo(400, 150);
    drop.cubicTo(440, 220, 470, 260, 470, 300);
    drop.cubicTo(470, 345, 435, 370, 400, 370);
    drop.cubicTo(365, 370, 330, 345, 330, 300);
    drop.cubicTo(330, 260, 360, 220, 400, 150);
    QLinearGradient g(QPointF(330, 150), QPointF(470, 370));
    g.setColorAt(0, QColor(120, 190, 240));
    g.setColorAt(1, QColor(40, 80, 170));
    p.fillPath(drop, g);
    Glow(p, QPointF(380, 290), 24, QColor(255, 255, 255, 180));
    Text(p, QRectF(0, 390, Width, 70), "QUORVANELL", 56, QColor(40, 60, 110), Qt::AlignCenter, false, MinchoFamily);
    Text(p, QRectF(0, 460, Width, 30), "クオルヴァネル", 20, QColor(110, 120, 150));
    return image;
}

struct ButtonLabel {
    // Left edge of the cell on the sheet: 0, 256 or 512, one column for each of the three menus.
    int x;
    int row;  // 0..5 of the normal rows; the row under the mouse is 6 lower
    const char* text;
};

// Title menu panel and button colours: the cells are opaque and their corners match the panel
// they stand on.
const QColor TitlePanel(22, 26, 52);

// Paints one cell of 248x40. The whole cell is filled first, since the rounded button leaves the
// corners free, and the button is inset by 2 so that its border stays within the cell.
void TitleButton(QPainter& p, int x, int y, const char* label, bool hover)
{
    p.fillRect(QRect(x, y, 248, 40), TitlePanel);
    if (hover) {
        QLinearGradient g(QPointF(x, y), QPointF(x, y + 40));
        g.setColorAt(0, QColor(255, 236, 170));
        g.setColorAt(1, QColor(230, 180, 90));
        p.setPen(QPen(QColor(255, 250, 230), 2));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(x + 2, y + 2, 244, 36), 10, 10);
        Text(p, QRectF(x, y, 248, 40), label, 22, QColor(60, 30, 20), Qt::AlignCenter, true);
    } else {
        QLinearGradient g(QPointF(x, y), QPointF(x, y + 40));
        g.setColorAt(0, QColor(70, 84, 150));
        g.setColorAt(1, QColor(40, 48, 100));
        p.setPen(QPen(QColor(150, 170, 230), 2));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(x + 2, y + 2, 244, 36), 10, 10);
        Text(p, QRectF(x, y, 248, 40), label, 22, QColor(240, 244, 255), Qt::AlignCenter, true);
    }
}

QImage Title()
{
    // The screen takes the rows 0-600 and the button looks those below. The last one, row 5 under
    // the mouse, starts at 896 + 240 = 1136 and is 40 high, which gives the canvas its height of
    // 1176.
    QImage image = Canvas(Width, 1176, QColor(40, 40, 40));
    Painter p(&image);
    // The background: a rainy night with a moon, the two heroines and the logo.
    Gradient(p, QRectF(0, 0, Width, Height), QColor(16, 22, 54), QColor(70, 80, 130));
    Glow(p, QPointF(150, 120), 110, QColor(255, 250, 220, 120));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 246, 220));
    p.drawEllipse(QPointF(150, 120), 46, 46);
    Buildings(p, 7, 600, QColor(30, 34, 64), QColor(250, 210, 130), 25);
    // Body and face must be drawn into the same rectangle, or the face would slip off the head.
    // The 300x600 canvases shrink to 0.7 for the first and a little less for the second, and both
    // rectangles end at the bottom of the screen.
    p.drawImage(QRectF(20, 180, 210, 420), CharacterBody(AkaneLook));
    p.drawImage(QRectF(20, 180, 210, 420), CharacterFace(Expression::Smile, QColor(80, 50, 40)));
    p.drawImage(QRectF(200, 220, 190, 380), CharacterBody(AoiLook));
    p.drawImage(QRectF(200, 220, 190, 380), CharacterFace(Expression::Smile, QColor(40, 50, 90)));
    // The rain goes over the town and the characters but under the logo and the menu panel, which
    // stay clear.
    p.drawImage(0, 0, RainLayer());
    // The logo centred over the menu.
    const qreal logoLeft = TitleMenuX + 124 - 210;
    // The box is 420 wide and begins 210 left of TitleMenuX + 124, the middle of a 248-wide
    // button, so the three lines are centred over the menu.
    ShadowText(p, QRectF(logoLeft, 60, 420, 90), "Tovelmarne", 64, QColor(250, 248, 255), Qt::AlignCenter, false, MinchoFamily);
    ShadowText(p, QRectF(logoLeft, 150, 420, 40), "― 雨上がりの約束 ―", 26, QColor(220, 230, 255), Qt::AlignCenter, false, MinchoFamily);
    ShadowText(p, QRectF(logoLeft, 196, 420, 40), "体験版", 28, QColor(255, 220, 150), Qt::AlignCenter, true);
    // The panel behind the menu, whose colour the button cells' corners share.
    p.setPen(QPen(QColor(150, 170, 230), 2));
    p.setBrush(TitlePanel);
    // Six button rows at a step of 48 take 280 pixels from the first top to the last bottom. With
    // a margin of 14 on every side the panel becomes 248 + 28 = 276 wide and 280 + 28 = 308 high.
    p.drawRoundedRect(QRectF(TitleMenuX - 14, TitleMenuY - 14, 276, 308), 14, 14);
    p.fillRect(QRectF(TitleMenuX - 4, TitleMenuY - 4, 256, 288), TitlePanel);

    // Rows may be skipped: the second menu has none at 3 and 4, and there the sheet keeps the
    // canvas's plain grey. The way back sits in row 5 in both submenus, level with the last entry
    // of the main menu.
    static const ButtonLabel labels[] = {
        {0, 0, "マニュアル"}, {0, 1, "はじめから"}, {0, 2, "つづきから"}, {0, 3, "せってい"}, {0, 4, "おまけ"}, {0, 5, "おわる"},
        {256, 0, "システム設定"}, {256, 1, "サウンド設定"}, {256, 2, "名前の変更"}, {256, 5, "もどる"},
        {512, 0, "CGアルバム"}, {512, 1, "シーン回想"}, {512, 5, "もどる"},
    };
    for (const ButtonLabel& label : labels) {
        // The looks under the mouse lie 288 lower, six rows of 48: row 2 is at 704 normally and at
        // 992 under the mouse.
        TitleButton(p, label.x, 608 + 48 * label.row, label.text, false);
        TitleButton(p, label.x, 896 + 48 * label.row, label.text, true);
    }
    return image;
}

// The page counts from 0 and must be 0 to 3, as it indexes both tables directly; the footer shows
// it plus one.
QImage Manual(int page)
{
    QImage image = Canvas(Width, Height);
    Painter p(&image);
    Gradient(p, image.rect(), QColor(246, 242, 230), QColor(226, 220, 200));
    Panel(p, QRectF(30, 24, 740, 490), 16, QColor(255, 253, 246), QColor(150, 140, 120), 3);
    static const char* headings[4] = {"１．基本の操作", "２．メッセージウィンドウ", "３．メニューバー", "４．タイトル画面とおまけ"};
    static const char* bodies[4][6] = {
        {"左クリック・Enter …… 文章を読み進める", "右クリック・Esc …… ウィンドウを消す",
         "Shift（押している間）…… 既読をスキップ", "Ctrl（押している間）…… 文字をすぐ表示",
         "マウスのホイール …… （バックログ内で）スクロール", "選択肢は左クリックで選びます"},
        {"LOG …… これまでの文章を読み返す", "SKIP …… 次の選択肢まで読み飛ばす", "AUTO …… 自動で読み進める",
         "SAVE …… クイックセーブ", "LOAD …… 最新のクイックセーブを読み込む", "顔をクリックすると声をもう一度聞けます"},
        {"システム …… 描画速度・文字の速さ・音量など", "シナリオ …… タイトルに戻る・セーブ・ロード",
         "Ctrl+Z …… シナリオを少し戻る", "Alt+Enter …… 全画面とウィンドウの切り替え",
         "セーブは９９個まで、コメントも付けられます", "設定は終了時に保存されます"},
        {"はじめから …… 物語を最初から始める", "つづきから …… セーブしたところから再開",
         "おまけ …… ＣＧアルバムとシーン回想", "見たＣＧと場面がおまけに加わります",
         "一度最後まで読むと、プロローグを飛ばせます", "それでは、雨上がりの物語をお楽しみください"},
    };
    Text(p, QRectF(70, 50, 660, 60), headings[page], 36, QColor(70, 50, 40), Qt::AlignLeft | Qt::AlignVCenter, true);
    p.fillRect(QRectF(70, 112, 660, 3), QColor(200, 120, 90));
    // Lines are 58 apart, so the sixth ends at y 480, above the lower edge of the panel at 514. A
    // seventh would not fit.
    for (int i = 0; i < 6; ++i)
        Text(p, QRectF(90, 140 + i * 58, 640, 50), bodies[page][i], 24, QColor(50, 50, 60), Qt::AlignLeft | Qt::AlignVCenter);
    char footer[64];
    // The text is UTF-8, as Text expects, with three bytes to each Japanese character. It needs 24
    // bytes with its terminator, well within the buffer.
    std::snprintf(footer, sizeof footer, "マニュアル　%d / 4", page + 1);
    Text(p, QRectF(40, 536, 400, 44), footer, 22, QColor(110, 100, 90), Qt::AlignLeft | Qt::AlignVCenter);
    return image;
}

// Kinds 0 and 1 are the arrows, and any other value draws the cross. The corner radius is larger
// than half the panel's side, so the button comes out round.
void ArrowButton(QPainter& p, QPointF at, int kind, bool hover)
{
    QRectF box(at.x(), at.y(), 50, 50);
    Panel(p, box.adjusted(1, 1, -1, -1), 24, hover ? QColor(250, 200, 110) : QColor(90, 110, 170),
          hover ? QColor(255, 250, 230) : QColor(40, 50, 90), 3);
    QPointF c = box.center();
    p.setPen(Qt::NoPen);
    p.setBrush(hover ? QColor(80, 40, 20) : Qt::white);
    if (kind == 0)  // next
        p.drawPolygon(QPolygonF({c + QPointF(-8, -13), c + QPointF(13, 0), c + QPointF(-8, 13)}));
    else if (kind == 1)  // previous
        p.drawPolygon(QPolygonF({c + QPointF(8, -13), c + QPointF(-13, 0), c + QPointF(8, 13)}));
    else {
        // The arrows are filled shapes without an outline, but the cross consists of lines and
        // needs a pen again.
        p.setPen(QPen(hover ? QColor(80, 40, 20) : Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-10, -10), c + QPointF(10, 10));
        p.drawLine(c + QPointF(10, -10), c + QPointF(-10, 10));
    }
}

QImage ManualParts()
{
    // Cells of 50 at a step of 56: two across make 56 + 50 = 106 and three down 112 + 50 = 162.
    // Normal looks are on the left and those under the mouse on the right.
    QImage image = Canvas(106, 162);
    Painter p(&image);
    for (int kind = 0; kind < 3; ++kind)
        for (int hover = 0; hover < 2; ++hover)
            ArrowButton(p, QPointF(hover * 56, kind * 56), kind, hover == 1);
    return image;
}

// The opaque canvas shows in the corners outside the rounded button, so the picture can be stored
// without alpha.
QImage TurnButton(const char* place, const char* who, int width, bool hover, QColor tint)
{
    QImage image = Canvas(width, 300, QColor(30, 30, 50));
    Painter p(&image);
    QLinearGradient g(QPointF(0, 0), QPointF(0, 300));
    // Under the mouse the whole gradient moves one step brighter: it ends at the tint where the
    // normal look starts.
    g.setColorAt(0, hover ? tint.lighter(150) : tint);
    g.setColorAt(1, hover ? tint : tint.darker(160));
    p.setPen(QPen(hover ? QColor(255, 240, 190) : QColor(200, 210, 240), hover ? 5 : 3));
    p.setBrush(g);
    // The inset of 3 leaves room for half of the thicker border, 2.5 pixels, so it is not cut at
    // the picture's edge.
    p.drawRoundedRect(QRectF(3, 3, width - 6, 294), 16, 16);
    ShadowText(p, QRectF(0, 90, width, 60), place, 34, Qt::white, Qt::AlignCenter, true);
    ShadowText(p, QRectF(0, 160, width, 40), who, 20, QColor(255, 240, 210));
    return image;
}

QImage SelectBackground()
{
    QImage image = Canvas(Width, Height);
    Painter p(&image);
    Gradient(p, image.rect(), QColor(250, 200, 150), QColor(120, 110, 170));
    Buildings(p, 29, 600, QColor(150, 120, 140), QColor(255, 236, 190), 20);
    // The dark veil mutes the town so that the text stands out; it must come before the text,
    // which would otherwise be dimmed too.
    p.fillRect(image.rect(), QColor(30, 20, 50, 90));
    ShadowText(p, QRectF(0, 60, Width, 70), "放課後、どこへ行こう？", 40, Qt::white, Qt::AlignCenter, true);
    ShadowText(p, QRectF(0, 520, Width, 40), "行き先をクリックしてください", 22, QColor(255, 240, 210));
    return image;
}

QImage TurnBand()
{
    QImage image = Canvas(Width, Height);
    Painter p(&image);
    // The band fades in over the first fifth of the width and out over the last, so it has no hard
    // ends. It spans y 268-332, centred on the middle of the screen, with a thin line along each
    // edge and nothing elsewhere.
    QLinearGradient g(QPointF(0, 0), QPointF(Width, 0));
    g.setColorAt(0, QColor(10, 10, 30, 0));
    g.setColorAt(0.2, QColor(10, 10, 30, 200));
    g.setColorAt(0.8, QColor(10, 10, 30, 200));
    g.setColorAt(1, QColor(10, 10, 30, 0));
    p.fillRect(QRectF(0, 268, Width, 64), g);
    p.fillRect(QRectF(100, 266, 600, 2), QColor(255, 230, 170, 200));
    p.fillRect(QRectF(100, 332, 600, 2), QColor(255, 230, 170, 200));
    return image;
}

QImage EndingStill(int index)
{
    QImage image = Canvas(Width, Height);
    Painter p(&image);
    // Index 1 gives the credits; any other value gives the closing picture.
    if (index == 1) {
        Gradient(p, image.rect(), QColor(30, 40, 90), QColor(200, 150, 180));
        ShadowText(p, QRectF(0, 180, Width, 60), "Tovelmarne 体験版", 44, Qt::white, Qt::AlignCenter, false, MinchoFamily);
        ShadowText(p, QRectF(0, 270, Width, 40), "シナリオ・画像・音楽　……　すべてプログラムで生成", 22, QColor(230, 230, 255));
        ShadowText(p, QRectF(0, 320, Width, 40), "制作　QUORVANELL", 22, QColor(230, 230, 255));
    } else {
        Gradient(p, image.rect(), QColor(255, 210, 150), QColor(120, 150, 220));
        for (int i = 0; i < 6; ++i) {
            // Steps of 50 take the hue from 0 to 250 degrees, red to blue, and stop before it
            // would come round to red again.
            QColor c = QColor::fromHsv(i * 50, 150, 255, 110);
            p.setPen(QPen(c, 16));
            p.setBrush(Qt::NoBrush);
            // As in RainbowLayer, the radius shrinks by the pen's width so that the bands touch
            // without overlapping.
            qreal r = 460 - i * 16;
            p.drawArc(QRectF(400 - r, 620 - r, r * 2, r * 2), 15 * 16, 150 * 16);
        }
        ShadowText(p, QRectF(0, 230, Width, 70), "Thank you for playing!", 46, Qt::white, Qt::AlignCenter, false, MinchoFamily);
        ShadowText(p, QRectF(0, 310, Width, 40), "また、雨上がりの街で。", 26, QColor(255, 250, 230), Qt::AlignCenter, false, MinchoFamily);
    }
    return image;
}

// 140x105 has the same 4:3 shape as the 800x600 scenes, so ignoring the aspect ratio does not
// distort them. ThumbnailSheet builds its cells on this size, so change both together.
QImage Thumbnail(const QImage& picture)
{
    return picture.scaled(140, 105, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A page of the album or the replay: the page itself in rows 0-600 and the looks of its three
// buttons in rows 600-680 (normal looks, then those under the mouse), as config.xml points.
QImage ExtrasPage(const char* heading, int page, int pages)
{
    QImage image = Canvas(Width, 680, QColor(20, 20, 30));
    Painter p(&image);
    Gradient(p, QRectF(0, 0, Width, Height), QColor(34, 40, 84), QColor(90, 70, 120));
    ShadowText(p, QRectF(40, 40, 500, 60), heading, 38, Qt::white, Qt::AlignLeft | Qt::AlignVCenter, true);
    char count[32];
    // Page numbers count from 1 here and are shown as given, unlike in Manual.
    std::snprintf(count, sizeof count, "%d / %d", page, pages);
    ShadowText(p, QRectF(560, 40, 200, 60), count, 28, QColor(220, 220, 255), Qt::AlignRight | Qt::AlignVCenter);
    p.fillRect(QRectF(40, 104, 720, 3), QColor(250, 200, 120));
    static const char* labels[3] = {"もどる", "前へ", "次へ"};
    for (int b = 0; b < 3; ++b)
        for (int hover = 0; hover < 2; ++hover) {
            QRectF box(b * 120, 600 + hover * 40, 120, 40);
            // The cell is filled right to its edges first, so that the corners around the rounded
            // button are opaque and have the colour found at the top of the page.
            p.fillRect(box, QColor(34, 40, 84));
            Panel(p, box.adjusted(2, 2, -2, -2), 10, hover ? QColor(250, 210, 120) : QColor(60, 70, 140),
                  hover ? QColor(255, 250, 230) : QColor(150, 170, 230), 2);
            Text(p, box, labels[b], 20, hover ? QColor(60, 30, 20) : Qt::white, Qt::AlignCenter, true);
        }
    return image;
}

// The sheet of thumbnails: row g holds entry g (normal at x 0, highlighted at x 140), the last row
// the look of a locked entry.
QImage ThumbnailSheet(const std::vector<QImage>& entries)
{
    // One row more than there are entries: five entries make a sheet 630 high with the locked look
    // at y 525. An empty list still gives that one row.
    QImage image = Canvas(280, 105 * int(entries.size() + 1), QColor(20, 20, 30));
    Painter p(&image);
    // The bound is inclusive on purpose; the pass where g equals the number of entries draws the
    // locked row, which looks the same in both columns.
    for (size_t g = 0; g <= entries.size(); ++g) {
        const int y = int(g) * 105;
        for (int hover = 0; hover < 2; ++hover) {
            QRectF cell(hover * 140, y, 140, 105);
            if (g < entries.size()) {
                p.drawImage(cell.topLeft(), Thumbnail(entries[g]));
                if (hover) {
                    // The highlight is a white veil over the same thumbnail and a frame of 4,
                    // inset by 2 so that it stays out of the neighbouring cells.
                    p.fillRect(cell, QColor(255, 255, 255, 50));
                    p.setPen(QPen(QColor(255, 220, 120), 4));
                    p.setBrush(Qt::NoBrush);
                    p.drawRect(cell.adjusted(2, 2, -2, -2));
                }
            } else {
                Gradient(p, cell, QColor(60, 60, 70), QColor(30, 30, 40));
                Text(p, cell, "？？？", 28, QColor(150, 150, 170), Qt::AlignCenter, true);
            }
        }
    }
    return image;
}

} // namespace

// Draws one sheet with all the parts of the message window and the backlog. The parts are cut out
// by position, so each must stay within the rectangle noted above it; what is not painted stays
// transparent.
Picture SystemPicture()
{
    QImage image = Canvas(800, 808);
    Painter p(&image);
    // (0,40)-(800,240): the message frame. White, so that the player's colour, ANDed into it,
    // comes out as chosen; its alpha shapes the frame.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawRoundedRect(QRectF(4, 44, 792, 192), 18, 18);
    // The border is opaque over the translucent fill, so the frame's edge stays distinct over any
    // scene.
    p.setPen(QPen(QColor(255, 255, 255, 255), 3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(6, 46, 788, 188), 16, 16);
    p.setPen(QPen(QColor(255, 255, 255, 255), 1));
    // The line ends at x 736, short of the recess for the side buttons, which begins at 746.5.
    p.drawLine(QPointF(24, 78), QPointF(736, 78));
    // The column of the side buttons (window x 752-800, y 40-160) inside the frame's border: a
    // recess they stand in, so that none reaches past the rounded edge.
    p.setPen(QPen(QColor(255, 255, 255, 255), 1.5));
    p.setBrush(QColor(255, 255, 255, 120));
    // The window starts at y 40 of the sheet, so the buttons' window rows 40-160 are rows 80-200
    // here. With looks 36 wide from x 752, they fit inside the recess, which spans 746.5-790.5 by
    // 74.5-205.5.
    p.drawRoundedRect(QRectF(746.5, 74.5, 44, 131), 8, 8);
    // (72,240)-(656,364): choice and box frames, bands 40 high every 42 rows, so that cuts after
    // one, two or three bands (and the notice's 42 rows) all end clean.
    for (int band = 0; band < 3; ++band) {
        // The bands cover rows 240-280, 282-322 and 324-364, with two clear rows between
        // neighbours.
        QRectF box(72, 240 + band * 42, 584, 40);
        QLinearGradient g(box.topLeft(), box.bottomLeft());
        g.setColorAt(0, QColor(40, 56, 120, 255));
        g.setColorAt(1, QColor(14, 20, 56, 255));
        p.setPen(QPen(QColor(190, 205, 255), 2));
        p.setBrush(g);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 10, 10);
    }
    // (752,288)-(800,408): the five side buttons, 48x24 each.
    static const char* sideLabels[5] = {"LOG", "SKIP", "AUTO", "SAVE", "LOAD"};
    // Their looks end 10 pixels short of the cell, within the frame's border and recess.
    for (int i = 0; i < 5; ++i) {
        // The looks follow each other every 24 rows without a gap between their cells; the inset
        // of 1.5 at top and bottom keeps them visibly apart.
        QRectF box(752, 288 + i * 24, 36, 24);
        p.setPen(QPen(QColor(200, 215, 255), 1.5));
        p.setBrush(QColor(28, 40, 96));
        p.drawRoundedRect(box.adjusted(0.5, 1.5, -0.5, -1.5), 6, 6);
        Text(p, box, sideLabels[i], 10, Qt::white, Qt::AlignCenter, true, "IPAGothic");
    }
    // (752,408)-(776,432): the click-wait icon.
    p.setPen(QPen(QColor(20, 30, 70, 200), 2));
    p.setBrush(QColor(255, 240, 190));
    p.drawPolygon(QPolygonF({QPointF(756, 414), QPointF(772, 414), QPointF(764, 428)}));
    // (0,240)-(32,808): the backlog's scroll track with its arrows at both ends.
    p.setPen(QPen(QColor(180, 190, 230, 200), 1.5));
    p.setBrush(QColor(20, 24, 50, 170));
    p.drawRoundedRect(QRectF(6, 262, 20, 524), 8, 8);
    for (int end = 0; end < 2; ++end) {
        // The arrow boxes cover y 241-259 and 789-807, three pixels clear of the track, which runs
        // from 262 to 786.
        QRectF box(1, end == 0 ? 241 : 789, 30, 18);
        p.setPen(QPen(QColor(200, 210, 255), 1.5));
        p.setBrush(QColor(50, 64, 130, 230));
        p.drawRoundedRect(box, 5, 5);
        QPointF c = box.center();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        if (end == 0)
            p.drawPolygon(QPolygonF({c + QPointF(-7, 4), c + QPointF(7, 4), c + QPointF(0, -5)}));
        else
            p.drawPolygon(QPolygonF({c + QPointF(-7, -4), c + QPointF(7, -4), c + QPointF(0, 5)}));
    }
    // (32,240)-(56,272): the thumb, drawn opaque.
    p.fillRect(QRectF(32, 240, 24, 32), QColor(20, 24, 50));
    p.setPen(QPen(QColor(255, 255, 255), 1.5));
    p.setBrush(QColor(150, 175, 240));
    p.drawRoundedRect(QRectF(34, 241, 20, 30), 6, 6);
    // Painting has to be finished before the image is copied into the result, since the painter
    // would otherwise still be at work on it.
    p.end();
    return {"SYSTEM.bmp", Format::BmpAlpha, image};
}

// Lists all the other pictures with their paths and formats. A path's extension and its format are
// given separately and not compared here, so keep them in step when changing either.
std::vector<Picture> ScriptPictures()
{
    std::vector<Picture> out;
    // Images come in by value, which is cheap because QImage shares its pixels until one copy is
    // changed; the scenes above can thus be added and still be used for composites.
    auto add = [&out](std::string path, Format format, QImage image) {
        out.push_back({std::move(path), format, std::move(image)});
    };

    const QImage street = StreetDusk();
    const QImage rain = RainLayer();
    const QImage lamp = LampLayer();
    const QImage classroom = Classroom();
    const QImage sunbeams = SunbeamLayer();
    const QImage riverside = Riverside();
    const QImage corridor = Corridor();
    const QImage rooftop = RooftopDay();
    const QImage umbrella = UmbrellaEvent();
    const QImage rainbow = RainbowLayer();
    const QImage sunset = SunsetTown();
    const QImage waving = WavingLayer();
    // The lamp goes over the rain, so its light is not dimmed by the rain's blue veil.
    const QImage rainyStreet = Composite({street, rain, lamp});

    // Backgrounds named by GRP codes: a base and overlays numbered by their layer.
    add("BG10000.jpg", Format::Jpeg, street);
    // Overlays need one of the alpha formats, or they would hide the base they are laid on; full
    // backgrounds use the formats without alpha.
    add("BG12000.png", Format::PngAlpha, rain);
    add("BG10030.bmp", Format::BmpAlpha, lamp);
    add("BG20000.tif", Format::Tiff, classroom);
    add("BG20100.tif", Format::TiffAlpha, sunbeams);
    add("BG30000.bmp", Format::Bmp, riverside);
    add("EV10000.jpg", Format::Jpeg, umbrella);
    add("EV11000.png", Format::PngAlpha, rainbow);
    add("EV2000000.png", Format::Png, sunset);
    add("EV2000001.tif", Format::TiffAlpha, waving);
    // Backgrounds of CHR codes.
    add("H010000.png", Format::Png, corridor);
    add("H020000.jpg", Format::Jpeg, rooftop);
    add("H030000.jpg", Format::Jpeg, rainyStreet);

    // Characters: A is Akane, B is Aoi; a body and faces 01 smile, 02 surprised, 03 sad.
    const QImage akane = CharacterBody(AkaneLook);
    const QImage aoi = CharacterBody(AoiLook);
    const QColor akaneEyes(90, 50, 30), aoiEyes(30, 50, 110);
    add("A000100.png", Format::PngAlpha, akane);
    add("B000100.png", Format::PngAlpha, aoi);
    static const Expression expressions[3] = {Expression::Smile, Expression::Surprised, Expression::Sad};
    for (int e = 0; e < 3; ++e) {
        // The table's index plus one makes the file number: index 1, the surprised face, becomes
        // A000002.png and B000002.png.
        add("A00000" + std::to_string(e + 1) + ".png", Format::PngAlpha, CharacterFace(expressions[e], akaneEyes));
        add("B00000" + std::to_string(e + 1) + ".png", Format::PngAlpha, CharacterFace(expressions[e], aoiEyes));
    }

    add("brand.png", Format::Png, Brand());
    add("title/title.png", Format::Png, Title());
    add("title/backlogface.png", Format::PngAlpha, FaceStrip());
    // Manual counts pages from 0 and the file names from 1, so page 0 becomes rm_base1.png.
    for (int page = 0; page < 4; ++page)
        add("title/rm_base" + std::to_string(page + 1) + ".png", Format::Png, Manual(page));
    add("title/rm_parts.png", Format::PngAlpha, ManualParts());

    // The album: the pictures its entries show, in config.xml's order.
    add("title/cg_p1.png", Format::Png, ExtrasPage("ＣＧアルバム", 1, 2));
    add("title/cg_p2.png", Format::Png, ExtrasPage("ＣＧアルバム", 2, 2));
    // The position in the list decides the row on the sheet, so adding or moving an entry shifts
    // the rows after it and the locked row at the end.
    add("title/cg_thumb1.png", Format::Png,
        ThumbnailSheet({Composite({umbrella, rainbow}), Composite({sunset, waving}), rainyStreet,
                        Composite({classroom, sunbeams}), riverside}));
    add("title/s_p1.png", Format::Png, ExtrasPage("シーン回想", 1, 1));
    add("title/s_thumb1.png", Format::Png,
        ThumbnailSheet({Composite({umbrella, rainbow}), Composite({sunset, waving})}));

    // The turn selection.
    add("select/selbg.jpg", Format::Jpeg, SelectBackground());
    add("turnbg.png", Format::PngAlpha, TurnBand());
    struct TurnSpec {
        const char* name;
        const char* place;
        const char* who;
        // 356 is two single buttons of 170 and 16 more.
        int width;
        QColor tint;
    };
    static const TurnSpec turns[] = {
        {"A", "廊下", "朱音がいるかも", 170, QColor(190, 80, 70)},
        {"B", "屋上", "葵がいるかも", 170, QColor(60, 110, 190)},
        {"C", "商店街", "ひとりで", 170, QColor(200, 140, 60)},
        {"D", "河川敷", "ひとりで", 170, QColor(70, 150, 90)},
        {"AB", "校舎", "朱音と葵", 356, QColor(150, 80, 150)},
        {"CD", "街へ", "寄り道", 356, QColor(110, 130, 80)},
    };
    // Two files for each entry, the last digit being 1 for the look under the mouse: A gives
    // SEL_A_0.png and SEL_A_1.png.
    for (const TurnSpec& t : turns)
        for (int hover = 0; hover < 2; ++hover)
            add(std::string("select/SEL_") + t.name + "_" + std::to_string(hover) + ".png", Format::Png,
                TurnButton(t.place, t.who, t.width, hover == 1, t.tint));

    add("ed01.jpg", Format::Jpeg, EndingStill(1));
    add("ed02.png", Format::Png, EndingStill(2));

    // Save thumbnails for two GRP prefixes; the others fall back to the stage picture.
    add("thumb/BG1.png", Format::Png, Thumbnail(rainyStreet));
    add("thumb/EV1.tif", Format::Tiff, Thumbnail(Composite({umbrella, rainbow})));
    return out;
}

} // namespace demo
