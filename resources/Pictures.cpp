/*
 * Loads the pictures from the compiled-in resources. Numbered pictures go through PicturePath,
 * which checks the index, while the strips and single glyphs use their fixed paths directly.
 */
#include "resources/Pictures.h"

QString PicturePath(int index) {
    if (index < 0 || index >= PictureCount) return {};
    // The number is padded to two digits, so 3 gives image03.png and 10 gives image10.png.
    return QStringLiteral(":/pictures/image%1.png").arg(index, 2, 10, QChar(u'0'));
}

QPixmap Picture(int index) {
    const QString path = PicturePath(index);
    return path.isEmpty() ? QPixmap() : QPixmap(path);
}

QIcon ProgramIcon() {
    QIcon icon;
    // These sizes must match the icon files that the drawing program saves.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/pictures/icon%1.png").arg(size), QSize(size, size));
    return icon;
}

QPixmap TitleStripPicture() { return QPixmap(TitleStripPath); }
QPixmap ModeStripPicture() { return QPixmap(ModeStripPath); }
QPixmap StatusStripPicture() { return QPixmap(StatusStripPath); }
QPixmap ProgramIconPicture() { return QPixmap(ProgramIcon24Path); }
QPixmap DictGlyph() { return Picture(piDict); }
QPixmap ExamGlyph() { return Picture(piExam); }
QPixmap TextGlyph() { return Picture(piText); }
QPixmap OrderGlyph() { return QPixmap(OrderGlyphPath); }
QPixmap PinGlyph() { return QPixmap(PinGlyphPath); }
QPixmap SearchGlyph() { return Picture(piSearch); }
