#pragma once

// Renders the gallery's thumbnails in this process, with the renderer's own library, on
// worker threads: each thumbnail is one job on one thread, so that a page's thumbnails
// come in one after another as soon as each is done. A new request takes the place of
// whatever still waits, which is how paging away drops what is no longer to be seen.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvr/texture.h"

namespace gallery {

// The processors this process may run on, but one, which is left to the window and to
// the renderer of the generation run; at least 1.
int ThumbnailThreads();

// The seed's texture at size x size, as the renderer program draws it from the seed's
// recipe file.
qvr::Image RenderThumbnail(const std::string& recipe_text, int size);

class ThumbnailRenderer {
 public:
  // Called on a worker thread with each thumbnail as it is done.
  using Finished = std::function<void(std::uint16_t seed, int size, qvr::Image image)>;

  ThumbnailRenderer(int threads, Finished finished);
  // Drops what waits and waits for the thumbnails being rendered.
  ~ThumbnailRenderer();
  ThumbnailRenderer(const ThumbnailRenderer&) = delete;
  ThumbnailRenderer& operator=(const ThumbnailRenderer&) = delete;

  // Renders the seeds at size x size, first to last, in place of whatever still waits.
  // The recipes are composed here, on the calling thread, which is the generator's.
  void Render(const std::vector<std::uint16_t>& seeds, int size);
  // Drops whatever still waits; thumbnails being rendered are still handed over.
  void Cancel();

  int Threads() const { return static_cast<int>(workers_.size()); }

 private:
  struct Job {
    std::uint16_t seed;
    int size;
    std::string recipe_text;
  };
  void Work();

  Finished finished_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> waiting_;
  bool ending_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace gallery
