#pragma once
// What text fields, text views and search bars share: keyboard settings, the edit-menu actions, views
// that come up with the keyboard, and the UTF-16 arithmetic that the should-change calls are made in.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/text.h"

namespace plat::ui {

class View;

enum class KeyboardType {
    defaultType,
    asciiCapable,
    numbersAndPunctuation,
    url,
    numberPad,
    phonePad,
    namePhonePad,
    emailAddress,
    decimalPad,
    webSearch,
    asciiCapableNumberPad
};
enum class ReturnKeyType { defaultKey, go, join, next, route, search, send, done, continueKey };
enum class KeyboardAppearance { defaultAppearance, dark, light };

// Actions of the edit menu; a text input answers which it offers.
enum class EditAction { cut, copy, paste, select, selectAll, deleteText };

// A responder that brings its own views up with the keyboard: an input view in place of the keyboard
// (a picker) and an accessory view above it (a toolbar with a Done item). While it is first responder
// they live in the window, above everything else, where taps and look-ups reach them.
class InputViewOwner {
public:
    virtual ~InputViewOwner() = default;
    virtual std::shared_ptr<View> inputView() const = 0;
    virtual std::shared_ptr<View> inputAccessoryView() const = 0;
};

namespace utf16 {

// The UTF-8 byte offset of a UTF-16 index; none when the index lies beyond the text or between the
// two halves of a surrogate pair.
std::optional<std::size_t> toUtf8Offset(const std::string& utf8, std::size_t index);
// The text with the UTF-16 `range` replaced; none when the range reaches beyond the text or cuts a
// character in two.
std::optional<std::string> replacing(const std::string& text, TextRange range, const std::string& replacement);
// The text in a UTF-16 range; none as for replacing().
std::optional<std::string> substring(const std::string& text, TextRange range);

// What a keyboard inserts with one key: a character with the marks, variation selectors and joined
// characters that belong to it (an accented letter typed as two code points, an emoji sequence, a flag).
struct Cluster {
    std::string text;
    TextRange range;  // in UTF-16 units of the whole text
};
std::vector<Cluster> clusters(const std::string& text);
// The range of the cluster that ends at `index` (what the delete key removes); empty at 0.
TextRange clusterBefore(const std::string& text, std::size_t index);

}  // namespace utf16

}  // namespace plat::ui
