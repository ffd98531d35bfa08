#pragma once

// Real desktop programs for the wallpaper tests, run headless: an X server and a session
// bus of the tests' own, programs kept running in the background, and screenshots.
#include <sys/types.h>

#include <QImage>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "system/process.h"
#include "testing/test_support.h"

namespace test_support {

// The program's file as PATH finds it, or "".
std::string OnPath(const std::string& program);

// An X server of our own on a free display, kept alive across client connections
// (-noreset), so that what a client retains survives its closing. Display() is empty when
// Xvfb cannot be started.
class Xvfb {
 public:
  explicit Xvfb(const std::string& screen_size = "200x120");
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& Display() const { return display_; }
  pid_t Id() const { return server_.Id(); }

 private:
  platform::ChildProcess server_;
  std::string display_;
};

// The root window of `display` as it shows, windows on it included, as 0xffRRGGBB.
QImage RootShot(const std::string& display);

// How many pixels of `shot` differ from `tile` repeated from the top left corner.
int PixelsOffTile(const QImage& shot, const QImage& tile);

// A session bus of our own; the services it starts get a home and runtime folder of its own.
// Address() is empty when dbus-daemon cannot be started.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  const std::string& Address() const { return address_; }

 private:
  TempDir folder_;
  pid_t pid_ = -1;
  std::string address_;
};

// This test process's own session bus, started on first use and named in
// DBUS_SESSION_BUS_ADDRESS, with a Qt application object for the calls over it; it lives
// until the process ends. Its Address() is empty when dbus-daemon cannot be started.
const PrivateBus& ProcessSessionBus();

// A program left running in the background, in a process group of its own, with
// `environment` on top of ours and its output in `log_file`; at destruction it is asked to
// end, and its group is killed if it does not. Some compositors refuse to run as root: with
// `unprivileged`, a test run as root starts it as the user nobody (whom the folders it writes must
// then belong to).
class BackgroundProgram {
 public:
  BackgroundProgram(const std::vector<std::string>& arguments, const Environment& environment,
                    const std::string& log_file, bool unprivileged = false);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool Started() const { return started_; }
  bool Running();

  // The user and group that `unprivileged` programs run as, when we are root; -1 else.
  static uid_t UnprivilegedUser();
  static gid_t UnprivilegedGroup();
  // `command` as it is run unprivileged: unchanged unless we are root.
  static std::vector<std::string> Unprivileged(const std::vector<std::string>& command);

 private:
  platform::ChildProcess process_;
  bool started_ = false;
};

}  // namespace test_support
