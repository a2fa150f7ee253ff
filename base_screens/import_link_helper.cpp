/*
 * Turns a received link or file into a question and, once the user agrees, into an import. A
 * notification goes through onURLReceived to the delegate, while make() hands out the helper of an
 * installed factory, or the plain one. The two confirm functions build an alert, presentQuestion
 * waits for a moment when it can be shown, and the alert's import action starts the matching task.
 * Delegates are held weakly across these waits, so a screen that has gone is simply not told of
 * the result.
 */
#include "base_screens/import_link_helper.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "base_screens/pending_url.h"
#include "foundation/localization.h"
#include "foundation/ui/alerts.h"
#include "foundation/ui/scene_root.h"
#include "model/sync_services.h"
#include "platform/coding/coding.h"
#include "platform/runtime/global_queue.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/service_check.h"
#include "platform/runtime/user_defaults.h"
#include "platform/ui/progress_display.h"
#include "platform/ui/view_controller.h"

namespace {
// Guards the function returned by installedFactory(); take it before touching that reference.
std::mutex factoryMutex;
KITImportLinkHelper::Factory& installedFactory() {
    // A function-local static is built on first use, so a factory can be installed even while
    // other static objects are still being initialised.
    static KITImportLinkHelper::Factory factory;
    return factory;
}
}  // namespace

KITReceivedFileKind receivedFileKind(std::string_view path) {
    // The endings have no dot of their own: "Weekend-images.kiti" and a bare "kitl" alike.
    auto endsWith = [path](std::string_view ending) {
        // Without this test the subtraction below would wrap around for a short path, and substr
        // would throw.
        if (path.size() < ending.size()) return false;
        const std::string_view tail = path.substr(path.size() - ending.size());
        return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
            // Only the path's letters are lowered, so an ending passed in must be lower case. The
            // cast matters because tolower is undefined for negative char values, which bytes of a
            // UTF-8 name can be.
            return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
        });
    };
    // No two endings match the same name, so the order of the tests is free: "Trip.KITI" ends in
    // "iti", not "kit", and goes on to the photos test. "kit3" needs its own test because its last
    // three letters are "it3".
    if (endsWith("kit") || endsWith("kit3")) return KITReceivedFileKind::listFile;
    if (endsWith("kiti")) return KITReceivedFileKind::listImages;
    if (endsWith("kitl")) return KITReceivedFileKind::allLists;
    if (endsWith("csv")) return KITReceivedFileKind::itemTable;
    return KITReceivedFileKind::other;
}

std::shared_ptr<KITImportLinkHelper> KITImportLinkHelper::make() {
    Factory factory;
    {
        std::lock_guard lock(factoryMutex);
        // Copied under the lock and called after it is released: the mutex is not recursive, so a
        // factory that called setFactory() or hasFactory() under it would deadlock.
        factory = installedFactory();
    }
    // A factory may return null; the plain helper is then used, so the caller gets an object
    // either way.
    if (factory)
        if (auto helper = factory()) return helper;
    return std::make_shared<KITImportLinkHelper>();
}

void KITImportLinkHelper::setFactory(Factory factory) {
    std::lock_guard lock(factoryMutex);
    installedFactory() = std::move(factory);
}

bool KITImportLinkHelper::hasFactory() {
    std::lock_guard lock(factoryMutex);
    return static_cast<bool>(installedFactory());
}

std::string KITImportLinkHelper::description() const {
    return fmt::format("<KITImportLinkHelper: {}>", static_cast<const void*>(this));
}

void KITImportLinkHelper::onURLReceived(const plat::rt::Notification& notification) {
    // The delegate may let go of this helper while it handles the link; this reference keeps the
    // object alive to the end of the method. It also means the helper must be owned by a
    // shared_ptr.
    auto keep = shared_from_this();
    const auto* url = notification.info<std::string>(PendingURL::userInfoKey);
    APPLOG_DEBUG("{} gets url notification. Link is {}", description(), url ? *url : std::string("(none)"));
    if (url)
        if (auto d = delegate.lock()) d->handleURL(*url);
    auto& defaults = plat::rt::UserDefaults::standard();
    // Runs after the delegate has returned, and also when the notification had no link or the
    // delegate is gone, so the parked link does not outlast this notification.
    if (defaults.hasObjectForKey(PendingURL::defaultsKey)) {
        defaults.removeObjectForKey(PendingURL::defaultsKey);
        defaults.synchronize();
    }
}

void KITImportLinkHelper::handleURL(const std::string& url) {
    APPLOG_DEBUG("handle url {}", url);
    plat::rt::reportMissingService("KITImportLinkHelper::setFactory");
}

void KITImportLinkHelper::presentQuestion(const std::shared_ptr<plat::ui::ViewController>& alert) {
    auto root = firstSceneRootViewController();
    // The question is dropped here, not put off: only the wait for a moving screen below tries
    // again.
    if (!root) return;
    auto presented = root->presentedViewController();
    // A file picker that handed over its file is still going away: ask once it has gone.
    if (presented && (presented->isBeingDismissed() || presented->isBeingPresented())) {
        // The closure owns the alert until it is shown. Each retry looks up the front screen
        // afresh, since it may have changed within the delay.
        plat::rt::MainQueue::shared().after(kQuestionRetryDelay, [alert] { presentQuestion(alert); });
        return;
    }
    (presented ? presented : root)->present(alert, true);
}

