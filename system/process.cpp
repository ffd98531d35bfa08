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
#include <climits>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "system/descriptor.h"
#include "system/whole_file.h"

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

// The file that a name without "/" stands for on the search path, as the system's own
// lookup finds it: the first regular file that we may run. When there is none, the first
// file of that name, so that the start reports why it cannot run; "" when there is none.
std::string FindOnSearchPath(const std::string& name) {
  const char* variable = std::getenv("PATH");
  const std::string folders = variable != nullptr ? variable : "/bin:/usr/bin";
  std::string first_found;
  std::string::size_type start = 0;
  for (;;) {
    const auto colon = folders.find(':', start);
    const std::string folder = folders.substr(start, colon - start);
    // An empty entry stands for the current folder.
    const std::string candidate = folder.empty() ? name : folder + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0) {
      if (S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
      if (first_found.empty()) first_found = candidate;
    }
    if (colon == std::string::npos) return first_found;
    start = colon + 1;
  }
}

// Our environment with the changes applied, as "NAME=value" texts.
std::vector<std::string> ChangedEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> texts;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (changes.count(name) == 0) texts.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) texts.push_back(name + "=" + *value);
  }
  return texts;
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

bool HasZeroByte(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

StartOptions OptionsForShow(std::uint16_t show) {
  StartOptions options;
  if (show == SW_HIDE) {
    options.grouping = Grouping::kOwnSession;
    options.output = OutputTo::kNowhere;
  }
  return options;
}

std::string ProcessEnd::Text() const {
  if (exit_code) return "exit code " + std::to_string(*exit_code);
  if (signal) return "ended by signal " + std::to_string(*signal);
  return "end unknown";
}

ChildProcess::~ChildProcess() { Release(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = std::exchange(other.pid_, -1);
    end_handle_ = std::exchange(other.end_handle_, -1);
    running_ = std::exchange(other.running_, false);
    own_group_ = std::exchange(other.own_group_, false);
    capture_limit_ = std::exchange(other.capture_limit_, 0);
    start_error_ = std::exchange(other.start_error_, 0);
    output_ = std::exchange(other.output_, Capture{});
    error_ = std::exchange(other.error_, Capture{});
    end_ = std::exchange(other.end_, ProcessEnd{});
  }
  return *this;
}

StartResult ChildProcess::Start(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const StartOptions& options) {
  Release();
  start_error_ = 0;
  // A zero byte would silently cut the path or an argument short.
  if (HasZeroByte(program)) {
    start_error_ = ENOENT;
    return StartResult::kNoSuchFile;
  }
  for (const std::string& argument : arguments) {
    if (HasZeroByte(argument)) {
      start_error_ = EINVAL;
      return StartResult::kBadArgument;
    }
  }
  for (const auto& [name, value] : options.environment) {
    if (name.empty() || name.find('=') != std::string::npos || HasZeroByte(name) ||
        (value && HasZeroByte(*value))) {
      start_error_ = EINVAL;
      return StartResult::kBadArgument;
    }
  }

  std::string file = program;
  if (options.search_path && !program.empty() && program.find('/') == std::string::npos) {
    file = FindOnSearchPath(program);
    if (file.empty()) {
      start_error_ = ENOENT;
      return StartResult::kNoSuchFile;
    }
  }

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> environment_texts;
  std::vector<char*> environment;
  char** envp = environ;
  if (!options.environment.empty()) {
    environment_texts = ChangedEnvironment(options.environment);
    for (std::string& text : environment_texts) environment.push_back(text.data());
    environment.push_back(nullptr);
    envp = environment.data();
  }

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  // Our ends of the captured streams, and what the program gets in their place.
  Descriptor read_ends[2];
  Descriptor given[2];
  Descriptor log;
  const OutputTo targets[2] = {options.output, options.error};
  for (int stream = 0; stream < 2; ++stream) {
    const int fd = stream == 0 ? STDOUT_FILENO : STDERR_FILENO;
    switch (targets[stream]) {
      case OutputTo::kOurs:
        break;
      case OutputTo::kNowhere:
        posix_spawn_file_actions_addopen(&setup.actions_, fd, "/dev/null", O_WRONLY, 0);
        break;
      case OutputTo::kCapture: {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0 || ::fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0) {
          start_error_ = errno;
          return ResultOfError(start_error_, program);
        }
        read_ends[stream].Reset(ends[0]);
        given[stream].Reset(ends[1]);
        posix_spawn_file_actions_adddup2(&setup.actions_, ends[1], fd);
        break;
      }
      case OutputTo::kLogFile:
        // Opened here, so that a log that cannot be made is not taken for a missing
        // program.
        if (log.Get() < 0) {
          log.Reset(
              ::open(options.log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
          if (log.Get() < 0) {
            start_error_ = errno;
            return StartResult::kOtherError;
          }
        }
        posix_spawn_file_actions_adddup2(&setup.actions_, log.Get(), fd);
        break;
    }
  }
  posix_spawn_file_actions_addclosefrom_np(&setup.actions_, STDERR_FILENO + 1);

  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.grouping == Grouping::kOwnSession) flags |= POSIX_SPAWN_SETSID;
  if (options.grouping == Grouping::kOwnGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&setup.attributes_, 0);
  }
  sigset_t all_signals;
  sigset_t no_signals;
  sigfillset(&all_signals);
  sigemptyset(&no_signals);
  posix_spawnattr_setsigdefault(&setup.attributes_, &all_signals);
  posix_spawnattr_setsigmask(&setup.attributes_, &no_signals);
  posix_spawnattr_setflags(&setup.attributes_, flags);

  // posix_spawn, not posix_spawnp: the search path is looked through above only when
  // asked for, and a file that the system refuses to run is reported, never handed to
  // a shell.
  pid_t pid = -1;
  const int error =
      ::posix_spawn(&pid, file.c_str(), &setup.actions_, &setup.attributes_, argv.data(), envp);
  if (error != 0) {
    start_error_ = error;
    return ResultOfError(error, file);
  }

  // The program is ours until it is collected, so its number cannot pass to another.
  // Called directly: the C library's own declaration is not usable from C++ everywhere.
  const int end_handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (end_handle < 0) {
    // Without the handle the end could only be polled for: the system is too old.
    start_error_ = errno;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return StartResult::kOtherError;
  }
  pid_ = pid;
  end_handle_ = end_handle;
  running_ = true;
  own_group_ = options.grouping != Grouping::kOurs;
  capture_limit_ = options.capture_limit;
  output_.handle = read_ends[0].Release();
  error_.handle = read_ends[1].Release();
  end_ = ProcessEnd{};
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
    ReadCaptured();
  }
  return false;
}

