#pragma once
// The lists overview, the app's start screen: every saved list, with sorting, reordering, deleting,
// copying and opening, and the toolbar's new-list menu: an empty list, a copy of a chosen list, a
// merge of marked lists, a list file picked from the user's files or from the file-hosting service.
// Each time it is about to appear it removes the saved lists that hold nothing worth keeping; it
// reloads when the store becomes ready and when a list changed outside a screen.
// Each time it has appeared it runs the first-start sequence: the welcome pages (once per
// installation), then, while the shipped inventory was never loaded, the question whether to load it
// when the user's data were found in the cloud, and the loading behind a progress display with touches
// ignored; then its start checks: the cloud, the takeover offer, and the list to open or copy that
// the shell left in autoOpenListUuid or autoCopyListUuid. A link that arrives while the inventory
// loads waits until it is loaded (only the latest). Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base_screens/shell_services.h"
#include "lists/copy_existing_list_view_controller.h"
#include "lists/dropbox_list_chooser.h"
#include "lists/merge_lists_view_controller.h"
#include "lists/packlists_base_view_controller.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/document_picker.h"

// Standard user defaults: true once the welcome pages were shown (written when they are presented).
inline constexpr const char* KITWelcomeScreenShownKey = "KITWelcomeScreenShown";
// Cloud key-value store: true once this user's data were stored in the cloud from some device.
inline constexpr const char* KITICloudDataStoredKey = "iCloudDataStored";

