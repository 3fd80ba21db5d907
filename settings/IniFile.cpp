/*
 * Loads a settings file into a linked list of lines, each holding its raw bytes, its break and its
 * parsed name and value, and indexes sections and keys by folded name. The index holds iterators
 * into the list, so finding a value takes hash lookups, and a copy of the object has to build an
 * index of its own. An edit replaces or inserts list nodes and then patches the index, or rebuilds
 * it when a new line does not read back as intended. Saving joins the mark, raw bytes and breaks
 * again, so untouched lines come out as they were read.
 */
#include "settings/IniFile.h"

#include <climits>

#include "platform/core/FileError.h"

namespace ini = pellora::ini;

namespace {

// The index is keyed by folded names, so a caller's name goes through here before a lookup.
std::string Fold(const QString &name) { return ini::FoldName(name.toStdString()); }

const TWriteTexts &IniWriteTexts() {
    static const TWriteTexts texts{
        QStringLiteral("Cannot write \"%1\": %2"), QStringLiteral("the file is read-only"),
        QStringLiteral("it is not a file"),        QStringLiteral("the folder does not exist"),
        QStringLiteral("the folder is read-only"),
    };
    return texts;
}

// The UTF-8 form of a line read from a UTF-16 file, as the engine libraries'
// reader makes it: a lone surrogate (half of a broken pair) becomes U+FFFD,
// where Qt's conversion would write '?'.
std::string Utf16LineToUtf8(QString text) {
    // A complete pair is skipped as two units. A high surrogate followed by "A" is replaced alone,
    // and the "A" is looked at in the next round.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            text[i] = QChar(QChar::ReplacementCharacter);
    }
    return text.toStdString();
}

}  // namespace

IniFile::IniFile(const QString &fileName) : FFileName(fileName) {
    QByteArray bytes;
    try {
        bytes = ReadFileBytes(fileName);
    } catch (const EFileError &) {
        // A missing or unreadable file reads as empty.
    }
    FFormat = DetectTextFormat(bytes);
    // The mark is cut off so that it does not become part of the first line's text; Save puts it
    // back from FFormat.
    const QByteArrayView body = QByteArrayView(bytes).sliced(FFormat.Mark ? TextMark(FFormat.Encoding).size() : 0);
    const QByteArray crlf = EncodeText(u"\r\n", FFormat.Encoding);
    const QByteArray lf = EncodeText(u"\n", FFormat.Encoding);
    bool anyCrLf = false, anyLf = false;
    for (TRawLine &raw : SplitRawLines(body, FFormat.Encoding)) {
        anyCrLf = anyCrLf || raw.Eol == crlf;
        anyLf = anyLf || raw.Eol == lf;
        TLine line;
        // UTF-8 bytes reach the parser as they are. UTF-16 is decoded first, without a mark
        // because that is already cut off.
        const std::string utf8 = FFormat.Encoding == TTextEncoding::Utf8
                                     ? raw.Text.toStdString()
                                     : Utf16LineToUtf8(DecodeText(raw.Text, {FFormat.Encoding, false}));
        const ini::Line parsed = ini::ParseLine(utf8);
        line.Kind = parsed.Kind;
        line.Name = parsed.Name;
        line.Value = parsed.Value;
        // The raw text and break are moved out last, after the comparisons and the parse that read
        // them.
        line.Raw = std::move(raw.Text);
        line.Eol = std::move(raw.Eol);
        FLines.push_back(std::move(line));
    }
    // New lines get LF only when the file has LF breaks and no CRLF. A mixed file, an empty one or
    // a single unterminated line gets CRLF.
    FEol = !anyCrLf && anyLf ? lf : crlf;
    Reindex();
}

// The other object's index is left out on purpose: its iterators point into the other object's
// list. Copying it would make edits here change lines there.
IniFile::IniFile(const IniFile &other)
    : FFileName(other.FFileName), FFormat(other.FFormat), FEol(other.FEol), FLines(other.FLines) {
    Reindex();
}

