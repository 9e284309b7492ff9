// The DOS packing of a date and time, as every system has it.
#include <gtest/gtest.h>

#include "filetime.h"

namespace kvar {
namespace {

TEST(PackDateTime, PacksTheDosLayoutAndUnpacksIt) {
  std::uint32_t packed = 0;
  // The year is stored as its distance from 1980 and the seconds are halved, so 1993 gives 13 and
  // 30 gives 15. The date fills the high 16 bits and the time the low 16.
  ASSERT_TRUE(PackDateTime({1993, 12, 24, 17, 45, 30}, packed));
  EXPECT_EQ(packed >> 16, (13u << 9) | (12u << 5) | 24u);
  EXPECT_EQ(packed & 0xFFFFu, (17u << 11) | (45u << 5) | 15u);
  const DateTimeFields f = UnpackDateTime(packed);
  EXPECT_EQ(f.year, 1993);
  EXPECT_EQ(f.month, 12);
  EXPECT_EQ(f.day, 24);
  EXPECT_EQ(f.hour, 17);
  EXPECT_EQ(f.minute, 45);
  EXPECT_EQ(f.second, 30);
  // 2107 is 1980 + 127, the largest year that seven bits hold. Second 59 halves to 29 and comes
  // back as 58.
  ASSERT_TRUE(PackDateTime({2107, 12, 31, 23, 59, 59}, packed));
  EXPECT_EQ(UnpackDateTime(packed).year, 2107);
  EXPECT_EQ(UnpackDateTime(packed).second, 58);  // two-second steps
  ASSERT_TRUE(PackDateTime({1980, 1, 1, 0, 0, 0}, packed));
  EXPECT_EQ(packed, (1u << 21) | (1u << 16));
}

TEST(PackDateTime, RefusesFieldsThatWouldCarry) {
  // Each row has one field outside its range. Month 16 still shows why: 16 << 5 equals 1 << 9,
  // which would add a year.
  const DateTimeFields bad[] = {
      {1979, 12, 24, 0, 0, 0}, {2108, 1, 1, 0, 0, 0},  {1993, 0, 1, 0, 0, 0},
      {1993, 13, 1, 0, 0, 0},  {1993, 16, 1, 0, 0, 0}, {1993, 1, 0, 0, 0, 0},
      {1993, 1, 32, 0, 0, 0},  {1993, 1, 1, 24, 0, 0}, {1993, 1, 1, 0, 60, 0},
      {1993, 1, 1, 0, 0, 60},
  };
  for (const DateTimeFields& f : bad) {
    // A value no row could leave by accident shows that a refusal does not touch the output.
    std::uint32_t packed = 12345;
    EXPECT_FALSE(PackDateTime(f, packed)) << f.year << '-' << f.month << '-' << f.day;
    EXPECT_EQ(packed, 12345u);
  }
}

}  // namespace
}  // namespace kvar
