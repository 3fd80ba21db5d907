// The kit's pieces on their own: settings reader, pinyin, index checks, and
// the compiled dictionaries read directly.
#include <algorithm>
#include <cstring>

#include "enginelibs/data/Cedict.h"
#include "enginelibs/data/Segmenter.h"
#include "enginelibs/data/WordNet.h"
#include "enginelibs/kit/Ini.h"
#include "enginelibs/kit/Pinyin.h"
#include "enginelibs/kit/Sse.h"
#include "tests/enginelibs/Harness.h"
#include "tests/settings/IniCases.h"

using namespace pellora;

namespace {

// The tests that use these two paths read indexes already built under the app folder, so the
// dictionaries have to be compiled before this program runs.
const std::string kCedictIdx = (kAppDir / "files/dict/cedict.idx").string();
const std::string kWordNetIdx = (kAppDir / "files/dict/wordnet.idx").string();

TEST(Ini, ReadsUtf8Utf16AndWindowsRules) {
    // One text covers the loose spots of the format: CR LF line ends, a comment, spaces around key
    // and value, double and single quotes, and a section name outside ASCII.
    const std::string utf8 =
        "; comment\r\n[DictTS]\r\n  CC-CEDICT = 1 \r\nwordnet=\"0\"\r\n[例句库]\r\nFile='a b.tsv'\r\n";
    // The mark U+FEFF goes in front of the text; written low byte first below, it becomes the
    // bytes FF FE that announce little-endian UTF-16.
    std::u16string u16 = u"\uFEFF" + kit::ToUtf16(utf8);
    std::string utf16Bytes;
    for (char16_t c : u16) {
        // Low byte before high byte: 例 is U+4F8B and is written as 8B 4F.
        utf16Bytes += char(c & 0xFF);
        utf16Bytes += char(c >> 8);
    }
    // The same text as bare UTF-8, as UTF-8 behind its three-byte mark, and as UTF-16 must give
    // the same answers, so the encoding has to be settled before any line is split.
    for (const std::string &bytes : {utf8, "\xEF\xBB\xBF" + utf8, utf16Bytes}) {
        auto ini = kit::IniFile::Parse(bytes);
        // Section and key are asked for in another case than the file has, and the spaces around
        // the value 1 must be gone.
        EXPECT_EQ(ini.Get("dictts", "cc-cedict"), "1");
        EXPECT_EQ(ini.Get("DICTTS", "WordNet"), "0");
        // The quotes go, but the space inside them stays part of the value.
        EXPECT_EQ(ini.Get("例句库", "file"), "a b.tsv");
        EXPECT_EQ(ini.Get("DictTS", "missing", "x"), "x");
        // The key File does exist in another section, so this fails if Has looks at the key
        // without its section.
        EXPECT_FALSE(ini.Has("nosuch", "File"));
    }
    // The first of two equal keys counts, as with the Windows functions.
    EXPECT_EQ(kit::IniFile::Parse("[a]\nk=1\nk=2\n").Get("a", "k"), "1");
}

// The cases every reader of the settings file answers alike; the program's
// settings store runs the same table (tests/settings/IniFileTest.cpp).
TEST(Ini, SharedTableOfCases) {
    for (const ini_cases::ReadCase &c : ini_cases::kReadCases) {
        const auto ini = kit::IniFile::Parse(c.Content);
        // A null Expected means the key must count as absent, which is not the same as present
        // with an empty value.
        if (c.Expected == nullptr) {
            EXPECT_FALSE(ini.Has(c.Section, c.Key)) << c.Name;
        } else {
            EXPECT_TRUE(ini.Has(c.Section, c.Key)) << c.Name;
            // The fallback is a text of its own, so a key that Get fails to find shows up in the
            // failure message as "(missing)" and not as an empty value.
            EXPECT_EQ(ini.Get(c.Section, c.Key, "(missing)"), c.Expected) << c.Name;
        }
    }
}

TEST(Pinyin, ToneMarksFollowTheRules) {
    // The mark lands on one vowel of the syllable: the o of gou3, but the last vowel of hui4 and
    // liu2. Tone 5 just loses its digit, u: turns into ü, and m2 drops the digit unmarked because
    // it has no vowel to carry it. Syllables without a digit, such as the A of "A A zhi4", pass
    // unchanged.
    const std::pair<const char *, const char *> cases[] = {
        {"ping2 guo3", "píng guǒ"},
        {"lu:4", "lǜ"},
        {"Zhong1 guo2", "Zhōng guó"},
        {"gou3", "gǒu"},
        {"hui4", "huì"},
        {"liu2", "liú"},
        {"de5", "de"},
        {"xue2", "xué"},
        {"A A zhi4", "A A zhì"},
        {"r5", "r"},
        {"m2", "m"},
        {"nu:3 er2", "nǚ ér"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(kit::PinyinMarks(in), out) << in;
    // The text outside the square brackets is copied as it stands; ge4 inside them is converted.
    EXPECT_EQ(kit::PinyinInBrackets("CL:個|个[ge4]"), "CL:個|个[gè]");
}

TEST(Index, DamagedOrMissingFilesAreRefused) {
    ProgramFolder tmp("");
    std::string err;
    EXPECT_FALSE(data::Cedict::Open((tmp.Dir / "none.idx").string(), &err));
    EXPECT_FALSE(err.empty());

    std::ifstream in(kCedictIdx, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Stops the test if the built index is absent or tiny: with an empty string, the size minus
    // 100 below would wrap round, and there would be no middle byte to flip.
    ASSERT_GT(bytes.size(), 4096u);
    // Writes one altered copy and gives back its path. The names must differ, because the four
    // files of the table below are all written before the first of them is opened.
    auto variant = [&](const std::string &name, std::string b) {
        fs::path p = tmp.Dir / name;
        ProgramFolder::WriteFile(p, b);
        return p.string();
    };
    std::string flipped = bytes;
    // One changed bit in the middle leaves the length and the start of the file as they were, so
    // it takes the checksum to notice it.
    flipped[bytes.size() / 2] ^= 0x40;
    std::string badMagic = bytes;
    badMagic[0] = 'X';
    const std::string cases[] = {
        variant("truncated.idx", bytes.substr(0, bytes.size() - 100)),
        variant("magic.idx", badMagic),
        variant("short.idx", bytes.substr(0, 20)),
        variant("empty.idx", ""),
    };
    for (const auto &p : cases) {
        // Emptied before the call, so the check after it proves that this very Open gave a reason,
        // not an earlier one.
        err.clear();
        EXPECT_FALSE(data::Cedict::Open(p, &err)) << p;
        EXPECT_FALSE(err.empty());
    }
    // A damaged byte inside a section: the file opens at once, its checksum
    // is verified meanwhile and found wrong; the next open of the same file
    // is refused straight away.
    const std::string damaged = variant("flipped.idx", flipped);
    kit::MappedIndex ix;
    ASSERT_TRUE(ix.Open(damaged, idx::kKindCedict)) << ix.Error();
    // Blocks until the background check has its verdict. The refusal expected from the next Open
    // depends on that verdict being known, so this wait has to come first.
    EXPECT_FALSE(ix.WaitVerified());
    EXPECT_TRUE(ix.Damaged());
    err.clear();
    EXPECT_FALSE(data::Cedict::Open(damaged, &err));
    EXPECT_NE(err.find("checksum"), std::string::npos) << err;
    // An index of the other kind is refused too.
    EXPECT_FALSE(data::Cedict::Open(kWordNetIdx, &err));
    // The control for the refusals above: an unchanged copy written by the same helper opens, so
    // it was the damage that was refused and not the way the copies are made.
    EXPECT_TRUE(data::Cedict::Open(variant("intact.idx", bytes), &err)) << err;
}

// A file with a valid checksum whose offsets point outside its sections: the
// reader must answer nothing rather than read outside the mapping.
TEST(Index, OffsetsOutsideTheirSectionsAreNeverFollowed) {
    using namespace pellora::idx;
    const std::string pool = "abc";
    // A string is an offset into the pool and a length. The first starts inside the three-byte
    // pool but claims 0xFFFFFF00 bytes, the second starts far behind its end, and {0, 3} is the
    // sound "abc" that Senses must still return.
    const CedictEntry entry{{0, 0xFFFFFF00u}, {1u << 30, 2}, {2, 1}, {0, 3}, 0, 0};
    const HeadKey head{{0, 3}, 7};        // entry 7 does not exist
    const WordKey word{{0, 3}, 5, 1000};  // postings beyond the section
    const CedictMeta meta{1, 4, 1};
    std::vector<std::pair<std::uint32_t, std::string>> sections = {
        {kSecPool, pool},
        {kSecEntries, std::string(reinterpret_cast<const char *>(&entry), sizeof entry)},
        {kSecHeads, std::string(reinterpret_cast<const char *>(&head), sizeof head)},
        {kSecRevWords, std::string(reinterpret_cast<const char *>(&word), sizeof word)},
        {kSecMeta, std::string(reinterpret_cast<const char *>(&meta), sizeof meta)},
    };
    // Header and section table are left as zeros for now; their contents are known only once the
    // sections have been placed behind them.
    std::string file(sizeof(Header) + sections.size() * sizeof(Section), '\0');
    for (std::size_t i = 0; i < sections.size(); ++i) {
        while (file.size() % 8) file += '\0';
        // The offset is taken after the padding and before the section's bytes are added, so it is
        // a multiple of 8. The pool's three bytes, for example, are followed by five zeros before
        // the next section.
        Section sec{sections[i].first, 0, file.size(), sections[i].second.size()};
        // The address is fetched anew in each round, since appending to the string may move its
        // buffer.
        std::memcpy(file.data() + sizeof(Header) + i * sizeof sec, &sec, sizeof sec);
        file += sections[i].second;
    }
    Header h{};
    std::memcpy(h.Magic, kMagic, sizeof h.Magic);
    h.Version = kVersion;
    h.Kind = kKindCedict;
    h.FileSize = file.size();
    h.SectionCount = std::uint32_t(sections.size());
    // The sum covers what follows the header, so it must be taken after the section table is
    // filled in. The header stays out of it, which lets the result be stored there.
    h.Checksum = FileChecksum(file.data() + sizeof h, file.size() - sizeof h);
    std::memcpy(file.data(), &h, sizeof h);
    ProgramFolder tmp("");
    ProgramFolder::WriteFile(tmp.Dir / "crafted.idx", file);

    std::string err;
    auto d = data::Cedict::Open((tmp.Dir / "crafted.idx").string(), &err);
    // Magic, size and checksum are all right, so the file has to open; the bad offsets must be
    // caught by the lookups that follow.
    ASSERT_TRUE(d) << err;
    EXPECT_TRUE(d->Lookup("abc").empty());
    EXPECT_TRUE(d->Postings("abc").empty());
    EXPECT_TRUE(d->Reverse("abc", 20).empty());
    EXPECT_EQ(d->S(d->Entry(0).Trad), "");
    EXPECT_EQ(d->S(d->Entry(0).Simp), "");
    // An entry number beyond the one-entry table must yield an entry whose strings are empty.
    EXPECT_EQ(d->S(d->Entry(12345).Simp), "");
    EXPECT_EQ(d->Senses(0), std::vector<std::string>{"abc"});
    // With no matching word in this dictionary, the two characters come back as two tokens.
    EXPECT_TRUE(data::Segment(*d, "中文").size() == 2);
}

TEST(CedictIndex, ForwardReverseAndCharacters) {
    std::string err;
    auto d = data::Cedict::Open(kCedictIdx, &err);
    ASSERT_TRUE(d) << err;
    auto hits = d->Lookup("苹果");
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(d->S(d->Entry(hits[0]).Pinyin), "píng guǒ");
    EXPECT_EQ(d->Senses(hits[0])[0], "apple");
    // Equal lists, not just equal first hits: both spellings must lead to the same entry numbers.
    EXPECT_EQ(d->Lookup("蘋果"), hits);  // traditional headword, same entry

    auto apple = d->Reverse("Apple", 20);
    ASSERT_FALSE(apple.empty());
    EXPECT_EQ(d->S(d->Entry(apple[0]).Simp), "苹果");
    EXPECT_LE(apple.size(), 20u);
    // Words whose sense is "good" itself; glosses that only hold it ("good
    // luck") stay out while there are such words.
    auto common = d->Reverse("good", 100);
    EXPECT_GE(common.size(), 10u);
    // Staying below the limit of 100 shows that the list ended by itself and was not cut off.
    EXPECT_LT(common.size(), 100u);
    EXPECT_EQ(d->S(d->Entry(common[0]).Simp), "好");
    // Only a word no sense is: the glosses that hold it, never with Match::Exact.
    EXPECT_FALSE(d->Reverse("went", 20).empty());
    EXPECT_TRUE(d->Reverse("went", 20, data::Cedict::Match::Exact).empty());
    std::vector<std::string_view> simp;
    for (auto e : common) simp.push_back(d->S(d->Entry(e).Simp));
    // Sorting brings equal words side by side, so adjacent_find reaches the end only if no
    // simplified form occurs twice. Separate entries can share one, which makes this worth
    // checking.
    std::sort(simp.begin(), simp.end());
    EXPECT_EQ(std::adjacent_find(simp.begin(), simp.end()), simp.end()) << "one result per word";

    // A phrase matches whole words only.
    auto dutch = d->Reverse("go dutch", 20);
    ASSERT_FALSE(dutch.empty());
    EXPECT_EQ(d->S(d->Entry(dutch[0]).Simp), "AA制");
    EXPECT_TRUE(d->Reverse("zzzqqq", 20).empty());
    EXPECT_FALSE(d->CharPostings(U'苹').empty());
}

TEST(WordNetIndex, InflectedFormsFindTheirBase) {
    std::string err;
    auto w = data::WordNet::Open(kWordNetIdx, &err);
    ASSERT_TRUE(w) << err;
    // True if a result has this base form, this part of speech and at least one gloss. In the
    // cases below, 0 goes with nouns and 1 with verbs.
    auto has = [&](std::string_view word, std::string_view lemma, std::uint32_t pos) {
        for (const auto &g : w->Lookup(word))
            if (g.Lemma == lemma && g.Pos == pos && !g.Glosses.empty()) return true;
        return false;
    };
    EXPECT_TRUE(has("running", "run", 1));  // exception list
    // The same word must also be found as a noun in its own right; reducing it to "run" may not
    // hide that.
    EXPECT_TRUE(has("running", "running", 0));
    EXPECT_TRUE(has("ran", "run", 1));
    EXPECT_TRUE(has("geese", "goose", 0));
    EXPECT_TRUE(has("apples", "apple", 0));  // suffix rule
    EXPECT_TRUE(has("walked", "walk", 1));
    EXPECT_TRUE(has("Ice Cream", "ice cream", 0));
    EXPECT_TRUE(w->Lookup("qwxzzy").empty());
}

TEST(Segmenter, ChineseTextSplitsIntoKnownWords) {
    auto d = data::Cedict::Open(kCedictIdx);
    ASSERT_TRUE(d);
    auto words = [&](std::string_view text) {
        std::vector<std::string> out;
        for (const auto &t : data::Segment(*d, text)) out.push_back(t.Text);
        return out;
    };
    // The whole name is one word of the lexicon and must win over the shorter words it is made of.
    EXPECT_EQ(words("中华人民共和国"), std::vector<std::string>{"中华人民共和国"});
    EXPECT_EQ(words("我喜欢吃苹果。"), (std::vector<std::string>{"我", "喜欢", "吃", "苹果", "。"}));
    // Latin letters stay together as one token, and the space is kept as a token too, so the
    // tokens still add up to the text.
    EXPECT_EQ(words("iPhone 很贵"), (std::vector<std::string>{"iPhone", " ", "很", "贵"}));
    // Words only jieba knows (一九四九年) are fine too: every word is in the lexicon.
    auto sentence = words("中华人民共和国成立于一九四九年");
    EXPECT_EQ(sentence.front(), "中华人民共和国");
    for (const auto &w : sentence) EXPECT_TRUE(d->Lex(w)) << w;
}

// Server-sent events: the same events whatever pieces the bytes come in.
TEST(SseParser, EventsWhateverThePieces) {
    struct Case {
        const char *What;
        std::string Stream;
        std::vector<std::string> Events;
    };
    // In the fourth case one space after the colon is dropped and a second one kept, and a bare
    // "data" adds an empty line, which gives "a", " b" and "" joined by line feeds. An event
    // without data, like "event: only", is not reported.
    const Case cases[] = {
        {"LF", "data: a\n\ndata: b\n\n", {"a", "b"}},
        {"CR LF", "data: a\r\n\r\ndata: b\r\n\r\n", {"a", "b"}},
        {"lone CR", "data: a\r\rdata: b\r\r", {"a", "b"}},
        {"no blank after colon, lines joined", "data:a\ndata:  b\ndata\n\n", {"a\n b\n"}},
        {"comments and other fields", ": ping\nevent: x\nid: 7\nretry: 10\ndata: a\n\nevent: only\n\n", {"a"}},
        {"byte-order mark", "\xEF\xBB\xBF" "data: a\n\n", {"a"}},
        {"unfinished last event dropped", "data: a\n\ndata: b\n", {"a"}},
        {"UTF-8 inside", "data: {\"c\":\"你好\"}\n\n", {"{\"c\":\"你好\"}"}},
        {"not a stream at all", "<html>\n<body>\n\n", {}},
    };
    for (const auto &c : cases) {
        // Pieces of one byte split each CR LF pair, the byte-order mark and the Chinese
        // characters; a piece of 1000 holds any of these streams whole.
        for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7), std::size_t(1000)}) {
            std::vector<std::string> got;
            kit::SseParser p([&](const std::string &data) { got.push_back(data); });
            for (std::size_t i = 0; i < c.Stream.size(); i += piece)
                EXPECT_TRUE(p.Feed(std::string_view(c.Stream).substr(i, piece)));
            p.Finish();
            EXPECT_EQ(got, c.Events) << c.What << ", pieces of " << piece;
        }
    }
    // An event beyond any answer stops the parser instead of growing without end.
    kit::SseParser p([](const std::string &) { ADD_FAILURE() << "no event expected"; });
    // A line is a little over a quarter of the limit, so the refusal comes well within the eight
    // rounds. No blank line is sent, so no event may be delivered.
    const std::string big(kit::SseParser::kMaxEvent / 4, 'x');
    bool fed = true;
    for (int i = 0; i < 8 && fed; ++i) fed = p.Feed("data: " + big + "\n");
    EXPECT_FALSE(fed);
    EXPECT_TRUE(p.Overflowed());
    // The refusal is lasting: even the blank line that would end the event is turned down.
    EXPECT_FALSE(p.Feed("\n\n"));
}

}  // namespace
