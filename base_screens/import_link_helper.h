#pragma once
// The object each base screen owns to turn a received link or file into an import. The screen
// registers it for KitlistURLReceived while it is visible; it never registers itself. The dispatcher
// that imports lives higher up: it installs its subclass through setFactory() at start-up.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat::rt {
struct Notification;
}
namespace plat::ui {
class ViewController;
}

// What a file picked or received holds, told by the ending of its name without regard to case, so
// that every route judges a file alike: "kit" or "kit3" one list (the inventory's too: the list inside
// tells), "kiti" the photos of a list's items, "kitl" every list, "csv" a table of items.
enum class KITReceivedFileKind { listFile, listImages, allLists, itemTable, other };
KITReceivedFileKind receivedFileKind(std::string_view path);

// Implemented by the screens that own a helper.
class KITImportLinkHelperDelegate {
public:
    virtual ~KITImportLinkHelperDelegate() = default;
    // A link or file path to act on.
    virtual void handleURL(const std::string& url) = 0;
    // The list named by the query of an "openpacklist?" link.
    virtual void openPacklistNamed(const std::string& name) = 0;
    // A list file or a lists archive was imported.
    virtual void postNewKitlistLinkReceived() = 0;
    // List images were imported.
    virtual void postNewKitlistPacklistImagesReceived() = 0;
};

class KITImportLinkHelper : public std::enable_shared_from_this<KITImportLinkHelper> {
public:
    using Factory = std::function<std::shared_ptr<KITImportLinkHelper>()>;

    // A new helper without delegate: the installed factory's, else this plain one.
    static std::shared_ptr<KITImportLinkHelper> make();
    // Installs the factory make() uses (none: the plain helper again).
    static void setFactory(Factory factory);
    static bool hasFactory();

    KITImportLinkHelper() = default;
    virtual ~KITImportLinkHelper() = default;
    KITImportLinkHelper(const KITImportLinkHelper&) = delete;
    KITImportLinkHelper& operator=(const KITImportLinkHelper&) = delete;

    std::weak_ptr<KITImportLinkHelperDelegate> delegate;

    // Observer of KitlistURLReceived: hands the text under "url" to the delegate's handleURL, then
    // clears the parked "Kitlist-URL" from the standard user defaults.
    void onURLReceived(const plat::rt::Notification& notification);
    // Dispatches a link or file path. The plain helper, which start-up replaces, reports the link as
    // reaching no installed dispatcher (platform/runtime/service_check.h) and drops it.
    virtual void handleURL(const std::string& url);
    // The contents of a list-photos file: asks whether to import the photos; after an import the
    // delegate (when still there) hears postNewKitlistPacklistImagesReceived.
    static void confirmImportListImages(const std::vector<std::uint8_t>& data,
                                        const std::weak_ptr<KITImportLinkHelperDelegate>& delegate);
    // Gives the photos of a list-photos file to the items, inflated and read off the main thread under
    // the activity display; a file that is no photos archive is said. Then the delegate (when still
    // there) hears postNewKitlistPacklistImagesReceived. Returns at once.
    static void restoreListImagesTask(std::vector<std::uint8_t> data,
                                      const std::weak_ptr<KITImportLinkHelperDelegate>& delegate);
    // The contents of an all-lists file: asks whether to import every list, then starts the import.
    static void confirmImportLists(const std::vector<std::uint8_t>& data,
                                   const std::weak_ptr<KITImportLinkHelperDelegate>& delegate);
    // Imports every list of an all-lists file, with the progress on the delegate's screen; once it has
    // ended the delegate (when still there) hears postNewKitlistLinkReceived. Returns at once.
    static void startListsImportTask(const std::vector<std::uint8_t>& data,
                                     const std::weak_ptr<KITImportLinkHelperDelegate>& delegate);
    // Seconds between two looks whether a question can be shown.
    static constexpr double kQuestionRetryDelay = 0.3;
    // Shows a question of this helper on what the front screen presents, or on the front screen
    // itself, once nothing is on its way in or out; without a front screen nothing is shown.
    static void presentQuestion(const std::shared_ptr<plat::ui::ViewController>& alert);
    // Names the object in log lines.
    std::string description() const;
};
