#pragma once
// The URLs the application hands around: links and file locations, kept as their absolute text.
#include <optional>
#include <string>

namespace plat::ui {

class Url {
public:
    // None when the text has no scheme ("scheme:" with a letter first).
    static std::optional<Url> fromString(const std::string& absolute);
    // "file://" followed by the percent-encoded absolute path.
    static Url fileUrl(const std::string& path);

    const std::string& absoluteString() const { return text_; }
    std::string scheme() const;
    bool isFileUrl() const;
    // The decoded path of a file URL, or of the part after "//host" for other URLs.
    std::string path() const;

    friend bool operator==(const Url&, const Url&) = default;

private:
    explicit Url(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

}  // namespace plat::ui
