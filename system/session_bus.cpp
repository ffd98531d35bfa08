/*
 * Decides from two environment variables and one stat call, without connecting to anything, so
 * that asking cannot start a bus.
 */
#include "system/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace platform {

bool SessionNamesABus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // An empty address counts as unset.
  if (address != nullptr && address[0] != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat status {};
  return runtime != nullptr && runtime[0] == '/' &&
         ::stat((std::string(runtime) + "/bus").c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace platform
