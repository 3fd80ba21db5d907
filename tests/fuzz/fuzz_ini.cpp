// The settings file: the program's store (settings/IniFile) and the engine
// libraries' reader (enginelibs/kit/Ini) read any file alike, key by key; a
// save without a change gives back the file byte for byte; a written value
// reads back and leaves every other value as it was.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <set>
#include <string>
#include <utility>

#include "enginelibs/kit/Ini.h"
#include "platform/core/IniSyntax.h"
#include "platform/core/TextFile.h"
#include "settings/IniFile.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

bool ValidUtf8(const std::string &s) {
    const QByteArray bytes = QByteArray::fromStdString(s);
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// The (section, key) names of the file as the line rules read them, as
// UTF-8; names that are no valid text are left out (the program's store
// takes names as text, the libraries' reader as bytes).
std::set<std::pair<std::string, std::string>> Names(const QByteArray &bytes) {
    const TTextFormat format = DetectTextFormat(bytes);
    std::string text;
    if (format.Encoding == TTextEncoding::Utf8) {
        text = bytes.sliced(format.Mark ? 3 : 0).toStdString();
    } else {
        text = DecodeText(bytes, format).toStdString();
    }
    std::set<std::pair<std::string, std::string>> names;
    std::string section;
    for (std::string_view line : pellora::ini::SplitLines(text)) {
        const auto parsed = pellora::ini::ParseLine(line);
        if (parsed.Kind == pellora::ini::LineKind::Section) section = std::string(parsed.Name);
        if (parsed.Kind == pellora::ini::LineKind::Key) {
            std::string key(parsed.Name);
            if (ValidUtf8(section) && ValidUtf8(key)) names.emplace(section, key);
        }
    }
    // Names that are not in the file at all, and a case-folded spelling.
    names.emplace("update", "version");
    if (!names.empty()) {
        auto [s, k] = *names.begin();
        for (char &c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        names.emplace(s, k);
    }
    return names;
}

// A value that any writer must give back as written: letters, digits and
// inner blanks only.
QString SimpleValue(std::string_view seed) {
    static const char alphabet[] = "abcXYZ019 -_.";
    QString value;
    for (unsigned char c : seed.substr(0, 12)) value += QChar(alphabet[c % (sizeof alphabet - 1)]);
    return value.trimmed();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const QByteArray bytes(input.data(), qsizetype(input.size()));
    const QString path = QString::fromStdString(fuzz::WriteScratch("cnfg.ini", input));

    const IniFile program(path);
    const auto library = pellora::kit::IniFile::Parse(input);
    const auto names = Names(bytes);

    // Both readers agree on every key of the file.
    for (const auto &[section, key] : names) {
        const auto mine = program.Find(QString::fromStdString(section), QString::fromStdString(key));
        FUZZ_CHECK(mine.has_value() == library.Has(section, key), "[" + section + "] " + key);
        if (mine) FUZZ_CHECK(*mine == QString::fromStdString(library.Get(section, key)), "[" + section + "] " + key);
    }

    // A save without a change leaves the file as it was, byte for byte.
    program.Save();
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::ReadOnly), "reopen");
        FUZZ_CHECK(f.readAll() == bytes, "save without change altered the file");
    }

    // A written value reads back; every other value stays.
    if (names.empty()) return 0;
    auto target = *std::next(names.begin(), std::ptrdiff_t(size % names.size()));
    if (size % 3 == 0) target.second = "NewKey";
    if (size % 7 == 0) target.first = "NewSection";
    const QString value = SimpleValue(input.substr(size / 2));
    IniFile edited(program);
    edited.SetString(QString::fromStdString(target.first), QString::fromStdString(target.second), value);
    edited.Save();
    const IniFile reread(path);
    const auto back = reread.Find(QString::fromStdString(target.first), QString::fromStdString(target.second));
    FUZZ_CHECK(back && *back == value, "[" + target.first + "] " + target.second + " = " + value.toStdString());
    const auto folded = std::make_pair(pellora::ini::FoldName(target.first), pellora::ini::FoldName(target.second));
    for (const auto &[section, key] : names) {
        if (std::make_pair(pellora::ini::FoldName(section), pellora::ini::FoldName(key)) == folded) continue;
        const QString s = QString::fromStdString(section), k = QString::fromStdString(key);
        FUZZ_CHECK(program.Find(s, k) == reread.Find(s, k), "changed by the write: [" + section + "] " + key);
    }
    return 0;
}
