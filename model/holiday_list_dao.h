#pragma once
// Queries, creation, discarding and deletion of packing lists. Every operation runs on the caller's
// thread, in the given context or the default one; only discardList saves. A failing fetch prints
// one line and gives an empty result. Saved lists have shouldBeSaved 1; the queries see no other,
// except lowestSortOrder and the direct look-up by object URI.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/holiday_list.h"
#include "platform/store/context.h"
#include "platform/store/predicate.h"

// The name of the transient list that stands for the whole inventory in archives and uploads.
inline constexpr const char* kInventoryListName = "-=-!InventoryList!-=-";

class HolidayListDAO {
public:
    using ContextPtr = plat::store::ContextPtr;
    using SortDescriptor = plat::store::SortDescriptor;

    // The saved lists in the given order.
    static std::vector<HolidayListPtr> fetchLists(const std::vector<SortDescriptor>& sortDescriptors,
                                                  ContextPtr context = nullptr);
    // The saved lists by sortOrder, then by name ignoring case.
    static std::vector<HolidayListPtr> fetchAllLists(ContextPtr context = nullptr);
    // The saved lists of the default context in the order the user chose in the settings: own order,
    // name, start date (latest first) or last edit (newest first).
    static std::vector<HolidayListPtr> fetchListsInUserOrder();

    // The sortOrder of the first list by sortOrder among all lists the context sees, discarded and
    // pending ones included; 0 without a list, when that list has none, or when the fetch fails.
    static double lowestSortOrder(ContextPtr context = nullptr);

    // A new list that sorts before every other: new uuid, creation and edit date now, plan mode.
    // shouldBeSaved stays as the model gives it (0) until a screen marks the list edited. Not saved.
    // None when the context cannot create objects.
    static HolidayListPtr createList(ContextPtr context = nullptr);
    // A transient list named kInventoryListName that plans every visible item, in the default
    // context, for an export; none when there is no visible item. The caller deletes it afterwards.
    static HolidayListPtr createInventoryList();

    // Removes the list's pending reminder and deletes it in its own context; anything but a list is
    // left alone. Not saved.
    static void deleteList(const plat::store::ObjectPtr& object);
    // Marks the list as no longer saved, saves the default context to the store, removes the list's
    // pending reminder and has the widget drop it. The list stays in the store.
    static void discardList(const HolidayListPtr& list);

    // The list the object URI names in the default context, discarded or not; when the direct look-up
    // fails, the saved list whose URI is exactly that text; none otherwise.
    static HolidayListPtr findListByObjectURI(std::string_view uri);
    // The saved lists with that name ignoring case and diacritics; empty without a name.
    static std::vector<HolidayListPtr> findListByName(const std::optional<std::string>& name,
                                                      ContextPtr context = nullptr);
    // The first saved list with that uuid ignoring case and diacritics; none without a uuid.
    static HolidayListPtr findListByUuid(const std::optional<std::string>& uuid, ContextPtr context = nullptr);
};
