#pragma once
// Queries, creation and deletion of categories. Every operation runs on the caller's thread, in the
// given context or the default one, and never saves: the caller saves. A failing fetch prints one
// line and gives an empty result. Name sorts and look-ups use the content language's name attribute
// as stored, without falling back to another language.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/kit_category.h"
#include "platform/store/context.h"

class CategoryDAO {
public:
    using ContextPtr = plat::store::ContextPtr;

    // Saved, not hidden; by sortOrder, then by name ignoring case.
    static std::vector<KITCategoryPtr> fetchVisibleCategories(ContextPtr context = nullptr);
    // Saved, not hidden; by name ignoring case.
    static std::vector<KITCategoryPtr> fetchVisibleCategoriesByName(ContextPtr context = nullptr);
    // Saved, hidden ones included; by name ignoring case.
    static std::vector<KITCategoryPtr> fetchAllCategories(ContextPtr context = nullptr);
    // Saved ones whose intID is at least n, in store order.
    static std::vector<KITCategoryPtr> fetchCategoriesFromIntID(std::int64_t n, ContextPtr context = nullptr);

    // Name look-ups compare ignoring case and diacritics and take the text literally.
    static KITCategoryPtr findVisibleCategoryByLocalizedName(const std::string& name, ContextPtr context = nullptr);
    // Hidden ones included; none without a name.
    static KITCategoryPtr findCategoryByLocalizedName(const std::optional<std::string>& name,
                                                      ContextPtr context = nullptr);
    static KITCategoryPtr findCategoryByGermanName(const std::optional<std::string>& name,
                                                   ContextPtr context = nullptr);
    static KITCategoryPtr findShippedCategoryByIntID(std::int64_t n, ContextPtr context = nullptr);

    // The highest value of "intID" or "sortOrder" over every category the context sees, pending,
    // hidden and unsaved ones included; 0 without a category or a value, and when the fetch fails.
    static std::int64_t highestValue(std::string_view key, ContextPtr context = nullptr);
    // A new saved, unshipped category named in the content language only, with a new UUID and the
    // next intID and sortOrder. None for a missing or empty name (a blank is a name) or when the
    // context cannot create objects.
    static KITCategoryPtr createCategory(const std::optional<std::string>& name, ContextPtr context = nullptr);
    // createCategory with the given intID and sortOrder, for callers that count them up themselves;
    // spares finding the highest ones, two walks over every category.
    static KITCategoryPtr createNumberedCategory(const std::optional<std::string>& name, std::int64_t intID,
                                                 std::int64_t sortOrder, ContextPtr context = nullptr);

    // Deletes the category, its saved items and each storage location those items leave without a
    // saved item; nothing further. Anything but a category is ignored.
    static void deleteCategory(const plat::store::ObjectPtr& object, ContextPtr context = nullptr);

    // Saved categories holding exactly `itemCount` items, all of them saved (default context).
    static std::vector<KITCategoryPtr> fetchUnusedCategories(std::int64_t itemCount);
    // Deletes the saved categories without any item (default context).
    static void deleteUnusedCategories();
};
