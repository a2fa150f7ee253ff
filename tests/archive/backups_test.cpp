// Backup folders: writing them, listing them, loading a folder's lists without the store, restoring
// one list, and deleting a backup.
#include <sys/stat.h>

#include <thread>

#include "support/archive/archive_fixture.h"
#include "support/archive/import_child.h"
#include "support/platform/image/picture.h"

namespace archivetest {
namespace {

// The name carries a date and time to the second, and the tests compare it exactly, so they hold
// while the manager's clock stands at that second. A further backup within it gets the same name
// with "_2" after it.
const char* kFolder = "packlists_backup_2024-05-17-083015";

// The helpers share one small store: twoLists() fills the members and saves, backupAll() writes a
// folder from it, and load() reads a folder back as plain entries. Tests that need other names or
// counts build their own lists instead.
class BackupsTest : public ArchiveTest {
protected:
    // Two lists: "Alps" with a photographed torch, "Beach" without photos.
    void twoLists() {
        auto lighting = savedCategory("Lighting", 1);
        auto clothes = savedCategory("Clothes", 2);
        alps = savedList("Alps");
        torch = savedItem("Torch", lighting);
        setPhoto(torch, "torch photo");
        // The last two arguments are the amount planned and the amount packed. Alps thus holds 1 +
        // 3 = 4 pieces with 1 + 1 = 2 packed, and Beach holds 2 with none packed; the preview
        // counts checked after loading rest on these numbers.
        plan(alps, torch, 1, 1);
        plan(alps, savedItem("Socks", clothes), 3, 1);
        beach = savedList("Beach");
        plan(beach, savedItem("Towel", clothes), 2, 0);
        save();
    }
    bool backupAll() {
        bool written = false;
        // The callable handed to printed() returns nothing here, so the result comes out through
        // the captured variable.
        printed([&] { written = manager->backupAllLists(); });
        return written;
    }
    std::vector<KITBackupListEntry> load(const fs::path& folder) {
        std::vector<KITBackupListEntry> entries;
        printed([&] { entries = manager->loadBackupLists(folder.string()); });
        return entries;
    }
    // Gives a pointer into the caller's vector, so that vector must outlive it and stay unchanged.
    // With two entries of one name the first wins; with none the result is null, which callers
    // have to check.
    static const KITBackupListEntry* named(const std::vector<KITBackupListEntry>& entries, const std::string& name) {
        for (const auto& e : entries)
            if (e.preview.name == name) return &e;
        return nullptr;
    }

