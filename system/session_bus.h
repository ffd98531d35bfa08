#pragma once

namespace platform {

// Whether the session names a D-Bus session bus: DBUS_SESSION_BUS_ADDRESS, or the bus of
// the user's service manager in the runtime folder, which the D-Bus library finds by itself.
// Where neither is there, a program that asks for the session bus has the library start one
// of its own (its X11 autolaunch, through dbus-launch), which outlives the program; so what
// only wants to know whether a service is on the session's bus asks this first.
bool SessionNamesABus();

}  // namespace platform
