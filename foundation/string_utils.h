#pragma once
// Text operations used on received links and in the HTML export.
#include <string>
#include <string_view>

// A received link's text made comparable: a text that is a valid URI reference comes back as it is
// (its escapes untouched); any other text comes back with its percent escapes decoded, or unchanged
// when they do not decode to valid UTF-8 (a malformed escape, a lone "%").
std::string urlDecoded(std::string_view text);

// & " ' < > replaced by their HTML entities; nothing else is touched.
std::string htmlEscaped(std::string_view text);

namespace foundation {
// Whether `text` is a URI reference by RFC 3986 (characters, escapes, scheme, authority, port).
bool parsesAsUriReference(std::string_view text);
}  // namespace foundation
