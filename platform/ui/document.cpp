/*
 * Loads a document's file in two hops: open() queues the read on the global queue, and the worker
 * posts the bytes to the main queue, where loadFromContents() decides whether the state becomes
 * normal. A process-wide count of reads, guarded by one mutex, lets waitForPendingReads() block
 * until the workers have handed over. That wait ends once an answer is posted, not once it has
 * run, so the main queue must still be drained to see the result.
 */
#include "platform/ui/document.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/runtime/global_queue.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/document_picker.h"

namespace plat::ui {

namespace {
struct Reads {
    std::mutex mutex;
    std::condition_variable idle;
    int inFlight = 0;
};

Reads& reads() {
    static Reads r;
    return r;
}

// The extension is compared in lower case: "a.PNG" gives "public.png", "a.txt" gives "txt file". A
// name ending in a bare dot has the extension ".", which counts as none.
std::optional<std::string> typeFor(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (ext.size() < 2) return std::nullopt;
    ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& known : {ContentType::png(), ContentType::jpeg()})
        if (std::find(known.extensions.begin(), known.extensions.end(), ext) != known.extensions.end())
            return known.identifier;
    return ContentType::forExtension(ext).identifier;
}

// The whole file, or none when it cannot be read or is larger than `limit`.
std::optional<std::string> readFile(const std::string& path, std::uintmax_t limit, std::string& error) {
    // The error_code overloads report failure through `ec` instead of throwing on the worker.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "not a readable file";
        return std::nullopt;
    }
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size > limit) {
        error = ec ? ec.message() : "the file is too large";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the file";
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // A short read, say 60 bytes where file_size() said 100, is refused rather than passed on as a
    // partial document.
    if (static_cast<std::uintmax_t>(in.gcount()) != size) {
        error = "the file changed while it was read";
        return std::nullopt;
    }
    return bytes;
}
}  // namespace

Document::Document(Url fileUrl) : url_(std::move(fileUrl)), type_(typeFor(url_.path())) {}

void Document::open(std::function<void(bool)> completion) {
    // Needs a shared_ptr to own the document already; otherwise shared_from_this() throws.
    auto self = shared_from_this();
    if (state_ == DocumentState::normal) {
        if (completion) rt::MainQueue::shared().async([completion = std::move(completion)] { completion(true); });
        return;
    }
    {
        // Counted before the task is queued, so a wait that starts right after open() cannot find
        // zero while the worker has yet to run.
        std::lock_guard lock(reads().mutex);
        ++reads().inFlight;
    }
    // Counted until the read's answer is on the main queue (or the task was dropped at shutdown).
    std::shared_ptr<void> token(nullptr, [](void*) {
        // Runs when the last copy of the token goes; shared_ptr calls its deleter even for a null
        // pointer.
        std::lock_guard lock(reads().mutex);
        --reads().inFlight;
        reads().idle.notify_all();
    });
    // Any other URL becomes an empty path, which the worker reports as a failure through the same
    // completion.
    std::string path = url_.isFileUrl() ? url_.path() : std::string();
    rt::GlobalQueue::shared().async([self, path, completion = std::move(completion), token]() mutable {
        auto error = std::make_shared<std::string>();
        auto bytes = path.empty() ? std::nullopt : readFile(path, kMaxContentBytes, *error);
        if (path.empty()) *error = "not a file URL";
        // The document moves on to the main thread: the worker must not hold it after the answer, or
        // it could be destroyed here, off the main thread and after its opener let it go.
        rt::MainQueue::shared().postFromAnyThread(
            [self = std::move(self), bytes = std::move(bytes), error, completion = std::move(completion)]() mutable {
                bool ok = false;
                if (bytes) {
                    ok = self->loadFromContents(*bytes, self->type_, *error);
                    if (ok) self->state_ = DocumentState::normal;
                }
                if (!ok) APPLOG_WARN("ui: document {} not opened: {}", self->url_.absoluteString(), *error);
                if (completion) completion(ok);
            });
    });
}

void Document::close(std::function<void(bool)> completion) {
    // The state changes at once; only the completion waits for the main queue.
    state_ = DocumentState::closed;
    auto self = shared_from_this();
    rt::MainQueue::shared().async([self, completion = std::move(completion)] {
        if (completion) completion(true);
    });
}

void Document::waitForPendingReads() {
    std::unique_lock lock(reads().mutex);
    // Waiting releases the mutex, so the token's deleter can take it and count down. The predicate
    // covers a count that is already zero and spurious wakeups.
    reads().idle.wait(lock, [] { return reads().inFlight == 0; });
}

}  // namespace plat::ui
