#!/usr/bin/env python3
"""Bridge messages written by another implementation (Python's plistlib) for the reader tests.

Writes into tests/fixtures/bridge/:
  details_request_bool.plist       get-list-details request, show-only-unpacked the Boolean true
  details_request_text_true.plist  the same with the text "true" under that key
  pack_item_request.plist          pack-item request with a list and an item URI
  summary_array.plist              two list summaries, colours as {"$color": [r, g, b, a]}
  feed.plist                       two widget feed entries (texts only)
  sort_mode_changed.plist          a date broadcast: 2026-12-14 16:20:00.25 UTC

and checks that our writer's golden_summary_array.plist, when present, reads in plistlib as
GOLDEN_SUMMARY below: a fault that our writer and reader share still shows.
Run from the repository root: python3 scripts/make_bridge_fixtures.py
"""
import datetime
import os
import plistlib
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "bridge")

STORE = "x-kitlist-store://7D1A3B2C-0000-4000-8000-00000000F1X7"
LIST_URI = STORE + "/HolidayList/p12"
ITEM_URI = STORE + "/Entry/p345"

FIXTURES = {
    "details_request_bool.plist": {
        "KITWormholePacklistURIRepresentationKey": LIST_URI,
        "KITWormholeGetPacklistShowOnlyUnpackedKey": True,
    },
    "details_request_text_true.plist": {
        "KITWormholePacklistURIRepresentationKey": LIST_URI,
        "KITWormholeGetPacklistShowOnlyUnpackedKey": "true",
    },
    "pack_item_request.plist": {
        "KITWormholePacklistURIRepresentationKey": LIST_URI,
        "KITWormholePacklistItemURIRepresentationKey": ITEM_URI,
    },
    "summary_array.plist": [
        {
            "KITWormholePacklistTitleKey": "Sommerurlaub 🏖️ Çeşme",
            "KITWormholePacklistURIRepresentationKey": LIST_URI,
            "KITWormholePacklistDetailTextKey": "3 von 12 gepackt",
            "KITWormholePacklistTintColorKey": {"$color": [0.0, 0.478, 1.0, 1.0]},
            "KITWormholePacklistIconNameKey": "beach",
            "KITWormholePacklistSelectedItemsCountKey": 12,
        },
        {
            "KITWormholePacklistURIRepresentationKey": STORE + "/HolidayList/p13",
            "KITWormholePacklistTintColorKey": {"$color": [0.5, 0.25, 0.125, 1.0]},
            "KITWormholePacklistSelectedItemsCountKey": 0,
        },
    ],
    "feed.plist": [
        {
            "headline": "Nächste Reise:",
            "packlistname": "Wandern 🥾",
            "packedText": "3 Von 12 Gepackt",
            "color": "Modern/Green/mainInverted",
            "startDate": "2026-12-24T08:00:00Z",
        },
        {
            "headline": "Zuletzt bearbeitet",
            "packlistname": "Unbenannte Packliste",
            "color": "Modern/Green/mainInverted",
            "editDate": "2026-12-01T17:30:15Z",
        },
    ],
    "sort_mode_changed.plist": datetime.datetime(2026, 12, 14, 16, 20, 0, 250000),
}

# What tests/bridge/message_set_test.cpp writes with our writer into golden_summary_array.plist.
GOLDEN_SUMMARY = [
    {
        "KITWormholePacklistTitleKey": "Zelten ⛺",
        "KITWormholePacklistURIRepresentationKey": "x-kitlist-store://GOLDEN/HolidayList/p1",
        "KITWormholePacklistDetailTextKey": "1 of 2 packed",
        "KITWormholePacklistTintColorKey": {"$color": [0.0, 0.5, 1.0, 1.0]},
        "KITWormholePacklistIconNameKey": "tent",
        "KITWormholePacklistSelectedItemsCountKey": 2,
    },
    {
        "KITWormholePacklistURIRepresentationKey": "x-kitlist-store://GOLDEN/HolidayList/p2",
        "KITWormholePacklistTintColorKey": {"$color": [0.25, 0.75, 0.0, 1.0]},
        "KITWormholePacklistSelectedItemsCountKey": 0,
    },
]


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, value in FIXTURES.items():
        with open(os.path.join(OUT, name), "wb") as f:
            plistlib.dump(value, f, fmt=plistlib.FMT_BINARY)
    golden = os.path.join(OUT, "golden_summary_array.plist")
    if os.path.exists(golden):
        with open(golden, "rb") as f:
            read = plistlib.load(f)
        if read != GOLDEN_SUMMARY:
            print("golden_summary_array.plist reads differently in plistlib:", read, file=sys.stderr)
            return 1
        # plistlib reads 16.0 and 16 alike; the kinds must match too.
        for ours, expected in zip(read, GOLDEN_SUMMARY):
            for key, value in expected.items():
                if type(ours[key]) is not type(value):
                    print("golden_summary_array.plist:", key, "is", type(ours[key]).__name__, file=sys.stderr)
                    return 1
                if isinstance(value, dict):
                    if [type(v) for v in ours[key]["$color"]] != [float] * 4:
                        print("golden_summary_array.plist:", key, "components are not reals", file=sys.stderr)
                        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
