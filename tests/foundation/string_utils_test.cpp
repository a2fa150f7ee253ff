#include <gtest/gtest.h>

#include "foundation/string_utils.h"

namespace {

TEST(HtmlEscaped, ReplacesTheFiveCharacters) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"5 < 6 & \"x\"", "5 &lt; 6 &amp; &quot;x&quot;"},
        {"it's", "it&apos;s"},
        {"<b>", "&lt;b&gt;"},
        {"plain text\nwith\ttabs and \xC3\xBCml\xC3\xA4uts", "plain text\nwith\ttabs and \xC3\xBCml\xC3\xA4uts"},
        {"", ""},
        {"&amp;", "&amp;amp;"},  // an entity already there is escaped again
        {"&&\"\"''<<>>", "&amp;&amp;&quot;&quot;&apos;&apos;&lt;&lt;&gt;&gt;"},
    };
    for (const auto& c : cases) EXPECT_EQ(htmlEscaped(c.text), c.expected) << c.text;
}

TEST(UrlDecoded, KeepsUrlsAndDecodesOtherTexts) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        // parses as a URL reference: escapes stay
        {"a%20b", "a%20b"},
        {"kitlistpro://openpacklist?Trip%20to%20Rome", "kitlistpro://openpacklist?Trip%20to%20Rome"},
        {"https://user:pw@example.com:8080/p/a;x=1?q=a/b?c#frag/x?",
         "https://user:pw@example.com:8080/p/a;x=1?q=a/b?c#frag/x?"},
        {"http://[::1]:80/%C3%A4", "http://[::1]:80/%C3%A4"},
        {"file:///tmp/My%20List.kit3", "file:///tmp/My%20List.kit3"},
        {"", ""},
        // does not parse: escapes decoded
        {"a b%20c", "a b c"},
        {"kitlistpro://openpacklist?Trip to%20Rome", "kitlistpro://openpacklist?Trip to Rome"},
        {"K\xC3\xBC"
         "che%20und%20Bad",
         "K\xC3\xBC"
         "che und Bad"},  // non-ASCII is not allowed in a URL
        {"a b%C3%A4", "a b\xC3\xA4"},
        {"x://h/p#a#b%21", "x://h/p#a#b!"},          // a second '#'
        {"http://host:8o/%41", "http://host:8o/A"},  // a port that is no number
        {"1abc:x%41", "1abc:xA"},                    // no scheme, yet a colon in the first segment
        {"http://[::1/%41", "http://[::1/A"},        // unclosed IP literal
        {"a{b}%41", "a{b}A"},
        {"a\"b\"%41", "a\"b\"A"},
        // neither parses nor decodes: unchanged
        {"a b%ZZ", "a b%ZZ"},
        {"a b%", "a b%"},
        {"a b%2", "a b%2"},
        {"a b%C3", "a b%C3"},  // not valid UTF-8 once decoded
        {"a b%FF%FE", "a b%FF%FE"},
        {"a b%C0%AF", "a b%C0%AF"},        // overlong form of '/'
        {"a b%ED%A0%80", "a b%ED%A0%80"},  // a surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(urlDecoded(c.text), c.expected) << c.text;
}

}  // namespace
