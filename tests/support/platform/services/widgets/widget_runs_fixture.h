#pragma once
// The widget centre running the scripted stand-in for the widget program (fake_widget.cpp) on a fresh
// data folder, with the wall clock tied to the main loop's virtual time and a set zone.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/runtime/main_queue.h"
#include "platform/services/widgets/widget_center.h"
#include "platform/text/environment.h"
#include "platform/text/iso8601.h"
#include "platform/ui/host.h"
#include "support/platform/runtime/temp_home.h"

namespace widgettest {

namespace fs = std::filesystem;
using nlohmann::json;
using plat::services::WidgetCenter;

inline double at(const char* iso) { return plat::text::parseIso8601(iso).value(); }

// One entry as the widget program prints it: a bold title and a callout text on a colour.
inline json entry(const std::string& title, const char* date, const std::string& text = "In 1 day",
                  std::optional<std::string> link = std::nullopt) {
    const std::string url = link.value_or("kitlistpro://openpacklist?" + title);
    json titleView = {{"kind", "text"},      {"text", title},    {"font", "body"},
                      {"bold", true},        {"lineLimit", 4},   {"minimumScaleFactor", 0.6},
                      {"unredacted", false}, {"redacted", false}};
    json textView = {{"kind", "text"},      {"text", text},     {"font", "callout"},
                     {"bold", false},       {"lineLimit", 4},   {"minimumScaleFactor", 0.3},
                     {"unredacted", false}, {"redacted", false}};
    json tag = {
        {"kind", "image"}, {"name", "747-tag"}, {"contentMode", "fit"}, {"unredacted", true}, {"redacted", false}};
    return {{"date", date},
            {"title", title},
            {"link", url},
            {"view",
             {{"kind", "vstack"},
              {"alignment", "leading"},
              {"spacing", "default"},
              {"children", json::array({tag, titleView, textView})},
              {"padding", "default"},
              {"background",
               {{"asset", "Modern/Red/mainInverted"},
                {"ignoresSafeArea", true},
                {"color", {{"light", "#FBD7DA"}, {"dark", "#662026"}}}}},
              {"url", url}}}};
}

inline std::string timeline(std::vector<json> entries) {
    return json{{"kind", "NextTripWidget"}, {"policy", "atEnd"}, {"entries", std::move(entries)}}.dump(2);
}

// The texts of a view, in order, joined by "|"; a redacted one as "#".
inline std::string texts(const plat::ui::WidgetElement& e) {
    if (e.kind == plat::ui::WidgetElement::Kind::text) return e.redacted ? "#" : e.text;
    std::string out;
    for (const auto& c : e.children) {
        std::string t = texts(c);
        if (t.empty()) continue;
        out += (out.empty() ? "" : "|") + t;
    }
    return out;
}

class WidgetRunsFixture {
public:
    WidgetRunsFixture() {
        plat::text::Environment::setClock([this] { return base + plat::rt::MainQueue::shared().now(); });
        plat::text::Environment::setCurrentTimeZone("Europe/Berlin");
        fs::create_directories(dir());
        script("placeholder", "print", entry("Trip to the Alps", "2027-03-02T23:00:00Z").dump());
    }
    virtual ~WidgetRunsFixture() {
        center.stop();
        plat::text::Environment::reset();
    }

    fs::path dir() const { return home.path() / "fake-widget"; }

    // What the stand-in does for `command`.
    void script(const std::string& command, const std::string& mode, const std::string& answer = "") {
        std::ofstream(dir() / command, std::ios::trunc) << mode << "\n" << answer;
    }
    void openGate() { std::ofstream(dir() / "gate") << "open"; }

    WidgetCenter::Options options() const {
        WidgetCenter::Options o;
        o.program = KITLIST_FAKE_WIDGET;
        return o;
    }
    void start() { start(options()); }
    void start(WidgetCenter::Options o) {
        center.start(std::move(o));
        settleRuns();
    }

    // Runs the main loop and waits for every run that can end by itself; a gated or hanging run is left.
    void settleRuns() {
        for (;;) {
            host.settle();
            if (!center.isRunning() || !gateOpenOrNoGate()) return;
            center.waitForRun();
        }
    }
    // Moves the wall clock (and the main loop with it) to `when`, from one planned task to the next,
    // waiting at each for the runs it started: the programs run in real time.
    void advanceTo(double when) {
        auto& loop = plat::rt::MainQueue::shared();
        for (;;) {
            const double left = when - plat::text::Environment::now();
            if (left <= 0) break;
            const double next = loop.nextDueTime();
            const double step = next < 0 ? left : std::min(left, std::max(0.0, next - loop.now()));
            host.advance(step);
            settleRuns();
        }
        settleRuns();
    }
    void advance(double seconds) { advanceTo(plat::text::Environment::now() + seconds); }

    // Each run of the stand-in: its arguments and zone.
    std::vector<std::string> runs() const {
        std::vector<std::string> out;
        std::ifstream in(dir() / "runs");
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::size_t timelineRuns() const {
        std::size_t n = 0;
        for (const auto& r : runs()) n += r.rfind("timeline ", 0) == 0;
        return n;
    }

    std::string shown() const {
        auto tile = center.tile();
        return tile ? texts(tile->view) : "(none)";
    }

    double base = at("2027-03-01T11:00:00Z");  // 12:00 in Berlin
    TempHome home;
    plat::ui::Host host;
    WidgetCenter center;

private:
    // A run waits for the gate only when its script says so; a hanging one never ends by itself.
    bool gateOpenOrNoGate() const {
        for (const char* command : {"placeholder", "timeline"}) {
            std::ifstream in(dir() / command);
            std::string mode;
            std::getline(in, mode);
            if (mode == "hang") return false;
            if (mode == "gate" && !fs::exists(dir() / "gate")) return false;
        }
        return true;
    }
};

}  // namespace widgettest
