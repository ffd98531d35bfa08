#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testing/desktop_session.h"
#include "testing/test_support.h"
#include "wallpaper/backends.h"
#include "wallpaper/run.h"
#include "wallpaper/wallpaper.h"

// Xlib defines macros (Status, None, Bool) that clash with the headers above: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {
namespace {

using Call = std::vector<std::string>;  // the program's name, then its arguments

// A PATH of nothing but fake programs that record how they were called, one call a line,
// each argument ended by a NUL byte.
class FakePrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_path_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", bin_.Path().c_str(), 1);
    setenv("RECORD", record_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    // No display of the machine's: the cases that need one start their own.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override { SetProgramTimeLimit(std::chrono::seconds(10)); }

  // A program that records its call, then runs `body` (a /bin/sh script).
  void Fake(const std::string& name, const std::string& body = "exit 0") {
    // Faking a name again overwrites its script, so one test can change how a program behaves
    // halfway through. PATH holds only this folder, so a body has to use shell builtins or full
    // paths such as /bin/sleep.
    const std::string path = bin_.Path() + name;
    test_support::WriteFile(path,
                            "#!/bin/sh\n"
                            "printf '%s\\0' \"${0##*/}\" \"$@\" >> \"$RECORD\"\n"
                            "printf '\\n' >> \"$RECORD\"\n" +
                                body + "\n");
    chmod(path.c_str(), 0755);
  }

  // An X server of the test's own, started from the machine's PATH and named in DISPLAY.
  std::unique_ptr<test_support::Xvfb> OwnDisplay() {
    setenv("PATH", saved_path_.c_str(), 1);
    auto server = std::make_unique<test_support::Xvfb>();
    setenv("PATH", bin_.Path().c_str(), 1);
    setenv("DISPLAY", server->Display().c_str(), 1);
    return server;
  }

  // Splits the record back into calls. "swaymsg\0output\0\n" gives {"swaymsg", "output"}: a
  // newline found where an argument would start ends the call, while one inside an argument is
  // passed over by the search for its NUL. Spaces and quotes therefore come back unchanged.
  std::vector<Call> Calls() const {
    std::vector<Call> calls;
    // Until a fake has run there is no record file, which means no calls.
    if (!test_support::Exists(record_)) return calls;
    const std::string text = test_support::ReadFile(record_);
    Call call;
    std::string::size_type start = 0;
    while (start < text.size()) {
      if (text[start] == '\n') {
        calls.push_back(call);
        call.clear();
        ++start;
        continue;
      }
      const auto end = text.find('\0', start);
      // An argument without its NUL was cut off while being written; the unfinished call is left
      // out.
      if (end == std::string::npos) break;
      call.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return calls;
  }

  const test_support::SavedEnvironment environment_;
  test_support::TempDir bin_;
  test_support::TempDir runtime_;
  test_support::TempDir pictures_;
  // Initialised from bin_, so it has to stay declared after it: members are built in the order of
  // their declaration.
  const std::string record_ = bin_.Path() + "record";
  std::string saved_path_;
};

TEST_F(FakePrograms, LxqtPassesThePathAsOneArgument) {
  Fake("pcmanfm-qt");
  // Spaces, both kinds of quotes and two command substitutions: if a shell saw this path on its
  // way, it would arrive split or changed.
  const std::string picture = pictures_.Path() + "my \"wall\" it's $(x) `y`.png";
  const WallpaperResult lxqt = SetLxqtWallpaper(picture);
  ASSERT_TRUE(lxqt.ok) << lxqt.reason;
  EXPECT_EQ(lxqt.backend, "lxqt");
  EXPECT_EQ(
      Calls(),
      (std::vector<Call>{{"pcmanfm-qt", "--set-wallpaper", picture, "--wallpaper-mode", "tile"}}));
}

// A top-level window as desktop programs and others make them.
Window MakeWindow(Display* display, const char* instance, const char* window_class, bool desktop,
                  bool mapped) {
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
  // XClassHint has non-const pointers, but XSetClassHint only reads the strings, so casting the
  // const away does no harm.
  XClassHint hint{const_cast<char*>(instance), const_cast<char*>(window_class)};
  XSetClassHint(display, window, &hint);
  if (desktop) {
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    // Xlib takes the data of a format 32 property as an array of longs. An Atom is an unsigned
    // long, so its address can be passed as it is, with a count of one.
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
  }
  // An unmapped window exists with all its properties but is not on show, which is how the hidden
  // desktop of the LXDE test is made.
  if (mapped) XMapWindow(display, window);
  return window;
}

TEST_F(FakePrograms, LxdeHandsThePictureOnlyToARunningPcmanfmDesktop) {
  Fake("pcmanfm");
  const std::string picture = pictures_.Path() + "my \"wall\" it's $(x) `y`.png";
  unsetenv("DISPLAY");
  WallpaperResult result = SetLxdeWallpaper(picture);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "no X display for the pcmanfm desktop (DISPLAY is not set)");

  const std::unique_ptr<test_support::Xvfb> server = OwnDisplay();
  if (server->Display().empty()) GTEST_SKIP() << "Xvfb is not available";
  Display* display = XOpenDisplay(server->Display().c_str());
  ASSERT_NE(display, nullptr);
  // Another program's desktop, a pcmanfm window that is no desktop, and a hidden one.
  MakeWindow(display, "xfdesktop", "Xfdesktop", true, true);
  MakeWindow(display, "pcmanfm", "Pcmanfm", false, true);
  const Window hidden = MakeWindow(display, "pcmanfm", "Pcmanfm", true, false);
  XSync(display, False);
  result = SetLxdeWallpaper(picture);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "no pcmanfm desktop runs on the display " + server->Display() +
                               " to show the wallpaper (it is started with: pcmanfm --desktop)");
  EXPECT_EQ(Calls(), std::vector<Call>{}) << "pcmanfm would have become the desktop itself";

