// What the screens, the archives, sharing and the reminders ask of a packing list.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "foundation/calendar_date.h"
#include "foundation/date_utils.h"
#include "foundation/extension_services.h"
#include "foundation/localization.h"
#include "model/dao_support.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/holiday_list_dao.h"
#include "model/list_icons.h"
#include "model/shared_utils.h"
#include "platform/store/context.h"
#include "platform/support/utf8.h"
#include "platform/text/date_formatter.h"
#include "platform/text/text.h"

namespace {

constexpr std::string_view kFileNameSeparator = " _ ";
// Never at either end of a file name's name part.
constexpr std::string_view kTrimmedAtEnds = "/\\?%*|\"<>";
constexpr std::string_view kPngSuffix = ".png";

// The longest name a file gets from a base name: the base name, "_" and the seconds text that keeps a
// second copy from overwriting the first (at most 24 characters, e.g. "-1.2345678901234567e+308"), and
// "-images.kiti". It has to fit the 255 bytes a file name may have.
constexpr std::size_t kMaxFileNameBytes = 255;
constexpr std::size_t kLongestSuffixBytes = 1 + 24 + std::string_view("-images.kiti").size();
constexpr std::size_t kMaxBaseNameBytes = kMaxFileNameBytes - kLongestSuffixBytes;

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out.append(to);
        start = at + from.size();
    }
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

// All nine characters are ASCII, and no byte of a multi-byte UTF-8 sequence is, so bytes will do.
std::string trimAtEnds(std::string_view text) {
    std::size_t begin = text.find_first_not_of(kTrimmedAtEnds);
    if (begin == std::string_view::npos) return {};
    std::size_t end = text.find_last_not_of(kTrimmedAtEnds);
    return std::string(text.substr(begin, end - begin + 1));
}

// The length of the UTF-8 sequence at `i`; 1 for a byte that starts no well-formed sequence, so that
// stray bytes are kept one by one and never glued to their neighbours.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
    const plat::support::utf8::Decoded d = plat::support::utf8::decodeAt(text, i);
    return d.wellFormed ? d.length : 1;
}

// Control characters (U+0000 to U+001F, U+007F, U+0080 to U+009F) become "-": they have no business in
// a file name, and a NUL would end it early.
std::string replaceControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = sequenceLength(text, i);
        const auto b0 = static_cast<unsigned char>(text[i]);
        bool control = (length == 1 && (b0 < 0x20 || b0 == 0x7F)) ||
                       (length == 2 && b0 == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
        if (control)
            out.push_back('-');
        else
            out.append(text, i, length);
        i += length;
    }
    return out;
}

// The longest start of `text` within `maxBytes` that ends between two characters.
std::string cutToBytes(std::string_view text, std::size_t maxBytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t length = sequenceLength(text, end);
        if (end + length > maxBytes) break;
        end += length;
    }
    return std::string(text.substr(0, end));
}

std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

template <class T>
std::shared_ptr<T> inContext(const plat::store::ContextPtr& context, const std::shared_ptr<T>& object) {
    if (!object) return nullptr;
    if (object->context() == context) return object;
    return std::static_pointer_cast<T>(context->objectInContext(object));
}

}  // namespace

bool HolidayList::hasUserContent() const {
    if (hasText(name())) return true;
    if (startDate()) return true;
    if (endDate()) return true;
    if (selectedEntriesCount() > 0) return true;
    std::optional<std::string> icon = iconName();
    if (!icon || (*icon != "747-tag.png" && *icon != KITListIcons::kDefaultIconName)) return true;
    if (notificationDate()) return true;
    return hasText(freeText());
}

bool HolidayList::hasImages() const {
    for (const auto& entry : selectedEntries()) {
        if (entry && entry->imageData()) return true;
    }
    for (const auto& entry : packedEntries()) {
        if (entry && entry->imageData()) return true;
    }
    return false;
}

std::string HolidayList::trimmedName() const { return plat::text::trimNonAlphanumerics(name().value_or("")); }

std::string HolidayList::dateRangeText(bool withDayCount) const {
    std::optional<Date> start = startDate();
    if (!start) return {};
    const plat::text::DateFormatter& formatter = KITDateUtils::mediumDateFormatter();
    std::string text = KITDateUtils::string(formatter, *start);
    std::optional<Date> end = endDate();
    if (!end) return text;
    text += " " + localizedString("TXT_TO") + " " + KITDateUtils::string(formatter, *end);
    if (!withDayCount) return text;
    // Calendar days, never 24-hour spans: a trip over a daylight-saving change counts its days alike.
    int days = Dates::daysUntilDate(*start, Dates::atNoon(*end));
    return fmt::format("{} ({} {})", text, days, localizedString(days == 1 ? "TXT_DAY" : "TXT_DAYS"));
}

const plat::text::DateFormatter& HolidayList::fileNameDateFormatter() {
    static const plat::text::DateFormatter formatter = [] {
        plat::text::DateFormatter f;
        f.setDateFormat("yyyy-MM-dd");
        return f;
    }();
    return formatter;
}

