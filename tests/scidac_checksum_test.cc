// The SciDAC checksum against known values: the CRC-32 check value, the CRC
// of a unit site, the rotations, the sums of both fixtures, and the sums as
// other writers store them.
#include <Norl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "norl_test_support.h"

using namespace Norl;

namespace {

// A site of unit links as stored in 64-bit big-endian numbers.
std::string unitSite() {
  std::string site(576, '\0');
  const unsigned char one[8] = {0x3f, 0xf0, 0, 0, 0, 0, 0, 0};  // 1.0
  for (int mu = 0; mu < 4; mu++)
    for (int i = 0; i < 3; i++) std::memcpy(&site[((mu * 3 + i) * 3 + i) * 16], one, 8);
  return site;
}

// The sums of a binary record of 576-byte sites, with the library's CRC and
// accumulator.
ScidacChecksum sumsOf(const std::string& data) {
  ScidacChecksum sums;
  for (size_t r = 0; (r + 1) * 576 <= data.size(); r++) sums.add(scidacCrc(data.data() + r * 576, 576), r);
  return sums;
}

}  // namespace

TEST(ScidacChecksum, CrcOfKnownBytes) {
  EXPECT_EQ(scidacCrc("123456789", 9), 0xcbf43926u);  // the CRC-32 check value
  EXPECT_EQ(scidacCrc("", 0), 0u);
  EXPECT_EQ(scidacCrc(unitSite().data(), 576), 0xec319fb2u);
}

TEST(ScidacChecksum, RotationsAndTheirPeriods) {
  EXPECT_EQ(rotl32(0x12345678u, 0), 0x12345678u);
  EXPECT_EQ(rotl32(0x12345678u, 4), 0x23456781u);
  EXPECT_EQ(rotl32(0x80000001u, 1), 0x00000003u);
  EXPECT_EQ(rotl32(0x12345678u, 28), 0x81234567u);
  EXPECT_EQ(rotl32(0x80000000u, 31), 0x40000000u);
  // Rank 29 rotates suma by 0 and sumb by 29; rank 31 suma by 2, sumb by 0.
  const uint32_t crc = 0xec319fb2u;
  ScidacChecksum at29, at31;
  at29.add(crc, 29);
  at31.add(crc, 31);
  EXPECT_EQ(at29.suma, crc);
  EXPECT_EQ(at29.sumb, rotl32(crc, 29));
  EXPECT_EQ(at31.suma, rotl32(crc, 2));
  EXPECT_EQ(at31.sumb, crc);
  // Ranks beyond 32 bits rotate by the rank modulo 29 and 31 too.
  ScidacChecksum far;
  far.add(crc, (1ull << 40) + 5);
  EXPECT_EQ(far.suma, rotl32(crc, ((1ull << 40) + 5) % 29));
  EXPECT_EQ(far.sumb, rotl32(crc, ((1ull << 40) + 5) % 31));
}

// The 256 unit sites of unity.lime, every one of CRC ec319fb2, and the
// links of weak_field.lime give the sums the files store; partial sums merge
// to the same bits in any split.
TEST(ScidacChecksum, SumsOfTheFixtures) {
  ScidacChecksum unity;
  for (uint64_t r = 0; r < 256; r++) unity.add(0xec319fb2u, r);
  EXPECT_EQ(unity.suma, 0x35b49a1bu);
  EXPECT_EQ(unity.sumb, 0xb49a1b35u);

  const std::string weak = norl_test::readFile(norl_test::limeFixture("weak_field.lime"));
  const std::string data = weak.substr(1608 + 144, 294912);
  const ScidacChecksum sums = sumsOf(data);
  EXPECT_EQ(sums.suma, 0xa2c41090u);
  EXPECT_EQ(sums.sumb, 0x11193c39u);
  ScidacChecksum late, early;
  for (size_t r = 0; r < 512; r++) (r % 3 ? late : early).add(scidacCrc(data.data() + r * 576, 576), r);
  late.merge(early);
  EXPECT_EQ(late, sums);

  std::string flipped = data;
  flipped[100063 - (1608 + 144)] ^= 1;
  const ScidacChecksum damaged = sumsOf(flipped);
  EXPECT_EQ(damaged.suma, 0xe5fe5fb6u);
  EXPECT_EQ(damaged.sumb, 0xd888f2aau);
}

TEST(ScidacChecksum, StoredSumsAsWritersWriteThem) {
  struct Case {
    const char* text;
    bool reads;
    uint32_t value;
  };
  const Case cases[] = {
      {"a2c41090", true, 0xa2c41090u},
      {"  a2c41090\n", true, 0xa2c41090u},
      {"\n\t0xa2c41090 ", true, 0xa2c41090u},
      {"0XA2C41090", true, 0xa2c41090u},
      {"2c41090", true, 0x02c41090u},
      {"0002c41090", true, 0x02c41090u},
      {"0x00000000a2c41090", true, 0xa2c41090u},
      {"0", true, 0},
      {"1a2c41090", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"0x", false, 0},
      {"a2c4 1090", false, 0},
      {"a2c41090g", false, 0},
      {"-a2c41090", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    uint32_t value = 0x5a5a5a5au;
    EXPECT_EQ(parseScidacSum(c.text, value), c.reads);
    if (c.reads) EXPECT_EQ(value, c.value);
  }
  EXPECT_EQ(scidacSumText(0x02c41090u), "02c41090");
  EXPECT_EQ(scidacSumText(0xa2c41090u), "a2c41090");
}
