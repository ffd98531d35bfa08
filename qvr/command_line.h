#pragma once

// The qvr program's command line: qvr RECIPE OUTPUT [options].
#include <cstdio>
#include <string>
#include <vector>

namespace qvr {

inline constexpr int kExitRendered = 0;
inline constexpr int kExitFileError = 1;
inline constexpr int kExitUsageError = 2;

// Runs qvr with the arguments (arguments[0] is the program path as it was started).
// Reports go to `out`, errors to `err`; returns the exit code.
int RunCommandLine(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

// Where a recipe named `recipe` is read from: a relative name in the folder of the program
// path as started (its last component removed, symbolic links left alone), or in the
// current folder when that path has no folder.
std::string RecipePath(const std::string& program, const std::string& recipe);

}  // namespace qvr