IniFile &IniFile::operator=(const IniFile &other) {
    if (this != &other) {
        // The copying is done on the side, so if it throws this object is unchanged. Moving a
        // std::list keeps its iterators valid, so the moved index still fits the moved lines.
        IniFile copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void IniFile::Reindex() {
    FSections.clear();
    TSection *current = nullptr;  // null outside a section and in a later section of a name seen before
    for (auto it = FLines.begin(); it != FLines.end(); ++it) {
        switch (it->Kind) {
            case ini::LineKind::Section: {
                auto [entry, added] = FSections.try_emplace(ini::FoldName(it->Name));
                current = added ? &entry->second : nullptr;
                if (current) current->Header = current->Last = it;
                break;
            }
            case ini::LineKind::Key:
                if (current) {
                    // A repeated key is not indexed, but it still moves Last, so an appended key
                    // lands below it.
                    if (current->Keys.try_emplace(ini::FoldName(it->Name), it).second) current->Order.push_back(it);
                    current->Last = it;
                }
                break;
            case ini::LineKind::Comment:
            case ini::LineKind::Other:
                if (current) current->Last = it;
                break;
            // Blank lines leave Last alone. With "[a]", "x=1", an empty line and "[b]", a new key
            // of a goes right after "x=1".
            case ini::LineKind::Blank:
                break;
        }
    }
}

// The text is parsed again rather than trusted, so Name and Value in memory are what a later load
// would read: a value set with matching quotes around it is held without them.
IniFile::TLine IniFile::MakeLine(const std::string &utf8, const QByteArray &eol) const {
    TLine line;
    const ini::Line parsed = ini::ParseLine(utf8);
    line.Kind = parsed.Kind;
    line.Name = parsed.Name;
    line.Value = parsed.Value;
    line.Raw = FFormat.Encoding == TTextEncoding::Utf8 ? QByteArray::fromStdString(utf8)
                                                       : EncodeText(QString::fromStdString(utf8), FFormat.Encoding);
    line.Eol = eol;
    return line;
}

// Puts a line after pos, or at the end when pos is end(), and returns its place. List insertion
// leaves other iterators valid, so the index survives; the caller adds the new line to it.
IniFile::TLineIt IniFile::InsertAfter(TLineIt pos, TLine line) {
    // An unterminated last line gets a break before anything follows it. A
    // UTF-16 file may end in half a character, which reads as nothing: it is
    // dropped first, so that the break and the lines after it stay on
    // character boundaries and every value reads as before.
    auto terminate = [this](TLine &last) {
        if (FFormat.Encoding != TTextEncoding::Utf8 && last.Raw.size() % 2) last.Raw.chop(1);
        last.Eol = FEol;
    };
    if (pos != FLines.end() && pos->Eol.isEmpty()) terminate(*pos);
    if (pos == FLines.end() && !FLines.empty() && FLines.back().Eol.isEmpty()) terminate(FLines.back());
    return FLines.insert(pos == FLines.end() ? pos : std::next(pos), std::move(line));
}

// The pointer leads into the index and is good until the next Reindex, which clears it.
const IniFile::TSection *IniFile::FindSection(const QString &section) const {
    const auto it = FSections.find(Fold(section));
    return it == FSections.end() ? nullptr : &it->second;
}

std::optional<QString> IniFile::Find(const QString &section, const QString &key) const {
    const TSection *s = FindSection(section);
    if (!s) return std::nullopt;
    const auto k = s->Keys.find(Fold(key));
    if (k == s->Keys.end()) return std::nullopt;
    return QString::fromStdString(k->second->Value);
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &def) const {
    return Find(section, key).value_or(def);
}

// Takes the sign and the prefix off by hand and converts the rest as 64 bits, so that the range
// can be checked afterwards. "-0x10" gives -16; "2147483648" gives nothing.
std::optional<int> IniFile::ParseInteger(const QString &text) {
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.front() == u'-';
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(u"0x") || t.startsWith(u"0X")) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, base);
    // toLongLong accepts a sign of its own, so "--5" and "0x-5" would get through without the
    // check of the first character.
    if (!ok || t.front() == u'+' || t.front() == u'-') return std::nullopt;
    const qlonglong signedValue = negative ? -v : v;
    // Unsigned hexadecimal up to 32 bits is taken as a bit pattern: "0xFFFFFFFF" gives -1, while
    // decimal "4294967295" fails the range check below.
    if (base == 16 && !negative && v <= 0xFFFFFFFFLL) return static_cast<int>(static_cast<quint32>(v));
    if (signedValue < INT_MIN || signedValue > INT_MAX) return std::nullopt;
    return static_cast<int>(signedValue);
}

