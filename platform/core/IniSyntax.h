// The line rules of INI files, in plain C++ without Qt, so that the program's
// settings store and the engine libraries (which are built like a vendor's
// libraries, without Qt) read a settings file the same way. The rules are
// those of the Windows private-profile functions that the settings file
// follows:
//  - CR LF, a lone CR and a lone LF each end a line;
//  - blanks (Unicode white space, e.g. U+3000 and U+00A0 too) around a line,
//    a section name, a key name and a value are dropped;
//  - a line whose first non-blank character is ';' is a comment; '#' starts
//    no comment;
//  - a line starting with '[' names a section up to its first ']'; without a
//    ']' it is neither a section nor a key, only kept;
//  - any other line with a '=' after a non-empty name is a key; a value in
//    one pair of matching quotes (single or double) is read without them;
//  - names match without regard to ASCII letter case;
//  - of two sections with the same name the first one counts (the keys of the
//    later one are not seen), and of two equal keys in a section the first.
// Text is UTF-8; bytes that are not valid UTF-8 are carried along unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pellora::ini {

enum class LineKind { Blank, Comment, Section, Key, Other };

struct Line {
    LineKind Kind = LineKind::Blank;
    std::string_view Name;   // the section's or key's name, blanks dropped
    std::string_view Value;  // a key's value, blanks and one pair of quotes dropped
};

// One line without its line break. Name and Value point into `line`.
Line ParseLine(std::string_view line);

std::string_view TrimBlanks(std::string_view text);

// The form in which names are compared (ASCII letters in lower case).
std::string FoldName(std::string_view name);

// The lines of a text without their line breaks; a final line break gives no
// empty last line.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace pellora::ini
