#pragma once
// The import-link helper that start-up installs for every base screen: it turns a received file path
// or "kitlistpro" link into the matching question and import.
//
//   KITImportLinkHelper::setFactory([] { return std::make_shared<KITImportLinkDispatcher>(); });
#include <cstdint>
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
    // link is unsupported. A file path: by its ending, a list file (".kit", ".kit3"; the inventory's
    // when its name carries the inventory marker) asks and imports, photos (".kiti") and all-lists
    // (".kitl") files ask through the class-level questions, a CSV file goes to the CSV import. A list,
    // photos or all-lists file is read off the main thread under the activity display of the front
    // screen first: its question comes once it is read.
    void handleURL(const std::string& url) override;

    // Reads the list file at `path` into the store (the inventory's pseudo list leaves only its items
    // behind), saves and announces it; then, also when it could not be read, tells the handler's
    // delegate when it is still there. The file is read and parsed off the main thread under the
    // activity display of the front screen; returns at once.
    static void importListFile(const std::string& path, const std::shared_ptr<KITImportLinkHelper>& handler);

    // The bytes of a received file: only an absolute path to a regular file (never through a link) of
    // at most kMaxReceivedFileBytes. None, with the reason in `error`, otherwise.
    static std::optional<std::vector<std::uint8_t>> readReceivedFile(const std::string& path, std::string* error);

private:
    // Reads the list file off the main thread (under the activity display), then asks whether to
    // import it; one that cannot be read is said and the delegate told.
    void askListFile(const std::string& path);
    static void askListFileQuestion(const std::string& path, const std::shared_ptr<KITImportLinkHelper>& handler);
};
