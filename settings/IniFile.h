// INI files with the rules our settings rely on (those of the Windows
// private-profile functions; the line rules themselves, shared with the
// engine libraries, are in platform/core/IniSyntax.h):
//  - section and key names match without regard to ASCII letter case;
//  - blanks around names and values are dropped; a value in one pair of
//    matching quotes (single or double) is read without them;
//  - only ';' starts a comment; of two sections with one name the first
//    counts, of two equal keys in a section the first;
//  - a missing key or section yields the caller's default;
//  - a write replaces a value in place, appends a missing key after the last
//    non-blank line of its section and a missing section at the end of the
//    file, and creates the file;
//  - every line the program does not change stays byte for byte as it was,
//    its line break included, even when it is not valid text;
//  - the encoding follows the byte-order mark (UTF-16LE, UTF-16BE or UTF-8
//    with a mark stay so); a file without one is UTF-8.
// The file is read and indexed once; lookups do not scan it. A write replaces
// the whole file through a temporary file and a rename, so a failed write
// never leaves a half-written file behind.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/IniSyntax.h"
#include "platform/core/TextFile.h"

class IniFile {
public:
    // Reads the file; a missing or unreadable file reads as empty.
    explicit IniFile(const QString &fileName);
    IniFile(const IniFile &other);
    IniFile &operator=(const IniFile &other);
    IniFile(IniFile &&) = default;
    IniFile &operator=(IniFile &&) = default;

    const QString &FileName() const { return FFileName; }

    std::optional<QString> Find(const QString &section, const QString &key) const;
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // Decimal, or hexadecimal after "0x"/"0X"; anything else gives def.
    int ReadInteger(const QString &section, const QString &key, int def) const;
    bool ReadBool(const QString &section, const QString &key, bool def) const;
    // The keys of a section in file order (first spelling of each key).
    QStringList ReadSection(const QString &section) const;
    bool SectionExists(const QString &section) const;
    // The sections in file order (the first of sections with the same name).
    QStringList Sections() const;

    // Writes one value and the file at once. Throws EFileError naming the file
    // when the file cannot be written; the file on disk and this object are
    // then unchanged.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

    // Changes a value in memory only; Save() writes all changes in one go.
    void SetString(const QString &section, const QString &key, const QString &value);
    void SetInteger(const QString &section, const QString &key, int value);
    void SetBool(const QString &section, const QString &key, bool value);
    // Writes the whole file once. Throws EFileError naming the file; the file
    // on disk is then unchanged.
    void Save() const;

    // The integer rule on its own (used for values read elsewhere too).
    static std::optional<int> ParseInteger(const QString &text);

private:
    struct TLine {
        QByteArray Raw;  // the line's bytes in the file's encoding, without its break
        QByteArray Eol;  // the break as it was in the file; empty for an unterminated last line
        pellora::ini::LineKind Kind = pellora::ini::LineKind::Blank;
        std::string Name;  // UTF-8, of a section or key line
        std::string Value;
    };
    using TLines = std::list<TLine>;
    using TLineIt = TLines::iterator;
    struct TSection {
        TLineIt Header;
        TLineIt Last;                                   // the header or the section's last non-blank line
        std::unordered_map<std::string, TLineIt> Keys;  // folded name: first line of the key
        std::vector<TLineIt> Order;                     // first line of each key, in file order
    };

    TLine MakeLine(const std::string &utf8, const QByteArray &eol) const;
    void Reindex();
    const TSection *FindSection(const QString &section) const;
    TLineIt InsertAfter(TLineIt pos, TLine line);

    QString FFileName;
    TTextFormat FFormat;
    QByteArray FEol;  // the break of new lines, in the file's encoding
    TLines FLines;
    std::unordered_map<std::string, TSection> FSections;  // folded name: the first section of that name
};
