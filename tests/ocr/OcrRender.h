// Screen text for the recognition tests and the benchmark: lines drawn with
// real fonts (Noto CJK, from fonts-noto-cjk) as a screen shows them, and the
// character error rate of a reading.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

// `lines` at `pixelSize`, dark on light or light on dark, in a region just
// large enough (or `size` when given).
inline QImage RenderScreenText(const QStringList &lines, int pixelSize, bool lightOnDark, const QString &family,
                               QSize size = QSize()) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    if (!size.isValid()) {
        int width = 0;
        for (const QString &l : lines) width = std::max(width, metrics.horizontalAdvance(l));
        size = QSize(width + 2 * pixelSize, int(lines.size()) * metrics.lineSpacing() + pixelSize);
    }
    QImage image(size, QImage::Format_RGB32);
    image.fill(lightOnDark ? QColor(30, 30, 36) : QColor(250, 250, 250));
    QPainter p(&image);
    p.setFont(font);
    p.setPen(lightOnDark ? QColor(235, 235, 235) : QColor(20, 20, 20));
    int y = pixelSize / 2 + metrics.ascent();
    for (const QString &l : lines) {
        p.drawText(pixelSize, y, l);
        y += metrics.lineSpacing();
    }
    return image;
}

// Edits (insertions, deletions, substitutions of characters) from `got` to
// `want`, over the length of `want`; runs of white space count as one space.
inline double CharacterErrorRate(const QString &want, const QString &got) {
    const auto norm = [](const QString &s) { return s.simplified().toUcs4(); };
    const QList<uint> a = norm(want);
    const QList<uint> b = norm(got);
    std::vector<int> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j) row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return a.isEmpty() ? (b.isEmpty() ? 0 : 1) : double(row[b.size()]) / a.size();
}