  XMapWindow(display, hidden);
  XSync(display, False);
  result = SetLxdeWallpaper(picture);
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(result.backend, "lxde");
  EXPECT_EQ(
      Calls(),
      (std::vector<Call>{{"pcmanfm", "--set-wallpaper=" + picture, "--wallpaper-mode=tile"}}));

  // Under a window manager the desktop window sits in a frame of the manager's, and the
  // manager lists it among its clients.
  XDestroyWindow(display, hidden);
  const Window frame = MakeWindow(display, "frame", "Frame", false, true);
  const Window framed = XCreateSimpleWindow(display, frame, 0, 0, 50, 50, 0, 0, 0);
  XClassHint hint{const_cast<char*>("pcmanfm"), const_cast<char*>("Pcmanfm")};
  XSetClassHint(display, framed, &hint);
  const Atom desktop_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  XChangeProperty(display, framed, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&desktop_type), 1);
  XMapWindow(display, framed);
  XSync(display, False);
  EXPECT_FALSE(SetLxdeWallpaper(picture).ok) << "a window the manager does not list";
  XChangeProperty(display, DefaultRootWindow(display),
                  XInternAtom(display, "_NET_CLIENT_LIST", False), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&framed), 1);
  XSync(display, False);
  result = SetLxdeWallpaper(picture);
  EXPECT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(Calls().size(), 2U);

  // A desktop that does not take it leaves pcmanfm waiting; it is stopped, and its noise
  // is not passed on.
  SetProgramTimeLimit(std::chrono::milliseconds(300));
  Fake("pcmanfm", "echo 'x-terminal-emulator has very limited support' >&2\n/bin/sleep 30");
  result = SetLxdeWallpaper(picture);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "the pcmanfm desktop on the display " + server->Display() +
                               " did not take the wallpaper within 300 ms (is it another "
                               "user's?); pcmanfm was stopped");
  XCloseDisplay(display);
}

