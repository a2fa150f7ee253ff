#pragma once
// A packing list (a trip).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/managed_object.h"

class Entry;
class EntryAmount;
class KITCategory;

namespace plat::text {
class DateFormatter;
}

class HolidayList : public plat::store::ManagedObject {
public:
    static constexpr const char* kEntityName = "HolidayList";
    enum Attribute : int {
        kName,
        kIconName,
        kFreeText,
        kUuid,
        kCreationDate,
        kLastEditDate,
        kStartDate,
        kEndDate,
        kNotificationDate,
        kShouldBeSaved,
        kSortOrder,
        kLastDisplayMode
    };
    enum Relationship : int { kSelectedEntries, kPackedEntries, kEntryAmounts, kSelectedCategories };
    using Date = plat::store::Date;

    std::optional<std::string> name() const { return textAttribute(kName); }
    void setName(const std::optional<std::string>& v) { setOptional(kName, v); }
    std::optional<std::string> iconName() const { return textAttribute(kIconName); }
    void setIconName(const std::optional<std::string>& v) { setOptional(kIconName, v); }
    std::optional<std::string> freeText() const { return textAttribute(kFreeText); }
    void setFreeText(const std::optional<std::string>& v) { setOptional(kFreeText, v); }
    std::optional<std::string> uuid() const { return textAttribute(kUuid); }
    void setUuid(const std::optional<std::string>& v) { setOptional(kUuid, v); }
    std::optional<Date> creationDate() const { return dateAttribute(kCreationDate); }
    void setCreationDate(const std::optional<Date>& v) { setOptional(kCreationDate, v); }
    std::optional<Date> lastEditDate() const { return dateAttribute(kLastEditDate); }
    void setLastEditDate(const std::optional<Date>& v) { setOptional(kLastEditDate, v); }
    std::optional<Date> startDate() const { return dateAttribute(kStartDate); }
    void setStartDate(const std::optional<Date>& v) { setOptional(kStartDate, v); }
    std::optional<Date> endDate() const { return dateAttribute(kEndDate); }
    void setEndDate(const std::optional<Date>& v) { setOptional(kEndDate, v); }
    std::optional<Date> notificationDate() const { return dateAttribute(kNotificationDate); }
    void setNotificationDate(const std::optional<Date>& v) { setOptional(kNotificationDate, v); }
    // A new list reads 0: it only becomes part of the user's data when a screen sets 1.
    std::optional<bool> shouldBeSaved() const { return booleanAttribute(kShouldBeSaved); }
    void setShouldBeSaved(const std::optional<bool>& v) { setOptional(kShouldBeSaved, v); }
    // A real: lists are moved between neighbours by taking the midpoint.
    std::optional<double> sortOrder() const { return realAttribute(kSortOrder); }
    void setSortOrder(const std::optional<double>& v) { setOptional(kSortOrder, v); }
    std::optional<std::int64_t> lastDisplayMode() const { return integerAttribute(kLastDisplayMode); }
    void setLastDisplayMode(const std::optional<std::int64_t>& v) { setOptional(kLastDisplayMode, v); }

    // Planned items.
    std::vector<std::shared_ptr<Entry>> selectedEntries() const;
    std::size_t selectedEntriesCount() const { return toManyCount(kSelectedEntries); }
    bool selectedEntriesContains(const std::shared_ptr<Entry>& entry) const;
    void addSelectedEntries(const std::vector<std::shared_ptr<Entry>>& entries);
    void addSelectedEntriesObject(const std::shared_ptr<Entry>& entry);
    void removeSelectedEntries(const std::vector<std::shared_ptr<Entry>>& entries);
    void removeSelectedEntriesObject(const std::shared_ptr<Entry>& entry);

    // Fully packed items.
    std::vector<std::shared_ptr<Entry>> packedEntries() const;
    std::size_t packedEntriesCount() const { return toManyCount(kPackedEntries); }
    bool packedEntriesContains(const std::shared_ptr<Entry>& entry) const;
    void addPackedEntries(const std::vector<std::shared_ptr<Entry>>& entries);
    void addPackedEntriesObject(const std::shared_ptr<Entry>& entry);
    void removePackedEntries(const std::vector<std::shared_ptr<Entry>>& entries);
    void removePackedEntriesObject(const std::shared_ptr<Entry>& entry);

