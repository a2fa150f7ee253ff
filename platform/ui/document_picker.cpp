/*
 * Turns the host's pick into file URLs for the delegate, judging files by their extension.
 * userPick() checks the whole selection before it copies or dismisses, so one unacceptable path
 * refuses the pick with no copy made and the picker still up. Import mode sends each file through
 * importCopy(); open mode passes on the absolute path. A successful pick and a cancel both dismiss
 * the picker before the delegate hears of it.
 */
#include "platform/ui/document_picker.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/runtime/log.h"
#include "platform/runtime/paths.h"

namespace plat::ui {

namespace fs = std::filesystem;

namespace {
// "Photo.JPG" gives "jpg", the form in which ContentType lists its extensions; no extension gives
// an empty string.
std::string lowerExtension(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// A copy of `source` in the app's inbox under the same name, or the name with " 2", " 3" ... added.
std::optional<fs::path> importCopy(const fs::path& source) {
    std::error_code ec;
    fs::path inbox = rt::paths::tmp() / "Inbox";
    fs::create_directories(inbox, ec);
    // Only the last extension is split off, so the number goes before it: "notes.txt" becomes
    // "notes 2.txt", and "a.tar.gz" becomes "a.tar 2.gz".
    fs::path stem = source.stem(), ext = source.extension();
    fs::path target = inbox / source.filename();
    for (int n = 2; fs::exists(target, ec); ++n)
        target = inbox / (stem.string() + " " + std::to_string(n) + ext.string());
    // Without options copy_file() does not overwrite: a target that appeared since the loop's
    // check makes it fail.
    if (!fs::copy_file(source, target, ec) || ec) {
        APPLOG_ERROR("ui: document picker could not copy {}: {}", source.string(), ec.message());
        return std::nullopt;
    }
    return target;
}
}  // namespace

ContentType ContentType::image() { return {"public.image", {"png", "jpg", "jpeg", "heic", "gif", "tiff", "bmp"}}; }
ContentType ContentType::png() { return {"public.png", {"png"}}; }
ContentType ContentType::jpeg() { return {"public.jpeg", {"jpg", "jpeg"}}; }
ContentType ContentType::data() { return {"public.data", {}}; }
ContentType ContentType::content() { return {"public.content", {}}; }

ContentType ContentType::forExtension(const std::string& extension) {
    // The "x." makes a file name of the bare extension so that lowerExtension() can parse it:
    // "PNG" becomes "x.PNG", then "png".
    std::string ext = lowerExtension("x." + extension);
    return {ext + " file", {ext}};
}

bool ContentType::matches(const std::string& path) const {
    if (extensions.empty()) return true;
    std::string ext = lowerExtension(path);
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

DocumentPickerController::DocumentPickerController(std::vector<ContentType> contentTypes, DocumentPickerMode mode)
    : types_(std::move(contentTypes)), mode_(mode) {}

bool DocumentPickerController::accepts(const std::string& path) const {
    // An empty type list accepts nothing, unlike a type with an empty extension list, which
    // accepts every file.
    return std::any_of(types_.begin(), types_.end(), [&](const ContentType& t) { return t.matches(path); });
}

bool DocumentPickerController::userPick(const std::vector<std::string>& paths) {
    if (paths.empty() || (paths.size() > 1 && !multiple_)) return false;
    std::error_code ec;
    for (auto& p : paths)
        if (!fs::is_regular_file(p, ec) || !accepts(p)) return false;
    std::vector<Url> urls;
    for (auto& p : paths) {
        fs::path chosen = fs::absolute(p, ec);
        if (mode_ == DocumentPickerMode::import) {
            auto copy = importCopy(chosen);
            if (!copy) return false;
            chosen = *copy;
        }
        urls.push_back(Url::fileUrl(chosen.string()));
    }
    // Kept in scope to the end, as the picker is still used after dismiss().
    auto me = selfController();
    dismiss(true);
    if (auto d = delegate()) d->documentPickerDidPick(*this, urls);
    return true;
}

bool DocumentPickerController::userCancel() {
    auto me = selfController();
    dismiss(true);
    if (auto d = delegate()) d->documentPickerWasCancelled(*this);
    return true;
}

}  // namespace plat::ui