// pcmanfm takes one picture for all monitors: the whole desktop, each monitor's rectangle
// tiled with its own, stretched over all screens (which it then shows as it is).
TEST_F(FakePrograms, LxdeGetsOnePictureOfTheWholeDesktopForAPictureEach) {
  Fake("pcmanfm");
  const std::unique_ptr<test_support::Xvfb> server = OwnDisplay();
  if (server->Display().empty()) GTEST_SKIP() << "Xvfb is not available";
  Display* display = XOpenDisplay(server->Display().c_str());
  ASSERT_NE(display, nullptr);
  MakeWindow(display, "pcmanfm", "Pcmanfm", true, true);
  XSync(display, False);
  QImage left(7, 5, QImage::Format_RGB32);
  left.fill(Qt::red);
  left.setPixel(0, 0, qRgb(1, 2, 3));
  QImage right(6, 6, QImage::Format_RGB32);
  right.fill(Qt::blue);
  for (const auto& [image, name] : {std::pair{left, "left.bmp"}, std::pair{right, "right.bmp"}}) {
    ASSERT_TRUE(image.save(QString::fromStdString(pictures_.Path() + name), "BMP"));
  }
  // The server lists no monitors of these names: the toolkit's layout counts.
  const WallpaperResult result = SetWallpaperWith(
      WallpaperBackend::kLxde,
      {pictures_.Path() + "left.bmp",
       {{"A", 0, 0, 60, 40, 1.0, true}, {"B", 60, 0, 40, 40, 1.0, false}},
       {{"A", pictures_.Path() + "left.bmp", true}, {"B", pictures_.Path() + "right.bmp", true}}});
  XCloseDisplay(display);
  ASSERT_TRUE(result.ok) << result.reason;
  const std::vector<Call> calls = Calls();
  ASSERT_EQ(calls.size(), 1U);
  ASSERT_EQ(calls[0].size(), 3U);
  EXPECT_EQ(calls[0][2], "--wallpaper-mode=screen");
  const std::string prefix = "--set-wallpaper=" + pictures_.Path() + "qvr_wall_span-lxde-";
  ASSERT_EQ(calls[0][1].rfind(prefix, 0), 0U) << calls[0][1];
  const QImage spanned(QString::fromStdString(calls[0][1].substr(std::strlen("--set-wallpaper="))));
  ASSERT_EQ(spanned.size(), QSize(100, 40));
  EXPECT_EQ(spanned.pixel(0, 0), qRgb(1, 2, 3));
  EXPECT_EQ(spanned.pixel(7, 5), qRgb(1, 2, 3)) << "the left tile again, from its corner";
  EXPECT_EQ(spanned.pixel(59, 39), QColor(Qt::red).rgb());
  EXPECT_EQ(spanned.pixel(60, 0), QColor(Qt::blue).rgb());
}

TEST_F(FakePrograms, SwayGetsTheOutputCommandAndOnlyAPathItCannotMisread) {
  Fake("swaymsg");
  // Every character that may stand in a path passed to it, and one beyond ASCII.
  const std::string picture = pictures_.Path() + "qvr_wall-1-2+a@b%c:d=e_\xc3\xa9.png";
  const WallpaperResult result = SetSwayWallpaper(picture);
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(Calls(), (std::vector<Call>{{"swaymsg", "output", "*", "bg", picture, "tile"}}));

  // sway splits its command line at blanks, ';' and ',', takes quotes, and expands the path
  // as a shell word: one character of each kind, in an otherwise plain name.
  for (const char bad : std::string(" \t\n;,'\"\\$()`~*?[]{}&|<>#!")) {
    const std::string name = std::string("a") + bad + "b.png";
    const WallpaperResult refused = SetSwayWallpaper(pictures_.Path() + name);
    EXPECT_FALSE(refused.ok) << "'" << bad << "'";
    EXPECT_NE(refused.reason.find("sway's command line would interpret"), std::string::npos)
        << refused.reason;
  }
  EXPECT_FALSE(SetSwayWallpaper("relative.png").ok) << "sway resolves it from its own folder";
  EXPECT_EQ(Calls().size(), 1U);
}

TEST_F(FakePrograms, SwaySetsEachOutputItsOwnPictureAndRefusesANameItWouldMisread) {
  Fake("swaymsg");
  const std::string left = pictures_.Path() + "left.png";
  const std::string right = pictures_.Path() + "right.png";
  const WallpaperResult result =
      SetSwayWallpaper(left, {{"HEADLESS-1", left, true}, {"DP-2", right, true}});
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(Calls(), (std::vector<Call>{{"swaymsg", "output", "HEADLESS-1", "bg", left, "tile"},
                                        {"swaymsg", "output", "DP-2", "bg", right, "tile"}}));

  // One bad character a name, and a name that swaymsg would take for an option: nothing is
  // set, not even the good output before it.
  std::vector<std::string> bad_names = {"", "-h", "--input"};
  for (const char bad : std::string(" \t\n;,'\"\\$()`~*?[]{}&|<>#!")) {
    bad_names.push_back(std::string("DP") + bad + "1");
  }
  for (const std::string& name : bad_names) {
    const WallpaperResult refused =
        SetSwayWallpaper(left, {{"DP-1", left, true}, {name, right, true}});
    EXPECT_FALSE(refused.ok) << "'" << name << "'";
    EXPECT_NE(refused.reason.find("sway's command line would interpret"), std::string::npos)
        << refused.reason;
  }
  EXPECT_FALSE(SetSwayWallpaper(left, {{"DP-1", left, true}, {"DP-2", "rel.png", true}}).ok);
  EXPECT_EQ(Calls().size(), 2U);
}

