/*
 * Checks the store against real files: what it reads back, the exact text it leaves on disk and
 * the message it gives when a write fails. Tests bring a file into a state through Record and
 * SetFavourite, or put raw text, links and special files at the store's paths, and then look at
 * the outcome through the store and often in the file itself. Record and SetFavourite return
 * nothing on success and a WriteFailure otherwise, so EXPECT_FALSE around them means that the
 * write worked. The tests that give files to another user or need a disk of their own skip what
 * cannot be set up.
 */
#include "history/history_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "testing/test_support.h"

namespace history {
namespace {

using test_support::Exists;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

constexpr std::int64_t kTime = 1798183571;  // 2026-12-25T07:26:11Z

// The store makes its folder on the first write only, so a test that puts a file there itself must
// first make both levels with mkdir or let a Record do it.
class HistoryStore : public ::testing::Test {
 protected:
  std::string Folder() const { return home_.Path() + "state/rndqvr/"; }
  // Must stay declared before store_: members are initialised in this order, and store_ takes its
  // path from home_.
  TempDir home_;
  Store store_{home_.Path() + "state/rndqvr/"};
};

TEST_F(HistoryStore, RecordsInAFolderItMakesAndReadsBack) {
  // Reading comes before any write here, so a missing file must give an empty history and no
  // error.
  EXPECT_TRUE(store_.History().empty());
  EXPECT_FALSE(store_.Record({12345, kTime, true}));
  EXPECT_FALSE(store_.Record({7, kTime + 1, false}));
  EXPECT_EQ(store_.History(), (std::vector<Entry>{{12345, kTime, true}, {7, kTime + 1, false}}));
  EXPECT_EQ(ReadFile(store_.HistoryPath()),
            "12345 2026-12-25T07:26:11Z wallpaper\n7 2026-12-25T07:26:12Z preview\n");
}

TEST_F(HistoryStore, AChangeThatMadeNoPictureIsNoTextureButTheLastAutomaticChange) {
  EXPECT_FALSE(store_.LastAutomaticChange());
  // After seed and time the values are wallpaper, automatic and failed: this one is a wallpaper
  // that the schedule set.
  EXPECT_FALSE(store_.Record({5, kTime, true, true}));
  // Newer than 5 but not automatic, so the search from the newest entry backwards must pass over
  // it.
  EXPECT_FALSE(store_.Record({6, kTime + 1, true}));
  EXPECT_EQ(store_.LastAutomaticChange(), (Entry{5, kTime, true, true}));
  // Automatic and failed: LastAutomaticChange returns it, while History leaves it out below.
  EXPECT_FALSE(store_.Record({7, kTime + 2, false, true, true}));
  EXPECT_FALSE(store_.Record({8, kTime + 3, false}));
  EXPECT_EQ(store_.LastAutomaticChange(), (Entry{7, kTime + 2, false, true, true}));
  EXPECT_EQ(
      store_.History(),
      (std::vector<Entry>{{5, kTime, true, true}, {6, kTime + 1, true}, {8, kTime + 3, false}}));
}

TEST_F(HistoryStore, DamagedFilesReadAsFarAsTheyAreSound) {
  const std::string good = "5 2026-12-25T07:26:11Z wallpaper\n";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::uint16_t> seeds;
  };
  // The cut line has no line end, so Record must put one before its own entry, or "9 ..." would
  // run on from "07:2" and be lost. The 20 MiB line is longer than the 8 MiB read limit: the read
  // starts among its x's, drops everything up to the first line end and still finds the entry
  // after it.
  const Case cases[] = {
      {"empty", "", {}},
      {"garbage between", good + "\x01\x02\xff garbage\n\0\0\0\n" + good, {5, 5}},
      {"a last line cut short", good + "6 2026-12-25T07:2", {5}},
      {"one line of 20 MiB, then sound ones", std::string(20 << 20, 'x') + "\n" + good, {5}},
      {"CR LF line ends",
       "5 2026-12-25T07:26:11Z wallpaper\r\n6 2026-12-25T07:26:11Z preview\r\n",
       {5, 6}},
  };
  for (const Case& c : cases) {
    // From the second case on the folders are there already and mkdir fails, which does no harm;
    // WriteFile then replaces what the case before left.
    mkdir((home_.Path() + "state").c_str(), 0755);
    mkdir(Folder().c_str(), 0755);
    WriteFile(store_.HistoryPath(), c.text);
    std::vector<std::uint16_t> seeds;
    for (const Entry& entry : store_.History()) seeds.push_back(entry.seed);
    EXPECT_EQ(seeds, c.seeds) << c.what;

    // A new entry reads whole after any of them, and the sound lines stay.
    EXPECT_FALSE(store_.Record({9, kTime, false})) << c.what;
    // For the 20 MiB case the append also passes the compaction size, so the file is rewritten
    // from its parsed entries; the same seeds must come back either way.
    seeds.push_back(9);
    std::vector<std::uint16_t> after;
    for (const Entry& entry : store_.History()) after.push_back(entry.seed);
    EXPECT_EQ(after, seeds) << c.what;
  }
}

TEST_F(HistoryStore, UnreadableFilesReadAsEmptyWithoutWaitingAndRefuseWrites) {
  mkdir((home_.Path() + "state").c_str(), 0755);
  mkdir(Folder().c_str(), 0755);
  // Opening a FIFO for reading normally blocks until a writer comes, so a store that waited would
  // hang this test at History().
  ASSERT_EQ(mkfifo(store_.HistoryPath().c_str(), 0644), 0);
  ASSERT_EQ(mkdir(store_.FavouritesPath().c_str(), 0755), 0);
  EXPECT_TRUE(store_.History().empty());
  EXPECT_TRUE(store_.Favourites().empty());

  // The folder exists, so the refusal comes from opening the history for the append and not from
  // making the folder.
  const std::optional<WriteFailure> history = store_.Record({1, kTime, false});
  ASSERT_TRUE(history);
  EXPECT_EQ(history->path, store_.HistoryPath());
  EXPECT_EQ(history->message, "cannot write " + store_.HistoryPath() + ": not a regular file");
  // The message says "read" and not "write" because SetFavourite reads the whole list before it
  // replaces it, and gives up when that fails for any reason but a missing file.
  const std::optional<WriteFailure> favourite = store_.SetFavourite(1, true, kTime);
  ASSERT_TRUE(favourite);
  EXPECT_EQ(favourite->message, "cannot read " + store_.FavouritesPath() + ": not a regular file");
}

TEST_F(HistoryStore, AFailedWriteLeavesWhatWasThere) {
  EXPECT_FALSE(store_.Record({3, kTime, true}));
  EXPECT_FALSE(store_.SetFavourite(3, true, kTime));
  const std::string history = ReadFile(store_.HistoryPath());
  const std::string favourites = ReadFile(store_.FavouritesPath());
  // The folder read-only is no test when run as root; a folder that is a file always fails.
  Store broken(store_.HistoryPath() + "/");
  // The folder of this store runs through the history file itself, so no file can be made below
  // it, and both calls must report a failure.
  EXPECT_TRUE(broken.Record({4, kTime, false}));
  EXPECT_TRUE(broken.SetFavourite(4, true, kTime));
  EXPECT_EQ(ReadFile(store_.HistoryPath()), history);
  EXPECT_EQ(ReadFile(store_.FavouritesPath()), favourites);
}

TEST_F(HistoryStore, AGrownHistoryIsCutToItsNewestEntries) {
  // Only here to make the folder; the WriteFile below replaces this entry.
  EXPECT_FALSE(store_.Record({1, kTime, false}));
  std::string text;
  for (int i = 0; i < 15000; ++i) {
    text += FormatEntry({std::uint16_t(i % 60000 + 1), kTime + i, true}) + "\n";
  }
  // Guards the test itself: if the entries' text got shorter and the file stayed under the limit,
  // Record would only append and nothing would be cut.
  ASSERT_GT(text.size(), kHistoryCompactBytes);
  WriteFile(store_.HistoryPath(), text);
  EXPECT_FALSE(store_.Record({65535, kTime + 20000, false}));
  const std::string after = ReadFile(store_.HistoryPath());
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 10000);
  const std::vector<Entry> entries = store_.History();
  ASSERT_EQ(entries.size(), kMaxHistoryEntries);
  // The 15000 entries have the seeds 1 to 15000, and the new one makes 15001. Keeping the newest
  // 10000 drops the first 5001, so the oldest one left has seed 5002.
  EXPECT_EQ(entries.front().seed, 5002);
  EXPECT_EQ(entries.back(), (Entry{65535, kTime + 20000, false}));
}

