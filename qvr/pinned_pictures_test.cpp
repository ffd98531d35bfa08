// The pictures of seeds, pinned: the SHA-256 of the file that qvr writes for each seed's
// recipe at each size and format, on one thread, on three and on every available one. A
// user's history and favourites are seeds, so a seed's picture must never change as a side
// effect of other work on the renderer; a change of its bytes is a deliberate change of its
// own, which updates this table.
//
// How the values were made (from the renderer and generator of commit 63f23f4, before any
// work on the renderer's speed), for each row:
//   build/bin/rndqvr-recipe SEED /tmp/pin/
//   build/bin/qvr /tmp/pin/random.tex /tmp/pin/out.FORMAT /FORMAT /q /size WxH
//   sha256sum /tmp/pin/out.FORMAT
// and again with /threads 7, which gave the same digests. The PNG rows hold for the zlib of
// Debian 12 (1.2.13), whose compressed bytes they include.
//
// The sizes: the gallery's 128, the preview's 256, screens, and sizes whose strips of rows
// or columns end in the middle of a strip (1 x 300, 77 x 1000, 8191 x 3). The seeds: 1, 4,
// 5, 11, 1234, 19626, 32767 and 65535, and four whose recipes hold the pairs of steps that
// the renderer takes in one trip through memory (made the same way, with that commit's
// programs).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvr/command_line.h"
#include "qvr/texture.h"
#include "recipe/recipe_text.h"
#include "testing/sha256.h"
#include "testing/test_support.h"