TEST_F(FakePrograms, MissingProgramAndFailuresAreReported) {
  // Nothing has been faked yet, so PATH leads to an empty folder.
  WallpaperResult result = SetLxqtWallpaper(pictures_.Path() + "a.png");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.backend, "lxqt");
  EXPECT_EQ(result.reason, "pcmanfm-qt was not found (is it installed and on PATH?)");

  Fake("swaymsg", "echo 'Error: no output matched' >&2\nexit 2");
  result = SetSwayWallpaper(pictures_.Path() + "a.png");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "swaymsg exited with status 2: Error: no output matched");

  // $$ is the script's own shell, which ends itself by signal 15 and so leaves no exit status to
  // report.
  Fake("pcmanfm-qt", "kill -TERM $$");
  result = SetLxqtWallpaper(pictures_.Path() + "a.png");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "pcmanfm-qt was ended by signal 15");

  // A program that hangs is stopped at the time limit, with what it started.
  SetProgramTimeLimit(std::chrono::milliseconds(300));
  // Unlike the pcmanfm timeout, this one does pass on what the program wrote before it was
  // stopped, so the echo comes before the sleep.
  Fake("swaymsg", "echo started >&2\n/bin/sleep 30");
  result = SetSwayWallpaper(pictures_.Path() + "a.png");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "swaymsg did not finish within 300 ms and was stopped: started");
}

TEST_F(FakePrograms, XfceSetsEveryWorkspaceOfEveryMonitorTiled) {
  // The listing of a desktop with two monitors, the second with two workspaces.
  test_support::WriteFile(bin_.Path() + "listing",
                          "/backdrop/screen0/monitor0/workspace0/color-style\n"
                          "/backdrop/screen0/monitor0/workspace0/image-style\n"
                          "/backdrop/screen0/monitor0/workspace0/last-image\n"
                          "/backdrop/screen0/monitorHDMI-1/workspace0/last-image\n"
                          "/backdrop/screen0/monitorHDMI-1/workspace1/last-image\n"
                          "/backdrop/screen0/monitorHDMI-1/workspace1/last-image-old\n"
                          "/backdrop/single-workspace-mode\n");
  Fake("xfconf-query", "case \"$*\" in *' -l') /bin/cat \"" + bin_.Path() + "listing\";; esac");
  const std::string picture = pictures_.Path() + "it's a \"wall\".png";
  const WallpaperResult result = SetXfceWallpaper(picture, {});
  ASSERT_TRUE(result.ok) << result.reason;
  const Call list = {"xfconf-query", "-c", "xfce4-desktop", "-p", "/backdrop", "-l"};
  std::vector<Call> expected = {list};
  for (const char* workspace :
       {"monitor0/workspace0", "monitorHDMI-1/workspace0", "monitorHDMI-1/workspace1"}) {
    const std::string base = std::string("/backdrop/screen0/") + workspace + "/";
    expected.push_back({"xfconf-query", "-c", "xfce4-desktop", "-p", base + "image-style", "-n",
                        "-t", "int", "-s", "2"});
    expected.push_back({"xfconf-query", "-c", "xfce4-desktop", "-p", base + "last-image", "-n",
                        "-t", "string", "-s", picture});
  }
  EXPECT_EQ(Calls(), expected);
}

