// The rule for the wallpaper tile's side, from the setting and the screens' pixel ratios.
#include "run/tile_size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using app::ChooseTileSide;

TEST(TileSize, AutoFollowsTheLargestDevicePixelRatio) {
  struct Case {
    std::vector<double> ratios;
    int side;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {{1.0}, 256},           {{1.25}, 320}, {{1.5}, 384},      {{2.0}, 512},
      {{3.0}, 768},           {{1.1}, 282},  // 281.6, rounded to whole pixels
      {{1.0, 2.0}, 512},                     // several screens: the sharpest one decides
      {{2.0, 1.0, 1.5}, 512},                // in any order
      {{1.25, 1.5}, 384},     {{}, 256},     // no screen: as one of ratio 1
      {{0.5}, 256},                          // never below the smallest tile
      {{20.0}, 4096},                        // nor above the largest
      {{nan}, 256},           {{-2.0}, 256}, {{0.0, 1.5}, 384}, {{infinity, 1.25}, 320},
  };
  for (const Case& c : cases) {
    for (const char* setting : {"auto", "AUTO", "Auto", ""}) {
      const app::TileSide choice = ChooseTileSide(setting, c.ratios);
      EXPECT_EQ(choice.side, c.side) << "setting \"" << setting << "\", first ratio "
                                     << (c.ratios.empty() ? 0.0 : c.ratios[0]);
      EXPECT_EQ(choice.warning, "");
    }
  }
}

TEST(TileSize, ANumberFixesTheSideWhateverTheScreens) {
  const std::pair<const char*, int> cases[] = {{"256", 256},   {"1024", 1024},
                                               {"4096", 4096}, {"0512", 512},
                                               {"333", 333},   {"00000000000000000000409", 409}};
  for (const auto& [setting, side] : cases) {
    const app::TileSide choice = ChooseTileSide(setting, {3.0, 1.0});
    EXPECT_EQ(choice.side, side) << setting;
    EXPECT_EQ(choice.warning, "") << setting;
  }
}

TEST(TileSize, ABadSettingFallsBackToAutoAndSaysSo) {
  const char* const cases[] = {"255",  "4097", "0",   "-512",  "+512",  "1024px",
                               "1e3",  "2.5",  "big", "autox", "10 24", "99999999999999999999999",
                               "0x400"};
  for (const char* setting : cases) {
    const app::TileSide choice = ChooseTileSide(setting, {2.0});
    EXPECT_EQ(choice.side, 512) << setting;
    EXPECT_EQ(choice.warning, std::string("[Wallpaper] TileSize=") + setting +
                                  " is neither auto nor a number from 256 to 4096; using auto")
        << setting;
  }
  // The warning stays one line of plain text whatever bytes the file holds.
  const app::TileSide control = ChooseTileSide(std::string("1\x1b[2J\xff", 6), {1.0});
  EXPECT_EQ(control.side, 256);
  EXPECT_NE(control.warning.find("TileSize=1\\x1b[2J\\xff is neither"), std::string::npos)
      << control.warning;
}

}  // namespace
