/*
 * Finds, creates and deletes item categories in the store. The queries combine the shared
 * conditions saved() and visible() with their own, settle the context through contextOrDefault and
 * report a failed fetch by printing it and returning an empty result. Creation inserts a category
 * and fills in its fields without calling a save itself. Deletion and the search for unused
 * categories go through kit_dao routines that are told which entity and relationship to work on.
 */
#include "model/category_dao.h"

#include <memory>

#include "foundation/language_manager.h"
#include "model/dao_support.h"
#include "model/kit_storage_location_dao.h"
#include "platform/store/predicate.h"

namespace {

using plat::store::ContextPtr;
using plat::store::FetchRequest;
using plat::store::Key;
using plat::store::Predicate;
using plat::store::SortDescriptor;

FetchRequest categories(Predicate predicate, std::vector<SortDescriptor> sorts = {}, std::size_t limit = 0) {
    FetchRequest request(KITCategory::kEntityName);
    request.predicate = std::move(predicate);
    request.sortDescriptors = std::move(sorts);
    request.fetchLimit = limit;
    return request;
}

// The key is asked for on each call, so a request built after a change of language sorts by the
// new language's name.
SortDescriptor byName() { return SortDescriptor::caseInsensitiveBy(kit_dao::contentLanguageNameKey()); }

// A caller can't tell a failed fetch from one that found nothing: both give an empty vector.
std::vector<KITCategoryPtr> fetchList(const FetchRequest& request, ContextPtr context) {
    context = kit_dao::contextOrDefault(std::move(context));
    std::string error;
    auto found = context->fetchAs<KITCategory>(request, &error);
    if (!error.empty()) {
        kit_dao::printSomethingWentWrong();
        return {};
    }
    return found;
}

// Fetches at most one category and sets no sort order, so when several match, callers can't rely
// on which one they get. Null means no match or a failed fetch.
KITCategoryPtr fetchFirst(Predicate predicate, ContextPtr context) {
    context = kit_dao::contextOrDefault(std::move(context));
    std::string error;
    auto found = context->fetchAs<KITCategory>(categories(std::move(predicate), {}, 1), &error);
    if (!error.empty()) {
        kit_dao::printResultError(error);
        return nullptr;
    }
    return found.empty() ? nullptr : found.front();
}

// The base condition of the queries here: a category without this flag stays out of their results,
// hidden or not.
Predicate saved() { return Key("shouldBeSaved") == 1; }
Predicate visible() { return saved() && Key("hidden") == 0; }

// Sets one of the three language names and leaves the others alone. The look-ups by localized name
// find the category only if contentLanguageNameKey() names the same field.
void setContentLanguageName(KITCategory& category, const std::string& name) {
    switch (KITLanguageManager::shared().currentLanguage) {
        case KITLanguage::german: category.setGermanName(name); return;
        case KITLanguage::turkish: category.setTurkishName(name); return;
        case KITLanguage::english: break;
    }
    category.setEnglishName(name);
}

}  // namespace

// The user's order comes first; the name only decides between categories with equal sortOrder.
std::vector<KITCategoryPtr> CategoryDAO::fetchVisibleCategories(ContextPtr context) {
    return fetchList(categories(visible(), {SortDescriptor::by("sortOrder"), byName()}), std::move(context));
}

std::vector<KITCategoryPtr> CategoryDAO::fetchVisibleCategoriesByName(ContextPtr context) {
    return fetchList(categories(visible(), {byName()}), std::move(context));
}

// Includes hidden categories, unlike the two fetches above.
std::vector<KITCategoryPtr> CategoryDAO::fetchAllCategories(ContextPtr context) {
    return fetchList(categories(saved(), {byName()}), std::move(context));
}

// The bound is inclusive: for n = 5, categories numbered 5 and 6 are returned and 4 is not. The
// result has no set order.
std::vector<KITCategoryPtr> CategoryDAO::fetchCategoriesFromIntID(std::int64_t n, ContextPtr context) {
    context = kit_dao::contextOrDefault(std::move(context));
    std::string error;
    auto found = context->fetchAs<KITCategory>(categories(saved() && Key("intID") >= n), &error);
    if (!error.empty()) {
        kit_dao::printResultError(error);
        return {};
    }
    return found;
}