namespace qvr {
namespace {

struct Pinned {
  int seed;
  const char* size;
  const char* format;
  const char* sha256;
};

const Pinned kPinned[] = {
    {1, "256x256", "bmp", "6ff7475f2e8570c471c4d1ff6b366ff25d0dd3de9f27ebced3995189e3eed076"},
    {4, "256x256", "bmp", "5fb601fece9bf4c8254bd3df59ce275a91aa65cb744ad61a1bbbf109816cc6a6"},
    {5, "256x256", "bmp", "e2d556785ec0e926ec5bf6f1b27e6927ab3c5b9833cadabd82d076bebe924de8"},
    {11, "256x256", "bmp", "474a5c97f9f459f3fe3efcd9b5f25016a06f316acd82e93d53f2d8fb08bce23d"},
    {1234, "256x256", "bmp", "fc3eacbcf377dd42c26ad23e323f460002093a3f14a81f6161c2ad1e8862eaff"},
    {19626, "256x256", "bmp", "7121509d9cb9464065736daa15e7d784d671ec96de244ac36aab2286d96573d9"},
    {32767, "256x256", "bmp", "e71c028d0d2f3f536b2c0421760164f00a3150a9ed2bad246e9d4e5aeb545c36"},
    {65535, "256x256", "bmp", "c9a064bb6833e3c3a1f5bb6fb84d097c211c8bae72c3a655c86483d2662c1764"},
    {4, "256x256", "png", "d1b9d464d23afd7d9cba7a1a8f4092844e9a0eb86be09488a48c6b4faad14748"},
    {5, "256x256", "png", "7adff14738e7b2a3139366da9320cc8c9f224889d0b2dbc8dca2ded42c04f388"},
    {1, "128x128", "png", "f95b412abe12156443087c6ca75a572103be9d27f770a6ec59db864add5219ac"},
    {5, "128x128", "bmp", "4995adb2192112e562e2d118ced23870298188825a9ad8785232bc3e9510e514"},
    {65535, "128x128", "bmp", "9a55fb50362129838695d73149fe96ff034b14cff87ea45a657c013b74942583"},
    {32767, "640x480", "png", "f7d35b581476727c4e605a6d84f68e44ff031fbb3343b71d93b3e9e7f3f4c9c8"},
    {1234, "1000x600", "bmp", "64dc8dcca3e51ac4401ccdb0095be77dc337f5ad87d08f40cb4f8048c56d9fb9"},
    {4, "1920x1080", "bmp", "0fc72ed63f2243ba4b640cb162ced0d4b1dab921d7edff7ab719556cb52bd3c0"},
    {5, "1920x1080", "bmp", "a528948255fa66fc55693d92c9e60b4eead333c5cdfdbc3588bbeec144eac80a"},
    {65535, "1920x1080", "png", "a80396f257fecf52436f2e1a1d0c9ee45862eb8e1a6da382dcb1e130847cb53a"},
    {1, "1x300", "bmp", "7a1eee204613d9b676626e3527e4ffe3522bc053bda741c415394522ee57a56c"},
    {5, "1x300", "png", "6e4521c46eac83ce4155826a3d933a33ae4c36bee04b4bf1764ae17005e527b0"},
    {4, "77x1000", "bmp", "a6ad04e52970588fbd484cd41572dc3a5cf5171d4e23b392b82b58d97400b682"},
    {11, "77x1000", "bmp", "6bb7c60857d5c7d7a67fb63fd5dde09211c6cad9668439f3052751cf36070081"},
    {19626, "77x1000", "png", "8260b2da0b60404d715fbbe448a342cdfe4f7e20fbd4d6a921cc651a61e7b34d"},
    {5, "8191x3", "bmp", "eeeb0511c4810af9aa8c9fe7b5557b1b4a36fb867f8290a344df9ab54788c10a"},
    {65535, "8191x3", "bmp", "6b0f5be4711cb24d183cfc74dc5923174316625fc2ac5c2044acc969896780d0"},
    {4, "8191x3", "png", "043372d54e3e8c0d7d297783fbb22d07c49d39e21d48e317ff6e1ca286050532"},
    // Steps that change each value by itself after an emboss, after an invert, and after
    // each other: 1637 "emboss invert noise", 1017 "emboss noise", 1054 "invert invert",
    // 1005 "invert noise".
    {1637, "256x256", "bmp", "c02b11f703d872864a99508c3d4966a2a9637a9ea22b8fd3189fb9d819e02549"},
    {1637, "1920x1080", "bmp", "994b8818c84ca2619ee528fb16cf0ac5706b01f3df93c25c30060f18d18b9fce"},
    {1017, "77x1000", "png", "1c8d79cbed97e87f71f49a8a857080f9ab450bed5e797da731c1909639daa19f"},
    {1054, "256x256", "bmp", "fe3ac3c6798649edf2825db534080947c764bdfb285a8c36b1fe4446874791b0"},
    {1005, "8191x3", "bmp", "f2fb3a8e8433974d6445f4b7fddc9a12a0062afd23c394d2b2a74f9e8a45683c"},
    {1005, "640x480", "bmp", "d349ff0cc9047a890d9622d554337c8e2e94c26059e3ca5919a233bef66beac8"},
};

TEST(PinnedPictures, EverySeedGivesItsPinnedBytesOnAnyThreads) {
  test_support::TempDir dir;
  const std::string out_name = dir.Path() + "picture";
  std::vector<int> thread_counts = {1, 3};
  if (AvailableCores() > 3) thread_counts.push_back(AvailableCores());
  for (const Pinned& pinned : kPinned) {
    const std::string recipe = dir.Path() + "seed_" + std::to_string(pinned.seed) + ".tex";
    test_support::WriteFile(recipe, recipe::RecipeText(static_cast<std::uint16_t>(pinned.seed)));
    for (int threads : thread_counts) {
      SCOPED_TRACE("seed " + std::to_string(pinned.seed) + " at " + pinned.size + " as " +
                   pinned.format + " on " + std::to_string(threads) + " threads");
      const std::string output = out_name + "." + pinned.format;
      const int exit_code =
          RunCommandLine({"qvr", recipe, output, std::string("/") + pinned.format, "/q", "/size",
                          pinned.size, "/threads", std::to_string(threads)},
                         stdout, stderr);
      ASSERT_EQ(exit_code, kExitRendered);
      const std::string bytes = test_support::ReadFile(output);
      EXPECT_EQ(test_support::Sha256Hex(bytes.data(), bytes.size()), pinned.sha256);
    }
  }
}

}  // namespace
}  // namespace qvr