int IniFile::ReadInteger(const QString &section, const QString &key, int def) const {
    const auto value = Find(section, key);
    if (!value) return def;
    return ParseInteger(*value).value_or(def);
}

bool IniFile::ReadBool(const QString &section, const QString &key, bool def) const {
    // Any number but 0 is true. Words such as "yes" are not numbers and give def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

QStringList IniFile::ReadSection(const QString &section) const {
    QStringList keys;
    if (const TSection *s = FindSection(section))
        for (const TLineIt &line : s->Order) keys << QString::fromStdString(line->Name);
    return keys;
}

bool IniFile::SectionExists(const QString &section) const { return FindSection(section) != nullptr; }

QStringList IniFile::Sections() const {
    QStringList names;
    // The hash map has no order, so the lines are walked; comparing with Header leaves out later
    // sections of the same name.
    for (auto it = FLines.begin(); it != FLines.end(); ++it) {
        if (it->Kind != ini::LineKind::Section) continue;
        const auto s = FSections.find(ini::FoldName(it->Name));
        if (s != FSections.end() && s->second.Header == it) names << QString::fromStdString(it->Name);
    }
    return names;
}

void IniFile::SetString(const QString &section, const QString &key, const QString &value) {
    const std::string folded = Fold(key);
    const auto s = FSections.find(Fold(section));
    if (s == FSections.end()) {
        const TLineIt header =
            InsertAfter(FLines.end(), MakeLine(QStringLiteral("[%1]").arg(section).toStdString(), FEol));
        const TLineIt line = InsertAfter(header, MakeLine((key + u'=' + value).toStdString(), FEol));
        // A name the rules read differently (a "]" in a section name, say)
        // is indexed as it will be read back.
        if (header->Kind != ini::LineKind::Section || ini::FoldName(header->Name) != Fold(section) ||
            line->Kind != ini::LineKind::Key || ini::FoldName(line->Name) != folded) {
            // Reindex clears the map that s and sec point into, so nothing of them may be used
            // afterwards.
            Reindex();
            return;
        }
        TSection &added = FSections[Fold(section)];
        added.Header = header;
        added.Last = line;
        added.Keys.emplace(folded, line);
        added.Order.push_back(line);
        return;
    }
    TSection &sec = s->second;
    if (const auto k = sec.Keys.find(folded); k != sec.Keys.end()) {
        // The key keeps its own spelling; the line keeps its break.
        TLine &line = *k->second;
        // Assigning into the node keeps the iterators in Keys and Order valid. The line is rebuilt
        // from the parsed name, so blanks around its "=" are not kept.
        line = MakeLine(line.Name + '=' + value.toStdString(), line.Eol);
        return;
    }
    const TLineIt line = InsertAfter(sec.Last, MakeLine((key + u'=' + value).toStdString(), FEol));
    if (line->Kind != ini::LineKind::Key || ini::FoldName(line->Name) != folded) {
        Reindex();
        return;
    }
    sec.Last = line;
    sec.Keys.emplace(folded, line);
    sec.Order.push_back(line);
}

void IniFile::SetInteger(const QString &section, const QString &key, int value) {
    SetString(section, key, QString::number(value));
}

void IniFile::SetBool(const QString &section, const QString &key, bool value) {
    SetString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::Save() const {
    QByteArray bytes = FFormat.Mark ? TextMark(FFormat.Encoding) : QByteArray();
    qsizetype size = bytes.size();
    for (const TLine &line : FLines) size += line.Raw.size() + line.Eol.size();
    bytes.reserve(size);
    for (const TLine &line : FLines) bytes.append(line.Raw).append(line.Eol);
    WriteFileBytes(FFileName, bytes, IniWriteTexts());
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value) {
    // Save may throw, so the change is made on a copy that is taken over afterwards. Changes set
    // in memory earlier are in the copy too and go out with this write.
    IniFile next(*this);
    next.SetString(section, key, value);
    next.Save();
    *this = std::move(next);
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value) {
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString &section, const QString &key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