    HolidayListPtr alps, beach;
    EntryPtr torch;
};

TEST_F(BackupsTest, AFullBackupHoldsEachListAndThePhotosOfThoseThatHaveSome) {
    twoLists();
    ASSERT_TRUE(backupAll());
    const std::string alpsName = alps->listFileBaseName(), beachName = beach->listFileBaseName();
    EXPECT_EQ(namesIn(documents()), std::vector<std::string>{kFolder});
    // The expected names stand in byte order: '-' sorts before '.', so the photos archive of Alps
    // comes ahead of its list archive. Beach has no photos and so gets no "-images.kiti" file.
    EXPECT_EQ(namesIn(documents() / kFolder),
              (std::vector<std::string>{alpsName + "-images.kiti", alpsName + ".kit3", beachName + ".kit3"}));

    // A second backup in the same second gets a folder of its own.
    ASSERT_TRUE(backupAll());
    EXPECT_EQ(namesIn(documents()), (std::vector<std::string>{kFolder, std::string(kFolder) + "_2"}));
    // Three files again: the second backup is complete in itself and does not lean on the first
    // folder.
    EXPECT_EQ(namesIn(documents() / (std::string(kFolder) + "_2")).size(), 3u);
}

TEST_F(BackupsTest, TwoListsOfOneNameEachKeepTheirOwnPhotos) {
    auto lighting = savedCategory("Lighting", 1);
    auto first = savedList("Twin"), second = savedList("Twin");
    auto torch1 = savedItem("Torch", lighting), lamp = savedItem("Lamp", lighting);
    // Both lists get the same amounts as well as the same name, because the counts are part of the
    // file base name and different ones would keep the files apart.
    plan(first, torch1, 1, 0);
    plan(second, lamp, 1, 0);
    setPhoto(torch1, testing_support::pngPictureText(1));
    setPhoto(lamp, testing_support::pngPictureText(2));
    save();
    // Guards the premise: without equal base names the two lists would not compete for the same
    // file names, and the test would prove nothing.
    ASSERT_EQ(first->listFileBaseName(), second->listFileBaseName());
    ASSERT_TRUE(backupAll());
    // Two list archives and two photos archives. Had one list overwritten the other's files, fewer
    // would be left.
    EXPECT_EQ(namesIn(documents() / kFolder).size(), 4u);

    const auto entries = load(documents() / kFolder);
    ASSERT_EQ(entries.size(), 2u);
    std::set<std::string> photos;
    for (const auto& e : entries) {
        ASSERT_TRUE(e.imageFileName && e.imageFileFolder) << e.originalFileName;
        // With the extensions cut off, the photos name must be the list archive's name plus
        // "-images", so whatever tells the twins apart has to appear in both names.
        EXPECT_EQ(fs::path(*e.imageFileName).replace_extension().string(),
                  fs::path(e.originalFileName).replace_extension().string() + "-images");
        // Each pairs with the photos of its own list.
        clearStore();
        // New items with the same names but no photos stand in for the old ones, so a photo found
        // afterwards can only come from the archive restored in this round.
        auto theirs = savedCategory("Lighting", 9);
        auto t = savedItem("Torch", theirs), l = savedItem("Lamp", theirs);
        save();
        printed([&] { manager->restoreListImages(slurp(fs::path(*e.imageFileFolder) / *e.imageFileName)); });
        // Comparing "torch has none" with "lamp has one" is true when exactly one item has a
        // photo: torch with and lamp without gives false == false. Both or neither gives unequal
        // sides and fails.
        EXPECT_EQ(photoOf(t) == "<none>", photoOf(l) != "<none>") << "exactly one photo";
        photos.insert(photoOf(t) + photoOf(l));
    }
    EXPECT_EQ(photos.size(), 2u) << "the two lists paired with different photos";
}

// When a backup writes nothing: (the documents folder, the thread) -> result and what is there.
TEST_F(BackupsTest, ABackupSaysWhetherItWasWritten) {
    struct Row {
        const char* what;
        bool lists;
        std::function<void()> documentsFolder;
        bool offMain;
        bool result;
        bool folderWritten;
    };
    const Row rows[] = {
        {"no lists: no folder, and nothing missing", false, [] {}, false, true, false},
        {"documents cannot hold folders", true, [] { spit(documents(), "a file"); }, false, false, false},
        {"off the main thread", true, [] {}, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        clearStore();
        // Each row starts without a documents folder, so neither the plain file nor a backup of an
        // earlier row can sway the result.
        fs::remove_all(documents());
        if (row.lists) twoLists();
        row.documentsFolder();
        // Starts as the opposite of what is expected, so a call that leaves the variable alone
        // fails the row.
        bool result = !row.result;
        if (row.offMain)
            std::thread([&] { result = manager->backupAllLists(); }).join();
        else
            result = backupAll();
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(fs::is_directory(documents() / kFolder), row.folderWritten);
        // Starts out true in the rows with lists, so only a real false from the one-list backup
        // passes.
        bool oneList = !row.result;
        if (row.offMain)
            std::thread([&] { oneList = manager->backupList(alps); }).join();
        else if (row.lists)
            printed([&] { oneList = manager->backupList(alps); });
        // The row without lists makes no one-list call, as it has no list of its own to pass, so
        // there is nothing to check.
        if (row.lists) {
            EXPECT_FALSE(oneList) << "the one-list backup fails alike";
        }
        EXPECT_EQ(fs::is_directory(documents() / kFolder), false);
    }
}

TEST_F(BackupsTest, AOneListBackupHoldsOnlyThatListsArchiveAndIsNeverShared) {
    twoLists();
    ASSERT_TRUE(manager->backupList(alps));
    ASSERT_TRUE(manager->backupList(alps));
    // Alps has a photographed torch, yet no "-images.kiti" file appears: the one-list backup
    // leaves photos out. The second call goes to a "_2" folder and adds nothing to this one.
    EXPECT_EQ(namesIn(documents() / kFolder), std::vector<std::string>{alps->listFileBaseName() + ".kit3"});
    EXPECT_EQ(namesIn(documents() / (std::string(kFolder) + "_2")),
              std::vector<std::string>{alps->listFileBaseName() + ".kit3"});
}

TEST_F(BackupsTest, TheListingHoldsEveryEntryNamedLikeABackupNewestFirst) {
    EXPECT_TRUE(manager->backupFolderPaths().empty());
    // The capital P and "other" must drop out: the prefix is matched with case. The capitalised
    // folder bears the latest date, so it would come first if it were let in.
    for (const char* folder : {"packlists_backup_2024-05-16-220000", "packlists_backup_2024-05-17-083015",
                               "packlists_backup_2024-05-17-083015_2", "Packlists_backup_2024-05-18-000000", "other"})
        fs::create_directories(documents() / folder);
    // A plain file with the prefix is listed too; the listing goes by name and not by kind.
    spit(documents() / "packlists_backup.zip", "a file");
    std::vector<std::string> expected;
    // The order is descending by name, not by file time: the zip is made last but comes last,
    // since '.' sorts below '_'. A name with "_2" after it sorts above the same name without it,
    // which puts the later backup first.
    for (const char* name : {"packlists_backup_2024-05-17-083015_2", "packlists_backup_2024-05-17-083015",
                             "packlists_backup_2024-05-16-220000", "packlists_backup.zip"})
        expected.push_back((documents() / name).string());
    EXPECT_EQ(manager->backupFolderPaths(), expected);
}

TEST_F(BackupsTest, LoadingAFolderTouchesNoStoreAndRestoringMakesOneSavedListWithItsReminder) {
    twoLists();
    const Date reminder = kNow + std::chrono::hours(48);
    alps->setNotificationDate(reminder);
    alps->setStartDate(kNow + std::chrono::hours(72));
    alps->setCreationDate(kNow - std::chrono::hours(72));
    alps->setLastEditDate(kNow - std::chrono::hours(1));
    torch->setNotes("archived notes");
    save();
    ASSERT_TRUE(backupAll());
    // The store now differs from the archive, so a load that wrote archived values back would show
    // as the old notes.
    torch->setNotes("changed since");
    save();
    const auto before = census();

    const auto entries = load(documents() / kFolder);
    // Runs what the load might have queued, so that a delayed reminder or store change would show
    // in the checks below.
    runQueue();
    EXPECT_EQ(census(), before);
    EXPECT_EQ(torch->notes(), "changed since");
    EXPECT_TRUE(services.notifications->sent().empty());
    EXPECT_FALSE(ctx()->hasChanges());

    ASSERT_EQ(entries.size(), 2u);
    const KITBackupListEntry* a = named(entries, "Alps");
    const KITBackupListEntry* b = named(entries, "Beach");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->preview.startDate, alps->startDate());
    EXPECT_EQ(a->preview.creationDate, alps->creationDate());
    EXPECT_EQ(a->preview.lastEditDate, alps->lastEditDate());
    // Alps plans 1 torch and 3 socks, 4 in all; 1 of each is packed, which leaves 4 - 2 = 2.
    EXPECT_EQ(a->preview.all, 4);
    EXPECT_EQ(a->preview.notYetPacked, 2);
    EXPECT_EQ(a->imageFileName, alps->listFileBaseName() + "-images.kiti");
    EXPECT_EQ(a->imageFileFolder, (documents() / kFolder).string());
    EXPECT_EQ(b->preview.all, 2);
    EXPECT_EQ(b->preview.notYetPacked, 2);
    EXPECT_EQ(b->imageFileName, std::nullopt);

    HolidayListPtr restored;
    printed([&] { restored = manager->restoreBackupList(*a); });
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->shouldBeSaved(), true);
    EXPECT_EQ(restored->name(), "Alps");
    // Restoring makes a new list beside the one still in the store instead of changing that one.
    EXPECT_NE(restored, alps);
    EXPECT_FALSE(ctx()->hasChanges());
    auto after = census();
    EXPECT_EQ(after["lists"], before.at("lists") + 1);
    // The list count grows by one while the item count stays: the restored list uses the items
    // already in the store and makes no duplicates.
    EXPECT_EQ(after["items"], before.at("items"));
    EXPECT_EQ(HolidayListDAO::fetchAllLists().size(), 3u);
    EXPECT_TRUE(services.notifications->sent().empty()) << "not within the restore";
    // The reminder is only queued by the restore and goes out when the queue runs, hence one check
    // before this call and one after it.
    runQueue();
    ASSERT_EQ(services.notifications->sent().size(), 1u);
    EXPECT_EQ(services.notifications->sent().front().fireDate, reminder);
    // The reminder carries the new list's own identifier, so it belongs to the restored list and
    // not to the original Alps.
    EXPECT_EQ(services.notifications->sent().front().identifier, restored->uuid());
}

TEST_F(BackupsTest, AFolderSkipsWhatIsNoReadableListArchiveAndPairsPhotosByTheLongestName) {
    auto lighting = savedCategory("Lighting", 1);
    auto one = savedList("X"), ten = savedList("X");
    plan(one, savedItem("Torch", lighting), 1, 0);
    // Ten items of one piece each give the base name "X _ 0-10", of which the other list's "X _
    // 0-1" is a prefix. That overlap is what the pairing has to sort out.
    for (int i = 0; i < 10; ++i) plan(ten, savedItem("Item " + std::to_string(i), lighting), 1, 0);
    save();
    ASSERT_EQ(one->listFileBaseName(), "X _ 0-1");
    ASSERT_EQ(ten->listFileBaseName(), "X _ 0-10");
    const fs::path folder = documents() / kFolder;
    ASSERT_TRUE(manager->writeListArchive(one, (folder / "X _ 0-1.kit3").string(), false));
    ASSERT_TRUE(manager->writeListArchive(ten, (folder / "X _ 0-10.kit3").string(), false));
    // Photos archives named by older backups, neither exactly after its list archive.
    spit(folder / "X _ 0-10 copy-images.kiti", "photos of ten");
    // "X _ 0-10 copy-images.kiti" begins with both list names, so a plain prefix match could give
    // it to "X _ 0-1". The longest matching name wins and it goes to "X _ 0-10"; this file begins
    // with "X _ 0-1" alone.
    spit(folder / "X _ 0-1 old-images.kiti", "photos of one");
    // What is skipped.
    spit(folder / "broken.kit3", "no archive");
    fs::create_directories(folder / "folder.kit3");
    // The link leads to a good archive, so it is left out for being a link and not for its
    // content; followed, it would make a third entry.
    fs::create_symlink(folder / "X _ 0-1.kit3", folder / "link.kit3");
    // This link has the exact name that would suit "X _ 0-1" best, yet the regular "old" file must
    // still be the one paired.
    fs::create_symlink(folder / "X _ 0-1 old-images.kiti", folder / "X _ 0-1-images.kiti");
    spit(folder / "notes.txt", "hello");

    const auto entries = load(folder);
    ASSERT_EQ(entries.size(), 2u);
    std::map<std::string, std::optional<std::string>> pairs;
    for (const auto& e : entries) {
        EXPECT_EQ(e.folderPath, folder.string());
        pairs[e.originalFileName] = e.imageFileName;
    }
    EXPECT_EQ(pairs, (std::map<std::string, std::optional<std::string>>{
                         {"X _ 0-1.kit3", "X _ 0-1 old-images.kiti"}, {"X _ 0-10.kit3", "X _ 0-10 copy-images.kiti"}}));

    // A folder that is not there, or a link to one, gives nothing.
    EXPECT_TRUE(load(documents() / "packlists_backup_none").empty());
    fs::create_directory_symlink(folder, documents() / "packlists_backup_link");
    EXPECT_TRUE(load(documents() / "packlists_backup_link").empty());

    // An entry whose file went, or names a file outside its folder, restores nothing.
    KITBackupListEntry gone = entries.front();
    // The entry was loaded while the file existed, so the restore has to cope with a file that
    // vanished in between.
    fs::remove(folder / gone.originalFileName);
    KITBackupListEntry escaping = entries.back();
    // The path leads back into the same folder to an archive that exists, so the refusal comes
    // from the form of the name and not from a missing file.
    escaping.originalFileName = "../" + std::string(kFolder) + "/" + escaping.originalFileName;
    const auto before = census();
    for (const KITBackupListEntry* e : {&gone, &escaping}) {
        HolidayListPtr restored;
        printed([&] { restored = manager->restoreBackupList(*e); });
        EXPECT_EQ(restored, nullptr) << e->originalFileName;
    }
    EXPECT_EQ(census(), before);
}

// deleteBackup: (what is there, the path given) -> removed or not, and what stays.
TEST_F(BackupsTest, DeletingRemovesOnlyBackupsOfTheDocumentsFolder) {
    const fs::path outside = home.path() / "elsewhere";
    // "made" is a file created before the call and "path" is what deleteBackup gets. They are
    // separate so that a row can ask for something that is not there.
    struct Row {
        const char* what;
        fs::path made;
        std::string path;
        bool removed;
    };
    // Both the name and the place count: "mine" lies in the documents folder but has the wrong
    // name, while the nested and outside folders have a fitting name but the wrong parent. The
    // path through ".." shows that the location is judged after such steps are resolved.
    const Row rows[] = {
        {"a backup folder", documents() / kFolder / "Alps.kit3", (documents() / kFolder).string(), true},
        {"a backup path with a trailing slash", documents() / kFolder / "Alps.kit3",
         (documents() / kFolder).string() + "/", true},
        {"a backup path through ..", documents() / kFolder / "Alps.kit3",
         (documents() / ".." / "documents" / kFolder).string(), true},
        {"another folder of the documents", documents() / "mine" / "a.txt", (documents() / "mine").string(), false},
        {"a backup inside a backup", documents() / kFolder / "packlists_backup_x" / "a",
         (documents() / kFolder / "packlists_backup_x").string(), false},
        {"a folder named like a backup elsewhere", outside / "packlists_backup_x" / "a",
         (outside / "packlists_backup_x").string(), false},
        {"the documents folder itself", documents() / "a.txt", documents().string(), false},
        {"a backup that is not there", documents() / "a.txt", (documents() / kFolder).string(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(documents());
        fs::remove_all(outside);
        spit(row.made, "kept?");
        EXPECT_EQ(manager->deleteBackup(row.path), row.removed);
        // The file made for the row shows both outcomes: gone with its folder after a removal,
        // still there after a refusal.
        EXPECT_EQ(fs::exists(row.made), !row.removed);
    }

    // A link named like a backup goes as a link; what it points to stays.
    spit(outside / "precious.txt", "mine");
    fs::create_directories(documents());
    fs::create_directory_symlink(outside, documents() / "packlists_backup_link");
    EXPECT_TRUE(manager->deleteBackup((documents() / "packlists_backup_link").string()));
    // symlink_status looks at the link itself. A plain exists() follows it, and would also report
    // false for a link left behind with its target gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(documents() / "packlists_backup_link")));
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));
}

// A backup killed as it starts any of its list archives leaves no backup the restore screen lists,
// only a hidden folder, which the next backup clears (each kill below finds the last one's); one
// that ends is listed whole.
TEST_F(BackupsTest, ABackupKilledPartWayIsNeverListedAndTheNextClearsWhatItLeft) {
    // Hides the fixture's own home within this test: the child processes share this folder from
    // run to run, which lets each backup find what the one before it left.
    const fs::path home = plat::rt::paths::tmp() / "backup-kills";
    fs::create_directories(home);
    // Archives count from 0, so these are the first, one in the middle and the last of six.
    for (int killedAt : {0, 3, 5}) {
        SCOPED_TRACE("killed at list archive " + std::to_string(killedAt) + " of 6");
        EXPECT_EQ(runChild({"backup", home.string(), std::to_string(killedAt)}), std::vector<std::string>{});
        // The count stays at 1 after each kill; if the next backup did not clear the older
        // remains, it would grow to 2 and 3.
        EXPECT_EQ(runChild({"backups", home.string()}), std::vector<std::string>{"hidden 1"});
    }
    // With archives numbered 0 to 5, number 6 is never reached, so this run ends normally.
    EXPECT_EQ(runChild({"backup", home.string(), "6"}), std::vector<std::string>{"done"});
    EXPECT_EQ(runChild({"backups", home.string()}), (std::vector<std::string>{"6", "hidden 0"}));
}

// At start the app clears what killed backups left, and only that: a backup cut short lies hidden
// until then, taking room and never listed; whole backups and other hidden folders stay.
TEST_F(BackupsTest, StartClearsTheFoldersOfBackupsCutShortAndNothingElse) {
    spit(documents() / ".packlists_backup.partial-a1B2c3" / "Trip 1.kit3", "half");
    spit(documents() / ".packlists_backup.partial-a1B2c3" / "Trip 2.kit3.tmp-x", "part");
    spit(documents() / ".packlists_backup.partial-Zz9yY8" / "Trip 1.kit3", "half");
    spit(documents() / kFolder / "Alps.kit3", "whole");
    spit(documents() / ".mine" / "a.txt", "kept");
    // Differs from the folders to be cleared by its missing leading dot, so a match on the
    // "partial" part alone would wrongly take it.
    spit(documents() / "packlists_backup.partial-visible" / "a.kit3", "not hidden: not ours to clear");
    KITArchiveSyncManager::clearUnfinishedBackups();
    // Both partial folders are gone along with the files in them, so one call clears several
    // leftovers and does not need them empty.
    EXPECT_EQ(namesIn(documents()), (std::vector<std::string>{".mine", "packlists_backup.partial-visible", kFolder}));
    EXPECT_EQ(namesIn(documents() / kFolder), std::vector<std::string>{"Alps.kit3"});

    // No documents folder yet: nothing to do, nothing made.
    fs::remove_all(documents());
    KITArchiveSyncManager::clearUnfinishedBackups();
    EXPECT_FALSE(fs::exists(documents()));
}

}  // namespace
}  // namespace archivetest
