// Minisign signatures: files signed by the real minisign tool, and every way a
// signature made by a test key can be wrong.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "online/Signature.h"
#include "online/UpdateCheck.h"
#include "settings/IniFile.h"
#include "tests/support/TestSigner.h"

namespace {

// File names are appended directly, so the closing slash is needed.
const QString kFixtures = QStringLiteral(PELLORA_FIXTURES "/online/");

QByteArray Fixture(const QString &name) {
    QFile f(kFixtures + name);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. A file that won't open fails the test and yields empty bytes.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

// The length is passed explicitly, so a zero byte would not cut the data short.
QByteArray Q(const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); }

// Changes the first match only. A missing `from` fails the test; otherwise a case could run on an
// unaltered signature and prove nothing.
std::string Replace(std::string s, const std::string &from, const std::string &to) {
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// Lines count from 0: in a signature file 1 is the signature and 3 the global signature. Line n
// must exist, since a failed find plus one wraps round to the start of the text.
std::string Line(const std::string &text, int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
}

// Changes the decoded bytes of a signature file's second line.
template <typename Edit>
std::string EditSignatureLine(const std::string &file, Edit edit) {
    const std::string line = Line(file, 1);
    QByteArray raw = QByteArray::fromBase64(Q(line));
    // The edit works on decoded bytes and the result is encoded again, so the base64 stays well
    // formed and a refusal must come from the bytes themselves.
    edit(raw);
    return Replace(file, line, raw.toBase64().toStdString());
}

TEST(Signature, FilesSignedByMinisignVerify) {
    const QByteArray pub = Fixture("fixture.pub");
    for (const char *file : {"payload.bin", "payload-legacy.bin"}) {
        SCOPED_TRACE(file);
        const QString path = kFixtures + file;
        QString why;
        EXPECT_TRUE(VerifyFileSignature(path, path + ".minisig", pub, &why)) << why.toStdString();
        // The key's base64 line alone is accepted too.
        EXPECT_TRUE(VerifyFileSignature(path, path + ".minisig", pub.split('\n').at(1)));
    }
}

TEST(Signature, ATamperedFileOrAMissingSignatureFails) {
    QTemporaryDir dir;
    const QString copy = dir.filePath("payload.bin");
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The content grows while the signature checked below is still the one made for the original
    // payload.
    f.write(Fixture("payload.bin") + "rm -rf ~\n");
    f.close();
    QString why;
    EXPECT_FALSE(VerifyFileSignature(copy, kFixtures + "payload.bin.minisig", Fixture("fixture.pub"), &why));
    EXPECT_FALSE(why.isEmpty());
    // none.minisig is never created in the temporary folder, so this is the missing signature; the
    // next call pairs good files with an unusable key.
    EXPECT_FALSE(VerifyFileSignature(kFixtures + "payload.bin", dir.filePath("none.minisig"), Fixture("fixture.pub")));
    EXPECT_FALSE(VerifyFileSignature(kFixtures + "payload.bin", kFixtures + "payload.bin.minisig", "not a key"));
}

TEST(Signature, SignaturesOfATestKey) {
    const TestSigner signer, other;
    const std::string data = "#!/bin/sh\necho update\n";
    const std::string good = signer.Sign(data);
    // The other signer's signature, relabelled with our key id: the id matches, the key does not.
    const std::string forged = EditSignatureLine(other.Sign(data), [&](QByteArray &raw) {
        // Bytes 0 and 1 name the algorithm, 2 to 9 hold the key id, and the signature follows.
        // Only the id is copied from our signature.
        raw.replace(2, 8, QByteArray::fromBase64(Q(Line(good, 1))).mid(2, 8));
    });
    const std::string lineEndsCrLf = [&] {
        std::string s;
        for (char c : good) s += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return s;
    }();

    const struct {
        const char *name;
        std::string data;
        std::string signature;
        bool valid;
    } cases[] = {
        {"prehashed", data, good, true},
        {"plain", data, signer.Sign(data, false), true},
        {"lines ending in CR LF", data, lineEndsCrLf, true},
        {"untrusted comment changed", data, Replace(good, "from a test key", "from anyone"), true},
        {"file changed", data + " ", good, false},
        {"empty file", "", good, false},
        {"signed by another key", data, other.Sign(data), false},
        {"another key under our key id", data, forged, false},
        {"trusted comment changed", data, Replace(good, "file:update.exe", "file:other.exe"), false},
        {"global signature missing", data, good.substr(0, good.rfind('\n', good.size() - 2) + 1), false},
        {"global signature of another comment", data,
         Replace(good, Line(good, 3), Line(signer.Sign(data, true, "other"), 3)), false},
        {"no trusted comment line", data, Replace(good, "trusted comment: ", "comment: "), false},
        {"bad base64", data, Replace(good, Line(good, 1), "!!" + Line(good, 1).substr(2)), false},
        {"unknown algorithm", data, EditSignatureLine(good, [](QByteArray &raw) { raw[1] = 'x'; }), false},
        {"signature line too short", data, Replace(good, Line(good, 1), Line(good, 1).substr(0, 40)), false},
        {"empty signature file", data, "", false},
        {"text after the signature", data, good + "more\n", false},
    };
    const auto key = ParsePublicKey(Q(signer.PublicKey()));
    // The loop dereferences the key, so the test must stop here if it did not parse.
    ASSERT_TRUE(key);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared afresh for each case, so a reason left by an earlier one cannot satisfy the
        // check below.
        QString why;
        EXPECT_EQ(VerifySignature(Q(c.data), Q(c.signature), *key, &why), c.valid) << why.toStdString();
        // A reason must be given exactly when verification fails: success leaves it empty.
        EXPECT_EQ(why.isEmpty(), c.valid);
    }
}

TEST(Signature, PublicKeyForms) {
    const TestSigner signer;
    const std::string line = signer.PublicKey();
    // A key decodes to 42 bytes: "Ed", then 40 bytes of key id and key. The short and long cases
    // have 41 and 43. "ED" with 40 bytes has the right length, so only the algorithm can be what
    // refuses it. The "*" replaces one character, so that line keeps its length too.
    const struct {
        const char *name;
        std::string text;
        bool valid;
    } cases[] = {
        {"base64 line", line, true},
        {"with blanks around it", "  " + line + " \r\n", true},
        {"key file", "untrusted comment: minisign public key ABC\n" + line + "\n", true},
        {"empty", "", false},
        {"comment only", "untrusted comment: minisign public key ABC\n", false},
        {"bad base64", line.substr(0, 20) + "*" + line.substr(21), false},
        {"too short", TestSigner::Base64("Ed" + std::string(39, 'k')), false},
        {"too long", TestSigner::Base64("Ed" + std::string(41, 'k')), false},
        {"other algorithm", TestSigner::Base64("ED" + std::string(40, 'k')), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParsePublicKey(Q(c.text)).has_value(), c.valid);
    }
}

}  // namespace

namespace {

// The shipped settings name the same publisher key and updater bound as the
// built-in defaults.
TEST(Signature, ShippedPublisherKey) {
    // Checked first, so that the comparison below cannot pass on two equal but unusable keys.
    EXPECT_TRUE(ParsePublicKey(kDefaultUpdatePublicKey));
    const IniFile shipped(QStringLiteral(PELLORA_SOURCE "/files/cnfg.ini"));
    EXPECT_EQ(shipped.ReadString(QStringLiteral("update"), QStringLiteral("PublicKey"), QString()),
              QString::fromLatin1(kDefaultUpdatePublicKey));
    // Compared as text, so the setting must be written as the plain decimal number, without blanks
    // or a unit.
    EXPECT_EQ(shipped.ReadString(QStringLiteral("update"), QStringLiteral("MaxUpdaterSize"), QString()),
              QString::number(kDefaultMaxUpdaterSize));
}

}  // namespace