    // Amount rows; deleting the list deletes them.
    std::vector<std::shared_ptr<EntryAmount>> entryAmounts() const;
    void addEntryAmounts(const std::vector<std::shared_ptr<EntryAmount>>& amounts);
    void addEntryAmountsObject(const std::shared_ptr<EntryAmount>& amount);
    void removeEntryAmountsObject(const std::shared_ptr<EntryAmount>& amount);

    // The older per-list choice of categories.
    std::vector<std::shared_ptr<KITCategory>> selectedCategories() const;
    void addSelectedCategoriesObject(const std::shared_ptr<KITCategory>& category);
    void removeSelectedCategoriesObject(const std::shared_ptr<KITCategory>& category);

    // --- Behaviour shared by the screens, archives, sharing and reminders (holiday_list_behaviour.cpp) ---

    // Whether the list holds anything worth keeping: a non-empty name, a start or end date, a planned
    // item, an icon other than the default (an absent icon counts), a reminder date or a non-empty
    // free text. Nothing is trimmed.
    bool hasUserContent() const;
    // Whether a planned or packed item (hidden ones too) has a photo.
    bool hasImages() const;
    // The name without non-alphanumerics (blanks, punctuation, symbols, emoji) at either end; "" without one.
    std::string trimmedName() const;
    // "<start> <to> <end>" in the shared medium date style, with " (<n> <day|days>)" when asked: n counts
    // calendar-day boundaries from the start to the end. "" without a start; the start alone without an end.
    std::string dateRangeText(bool withDayCount) const;
    // The base name of every file the list is written to, joined by " _ ": the name (unnamed text when
    // absent; the nine characters / \ ? % * | " < > trimmed off its ends, ":" and "/" made "-", " _ "
    // made "%20_%20", control characters made "-", and cut so that the longest file name built from
    // it stays within 255 bytes), "<packed>-<planned>", "D<start>[_<end>]" with a start date, and
    // "S<position>" for an icon of the catalogue other than the default. Never empty.
    std::string listFileBaseName() const;
    // The "yyyy-MM-dd" formatter of the file base name's dates (current locale, calendar and zone),
    // shared with the file-name reader; made once.
    static const plat::text::DateFormatter& fileNameDateFormatter();
    // A saved, unpacked copy of `source` in `context` (the default one when none): the same planned items
    // and icon, a numbered unique name, and one new amount row per amount row of the source that has an
    // item (its amount when `keepAmounts`, else 1; nothing packed). Items the context cannot see are left
    // out. Not saved. None when no list could be created.
    static std::shared_ptr<HolidayList> copyList(const std::shared_ptr<HolidayList>& source,
                                                 std::shared_ptr<plat::store::Context> context, bool keepAmounts);
    // Replaces the list's pending reminder (its identifier is the list's uuid) with one at `fireDate`,
    // through NotificationManager::shared(); the reminder is handed over whatever the authorisation says.
    // A list without uuid gets one first (fillMissingUuid; the caller saves): under the shared default
    // identifier its reminder would replace other lists' reminders and could never be withdrawn.
    void scheduleReminder(Date fireDate);
    // The subject of a shared list: the inventory text for the inventory pseudo-list, else the list text.
    std::string shareSubject() const;
    // The list as an item of the share sheet: it stands for itself and is shared as itself for every
    // activity, with shareSubject() as the subject. The sharing code wraps it in the sheet's provider.
    static std::shared_ptr<HolidayList> activityViewControllerPlaceholderItem(
        const std::shared_ptr<HolidayList>& list) {
        return list;
    }
    static std::shared_ptr<HolidayList> activityViewControllerItemForActivityType(
        const std::shared_ptr<HolidayList>& list, const std::string& /*activityType*/) {
        return list;
    }
    static std::string activityViewControllerSubjectForActivityType(const std::shared_ptr<HolidayList>& list,
                                                                    const std::string& /*activityType*/) {
        return list ? list->shareSubject() : std::string();
    }

    // uuid when set; else "list-<creation>-<last edit>" or "list-<creation>" written by
    // stableIdentifierDateFormatter(); else, or when that text is another list's uuid, a new UUID.
    std::string stableIdentifier() const;
    // The timestamp formatter of stableIdentifier, made once.
    static const plat::text::DateFormatter& stableIdentifierDateFormatter();
    // Sets uuid to stableIdentifier() when it is absent or empty; the caller saves.
    void fillMissingUuid();

    // One line for logs.
    std::string description() const;
};

using HolidayListPtr = std::shared_ptr<HolidayList>;
