/*
 * Checks how resource files, images and info values are looked up in a resources folder. The
 * fixture builds a small tree under a temporary home, points the bundle at it with an override,
 * and clears that override afterwards so that it does not reach later tests. Lookups take names
 * relative to the folder and answer with a full path or nothing. One file lies just outside the
 * folder, which lets the tests tell a refused name from a missing one.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/bundle.h"
#include "support/platform/runtime/temp_home.h"

namespace fs = std::filesystem;
namespace bundle = plat::rt::bundle;

namespace {
void writeText(const fs::path& p, const std::string& text) {
    // An output stream does not create missing folders, so without this the open would fail and
    // nothing would be written.
    fs::create_directories(p.parent_path());
    // The unnamed stream closes at the end of the statement, so the text is on disk before any
    // lookup.
    std::ofstream(p, std::ios::binary) << text;
}

class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeText(root.path() / "secret.txt", "outside the resources");
        writeText(res / "data.csv", "x");
        // Two files share the base name "both", so a lookup without an extension has to choose
        // one, while "photo" exists only as a jpg.
        writeText(res / "images" / "both.png", "png");
        writeText(res / "images" / "both.jpg", "jpg");
        writeText(res / "images" / "photo.jpg", "jpg");
        writeText(res / "Info.json", R"({"CFBundleShortVersionString": "9.8.7", "ratingAppId": 42})");
        bundle::setResourcesOverride(res);
    }
    void TearDown() override { bundle::setResourcesOverride({}); }
    TempHome root;
    // Members are initialised in declaration order, so root has to stay above res.
    fs::path res = root.path() / "resources";
};
}  // namespace

TEST_F(BundleTest, ResourcesComeFromTheOverrideAndNeverFromOutsideIt) {
    EXPECT_EQ(bundle::resourcesDir(), res);
    EXPECT_EQ(bundle::pathForResource("data.csv"), res / "data.csv");
    EXPECT_EQ(bundle::pathForResource("images/photo.jpg"), res / "images" / "photo.jpg");
    // The first three names lead to a file that exists, so an empty answer means the name itself
    // was refused. The second climbs from images through resources to the root. The last one
    // exists inside resources but is a folder, not a file.
    const std::vector<std::string> refused = {"../secret.txt",
                                              "images/../../secret.txt",
                                              (root.path() / "secret.txt").string(),
                                              "/etc/passwd",
                                              "",
                                              "missing.csv",
                                              "images"};
    for (const auto& name : refused) EXPECT_EQ(bundle::pathForResource(name), std::nullopt) << name;

    EXPECT_EQ(bundle::pathForImage("both"), res / "images" / "both.png");
    EXPECT_EQ(bundle::pathForImage("photo"), res / "images" / "photo.jpg");
    EXPECT_EQ(bundle::pathForImage("../../secret"), std::nullopt);
    EXPECT_EQ(bundle::pathForImage("nothing"), std::nullopt);
}

TEST_F(BundleTest, AnImageNamedWithItsExtensionIsThatFileOnly) {
    struct Case {
        std::string name;
        std::optional<fs::path> path;
    };
    // An extension in the name switches off the choice between png and jpg: "both.jpg" gives the
    // jpg although the png wins for plain "both".
    const std::vector<Case> cases = {
        {"both.png", res / "images" / "both.png"},
        {"both.jpg", res / "images" / "both.jpg"},
        {"photo.jpg", res / "images" / "photo.jpg"},
        {"photo.png", std::nullopt},  // no fallback to the other kind
        {".png", std::nullopt},
        {"../../secret.txt", std::nullopt},
        {"../secret.png", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(bundle::pathForImage(c.name), c.path) << c.name;
}

TEST_F(BundleTest, InfoValuesFollowTheResourcesFolder) {
    EXPECT_EQ(bundle::infoValue("CFBundleShortVersionString"), "9.8.7");
    EXPECT_EQ(bundle::infoValue("ratingAppId"), "42");
    EXPECT_EQ(bundle::infoValue("APPURL"), "");
    // Only a string is a string: the number 42 is no text for infoString.
    EXPECT_EQ(bundle::infoString("CFBundleShortVersionString"), "9.8.7");
    EXPECT_EQ(bundle::infoString("ratingAppId"), std::nullopt);
    EXPECT_EQ(bundle::infoString("APPURL"), std::nullopt);

    fs::path other = root.path() / "other";
    // The new folder's file cannot be parsed, so the value must be empty. An answer of "9.8.7"
    // would mean values were held over from the first folder.
    writeText(other / "Info.json", "{ not json");
    bundle::setResourcesOverride(other);
    EXPECT_EQ(bundle::infoValue("CFBundleShortVersionString"), "");

    // The shipped info file is the environment's resources folder.
    bundle::setResourcesOverride({});
    EXPECT_FALSE(bundle::infoValue("CFBundleVersion").empty());
}
