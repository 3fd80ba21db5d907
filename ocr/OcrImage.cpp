#include "ocr/OcrImage.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// The line height Tesseract reads best at, in pixels: 12 px screen text
// scaled three times.
constexpr int kTargetLineHeight = 36;
constexpr double kMaxScale = 4;
constexpr int kMargin = 12;

TOcrPicture Failed(const QString &why) {
    TOcrPicture p;
    p.Error = why;
    return p;
}

TOcrPicture Decode(QImageReader &reader) {
    // A picture's header may claim any size: check it before decoding.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kOcrMaxPixels)
        return Failed(QStringLiteral("The picture is too large to read (%1×%2); select a smaller part.")
                          .arg(size.width())
                          .arg(size.height()));
    reader.setAllocationLimit(256);
    QImage image;
    if (!reader.read(&image))
        return Failed(QStringLiteral("This is no picture that can be read (%1).").arg(reader.errorString()));
    return PrepareOcrPicture(image);
}

// The median of rows' counts of ink: the typical height of a line of text.
int LineHeight(const QImage &grey, int background) {
    const int w = grey.width();
    const int h = grey.height();
    std::vector<int> bands;
    int run = 0;
    for (int y = 0; y <= h; ++y) {
        bool ink = false;
        if (y < h) {
            const uchar *row = grey.constScanLine(y);
            for (int x = 0; x < w && !ink; ++x) ink = std::abs(int(row[x]) - background) > 64;
        }
        if (ink) {
            ++run;
        } else if (run) {
            if (run > 2) bands.push_back(run);
            run = 0;
        }
    }
    if (bands.empty()) return 0;
    std::nth_element(bands.begin(), bands.begin() + bands.size() / 2, bands.end());
    return bands[bands.size() / 2];
}

}  // namespace

TOcrPicture ReadOcrPicture(const QByteArray &bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return Decode(reader);
}

TOcrPicture ReadOcrPictureFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failed(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    QImageReader reader(&file);
    TOcrPicture p = Decode(reader);
    if (!p.Error.isEmpty()) p.Error = path + ": " + p.Error;
    return p;
}

TOcrPicture PrepareOcrPicture(const QImage &image) {
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return Failed(QStringLiteral("The region is empty: there is nothing to read."));
    if (image.width() < kOcrMinSide || image.height() < kOcrMinSide)
        return Failed(QStringLiteral("The region is too small to read (%1×%2); drag a larger rectangle.")
                          .arg(image.width())
                          .arg(image.height()));
    if (qint64(image.width() + 2 * kMargin) * (image.height() + 2 * kMargin) > kOcrMaxPixels)
        return Failed(QStringLiteral("The region is too large to read (%1×%2); select a smaller part.")
                          .arg(image.width())
                          .arg(image.height()));
    TOcrPicture p;
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // The background is what most of a region of text is: its median.
    std::array<qint64, 256> histogram{};
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) ++histogram[row[x]];
    }
    const qint64 half = qint64(grey.width()) * grey.height() / 2;
    int background = 0;
    for (qint64 seen = 0; background < 255 && (seen += histogram[background]) <= half;) ++background;
    // Light text on dark: Tesseract reads dark text on light.
    if (background < 128) {
        grey.invertPixels();
        background = 255 - background;
        p.Inverted = true;
    }
    const int lineHeight = LineHeight(grey, background);
    if (lineHeight > 0) {
        // Never more than a few 4K screens' worth of pixels for Tesseract,
        // margins included: (w·s + 2m)(h·s + 2m) <= s²(w + 2m)(h + 2m) for s >= 1,
        // which matters for a long thin region.
        const double room = std::sqrt(double(4 * kOcrMaxPixels) /
                                      (double(grey.width() + 2 * kMargin) * double(grey.height() + 2 * kMargin)));
        p.Scale = std::clamp(double(kTargetLineHeight) / lineHeight, 1.0, std::max(1.0, std::min(kMaxScale, room)));
    }
    if (p.Scale > 1)
        grey = grey.scaled(qRound(grey.width() * p.Scale), qRound(grey.height() * p.Scale), Qt::IgnoreAspectRatio,
                           Qt::SmoothTransformation);
    p.Grey = QImage(grey.width() + 2 * kMargin, grey.height() + 2 * kMargin, QImage::Format_Grayscale8);
    p.Grey.fill(background);
    for (int y = 0; y < grey.height(); ++y)
        std::copy_n(grey.constScanLine(y), grey.width(), p.Grey.scanLine(y + kMargin) + kMargin);
    return p;
}
