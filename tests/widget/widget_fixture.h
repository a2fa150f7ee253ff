/*
 * Runs the widget's real provider in a throwaway home folder with a pinned clock, time zone and
 * locale, so that results do not depend on the machine. SetUp fixes that process-wide state, and
 * TearDown resets it and deletes the folder. In between, a test writes a feed with passFeed, may
 * switch texts with useLanguage, and reads the outcome through timeline(), which goes by way of
 * the feed file on disk.
 */
#pragma once
// The widget on a data folder of its own: a temporary home whose group folder holds the feed, a
// fixed clock, zone and locale, and the texts of a chosen language from the widget's table.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/localization.h"
#include "foundation/text_tables.h"
#include "platform/coding/coding.h"
#include "platform/runtime/paths.h"
#include "platform/services/passer/message_passer.h"
#include "platform/text/environment.h"
#include "platform/text/iso8601.h"
#include "widget/next_trip_widget.h"

namespace widget_testing {

namespace fs = std::filesystem;
using plat::coding::ArchiveValue;
using Feed = std::vector<std::map<std::string, std::string>>;

// Malformed text throws here through value(), so a mistyped date in a test does not pass as some
// other moment.
inline Dates::Date at(const char* iso) {
    using Clock = std::chrono::system_clock;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(plat::text::parseIso8601(iso).value())));
}

inline std::string iso(Dates::Date date) {
    return plat::text::iso8601String(std::chrono::duration<double>(date.time_since_epoch()).count());
}

// Holds strings only. The map sorts the keys of a dictionary, while the vector keeps the trips in
// order; tests of other value types build the archive themselves.
inline ArchiveValue feedValue(const Feed& feed) {
    std::vector<ArchiveValue> items;
    for (const auto& dictionary : feed) {
        std::vector<std::pair<ArchiveValue, ArchiveValue>> entries;
        for (const auto& [key, value] : dictionary) entries.emplace_back(key, value);
        items.push_back(ArchiveValue::dictionary(std::move(entries)));
    }
    return ArchiveValue::array(std::move(items));
}

class WidgetTest : public ::testing::Test {
protected:
    // 1 August 2024, 12:00 in Berlin.
    static constexpr const char* kNow = "2024-08-01T10:00:00Z";

    void SetUp() override {
        char pattern[] = "/tmp/kitlist-widget-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home_ = pattern;
        plat::rt::paths::setHomeOverride(home_);
        plat::text::Environment::setCurrentTimeZone("Europe/Berlin");
        plat::text::Environment::setCurrentLocale("en_US");
        plat::text::Environment::setNow(std::chrono::duration<double>(at(kNow).time_since_epoch()).count());
        useLanguage("en");
    }
    void TearDown() override {
        foundation::TextTables::setSharedForTesting(std::nullopt);
        // Building the configuration changed this global, so it is put back for later tests.
        localizationTableName = "GUI";
        plat::text::Environment::reset();
        plat::rt::paths::setHomeOverride({});
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

    // The shipped tables in `language`; the widget's configuration names its own table.
    void useLanguage(const std::string& language, const fs::path& texts = {}) {
        foundation::TextTables::setSharedForTesting(std::vector<std::string>{language}, texts);
        // Rebuilt after the tables are switched, so that its name and description come from the
        // new language. A reference to the old configuration's provider is no longer valid
        // afterwards.
        configuration_.emplace(NextTripWidget().body());
    }

    // The app's side: the feed as the bridge passes it.
    void passFeed(const ArchiveValue& feed) {
        plat::services::MessagePasser passer(std::string("wormhole"));
        ASSERT_TRUE(passer.passMessageObject(feed, NextTripProvider::kFeedIdentifier));
    }
    void passFeed(const Feed& feed) { passFeed(feedValue(feed)); }

    NextTripTimeline timeline() const {
        NextTripTimeline out;
        // Relies on the callback running before the call returns; otherwise the result would be
        // empty.
        configuration_->provider.getTimeline([&](const NextTripTimeline& t) { out = t; });
        return out;
    }

    // Spelled out instead of built from the widget's constants, so a changed location makes tests
    // fail.
    fs::path feedFile() const { return home_ / "group" / "wormhole" / "KITWormholeMostCurrentPacklistDates.plist"; }

    fs::path home_;
    std::optional<StaticWidgetConfiguration> configuration_;
};

}  // namespace widget_testing
