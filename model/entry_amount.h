#pragma once
// How many pieces of one item one list needs, and how many are packed.
#include <memory>
#include <optional>
#include <string>

#include "platform/store/managed_object.h"

class Entry;
class HolidayList;

class EntryAmount : public plat::store::ManagedObject {
public:
    static constexpr const char* kEntityName = "EntryAmount";
    enum Attribute : int { kAmount, kAmountPacked, kUuid };
    enum Relationship : int { kEntry, kPackList };

    std::optional<std::int64_t> amount() const { return integerAttribute(kAmount); }
    void setAmount(const std::optional<std::int64_t>& v) { setOptional(kAmount, v); }
    std::optional<std::int64_t> amountPacked() const { return integerAttribute(kAmountPacked); }
    void setAmountPacked(const std::optional<std::int64_t>& v) { setOptional(kAmountPacked, v); }
    std::optional<std::string> uuid() const { return textAttribute(kUuid); }
    void setUuid(const std::optional<std::string>& v) { setOptional(kUuid, v); }

    std::shared_ptr<Entry> entry() const;
    void setEntry(const std::shared_ptr<Entry>& entry);
    std::shared_ptr<HolidayList> packList() const;
    void setPackList(const std::shared_ptr<HolidayList>& list);

    // uuid when set; else "amount-<item identifier>-<list uuid>"; else, or when that text is another
    // row's uuid, a new UUID.
    std::string stableIdentifier() const;

    // One line for logs.
    std::string description() const;
};

using EntryAmountPtr = std::shared_ptr<EntryAmount>;
