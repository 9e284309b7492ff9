// The encoding, the login table parser and the login search.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "config.h"

namespace kvar::custovar {
namespace {

// The length field bounds the copy, so a zero byte inside a field survives, and whatever lies in
// the array past the length never reaches a comparison.
std::string Text(const ShortString& field) {
  return std::string(reinterpret_cast<const char*>(field.text), field.length);
}

// Each call parses into a fresh table, so no entries carry over from one case to the next. The
// size is passed explicitly, so zero bytes in the text do not end it.
LoginTable Parse(const std::string& plain) {
  LoginTable table;
  ParseLoginTable(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), table);
  return table;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs Entries(const LoginTable& table) {
  Pairs pairs;
  // The bound has to be EntryCount, not pairCount: pairCount goes on rising after the table is
  // full and would index past the stored entries.
  for (std::size_t i = 0; i < table.EntryCount(); ++i) {
    pairs.emplace_back(Text(table.entries[i].login), Text(table.entries[i].password));
  }
  return pairs;
}

TEST(CustovarScramble, AbcEncodesAndDecodesBack) {
  unsigned char bytes[] = {'a', 'b', 'c'};
  const std::uint8_t key = ConfigKeyFor(3);
  // The key is 255 - 3 = 252 = 0xFC, and 'a' becomes 0x61 ^ 0xFC = 0x9D.
  EXPECT_EQ(key, 0xFC);
  ScrambleBuffer(bytes, 3, key);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 3),
            (std::vector<unsigned char>{0x9D, 0x9E, 0x9F}));
  // The same call with the same key undoes itself, so the length must be unchanged between
  // encoding and decoding, or the derived key differs.
  ScrambleBuffer(bytes, 3, key);
  EXPECT_EQ(std::memcmp(bytes, "abc", 3), 0);
}

TEST(CustovarScramble, KeyUsesTheLowEightBitsOfTheLength) {
  EXPECT_EQ(ConfigKeyFor(0), 255);
  EXPECT_EQ(ConfigKeyFor(255), 0);
  EXPECT_EQ(ConfigKeyFor(256), 255);
  // 13005 % 256 is 205, so the key is 50.
  EXPECT_EQ(ConfigKeyFor(13005), 255 - 13005 % 256);
}

struct ParseCase {
  const char* name;
  std::string plain;
  Pairs pairs;
};

// Keeps the test names short: the case's name instead of its bytes.
void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << c.name;
}

class CustovarParse : public testing::TestWithParam<ParseCase> {};

TEST_P(CustovarParse, Pairs) {
  EXPECT_EQ(Entries(Parse(GetParam().plain)), GetParam().pairs);
}

// Comma and CR both close a field, LF is dropped, and closed fields pair up in order whatever line
// they stand on. In EmptyLineShifts the fields are a, 1, an empty one, b and 2: the empty line
// supplies a login, b becomes its password, and 2 is left without a partner.
INSTANTIATE_TEST_SUITE_P(
    Cases, CustovarParse,
    testing::Values(ParseCase{"CrLfLines", "a,1\r\nb,2\r\n", {{"a", "1"}, {"b", "2"}}},
                    ParseCase{"UnclosedLastPair", "a,1\r\nb,2", {{"a", "1"}}},
                    ParseCase{"CtrlZAtEnd", "a,1\r\n\x1a", {{"a", "1"}}},
                    ParseCase{"CrAlone", "a\r1\rb,2\r", {{"a", "1"}, {"b", "2"}}},
                    ParseCase{"LfAloneSeparatesNothing", "a,1\nb,2\n", {{"a", "1b"}}},
                    ParseCase{"EmptyLineShifts", "a,1\r\n\r\nb,2\r\n", {{"a", "1"}, {"", "b"}}},
                    ParseCase{"ThreeFieldsThenOne", "a,1,b\r\n2\r\n", {{"a", "1"}, {"b", "2"}}},
                    ParseCase{"EmptyPair", ",\r\n", {{"", ""}}},
                    ParseCase{"KeepsBlanksAndCase", " A\t,x y\r", {{" A\t", "x y"}}},
                    ParseCase{"Empty", "", {}}, ParseCase{"AbcHasNoPair", "abc", {}}),
    [](const testing::TestParamInfo<ParseCase>& p) { return p.param.name; });

