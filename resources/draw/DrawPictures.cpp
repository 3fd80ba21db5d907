// Draws the program's pictures into resources/pictures. The PNGs are kept in
// the repository; run this again only after changing a picture here:
//   QT_QPA_PLATFORM=offscreen pellora_draw_pictures <resources/pictures> [sheet.png]
// The optional sheet shows every picture enlarged on the colour it sits on.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {
const QColor Sky(125, 195, 231);      // window background
const QColor Blue(39, 149, 207);      // title bar
const QColor DeepBlue(24, 104, 156);  // outlines and glyph ink
const QColor Pale(156, 217, 250);     // light borders
// The fourth number is the opacity, 110 of 255, so what lies below shows through.
const QColor Shadow(10, 60, 100, 110);

QImage Blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is drawn over
    // it.
    image.fill(Qt::transparent);
    return image;
}

void Save(const QImage &image, const QString &folder, const QString &name) {
    // The image format follows from the suffix of the name. A failed save is reported and the run
    // goes on with the next picture.
    if (!image.save(folder + u'/' + name)) std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
}

// --- strips: uniform across, so they stretch to any width cleanly ---------

QImage Strip(int w, int h, const QList<QPair<qreal, QColor>> &stops, QColor topLine, QColor bottomLine = QColor()) {
    QImage image = Blank(w, h);
    QPainter p(&image);
    // The gradient runs from top to bottom only, which makes all columns of the strip alike.
    QLinearGradient g(0, 0, 0, h);
    for (const auto &s : stops) g.setColorAt(s.first, s.second);
    p.fillRect(image.rect(), g);
    // A default QColor is invalid and stands for no line. The lines are painted after the
    // gradient, so a translucent one tints it.
    if (topLine.isValid()) p.fillRect(0, 0, w, 1, topLine);
    if (bottomLine.isValid()) p.fillRect(0, h - 1, w, 1, bottomLine);
    return image;
}

// The stops at 0.48 and 0.52 lie about one pixel apart on a height of 30 (14.4 and 15.6), which
// gives a sharp step in the middle instead of a smooth run.
QImage TitleStrip() {
    return Strip(406, 30,
                 {{0.0, QColor(88, 181, 230)}, {0.48, QColor(50, 157, 213)}, {0.52, Blue}, {1.0, QColor(33, 139, 196)}},
                 QColor(255, 255, 255, 80));
}

// Starts with the colour the title strip ends in, so the two join without a visible step when
// stacked. The light line is at the bottom only.
QImage ModeStrip() {
    return Strip(406, 30, {{0.0, QColor(33, 139, 196)}, {1.0, QColor(92, 180, 227)}}, QColor(), Pale);
}

QImage StatusStrip() { return Strip(406, 22, {{0.0, QColor(80, 173, 224)}, {1.0, QColor(37, 141, 198)}}, Pale); }

// --- 16 x 16 glyphs -------------------------------------------------------

using TDraw = std::function<void(QPainter &)>;

