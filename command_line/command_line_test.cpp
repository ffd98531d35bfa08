/*
 * Checks the path from argument text to seed in tables: splitting and joining first, then the
 * integer conversion with its limits and refusals, and last the cut to 16 bits. Failed
 * expectations do not stop a loop, so one run reports every bad case.
 */
#include "command_line/command_line.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(SplitArguments, SeparatesAtRunsOfControlCharactersAndBlanksWithoutQuoting) {
  struct Case {
    std::string text;
    std::vector<std::string> arguments;
  };
  // The explicit length 6 keeps the NUL and what follows it in the text, to show that splitting
  // stops there. Codes 127 and 255 lie outside the separators' range.
  const Case cases[] = {
      {"", {}},
      {" \t \x01\x1f ", {}},
      {"1234", {"1234"}},
      {"7 8", {"7", "8"}},
      {"  7\t\t8\n", {"7", "8"}},
      {"\"5\"", {"\"5\""}},
      {"\"7 8\"", {"\"7", "8\""}},
      {std::string("12\0 34", 6), {"12"}},
      {"\x7f\xff", {"\x7f\xff"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitArguments(c.text), c.arguments) << c.text;
  EXPECT_EQ(ArgumentAt("7 8", 1), "8");
  EXPECT_EQ(ArgumentAt("7 8", 2), "");
  // One argument holding a blank and two arguments give the same text.
  EXPECT_EQ(ArgumentText({"7 8"}), "7 8");
  EXPECT_EQ(ArgumentText({"7", "8"}), "7 8");
}

TEST(StrToInt, AcceptsDecimalAndHexWithinTheirLimits) {
  // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int.
  const std::pair<const char*, std::int32_t> cases[] = {
      {"0", 0},
      {"007", 7},
      {"+255", 255},
      {"$ff", 255},
      {"$FF", 255},
      {"-1", -1},
      {"   42", 42},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"$FFFFFFFF", -1},
      {"$80000000", -2147483647 - 1},
      {"$000000000000FFFFFFFF", -1},
      {"-$FFFFFFFF", 1},
      {"-$80000000", -2147483647 - 1},
      {"+$7fffffff", 2147483647},
      {"-0", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(StrToInt(text), value) << text;
}

TEST(StrToInt, RefusesEverythingElseNamingTheTextAsGiven) {
  // Only blanks may lead, so "\t5" fails although a tab separates arguments, and nothing may
  // trail.
  for (const char* text : {"",
                           "12a",
                           "abc",
                           "$",
                           "-",
                           "+",
                           "$G",
                           "2147483648",
                           "-2147483649",
                           "$100000000",
                           "\"5\"",
                           "5 ",
                           " ",
                           "+-1",
                           "--1",
                           "$-1",
                           "1e3",
                           "0x10",
                           "99999999999999999999",
                           "\t5",
                           "5\n"}) {
    try {
      StrToInt(text);
      // Reached only when no error was raised.
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.what(), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

TEST(SeedFromArgument, TakesTheLowSixteenBits) {
  // For example, "$1FFFF" loses its 17th bit and leaves FFFF, which is 65535.
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"1234", 1234}, {"70000", 4464},    {"-1", 65535},     {"65536", 0},
      {"0", 0},       {"-2147483648", 0}, {"$1FFFF", 65535}, {"65535", 65535},
  };
  for (const auto& [text, seed] : cases) EXPECT_EQ(SeedFromArgument(text), seed) << text;
}

}  // namespace
}  // namespace app
