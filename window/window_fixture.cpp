#include "window/window_fixture.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <memory>
#include <sstream>

#include "launch/default_renderer.h"
#include "settings/config.h"
#include "settings/ini_file.h"
#include "testing/wallpaper_doubles.h"
#include "window/randqvr.h"

namespace window_test {

using test_support::Exists;
using test_support::ReadFile;

// Fields are split at the byte 0x1f, so blanks in an argument survive. The second field gives the
// pid after its first four characters, and the rest become argv: five fields give three arguments.
// A line with fewer than two fields still counts as a start, with pid -1.
std::vector<RendererStart> RendererStarts(const std::string& log) {
  std::vector<RendererStart> starts;
  if (!Exists(log)) return starts;
  std::istringstream lines(ReadFile(log));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> items;
    std::istringstream fields(line);
    for (std::string item; std::getline(fields, item, '\x1f');) items.push_back(item);
    RendererStart start;
    if (items.size() >= 2) {
      start.pid = static_cast<pid_t>(std::stol(items[1].substr(4)));
      start.argv.assign(items.begin() + 2, items.end());
    }
    starts.push_back(start);
  }
  return starts;
}

void WindowTest::SetUp() {
  // A case that closed the window has ended the application: each case has one of its own.
  test_support::TestApplication();
  test_support::UseFoldersIn(home_);
  setenv("FAKE_QVR_LOG", Log().c_str(), 1);
  unsetenv("FAKE_QVR_MODE");
  unsetenv("FAKE_QVR_TILE_MODE");
  // A blank in the name, as a user's folder may have.
  renderer_folder_ = home_.Path() + "renderer folder/";
  ASSERT_EQ(mkdir(renderer_folder_.c_str(), 0755), 0);
  UseRenderer(FAKE_QVR_PROGRAM);
  SetRendererFolder(renderer_folder_);
  platform::TApplication::Instance()->SetErrorReporter(
      std::make_unique<test_support::RecordingReporter>(&errors_));
  platform::SetWallpaperSetter(std::make_unique<test_support::RecordingWallpaper>(&wallpapers_));
  platform::CreateForm(form1);
}

void WindowTest::TearDown() {
  delete form1;
  form1 = nullptr;
  delete settings::Form2;
  settings::Form2 = nullptr;
  launch::SetBundledRenderer("");
  QApplication::processEvents();
}

void WindowTest::UseRenderer(const std::string& program) {
  // symlink fails on a name already taken, so the old link goes first; on the first call there is
  // none, and the failed unlink does no harm.
  unlink((renderer_folder_ + "qvr").c_str());
  ASSERT_EQ(symlink(program.c_str(), (renderer_folder_ + "qvr").c_str()), 0);
}

void WindowTest::SetRendererFolder(const std::string& folder) {
  settings::TIniFile("QVR_WALL.INI").WriteString("Paths", "QVR", folder);
}

void WindowTest::SetTileSize(const std::string& value) {
  settings::TIniFile("QVR_WALL.INI").WriteString("Wallpaper", "TileSize", value);
}

void WindowTest::ShowActive() {
  form1->show();
  form1->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form1));
}

void WindowTest::Once(std::function<bool()> condition, std::function<void()> action) {
  // As the window's child, the timer dies with it if the condition never holds.
  auto* poll = new QTimer(form1);
  QObject::connect(poll, &QTimer::timeout, form1,
                   [poll, condition = std::move(condition), action = std::move(action)] {
                     if (!condition()) return;
                     // Stopped before the action, which may run an event loop of its own where
                     // another tick would start it again. Deletion is deferred because the timer
                     // is still emitting its signal.
                     poll->stop();
                     poll->deleteLater();
                     action();
                   });
  poll->start(10);
}

void WindowTest::OnceTheRendererRuns(std::function<void()> action) {
  Once([this] { return !RendererStarts(Log()).empty(); }, std::move(action));
}

void WindowTest::OnceTheStatusReads(const QString& text, std::function<void()> action) {
  Once([text] { return form1->status->text() == text; }, std::move(action));
}

void WindowTest::HoldTheRenderer() {
  // Set this before the renderer starts, since a process gets its environment at its start; SetUp
  // clears it for the next case.
  setenv("FAKE_QVR_MODE", ("hold:" + home_.Path() + "release").c_str(), 1);
}

void WindowTest::ReleaseTheRenderer() { test_support::WriteFile(home_.Path() + "release", ""); }

}  // namespace window_test
