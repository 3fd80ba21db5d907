// The program's settings reader and the engine libraries' reader answer alike
// on many generated files made of lines with the pieces that have told readers apart:
// comment marks, repeated sections in other letter cases, brackets without
// their partner, blanks outside ASCII, every kind of line break, quotes and
// bytes that are not UTF-8. The fixed table of cases is in IniCases.h.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <random>

#include "enginelibs/kit/Ini.h"
#include "platform/core/TextFile.h"
#include "settings/IniFile.h"

namespace {

const char *const kNames[] = {"TextTS", "textts", "a", "k", "K", "LibreTranslate", "#LibreTranslate", "[TextTS", "x"};
const char *const kBlanks[] = {"", "", " ", "\t", "\xE3\x80\x80", "\xC2\xA0", "\xE2\x80\x8B"};
const char *const kPrefixes[] = {"", "", "", ";", "#", "[", " ;", "="};
const char *const kValues[] = {"1", "0", "", "'1'", "\"0\"", "'x\"", "a=b", "caf\xE9", "\xD3\xC3", "[x]", "1 ; 0"};
const char *const kBreaks[] = {"\r\n", "\r\n", "\n", "\r", "\n\r"};

template <typename T, std::size_t N>
const char *Pick(std::mt19937 &random, const T (&items)[N]) {
    return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(random)];
}

// A line that looks like a section or a key, with a twist now and then.
std::string Line(std::mt19937 &random) {
    std::string line = Pick(random, kBlanks);
    if (random() % 3 == 0) {
        line += "[";
        line += Pick(random, kBlanks);
        line += Pick(random, kNames);
        line += Pick(random, kBlanks);
        if (random() % 5) line += "]";
        if (random() % 4 == 0) line += Pick(random, kValues);
    } else {
        line += Pick(random, kPrefixes);
        line += Pick(random, kNames);
        line += Pick(random, kBlanks);
        if (random() % 8) line += "=";
        line += Pick(random, kBlanks);
        line += Pick(random, kValues);
        line += Pick(random, kBlanks);
    }
    return line;
}

TEST(IniReaders, AgreeOnGeneratedFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("g.ini");
    std::mt19937 random(20261215);
    int compared = 0;
    for (int file = 0; file < 600; ++file) {
        std::string text;
        for (int n = 1 + int(random() % 12); n > 0; --n)
            text += Line(random) + (n > 1 || random() % 2 ? Pick(random, kBreaks) : "");
        QByteArray bytes = QByteArray::fromStdString(text);
        if (file % 5 == 0)  // now and then the same text in UTF-16LE (valid UTF-8 pieces only)
            bytes = EncodeTextFile(QString::fromUtf8(bytes), {TTextEncoding::Utf16Le, true});
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        const IniFile program(path);
        const auto library = pellora::kit::IniFile::Parse(std::string_view(bytes.constData(), bytes.size()));
        for (const char *section : kNames)
            for (const char *key : kNames) {
                const auto mine = program.Find(QString::fromUtf8(section), QString::fromUtf8(key));
                ASSERT_EQ(mine.has_value(), library.Has(section, key)) << "[" << section << "] " << key << " in:\n"
                                                                       << bytes.toStdString();
                if (mine) {
                    EXPECT_EQ(mine->toStdString(), QString::fromStdString(library.Get(section, key)).toStdString())
                        << "[" << section << "] " << key << " in:\n"
                        << bytes.toStdString();
                    ++compared;
                }
            }
    }
    EXPECT_GT(compared, 100) << "the generated files hold enough keys to compare";
}

}  // namespace
