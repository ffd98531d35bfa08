#include "system/termination_requests.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace platform {
namespace {

int request_pipe[2] = {-1, -1};
volatile sig_atomic_t requests_seen = 0;

void OnTerminationSignal(int signal_number) {
  const int saved_errno = errno;
  if (requests_seen++ > 0) {
    // The program did not end after the first request: this one ends it. The signal is
    // held while its handler runs, so the default takes it as the handler returns.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
  }
  const char byte = 1;
  if (::write(request_pipe[1], &byte, 1) < 0) {
    // A full pipe already holds a request.
  }
  errno = saved_errno;
}

}  // namespace

int TerminationRequests() {
  static const int descriptor = [] {
    if (::pipe2(request_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      struct sigaction current {};
      if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
        continue;
      }
      struct sigaction action {};
      action.sa_handler = OnTerminationSignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      ::sigaction(signal_number, &action, nullptr);
    }
    return request_pipe[0];
  }();
  return descriptor;
}

void AcknowledgeTerminationRequests() {
  if (request_pipe[0] < 0) return;
  char bytes[64];
  while (::read(request_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace platform
