#pragma once
// Reader of gettext .po string tables (the shipped "GUI" and "Localizable" texts).
#include <string>
#include <string_view>
#include <unordered_map>

namespace foundation {

// msgid -> msgstr of every usable entry. Multi-line strings are joined and the C escapes (newline,
// tab, carriage return, quote, backslash) decoded. Entries with a context (msgctxt), the header
// (empty msgid) and untranslated entries (empty msgstr) are left out, so their keys fall back to the
// key itself. Plural entries give msgstr[0].
// A malformed entry is skipped; reading never fails. The first of two equal msgids wins.
std::unordered_map<std::string, std::string> parsePo(std::string_view text);

}  // namespace foundation
