// A received list archive read the way the importers read it: a ".kit3" (plain keyed archive, the
// list under "list") or a gzip-compressed all-lists archive ("listsData_<i>" from 0 up, else the
// "listsData" array, and the "listsImages" photo dictionary). One empty store serves every input:
// what an input read is saved as the app saves it and then rolled back (store_fixture.h).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_support.h"
#include "model/archive_coding.h"
#include "model/core_data_helper.h"
#include "model/holiday_list_dao.h"
#include "platform/coding/gzip.h"
#include "platform/runtime/main_queue.h"
#include "store_fixture.h"

namespace {

// Reads the lists out of an opened archive the way the list and all-lists importers do.
void readLists(plat::coding::Decoder& decoder) {
    if (auto list = KITArchiveCoding::decodeList(decoder, "list"); list && list->originalUrl())
        HolidayListDAO::findListByObjectURI(*list->originalUrl());
    std::size_t decoded = 0;
    for (std::size_t i = 0; decoder.ok(); ++i) {
        auto list = KITArchiveCoding::decodeList(decoder, "listsData_" + std::to_string(i));
        if (!list) break;
        ++decoded;
        if (list->originalUrl()) HolidayListDAO::findListByObjectURI(*list->originalUrl());
    }
    if (decoded == 0) {
        if (auto lists = KITArchiveCoding::decodeListArray(decoder, "listsData"))
            for (const auto& list : *lists)
                if (list && list->originalUrl()) HolidayListDAO::findListByObjectURI(*list->originalUrl());
    }
    plat::coding::ArchiveValue images = decoder.decodeValue("listsImages");
    if (const auto* entries = images.entries())
        for (const auto& [key, value] : *entries) (void)key.string(), (void)value.data();
    decoder.finishDecoding();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kitfuzz::AppStore store;
    store.enter();
    KITCoreDataHelper& helper = KITCoreDataHelper::shared();

    std::span<const std::uint8_t> bytes(data, size);
    // The backup loader's reading of the same records touches no store.
    const bool changedBefore = helper.defaultContext()->hasChanges();
    (void)KITArchiveCoding::previewList(bytes);
    if (!changedBefore && helper.defaultContext()->hasChanges()) __builtin_trap();
    plat::coding::Decoder decoder = plat::coding::isGzip(bytes) ? KITArchiveCoding::openGzippedArchive(bytes)
                                                                : KITArchiveCoding::openArchive(bytes);
    if (decoder.ok()) readLists(decoder);
    plat::rt::MainQueue::shared().runUntilIdle();
    // Whatever the archive held, the store it was read into can still be written.
    if (!store.saveAndRollBack()) __builtin_trap();
    KITCodableDecodeHelper::shared().emptyCaches();
    return 0;
}
