#pragma once
// The system's local search index: items the app hands in (a unique identifier, a domain and a few
// attributes) kept in a SQLite full-text file, and the search the page's search field runs over it.
//
// One serial worker thread owns the connection. Each call is one transaction on that worker, in the
// order the calls were made; completions run on the worker (never on the main thread), so callers
// hand work on to the main queue themselves. The file is derived data: a damaged one is set aside and
// an empty one made in its place.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::services {

// The identifier of the generic content type ("any content").
inline constexpr const char* kContentTypeContent = "public.content";

struct SearchableItemAttributeSet {
    std::string contentType = kContentTypeContent;
    std::optional<std::string> title;
    std::optional<std::string> contentDescription;
};

struct SearchableItem {
    std::string uniqueIdentifier;
    std::string domainIdentifier;
    SearchableItemAttributeSet attributeSet;
};

struct SearchIndexError {
    int code = 0;  // the SQLite result code
    std::string message;
    // "SearchIndexError <code>: <message>"
    std::string description() const;
};

struct SearchHit {
    std::string identifier, title, description;
};

class SearchableIndex {
public:
    static constexpr const char* kFileName = "search-index.sqlite";
    // What the search reads of the typed text, in characters; the rest is cut.
    static constexpr std::size_t kMaxQueryCharacters = 200;

    using Completion = std::function<void(const std::optional<SearchIndexError>& error)>;

    // library/search-index.sqlite of the data folder, opened at first use and kept for the process.
    static std::shared_ptr<SearchableIndex> defaultIndex();
    // Tests: closes the default index (after its queued calls) so the next use opens the file of the
    // data folder as it is then.
    static void resetDefaultForTesting();

    // An index over `file`; the folder is made and the file opened on the worker at the first call.
    explicit SearchableIndex(std::filesystem::path file);
    // Runs the calls queued so far (their completions included), then closes the file.
    ~SearchableIndex();
    SearchableIndex(const SearchableIndex&) = delete;
    SearchableIndex& operator=(const SearchableIndex&) = delete;

    // Adds the items; an item whose unique identifier is indexed already replaces the earlier one.
    void indexItems(std::vector<SearchableItem> items, Completion completion = {});
    // Removes every item of these domains.
    void deleteItems(std::vector<std::string> domainIdentifiers, Completion completion = {});

    // The items whose title or description hold every word of `text` as the start of a word, ignoring
    // case and diacritics, best first (bm25, a title counting more than a description), at most
    // `limit`. Typed text is never query syntax. Any thread; blocks until the worker has answered.
    // Empty when nothing matches or the index cannot be read.
    std::vector<SearchHit> search(std::string_view text, std::size_t limit);
    // Whether an item of that unique identifier is indexed. Any thread; blocks like search().
    bool contains(const std::string& identifier);

    // Blocks until every call made so far has finished and its completion has returned (from the worker
    // itself it returns at once).
    void waitUntilIdle();
    // True on this index's worker thread.
    bool isWorkerThread() const;

    const std::filesystem::path& file() const { return file_; }

    // The full-text query for typed text: the first kMaxQueryCharacters characters split at white space,
    // each word quoted (inner quotes doubled) with a prefix star, joined by blanks (every word
    // required). Empty when no word is left.
    static std::string matchExpression(std::string_view text);

private:
    struct Worker;
    // Runs `work` on the worker and waits for its answer (inline when already there).
    template <class T, class F>
    T onWorker(F work, T fallback);
    std::filesystem::path file_;
    std::shared_ptr<Worker> worker_;
};

}  // namespace plat::services
