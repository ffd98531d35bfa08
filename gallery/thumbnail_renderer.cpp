/*
 * A queue behind one mutex feeds a fixed set of worker threads. Render composes the recipes,
 * replaces the queue and wakes the workers; Work takes one job at a time and renders and hands it
 * over with the lock released. The destructor sets ending_, wakes all and joins them.
 */
#include "gallery/thumbnail_renderer.h"

#include <algorithm>
#include <exception>

#include "qvr/recipe_reader.h"
#include "recipe/recipe_text.h"

namespace gallery {
int ThumbnailThreads() { return std::max(1, qvr::AvailableCores() - 1); }

qvr::Image RenderThumbnail(const std::string& recipe_text, int size) {
  const qvr::Recipe recipe = qvr::ReadRecipe(recipe_text.data(), recipe_text.size(), "random.tex");
  return qvr::Render(recipe, size, size, 1);
}

ThumbnailRenderer::ThumbnailRenderer(int threads, Finished finished)
    : finished_(std::move(finished)) {
  // A worker may run at once, so what it uses must exist already: workers_ is the last member
  // declared.
  for (int i = 0; i < std::max(1, threads); ++i) workers_.emplace_back([this] { Work(); });
}

ThumbnailRenderer::~ThumbnailRenderer() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so that a worker between its check and its wait can't miss the wake-up.
    ending_ = true;
    waiting_.clear();
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void ThumbnailRenderer::Render(const std::vector<std::uint16_t>& seeds, int size) {
  std::deque<Job> jobs;
  for (const std::uint16_t seed : seeds) jobs.push_back({seed, size, recipe::RecipeText(seed)});
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    waiting_ = std::move(jobs);
  }
  wake_.notify_all();
}

void ThumbnailRenderer::Cancel() {
  const std::lock_guard<std::mutex> lock(mutex_);
  waiting_.clear();
}

void ThumbnailRenderer::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
      if (ending_) return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
    }
    // An exception that left the thread's function would end the whole program.
    try {
      finished_(job.seed, job.size, RenderThumbnail(job.recipe_text, job.size));
    } catch (const std::exception&) {
      // Out of memory for one thumbnail: it stays blank, the others still come.
    }
  }
}

}  // namespace gallery