class KITPacklistsViewController : public KITPacklistsBaseViewController,
                                   public KITListsOverviewScreen,
                                   public KITCopyExistingListViewControllerDelegate,
                                   public KITMergeListsViewControllerDelegate,
                                   public KITChoosePackListFromDropboxViewControllerDelegate,
                                   public plat::ui::DocumentPickerDelegate {
public:
    using Data = std::vector<std::uint8_t>;

    // Seconds between two looks whether the new-list sheet has gone.
    static constexpr double kPresentedRetryDelay = 0.1;
    // Seconds between two looks whether the welcome pages or the cloud question can be presented.
    static constexpr double kWelcomeRetryDelay = 0.3;
    // Seconds between two looks whether the inventory question can be asked.
    static constexpr double kInventoryQuestionRetryDelay = 0.5;
    // A picked file larger than this is not read.
    static constexpr std::size_t kMaxPickedFileSize = std::size_t{256} << 20;
    // The question whether to load the shipped inventory although other computers' data were found in the
    // sync folder.
    static constexpr const char* kCloudDataTitleKey = "TXT_SYNC_DATA_FOUND_TITLE";
    static constexpr const char* kCloudDataMessageKey = "TXT_SYNC_DATA_FOUND_MESSAGE";
    // What a picked file holds, told by its name as a received file's is (receivedFileKind): a name
    // ending in "kiti" in any case holds a list's photos, one ending in "kitl" every list, any other
    // one list (the list inside tells whether it is the inventory's).
    enum class PickedFileKind { listImages, allLists, oneList };
    static PickedFileKind pickedFileKind(const std::string& path);

    // The latest link received while the shipped inventory was loading; handled once it is loaded.
    std::optional<std::string> delayedHandleUrl;

    bool showsSortButton() const override { return true; }
    bool allowsDeleting() const override { return true; }
    bool allowsCopying() const override { return true; }
    bool showsDisclosureIndicator() const override { return true; }
    bool showsRevealMenu() const override { return true; }

    // Made on first use: the flexible space, the plus button (compact width) and the titled button
    // (regular width); both buttons show the new-list menu.
    std::shared_ptr<plat::ui::BarButtonItem> flexItem();
    std::shared_ptr<plat::ui::BarButtonItem> addItem();
    std::shared_ptr<plat::ui::BarButtonItem> newListItem();
    // The new-list button of the current width class.
    std::shared_ptr<plat::ui::BarButtonItem> currentNewListItem();
    virtual void updateToolbarItems();

    // Opens the saved list named by autoOpenListUuid; clears it in every case.
    virtual void openAutoList();
    // Copies the saved list named by autoCopyListUuid, announces and opens the copy; clears the request.
    void openCopyList() override;
    // The new-list menu, anchored at the toolbar's new-list button: an empty list; a copy (from one
    // list); a merge (from two); a file; the file-hosting chooser (while an account is linked).
    virtual void addButtonPressed();
    // Once nothing is presented any more (the menu may still be going away): a new, unsaved list, opened.
    virtual void createEmptyList();
    // Once the menu has gone: the copy chooser or the merge screen as a form sheet, this screen its delegate.
    virtual void showCopyExistingListScreen();
    virtual void showMergeListsScreen();
    // The chosen list's copy with its amounts, saved and announced; the sheet closes and the copy opens.
    // Without a copy the sheet stays.
    void copyExistingListViewControllerDidChooseList(const HolidayListPtr& list) override;
    // The sheet closes and the merged list opens.
    void mergeListsViewControllerDidMergeLists(const HolidayListPtr& list) override;
    // Once the menu has gone: the document picker for list, list-photos and all-lists files, one file,
    // opened where it is.
    virtual void showDocumentPicker();
    // Once the menu has gone: without a network the alert that says so, else the file-hosting chooser
    // as a form sheet, this screen its delegate (no chooser installed: nothing).
    virtual void showDropboxListChooser();
    // The chooser imported a list: the sheet closes, the list opens, the lists are announced.
    void choosePackListFromDropboxViewControllerDidChooseList(const HolidayListPtr& list) override;
    // Imports the first picked file (at most kMaxPickedFileSize) by its kind: one list goes to
    // importPickedListFile; the others are read off the main thread under the activity display, then
    // go to their questions. A file that cannot be read or decoded changes nothing and is said.
    void documentPickerDidPick(plat::ui::DocumentPickerController& picker,
                               const std::vector<plat::ui::Url>& urls) override;
    // Reads and parses the list file off the main thread under the activity display; the main thread
    // reads the list into the store, saves, announces and opens it. A file whose list is the
    // inventory's, whatever its name, asks first (confirmInventoryListImport) and leaves only its
    // items. Returns at once.
    void importPickedListFile(const std::string& path);
    // Asks, once nothing is presented any more, whether to add the inventory file's items to the
    // inventory; yes runs `import` under the activity display (the items are read in without a list
    // of their own), no leaves the store as it was.
    virtual void confirmInventoryListImport(std::function<void()> import);

    // --- First start ---
    // Presents the welcome pages unless they were shown before; true when they were due.
    virtual bool showWelcomeScreensIfNeeded();
    // Presents the pages once nothing else is presented, and records that they were shown.
    virtual void presentWelcomeScreens(const std::shared_ptr<plat::ui::ViewController>& pages);
    // The pages' finish and skip: they close, then the first-start checks run.
    void closeWelcomeScreens();
    // While the shipped inventory was never loaded: loads it, after asking when the user's data were
    // found in the cloud; otherwise the start checks.
    virtual void checkFirstStart();
    // Starts the loader (when needed) behind the progress display, touches ignored until it ends.
    virtual void beginDataInitialization();
    // The user declined the shipped inventory: the data work ends without it; the start checks run.
    void skipDataInitialization();
    // The loader ended: the table reloads, the display and the ignoring of touches end, a link held
    // back is handled, the start checks run.
    virtual void onSettingsInitialized(const plat::rt::Notification& notification);
    // The cloud, the takeover offer, then the pending uuid requests: open, then copy.
    virtual void continueStartChecks();
    // Holds the link back while the shipped inventory loads; otherwise hands it to the link helper.
    void handleURL(const std::string& url) override;
    // Deletes the saved lists without user content that no pack screen shows; saves and reloads only
    // when one went.
    virtual void cleanUpEmptyLists();

    void openPackList(const HolidayListPtr& list) override { KITPacklistsBaseViewController::openPackList(list); }

    virtual void onCoreDataStoreReady(const plat::rt::Notification& notification);
    virtual void onPacklistDataChanged(const plat::rt::Notification& notification);
    virtual void onFreeToProImportFinished(const plat::rt::Notification& notification);

    // --- Screen ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void traitCollectionDidChange(const plat::ui::TraitCollection& previous) override;
    const char* className() const override { return "KITPacklistsViewController"; }

private:
    std::shared_ptr<KITPacklistsViewController> me();
    // The lists that the pack screens in this screen's window show.
    std::set<const HolidayList*> listsShownInPackScreens();
    void announceListsChanged();
    // Presents the screen in a navigation controller as a form sheet.
    void presentAsFormSheet(const std::shared_ptr<plat::ui::ViewController>& screen);
    // A form sheet over a regular width leaves the table visible without a new appearance: it reloads
    // before the sheet closes so the new list is there at once.
    void reloadBehindFormSheet();
    // Closes the sheet, then opens the list.
    void dismissAndOpen(const HolidayListPtr& list);
    // The cloud-data question, once nothing else is presented.
    void presentCloudDataQuestion();
    // Reads a picked file; none (after the diagnostic print) when it cannot be read or is too large.
    static std::optional<Data> readPickedFile(const std::string& path);

    std::shared_ptr<plat::ui::BarButtonItem> flexItem_, addItem_, newListItem_;
    // From the start of a load this screen began until its end: the progress display shows, touches
    // are ignored and the end is awaited, also while the screen is covered.
    bool awaitingDataInitialization_ = false;
};
