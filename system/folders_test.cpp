/*
 * Checks that the config, data and state folders follow their XDG variables and otherwise lie
 * under HOME, setting or unsetting all three variables anew for each row of a table.
 */
#include "system/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/test_support.h"

namespace platform {
namespace {

TEST(Folders, FollowTheXdgVariablesAndFallBackUnderHome) {
  const test_support::SavedEnvironment environment;
  setenv("HOME", "/home/tester", 1);
  struct Case {
    const char* config_home;  // nullptr: unset
    const char* data_home;
    const char* state_home;
    const char* config;
    const char* data;
    const char* state;
  };
  // In the second row only the data folder ends with a separator, yet each path must come out with
  // exactly one at every join.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "/home/tester/.config/", "/home/tester/.local/share/rndqvr/",
       "/home/tester/.local/state/rndqvr/"},
      {"/x/conf", "/x/data/", "/x/state", "/x/conf/", "/x/data/rndqvr/", "/x/state/rndqvr/"},
      // Relative values are not valid XDG folders and are ignored.
      {"relative", "", "state", "/home/tester/.config/", "/home/tester/.local/share/rndqvr/",
       "/home/tester/.local/state/rndqvr/"},
  };
  for (const Case& c : cases) {
    if (c.config_home)
      setenv("XDG_CONFIG_HOME", c.config_home, 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    // An empty text is not nullptr: the third row sets this variable to "", and the fallback must
    // still apply.
    if (c.data_home)
      setenv("XDG_DATA_HOME", c.data_home, 1);
    else
      unsetenv("XDG_DATA_HOME");
    if (c.state_home)
      setenv("XDG_STATE_HOME", c.state_home, 1);
    else
      unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(ConfigFolder(), c.config);
    EXPECT_EQ(DataFolder(), c.data);
    EXPECT_EQ(StateFolder(), c.state);
  }
}

}  // namespace
}  // namespace platform