// Runs draw on a painter whose grid is 16 x 16 units whatever the size in pixels, so the drawing
// functions use fixed coordinates.
QImage Glyph(const TDraw &draw, int size = 16) {
    QImage image = Blank(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(size / 16.0, size / 16.0);
    draw(p);
    return image;
}

// White glyphs for the title bar get a soft shadow, so they stay readable on
// the light hot colours of the buttons too.
QImage TitleGlyph(const QPainterPath &path, bool stroke, qreal width = 2.0) {
    return Glyph([&](QPainter &p) {
        auto paint = [&](const QColor &c, QPointF offset) {
            const QPainterPath moved = path.translated(offset);
            // A stroked path is drawn as lines of the given width; a filled one ignores the width.
            if (stroke)
                p.strokePath(moved, QPen(c, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            else
                p.fillPath(moved, c);
        };
        // The shadow goes first and one unit lower, so the white shape covers all of it but the
        // lower rim.
        paint(Shadow, {0.0, 1.0});
        paint(Qt::white, {0.0, 0.0});
    });
}

QImage Dictionary() {
    return Glyph([](QPainter &p) {
        // a closed book with a white page edge and a label on its cover
        QLinearGradient cover(0, 0, 16, 0);
        cover.setColorAt(0, QColor(64, 165, 220));
        cover.setColorAt(1, Blue);
        p.setPen(QPen(DeepBlue, 1));
        p.setBrush(Qt::white);
        // Coordinates ending in .5 centre the one-unit pen on whole pixels: an edge at 3.5 fills
        // pixel 3, while one at 3 would blur over two pixels.
        p.drawRoundedRect(QRectF(3.5, 2.5, 10, 12), 1, 1);
        p.setBrush(cover);
        // The cover ends at y 12.5 and the white block beneath at 14.5, so a strip of white stays
        // visible as the page edge.
        p.drawRoundedRect(QRectF(3.5, 1.5, 10, 11), 1, 1);
        p.fillRect(QRectF(4, 12.5, 9, 1.5), Qt::white);
        p.fillRect(QRectF(6, 1.5, 1, 11), DeepBlue);
        p.fillRect(QRectF(8, 4, 4, 2), Qt::white);
    });
}

QImage Sentences() {
    return Glyph([](QPainter &p) {
        // a page of lines with a folded corner
        QPainterPath page;
        page.moveTo(2.5, 1.5);
        page.lineTo(10.5, 1.5);
        page.lineTo(13.5, 4.5);
        page.lineTo(13.5, 14.5);
        page.lineTo(2.5, 14.5);
        page.closeSubpath();
        p.setPen(QPen(DeepBlue, 1));
        p.setBrush(Qt::white);
        p.drawPath(page);
        p.setBrush(Pale);
        // Fills the triangle inside the cut corner: the page's outline runs straight from (10.5,
        // 1.5) to (13.5, 4.5), and this adds the flap below that line.
        p.drawPolygon(QPolygonF({{10.5, 1.5}, {10.5, 4.5}, {13.5, 4.5}}));
        // The last line is 4.5 wide instead of 7, like the end of a paragraph.
        for (int y : {6, 9, 12}) p.fillRect(QRectF(4.5, y, y == 12 ? 4.5 : 7, 1.5), Blue);
    });
}

QImage Translate() {
    return Glyph([](QPainter &p) {
        // "A" on a blue card behind "文" on a white one, drawn as strokes:
        // letters from a font turn to mush at this size
        p.setPen(Qt::NoPen);
        p.setBrush(Blue);
        p.drawRoundedRect(QRectF(0.5, 0.5, 10, 10), 1.5, 1.5);
        p.setPen(QPen(Qt::white, 1.3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({{1.9, 7.4}, {4.6, 1.8}, {7.3, 7.4}}));
        // At y 5.6 the legs stand at about x 2.8 and 6.4, so a bar from 3.0 to 6.2 ends within
        // their strokes and does not stick out.
        p.drawLine(QPointF(3.0, 5.6), QPointF(6.2, 5.6));
        p.setPen(QPen(DeepBlue, 1));
        p.setBrush(Qt::white);
        // Drawn after the first letter, so this card covers the lower right of the blue one and
        // the tip of the letter's right leg.
        p.drawRoundedRect(QRectF(6.5, 6.5, 9, 9), 1.5, 1.5);
        p.setPen(QPen(DeepBlue, 1.2, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(11.0, 7.6), QPointF(11.0, 8.8));
        p.drawLine(QPointF(8.2, 9.4), QPointF(13.8, 9.4));
        p.drawLine(QPointF(12.7, 9.8), QPointF(8.5, 14.4));
        p.drawLine(QPointF(9.4, 10.2), QPointF(13.6, 14.4));
    });
}

// Builds one outline from a disc, eight teeth and a hole. The parts are merged rather than just
// added, so overlaps cannot leave gaps when the path is filled.
QPainterPath GearPath() {
    QPainterPath gear;
    const QPointF c(8, 8);
    gear.addEllipse(c, 4.6, 4.6);
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        // The tooth is described around the origin, pointing up. It reaches from 7.2 to 3.7 units
        // from the centre, so its foot sinks into the disc of radius 4.6 and leaves no gap.
        tooth.addRect(QRectF(-1.3, -7.2, 2.6, 3.5));
        // The transform applied last in the chain acts first: the tooth is turned about the origin
        // by a multiple of 45 degrees and then moved to the centre.
        gear = gear.united(QTransform().translate(c.x(), c.y()).rotate(i * 45).map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(c, 2.0, 2.0);
    // The hole is cut out, not painted, so the title bar shows through it.
    return gear.subtracted(hole);
}

QPainterPath Lines(std::initializer_list<QLineF> lines) {
    QPainterPath path;
    for (const QLineF &l : lines) {
        // Each line starts a subpath of its own, so no stroke joins the end of one to the start of
        // the next.
        path.moveTo(l.p1());
        path.lineTo(l.p2());
    }
    return path;
}

QImage Minimise() {
    QPainterPath bar;
    bar.addRect(QRectF(4, 10, 8, 2));
    return TitleGlyph(bar, false);
}

QImage Maximise() {
    QPainterPath window;
    window.addRect(QRectF(3, 3, 10, 10));
    window.addRect(QRectF(4, 5, 8, 7));
    // Under the odd-even rule the inner rectangle, covered twice, stays empty. What remains is a
    // frame 2 units thick at the top and 1 on the other sides.
    window.setFillRule(Qt::OddEvenFill);
    return TitleGlyph(window, false);
}

QImage Restore() {
    QPainterPath back;
    back.addRect(QRectF(6, 2, 8, 8));
    back.addRect(QRectF(7, 4, 6, 5));
    back.setFillRule(Qt::OddEvenFill);
    QPainterPath front;
    front.addRect(QRectF(2, 6, 8, 8));
    QPainterPath frontHole;
    frontHole.addRect(QRectF(3, 8, 6, 5));
    // The whole front window is taken out of the back one before its frame is added; otherwise the
    // back frame would show through the front window's opening.
    QPainterPath path = back.subtracted(front).united(front.subtracted(frontHole));
    return TitleGlyph(path, false);
}

QImage Close() { return TitleGlyph(Lines({{4.5, 4.5, 11.5, 11.5}, {11.5, 4.5, 4.5, 11.5}}), true, 2.2); }

QImage Arrow(bool left) {
    return Glyph([left](QPainter &p) {
        // Mirrors the left arrow with x' = 16 - x: the tip moves from 4 to 12 and the base from 10
        // to 6. This replaces the scale set by Glyph, which is 1 at the size of 16 used here.
        if (!left) p.setTransform(QTransform(-1, 0, 0, 1, 16, 0));
        QLinearGradient g(0, 3, 0, 13);
        g.setColorAt(0, QColor(70, 170, 223));
        g.setColorAt(1, DeepBlue);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawPolygon(QPolygonF({{4, 8}, {10, 2}, {10, 14}}));
    });
}

QImage Search() {
    return Glyph([](QPainter &p) {
        p.setPen(QPen(DeepBlue, 2.6, Qt::SolidLine, Qt::RoundCap));
        // The handle comes first, so the rim of the lens drawn later covers its inner end.
        p.drawLine(QPointF(10, 10), QPointF(13.8, 13.8));
        // The bright centre sits one unit up and left of the lens's own centre, as if lit from
        // there.
        QRadialGradient lens(QPointF(5.5, 5.5), 5);
        lens.setColorAt(0, Qt::white);
        lens.setColorAt(1, Pale);
        p.setBrush(lens);
        p.setPen(QPen(Blue, 1.8));
        p.drawEllipse(QPointF(6.5, 6.5), 4.3, 4.3);
    });
}

QImage Pencil() {
    return Glyph([](QPainter &p) {
        // a red pencil, for the human translation ordered through the portal
        p.translate(8, 8);
        // y grows downwards, so a negative angle turns counterclockwise: the tip at (-8, 0) ends
        // up near (2.3, 13.7), at the lower left.
        p.rotate(-45);
        p.setPen(QPen(QColor(150, 30, 30), 0.8));
        p.setBrush(QColor(220, 60, 50));
        p.drawRect(QRectF(-4, -2.2, 8.5, 4.4));
        p.setBrush(QColor(235, 200, 150));
        p.drawPolygon(QPolygonF({{-4, -2.2}, {-8, 0}, {-4, 2.2}}));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 40, 30));
        // The lead follows the slope of the wood: 1.4 units from the tip the cone is 2.2 * 1.4 /
        // 4, about 0.77, to each side.
        p.drawPolygon(QPolygonF({{-6.6, -0.75}, {-8, 0}, {-6.6, 0.75}}));
        p.setBrush(Pale);
        p.setPen(QPen(DeepBlue, 0.8));
        // Starts at 4.5, just where the body, 8.5 long from -4, ends.
        p.drawRect(QRectF(4.5, -2.2, 2.6, 4.4));
    });
}

QImage Pin() {
    return Glyph([](QPainter &p) {
        // a push pin seen from the side, leaning right: the popup stays put
        p.translate(8, 8);
        // Turns clockwise, so the head goes to the upper right and the needle's point to about
        // (3.7, 14.1).
        p.rotate(35);
        p.setPen(QPen(QColor(120, 120, 120), 1.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, 2.5), QPointF(0, 7.5));  // the needle
        p.setPen(QPen(QColor(140, 25, 25), 0.8));
        p.setBrush(QColor(215, 55, 45));
        // Drawn over the needle to hide its upper end.
        p.drawRoundedRect(QRectF(-4.5, 1.0, 9, 2.2), 1, 1);  // the collar
        p.drawRect(QRectF(-2.2, -4.0, 4.4, 5.2));            // the body
        p.drawRoundedRect(QRectF(-3.6, -6.8, 7.2, 2.8), 1.2, 1.2);  // the head
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 140));
        p.drawRect(QRectF(-1.5, -3.6, 1.0, 4.2));  // a gleam
    });
}

// --- program icon: a speech bubble carrying 译 ---------------------------

QImage ProgramIcon(int size) {
    QImage image = Blank(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The icon is laid out on a grid of 32 units, so all sizes come from the same numbers.
    p.scale(size / 32.0, size / 32.0);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1.5, 1.5, 29, 23), 6, 6);
    QPainterPath tail;
    tail.moveTo(7, 22);
    tail.lineTo(5.5, 30.5);
    tail.lineTo(15, 22);
    tail.closeSubpath();
    // The tail starts at y 22, inside the bubble that ends at 24.5. Uniting the two removes the
    // line that would otherwise be stroked between them.
    bubble = bubble.united(tail);
    QLinearGradient face(0, 0, 0, 32);
    face.setColorAt(0, Qt::white);
    face.setColorAt(1, QColor(213, 236, 249));
    // Small sizes get a thicker pen in grid units: at 16 pixels 2.0 units make one full pixel,
    // where 1.5 would give only 0.75 and look faint.
    p.setPen(QPen(DeepBlue, size >= 32 ? 1.5 : 2.0));
    p.setBrush(face);
    p.drawPath(bubble);
    QFont cjk("Noto Sans CJK SC");
    // The font size is in grid units too and grows with the scale: at 256 pixels the character is
    // set at 19 * 8 = 152 pixels.
    cjk.setPixelSize(19);
    cjk.setBold(true);
    p.setFont(cjk);
    p.setPen(Blue);
    p.drawText(QRectF(1.5, 0.5, 29, 24), Qt::AlignCenter, QString::fromUtf8("译"));
    return image;
}

// The same icon as scalable vector graphics for the desktop's icon theme:
// the bubble and the glyph's outline as paths, so no font is needed to show it.
QString SvgPath(const QPainterPath &path) {
    QString d;
    // Three decimals, with a point as separator whatever the locale, as SVG requires.
    auto num = [](double v) { return QString::number(v, 'f', 3); };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            d += QString("M%1 %2").arg(num(e.x), num(e.y));
        } else if (e.isLineTo()) {
            d += QString("L%1 %2").arg(num(e.x), num(e.y));
        } else if (e.isCurveTo()) {
            // Qt stores a cubic curve as three elements: this one is the first control point, and
            // the next two are the second control point and the end. They are used up here, so the
            // index skips them.
            const QPainterPath::Element c2 = path.elementAt(i + 1), to = path.elementAt(i + 2);
            d += QString("C%1 %2 %3 %4 %5 %6").arg(num(e.x), num(e.y), num(c2.x), num(c2.y), num(to.x), num(to.y));
            i += 2;
        }
    }
    // Closes the last subpath; a fill treats earlier open ones as closed anyway.
    return d + u'Z';
}