TEST_F(FakePrograms, XfceCreatesThePropertiesWhenNoneExist) {
  Fake("xfconf-query",
       "case \"$*\" in *' -l') echo 'Property \"/backdrop\" does not exist' >&2; exit 1;; esac");
  const std::string picture = pictures_.Path() + "a.png";
  const WallpaperResult result = SetXfceWallpaper(picture, {Monitor{"Virtual-1"}});
  ASSERT_TRUE(result.ok) << result.reason;
  const std::vector<Call> calls = Calls();
  ASSERT_EQ(calls.size(), 5U);
  EXPECT_EQ(calls[2], (Call{"xfconf-query", "-c", "xfce4-desktop", "-p",
                            "/backdrop/screen0/monitor0/workspace0/last-image", "-n", "-t",
                            "string", "-s", picture}));
  EXPECT_EQ(calls[3], (Call{"xfconf-query", "-c", "xfce4-desktop", "-p",
                            "/backdrop/screen0/monitorVirtual-1/workspace0/image-style", "-n", "-t",
                            "int", "-s", "2"}));

  // With no monitors known, the first monitor alone.
  ASSERT_TRUE(SetXfceWallpaper(picture, {}).ok);
  const std::vector<Call> all = Calls();
  ASSERT_EQ(all.size(), 8U);
  const std::vector<Call> created(all.begin() + 5, all.end());
  EXPECT_EQ(created,
            (std::vector<Call>{
                {"xfconf-query", "-c", "xfce4-desktop", "-p", "/backdrop", "-l"},
                {"xfconf-query", "-c", "xfce4-desktop", "-p",
                 "/backdrop/screen0/monitor0/workspace0/image-style", "-n", "-t", "int", "-s", "2"},
                {"xfconf-query", "-c", "xfce4-desktop", "-p",
                 "/backdrop/screen0/monitor0/workspace0/last-image", "-n", "-t", "string", "-s",
                 picture}}));

  // A property that cannot be written stops the run with xfconf-query's own words.
  Fake("xfconf-query",
       "case \"$*\" in *' -l') exit 1;; esac\necho 'Failed to set property' >&2\nexit 1");
  const WallpaperResult failed = SetXfceWallpaper(picture, {});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.reason, "xfconf-query exited with status 1: Failed to set property");
}

// Signal 0 delivers nothing and only tests whether the process can be signalled. A child that has
// ended but was not yet collected still counts as alive here.
bool Alive(pid_t pid) { return kill(pid, 0) == 0; }

// Reads the process id, the first field of "<pid> <start time>", from the file that
// SetSwaybgWallpaper writes. `runtime` must end in a slash. The result is 0 when the text does not
// start with a number.
pid_t RecordedPid(const std::string& runtime) {
  std::istringstream state(
      test_support::ReadFile(runtime + "rndqvr-swaybg-" + std::to_string(getuid()) + ".pid"));
  long long pid = 0;
  state >> pid;
  return static_cast<pid_t>(pid);
}

TEST_F(FakePrograms, SwaybgReplacesTheOneStartedBefore) {
  // exec turns the shell into the sleep, so the recorded process id is the sleeper's own and
  // SIGTERM reaches it directly. It outlasts the 500 ms within which an ending swaybg counts as
  // failed.
  Fake("swaybg", "exec /bin/sleep 30");
  const std::string first_picture = pictures_.Path() + "one two.png";
  WallpaperResult result = SetSwaybgWallpaper(first_picture);
  ASSERT_TRUE(result.ok) << result.reason;
  const pid_t first = RecordedPid(runtime_.Path());
  ASSERT_GT(first, 1);
  EXPECT_TRUE(Alive(first));

  result = SetSwaybgWallpaper(pictures_.Path() + "three.png");
  ASSERT_TRUE(result.ok) << result.reason;
  const pid_t second = RecordedPid(runtime_.Path());
  EXPECT_NE(second, first);
  EXPECT_TRUE(Alive(second));
  // The first swaybg is a child of this process, and the second call waits for it and collects it,
  // so it is not left as a zombie that Alive would still count.
  EXPECT_FALSE(Alive(first)) << "the earlier swaybg is still running";
  EXPECT_EQ(Calls(),
            (std::vector<Call>{{"swaybg", "-m", "tile", "-i", first_picture},
                               {"swaybg", "-m", "tile", "-i", pictures_.Path() + "three.png"}}));
  // A swaybg is meant to outlive its starter, so the test ends this one and collects it; the calls
  // below fail before they would end an earlier one.
  kill(second, SIGTERM);
  waitpid(second, nullptr, 0);

  // One that ends at once has failed, and the one before is left alone.
  Fake("swaybg", "echo 'Compositor does not support wlr-layer-shell' >&2\nexit 1");
  result = SetSwaybgWallpaper(first_picture);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason,
            "swaybg exited with status 1: Compositor does not support wlr-layer-shell");

  unlink((bin_.Path() + "swaybg").c_str());
  result = SetSwaybgWallpaper(first_picture);
  EXPECT_EQ(result.reason, "swaybg was not found (is it installed and on PATH?)");

  // Refused before the lock is taken or a program started. SetUp sets the variable again for the
  // next test.
  unsetenv("XDG_RUNTIME_DIR");
  result = SetSwaybgWallpaper(first_picture);
  EXPECT_EQ(result.reason, "XDG_RUNTIME_DIR is not set: no Wayland session to draw on");
}

