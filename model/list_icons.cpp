/*
 * Keeps the fixed catalogue of list icon names and translates between a name and its position in
 * it. Positions matter outside this table: KITJsonPackList::fromFileName hands the number after
 * "S" in a file name to nameAtIndex. The order is therefore part of what such names mean, and
 * moving an entry would give existing files another icon. The two lookups treat a miss
 * differently: a position outside the table yields the default icon, an unknown name yields none.
 */
#include "model/list_icons.h"

namespace {

// Add new names at the end and raise kCount with them; an insertion further up shifts every later
// position. More names than kCount do not compile, and fewer are caught by the second assertion
// below. The views point at string literals, so they stay valid for the whole run.
constexpr std::array<std::string_view, KITListIcons::kCount> kNames = {
    "747-tag", "706-cloud", "714-camera", "715-globe", "717-flag", "722-location-pin", "726-star", "728-clock",
    "730-envelope-small", "733-video-camera", "734-chat", "735-phone", "748-heart", "750-home", "752-credit-card",
    "753-signpost", "757-paper-airplane", "761-gift", "762-shopping-bag", "777-thumbs-up", "779-users", "780-building",
    "781-ships-wheel", "782-compass", "784-target", "788-video-film-strip", "789-map-location", "790-golf",
    "791-warning", "792-tv", "799-beverage", "800-umbrella", "803-large-house", "806-parcel", "812-hiking",
    "813-train", "814-bus", "815-car", "816-satellite", "820-bathtub", "821-stamp", "822-photo-2", "823-birthday-cake",
    "833-diamond", "836-anchor", "838-dice", "844-trumpet", "846-sun-1", "847-moon", "852-map", "853-fence",
    "854-music-note", "856-lightning-bolt", "857-rocket", "861-sun-2", "866-snow-cloud", "867-swords", "869-pin",
    "870-smile", "871-handtruck", "872-podium", "875-skull", "878-binoculars", "879-mountains", "880-bank",
    "881-globe", "885-trailer", "886-ice-cream-cone", "892-bandaid", "893-airplane", "896-road-sign", "900-telescope",
    "909-tags-toolbar", "911-bottle-toolbar", "913-skull-toolbar", "914-skull-and-crossbones-toolbar",
    "915-bird-toolbar", "916-planet-toolbar", "920-handbag-toolbar", "921-toolbox-toolbar", "922-suitcase-toolbar",
    "923-spray-can-toolbar", "931-gas-pump-toolbar", "936-tree-toolbar", "941-brightness-toolbar",
    "943-running-man-toolbar", "944-walking-man-toolbar", "945-radar-toolbar", "946-microphone-toolbar",
    "948-music-note-toolbar", "949-paint-brush-toolbar", "951-baby-toolbar", "953-paw-print-toolbar",
    "955-trophy-toolbar", "956-wine-glass-toolbar", "957-beer-mug-toolbar", "958-life-preserver-toolbar",
    "962-puzzle-piece-toolbar", "963-coffee-cup-toolbar", "965-lightning-bolt-toolbar", "967-piano-toolbar",
    "970-medal-toolbar", "971-chicken-leg-toolbar", "972-bug-toolbar", "976-bow-and-arrow-toolbar",
    "979-piggy-bank-toolbar", "982-food-toolbar", "983-sock-toolbar", "985-castle-toolbar", "986-ghost-toolbar",
    "987-ufo-toolbar", "988-helmet-toolbar", "989-hockey-mask-toolbar", "993-wine-bottle-toolbar",
    "994-rum-jug-toolbar", "995-martini-glass-toolbar", "996-gavel-toolbar", "998-sail-boat-toolbar",
    "1000-guitar-toolbar", "1002-bow-tie-toolbar", "1006-eight-ball-toolbar", "1007-price-tag-toolbar",
    "1013-hammer-toolbar", "1015-magic-lamp-toolbar", "1017-paint-roller-toolbar", "1021-radiation-toolbar",
    "1028-whale-toolbar", "1029-fish-toolbar", "1033-dance-steps-toolbar", "1036-sword-toolbar",
    "1037-fish-hook-toolbar", "1044-drama-masks-toolbar", "1045-clapboard-toolbar", "1046-crown-toolbar",
    "1053-pizza-toolbar", "1058-fire-hydrant-toolbar", "1069-basketball-shirt-toolbar", "1070-directors-chair-toolbar",
    "1083-baseball-field-toolbar", "1084-baseball-toolbar", "1085-football-toolbar", "1086-basketball-toolbar",
    "1087-soccer-ball-toolbar", "1088-tennis-ball-toolbar", "1089-bowling-ball-toolbar",
    "1090-ping-pong-paddle-toolbar", "1091-weights-toolbar", "1092-boxing-glove-toolbar", "1094-sail-boat-2-toolbar",
    "1095-viking-ship-toolbar", "1115-peace-sign-toolbar", "1116-slayer-hand-toolbar", "1121-dress-shirt-toolbar",
    "1122-suit-toolbar", "1123-jacket-toolbar", "1127-purse-toolbar", "1129-necklace-2-toolbar", "1133-tophat-toolbar",
    "1138-shoes-toolbar", "1141-basketball-court-toolbar", "1142-basketball-net-toolbar",
    "1143-baseball-and-bat-toolbar", "1144-baseball-helmet-toolbar", "1145-baseball-jersey-toolbar",
    "1146-baseball-glove-toolbar", "1147-football-helmet-toolbar", "1150-football-jersey-toolbar",
    "1152-bowling-pin-and-ball-toolbar", "1155-tennis-racquet-toolbar", "1158-hockey-stick-and-puck-toolbar",
    "1159-badminton-birdie-toolbar", "1181-dog-toolbar", "1182-cat-toolbar", "1183-pig-toolbar", "1184-cow-toolbar",
    "1185-horse-toolbar", "1186-chicken-toolbar", "1187-elephant-toolbar", "1188-fish-toolbar",
};

// Ties position 0 to the default, so position 0 and a position outside the table give the same
// icon, "747-tag", which is also the initial iconName of KITJsonPackList.
static_assert(kNames.front() == KITListIcons::kDefaultIconName);
// Checking the last element is enough, because a short initialiser leaves its empty views at the
// end of the array.
static_assert(!kNames.back().empty(), "a name is missing: the array was filled up with empty names");

}  // namespace

// Hands out the table itself, not a copy; an element's place in it is the index the two lookups
// use.
const std::array<std::string_view, KITListIcons::kCount>& KITListIcons::names() { return kNames; }

// Position 1 gives "706-cloud"; -1 or a position equal to kCount gives the default, so callers may
// pass a number read from a file name without checking it.
std::string_view KITListIcons::nameAtIndex(std::int64_t index) {
    // The sign is tested first, so the cast to unsigned only meets values that it leaves
    // unchanged.
    if (index < 0 || static_cast<std::uint64_t>(index) >= kNames.size()) return kDefaultIconName;
    return kNames[static_cast<std::size_t>(index)];
}

// The reverse of nameAtIndex, by a linear search for the exact text: "706-cloud" gives 1.
std::optional<std::size_t> KITListIcons::indexOfName(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) return i;
    }
    // No fallback to position 0 here, so a caller can tell an unknown name from the default icon.
    return std::nullopt;
}
