// The shipped inventory must read cleanly with the settings the loader uses, and hold what its import and
// update paths rely on: numbered rows in ascending order, names the look-ups can tell apart, and rows from
// the first number of every update import on.
#include "platform/runtime/bundle.h"
#include "platform/runtime/paths.h"
#include "platform/text/csv_reader.h"
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pt = plat::text;

namespace {

enum Field {
    ItemNumber,
    ItemGerman,
    ItemEnglish,
    CategoryGerman,
    CategoryEnglish,
    CategoryNumber,
    ItemTurkish,
    CategoryTurkish,
    FieldCount
};

bool isNumber(const std::string& text) {
    return !text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string::npos;
}

class ShippedData : public ::testing::Test {
protected:
    void SetUp() override {
        const auto path = plat::rt::bundle::pathForResource("data.csv");
        ASSERT_TRUE(path.has_value()) << "data.csv is missing from " << plat::rt::bundle::resourcesDir();
        std::string text;
        ASSERT_TRUE(plat::rt::paths::readFile(*path, text));
        ASSERT_TRUE(pt::isValidUtf8(text));
        csv = pt::readCsv(text, {.delimiter = ';', .firstLineIsHeader = true});
        ASSERT_TRUE(csv.ok()) << csv.error->description;
        ASSERT_FALSE(csv.rows.empty());
    }

    pt::CsvResult csv;
};

TEST_F(ShippedData, RowsHaveTheEightFieldsWithNumbersAndNames) {
    const std::vector<std::string> header = {
        "intID",         "germanName",  "englishName",        "categoryGermanName", "categoryEnglishName",
        "categoryIntID", "turkishName", "categoryTurkishName"};
    EXPECT_EQ(csv.header, header);
    long previous = 0;
    for (const auto& row : csv.rows) {
        ASSERT_EQ(row.size(), std::size_t(FieldCount)) << (row.empty() ? "" : row[0]);
        ASSERT_TRUE(isNumber(row[ItemNumber])) << row[ItemNumber];
        ASSERT_TRUE(isNumber(row[CategoryNumber])) << row[ItemNumber];
        const long number = std::stol(row[ItemNumber]);
        EXPECT_GT(number, previous) << "item numbers must ascend";
        previous = number;
        EXPECT_GT(std::stol(row[CategoryNumber]), 0) << row[ItemNumber];
        for (int field : {ItemGerman, ItemEnglish, CategoryGerman, CategoryEnglish, ItemTurkish, CategoryTurkish}) {
            EXPECT_FALSE(row[field].empty()) << "row " << row[ItemNumber] << " field " << field;
        }
    }
}

TEST_F(ShippedData, EveryUpdateImportFindsItsFirstRow) {
    std::set<long> numbers;
    for (const auto& row : csv.rows) numbers.insert(std::stol(row[ItemNumber]));
    EXPECT_TRUE(numbers.count(1));
    for (long first : {503, 561, 570, 606, 648, 650}) {
        EXPECT_TRUE(numbers.count(first)) << "no row numbered " << first;
    }
}

TEST_F(ShippedData, CategoriesAreConsistentAndNewOnesTakeTheNextNumber) {
    // The import finds a category by its German name (ignoring case and diacritics), the Turkish update by
    // its number: both must name one and the same category on every row. A category first seen later in
    // the file takes a number above all earlier ones, so an update import pushes no shipped category up.
    std::map<std::string, std::string> numberByGermanKey;
    std::map<std::string, std::vector<std::string>> namesByNumber;
    long highest = 0;
    for (const auto& row : csv.rows) {
        const std::string key = pt::foldForComparison(row[CategoryGerman]);
        const std::vector<std::string> names = {row[CategoryGerman], row[CategoryEnglish], row[CategoryTurkish]};
        const auto known = numberByGermanKey.find(key);
        if (known == numberByGermanKey.end()) {
            EXPECT_FALSE(namesByNumber.count(row[CategoryNumber])) << "number reused by " << row[CategoryGerman];
            EXPECT_EQ(std::stol(row[CategoryNumber]), highest + 1) << row[CategoryGerman];
            highest = std::max(highest, std::stol(row[CategoryNumber]));
            numberByGermanKey.emplace(key, row[CategoryNumber]);
            namesByNumber.emplace(row[CategoryNumber], names);
        } else {
            EXPECT_EQ(known->second, row[CategoryNumber]) << "row " << row[ItemNumber];
            EXPECT_EQ(namesByNumber[row[CategoryNumber]], names) << "row " << row[ItemNumber];
        }
    }
}

TEST_F(ShippedData, NamesAreDistinctWithinACategory) {
    // The import looks an item up by its German name within its category, ignoring case and diacritics;
    // a second row with the same name would be taken for the first. Users tell items apart by the name of
    // their language, so English and Turkish must be distinct too.
    for (int field : {ItemGerman, ItemEnglish, ItemTurkish}) {
        std::set<std::pair<std::string, std::string>> seen;
        for (const auto& row : csv.rows) {
            EXPECT_TRUE(seen.emplace(row[CategoryNumber], pt::foldForComparison(row[field])).second)
                << "duplicate " << row[field] << " in " << row[CategoryEnglish];
        }
    }
}

}  // namespace
