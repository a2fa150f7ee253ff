#pragma once
// The takeover of the free edition's lists and inventory through the general pasteboard. One class
// holds both sides, so both editions run the same code: this edition asks, opens the free edition
// and imports what that left on the pasteboard; the free edition offers its data, writes the
// pasteboard and opens this edition. Main thread only; start-up installs it:
//
//   KITFreeToProExportManager::install(std::make_shared<KITAppFreeToProExportManager>());
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/extension_services.h"

namespace plat::ui {
class AlertController;
class ViewController;
}  // namespace plat::ui

class KITAppFreeToProExportManager : public KITFreeToProExportManager,
                                     public std::enable_shared_from_this<KITAppFreeToProExportManager> {
public:
    using Bytes = std::vector<std::uint8_t>;

    // The links the two editions open each other with.
    static constexpr const char* kExportToProLink = "kitlistfree://exportToPro";
    static constexpr const char* kImportFromFreeLink = "kitlistpro://importFromFree";
    // Standard user defaults: the takeover is done (or declined for good), and when to ask again.
    static constexpr const char* kExportDoneKey = "FreeToProExportDone";
    static constexpr const char* kNextAskDateKey = "KITFreeToProNextAskDate";
    // Pasteboard types: one list archive per item, and the whole inventory as the list "_all".
    static constexpr const char* kListsType = "lists";
    static constexpr const char* kRepoType = "repo";
    static constexpr const char* kInventoryListName = "_all";

    // Seconds from the progress display to the read, so that it shows before the main thread is busy.
    static constexpr double kReadDelay = 0.5;
    // Seconds between two looks whether the front screen is free for a question.
    static constexpr double kRetryDelay = 0.5;
    // "Later": seconds until the question may come back.
    static constexpr double kAskAgainDelay = 86400;
    // A link from the free edition imports without asking only this many seconds after this edition
    // opened it; any other program could send the link.
    static constexpr double kRequestedImportWindow = 600;

    bool canImportFromFreeApp() const override;
    void askForImportFromFreeApp(bool force) override;
    void startImportFromFreeApp() override;
    void offerExportToProApp() override;

    // Reads the pasteboard: every list item into the store, the last inventory item kept for the
    // inventory question. Then the message or that question.
    virtual void importFromPasteboard();
    // After the lists: the inventory question when an inventory came along, else the message for
    // `count` lists brought in.
    virtual void showImportFinishedAlert(std::int64_t count);
    // The answer "Yes" to the inventory question.
    virtual void startInventoryImport();
    // Brings the kept inventory into the store; `root` shows the progress.
    void importInventoryFromRepo(const std::shared_ptr<plat::ui::ViewController>& root);
    // The free edition's side: every list and the inventory onto the pasteboard, then this edition.
    void exportToProApp();

    bool importInProgress() const { return importInProgress_; }
    const std::optional<Bytes>& repoData() const { return repoData_; }

private:
    // HUD up, then the pasteboard read a moment later.
    void beginListsImport();
    void openFreeEdition();
    // Shown on what the root presents, or on the root, once nothing is on its way in or out.
    static void presentOnFront(const std::shared_ptr<plat::ui::AlertController>& alert);
    // Shown by the root itself once it presents nothing.
    static void presentOnRoot(const std::shared_ptr<plat::ui::AlertController>& alert);
    // Ends an import: flag off, progress gone from `root`, the overview told, the takeover marked done.
    void finishImport(const std::shared_ptr<plat::ui::ViewController>& root);

    bool importInProgress_ = false;
    std::optional<Bytes> repoData_;
    // When this edition last opened the free edition, on the main queue's clock.
    std::optional<double> freeEditionOpenedAt_;
};