TEST_F(HistoryStore, ATailReadDropsTheLineItCutsInto) {
  // Past the read limit only the file's end is read; the line that the cut falls into must
  // not read as the entry of what is left of it ("12345 ..." cut to "345 ...").
  const std::string cut = FormatEntry({12345, kTime, false}) + "\n";
  const std::string last = FormatEntry({7, kTime, true}) + "\n";
  // Sized so that the last kReadLimit bytes are the cut line without its first two characters, the
  // filler with its line end, and the last line. The read therefore starts exactly at "345 ...",
  // which would pass for a sound entry if it were kept.
  const std::string filler = std::string(kReadLimit - (cut.size() - 2) - last.size() - 1, 'x');
  mkdir((home_.Path() + "state").c_str(), 0755);
  mkdir(Folder().c_str(), 0755);
  WriteFile(store_.HistoryPath(), std::string(100, 'y') + "\n" + cut + filler + "\n" + last);
  const std::vector<Entry> entries = store_.History();
  // The cut line is dropped and the filler is no entry, which leaves the last line alone.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].seed, 7);
}

// A file elsewhere that the history or the favourites may lead to through a link.
struct Linked {
  const char* what;
  bool ours;  // a regular file of our own user, which the link is followed to
};

TEST_F(HistoryStore, ALinkIsFollowedOnlyToARegularFileOfOurs) {
  mkdir((home_.Path() + "state").c_str(), 0755);
  mkdir(Folder().c_str(), 0755);
  // Past the size at which the history is cut back: the cut-back goes through the link too.
  std::string grown;
  for (int i = 0; i < 15000; ++i)
    grown += FormatEntry({std::uint16_t(i + 1), kTime + i, true}) + "\n";
  ASSERT_GT(grown.size(), kHistoryCompactBytes);
  const std::string favourites = "5 2026-12-25T07:26:11Z\n";
  const std::string elsewhere = home_.Path() + "elsewhere/";
  mkdir(elsewhere.c_str(), 0755);
  bool gave_away = true;
  for (const Linked linked :
       {Linked{"a file of ours", true}, Linked{"a file of another owner", false},
        Linked{"a link that leads nowhere", false}}) {
    SCOPED_TRACE(linked.what);
    const std::string name = linked.what;
    const std::string history_file = elsewhere + "history";
    const std::string favourites_file = elsewhere + "favourites";
    // symlink() fails when its path is taken, so links and targets of the case before go first.
    // unlink() removes a link itself and not the file it leads to; on the first pass there is
    // nothing to remove.
    unlink(history_file.c_str());
    unlink(favourites_file.c_str());
    unlink(store_.HistoryPath().c_str());
    unlink(store_.FavouritesPath().c_str());
    // Without the targets the links made below dangle.
    if (name != "a link that leads nowhere") {
      WriteFile(history_file, grown);
      WriteFile(favourites_file, favourites);
    }
    if (name == "a file of another owner") {
      // Root may give a file away; another user cannot, and the case is then left out.
      if (chown(history_file.c_str(), 65534, 65534) != 0 ||
          chown(favourites_file.c_str(), 65534, 65534) != 0) {
        gave_away = false;
        continue;
      }
    }
    ASSERT_EQ(symlink(history_file.c_str(), store_.HistoryPath().c_str()), 0);
    ASSERT_EQ(symlink(favourites_file.c_str(), store_.FavouritesPath().c_str()), 0);

    const std::optional<WriteFailure> recorded = store_.Record({65535, kTime + 20000, false});
    const std::optional<WriteFailure> marked = store_.SetFavourite(9, true, kTime);
    // The links must still be links: a replacement renamed over the link's own path would leave a
    // regular file there and the user's real file out of date.
    EXPECT_TRUE(std::filesystem::is_symlink(store_.HistoryPath()));
    EXPECT_TRUE(std::filesystem::is_symlink(store_.FavouritesPath()));
    if (linked.ours) {
      EXPECT_FALSE(recorded) << recorded->message;
      EXPECT_FALSE(marked) << marked->message;
      // Read at the target, not through the store's path: 15001 entries were cut to 10000 in the
      // file that the link leads to.
      const std::string after = ReadFile(history_file);
      EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 10000);
      EXPECT_EQ(store_.History().back(), (Entry{65535, kTime + 20000, false}));
      EXPECT_EQ(store_.Favourites(), (std::vector<Favourite>{{5, kTime}, {9, kTime}}));
      continue;
    }
    const std::string reason = name == "a link that leads nowhere"
                                   ? "Is a symbolic link that leads nowhere"
                                   : "Is a symbolic link to a file of another owner";
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->message, "cannot write " + store_.HistoryPath() + ": " + reason);
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->message, "cannot read " + store_.FavouritesPath() + ": " + reason);
    // The append opens with O_CREAT, which on a plain open would make the target of a dangling
    // link.
    if (name == "a link that leads nowhere") {
      EXPECT_FALSE(Exists(history_file)) << "a file was made through the link";
      EXPECT_FALSE(Exists(favourites_file)) << "a file was made through the link";
    } else {
      EXPECT_EQ(ReadFile(history_file), grown);
      EXPECT_EQ(ReadFile(favourites_file), favourites);
      // Nor is another user's file shown as ours.
      EXPECT_TRUE(store_.History().empty());
      EXPECT_TRUE(store_.Favourites().empty());
    }
  }
  if (!gave_away) GTEST_SKIP() << "could not give a file to another user";
}