// Repeats the shape, font and colours of ProgramIcon, so a change to one has to be made in the
// other as well.
QByteArray ProgramIconSvg() {
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1.5, 1.5, 29, 23), 6, 6);
    QPainterPath tail;
    tail.moveTo(7, 22);
    tail.lineTo(5.5, 30.5);
    tail.lineTo(15, 22);
    tail.closeSubpath();
    bubble = bubble.united(tail);
    QFont cjk("Noto Sans CJK SC");
    cjk.setPixelSize(19);
    cjk.setBold(true);
    QPainterPath glyph;
    glyph.addText(0, 0, cjk, QString::fromUtf8("译"));
    const QRectF box = glyph.boundingRect();
    // addText places the character by its baseline, so its ink box is measured and moved to (16,
    // 13), the middle of the bubble: 1.5 + 29 / 2 and 1.5 + 23 / 2.
    glyph.translate(QPointF(16, 13) - box.center());
    // The stop colours are those of the face gradient in ProgramIcon, #d5ecf9 being 213, 236, 249.
    // One arg call fills all four markers in a single pass. The glyph is simplified first, so
    // overlapping strokes do not affect its fill.
    const QString svg = QString(R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <defs>
    <linearGradient id="face" x1="0" y1="0" x2="0" y2="32" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#ffffff"/>
      <stop offset="1" stop-color="#d5ecf9"/>
    </linearGradient>
  </defs>
  <path d="%1" fill="url(#face)" stroke="%2" stroke-width="1.5" stroke-linejoin="round"/>
  <path d="%3" fill="%4"/>
</svg>
)svg")
                            .arg(SvgPath(bubble), DeepBlue.name(), SvgPath(glyph.simplified()), Blue.name());
    return svg.toUtf8();
}

