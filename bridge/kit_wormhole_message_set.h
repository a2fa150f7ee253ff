#pragma once
// The messages between the app, its widget and the watch: the channels' folders, the twelve
// message identifiers, every payload key, the colour form, and the readers of the watch's requests.
// Lists, items, categories and storage locations travel as the text of their object URI.
// The constants need no library: the widget and the test peer include this header alone.
#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/coding/coding.h"

class HolidayList;
class Entry;
namespace plat::ui {
class Color;
}

struct KITWormholeMessageSet {
    // Folders of the channels in the app group.
    static constexpr const char* kFilePasserDirectory = "wormhole";
    static constexpr const char* kSessionPasserDirectory = "wormholeContext";

    // Requests of the watch (listening session).
    static constexpr const char* kGetPacklistsRequestIdentifier = "KITWormholeGetPacklistsRequestIdentifier";
    static constexpr const char* kGetPacklistDetailsRequestIdentifier =
        "KITWormholeGetPacklistDetailsRequestIdentifier";
    static constexpr const char* kUnpackAllRequestIdentifier = "KITWormholeUnpackAllRequestIdentifier";
    static constexpr const char* kPackItemRequestIdentifier = "KITWormholePackItemRequestIdentifier";
    // Replies to the watch (session-message passer only).
    static constexpr const char* kPacklistsIdentifier = "KITWormholePacklistsIdentifier";
    static constexpr const char* kPacklistIdentifier = "KITWormholePacklistIdentifier";
    // Broadcasts (file passer, then session-message passer).
    static constexpr const char* kPacklistsChangedIdentifier = "KITWormholePacklistsChangedIdentifier";
    static constexpr const char* kPacklistChangedIdentifier = "KITWormholePacklistChangedIdentifier";
    static constexpr const char* kPackItemCountModeChangedIdentifier = "KITWormholePackItemCountModeChangedIdentifier";
    static constexpr const char* kGroupSortModeChangedIdentifier = "KITWormholeGroupSortModeChangedIdentifier";
    static constexpr const char* kPackGroupModeChangedIdentifier = "KITWormholePackGroupModeChangedIdentifier";
    // The widget feed (file passer only).
    static constexpr const char* kMostCurrentPacklistDatesIdentifier = "KITWormholeMostCurrentPacklistDates";

    static constexpr std::array<const char*, 12> kIdentifiers = {kGetPacklistsRequestIdentifier,
                                                                 kGetPacklistDetailsRequestIdentifier,
                                                                 kUnpackAllRequestIdentifier,
                                                                 kPackItemRequestIdentifier,
                                                                 kPacklistsIdentifier,
                                                                 kPacklistIdentifier,
                                                                 kPacklistsChangedIdentifier,
                                                                 kPacklistChangedIdentifier,
                                                                 kPackItemCountModeChangedIdentifier,
                                                                 kGroupSortModeChangedIdentifier,
                                                                 kPackGroupModeChangedIdentifier,
                                                                 kMostCurrentPacklistDatesIdentifier};
    static constexpr std::array<const char*, 4> kRequestIdentifiers = {
        kGetPacklistsRequestIdentifier, kGetPacklistDetailsRequestIdentifier, kUnpackAllRequestIdentifier,
        kPackItemRequestIdentifier};

    // Request dictionary.
    static constexpr const char* kPacklistURIRepresentationKey = "KITWormholePacklistURIRepresentationKey";
    static constexpr const char* kGetPacklistShowOnlyUnpackedKey = "KITWormholeGetPacklistShowOnlyUnpackedKey";
    static constexpr const char* kPacklistItemURIRepresentationKey = "KITWormholePacklistItemURIRepresentationKey";

    // `KITWormholePacklistSummary` (with kPacklistURIRepresentationKey).
    static constexpr const char* kPacklistTitleKey = "KITWormholePacklistTitleKey";
    static constexpr const char* kPacklistDetailTextKey = "KITWormholePacklistDetailTextKey";
    static constexpr const char* kPacklistTintColorKey = "KITWormholePacklistTintColorKey";
    static constexpr const char* kPacklistIconNameKey = "KITWormholePacklistIconNameKey";
    static constexpr const char* kPacklistSelectedItemsCountKey = "KITWormholePacklistSelectedItemsCountKey";

