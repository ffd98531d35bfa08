#include "system/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace platform {
namespace {

// Owns the attributes and file actions of one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

StartResult ResultOfError(int error, const std::string& program) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return StartResult::kNoSuchFile;
    case EACCES:
    case EPERM: {
      struct stat info {};
      if (::stat(program.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return StartResult::kIsFolder;
      }
      return StartResult::kNotExecutable;
    }
    case EISDIR:
      return StartResult::kIsFolder;
    case ENOEXEC:
      return StartResult::kRefusedFormat;
    case ENOMEM:
    case EAGAIN:
      return StartResult::kNoMemory;
    default:
      return StartResult::kOtherError;
  }
}

// Collects a program that has outlived the object that followed it, so that it does not
// stay a zombie. The thread only sleeps in the system until the program ends.
void CollectInBackground(pid_t pid) noexcept {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the program is collected when our own process ends.
  }
}

}  // namespace

const char* StartResultText(StartResult result) {
  switch (result) {
    case StartResult::kStarted:
      return "started";
    case StartResult::kNoSuchFile:
      return "no such file";
    case StartResult::kNotExecutable:
      return "not executable";
    case StartResult::kIsFolder:
      return "is a folder";
    case StartResult::kRefusedFormat:
      return "not a program the system can run";
    case StartResult::kNoMemory:
      return "not enough memory";
    case StartResult::kBadArgument:
      return "an argument holds a zero byte";
    case StartResult::kOtherError:
      break;
  }
  return "refused by the system";
}

std::string ProcessEnd::Text() const {
  if (exit_code) return "exit code " + std::to_string(*exit_code);
  if (signal) return "ended by signal " + std::to_string(*signal);
  return "end unknown";
}

ChildProcess::~ChildProcess() { Release(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      end_handle_(std::exchange(other.end_handle_, -1)),
      running_(std::exchange(other.running_, false)),
      end_(std::exchange(other.end_, ProcessEnd{})) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = std::exchange(other.pid_, -1);
    end_handle_ = std::exchange(other.end_handle_, -1);
    running_ = std::exchange(other.running_, false);
    end_ = std::exchange(other.end_, ProcessEnd{});
  }
  return *this;
}

StartResult ChildProcess::Start(const std::string& program,
                                const std::vector<std::string>& arguments, std::uint16_t show) {
  Release();
  // A zero byte would silently cut the path or an argument short.
  if (program.find('\0') != std::string::npos) return StartResult::kNoSuchFile;
  for (const std::string& argument : arguments) {
    if (argument.find('\0') != std::string::npos) return StartResult::kBadArgument;
  }

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (show == SW_HIDE) {
    posix_spawn_file_actions_addopen(&setup.actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&setup.actions_, STDERR_FILENO + 1);

  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (show == SW_HIDE) flags |= POSIX_SPAWN_SETSID;
  sigset_t all_signals;
  sigset_t no_signals;
  sigfillset(&all_signals);
  sigemptyset(&no_signals);
  posix_spawnattr_setsigdefault(&setup.attributes_, &all_signals);
  posix_spawnattr_setsigmask(&setup.attributes_, &no_signals);
  posix_spawnattr_setflags(&setup.attributes_, flags);

  // posix_spawn, not posix_spawnp: the path is never looked up on the search path, and
  // a file that the system refuses to run is reported, never handed to a shell.
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, program.c_str(), &setup.actions_, &setup.attributes_,
                                  argv.data(), environ);
  if (error != 0) return ResultOfError(error, program);

  pid_ = pid;
  running_ = true;
  end_ = ProcessEnd{};
  // The program is ours until it is collected, so its number cannot pass to another.
  // Called directly: the C library's own declaration is not usable from C++ everywhere.
  end_handle_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  return StartResult::kStarted;
}

bool ChildProcess::StillRunning() {
  if (!running_) return false;
  int status = 0;
  pid_t collected;
  while ((collected = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (collected == 0) return true;
  if (collected == pid_) {
    Collected(status);
  } else {
    // Collected by someone else: it has ended, how is not known.
    running_ = false;
  }
  return false;
}

bool ChildProcess::WaitForEnd(int timeout_ms) {
  if (!StillRunning()) return true;
  if (timeout_ms < 0) {
    int status = 0;
    pid_t collected;
    while ((collected = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (collected == pid_) {
      Collected(status);
    } else {
      running_ = false;
    }
    return true;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (StillRunning()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    if (end_handle_ >= 0) {
      pollfd watched{end_handle_, POLLIN, 0};
      ::poll(&watched, 1, static_cast<int>(left));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 10)));
    }
  }
  return true;
}

void ChildProcess::AskToEnd() {
  // Until it is collected the number still names our program, even once it has ended.
  if (running_) ::kill(pid_, SIGTERM);
}

void ChildProcess::Collected(int status) {
  running_ = false;
  end_.known = true;
  if (WIFEXITED(status)) end_.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end_.signal = WTERMSIG(status);
}

void ChildProcess::Release() noexcept {
  if (running_ && StillRunning()) CollectInBackground(pid_);
  if (end_handle_ >= 0) ::close(end_handle_);
  pid_ = -1;
  end_handle_ = -1;
  running_ = false;
  end_ = ProcessEnd{};
}

}  // namespace platform
