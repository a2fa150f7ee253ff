/*
 * Renders a packing list as HTML in two passes. The first gathers the selected entries under their
 * category or storage location, sorts the groups and their items, and works out each group's
 * planned weight. The second turns the groups into table rows by appending strings. The passes
 * can't be merged: the total over the groups decides whether the table has a weight column, and
 * the header and item rows both depend on that for their cell layout.
 */
#include "sharing/list_document.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/date_utils.h"
#include "foundation/localization.h"
#include "foundation/mass_formatter.h"
#include "foundation/settings_manager.h"
#include "foundation/string_utils.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "model/shared_utils.h"
#include "platform/runtime/invariant.h"
#include "platform/text/text.h"

namespace {

using EntryPtr = std::shared_ptr<Entry>;

// One category or storage location with the items planned from it. The sort keys are copied out of
// the model object so that one comparator serves both kinds of owner. sum is in grams and is
// filled in once the items are complete.
struct Group {
    plat::store::ObjectPtr object;
    std::optional<std::string> heading;  // none: skipped
    std::string sortName;
    bool hasSortOrder = false;
    std::int64_t sortOrder = 0;
    std::string uri;
    std::vector<EntryPtr> items;
    double sum = 0;
};

// Weights here are in grams while the formatter takes kilograms, so 1500 is handed over as 1.5.
std::string massText(double grams) { return KITSharedUtils::massFormatter().stringFromKilograms(grams / 1000); }

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would be found at each position and
// the loop would not end.
std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// An entry without a name sorts and prints as an empty string.
std::string itemName(const EntryPtr& e) { return e->localizedName().value_or(""); }

// Equal names fall back to the object's URI: the unordered sets would otherwise make one list print in
// different orders from one run to the next.
bool itemBefore(const EntryPtr& a, const EntryPtr& b, const std::string& aUri, const std::string& bUri) {
    int c = plat::text::compareCaseInsensitive(itemName(a), itemName(b));
    if (c != 0) return c < 0;
    return plat::text::compareLiteral(aUri, bUri) < 0;
}

// The planned weight of the group's visible items, as the weight totals count it: the single weight
// times the planned amount (one piece without an amount row). Worked out here rather than through the
// shared totals, whose packed half repairs amount rows; printing must leave the list as it was.
double plannedGrams(const std::vector<EntryPtr>& items, const std::shared_ptr<HolidayList>& list) {
    double grams = 0;
    for (const auto& e : items) {
        // An unset hidden flag counts as visible.
        if (e->hidden().value_or(false)) continue;
        const double weight = e->weight().value_or(0);
        if (weight == 0) continue;
        auto row = KITSharedUtils::amountRowOf(e, list);
        // A missing, zero or negative amount counts as one piece: an entry of 250 g adds 750 g
        // with an amount of 3, and 250 g with an amount of 0.
        const std::int64_t pieces = row && row->amount() && *row->amount() >= 1 ? *row->amount() : 1;
        grams += weight * static_cast<double>(pieces);
    }
    return grams;
}

// Groups come into being with their first item, so a category or location without planned items
// gets no header. The list must not be null; the caller checks that.
std::vector<Group> groupsOf(const std::shared_ptr<HolidayList>& list, bool byStorageLocation) {
    std::vector<Group> groups;
    for (const auto& item : list->selectedEntries()) {
        if (!item) continue;
        plat::store::ObjectPtr owner;
        if (byStorageLocation)
            owner = item->storageLocation();
        else
            owner = item->category();
        // An entry without an owner of the chosen kind joins no group, so it gets neither a row
        // nor a share in the total weight.
        if (!owner) continue;
        // Groups are matched by object and not by name, so two categories that share a name stay
        // apart.
        auto found = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.object == owner; });
        if (found == groups.end()) {
            Group g;
            g.object = owner;
            g.uri = owner->uriRepresentation();
            if (byStorageLocation) {
                // The cast is unchecked and relies on the same flag having chosen the relation
                // that owner was read from.
                auto location = std::static_pointer_cast<KITStorageLocation>(owner);
                g.heading = location->name();
                g.sortName = location->name().value_or("");
                g.hasSortOrder = location->sortOrder().has_value();
                g.sortOrder = location->sortOrder().value_or(0);
            } else {
                auto category = std::static_pointer_cast<KITCategory>(owner);
                g.heading = category->localizedName();
                g.sortName = g.heading.value_or("");
                g.hasSortOrder = category->sortOrder().has_value();
                g.sortOrder = category->sortOrder().value_or(0);
            }
            groups.push_back(std::move(g));
            // push_back may move the vector's storage, which makes the earlier iterator invalid,
            // so it is taken anew.
            found = std::prev(groups.end());
        }
        found->items.push_back(item);
    }

    const int mode = byStorageLocation ? SettingsManager::shared().storageLocationSortingMode()
                                       : SettingsManager::shared().categorySortingMode();
    // Mode 1 sorts by name, any other mode by the stored order, where a missing order counts as 0.
    // The comparator must stay a strict ordering for std::sort, hence the symmetric handling of
    // unnamed locations.
    std::sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
        if (mode == 1) {
            int c = plat::text::compareCaseInsensitive(a.sortName, b.sortName);
            // A location without a name never moves before another.
            if (byStorageLocation && !a.heading)
                c = b.heading ? 1 : 0;
            else if (byStorageLocation && !b.heading)
                c = -1;
            if (c != 0) return c < 0;
        } else if (a.sortOrder != b.sortOrder) {
            return a.sortOrder < b.sortOrder;
        }
        // Groups that tie on name or order are placed by URI, so the result does not depend on the
        // order in which the entries were visited.
        return plat::text::compareLiteral(a.uri, b.uri) < 0;
    });
    for (auto& g : groups) {
        // The URIs are fetched once per item up front instead of again in each comparison of the
        // sort.
        std::vector<std::pair<EntryPtr, std::string>> keyed;
        for (const auto& e : g.items) keyed.emplace_back(e, e->uriRepresentation());
        std::sort(keyed.begin(), keyed.end(),
                  [](const auto& a, const auto& b) { return itemBefore(a.first, b.first, a.second, b.second); });
        g.items.clear();
        for (auto& [e, uri] : keyed) g.items.push_back(e);
        g.sum = plannedGrams(g.items, list);
    }
    return groups;
}