// The start time of a process (clock ticks since boot), field 22 of its stat line.
std::string StartTimeOf(pid_t pid) {
  const std::string stat = test_support::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int index = 3; index <= 22; ++index) fields >> field;
  return field;
}

// Whether SIGTERM has been sent to `pid` (a process that blocks it): the kernel marks it
// pending in the process's status at once.
bool TermPending(pid_t pid) {
  std::istringstream status(test_support::ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("ShdPnd:", 0) == 0) {
      return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
    }
  }
  return false;
}

// The process number that a run recorded may since belong to another process: the record's
// start time tells them apart, and only the recorded process is ended.
TEST_F(FakePrograms, SwaybgEndsOnlyTheProcessItRecorded) {
  Fake("swaybg", "exec /bin/sleep 30");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    if (write(ready[1], "", 1) != 1) _exit(1);
    for (;;) pause();
  }
  struct Reaped {
    pid_t pid;
    ~Reaped() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaped{other};
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  const std::string state = runtime_.Path() + "rndqvr-swaybg-" + std::to_string(getuid()) + ".pid";
  const std::string started = StartTimeOf(other);
  test_support::WriteFile(
      state, std::to_string(other) + " " + std::to_string(std::stoll(started) - 1) + "\n");
  ASSERT_TRUE(SetSwaybgWallpaper(pictures_.Path() + "a.png").ok);
  EXPECT_FALSE(TermPending(other)) << "a process that took the recorded number over was signalled";

  // With its own start time, it is the one recorded, and is ended.
  kill(RecordedPid(runtime_.Path()), SIGTERM);
  test_support::WriteFile(state, std::to_string(other) + " " + started + "\n");
  ASSERT_TRUE(SetSwaybgWallpaper(pictures_.Path() + "b.png").ok);
  EXPECT_TRUE(TermPending(other));
  kill(RecordedPid(runtime_.Path()), SIGTERM);
}

// A swaybg replaces the one before it, so it is given every output's picture: the new ones
// and those that the outputs show already, each as a copy of its own.
TEST_F(FakePrograms, SwaybgShowsEachOutputsOwnPictureAndKeepsTheOthers) {
  Fake("swaybg", "exec /bin/sleep 30");
  QImage image(3, 3, QImage::Format_RGB32);
  image.fill(Qt::green);
  for (const char* name : {"qvr_wall.bmp", "left.bmp", "right.bmp"}) {
    ASSERT_TRUE(image.save(QString::fromStdString(pictures_.Path() + name), "BMP"));
  }
  const WallpaperResult result = SetWallpaperWith(
      WallpaperBackend::kSwaybg, {pictures_.Path() + "qvr_wall.bmp",
                                  {},
                                  {{"DP-1", pictures_.Path() + "left.bmp", true},
                                   {"HDMI-A-1", pictures_.Path() + "right.bmp", false}}});
  ASSERT_TRUE(result.ok) << result.reason;
  const std::vector<Call> calls = Calls();
  ASSERT_EQ(calls.size(), 1U);
  const Call& call = calls[0];
  ASSERT_EQ(call.size(), 17U) << testing::PrintToString(call);
  const auto copy_of = [this](const std::string& argument, const std::string& stem) {
    return argument.rfind(pictures_.Path() + stem + "-swaybg-", 0) == 0 &&
           test_support::Exists(argument);
  };
  EXPECT_EQ(Call(call.begin(), call.begin() + 4), (Call{"swaybg", "-m", "tile", "-i"}));
  EXPECT_TRUE(copy_of(call[4], "qvr_wall")) << call[4];
  EXPECT_EQ(Call(call.begin() + 5, call.begin() + 10), (Call{"-o", "DP-1", "-m", "tile", "-i"}));
  EXPECT_TRUE(copy_of(call[10], "left")) << call[10];
  EXPECT_EQ(Call(call.begin() + 11, call.begin() + 16),
            (Call{"-o", "HDMI-A-1", "-m", "tile", "-i"}));
  EXPECT_TRUE(copy_of(call[16], "right")) << call[16];
  kill(RecordedPid(runtime_.Path()), SIGTERM);
}

