#pragma once
// Private to platform/text: shared ICU conversions. Never include from a public header.
#include <string>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace plat::text::detail {

icu::UnicodeString fromUtf8(std::string_view text);
std::string toUtf8(const icu::UnicodeString& text);
// ICU or BCP 47 identifier; POSIX suffixes dropped. Empty: the environment's current locale.
icu::Locale icuLocale(std::string_view localeId);

}  // namespace plat::text::detail
