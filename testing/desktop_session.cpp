/*
 * Starts an X server, a session bus and background programs for tests, and compares screenshots
 * with an expected tile. Each class ties a process to an object: the constructor starts it and the
 * destructor ends it. A failed start shows only as an empty display or address, or as Started()
 * being false, so callers check that first. RootShot opens a connection of its own to the display
 * it is given, and its image is what PixelsOffTile takes.
 */
#include "testing/desktop_session.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <memory>
#include <regex>
#include <thread>

// Xlib defines macros (Status, None, Bool) that clash with the headers above: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace test_support {

std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  std::string::size_type start = 0;
  // The last folder sets end to size(), so start passes it and the loop stops: for "/a:/b", start
  // goes 0, 3, 6 with a size of 5.
  while (start <= folders.size()) {
    auto end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

Xvfb::Xvfb(const std::string& screen_size) {
  platform::StartOptions options;
  options.search_path = true;
  options.output = platform::OutputTo::kCapture;  // where it tells its display number
  options.error = platform::OutputTo::kNowhere;
  if (server_.Start(
          "Xvfb",
          {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", screen_size + "x24"},
          options) != platform::StartResult::kStarted) {
    return;
  }
  const std::string& told = server_.CapturedOutput();
  pollfd readable{server_.CapturedOutputHandle(), POLLIN, 0};
  // The number is complete only with its newline: a lone "9" may be the start of "99". The 10
  // seconds limit each wait, not the whole loop, and a negative handle ends it too.
  while (told.find('\n') == std::string::npos && readable.fd >= 0 &&
         poll(&readable, 1, 10000) > 0) {
    server_.ReadCaptured();
    readable.fd = server_.CapturedOutputHandle();
  }
  const auto end = told.find('\n');
  if (end != std::string::npos && end > 0) display_ = ":" + told.substr(0, end);
}

Xvfb::~Xvfb() {
  server_.AskToEnd();
  server_.WaitForEnd(-1);
}

QImage RootShot(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  // The null image returned here makes PixelsOffTile give -1.
  if (display == nullptr) return {};
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  QImage shot(attributes.width, attributes.height, QImage::Format_RGB32);
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      // XGetPixel hides the image's byte order and row layout. The mask drops what lies above the
      // 24 colour bits, and the alpha is set to opaque.
      shot.setPixel(x, y, static_cast<QRgb>(0xff000000u | (XGetPixel(image, x, y) & 0xffffff)));
    }
  }
  XDestroyImage(image);
  XCloseDisplay(display);
  return shot;
}

int PixelsOffTile(const QImage& shot, const QImage& tile) {
  // -1 keeps a failed screenshot from passing for a perfect match, which is 0.
  if (shot.isNull() || tile.isNull()) return -1;
  int wrong = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      // The remainder repeats the tile: with one 8 pixels wide, column 9 of the shot is compared
      // with column 1. Alpha is left out.
      if ((shot.pixel(x, y) & 0xffffff) !=
          (tile.pixel(x % tile.width(), y % tile.height()) & 0xffffff)) {
        ++wrong;
      }
    }
  }
  return wrong;
}

const PrivateBus& ProcessSessionBus() {
  // The static initializer runs once, and the pointer is destroyed at process exit, which ends the
  // daemon through ~PrivateBus.
  static const std::unique_ptr<PrivateBus> bus = [] {
    auto started = std::make_unique<PrivateBus>();
    // Without a bus the variable keeps the value it had. It has to be set before the first session
    // bus connection, which takes its address from it.
    if (!started->Address().empty()) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", started->Address().c_str(), 1);
    }
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does;
    // hence static. The object is never deleted, and one that a test has already made is kept.
    static int argc = 1;
    static char name[] = "rndqvr_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    return started;
  }();
  return *bus;
}

PrivateBus::PrivateBus() {
  if (OnPath("dbus-daemon").empty()) return;
  // With --fork the launched program exits once the daemon is up, so RunProgram can return. The
  // daemon is then not our child, and its process number has to come from what it prints.
  const auto started = RunProgram(
      OnPath("dbus-daemon"),
      {"dbus-daemon", "--session", "--fork", "--address=unix:path=" + folder_.Path() + "bus",
       "--print-address=1", "--print-pid=1"},
      // The services it starts keep their files in its folder, not in our home, and read
      // none of the machine's defaults (/etc/xdg): xfconf's would add backdrops of their own.
      {{"HOME", folder_.Path()},
       {"XDG_CONFIG_HOME", folder_.Path() + "config"},
       {"XDG_CONFIG_DIRS", folder_.Path() + "machine-config"},
       {"XDG_DATA_HOME", folder_.Path() + "data"},
       {"XDG_CACHE_HOME", folder_.Path() + "cache"},
       {"XDG_STATE_HOME", folder_.Path() + "state"},
       {"XDG_RUNTIME_DIR", folder_.Path()}});
  std::smatch match;
  // The address line must be followed directly by the process number. Otherwise both members keep
  // their defaults, and the destructor signals nothing.
  if (started.exit_code != 0 ||
      !std::regex_search(started.out, match, std::regex("(unix:[^\n]+)\n([0-9]+)"))) {
    return;
  }
  address_ = match[1];
  pid_ = std::stoi(match[2]);
}

PrivateBus::~PrivateBus() {
  // The check matters: kill with -1 would signal every process that we may signal.
  if (pid_ > 0) kill(pid_, SIGTERM);
}

uid_t BackgroundProgram::UnprivilegedUser() {
  if (geteuid() != 0) return static_cast<uid_t>(-1);
  const passwd* user = getpwnam("nobody");
  return user != nullptr ? user->pw_uid : static_cast<uid_t>(-1);
}

gid_t BackgroundProgram::UnprivilegedGroup() {
  if (geteuid() != 0) return static_cast<gid_t>(-1);
  const group* nogroup = getgrnam("nogroup");
  return nogroup != nullptr ? nogroup->gr_gid : static_cast<gid_t>(-1);
}

std::vector<std::string> BackgroundProgram::Unprivileged(const std::vector<std::string>& command) {
  if (UnprivilegedUser() == static_cast<uid_t>(-1)) return command;
  // If setpriv is not found, the first element is "" and the constructor starts nothing, rather
  // than running the program as root. --clear-groups drops root's supplementary groups, which a
  // change of user and group alone would keep.
  std::vector<std::string> dropped = {
      OnPath("setpriv"), "--reuid=" + std::to_string(UnprivilegedUser()),
      "--regid=" + std::to_string(UnprivilegedGroup()), "--clear-groups", "--"};
  dropped.insert(dropped.end(), command.begin(), command.end());
  return dropped;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& arguments,
                                     const Environment& environment, const std::string& log_file,
                                     bool unprivileged) {
  const std::vector<std::string> command = unprivileged ? Unprivileged(arguments) : arguments;
  if (command.empty() || command[0].empty()) return;
  platform::StartOptions options;
  options.search_path = true;
  options.grouping = platform::Grouping::kOwnGroup;
  options.output = platform::OutputTo::kLogFile;
  options.error = platform::OutputTo::kLogFile;
  options.log_file = log_file;
  options.environment = environment;
  started_ = process_.Start(command[0], {command.begin() + 1, command.end()}, options) ==
             platform::StartResult::kStarted;
}

BackgroundProgram::~BackgroundProgram() {
  if (!started_) return;
  process_.AskToEnd();
  if (!process_.WaitForEnd(3000)) {
    process_.EndGroup();
    process_.WaitForEnd(-1);
  }
}

bool BackgroundProgram::Running() { return process_.StillRunning(); }

}  // namespace test_support
