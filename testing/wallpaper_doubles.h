#pragma once

// Stand-ins for the desktop's wallpaper setter, for the tests of what sets the wallpaper.
#include <string>
#include <vector>

#include "wallpaper/wallpaper.h"

namespace test_support {

// Records the picture of each request, or each request whole, when given somewhere to, and
// answers with a fixed result: by default that the fake desktop took it.
class RecordingWallpaper : public platform::WallpaperSetter {
 public:
  explicit RecordingWallpaper(std::vector<std::string>* pictures = nullptr,
                              platform::WallpaperResult answer = {true, "fake", ""})
      : pictures_(pictures), answer_(std::move(answer)) {}
  explicit RecordingWallpaper(std::vector<platform::WallpaperRequest>* requests)
      : requests_(requests), answer_{true, "fake", ""} {}
  platform::WallpaperResult SetWallpaper(const platform::WallpaperRequest& request) override {
    if (pictures_ != nullptr) pictures_->push_back(request.picture);
    if (requests_ != nullptr) requests_->push_back(request);
    return answer_;
  }

 private:
  std::vector<std::string>* pictures_ = nullptr;
  std::vector<platform::WallpaperRequest>* requests_ = nullptr;
  platform::WallpaperResult answer_;
};

}  // namespace test_support