// Bytes beyond 255 are dropped up to the next separator; they do not spill into the following
// field, so the password still starts at its first y.
TEST(CustovarParseLimits, FieldKeepsItsFirst255Bytes) {
  std::string plain(300, 'x');
  plain.append(",").append(256, 'y').append("\r");
  const LoginTable table = Parse(plain);
  ASSERT_EQ(table.EntryCount(), 1u);
  EXPECT_EQ(Text(table.entries[0].login), std::string(255, 'x'));
  EXPECT_EQ(Text(table.entries[0].password), std::string(255, 'y'));
}

TEST(CustovarParseLimits, FiftyPairsFillTheTableAndMoreAreCountedOnly) {
  std::string plain;
  for (int i = 0; i < 53; ++i) plain.append("u").append(std::to_string(i)).append(",p\r\n");
  // The trailing "open" has no separator after it, so it adds nothing to the 53 pairs.
  const LoginTable table = Parse(plain + "open");
  EXPECT_EQ(table.EntryCount(), 50u);
  EXPECT_EQ(table.pairCount, 53u);
  EXPECT_EQ(Text(table.entries[49].login), "u49");
}

// Random texts, dense with separators: never more than 50 entries, and the bytes after
// the given count change nothing (they are never read).
TEST(CustovarParseLimits, RandomBytesStayInBounds) {
  // The fixed seed gives the same texts on every run, so a failing round can be repeated.
  std::mt19937 random(20261221);
  const unsigned char alphabet[] = {',', '\r', '\n', 26, 'a', 'b', 0, 255};
  for (int round = 0; round < 3000; ++round) {
    const std::size_t length = random() % 700;
    std::vector<unsigned char> bytes(length);
    for (auto& b : bytes) {
      b = random() % 3 == 0 ? static_cast<unsigned char>(random()) : alphabet[random() % 8];
    }
    LoginTable exact;
    ParseLoginTable(bytes.data(), bytes.size(), exact);  // an exact-size buffer for ASan
    ASSERT_LE(exact.EntryCount(), LoginTableCapacity);
    ASSERT_EQ(exact.EntryCount(), std::min<std::size_t>(exact.pairCount, LoginTableCapacity));

    std::vector<unsigned char> longer = bytes;
    // Commas make an overread visible: one would close a field left open at the end, the next
    // would complete a pair, and the entries or pairCount would then differ from the exact-size
    // parse.
    longer.insert(longer.end(), 64, ',');
    LoginTable prefix;
    ParseLoginTable(longer.data(), bytes.size(), prefix);
    ASSERT_EQ(Entries(prefix), Entries(exact));
    ASSERT_EQ(prefix.pairCount, exact.pairCount);
  }
}

TEST(CustovarFindLogin, ExactFirstMatchWithinTheCount) {
  // The entries are 0 bob, 1 Bob, 2 bob and 3 with an empty login; "last,open" lacks its closing
  // separator and is not stored.
  const LoginTable table = Parse("bob,one\rBob,x\rbob,two\r,empty\rlast,open");
  EXPECT_EQ(FindLogin(table, "bob", 3), 0);  // the first of two equal logins
  EXPECT_EQ(FindLogin(table, "Bob", 3), 1);  // case counts
  EXPECT_EQ(FindLogin(table, "BOB", 3), -1);
  // A prefix of a stored login is no match, since the lengths must agree too.
  EXPECT_EQ(FindLogin(table, "bo", 2), -1);
  EXPECT_EQ(FindLogin(table, "", 0), 3);       // an empty answer matches an empty login
  EXPECT_EQ(FindLogin(table, "last", 4), -1);  // the unclosed last pair never counts
  EXPECT_TRUE(SameText(table.entries[0].password, "one", 3));
}

}  // namespace
}  // namespace kvar::custovar
