/*
 * Turns the program's arguments into a query to run, a text to print or an error, and carries a
 * query as compact JSON bytes. ParseCommandLine prints nothing and ends nothing itself: the exit
 * code, the output or error text and the query all come back in one TCommandLine. Encode and
 * Decode are the two ends of the transfer, and Decode checks mode, length and language codes
 * afresh instead of relying on the sender. Both ways in share ValidMode and MaxQueryLength, so the
 * parser accepts no mode or text length that Decode would refuse.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include "settings/uConst.h"

namespace {
// Queries longer than this are not sent over the channel.
constexpr qsizetype MaxQueryLength = 4096;

// An empty mode passes and means that none was given. The comparison is case-sensitive:
// ParseCommandLine lowers the value first, Decode does not, so "Exam" is good on the command line
// but refused in received bytes.
bool ValidMode(const QString &mode) { return mode.isEmpty() || mode == u"dict" || mode == u"exam" || mode == u"text"; }
}  // namespace

// Takes one of the four names, or the number of a language that LangIndex knows, ignoring case and
// outer spaces: " JA " gives 1041. Anything else gives 0 ("fr" is neither a name nor a number),
// which callers test as "unknown", so 0 can never become a real code.
std::int32_t LanguageFromName(const QString &name) {
    static const struct {
        const char16_t *Name;
        std::int32_t Code;
    } names[] = {{u"zh", 2052}, {u"en", 1033}, {u"ja", 1041}, {u"ko", 1042}};
    const QString lower = name.trimmed().toLower();
    for (const auto &n : names)
        if (lower == QStringView(n.Name)) return n.Code;
    bool ok = false;
    const int code = lower.toInt(&ok);
    return ok && LangIndex(code) >= 0 ? code : 0;
}

// The keys and value types must match those Decode reads, as a key it does not find silently
// becomes a default.
QByteArray TCommandLineQuery::Encode() const {
    QJsonObject o;
    o.insert(QStringLiteral("mode"), Mode);
    o.insert(QStringLiteral("from"), int(LangSrc));
    o.insert(QStringLiteral("to"), int(LangTar));
    o.insert(QStringLiteral("text"), Text);
    // Left out when false; Decode reads the missing key as false.
    if (Ocr) o.insert(QStringLiteral("ocr"), true);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A missing field, or one of the wrong type, is not an error: it becomes an empty string, 0 or
// false, so "{}" decodes to an empty query. Bytes that are no JSON object, or values out of range,
// give nullopt.
std::optional<TCommandLineQuery> TCommandLineQuery::Decode(const QByteArray &bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    TCommandLineQuery q;
    q.Mode = o.value(QStringLiteral("mode")).toString();
    q.LangSrc = o.value(QStringLiteral("from")).toInt();
    q.LangTar = o.value(QStringLiteral("to")).toInt();
    q.Text = o.value(QStringLiteral("text")).toString();
    q.Ocr = o.value(QStringLiteral("ocr")).toBool();
    if (!ValidMode(q.Mode) || q.Text.size() > MaxQueryLength) return std::nullopt;
    // 0 stands for a language not given, so only other values are looked up.
    if ((q.LangSrc && LangIndex(q.LangSrc) < 0) || (q.LangTar && LangIndex(q.LangTar) < 0)) return std::nullopt;
    return q;
}

// `arguments` starts with the program's name, which the parser skips. `localeName` only picks the
// language of the messages: "zh_CN" gives Chinese, "de_DE" English.
TCommandLine ParseCommandLine(const QStringList &arguments, const QString &localeName) {
    const bool zh = localeName.startsWith(QStringLiteral("zh"));
    auto say = [zh](const char *chinese, const char *english) {
        return zh ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
    };
    QCommandLineParser parser;
    parser.setApplicationDescription(
        say("Pellora 翻译助手：词典、句库与文本翻译。给出文字时，在窗口中查询它（程序已在运行时交给运行中的窗口）。",
            "Pellora translation assistant: dictionary, example sentences and text translation. Given a text, "
            "looks it up in the window (handed to the running window when Pellora already runs)."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  say("显示此帮助。", "Show this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     say("显示版本。", "Show the version."));
    const QCommandLineOption mode(QStringLiteral("mode"),
                                  say("查询方式：dict（词典）、exam（句库）或 text（翻译）。",
                                      "Mode of the query: dict (dictionary), exam (example sentences) or text "
                                      "(translation)."),
                                  QStringLiteral("dict|exam|text"));
    const QCommandLineOption from(QStringLiteral("from"),
                                  say("源语言：zh、en、ja 或 ko（与 --to 一起设定翻译方向）。",
                                      "Source language: zh, en, ja or ko (sets the direction with --to)."),
                                  QStringLiteral("LANG"));
    const QCommandLineOption to(QStringLiteral("to"),
                                say("目标语言：zh、en、ja 或 ko。", "Target language: zh, en, ja or ko."),
                                QStringLiteral("LANG"));
    const QCommandLineOption selection(
        QStringLiteral("selection"),
        say("查询选中的文字（X11 的主选区；没有时用剪贴板）。适合绑定到桌面快捷键。",
            "Look up the selected text (the X11 primary selection, or the clipboard). Bind it to a desktop "
            "shortcut."));
    const QCommandLineOption ocr(
        QStringLiteral("ocr"),
        say("截图翻译：在屏幕上框选区域，识别其中的文字并翻译。适合绑定到桌面快捷键。",
            "Translate text on the screen: drag a rectangle over it, the text is read (OCR) and translated. "
            "Bind it to a desktop shortcut."));
    parser.addOptions({help, version, mode, from, to, selection, ocr});
    parser.addPositionalArgument(QStringLiteral("TEXT"), say("要查询的文字。", "The text to look up."),
                                 QStringLiteral("[TEXT...]"));

    TCommandLine cl;
    // Returns a copy of `cl` with the error filled in, so that each check can end the parsing in
    // one statement. Query is assigned only at the very end and so is never set beside an error.
    auto fail = [&](const QString &message) {
        cl.ExitCode = 2;
        cl.Error = QStringLiteral("pellora: ") + message + u'\n' +
                   say("用 pellora --help 查看用法。\n", "Try pellora --help.\n");
        return cl;
    };
    // parse, unlike process, reports a failure by its result instead of ending the program. It
    // comes before the help check, so an unknown option next to --help gives the error, not the
    // help.
    if (!parser.parse(arguments)) return fail(parser.errorText());
    if (parser.isSet(help)) {
        cl.ExitCode = 0;
        cl.Output = parser.helpText();
        return cl;
    }
    if (parser.isSet(version)) {
        cl.ExitCode = 0;
        cl.Output = QStringLiteral("pellora %1\n").arg(QCoreApplication::applicationVersion());
        return cl;
    }
    TCommandLineQuery q;
    q.Mode = parser.value(mode).trimmed().toLower();
    // The message quotes the mode as typed, not the lowered form that was checked.
    if (!ValidMode(q.Mode)) return fail(say("未知的查询方式：", "unknown mode: ") + parser.value(mode));
    if (parser.isSet(from) != parser.isSet(to))
        return fail(say("--from 和 --to 要一起给出", "--from and --to go together"));
    if (parser.isSet(from)) {
        q.LangSrc = LanguageFromName(parser.value(from));
        q.LangTar = LanguageFromName(parser.value(to));
        if (!q.LangSrc || !q.LangTar)
            return fail(say("未知的语言（可用 zh、en、ja、ko）", "unknown language (zh, en, ja or ko)"));
        // One side has to be Chinese (2052): zh to ja passes, en to ja (1033 and 1041) is refused.
        if (q.LangSrc != 2052 && q.LangTar != 2052) return fail(QStringLiteral("翻译方向中必须有一个为中文，谢谢！"));
    }
    // Words given without quotes become one text: the arguments good and morning are looked up as
    // "good morning".
    q.Text = parser.positionalArguments().join(u' ');
    cl.FromSelection = parser.isSet(selection);
    if (cl.FromSelection && !q.Text.isEmpty())
        return fail(say("--selection 不能与文字一起给出", "--selection takes no text"));
    q.Ocr = parser.isSet(ocr);
    if (q.Ocr && (!q.Text.isEmpty() || cl.FromSelection))
        return fail(say("--ocr 不能与文字或 --selection 一起给出", "--ocr takes no text and no --selection"));
    // Counts UTF-16 units after joining, spaces included: 4096 pass, 4097 do not.
    if (q.Text.size() > MaxQueryLength) return fail(say("文字太长", "the text is too long"));
    // Without any of these Query stays unset, which tells a plain start from a query. A mode or
    // direction alone makes a query with empty text, and so does --selection, whose text is not
    // read here. Testing `from` covers `to` as well, since one without the other was refused
    // above.
    if (!q.Text.isEmpty() || cl.FromSelection || q.Ocr || parser.isSet(mode) || parser.isSet(from)) cl.Query = q;
    return cl;
}
