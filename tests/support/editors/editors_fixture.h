#pragma once
// The editors' tests: the screen shell of the base_screens tests (a root screen in a navigation controller
// inside the side-menu container) over a fresh store with English as the content language, and small
// makers of saved objects.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/kit_table_view.h"
#include "foundation/language_manager.h"
#include "foundation/localization.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "platform/runtime/notification_center.h"
#include "platform/store/predicate.h"
#include "platform/ui/alert_controller.h"
#include "support/base_screens/screen_test_support.h"

namespace editorstest {

class EditorsTest : public screentest::ShellTest {
protected:
    EditorsTest() {
        KITTableViewCell::registerCellClasses();
        ::testing::internal::CaptureStdout();
        helper().resetForTesting();
        helper().setupCoreDataStack();
        ::testing::internal::GetCapturedStdout();
        KITLanguageManager::setSharedForTesting(KITLanguage::english);
    }
    ~EditorsTest() override {
        KITLanguageManager::setSharedForTesting(std::nullopt);
        helper().resetForTesting();
    }

    static KITCoreDataHelper& helper() { return KITCoreDataHelper::shared(); }
    static plat::store::ContextPtr ctx() { return helper().defaultContext(); }
    static void save() { ASSERT_TRUE(helper().saveDefaultContextToPersistentStoreAndWait()); }

    // What the store's sync announces once another device's changes are merged (the tests change the
    // store themselves first), and the transitions that follow.
    void mergeFinished() {
        plat::rt::NotificationCenter::defaultCenter().post(KITCoreDataHelperMergeFinishedNotification);
        stage.host.settle();
        finishTransitions();
    }

    // Runs the main loop past every running transition (presenting, dismissing, pushing).
    void finishTransitions() { stage.host.advance(plat::ui::transition_duration::push); }

    // Shows a plain root screen in the shell; it presents what the tests open.
    std::shared_ptr<screentest::KitbagProbe> showRoot() {
        root = plat::ui::make<screentest::KitbagProbe>();
        showShell(root);
        finishTransitions();
        return root;
    }

    static KITCategoryPtr category(const std::string& englishName, std::int64_t intID, bool hidden = false) {
        auto c = ctx()->insert<KITCategory>();
        c->setEnglishName(englishName);
        c->setIntID(intID);
        c->setSortOrder(intID);
        c->setShouldBeSaved(true);
        c->setHidden(hidden);
        return c;
    }
    static KITStorageLocationPtr location(const std::string& name, bool saved = true) {
        auto l = ctx()->insert<KITStorageLocation>();
        l->setName(name);
        l->setShouldBeSaved(saved);
        return l;
    }
    static EntryPtr item(const std::string& englishName, const KITCategoryPtr& category,
                         const KITStorageLocationPtr& location = nullptr, bool hidden = false) {
        auto e = ctx()->insert<Entry>();
        e->setEnglishName(englishName);
        e->setCategory(category);
        e->setStorageLocation(location);
        e->setShouldBeSaved(true);
        e->setHidden(hidden);
        return e;
    }
    static HolidayListPtr list(const std::string& name, double sortOrder) {
        auto l = ctx()->insert<HolidayList>();
        l->setName(name);
        l->setSortOrder(sortOrder);
        l->setShouldBeSaved(true);
        return l;
    }
    // Plans the item in the list with an amount row of `amount` planned and `packed` packed.
    static EntryAmountPtr plan(const HolidayListPtr& list, const EntryPtr& entry, std::int64_t amount,
                               std::int64_t packed) {
        list->addSelectedEntriesObject(entry);
        auto row = ctx()->insert<EntryAmount>();
        row->setEntry(entry);
        row->setPackList(list);
        row->setAmount(amount);
        row->setAmountPacked(packed);
        if (packed >= amount) list->addPackedEntriesObject(entry);
        return row;
    }

    template <class T>
    std::vector<std::shared_ptr<T>> all() {
        return ctx()->fetchAs<T>(plat::store::FetchRequest(T::kEntityName));
    }

    // The alert or sheet on top, if any: its title and message.
    std::optional<std::string> alertTitle() {
        auto alert = stage.host.visibleAlert();
        if (!alert) return std::nullopt;
        return alert->alertTitle().value_or("");
    }
    std::optional<std::string> alertMessage() {
        auto alert = stage.host.visibleAlert();
        if (!alert) return std::nullopt;
        return alert->message().value_or("");
    }
    // Closes the one-button alert on top.
    void dismissAlert() {
        ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_OK")));
        finishTransitions();
    }

    std::shared_ptr<screentest::KitbagProbe> root;
};

}  // namespace editorstest
