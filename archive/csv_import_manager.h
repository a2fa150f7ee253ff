#pragma once
// The CSV item import: a received CSV file of items (name, category, storage location, weight in
// grams, note; one item per row) is offered, read, parsed and shown on the preview, whose Import adds
// the items that are missing. Main thread, except where said.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/file_refusal.h"

namespace plat::ui {
class ViewController;
}

// One parsed row of the file.
struct CsvItemImport {
    // Trimmed, never empty.
    std::string name;
    // Trimmed; may be empty (shown, but not imported).
    std::string category;
    // Trimmed; none when the row has only two fields.
    std::optional<std::string> storageLocation;
    // Grams; none when the row has fewer than four fields or the cell is no number.
    std::optional<double> weight;
    // Trimmed; none when the row has fewer than five fields.
    std::optional<std::string> note;
    // A new upper-case UUID made while parsing.
    std::string id;

    bool operator==(const CsvItemImport&) const = default;
};

class CsvImportManager {
public:
    // Larger files are not read: a wrong file must not stall the main thread.
    static constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{16} << 20;
    // Seconds between two looks whether the preview can be shown.
    static constexpr double kPresentRetryDelay = 0.3;

    static CsvImportManager& shared();
    // Start-up (and tests): every later shared() answers `manager`; none brings back the plain one.
    static void install(std::shared_ptr<CsvImportManager> manager);

    virtual ~CsvImportManager() = default;

    // Asks whether to import the items of the file at `path` (empty: nothing happens); its Import
    // reads, parses and opens the preview.
    virtual void offerImport(const std::string& path);
    // Reads the whole file as text in the encoding found from its bytes and parses it off the main
    // thread, under the activity display on the root screen; then presents the preview, or, when the
    // file is refused, logs why and tells the user.
    void readAndParse(const std::string& path);
    // What reading and parsing a file gave: the rows, or none and why. Any thread.
    struct ReadOutcome {
        std::optional<std::vector<CsvItemImport>> items;
        KITFileRefusal refusal = KITFileRefusal::notItemTable;
    };
    static ReadOutcome readAndParseFile(const std::string& path);
    // Parses the text and presents the preview of its rows; when it is no CSV, logs and stops.
    void parseAndPresent(std::string_view text);

    // The rows of the text read with "," and, only when that fails, with ";"; none when both fail
    // (each failure logged, `refusal` notItemTable) or when a row's name, category or storage
    // location is longer than kMaxNameBytes or its note longer than kMaxNoteBytes (`refusal`
    // cellTooLong: no real table comes near, and such a name would hold every screen showing it).
    static std::optional<std::vector<CsvItemImport>> parseItems(std::string_view text,
                                                                KITFileRefusal* refusal = nullptr);
    static constexpr std::size_t kMaxNameBytes = 4 * 1024;
    static constexpr std::size_t kMaxNoteBytes = 256 * 1024;
    // The row made of the reader's fields; none for fewer than two fields or an empty trimmed name.
    static std::optional<CsvItemImport> itemFromFields(const std::vector<std::string>& fields);
    // A finite decimal number (sign, digits, point, exponent) that fills the whole trimmed cell;
    // none otherwise, so "nan", "inf" and hexadecimal forms never become weights.
    static std::optional<double> parseWeight(std::string_view cell);

    // The end of the chain of presented controllers from the first scene's root; none without a root.
    static std::shared_ptr<plat::ui::ViewController> topMostPresentedViewController();
    // Presents `controller` animated on that controller once no presentation along the chain is on
    // its way in or out (the question that led here is still closing); without a root nothing is shown.
    static void presentOnTopMost(const std::shared_ptr<plat::ui::ViewController>& controller);

private:
    static void presentPreview(std::vector<CsvItemImport> items);
};
