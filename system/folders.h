#pragma once

#include <string>

namespace platform {

// The separator that ends a folder so that file names can be appended to it directly.
inline constexpr char kPathSeparator = '/';

// The folder that stands in for the Windows directory: $XDG_CONFIG_HOME, else ~/.config.
// Ends with the separator.
std::string ConfigFolder();

// The program's data folder, in place of the root of drive C: $XDG_DATA_HOME/rndqvr/,
// else ~/.local/share/rndqvr/. Ends with the separator.
std::string DataFolder();

// The folder of the renderer that comes with the program: the data folder's "renderer/".
// Ends with the separator.
std::string BundledRendererFolder();

// The folder of the running program file, its links resolved; empty when it cannot be
// known. Ends with the separator.
std::string ProgramFolder();

// The running program's absolute path as another start of it would name it: the name it
// was started by (`started_as`, its argv[0]) in the folder of its file, when that is a
// program there; else its file. So a link that gives the program its name keeps it.
std::string ProgramFile(const std::string& started_as);

// Creates the folder and its parents when they are missing. False when it is still no
// folder afterwards, with errno saying why (ENOTDIR where something else stands in the
// way of one of them).
bool MakeFolders(const std::string& folder);

// The program's state folder, for what it keeps between runs that is neither setting nor
// data (the history of textures, the favourites): $XDG_STATE_HOME/rndqvr/, else
// ~/.local/state/rndqvr/. Ends with the separator.
std::string StateFolder();

// The user's home folder: $HOME, else the password database's entry.
std::string HomeFolder();

}  // namespace platform
