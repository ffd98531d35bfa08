#pragma once

// Requests to end the program (SIGTERM, SIGINT, SIGHUP: a logout, a stopped timer, Ctrl+C)
// as a descriptor that becomes readable, so that the program ends in order from its
// message loop, as when its window is closed: a renderer that it started is asked to end
// with it instead of being left running, unlocked, over the next run's picture. A second
// request ends the program at once, as the signal would by default.
namespace platform {

// Takes the signals, once for the process (one that is ignored stays ignored), and returns
// the descriptor to watch; -1 when it cannot be made, and the signals keep their default.
int TerminationRequests();

// Reads the requests that have arrived, so that the descriptor is no longer readable.
void AcknowledgeTerminationRequests();

}  // namespace platform
