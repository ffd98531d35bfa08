#pragma once

// What the tests of the main window share: a temporary home with a renderer folder that
// holds the stand-in renderer, the settings naming it, recorded error boxes and wallpapers,
// and the main window created; and ways to act at a moment of a run that are told by
// events, not by the clock.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testing/gui_test_support.h"
#include "testing/test_support.h"

namespace window_test {

struct RendererStart {
  pid_t pid = -1;
  std::vector<std::string> argv;
};
// Each start the stand-in renderer logged: its process, then argv.
std::vector<RendererStart> RendererStarts(const std::string& log);

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The renderer folder's `qvr` is a link to `program`.
  void UseRenderer(const std::string& program);
  static void SetRendererFolder(const std::string& folder);
  static void SetTileSize(const std::string& value);
  std::string Log() const { return home_.Path() + "renderer.log"; }
  std::string DataFolder() const { return home_.Path() + "data/rndqvr/"; }
  // Shows the main window and waits until it is active.
  void ShowActive();

  // Runs `action` once, from the message loop (a run's wait dispatches it), as soon as
  // `condition` holds, however long a loaded machine takes to get there.
  void Once(std::function<bool()> condition, std::function<void()> action);
  // Once the stand-in renderer has recorded its start.
  void OnceTheRendererRuns(std::function<void()> action);
  // Once the status line reads `text`.
  void OnceTheStatusReads(const QString& text, std::function<void()> action);
  // Runs `action`, then dispatches events until `sender` emits `signal`, for at most 20
  // seconds (which only bound a test that fails).
  template <class Sender, class Signal>
  static void WaitForSignal(Sender* sender, Signal signal,
                            const std::function<void()>& action = {}) {
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (action) action();
    loop.exec();
  }
  // The stand-in renderer, once started, waits for ReleaseTheRenderer before it writes its
  // picture and ends.
  void HoldTheRenderer();
  void ReleaseTheRenderer();

  test_support::TempDir home_;
  std::string renderer_folder_;
  std::vector<test_support::ShownError> errors_;
  std::vector<std::string> wallpapers_;
};

}  // namespace window_test
