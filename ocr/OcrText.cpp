/*
 * Turns a language request into Tesseract data names and Tesseract's recognised lines into
 * readable text, with free functions that keep no state. ParseOcrLanguages and
 * OcrLanguagesForDirection produce a '+'-joined list, the form that MissingOcrData splits again to
 * look for data files. On the way back, ParseOcrLines makes boxes and texts of the module's
 * answer. AssembleOcrText then cleans each text with DropCjkSpaces and uses the boxes to decide
 * where paragraphs end.
 */
#include "ocr/OcrText.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

std::optional<QString> ParseOcrLanguages(const QString &list, QString *error) {
    QStringList names;
    // Empty parts are not skipped here: "en+" looks up an empty name after "en", like any other
    // part.
    for (const QString &part : list.split('+')) {
        const QString p = part.trimmed().toLower();
        const auto &all = OcrLanguages();
        const auto it = std::find_if(all.begin(), all.end(), [&](const TOcrLanguage &l) {
            return l.Code == p || l.DataName == p || (p == "zh-hans" && l.Code == "zh");
        });
        if (it == all.end()) {
            if (error)
                *error = QStringLiteral("unknown OCR language \"%1\" (known: en, zh, zh-hant, ja, ja-vert, ko)")
                             .arg(part.trimmed());
            return std::nullopt;
        }
        // Compared by data name, so a language given once by code and once by data name is listed
        // once.
        if (!names.contains(it->DataName)) names.append(it->DataName);
    }
    return names.join('+');
}

QString OcrLanguagesForDirection(std::int32_t from, std::int32_t to) {
    const auto name = [](std::int32_t lcid) -> QString {
        switch (lcid) {
        case 1033: return "eng";
        case 1041: return "jpn";
        case 1042: return "kor";
        default: return QString();
        }
    };
    QStringList names;
    for (std::int32_t side : {from, to}) {
        const QString n = name(side);
        if (!n.isEmpty() && !names.contains(n)) names.append(n);
    }
    // The lambda has no case for Chinese, so this cannot add a duplicate: 1033 to 2052 gives
    // "eng+chi_sim".
    names.append("chi_sim");
    return names.join('+');
}

QString OcrDataPackage(const QString &dataName) {
    // Debian package names take no underscore: "chi_sim" becomes "tesseract-ocr-chi-sim".
    return "tesseract-ocr-" + QString(dataName).replace('_', '-');
}

QString OcrDataFolder() {
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    return prefix.isEmpty() ? QStringLiteral("/usr/share/tesseract-ocr/5/tessdata") : prefix;
}

QString MissingOcrData(const QString &list, const QString &folder) {
    QStringList missing;
    QStringList packages;
    for (const QString &name : list.split('+', Qt::SkipEmptyParts)) {
        if (QFileInfo(QDir(folder).filePath(name + ".traineddata")).isFile()) continue;
        missing.append(name);
        packages.append(OcrDataPackage(name));
    }
    if (missing.isEmpty()) return QString();
    return QStringLiteral("OCR language data %1 is not installed (in %2); install the Debian package %3")
        .arg(missing.join(", "), folder, packages.join(' '));
}

QList<TOcrLine> ParseOcrLines(const QString &answer) {
    QList<TOcrLine> lines;
    for (const QString &row : answer.split('\n', Qt::SkipEmptyParts)) {
        const int tab = row.indexOf('\t');
        if (tab < 0) continue;
        const QStringList n = row.left(tab).split(' ');
        if (n.size() != 4) continue;
        // The module's right and bottom lie just outside the box while QRect's corners are
        // inclusive, hence the -1: "0 0 10 5" gives width 10 and height 5.
        const QRect box(QPoint(n[0].toInt(), n[1].toInt()), QPoint(n[2].toInt() - 1, n[3].toInt() - 1));
        lines.append({box, row.mid(tab + 1)});
    }
    return lines;
}