// Case and accents don't count, so "cafe" matches "CAFÉ". Hidden categories are passed over;
// findCategoryByLocalizedName returns them too.
KITCategoryPtr CategoryDAO::findVisibleCategoryByLocalizedName(const std::string& name, ContextPtr context) {
    return fetchFirst(visible() && Key(kit_dao::contentLanguageNameKey()).equalsIgnoringCaseAndDiacritics(name),
                      std::move(context));
}

KITCategoryPtr CategoryDAO::findCategoryByLocalizedName(const std::optional<std::string>& name, ContextPtr context) {
    if (!name) return nullptr;
    return fetchFirst(saved() && Key(kit_dao::contentLanguageNameKey()).equalsIgnoringCaseAndDiacritics(*name),
                      std::move(context));
}

// Compares the German name whatever the current language is.
KITCategoryPtr CategoryDAO::findCategoryByGermanName(const std::optional<std::string>& name, ContextPtr context) {
    if (!name) return nullptr;
    return fetchFirst(saved() && Key("germanName").equalsIgnoringCaseAndDiacritics(*name), std::move(context));
}

// The shipped condition matters because categories made by createNumberedCategory are marked as
// not shipped; one with the same intID is not returned here.
KITCategoryPtr CategoryDAO::findShippedCategoryByIntID(std::int64_t n, ContextPtr context) {
    return fetchFirst(Key("shipped") == 1 && saved() && Key("intID") == n, std::move(context));
}

std::int64_t CategoryDAO::highestValue(std::string_view key, ContextPtr context) {
    return kit_dao::highestValue(KITCategory::kEntityName, key, kit_dao::contextOrDefault(std::move(context)));
}

KITCategoryPtr CategoryDAO::createCategory(const std::optional<std::string>& name, ContextPtr context) {
    if (!name || name->empty()) return nullptr;
    // Settled once, so that both numbers are worked out in the context the category is then
    // inserted into.
    context = kit_dao::contextOrDefault(std::move(context));
    // Taken before the insert; the new category holds no number yet, so the highest is the same.
    const std::int64_t intID = kit_dao::nextNumber(highestValue("intID", context));
    const std::int64_t sortOrder = kit_dao::nextNumber(highestValue("sortOrder", context));
    return createNumberedCategory(name, intID, sortOrder, context);
}

// For callers that already hold the numbers and can spare the two look-ups of createCategory. The
// numbers are stored as given, with no check for duplicates. Null means an absent or empty name,
// or a failed insert.
KITCategoryPtr CategoryDAO::createNumberedCategory(const std::optional<std::string>& name, std::int64_t intID,
                                                   std::int64_t sortOrder, ContextPtr context) {
    if (!name || name->empty()) return nullptr;
    context = kit_dao::contextOrDefault(std::move(context));
    auto category = context->insert<KITCategory>();
    if (!category) return nullptr;
    // Asked before the name is set, so the new category gets a new UUID.
    category->setUuid(category->stableIdentifier());
    setContentLanguageName(*category, *name);
    category->setShipped(false);
    // Without this flag the saved() queries, and so every find and fetch built on them, would miss
    // the new category.
    category->setShouldBeSaved(true);
    category->setIntID(intID);
    category->setSortOrder(sortOrder);
    return category;
}

void CategoryDAO::deleteCategory(const plat::store::ObjectPtr& object, ContextPtr context) {
    // Null and objects of other entities are ignored.
    if (!std::dynamic_pointer_cast<KITCategory>(object)) return;
    kit_dao::deleteGroupWithEntries(object, "category", "storageLocation",
                                    &KITStorageLocationDAO::deleteStorageLocation,
                                    kit_dao::contextOrDefault(std::move(context)));
}

std::vector<KITCategoryPtr> CategoryDAO::fetchUnusedCategories(std::int64_t itemCount) {
    std::vector<KITCategoryPtr> out;
    // The cast is unchecked and relies on the groups being of the entity named in this call.
    for (auto& group : kit_dao::groupsHoldingExactly(KITCategory::kEntityName, "category", itemCount))
        out.push_back(std::static_pointer_cast<KITCategory>(std::move(group)));
    return out;
}

void CategoryDAO::deleteUnusedCategories() {
    ContextPtr context = kit_dao::contextOrDefault(nullptr);
    // The list is complete before the first deletion, so deleting doesn't disturb the loop. A
    // count of 0 selects categories that hold no items.
    for (const KITCategoryPtr& category : fetchUnusedCategories(0)) deleteCategory(category, context);
}
