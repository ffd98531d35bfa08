// A stand-in program for the launch tests: writes each of its arguments, in brackets and
// one to a line, into the file "args" beside itself.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  const std::string self = argc > 0 ? argv[0] : "";
  const auto slash = self.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : self.substr(0, slash + 1);
  std::FILE* out = std::fopen((folder + "args").c_str(), "wb");
  if (out == nullptr) return 1;
  for (int i = 1; i < argc; ++i) std::fprintf(out, "[%s]\n", argv[i]);
  return std::fclose(out) == 0 ? 0 : 1;
}
