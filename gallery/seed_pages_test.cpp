/*
 * Checks the paging arithmetic without a window. A table of jumps and page moves covers the view
 * of every seed and its two ends. The other tests change the page size under a fixed current seed,
 * and walk through a short list and an empty one.
 */
#include "gallery/seed_pages.h"

#include <gtest/gtest.h>

namespace gallery {
namespace {

// 0 stands for an empty cell, which no seed can be mistaken for, as seeds start at 1.
std::vector<int> PageSeeds(const SeedPages& pages) {
  std::vector<int> seeds;
  for (int cell = 0; cell < pages.PageSize(); ++cell) {
    seeds.push_back(pages.SeedAt(cell) ? *pages.SeedAt(cell) : 0);
  }
  return seeds;
}

TEST(SeedPages, EverySeedFromOneToTheLastInPagesThatHoldTheCurrentOne) {
  struct Case {
    const char* what;
    long long jump;
    int page_moves;  // > 0: pages on, < 0: pages back
    int current;
    int first_on_page;
    int last_on_page;  // the last cell that shows a seed
  };
  // A page move keeps the cell where it can: 25 is place 24, one page back is place 4, seed 5.
  // From 65510, place 65509 + 20 is 65529, seed 65530, on the page that starts at 65521. From
  // 65530 the same step would pass the end and stops at 65535.
  const Case cases[] = {
      {"the first", 1, 0, 1, 1, 20},
      {"back from the first page", 1, -1, 1, 1, 20},
      {"back from the second page", 25, -1, 5, 1, 20},
      {"on by a page", 3, 1, 23, 21, 40},
      {"the last", 65535, 0, 65535, 65521, 65535},
      {"a jump past the end", 70000, 0, 65535, 65521, 65535},
      {"a jump before the start", -3, 0, 1, 1, 20},
      {"on from the last page", 65530, 1, 65535, 65521, 65535},
      {"on from the page before the last", 65510, 1, 65530, 65521, 65535},
      {"back from the last page", 65535, -1, 65515, 65501, 65520},
  };
  for (const Case& c : cases) {
    SeedPages pages;
    pages.SetPageSize(20);
    EXPECT_TRUE(pages.JumpTo(c.jump));
    for (int i = 0; i < c.page_moves; ++i) pages.NextPage();
    for (int i = 0; i > c.page_moves; --i) pages.PreviousPage();
    EXPECT_EQ(pages.Current(), c.current) << c.what;
    EXPECT_EQ(pages.SeedAt(0), c.first_on_page) << c.what;
    const std::vector<int> seeds = PageSeeds(pages);
    const int shown =
        static_cast<int>(std::count_if(seeds.begin(), seeds.end(), [](int s) { return s != 0; }));
    EXPECT_EQ(seeds[static_cast<std::size_t>(shown - 1)], c.last_on_page) << c.what;
    // The cells past the last seed are empty, and the seeds run on without a gap.
    for (int cell = 0; cell < 20; ++cell) {
      EXPECT_EQ(seeds[cell], cell < shown ? c.first_on_page + cell : 0) << c.what;
    }
  }
  SeedPages pages;
  EXPECT_EQ(pages.Count(), 65535);
  pages.SetPageSize(20);
  // 3276 full pages and one with the last 15 seeds.
  EXPECT_EQ(pages.PageCount(), 3277);
}

TEST(SeedPages, AGridThatChangesSizeKeepsTheCurrentSeedInSight) {
  SeedPages pages;
  pages.SetPageSize(20);
  pages.JumpTo(12345);
  // With 7 a page, place 12344 is on page 1763, which starts at seed 12342, so the current seed is
  // in cell 3. With 70000 the whole view fits on one page that starts at 1.
  for (const int size : {7, 1, 35, 20000, 65535, 70000}) {
    pages.SetPageSize(size);
    EXPECT_EQ(pages.SeedAt(pages.CurrentCell()), 12345) << size;
    EXPECT_EQ(pages.SeedAt(0), (12344 / size) * size + 1) << size;
  }
  pages.SetPageSize(0);
  EXPECT_EQ(pages.PageSize(), 1);
  EXPECT_EQ(pages.SeedAt(0), 12345);
}

TEST(SeedPages, AListInItsOrder) {
  SeedPages pages({9, 65535, 1, 300});
  pages.SetPageSize(3);
  EXPECT_EQ(PageSeeds(pages), (std::vector<int>{9, 65535, 1}));
  // Place 0 + 3 is the last of the four seeds, alone on the second page.
  pages.NextPage();
  EXPECT_EQ(PageSeeds(pages), (std::vector<int>{300, 0, 0}));
  EXPECT_FALSE(pages.JumpTo(2));
  EXPECT_EQ(pages.Current(), 300);
  EXPECT_TRUE(pages.JumpTo(65535));
  EXPECT_EQ(pages.CurrentCell(), 1);
  pages.SelectCell(2);
  EXPECT_EQ(pages.Current(), 1);
  pages.SelectCell(5);  // no seed there
  EXPECT_EQ(pages.Current(), 1);

  // The typed vector picks the list constructor; a default SeedPages would hold every seed
  // instead.
  SeedPages empty(std::vector<std::uint16_t>{});
  empty.NextPage();
  empty.Move(-3);
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_EQ(empty.PageCount(), 0);
  EXPECT_FALSE(empty.Current());
  EXPECT_FALSE(empty.SeedAt(0));
}

}  // namespace
}  // namespace gallery
