/*
 * Gives tests their surroundings and cleans up after them: temporary folders, a saved environment,
 * a small mounted file system, and programs run to their end with output captured. TempDir is the
 * base of ScratchFileSystem and ProgramGate, which put their mount or FIFO inside one. Set-up that
 * fails mostly throws std::runtime_error, but a refused mount is kept as a text to ask for, so
 * that a test can go on without it.
 */
#include "testing/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

#include "system/process.h"
#include "system/whole_file.h"

namespace test_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/rndqvr-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a writable
  // string, and only afterwards is it the folder's path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

SavedEnvironment::SavedEnvironment() {
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string entry = *variable;
    // Split at the first equals sign, as a value may hold more: "A=b=c" is kept as "A" and "b=c".
    const auto equals = entry.find('=');
    if (equals == std::string::npos) continue;
    variables_.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
  }
}

SavedEnvironment::~SavedEnvironment() {
  // Emptied first, because setting the saved variables alone would leave behind those that were
  // added since.
  clearenv();
  for (const auto& [name, value] : variables_) setenv(name.c_str(), value.c_str(), 1);
}

ClosingWatch::ClosingWatch(const std::string& folder)
    : descriptor_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
  // Non-blocking, because WaitForClosing reads until nothing is left; a blocking read would hang
  // there once the queue was empty.
  if (descriptor_ < 0 || inotify_add_watch(descriptor_, folder.c_str(), IN_CLOSE_WRITE) < 0) {
    throw std::runtime_error("cannot watch " + folder + ": " + std::strerror(errno));
  }
}

ClosingWatch::~ClosingWatch() { ::close(descriptor_); }

bool ClosingWatch::WaitForClosing(int limit_ms) {
  pollfd ready{descriptor_, POLLIN, 0};
  // A closing that came between the constructor and this call is still queued and ends the wait at
  // once. A timeout and a failed poll both give false.
  if (::poll(&ready, 1, limit_ms) <= 0) return false;
  // Whatever has come is taken: the next wait is for a closing after this one.
  alignas(inotify_event) char events[4096];
  while (::read(descriptor_, events, sizeof events) > 0) {
  }
  return true;
}

ProgramGate::ProgramGate() : fifo_(folder_.Path() + "gate") {
  // Held open for reading and writing, the FIFO never blocks the program's open, and the
  // program's read waits for the line.
  if (::mkfifo(fifo_.c_str(), 0600) != 0 ||
      (descriptor_ = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC)) < 0) {
    throw std::runtime_error("cannot make the FIFO " + fifo_ + ": " + std::strerror(errno));
  }
}

ProgramGate::~ProgramGate() { ::close(descriptor_); }

std::vector<std::string> ProgramGate::Arguments() const {
  // The shell gets the FIFO's path as $0, not as part of the script, so that no character in the
  // path needs quoting.
  return {"120", "/bin/sh", "-c", "read line < \"$0\"", fifo_};
}

