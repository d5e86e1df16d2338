/*
 * Checks how the auto-exposure settings are read from and written to the registry. The tests put
 * values under a key, and Read turns the reader's four outputs into one comparable result, or
 * nullopt when the reader reports failure. Expected values show the defaults and the limits
 * applied on reading, while the writer test also looks at the stored value directly.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "pipeline/control/AeRegistry.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using controltest::ModelKeyGuard;

struct AeValues {
  uint32_t policy, threshold, time, gain;
  bool operator==(const AeValues&) const = default;
};

std::optional<AeValues> Read(const std::wstring& subKey) {
  // Sentinels set beforehand let a failed read show that it left its outputs alone.
  uint8_t policy = 0xEE, threshold = 0xEE;
  uint32_t time = 0xEEEE;
  uint16_t gain = 0xEE;
  if (!ReadAeRegistryAt(subKey.c_str(), policy, threshold, time, gain)) {
    EXPECT_EQ(policy, 0xEE);  // untouched
    EXPECT_EQ(time, 0xEEEEu);
    return std::nullopt;
  }
  return AeValues{policy, threshold, time, gain};
}

TEST(AeRegistry, ReadTable) {
  struct Case {
    const char* label;
    std::map<std::wstring, uint32_t> dwords;
    AeValues expected;
  };
  // The "unsigned compare" row catches narrowing before clamping: 0x102 cut to a byte would be 2
  // and 0x10064 cut to 16 bits would be 100, both in range, instead of the upper limits 15 and
  // 5000.
  const Case cases[] = {
      {"empty key", {}, {1, 5, 350000, 500}},
      {"low limits", {{L"AePolicy", 0}, {L"AeThreshold", 0}, {L"AeTime", 9999}, {L"AeAgain", 99}},
       {0, 2, 10000, 100}},
      {"threshold 1", {{L"AeThreshold", 1}}, {1, 2, 350000, 500}},
      {"high limits", {{L"AePolicy", 4}, {L"AeThreshold", 16}, {L"AeTime", 5000001}, {L"AeAgain", 65535}},
       {3, 15, 5000000, 5000}},
      {"unsigned compare", {{L"AePolicy", 0xFFFFFFFF}, {L"AeThreshold", 0x102}, {L"AeAgain", 0x10064}},
       {3, 15, 350000, 5000}},
      {"in range", {{L"AePolicy", 2}, {L"AeThreshold", 9}, {L"AeTime", 20000}, {L"AeAgain", 300}},
       {2, 9, 20000, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ModelKeyGuard key;
    // An unrelated value makes the key exist, so the "empty key" row tests defaults and not a
    // missing key.
    ASSERT_TRUE(key.SetRaw(L"Other", REG_DWORD, "\0\0\0\0", 4));  // the key exists
    for (const auto& [name, v] : c.dwords) ASSERT_TRUE(key.SetDword(name.c_str(), v));
    EXPECT_EQ(Read(key.subKey), c.expected);
  }
}

TEST(AeRegistry, WrongTypesTakeDefaultsAndMissingKeyReadsNothing) {
  ModelKeyGuard key;
  const wchar_t text[] = L"2";
  ASSERT_TRUE(key.SetRaw(L"AePolicy", REG_SZ, text, sizeof text));
  // The 9 here and the 20000 below would be in range as DWORDs, so getting the defaults shows that
  // the type is checked.
  const uint8_t shortValue[2] = {9, 0};
  ASSERT_TRUE(key.SetRaw(L"AeThreshold", REG_BINARY, shortValue, 2));
  const uint64_t wide = 20000;
  ASSERT_TRUE(key.SetRaw(L"AeTime", REG_QWORD, &wide, sizeof wide));
  EXPECT_EQ(Read(key.subKey), (AeValues{1, 5, 350000, 500}));
  EXPECT_EQ(Read(key.subKey + L"\\Missing"), std::nullopt);
}

// The writers store what they are given; only reading clamps.
TEST(AeRegistry, WritersRoundTripThroughTheUserKey) {
  using testsupport::RegValueGuard;
  RegValueGuard policy(HKEY_CURRENT_USER, AE_REGISTRY_KEY, L"AePolicy");
  RegValueGuard threshold(HKEY_CURRENT_USER, AE_REGISTRY_KEY, L"AeThreshold");
  RegValueGuard time(HKEY_CURRENT_USER, AE_REGISTRY_KEY, L"AeTime");
  RegValueGuard gain(HKEY_CURRENT_USER, AE_REGISTRY_KEY, L"AeAgain");
  WriteAePolicy(2);
  WriteAeThreshold(40);
  WriteAeTimeGain(1000, 700);
  DWORD stored = 0, size = sizeof stored;
  // Reading past the clamping reader shows that 40 was stored unchanged.
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, AE_REGISTRY_KEY, L"AeThreshold", RRF_RT_REG_DWORD,
                         nullptr, &stored, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(stored, 40u);
  // Threshold 40 comes back as 15 and time 1000 as 10000; policy 2 and gain 700 are in range and
  // stay.
  EXPECT_EQ(Read(AE_REGISTRY_KEY), (AeValues{2, 15, 10000, 700}));
}

}  // namespace
