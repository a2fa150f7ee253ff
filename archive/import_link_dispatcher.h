#pragma once
// The import-link helper that start-up installs for every base screen: it turns a received file path
// or "kitlistpro" link into the matching question and import.
//
//   KITImportLinkHelper::setFactory([] { return std::make_shared<KITImportLinkDispatcher>(); });
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/csv_import_manager.h"
#include "base_screens/import_link_helper.h"

class KITImportLinkDispatcher : public KITImportLinkHelper {
public:
    // Received files larger than this are not read.
    static constexpr std::uintmax_t kMaxReceivedFileBytes = std::uintmax_t{256} << 20;

    // A link: the list-opening link goes to the delegate, the list-page link is ignored, any other
    // link is unsupported. A file path: by its ending in any case (receivedFileKind), a list file
    // (".kit", ".kit3") asks and imports, the inventory's question when the list inside is the
    // inventory's; photos (".kiti") and all-lists (".kitl") files ask through the class-level
    // questions; a CSV file goes to the CSV import; any other file is refused in words. A list, photos
    // or all-lists file is read off the main thread under the activity display of the front screen
    // first: its question comes once it is read.
    void handleURL(const std::string& url) override;

    // The bytes of a received file: only an absolute path to a regular file (never through a link) of
    // at most kMaxReceivedFileBytes. None, with the reason in `error`, otherwise.
    static std::optional<std::vector<std::uint8_t>> readReceivedFile(const std::string& path, std::string* error);

private:
    // Reads and opens the list file off the main thread (under the activity display), then asks
    // whether to import the list it holds; Yes reads that list into the store, saves and announces
    // it. One that cannot be read or holds no list is said. The handler's delegate hears of the end
    // either way, when it is still there.
    void askListFile(const std::string& path);
    static void askListFileQuestion(bool inventory, std::function<void()> import, std::function<void()> declined);
};
