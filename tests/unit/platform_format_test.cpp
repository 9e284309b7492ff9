// Number formatting of the console: decimal counts and fixed point with half-up rounding.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "console.h"

namespace kvar {
namespace {

std::string Fixed(double value, int width, int decimals) {
  char out[FormatCapacity];
  return std::string(out, FormatFixed(out, value, width, decimals));
}

std::string Int(std::int64_t value, int width) {
  char out[FormatCapacity];
  return std::string(out, FormatInt(out, value, width));
}

TEST(FormatFixed, RoundsHalvesAwayFromZero) {
  struct {
    double value;
    int width, decimals;
    const char* expected;
  } const cases[] = {
      {33.0 / 8.0, 1, 2, "4.13"},  // printf("%.2f") gives 4.12
      {0.0, 1, 2, "0.00"},
      {0.125, 1, 2, "0.13"},
      {0.005, 1, 2, "0.01"},
      {0.0049, 1, 2, "0.00"},
      {2.5, 1, 2, "2.50"},
      {9.995, 1, 2, "9.99"},    // the double is below 9.995
      {9.9951, 1, 2, "10.00"},  // carry into a new digit
      {-1.005001, 1, 2, "-1.01"},
      {1234.5, 1, 0, "1235"},
      {3.8, 8, 2, "    3.80"},
      {1.0 / 3.0, 1, 13, "0.33333333333"},          // more than 11 decimals count as 11
      {123456789.123456, 1, 5, "123456789.12000"},  // 11 significant digits print
      {1e15, 1, 2, "1000000000000000.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Fixed(c.value, c.width, c.decimals), c.expected) << c.value;
  }
}

TEST(FormatInt, SignsAndWidths) {
  EXPECT_EQ(Int(0, 0), "0");
  EXPECT_EQ(Int(28, 0), "28");
  EXPECT_EQ(Int(-7, 4), "  -7");
  EXPECT_EQ(Int(std::numeric_limits<std::int64_t>::min(), 0), "-9223372036854775808");
  EXPECT_EQ(Int(5000000000, 0), "5000000000");
}

}  // namespace
}  // namespace kvar
