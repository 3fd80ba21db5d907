// One table of INI cases that every reader of the settings file must answer
// alike: the program's settings store (settings/IniFile) and the engine
// libraries' reader (enginelibs/kit/Ini). A line that one reader takes for an
// engine switch and the other for a comment or a hidden section would show
// the user a switch that does nothing, or run an engine the settings dialog
// cannot switch off. Plain C++, so that the libraries' tests, built without
// Qt, use it too.
#pragma once

#include <string_view>

namespace ini_cases {

using namespace std::string_view_literals;

struct ReadCase {
    const char *Name;
    std::string_view Content;  // the file's bytes
    const char *Section;
    const char *Key;
    const char *Expected;  // nullptr: the key is missing
};

inline constexpr ReadCase kReadCases[] = {
    {"case of names is ignored", "[CFG]\r\nLangSrc=2052\r\n"sv, "cfg", "LANGSRC", "2052"},
    {"blanks around names and values dropped", " [ cfg ] \r\n  key  =  some value  \r\n"sv, "cfg", "key", "some value"},
    {"double quotes removed", "[s]\r\nk=\"  quoted \"\r\n"sv, "s", "k", "  quoted "},
    {"single quotes removed", "[s]\r\nk='x'\r\n"sv, "s", "k", "x"},
    {"unmatched quotes kept", "[s]\r\nk=\"x'\r\n"sv, "s", "k", "\"x'"},
    {"empty value is not missing", "[s]\r\nk=\r\n"sv, "s", "k", ""},
    {"value keeps later equal signs", "[s]\r\nk=a=b\r\n"sv, "s", "k", "a=b"},
    {"value keeps a semicolon", "[s]\r\nk=a ; b\r\n"sv, "s", "k", "a ; b"},
    {"first of duplicate keys", "[s]\r\nk=1\r\nK=2\r\n"sv, "s", "k", "1"},
    {"comment is no key", "[s]\r\n;k=1\r\n"sv, "s", "k", nullptr},
    {"indented comment is no key", "[s]\r\n  ; k=1\r\n"sv, "s", "k", nullptr},
    {"key of another section", "[a]\r\nk=1\r\n[b]\r\n"sv, "b", "k", nullptr},
    {"missing section", "[a]\r\nk=1\r\n"sv, "c", "k", nullptr},
    {"key before any section", "k=1\r\n[s]\r\n"sv, "s", "k", nullptr},
    {"line without a name is no key", "[s]\r\n=1\r\n"sv, "s", "", nullptr},
    {"line without '=' is no key", "[s]\r\nk\r\n"sv, "s", "k", nullptr},
    {"LF line ends", "[s]\nk=v\n"sv, "s", "k", "v"},
    {"lone CR ends a line", "[s]\rk=v\rx=y"sv, "s", "k", "v"},
    {"last line without a break", "[s]\r\nk=v"sv, "s", "k", "v"},
    {"UTF-8 text", "\xEF\xBB\xBF[cfg]\r\nSearchEngine=百度\r\n"sv, "cfg", "SearchEngine", "百度"},
    {"UTF-16LE with its mark", "\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0\x7E\x96\r\0\n\0"sv, "s", "k", "陾"},
    // Half of a surrogate pair cannot be UTF-8: both readers give U+FFFD.
    {"lone surrogate in UTF-16 reads as U+FFFD",
     "\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0a\0\x00\xDE"
     "b\0"sv,
     "s", "k",
     "a\xEF\xBF\xBD"
     "b"},
    {"UTF-16BE with its mark", "\xFE\xFF\0[\0s\0]\0\r\0\n\0k\0=\x96\x7E\0\r\0\n"sv, "s", "k", "陾"},
    {"bytes that are not UTF-8 in a comment", "; caf\xE9\r\n; \xD3\xC3\xBB\xA7\r\n[s]\r\nk=v\r\n"sv, "s", "k", "v"},
    // '#' starts no comment: the line is a key named "#LibreTranslate" to
    // every reader, and no reader switches on "LibreTranslate" from it.
    {"'#' line is a key of its own name", "[TextTS]\r\n#LibreTranslate=1\r\n"sv, "TextTS", "#LibreTranslate", "1"},
    {"'#' line switches no engine", "[TextTS]\r\n#LibreTranslate=1\r\n"sv, "TextTS", "LibreTranslate", nullptr},
    // Of two sections with one name the first counts: a second [TextTS]
    // cannot switch on an engine that the settings dialog does not show.
    {"second section of a name is not read", "[TextTS]\r\n逐词直译=1\r\n[TextTS]\r\nLibreTranslate=1\r\n"sv, "TextTS",
     "LibreTranslate", nullptr},
    {"first section of a name counts", "[TextTS]\r\n逐词直译=1\r\n[textts]\r\n逐词直译=0\r\n"sv, "TextTS", "逐词直译",
     "1"},
    {"first section of a name counts when empty", "[s]\r\n[a]\r\n[S]\r\nk=1\r\n"sv, "s", "k", nullptr},
    {"'[' without ']' opens no section", "[a]\r\n[TextTS\r\nLibreTranslate=1\r\n"sv, "TextTS", "LibreTranslate",
     nullptr},
    {"'[' without ']' keeps the section before", "[a]\r\n[TextTS\r\nLibreTranslate=1\r\n"sv, "a", "LibreTranslate",
     "1"},
    {"'[' without ']' is no key", "[a]\r\n[k=1\r\n"sv, "a", "[k", nullptr},
    {"section name ends at the first ']'", "[a]b]\r\nk=1\r\n"sv, "a", "k", "1"},
    {"ideographic space around a value", "[s]\r\nk=\xE3\x80\x80百度\xE3\x80\x80\r\n"sv, "s", "k", "百度"},
    {"no-break space around a name", "[s]\r\n\xC2\xA0k\xC2\xA0=v\r\n"sv, "s", "k", "v"},
    {"ideographic space around a section name", "[TextTS\xE3\x80\x80]\r\nk=v\r\n"sv, "TextTS", "k", "v"},
    {"blanks inside a value stay", "[s]\r\nk=a\xE3\x80\x80 b\r\n"sv, "s", "k", "a\xE3\x80\x80 b"},
    {"zero-width space is no blank", "[s]\r\nk=v\xE2\x80\x8B\r\n"sv, "s", "k", "v\xE2\x80\x8B"},
    {"names fold ASCII letters only", "[\xC3\x84RZTE]\r\nk=1\r\n"sv, "\xC3\xA4rzte", "k", nullptr},
};

}  // namespace ini_cases