// Needs a group with a heading, which it dereferences. The spans must add up to the number of
// cells in itemRow: 2 + 1 or 3 with the weight column, 1 + 1 or 2 without it.
std::string headerRow(const Group& g, bool weightColumn) {
    const std::string name = htmlEscaped(*g.heading);
    if (g.sum > 0) {
        return std::string("<tr><td colspan=\"") + (weightColumn ? "2" : "1") +
               "\" style=\"padding: 5px; border: 2px solid #000000; border-right: 1px dashed #000000; "
               "text-align: center;\"><b>" +
               name +
               "</b></td><td colspan=\"1\" style=\"padding: 2px; border: 2px solid #000000; border-left: 1px "
               "dashed #000000; text-align: center;\">" +
               massText(g.sum) + "</td></tr>";
    }
    return std::string("<tr><td colspan=\"") + (weightColumn ? "3" : "2") +
           "\" style=\"padding: 10px; border: 2px solid #000000; text-align: center;\"><b>" + name + "</b></td></tr>";
}

std::string itemRow(const EntryPtr& item, const std::shared_ptr<HolidayList>& list, bool weightColumn) {
    auto row = KITSharedUtils::amountRowOf(item, list);
    // Unlike in the weight sum, a missing amount is 0 here. That changes nothing in the output,
    // since a count is printed from 2 upwards.
    const std::int64_t planned = row && row->amount() ? *row->amount() : 0;
    // Printing must not change the list: the check mark reads the rows without repairing them.
    const std::string check = KITSharedUtils::isEntryFullyPackedWithoutRepair(item, list) ? "<b>&#x2713;</b>" : " ";

    std::string nameCell;
    if (planned > 1) nameCell += std::to_string(planned) + "\xC3\x97&nbsp;";
    nameCell += htmlEscaped(itemName(item));
    if (auto notes = item->notes(); notes && !notes->empty()) nameCell += "<br />" + htmlEscaped(*notes);

    // Two cells without the weight column, three with it; headerRow's spans have to follow any
    // change here.
    if (!weightColumn) {
        return "<tr><td style=\"width: 40px; text-align:center; padding: 6px; border: 1px dashed #000000;\">" + check +
               "</td><td style=\"padding: 6px; border: 1px dashed #000000;\">" + nameCell + "</td></tr>";
    }
    std::string weightCell;
    // The cell shows the weight of a single piece with the count above it: three pieces of 250 g
    // read 3× over 250 g, while the group header counts 750 g. Without a positive weight the cell
    // stays empty, count included.
    if (auto weight = item->weight(); weight && *weight > 0) {
        if (planned >= 2) weightCell += std::to_string(planned) + "\xC3\x97<br />";
        // Non-breaking spaces keep the number and its unit on one line in the narrow column.
        weightCell += replaceAll(massText(*weight), " ", "&nbsp;");
    }
    return "<tr><td style=\"width: 35px; text-align:center; padding: 6px; border: 1px dashed #000000;\">" + check +
           "</td><td style=\"padding: 6px; border: 1px dashed #000000;\">" + nameCell +
           "</td><td style=\"width: 55px; text-align:center; padding: 2px; border: 1px dashed #000000;\">" +
           weightCell + "</td></tr>";
}

}  // namespace