// May be called before the program has opened the FIFO: the line stays in the pipe, as the gate's
// own descriptor keeps it open.
void ProgramGate::Open() {
  if (::write(descriptor_, "\n", 1) != 1) {
    throw std::runtime_error("cannot write to the FIFO " + fifo_ + ": " + std::strerror(errno));
  }
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Tested before the deadline, so the condition is tried at least once even with a limit of
    // zero, and once more after the last sleep. With a limit of 120 ms the tries come at about 0,
    // 50, 100 and 150 ms.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void UseFoldersIn(const TempDir& home) {
  setenv("XDG_CONFIG_HOME", (home.Path() + "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home.Path() + "data").c_str(), 1);
  setenv("XDG_STATE_HOME", (home.Path() + "state").c_str(), 1);
}

Environment HomeEnvironment(const TempDir& home, const Environment& extra) {
  Environment environment = {
      {"XDG_CONFIG_HOME", home.Path() + "config"},
      {"XDG_DATA_HOME", home.Path() + "data"},
      {"XDG_STATE_HOME", home.Path() + "state"},
      {"XDG_RUNTIME_DIR", std::nullopt},
      {"DISPLAY", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt},
      {"XDG_CURRENT_DESKTOP", std::nullopt},
      {"QT_QPA_PLATFORM", std::nullopt},
  };
  // Assigned last, so that `extra` wins over the defaults: it can give back a DISPLAY removed
  // above, or remove a folder variable with an empty optional.
  for (const auto& [name, value] : extra) environment[name] = value;
  return environment;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Restore write access first, so that tests that locked a folder can be cleaned up.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // Each folder is unlocked when it is visited, before the iterator steps into it. Links are
    // left out, since changing permissions follows them and could reach a folder outside this one.
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

ScratchFileSystem::ScratchFileSystem() {
  if (::mount("tmpfs", folder_.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m") != 0) {
    failure_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  }
}

ScratchFileSystem::~ScratchFileSystem() {
  // Runs before folder_ is destroyed, so that TempDir finds a plain folder to remove. Detaching
  // works even while something still holds a file open there.
  if (Mounted()) ::umount2(folder_.Path().c_str(), MNT_DETACH);
}

void ScratchFileSystem::Fill(const std::string& name) const {
  const int fd = ::open((Path() + name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot make " + Path() + name);
  // Whole blocks first, then the bytes that are left of the last one.
  const std::string block(4096, 'f');
  // A write of 4096 bytes can fail while a few bytes are still free, so single bytes follow until
  // they fail too.
  for (const std::size_t size : {block.size(), std::size_t{1}}) {
    while (::write(fd, block.data(), size) > 0) {
    }
  }
  ::close(fd);
}

bool ScratchFileSystem::MakeReadOnly() const {
  // A remount replaces the mount's flags, so those given at first are repeated beside the
  // read-only one.
  return Mounted() && ::mount("tmpfs", Path().c_str(), "tmpfs",
                              MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, "size=4m") == 0;
}

char ProcessState(pid_t pid) {
  const std::string text = platform::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", 4096,
                                                   platform::FileKinds::kAny)
                               .bytes;
  // The state follows the name, which is in parentheses and may hold any character.
  const auto close_paren = text.rfind(')');
  // The last parenthesis is the one that ends the name. In "7 (sh) S 1" it is at index 5, and the
  // state is two further on, at 7. Text too short to hold a state gives 0.
  return close_paren == std::string::npos || close_paren + 2 >= text.size() ? 0
                                                                            : text[close_paren + 2];
}

std::vector<std::string> EndProcessesWith(const std::string& entry) {
  const std::string nul(1, '\0');
  // Entries in /proc environ end with a NUL. With one put in front of the first as well, a match
  // needs the whole entry: "A=1" is found neither in "BA=1" nor in "A=12".
  const std::string wanted = nul + entry + nul;
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename().string();
    // Only the folders named by digits alone are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string environment;
    std::string command;
    try {
      environment = ReadFile(process.path().string() + "/environ");
      command = ReadFile(process.path().string() + "/cmdline");
    } catch (const std::exception&) {
      continue;  // gone meanwhile
    }
    if ((nul + environment).find(wanted) == std::string::npos) continue;
    std::replace(command.begin(), command.end(), '\0', ' ');
    found.push_back(name + " " + command);
    // dbus-launch outlives SIGTERM.
    kill(std::stoi(name), SIGKILL);
  }
  return found;
}

std::string ReadFile(const std::string& path) {
  platform::WholeFile file = platform::ReadWholeFile(path, std::numeric_limits<std::size_t>::max(),
                                                     platform::FileKinds::kAny);
  // EndProcessesWith relies on this throw to pass over a process that it cannot read.
  if (file.status != platform::WholeFile::Status::kRead) {
    throw std::runtime_error("cannot read " + path);
  }
  return std::move(file.bytes);
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  // Flushed before the check, because an error may show only when the buffered bytes are written
  // out.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  // Asks about the name itself, so that a link whose target is gone still counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

namespace {

ProgramResult RunWith(const std::string& program, const std::vector<std::string>& arguments,
                      platform::StartOptions options) {
  options.error = platform::OutputTo::kCapture;
  // Far more than any test's program writes, so that nothing is cut.
  options.capture_limit = 64 * 1024 * 1024;
  // Drops arguments[0], which stands for the program; an empty list stays empty.
  const std::vector<std::string> passed(arguments.begin() + (arguments.empty() ? 0 : 1),
                                        arguments.end());
  const platform::ProgramRun run =
      platform::RunToEnd(program, passed, options, platform::kNoTimeLimit);
  if (!run.Started()) throw std::runtime_error("cannot start " + program);
  ProgramResult result;
  // A run that ended without an exit code is given as -1.
  result.exit_code = run.end.exit_code.value_or(-1);
  result.out = run.output;
  result.err = run.error;
  return result;
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::optional<std::string>>& environment) {
  platform::StartOptions options;
  options.output = platform::OutputTo::kCapture;
  options.environment = environment;
  return RunWith(program, arguments, options);
}

ProgramResult RunProgramOnAFullDisk(const std::string& program,
                                    const std::vector<std::string>& arguments) {
  // Only standard output goes to the full device; RunWith still captures standard error, so a test
  // can read the program's complaint.
  platform::StartOptions options;
  options.output = platform::OutputTo::kLogFile;
  options.log_file = "/dev/full";
  return RunWith(program, arguments, options);
}

}  // namespace test_support
