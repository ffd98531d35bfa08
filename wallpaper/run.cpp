#include "wallpaper/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "system/descriptor.h"

extern char** environ;

namespace platform {
namespace {

constexpr std::size_t kCaptureLimit = 64 * 1024;

std::atomic<long long> time_limit_ms{10000};

bool MakePipe(Descriptor& read_end, Descriptor& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.Reset(fds[0]);
  write_end.Reset(fds[1]);
  return fcntl(fds[0], F_SETFL, O_NONBLOCK) == 0;
}

// Appends what can be read now; false at end of file or on an error.
bool Drain(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      const std::size_t room = kCaptureLimit - std::min(kCaptureLimit, into.size());
      into.append(buffer, std::min(room, static_cast<std::size_t>(got)));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string LimitText() {
  const long long ms = time_limit_ms.load();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " seconds";
  return std::to_string(ms) + " ms";
}

}  // namespace

std::chrono::milliseconds ProgramTimeLimit() {
  return std::chrono::milliseconds(time_limit_ms.load());
}

void SetProgramTimeLimit(std::chrono::milliseconds limit) { time_limit_ms = limit.count(); }

ProgramOutcome RunProgram(const std::vector<std::string>& arguments) {
  ProgramOutcome outcome;
  if (arguments.empty()) {
    outcome.status = EINVAL;
    return outcome;
  }
  Descriptor out_read, out_write, err_read, err_write;
  if (!MakePipe(out_read, out_write) || !MakePipe(err_read, err_write)) {
    outcome.status = errno;
    return outcome;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.Get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.Get(), STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so that a timeout ends whatever it started as well; default
  // signal handling, whatever ours is.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &unblocked);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  out_write.Reset();
  err_write.Reset();
  if (spawned != 0) {
    outcome.kind =
        spawned == ENOENT ? ProgramOutcome::Kind::kNotFound : ProgramOutcome::Kind::kCannotStart;
    outcome.status = spawned;
    return outcome;
  }

  // Read both pipes until the program has ended. Something it left running may hold the
  // pipes open, so the end of the program, not the end of the pipes, ends the wait.
  const auto deadline = std::chrono::steady_clock::now() + ProgramTimeLimit();
  bool out_open = true, err_open = true;
  int wait_status = 0;
  for (;;) {
    const pid_t ended = waitpid(pid, &wait_status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) {
      outcome.status = errno;
      return outcome;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
      }
      outcome.kind = ProgramOutcome::Kind::kTimedOut;
      if (out_open) Drain(out_read.Get(), outcome.output);
      if (err_open) Drain(err_read.Get(), outcome.error);
      return outcome;
    }
    pollfd fds[2] = {{out_open ? out_read.Get() : -1, POLLIN, 0},
                     {err_open ? err_read.Get() : -1, POLLIN, 0}};
    poll(fds, 2, 20);
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      out_open = Drain(out_read.Get(), outcome.output);
    }
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      err_open = Drain(err_read.Get(), outcome.error);
    }
  }
  if (out_open) Drain(out_read.Get(), outcome.output);
  if (err_open) Drain(err_read.Get(), outcome.error);
  if (WIFEXITED(wait_status)) {
    outcome.kind = ProgramOutcome::Kind::kExited;
    outcome.status = WEXITSTATUS(wait_status);
  } else {
    outcome.kind = ProgramOutcome::Kind::kSignalled;
    outcome.status = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  }
  return outcome;
}

std::string DescribeFailure(const std::string& program, const ProgramOutcome& outcome) {
  std::string text;
  switch (outcome.kind) {
    case ProgramOutcome::Kind::kExited:
      if (outcome.status == 0) return "";
      text = program + " exited with status " + std::to_string(outcome.status);
      break;
    case ProgramOutcome::Kind::kNotFound:
      return program + " was not found (is it installed and on PATH?)";
    case ProgramOutcome::Kind::kCannotStart:
      return program + " could not be started: " + std::strerror(outcome.status);
    case ProgramOutcome::Kind::kSignalled:
      text = program + " was ended by signal " + std::to_string(outcome.status);
      break;
    case ProgramOutcome::Kind::kTimedOut:
      text = program + " did not finish within " + LimitText() + " and was stopped";
      break;
  }
  // Most programs explain a failure on standard error; some only on standard output.
  std::string error = Trimmed(outcome.error);
  if (error.empty()) error = Trimmed(outcome.output);
  if (!error.empty()) text += ": " + error;
  return text;
}

}  // namespace platform