// Runs that set the wallpaper at the same moment, as processes: each ends only a swaybg
// whose run is over, so exactly one is left, the one recorded for the next run to end.
TEST_F(FakePrograms, SwaybgsSetAtTheSameTimeLeaveOneRunning) {
  const std::string pids = bin_.Path() + "pids";
  Fake("swaybg", "echo $$ >> '" + pids + "'\nexec /bin/sleep 30");
  const auto running = [](pid_t pid) {
    const char state = test_support::ProcessState(pid);
    return state != 0 && state != 'Z';
  };
  for (int round = 0; round < 2; ++round) {
    pid_t children[3];
    for (pid_t& child : children) {
      child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) _exit(SetSwaybgWallpaper(pictures_.Path() + "p.png").ok ? 0 : 2);
    }
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
  }
  std::vector<pid_t> alive;
  std::ifstream started(pids);
  for (pid_t pid = 0; started >> pid;) {
    // One that was ended may take a moment to go.
    test_support::WaitFor([&] { return !running(pid) || pid == RecordedPid(runtime_.Path()); },
                          std::chrono::seconds(30));
    if (running(pid)) alive.push_back(pid);
  }
  EXPECT_EQ(alive, std::vector<pid_t>{RecordedPid(runtime_.Path())});
  for (const pid_t pid : alive) kill(pid, SIGTERM);
}

TEST_F(FakePrograms, ASwaybgThatCannotBeRecordedIsEndedAndTheFailureReported) {
  // The next run could not end a swaybg that is not recorded: it must not stay.
  const std::string pid_file = pictures_.Path() + "started";
  Fake("swaybg", "echo $$ > '" + pid_file + "'\nexec /bin/sleep 30");
  const std::string state = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/rndqvr-swaybg-" +
                            std::to_string(getuid()) + ".pid";
  // A folder in the record's place makes replacing it with a file fail, while the lock and log
  // files beside it can still be made.
  ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
  const WallpaperResult result = SetSwaybgWallpaper(pictures_.Path() + "one.png");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "cannot record the swaybg process in " + state + ": Is a directory");
  const pid_t started = static_cast<pid_t>(std::stol(test_support::ReadFile(pid_file)));
  // The failing call asks its swaybg to end and waits for it before it returns, so the process is
  // already collected here.
  EXPECT_FALSE(Alive(started)) << "an unrecorded swaybg is still running";
  struct stat status {};
  EXPECT_TRUE(stat(state.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
}

TEST_F(FakePrograms, TheSessionSetterDispatchesOnTheDesktop) {
  Fake("pcmanfm-qt");
  setenv("XDG_CURRENT_DESKTOP", "LXQt", 1);
  const std::string fixed = pictures_.Path() + "qvr_wall.bmp";
  // A 1x1 BMP: the file header, a 40-byte information header and one padded pixel.
  std::string bmp("BM", 2);
  const unsigned char header[] = {58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1,   0,
                                  0,  0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 4, 0, 0,   0,
                                  0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 255, 0};
  bmp.append(reinterpret_cast<const char*>(header), sizeof header);
  bmp.append(2, '\0');
  test_support::WriteFile(fixed, bmp);
  const WallpaperResult result = DesktopWallpaper().SetWallpaper({fixed, {}});
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(result.backend, "lxqt");
  const std::vector<Call> calls = Calls();
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0][2].rfind(pictures_.Path() + "qvr_wall-", 0), 0U) << calls[0][2];
  EXPECT_TRUE(test_support::Exists(calls[0][2]));
  unsetenv("XDG_CURRENT_DESKTOP");
}

}  // namespace
}  // namespace platform
