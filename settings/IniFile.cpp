#include "settings/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include "platform/core/FileError.h"

namespace {

bool IsSectionLine(const QString &trimmed) { return trimmed.startsWith(u'[') && trimmed.contains(u']'); }

QString SectionName(const QString &trimmed) {
    return trimmed.mid(1, trimmed.indexOf(u']') - 1).trimmed();
}

bool IsComment(const QString &trimmed) { return trimmed.startsWith(u';'); }

// Name of a key line, or a null string when the line holds no key.
QString KeyName(const QString &line) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || IsComment(trimmed) || IsSectionLine(trimmed)) return {};
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) return {};
    QString name = line.left(eq).trimmed();
    if (name.isEmpty()) return {};
    return name;
}

QString KeyValue(const QString &line) {
    QString value = line.mid(line.indexOf(u'=') + 1).trimmed();
    if (value.size() >= 2) {
        const QChar q = value.front();
        if ((q == u'"' || q == u'\'') && value.back() == q) value = value.mid(1, value.size() - 2);
    }
    return value;
}

bool SameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

IniFile::IniFile(const QString &fileName) : FFileName(fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.readAll();
    QString text;
    if (bytes.startsWith("\xFF\xFE")) {
        FEncoding = Encoding::Utf16Le;
        text = QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        FEncoding = Encoding::Utf8Bom;
        text = QString::fromUtf8(bytes.mid(3));
    } else {
        text = QString::fromUtf8(bytes);
    }
    if (!text.contains(QStringLiteral("\r\n")) && text.contains(u'\n')) FEol = QStringLiteral("\n");
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    FLines = text.split(u'\n');
    if (!FLines.isEmpty() && FLines.back().isEmpty()) FLines.removeLast();
}

int IniFile::FindSectionLine(const QString &section) const {
    for (int i = 0; i < FLines.size(); ++i) {
        const QString trimmed = FLines[i].trimmed();
        if (IsSectionLine(trimmed) && SameName(SectionName(trimmed), section)) return i;
    }
    return -1;
}

int IniFile::FindKeyLine(int sectionLine, const QString &key) const {
    for (int i = sectionLine + 1; i < FLines.size(); ++i) {
        if (IsSectionLine(FLines[i].trimmed())) break;
        const QString name = KeyName(FLines[i]);
        if (!name.isNull() && SameName(name, key)) return i;
    }
    return -1;
}

std::optional<QString> IniFile::Find(const QString &section, const QString &key) const {
    const int s = FindSectionLine(section);
    if (s < 0) return std::nullopt;
    const int k = FindKeyLine(s, key);
    if (k < 0) return std::nullopt;
    return KeyValue(FLines[k]);
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &def) const {
    return Find(section, key).value_or(def);
}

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
    if (!ok || t.front() == u'+' || t.front() == u'-') return std::nullopt;
    const qlonglong signedValue = negative ? -v : v;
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
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

QStringList IniFile::ReadSection(const QString &section) const {
    QStringList keys;
    const int s = FindSectionLine(section);
    if (s < 0) return keys;
    for (int i = s + 1; i < FLines.size(); ++i) {
        if (IsSectionLine(FLines[i].trimmed())) break;
        const QString name = KeyName(FLines[i]);
        if (name.isNull()) continue;
        bool seen = false;
        for (const QString &k : keys) seen = seen || SameName(k, name);
        if (!seen) keys << name;
    }
    return keys;
}

bool IniFile::SectionExists(const QString &section) const { return FindSectionLine(section) >= 0; }

void IniFile::WriteString(const QString &section, const QString &key, const QString &value) {
    QStringList before = FLines;
    const int s = FindSectionLine(section);
    if (s < 0) {
        FLines << QStringLiteral("[%1]").arg(section) << key + u'=' + value;
    } else if (const int k = FindKeyLine(s, key); k >= 0) {
        FLines[k] = KeyName(FLines[k]) + u'=' + value;  // keeps the key's own spelling
    } else {
        int last = s;  // the section line, or its last key line
        for (int i = s + 1; i < FLines.size(); ++i) {
            const QString trimmed = FLines[i].trimmed();
            if (IsSectionLine(trimmed)) break;
            if (!trimmed.isEmpty()) last = i;
        }
        FLines.insert(last + 1, key + u'=' + value);
    }
    try {
        Flush();
    } catch (...) {
        FLines = before;
        throw;
    }
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value) {
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString &section, const QString &key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::Flush() const {
    const auto fail = [this](const QString &why) {
        throw EFileError(QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(FFileName), why));
    };
    // Honour read-only marks even for a user (root) whom the system would let through.
    const QFileInfo info(FFileName);
    if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner)) fail(QStringLiteral("the file is read-only"));
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir()) fail(QStringLiteral("the folder does not exist"));
    if (!(folder.permissions() & QFileDevice::WriteOwner)) fail(QStringLiteral("the folder is read-only"));

    QString text;
    for (const QString &line : FLines) text += line + FEol;
    QByteArray bytes;
    switch (FEncoding) {
    case Encoding::Utf16Le: {
        QStringEncoder encoder(QStringEncoder::Utf16LE);
        bytes = QByteArray("\xFF\xFE", 2) + QByteArray(encoder(text));
        break;
    }
    case Encoding::Utf8Bom:
        bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        break;
    case Encoding::Utf8:
        bytes = text.toUtf8();
        break;
    }
    QSaveFile file(FFileName);
    if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
    if (file.write(bytes) != bytes.size()) fail(file.errorString());
    if (!file.commit()) fail(file.errorString());
}