namespace {

// Han, kana, CJK punctuation and full-width forms: written without spaces.
// Hangul is not among them: Korean puts spaces between words.
bool IsCjkWide(char32_t c) {
    return (c >= 0x2E80 && c <= 0x2FFF) ||   // radicals
           (c >= 0x3000 && c <= 0x30FF) ||   // CJK punctuation, hiragana, katakana
           (c >= 0x3100 && c <= 0x312F) ||   // bopomofo
           (c >= 0x31F0 && c <= 0x31FF) ||   // katakana extensions
           (c >= 0x3400 && c <= 0x4DBF) ||   // extension A
           (c >= 0x4E00 && c <= 0x9FFF) ||   // unified ideographs
           (c >= 0xF900 && c <= 0xFAFF) ||   // compatibility ideographs
           (c >= 0xFF00 && c <= 0xFF60) ||   // full-width forms
           (c >= 0x20000 && c <= 0x3FFFF);   // supplementary ideographs
}

// Works on code points, so a supplementary ideograph stored as a surrogate pair counts as one
// character. An empty string gives 0, which IsCjkWide rejects.
char32_t FirstChar(const QString &s) {
    const auto u = s.toUcs4();
    return u.isEmpty() ? 0 : u.first();
}
char32_t LastChar(const QString &s) {
    const auto u = s.toUcs4();
    return u.isEmpty() ? 0 : u.last();
}

bool EndsSentence(const QString &s) {
    static const QString ends = QStringLiteral(".!?:。！？：");
    return !s.isEmpty() && ends.contains(s.back());
}

}  // namespace

QString DropCjkSpaces(const QString &line) {
    const QList<uint> u = line.toUcs4();
    QList<uint> out;
    out.reserve(u.size());
    for (qsizetype i = 0; i < u.size(); ++i) {
        // Handles a whole run of spaces at once. It vanishes at either end of the line or between
        // two wide characters, and otherwise shrinks to one space: "中 文  ab" becomes "中文 ab".
        if (u[i] == ' ') {
            qsizetype j = i;
            while (j < u.size() && u[j] == ' ') ++j;
            const bool between = !out.isEmpty() && j < u.size() && IsCjkWide(out.last()) && IsCjkWide(u[j]);
            if (!between && !out.isEmpty() && j < u.size()) out.append(' ');
            // The loop's own ++i then lands on j, the first character after the run.
            i = j - 1;
            continue;
        }
        out.append(u[i]);
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(out.constData()), out.size());
}

QString AssembleOcrText(const QList<TOcrLine> &lines) {
    QList<TOcrLine> kept;
    for (const TOcrLine &l : lines) {
        // Lines left blank are dropped before measuring, so they affect neither the median height
        // nor the right edge.
        const QString t = DropCjkSpaces(l.Text.trimmed());
        if (!t.isEmpty()) kept.append({l.Box, t});
    }
    if (kept.isEmpty()) return QString();
    QList<int> heights;
    int right = 0;
    for (const TOcrLine &l : kept) {
        heights.append(l.Box.height());
        right = std::max(right, l.Box.right());
    }
    std::sort(heights.begin(), heights.end());
    // The median keeps a single oversized heading from stretching the thresholds below; at least 1
    // guards against empty boxes.
    const int lineHeight = std::max(1, heights[heights.size() / 2]);

    QString text = kept.first().Text;
    for (qsizetype i = 1; i < kept.size(); ++i) {
        const TOcrLine &prev = kept[i - 1];
        const TOcrLine &line = kept[i];
        // With a line height of 20 the threshold is 18: after a bottom of 39, a top of 57
        // continues the paragraph and 58 starts a new one.
        const bool gap = line.Box.top() - prev.Box.bottom() > lineHeight * 9 / 10;
        // A full line may end a sentence by chance, so the line must also stop over two line
        // heights short of the rightmost edge: before 759 for an edge of 799 and a height of 20.
        const bool shortEnd = EndsSentence(prev.Text) && prev.Box.right() < right - 2 * lineHeight;
        if (gap || shortEnd) {
            text += '\n' + line.Text;
            continue;
        }
        const char32_t a = LastChar(prev.Text);
        const char32_t b = FirstChar(line.Text);
        const QString &p = prev.Text;
        // "exam-" and "ple" become "example". The text so far ends with the previous line, so
        // chopping one character removes exactly its hyphen.
        if (a == '-' && p.size() >= 2 && p[p.size() - 2].isLetter() && QChar::isLower(b)) {
            text.chop(1);
            text += line.Text;
        } else if (IsCjkWide(a) || IsCjkWide(b)) {
            // One wide side is enough at a line break, whereas DropCjkSpaces needs both.
            text += line.Text;
        } else {
            text += ' ' + line.Text;
        }
    }
    return text;
}