std::string HolidayList::listFileBaseName() const {
    // Counts: every visible planned item once, by its amount row when it has one.
    std::unordered_map<std::int64_t, std::shared_ptr<EntryAmount>> amountByEntry;
    for (const auto& amount : entryAmounts()) {
        if (std::shared_ptr<Entry> entry = amount ? amount->entry() : nullptr)
            amountByEntry.try_emplace(entry->objectID().key, amount);  // the first row counts
    }
    std::int64_t planned = 0, packed = 0;
    for (const auto& entry : selectedEntries()) {
        if (!entry || entry->hidden().value_or(false)) continue;
        auto row = amountByEntry.find(entry->objectID().key);
        if (row != amountByEntry.end()) {
            planned = saturatingSum(planned, row->second->amount().value_or(0));
            packed = saturatingSum(packed, row->second->amountPacked().value_or(0));
        } else {
            planned = saturatingSum(planned, 1);
            if (packedEntriesContains(entry)) packed = saturatingSum(packed, 1);
        }
    }
    std::string rest = fmt::format("{}{}-{}", kFileNameSeparator, packed, planned);

    if (std::optional<Date> start = startDate()) {
        std::string dates = KITDateUtils::string(fileNameDateFormatter(), *start);
        if (std::optional<Date> end = endDate()) {
            std::string endText = KITDateUtils::string(fileNameDateFormatter(), *end);
            if (!endText.empty()) dates += "_" + endText;
        }
        if (!dates.empty()) rest += fmt::format("{}D{}", kFileNameSeparator, dates);
    }

    if (std::optional<std::string> icon = iconName()) {
        replaceAll(*icon, kPngSuffix, "");
        std::optional<std::size_t> index = KITListIcons::indexOfName(*icon);
        if (index && *index != 0) rest += fmt::format("{}S{}", kFileNameSeparator, *index);
    }

    std::optional<std::string> listName = name();
    std::string namePart = trimAtEnds(listName ? *listName : localizedString("TXT_UNNAMED_PACKLIST"));
    replaceAll(namePart, ":", "-");
    replaceAll(namePart, "/", "-");
    replaceAll(namePart, kFileNameSeparator, "%20_%20");
    namePart = replaceControlCharacters(namePart);
    if (namePart.size() + rest.size() > kMaxBaseNameBytes) {
        std::size_t budget = rest.size() < kMaxBaseNameBytes ? kMaxBaseNameBytes - rest.size() : 0;
        // The cut may expose one of the nine characters, which never stand at the end.
        std::string cut = cutToBytes(namePart, budget);
        std::size_t keep = cut.find_last_not_of(kTrimmedAtEnds);
        namePart = keep == std::string::npos ? std::string() : cut.substr(0, keep + 1);
    }
    return namePart + rest;
}

std::shared_ptr<HolidayList> HolidayList::copyList(const std::shared_ptr<HolidayList>& source,
                                                   std::shared_ptr<plat::store::Context> context, bool keepAmounts) {
    if (!source) return nullptr;
    context = kit_dao::contextOrDefault(std::move(context));
    HolidayListPtr copy = HolidayListDAO::createList(context);
    if (!copy) return nullptr;
    copy->setShouldBeSaved(true);

    std::vector<std::shared_ptr<Entry>> entries;
    for (const auto& entry : source->selectedEntries()) {
        // An item the copy's context cannot see (unsaved elsewhere) cannot be linked from it.
        if (auto mine = inContext(context, entry)) entries.push_back(std::move(mine));
    }
    copy->addSelectedEntries(entries);

    if (std::optional<std::string> icon = source->iconName()) copy->setIconName(icon);

    if (std::optional<std::string> unique = KITSharedUtils::uniqueListName(source, /*excludeSelf=*/false))
        copy->setName(unique);
    else if (hasText(source->name()))
        copy->setName(source->name());

    for (const auto& row : source->entryAmounts()) {
        std::shared_ptr<Entry> entry = row ? inContext(context, row->entry()) : nullptr;
        if (!entry) continue;
        auto amount = context->insert<EntryAmount>();
        if (!amount) continue;
        // Asked before the row has an item or a list: a new UUID.
        amount->setUuid(amount->stableIdentifier());
        amount->setEntry(entry);
        amount->setPackList(copy);
        std::optional<std::int64_t> planned = row->amount();
        amount->setAmount(keepAmounts && planned ? *planned : 1);
        amount->setAmountPacked(0);
    }
    return copy;
}

void HolidayList::scheduleReminder(Date fireDate) {
    fillMissingUuid();
    std::shared_ptr<NotificationManager> manager = NotificationManager::shared();
    std::optional<std::string> identifier = uuid();
    if (identifier) manager->removePendingNotificationRequestsWithIdentifiers({*identifier});

    std::optional<std::string> listName = name();
    std::string title = localizedFormat("TXT_PACKLIST_NOTIFICATION_TEXT",
                                        {listName ? *listName : localizedString("TXT_UNNAMED_PACKLIST")});
    std::vector<std::string> lines = KITSharedDateUtils::packlistDateTexts(
        startDate(), endDate(), std::nullopt, lastEditDate(), std::nullopt, /*showDaysUntilStart=*/true,
        /*compact=*/false, /*daysOnOwnLine=*/false);
    std::optional<std::string> body = lines.empty() ? std::nullopt : std::optional<std::string>(lines.front());
    // Tapping the reminder opens the list by this key.
    plat::rt::UserInfo userInfo{{"id", uriRepresentation()}};

    // The answer is only for the record: a reminder the user has not allowed is handed over all the
    // same, and the notification centre keeps it to itself.
    manager->checkUserNotificationAuthorization(
        /*requestIfNeeded=*/true,
        [manager, title = std::move(title), body = std::move(body), identifier = std::move(identifier),
         userInfo = std::move(userInfo), fireDate](bool /*granted*/) {
            manager->sendLocalNotification(title, body, identifier, std::nullopt, userInfo, fireDate);
        });
}

std::string HolidayList::shareSubject() const {
    std::optional<std::string> listName = name();
    if (listName && *listName == kInventoryListName) return localizedString("TXT_INVENTORY_LIST");
    return localizedString("TXT_PACKLIST_SENDTOFRIEND_SUBJECT");
}
