#pragma once
// A document backed by a file: opening reads the file on the global queue and hands its bytes to
// loadFromContents() on the main thread; closing finishes on the main queue. Subclasses decide what the
// bytes mean. Opening and closing report through completions on the main queue; the host's settle()
// waits for reads in flight, so tests see their results without sleeping.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/url.h"

namespace plat::ui {

enum class DocumentState { closed, normal };

class Document : public std::enable_shared_from_this<Document> {
public:
    // Files larger than this are not read: opening fails.
    static constexpr std::uintmax_t kMaxContentBytes = 256ull * 1024 * 1024;

    explicit Document(Url fileUrl);
    virtual ~Document() = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const Url& fileUrl() const { return url_; }
    // The type identifier told by the file name's extension ("public.png", "public.jpeg", "<ext> file");
    // none without an extension.
    const std::optional<std::string>& fileType() const { return type_; }
    DocumentState documentState() const { return state_; }

    // Reads the file off the main thread, then runs loadFromContents() and the completion (success or
    // not) on the main queue. The document keeps itself alive until then. Opening an open document
    // answers true at once (on the main queue).
    void open(std::function<void(bool success)> completion = {});
    // Closes the document; the completion runs on the main queue. The app's documents are read only,
    // so nothing is written.
    void close(std::function<void(bool success)> completion = {});

    // The file's bytes and its type; false (with `error`) refuses them and the opening fails.
    virtual bool loadFromContents(const std::string& contents, const std::optional<std::string>& typeName,
                                  std::string& error) = 0;
    // What saving would write.
    virtual std::string contentsForType(const std::optional<std::string>& typeName) const = 0;

    // Blocks until no document read is in flight (the host's settle() uses it in tests).
    static void waitForPendingReads();

private:
    Url url_;
    std::optional<std::string> type_;
    DocumentState state_ = DocumentState::closed;
};

}  // namespace plat::ui