    // `KITWormholePacklistDetails`.
    static constexpr const char* kPacklistGroupsKey = "KITWormholePacklistGroupsKey";
    static constexpr const char* kPacklistDetailsKey = "KITWormholePacklistDetailsKey";

    // `KITWormholePacklistGroup` (with kPacklistTintColorKey).
    static constexpr const char* kPacklistGroupNameKey = "KITWormholePacklistGroupNameKey";
    static constexpr const char* kPacklistGroupURIRepresentationKey = "KITWormholePacklistGroupURIRepresentationKey";
    static constexpr const char* kPacklistItemTextColorKey = "KITWormholePacklistItemTextColorKey";
    static constexpr const char* kPacklistItemsKey = "KITWormholePacklistItemsKey";

    // `KITWormholePacklistItem` (with kPacklistItemURIRepresentationKey).
    static constexpr const char* kPacklistItemNameKey = "KITWormholePacklistItemNameKey";
    static constexpr const char* kPacklistCircleTextKey = "KITWormholePacklistCircleTextKey";
    static constexpr const char* kPacklistCircleFontSizeKey = "KITWormholePacklistCircleFontSizeKey";

    // `KITWormholePacklistChange`.
    static constexpr const char* kPacklistChangedKeyPacklistObjectID = "KITWormholePacklistChangedKeyPacklistObjectID";
    static constexpr const char* kPacklistChangedKeyPacklists = "KITWormholePacklistChangedKeyPacklists";

    // `KITWormholePacklistDatesEntry`: every value a text.
    static constexpr const char* kDatesEntryHeadlineKey = "headline";
    static constexpr const char* kDatesEntryPacklistNameKey = "packlistname";
    static constexpr const char* kDatesEntryPackedTextKey = "packedText";
    static constexpr const char* kDatesEntryColorKey = "color";
    static constexpr const char* kDatesEntryStartDateKey = "startDate";
    static constexpr const char* kDatesEntryEditDateKey = "editDate";

    // A colour: a dictionary whose one key holds four reals, sRGB red, green, blue and alpha, 0...1.
    static constexpr const char* kColorKey = "$color";

    // The widget reads at most this much of the feed.
    static constexpr std::size_t kMaxFeedBytes = std::size_t{1} << 20;

    // ---- colours ------------------------------------------------------------------------------

    // Components are clamped to 0...1 (NaN as 0).
    static plat::coding::ArchiveValue colorValue(double red, double green, double blue, double alpha);
    // A dynamic colour as its light value; a pattern colour, which has no components, as clear.
    static plat::coding::ArchiveValue colorValue(const plat::ui::Color& color);
    // The four components of a colour value; none for anything else (also components outside 0...1).
    static std::optional<std::array<double, 4>> colorComponents(const plat::coding::ArchiveValue& value);

    // ---- the watch's requests (main thread: they look objects up in the default context) ---------

    // The saved list that a request names under kPacklistURIRepresentationKey; none when the payload
    // is no dictionary with text keys and at least one entry, the value is no text, the text is no
    // URL, or it names no list of this store that is still saved.
    static std::shared_ptr<HolidayList> requestedList(const plat::coding::ArchiveValue& payload);
    // kGetPacklistShowOnlyUnpackedKey: true only for the Boolean true.
    static bool requestedShowOnlyUnpacked(const plat::coding::ArchiveValue& payload);
    // A pack-item request: the list as requestedList reads it, then the item that
    // kPacklistItemURIRepresentationKey names; none unless both exist.
    struct PackItemRequest {
        std::shared_ptr<HolidayList> list;
        std::shared_ptr<Entry> item;
    };
    static std::optional<PackItemRequest> requestedPackItem(const plat::coding::ArchiveValue& payload);

    // True for a text with a scheme ("letter, then letters, digits, '+', '-' or '.', then ':'") and
    // nothing after it that a URL cannot hold (spaces, controls, non-ASCII, bad percent escapes).
    static bool parsesAsURL(std::string_view text);
};