// --- contact sheet ----------------------------------------------------------

QImage Sheet(const QString &folder) {
    // The pictures are read back from the folder, so the sheet shows the files as saved and has to
    // be made after them.
    const int scale = 6;
    QImage sheet(1300, 900, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(250, 250, 250));
    QPainter p(&sheet);
    p.setFont(QFont("DejaVu Sans", 9));
    int x = 10, y = 10;
    // Places one picture with its name below and moves x on for the next one; x and y are shared
    // with the code around it.
    auto place = [&](const QString &name, const QColor &ground, int zoom) {
        const QImage picture(folder + u'/' + name);
        const QSize big = picture.size() * zoom;
        // Starts a new row when the right edge would be passed. The eleven numbered pictures, 112
        // apart, just fill one row, so order.png begins the next.
        if (x + big.width() + 10 > sheet.width()) {
            x = 10;
            y += 16 * scale + 30;
        }
        p.fillRect(QRect(QPoint(x, y), big), ground);
        p.drawImage(QRect(QPoint(x, y), big), picture);
        p.setPen(Qt::black);
        p.drawText(x, y + big.height() + 14, name);
        // At least 100 wide, which leaves room for the name under a small picture.
        x += std::max(big.width(), 100) + 12;
    };
    for (const char *name : {"title.png", "mode.png", "status.png"}) {
        place(name, Qt::white, 2);
        // Each strip gets a row of its own: doubled it is at most 60 high, and the step of 80
        // leaves room for the name.
        x = 10;
        y += 80;
    }
    for (int i = 0; i < 11; ++i) {
        // These glyphs are white and would vanish on a white ground.
        const bool titleBar = i >= 3 && i <= 7;
        place(QString("image%1.png").arg(i, 2, 10, QChar('0')), titleBar ? Sky : Qt::white, scale);
    }
    place("order.png", Qt::white, scale);
    place("pin.png", Qt::white, scale);
    x = 10;
    y += 16 * scale + 30;
    // This row starts at y 502, so the 256 pixel icon ends at 758, above the real-size strips at
    // 800.
    for (int size : {16, 24, 32, 48, 256}) place(QString("icon%1.png").arg(size), Blue, size <= 32 ? 4 : 1);
    // real size on the real background, as the window shows them
    p.drawImage(10, 800, QImage(folder + "/title.png"));
    p.drawImage(13, 802, QImage(folder + "/icon24.png"));
    p.drawImage(10, 830, QImage(folder + "/mode.png"));
    p.drawImage(10, 860, QImage(folder + "/status.png"));
    for (int i = 3; i <= 7; ++i)
        p.drawImage(300 + (i - 3) * 20, 802, QImage(QString("%1/image%2.png").arg(folder).arg(i, 2, 10, QChar('0'))));
    return sheet;
}
}  // namespace

