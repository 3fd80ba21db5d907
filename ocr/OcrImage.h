// Pictures for Tesseract: read from a file or from bytes, checked, and made
// into what it reads best from a screen: grey, dark text on light, text
// scaled up to print size, a margin around.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The largest region the program reads: a 4K screen. A larger one (an 8K
// screen) would keep Tesseract busy for minutes.
inline constexpr qint64 kOcrMaxPixels = 4096LL * 2304;
// Smaller than this holds no readable character.
inline constexpr int kOcrMinSide = 6;

struct TOcrPicture {
    QImage Grey;       // Format_Grayscale8, dark text on light
    QString Error;     // why there is nothing to read, for the user
    bool Inverted = false;
    double Scale = 1;
};

// A picture file's bytes decoded; an error for anything that is no picture.
TOcrPicture ReadOcrPicture(const QByteArray &bytes);
// A picture file read; an error names the file.
TOcrPicture ReadOcrPictureFile(const QString &path);
// A picture (a screen region) made ready for Tesseract, or the reason why
// it cannot be read (empty, too small, too large).
TOcrPicture PrepareOcrPicture(const QImage &image);
