#include "history/history_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/test_support.h"

namespace history {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

constexpr std::int64_t kTime = 1798183571;  // 2026-12-25T07:26:11Z

class HistoryStore : public ::testing::Test {
 protected:
  std::string Folder() const { return home_.Path() + "state/rndqvr/"; }
  TempDir home_;
  Store store_{home_.Path() + "state/rndqvr/"};
};

TEST_F(HistoryStore, RecordsInAFolderItMakesAndReadsBack) {
  EXPECT_TRUE(store_.History().empty());
  EXPECT_FALSE(store_.Record({12345, kTime, true}));
  EXPECT_FALSE(store_.Record({7, kTime + 1, false}));
  EXPECT_EQ(store_.History(), (std::vector<Entry>{{12345, kTime, true}, {7, kTime + 1, false}}));
  EXPECT_EQ(ReadFile(store_.HistoryPath()),
            "12345 2026-12-25T07:26:11Z wallpaper\n7 2026-12-25T07:26:12Z preview\n");
}

TEST_F(HistoryStore, AChangeThatMadeNoPictureIsNoTextureButTheLastAutomaticChange) {
  EXPECT_FALSE(store_.LastAutomaticChange());
  EXPECT_FALSE(store_.Record({5, kTime, true, true}));
  EXPECT_FALSE(store_.Record({6, kTime + 1, true}));
  EXPECT_EQ(store_.LastAutomaticChange(), (Entry{5, kTime, true, true}));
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
    mkdir((home_.Path() + "state").c_str(), 0755);
    mkdir(Folder().c_str(), 0755);
    WriteFile(store_.HistoryPath(), c.text);
    std::vector<std::uint16_t> seeds;
    for (const Entry& entry : store_.History()) seeds.push_back(entry.seed);
    EXPECT_EQ(seeds, c.seeds) << c.what;

    // A new entry reads whole after any of them, and the sound lines stay.
    EXPECT_FALSE(store_.Record({9, kTime, false})) << c.what;
    seeds.push_back(9);
    std::vector<std::uint16_t> after;
    for (const Entry& entry : store_.History()) after.push_back(entry.seed);
    EXPECT_EQ(after, seeds) << c.what;
  }
}

TEST_F(HistoryStore, UnreadableFilesReadAsEmptyWithoutWaitingAndRefuseWrites) {
  mkdir((home_.Path() + "state").c_str(), 0755);
  mkdir(Folder().c_str(), 0755);
  ASSERT_EQ(mkfifo(store_.HistoryPath().c_str(), 0644), 0);
  ASSERT_EQ(mkdir(store_.FavouritesPath().c_str(), 0755), 0);
  EXPECT_TRUE(store_.History().empty());
  EXPECT_TRUE(store_.Favourites().empty());

  const std::optional<WriteFailure> history = store_.Record({1, kTime, false});
  ASSERT_TRUE(history);
  EXPECT_EQ(history->path, store_.HistoryPath());
  EXPECT_EQ(history->message, "cannot write " + store_.HistoryPath() + ": not a regular file");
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
  EXPECT_TRUE(broken.Record({4, kTime, false}));
  EXPECT_TRUE(broken.SetFavourite(4, true, kTime));
  EXPECT_EQ(ReadFile(store_.HistoryPath()), history);
  EXPECT_EQ(ReadFile(store_.FavouritesPath()), favourites);
}

TEST_F(HistoryStore, AGrownHistoryIsCutToItsNewestEntries) {
  EXPECT_FALSE(store_.Record({1, kTime, false}));
  std::string text;
  for (int i = 0; i < 15000; ++i) {
    text += FormatEntry({std::uint16_t(i % 60000 + 1), kTime + i, true}) + "\n";
  }
  ASSERT_GT(text.size(), kHistoryCompactBytes);
  WriteFile(store_.HistoryPath(), text);
  EXPECT_FALSE(store_.Record({65535, kTime + 20000, false}));
  const std::string after = ReadFile(store_.HistoryPath());
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 10000);
  const std::vector<Entry> entries = store_.History();
  ASSERT_EQ(entries.size(), kMaxHistoryEntries);
  EXPECT_EQ(entries.front().seed, 5002);
  EXPECT_EQ(entries.back(), (Entry{65535, kTime + 20000, false}));
}

TEST_F(HistoryStore, FavouritesAreMarkedOnceAndUnmarked) {
  EXPECT_FALSE(store_.IsFavourite(8));
  EXPECT_FALSE(store_.SetFavourite(8, true, kTime));
  EXPECT_FALSE(store_.SetFavourite(3, true, kTime + 1));
  EXPECT_FALSE(store_.SetFavourite(8, true, kTime + 2));
  EXPECT_TRUE(store_.IsFavourite(8));
  EXPECT_EQ(store_.Favourites(), (std::vector<Favourite>{{8, kTime}, {3, kTime + 1}}));
  EXPECT_FALSE(store_.SetFavourite(8, false, kTime + 3));
  EXPECT_FALSE(store_.SetFavourite(8, false, kTime + 3));
  EXPECT_EQ(store_.Favourites(), (std::vector<Favourite>{{3, kTime + 1}}));
  EXPECT_EQ(ReadFile(store_.FavouritesPath()), "3 2026-12-25T07:26:12Z\n");
}

}  // namespace
}  // namespace history
