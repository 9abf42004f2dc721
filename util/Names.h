// Whether two names are the same: one rule for every name the program
// matches (archive entries, settings sections and keys, list items, command
// names and arguments). Two names are the same when they are equal after
// simple case folding (os::FoldCase), whatever the user's locale:
// 'Card.txt' and 'card.TXT' are one name, and so are U+0401 U+0436 and
// U+0451 U+0436; a soft hyphen or a zero-width character, a fullwidth,
// superscript or ligature form, 'ß' against "ss" or a composed letter
// against its decomposed form all make different names.
#pragma once

#include <string_view>

namespace tavrin::text {

// Names as UTF-16 texts.
bool SameName(std::u16string_view A, std::u16string_view B);
// Names as UTF-8 texts. A byte that starts no well-formed sequence stands
// for itself: it matches only the same byte.
bool SameNameUtf8(std::string_view A, std::string_view B);
// Names as 8-bit texts in the ANSI code page (os::GetACP).
bool SameAnsiName(std::string_view A, std::string_view B);
// An order of names for sorting that agrees with text::SameName: the locale's
// order (os::CompareText) of the folded names, and folded names it does not
// tell apart by their code units. 0 exactly for the same names.
int CompareNames(std::u16string_view A, std::u16string_view B);

} // namespace tavrin::text
