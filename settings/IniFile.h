// INI files with the rules our settings rely on (those of the Windows
// private-profile functions):
//  - section and key names match without regard to letter case;
//  - blanks around names and values are dropped; a value in one pair of
//    matching quotes (single or double) is read without them;
//  - a missing key or section yields the caller's default;
//  - a write replaces a value in place, appends a missing key after the last
//    key line of its section and a missing section at the end of the file,
//    creates the file, and reaches the disk at once;
//  - comments (";") and unknown lines are kept;
//  - a file that starts with a UTF-16LE mark stays UTF-16LE, any other file is
//    UTF-8 (a UTF-8 mark is kept).
// Every write replaces the whole file through a temporary file and a rename,
// so a failed write never leaves a half-written file behind.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class IniFile {
public:
    // Reads the file; a missing or unreadable file reads as empty.
    explicit IniFile(const QString &fileName);

    const QString &FileName() const { return FFileName; }

    std::optional<QString> Find(const QString &section, const QString &key) const;
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // Decimal, or hexadecimal after "0x"/"0X"; anything else gives def.
    int ReadInteger(const QString &section, const QString &key, int def) const;
    bool ReadBool(const QString &section, const QString &key, bool def) const;
    // The keys of a section in file order (first spelling of each key).
    QStringList ReadSection(const QString &section) const;
    bool SectionExists(const QString &section) const;

    // Throws EFileError naming the file when the file cannot be written; the
    // file on disk is then unchanged.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

    // The integer rule on its own (used for values read elsewhere too).
    static std::optional<int> ParseInteger(const QString &text);

private:
    enum class Encoding { Utf8, Utf8Bom, Utf16Le };

    int FindSectionLine(const QString &section) const;  // -1 when absent
    int FindKeyLine(int sectionLine, const QString &key) const;
    void Flush() const;

    QString FFileName;
    QStringList FLines;
    Encoding FEncoding = Encoding::Utf8;
    QString FEol = QStringLiteral("\r\n");
};
