/*
 * Checks how arguments become a TCommandLine and how a query is carried as bytes. Tables of
 * argument lists go through ParseCommandLine, which must yield either a query or an exit code with
 * an error text. The last test sends a query through Encode and Decode and feeds Decode input it
 * must refuse.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {
// Puts the program name first, as in a real argument list, so each table row holds only what the
// user types.
QStringList Args(std::initializer_list<const char *> args) {
    QStringList list{QStringLiteral("pellora")};
    for (const char *a : args) list << QString::fromUtf8(a);
    return list;
}
}  // namespace

// The rows fix that free words are joined with one blank, that a mode is accepted in upper case
// and stored in lower case, and that a language may be a short name or a number: "ja" and "zh"
// give 1041 and 2052. Languages not given stay 0. A selection request counts as a query with empty
// text.
TEST(CommandLine, Queries) {
    struct Case {
        std::initializer_list<const char *> Args;
        bool HasQuery;
        const char *Mode;
        int From, To;
        const char *Text;
        bool Selection;
    } cases[] = {
        {{}, false, "", 0, 0, "", false},
        {{"apple"}, true, "", 0, 0, "apple", false},
        {{"--mode", "exam", "apple", "pie"}, true, "exam", 0, 0, "apple pie", false},
        {{"--mode=TEXT", "你好"}, true, "text", 0, 0, "你好", false},
        {{"--from", "ja", "--to", "zh", "経済"}, true, "", 1041, 2052, "経済", false},
        {{"--from", "2052", "--to", "ko", "学校"}, true, "", 2052, 1042, "学校", false},
        {{"--selection"}, true, "", 0, 0, "", true},
        {{"--selection", "--mode", "dict"}, true, "dict", 0, 0, "", true},
    };
    for (const Case &c : cases) {
        const TCommandLine cl = ParseCommandLine(Args(c.Args), QStringLiteral("en_US"));
        SCOPED_TRACE(Args(c.Args).join(u' ').toStdString());
        EXPECT_FALSE(cl.ExitCode.has_value());
        // An assertion, not an expectation, because the lines below read the query and must not do
        // so when it is absent.
        ASSERT_EQ(cl.Query.has_value(), c.HasQuery);
        EXPECT_EQ(cl.FromSelection, c.Selection);
        if (!cl.Query) continue;
        EXPECT_EQ(cl.Query->Mode, QString::fromUtf8(c.Mode));
        EXPECT_EQ(cl.Query->LangSrc, c.From);
        EXPECT_EQ(cl.Query->LangTar, c.To);
        EXPECT_EQ(cl.Query->Text, QString::fromUtf8(c.Text));
    }
}

TEST(CommandLine, WrongArgumentsEndWithTwoAndSayWhy) {
    // In order: an unknown mode, a source without a target, an unsupported language, a direction
    // without Chinese, a selection request together with text, and an unknown option.
    const std::initializer_list<const char *> wrong[] = {
        {"--mode", "poem", "x"},
        {"--from", "en", "x"},
        {"--from", "en", "--to", "fr", "x"},
        {"--from", "en", "--to", "ja", "x"},
        {"--selection", "x"},
        {"--colour"},
    };
    for (const auto &args : wrong) {
        const TCommandLine cl = ParseCommandLine(Args(args), QStringLiteral("en_US"));
        SCOPED_TRACE(Args(args).join(u' ').toStdString());
        ASSERT_TRUE(cl.ExitCode.has_value());
        EXPECT_EQ(*cl.ExitCode, 2);
        EXPECT_TRUE(cl.Error.startsWith(QStringLiteral("pellora: ")));
        EXPECT_FALSE(cl.Query.has_value());
    }
    // The direction rule speaks the program's own words.
    EXPECT_TRUE(ParseCommandLine(Args({"--from", "en", "--to", "ja", "x"}), QStringLiteral("zh_CN"))
                    .Error.contains(QStringLiteral("翻译方向中必须有一个为中文，谢谢！")));
}

TEST(CommandLine, RequestSurvivesTheChannelAndBadOnesAreRefused) {
    // The quotes and the line break in the text must be escaped in the encoded form, so this fails
    // if they are written raw.
    TCommandLineQuery q{QStringLiteral("exam"), 2052, 1033, QStringLiteral("学校 \"x\"\n")};
    const auto back = TCommandLineQuery::Decode(q.Encode());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->Mode, q.Mode);
    EXPECT_EQ(back->LangSrc, 2052);
    EXPECT_EQ(back->LangTar, 1033);
    EXPECT_EQ(back->Text, q.Text);
    // Empty input, an array where an object is expected, an unknown mode, an unknown language
    // number, and JSON that is cut off.
    for (const char *bad : {"", "[]", "{\"mode\":\"rm\"}", "{\"from\":7}", "{\"text\":"}) {
        EXPECT_FALSE(TCommandLineQuery::Decode(bad).has_value()) << bad;
    }
}
