#pragma once

// Helpers shared by the tests: temporary folders, whole-file reads and writes, and
// running a program with captured output.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, ending with "/".
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);
bool Exists(const std::string& path);

struct ProgramResult {
  int exit_code = -1;  // -1 when the program ended by a signal
  std::string out;
  std::string err;
};

// Runs the program with the arguments, without a shell, and waits for it to end.
// arguments[0] stands for the program itself and is not passed: the program gets its
// path there. Variables in `environment` are set (an empty optional removes one) on top
// of ours. Throws when the program cannot be started.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::optional<std::string>>& environment = {});

}  // namespace test_support