bool ChildProcess::WaitForEnd(int timeout_ms) {
  if (!StillRunning()) return true;
  if (timeout_ms < 0 && output_.handle < 0 && error_.handle < 0) {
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
  for (;;) {
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      wait_ms = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
    }
    // The handles of streams at their end are -1, which the system passes over.
    pollfd watched[3] = {
        {end_handle_, POLLIN, 0}, {output_.handle, POLLIN, 0}, {error_.handle, POLLIN, 0}};
    ::poll(watched, 3, wait_ms);
    ReadCaptured();
    if (!StillRunning()) return true;
  }
}

void ChildProcess::ReadCaptured() {
  for (Capture* capture : {&output_, &error_}) {
    // A bounded number of reads, so that a program that writes without pause still
    // lets the caller see its end and its time limit.
    for (int reads = 0; capture->handle >= 0 && reads < 16; ++reads) {
      char buffer[16384];
      const ssize_t got = ::read(capture->handle, buffer, sizeof buffer);
      if (got > 0) {
        const std::size_t room = capture_limit_ - std::min(capture_limit_, capture->text.size());
        capture->text.append(buffer, std::min(room, static_cast<std::size_t>(got)));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // Its end, or a stream that can no longer be read.
      ::close(capture->handle);
      capture->handle = -1;
    }
  }
}

void ChildProcess::AskToEnd() {
  // Until it is collected the number still names our program, even once it has ended.
  if (running_) ::kill(pid_, SIGTERM);
}

void ChildProcess::EndGroup() {
  if (!running_) return;
  // While the program is not collected, its group's number cannot pass to another.
  if (own_group_) ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
}

void ChildProcess::Collected(int status) {
  running_ = false;
  end_.known = true;
  if (WIFEXITED(status)) end_.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end_.signal = WTERMSIG(status);
  // What it wrote before its end; what it left running may write on.
  ReadCaptured();
}

void ChildProcess::Release() noexcept {
  if (running_ && StillRunning()) CollectInBackground(pid_);
  if (end_handle_ >= 0) ::close(end_handle_);
  for (Capture* capture : {&output_, &error_}) {
    if (capture->handle >= 0) ::close(capture->handle);
    *capture = Capture{};
  }
  pid_ = -1;
  end_handle_ = -1;
  running_ = false;
  own_group_ = false;
  end_ = ProcessEnd{};
}

ProgramRun RunToEnd(const std::string& program, const std::vector<std::string>& arguments,
                    const StartOptions& options, std::chrono::milliseconds time_limit) {
  ProgramRun run;
  ChildProcess process;
  run.start = process.Start(program, arguments, options);
  run.start_error = process.StartError();
  if (!run.Started()) return run;
  const int limit_ms = time_limit.count() < 0
                           ? -1
                           : static_cast<int>(std::min<long long>(time_limit.count(), INT_MAX));
  if (!process.WaitForEnd(limit_ms)) {
    run.timed_out = true;
    process.EndGroup();
    process.WaitForEnd(-1);
  }
  run.end = process.End();
  run.output = process.CapturedOutput();
  run.error = process.CapturedError();
  return run;
}

std::string ProcessStartTime(pid_t pid) {
  const WholeFile stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", 64 * 1024);
  if (stat.status != WholeFile::Status::kRead) return "";
  // The command's name stands in parentheses and may hold blanks and parentheses itself.
  const auto close_paren = stat.bytes.rfind(')');
  if (close_paren == std::string::npos) return "";
  std::istringstream fields(stat.bytes.substr(close_paren + 1));
  std::string field;
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 22) return field;
  }
  return "";
}

}  // namespace platform
