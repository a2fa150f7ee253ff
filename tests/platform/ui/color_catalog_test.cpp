#include "platform/ui/color_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/runtime/bundle.h"
#include "support/platform/runtime/temp_home.h"

namespace {

using plat::ui::colorNamed;
using plat::ui::UserInterfaceStyle;

// A resources folder of its own whose colour table the test writes.
class ColorCatalogTest : public ::testing::Test {
protected:
    ColorCatalogTest() { plat::rt::bundle::setResourcesOverride(dir()); }
    ~ColorCatalogTest() override { plat::rt::bundle::setResourcesOverride({}); }

    std::filesystem::path dir() {
        auto d = home.path() / "resources";
        std::filesystem::create_directories(d);
        return d;
    }
    void writeTable(const std::string& json) { std::ofstream(dir() / "colors.json") << json; }

    TempHome home;
};

TEST_F(ColorCatalogTest, ReadsFixedColoursAndLightDarkPairs) {
    writeTable(R"({
        "Fixed": "#FF8000",
        "Translucent": "#00000080",
        "Lower/Case": "#a0b0c0",
        "Pair": {"light": "#FFFFFF", "dark": "#101010"}
    })");
    EXPECT_EQ(colorNamed("Fixed")->hex(), "#FF8000FF");
    EXPECT_EQ(colorNamed("Translucent")->hex(), "#00000080");
    EXPECT_EQ(colorNamed("Lower/Case")->hex(), "#A0B0C0FF");
    auto pair = colorNamed("Pair");
    ASSERT_TRUE(pair.has_value());
    EXPECT_TRUE(pair->isDynamic());
    EXPECT_EQ(pair->resolved(UserInterfaceStyle::light).hex(), "#FFFFFFFF");
    EXPECT_EQ(pair->resolved(UserInterfaceStyle::dark).hex(), "#101010FF");
    EXPECT_FALSE(colorNamed("Missing").has_value());
    EXPECT_FALSE(colorNamed("fixed").has_value()) << "names are exact";
}

TEST_F(ColorCatalogTest, MalformedEntriesAreLeftOutAndTheRestStays) {
    writeTable(R"({
        "Good": "#123456",
        "NoHash": "123456",
        "Short": "#12345",
        "NotHex": "#12345G",
        "Number": 123456,
        "HalfPair": {"light": "#FFFFFF"},
        "BadPair": {"light": "#FFFFFF", "dark": "black"}
    })");
    EXPECT_TRUE(colorNamed("Good").has_value());
    for (const char* name : {"NoHash", "Short", "NotHex", "Number", "HalfPair", "BadPair"})
        EXPECT_FALSE(colorNamed(name).has_value()) << name;
}

TEST_F(ColorCatalogTest, ATableThatIsNoObjectOrMissingHasNoColours) {
    int n = 0;
    for (const char* text : std::vector<const char*>{"[\"#FFFFFF\"]", "{ not json", "", nullptr}) {
        SCOPED_TRACE(text ? text : "no file");
        // The table is read once per resources folder: each case has its own.
        auto folder = home.path() / ("case" + std::to_string(++n));
        std::filesystem::create_directories(folder);
        if (text) std::ofstream(folder / "colors.json") << text;
        plat::rt::bundle::setResourcesOverride(folder);
        EXPECT_FALSE(colorNamed("Anything").has_value());
    }
}

TEST_F(ColorCatalogTest, AnotherResourcesFolderIsReadAfresh) {
    writeTable(R"({"Name": "#010203"})");
    EXPECT_EQ(colorNamed("Name")->hex(), "#010203FF");
    auto other = home.path() / "other";
    std::filesystem::create_directories(other);
    std::ofstream(other / "colors.json") << R"({"Name": "#040506"})";
    plat::rt::bundle::setResourcesOverride(other);
    EXPECT_EQ(colorNamed("Name")->hex(), "#040506FF");
    plat::rt::bundle::setResourcesOverride(dir());
    EXPECT_EQ(colorNamed("Name")->hex(), "#010203FF");
}

}  // namespace