std::string KITUtils::htmlForPackList(const std::shared_ptr<HolidayList>& list, bool byStorageLocation) {
    KIT_ASSERT_MAIN_THREAD();
    std::string html = "<html><head></head><body>";
    html += "<h3 style=\"text-align: center\">" + htmlEscaped(list ? list->name().value_or("") : "") + "</h3>";
    std::vector<Group> groups = list ? groupsOf(list, byStorageLocation) : std::vector<Group>{};
    // Summed before any row is written, because one weighted group is enough to give the whole
    // table its third column.
    double total = 0;
    for (const auto& g : groups) total += g.sum;
    const bool weightColumn = total > 0;

    if (list && list->startDate())
        html += "<h4>" + localizedString("TXT_HOLIDAY_DATE") + ": " + list->dateRangeText(true) + "</h4>";
    html += "<p>";
    const auto& stamp = KITDateUtils::mediumDateTimeFormatter();
    if (list && list->creationDate())
        html += localizedString("TXT_CREATED_ON") + " " + KITDateUtils::string(stamp, *list->creationDate()) + "<br />";
    if (list && list->lastEditDate())
        html +=
            localizedString("TXT_LAST_EDITED_ON") + " " + KITDateUtils::string(stamp, *list->lastEditDate()) + "<br />";
    html += "</p>";
    if (weightColumn) html += "<p>" + localizedString("TXT_WEIGHT") + ": " + massText(total) + "</p>";
    // Escaping comes before the line breaks are inserted; the other way round the br tags would be
    // escaped too and show up as text.
    if (auto text = list ? list->freeText() : std::nullopt; text && !text->empty())
        html += "<p>" + replaceAll(htmlEscaped(*text), "\n", "<br />") + "</p>";
    html += "<table style=\"border: 4px solid #000000; border-collapse:collapse; \">";
    for (const auto& g : groups) {
        // This check is what allows headerRow to dereference the heading.
        if (!g.heading) continue;
        html += headerRow(g, weightColumn);
        for (const auto& item : g.items) html += itemRow(item, list, weightColumn);
    }
    html += "</table>";
    html += "</body></html>";
    return html;
}