int main(int argc, char **argv) {
    // Drawing text needs the application object, since Qt's fonts are set up with it.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <pictures folder> [sheet.png]\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Saving an image does not create missing folders.
    QDir().mkpath(folder);
    Save(TitleStrip(), folder, "title.png");
    Save(ModeStrip(), folder, "mode.png");
    Save(StatusStrip(), folder, "status.png");
    // The position in this array becomes the number in the file name and must agree with
    // TPictureIndex: 0 is piDict, 3 piSettings, 10 piSearch. The loop below and the one in Sheet
    // count to the same 11.
    const QImage pictures[] = {
        Dictionary(), Sentences(),  Translate(), TitleGlyph(GearPath(), false),
        Minimise(),   Maximise(),   Restore(),   Close(),
        Arrow(true),  Arrow(false), Search(),
    };
    for (int i = 0; i < 11; ++i) Save(pictures[i], folder, QString("image%1.png").arg(i, 2, 10, QChar('0')));
    Save(Pencil(), folder, "order.png");
    Save(Pin(), folder, "pin.png");
    for (int size : {16, 24, 32, 48, 64, 128, 256}) Save(ProgramIcon(size), folder, QString("icon%1.png").arg(size));
    if (QFile svg(folder + "/icon.svg"); svg.open(QIODevice::WriteOnly)) svg.write(ProgramIconSvg());
    if (argc > 2) Sheet(folder).save(QString::fromLocal8Bit(argv[2]));
    return 0;
}