TEST_F(HistoryStore, ACutBackThatFailsSaysThatTheEntryIsRecorded) {
  test_support::ScratchFileSystem disk;
  if (!disk.Mounted()) GTEST_SKIP() << disk.Failure();
  Store store(disk.Path());
  // Grown past the size at which it is cut back, and ending well inside its last block,
  // so that one more line still fits on the disk once it is full.
  std::string text;
  for (int i = 0; text.size() <= kHistoryCompactBytes; ++i) {
    text += FormatEntry({std::uint16_t(i + 1), kTime + i, true}) + "\n";
  }
  // The bytes to add so that the size is 100 past a multiple of 4096. With a remainder of 3000
  // that is 1196: 1195 x's and a line end. With a remainder of 100 it is 0, and a whole block of
  // 4096 is added instead, which keeps the remainder.
  const std::size_t to_end = (4096 + 100 - text.size() % 4096) % 4096;
  text += std::string(to_end == 0 ? 4095 : to_end - 1, 'x') + "\n";
  ASSERT_EQ(text.size() % 4096, 100u);
  WriteFile(store.HistoryPath(), text);
  // From here on the 35 bytes of the new entry still fit in the 3996 left in the last block, while
  // the rewritten copy needs new blocks and fails.
  disk.Fill();
  const std::optional<WriteFailure> failure = store.Record({65535, kTime + 20000, false});
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message,
            "the texture is recorded, but " + store.HistoryPath() +
                " cannot be cut back to its newest entries: No space left on device");
  // The file was not cut back, so the entry is found at the end of the long history.
  EXPECT_EQ(store.History().back(), (Entry{65535, kTime + 20000, false}));
}

TEST_F(HistoryStore, FavouritesAreMarkedOnceAndUnmarked) {
  EXPECT_FALSE(store_.IsFavourite(8));
  EXPECT_FALSE(store_.SetFavourite(8, true, kTime));
  EXPECT_FALSE(store_.SetFavourite(3, true, kTime + 1));
  // Marking 8 again changes nothing: it keeps its first time and its place before 3, as the list
  // below shows.
  EXPECT_FALSE(store_.SetFavourite(8, true, kTime + 2));
  EXPECT_TRUE(store_.IsFavourite(8));
  EXPECT_EQ(store_.Favourites(), (std::vector<Favourite>{{8, kTime}, {3, kTime + 1}}));
  EXPECT_FALSE(store_.SetFavourite(8, false, kTime + 3));
  // Taking away a mark that is not there counts as success too.
  EXPECT_FALSE(store_.SetFavourite(8, false, kTime + 3));
  EXPECT_EQ(store_.Favourites(), (std::vector<Favourite>{{3, kTime + 1}}));
  EXPECT_EQ(ReadFile(store_.FavouritesPath()), "3 2026-12-25T07:26:12Z\n");
}

}  // namespace
}  // namespace history