void KITImportLinkHelper::confirmImportListImages(const std::vector<std::uint8_t>& data,
                                                  const std::weak_ptr<KITImportLinkHelperDelegate>& delegate) {
    auto alert = KITAlertController::alertControllerWithTitle(localizedString("TXT_IMPORT_PACKLIST_IMAGES"),
                                                              localizedString("TXT_IMPORT_PACKLIST_IMAGES_INFO_TEXT"),
                                                              plat::ui::AlertStyle::alert);
    // The action holds its own copy of the bytes, so the answer may come long after the caller's
    // buffer has gone. The cancel action has no handler and so starts nothing.
    alert->addAction(plat::ui::AlertAction::create(
        localizedString("TXT_IMPORT_IMAGES"), plat::ui::AlertActionStyle::defaultStyle,
        [data, delegate](plat::ui::AlertAction&) { restoreListImagesTask(data, delegate); }));
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_NO_IMPORT_IMAGES"),
                                                   plat::ui::AlertActionStyle::cancel, nullptr));
    presentQuestion(alert);
}

void KITImportLinkHelper::restoreListImagesTask(std::vector<std::uint8_t> data,
                                                const std::weak_ptr<KITImportLinkHelperDelegate>& delegate) {
    // Inflating and reading the file run off the main thread under the activity display; the main
    // thread only gives the photos to the items.
    auto root = firstSceneRootViewController();
    // Kept for the whole task, so the activity display is removed from the view it was put on even
    // if another screen has come to the front.
    std::shared_ptr<plat::ui::View> view = root ? root->view() : nullptr;
    if (view) plat::ui::ProgressDisplay::show(view, true, "");
    struct Read {
        std::optional<plat::coding::ArchiveValue> photos;
        std::optional<KITFileRefusal> refusal;
    };
    // Shared by the two closures without a lock: the worker has finished writing before it posts
    // the block that reads.
    auto read = std::make_shared<Read>();
    plat::rt::dispatchGlobal([data = std::move(data), read, view, delegate]() mutable {
        read->photos = KITSyncManager::readListImages(data);
        // The reason is looked for only after a failed read, so a refusal implies that there are
        // no photos.
        if (!read->photos) read->refusal = KITSyncManager::listImagesRefusal(data);
        // Moving the view leaves the worker's closure without a reference, so that closure cannot
        // be the one to release a view off the main thread.
        plat::rt::MainQueue::shared().postFromAnyThread([read, view = std::move(view), delegate] {
            if (view) plat::ui::ProgressDisplay::hide(view, true);
            const std::size_t given = read->photos ? KITSyncManager::shared()->restoreReadListImages(*read->photos) : 0;
            // A readable file whose photos fit no item also gives 0, but it has no refusal and so
            // brings up no alert.
            if (given == 0 && read->refusal) {
                APPLOG_ERROR("the photos file is refused");
                showFileRefusedAlert(*read->refusal);
            }
            // Reached after a refusal too, so this call does not prove that any photo was given
            // out.
            if (auto d = delegate.lock()) d->postNewKitlistPacklistImagesReceived();
        });
    });
}

void KITImportLinkHelper::confirmImportLists(const std::vector<std::uint8_t>& data,
                                             const std::weak_ptr<KITImportLinkHelperDelegate>& delegate) {
    auto alert = KITAlertController::alertControllerWithTitle(localizedString("TXT_IMPORT_PACKLISTS"),
                                                              localizedString("TXT_IMPORT_PACKLISTS_INFO_TEXT"),
                                                              plat::ui::AlertStyle::alert);
    // As with the photos, the action owns a copy of the bytes and holds the delegate weakly.
    alert->addAction(plat::ui::AlertAction::create(
        localizedString("TXT_IMPORT_PACKLISTS"), plat::ui::AlertActionStyle::defaultStyle,
        [data, delegate](plat::ui::AlertAction&) { startListsImportTask(data, delegate); }));
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_NO_IMPORT_PACKLISTS"),
                                                   plat::ui::AlertActionStyle::cancel, nullptr));
    presentQuestion(alert);
}

void KITImportLinkHelper::startListsImportTask(const std::vector<std::uint8_t>& data,
                                               const std::weak_ptr<KITImportLinkHelperDelegate>& delegate) {
    // The screen shows the progress; the import holds it until it has ended.
    auto controller = std::dynamic_pointer_cast<plat::ui::ViewController>(delegate.lock());
    // The import begins in a later turn of the main queue, after the alert's action has returned.
    plat::rt::MainQueue::shared().async([data, delegate, controller]() mutable {
        KITSyncManager::shared()->importListsArchive(std::move(data), std::move(controller), [delegate] {
            if (auto d = delegate.lock()) d->postNewKitlistLinkReceived();
        });
    });
}
