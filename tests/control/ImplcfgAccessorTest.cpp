/*
 * Checks how Implcfg turns stored values into typed ones, and what its getters answer when a value
 * is absent, malformed or out of range. The same getters are fed from an ini file, from registry
 * values and from the Put methods, and RunTable compares many of the results through tables of
 * lambdas. The registry test depends on its order: it reads first and changes the registry
 * afterwards, so that a second read shows whether the tree kept the value. The last test lets many
 * threads put, get and dump on one store and counts lost values once they have joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/control/Implcfg.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using controltest::ModelKeyGuard;
using testsupport::Narrow;
using testsupport::ScratchDir;

// One row of a getter table. Results are widened to long long, so that 0xFFFFFFFF from an unsigned
// getter and -300 from a signed one fit the same column without a change of sign.
struct GetterCase {
  const char* label;
  std::function<long long(Implcfg&)> get;
  long long expected;
};

void RunTable(Implcfg& store, const std::vector<GetterCase>& cases) {
  for (const GetterCase& c : cases) {
    // Every row fails at the same EXPECT, so the label is what tells the rows apart.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.get(store), c.expected);
  }
}

TEST(ImplcfgAccessors, TreeTextsConvertAndClamp) {
  ScratchDir dir;
  const std::wstring path = dir / L"s.ini";
  ASSERT_TRUE(testsupport::WriteTextFile(path,
      "Big=70000\nNeg=-1\nFrac=1.5\nJunk=7abc\nHeat=-5\nHeatHigh=900\nLong=20000000\n"
      "LongNeg=-3\nU8=300\nU8ok=200\nEmpty=\nTEC=-300\nMid=50\nTECWide=4294966996\n"));
  Implcfg store(L"NebryxTestModel", (L"ini=" + path).c_str());
  // Two outcomes are kept apart here. A text that does not parse or does not fit the type gives
  // the default: 70000 read as u16 gives 7, not the maximum 100. A text that fits is clamped: 200
  // read as u8 gives 100. The default itself is returned unclamped, even 99 for a range of 0 to
  // 10. The i16 getter has rules of its own: a negative text gives 0, and the minimum is not
  // applied, so 50 stays 50 under a minimum of 60.
  RunTable(store, {
      {"u16 over width gives default", [](Implcfg& s) { return s.GetU16("Big", 7, 0, 100); }, 7},
      {"u32 -1 full range", [](Implcfg& s) { return s.GetDword("Neg", 0, 0, 0xFFFFFFFF); }, 0xFFFFFFFFll},
      {"u32 -1 clamped", [](Implcfg& s) { return s.GetU32("Neg", 0, 0, 1000); }, 1000},
      {"u32 unclamped", [](Implcfg& s) { return s.GetU32Unclamped("Big", 0); }, 70000},
      {"fraction gives default", [](Implcfg& s) { return s.GetU32("Frac", 4, 0, 10); }, 4},
      {"trailing junk gives default", [](Implcfg& s) { return s.GetI32("Junk", -2, -10, 10); }, -2},
      {"empty gives default", [](Implcfg& s) { return s.GetU8("Empty", 9, 0, 10); }, 9},
      {"missing gives default unclamped", [](Implcfg& s) { return s.GetU8("None", 99, 0, 10); }, 99},
      {"i16 negative gives 0", [](Implcfg& s) { return s.GetI16("Heat", 3, 2, 10); }, 0},
      {"i16 above maximum", [](Implcfg& s) { return s.GetI16("HeatHigh", 3, 2, 10); }, 10},
      {"i16 below minimum kept", [](Implcfg& s) { return s.GetI16("Mid", 3, 60, 100); }, 50},
      {"long above limit", [](Implcfg& s) { return s.GetLong("Long", 1); }, 10000000},
      {"long negative", [](Implcfg& s) { return s.GetLong("LongNeg", 1); }, 0},
      {"u8 over width gives default", [](Implcfg& s) { return s.GetU8("U8", 1, 0, 255); }, 1},
      {"u8 clamped", [](Implcfg& s) { return s.GetU8("U8ok", 1, 0, 100); }, 100},
      {"u8 below minimum", [](Implcfg& s) { return s.GetU8("Mid", 1, 60, 100); }, 60},
      {"u8 unclamped", [](Implcfg& s) { return s.GetU8Unclamped("U8ok"); }, 200},
      {"u8 unclamped missing", [](Implcfg& s) { return s.GetU8Unclamped("None"); }, 0},
      {"i32 negative", [](Implcfg& s) { return s.GetI32("TEC", 0, -300, 300); }, -300},
      {"i32 clamped", [](Implcfg& s) { return s.GetI32("TEC", 0, -100, 300); }, -100},
      // Texts wrap into the width the way registry values do.
      {"i32 from unsigned text", [](Implcfg& s) { return s.GetI32("TECWide", 0, -300, 300); }, -300},
      {"u8 -1 full range", [](Implcfg& s) { return s.GetU8("Neg", 0, 0, 255); }, 255},
  });
  // TryGetU32 refuses where GetU32 would clamp. 70000 lies outside 0 to 100, so the call returns
  // false and v keeps its 5.
  uint32_t v = 5;
  EXPECT_FALSE(store.TryGetU32("Big", v, 0, 100));
  EXPECT_EQ(v, 5u);
  EXPECT_TRUE(store.TryGetU32("Mid", v, 0, 100));
  EXPECT_EQ(v, 50u);
  EXPECT_FALSE(store.TryGetU32("Frac", v, 0, 100));
}

TEST(ImplcfgAccessors, RegistryFallbackIsCutClampedAndCached) {
  ModelKeyGuard key;
  // A u16 read cuts 0x10020 to its low 16 bits, 0x0020 or 32, and only then clamps to the maximum
  // of 31.
  ASSERT_TRUE(key.SetDword(L"BlackLevel", 0x10020));
  // 0xFFFFFED4 is 2^32 - 300, the 32-bit pattern of -300.
  ASSERT_TRUE(key.SetDword(L"TECTarget", 0xFFFFFED4));
  ASSERT_TRUE(key.SetDword(L"Wide", 5000));
  const wchar_t text[] = L"17";
  ASSERT_TRUE(key.SetRaw(L"Text", REG_SZ, text, sizeof text));
  const uint8_t three[] = {1, 2, 3};
  ASSERT_TRUE(key.SetRaw(L"Short", REG_BINARY, three, sizeof three));
  const uint32_t four = 9;
  // As long as a DWORD, so only the value's type can make the getter ignore it.
  ASSERT_TRUE(key.SetRaw(L"FourBinary", REG_BINARY, &four, sizeof four));
  const uint8_t blob[] = {0xDE, 0xAD};
  ASSERT_TRUE(key.SetRaw(L"pgt", REG_BINARY, blob, sizeof blob));
  ASSERT_TRUE(key.SetRaw(L"EmptyBlob", REG_BINARY, nullptr, 0));

  Implcfg store(key.model.c_str(), L"registry");
  ASSERT_TRUE(store.HasTree());
  RunTable(store, {
      {"u16 cut to 32, clamped to 31", [](Implcfg& s) { return s.GetU16("BlackLevel", 7, 0, 31); }, 31},
      {"i32 from dword", [](Implcfg& s) { return s.GetI32("TECTarget", 0, -300, 300); }, -300},
      {"REG_SZ ignored", [](Implcfg& s) { return s.GetU32("Text", 4, 0, 100); }, 4},
      {"short value ignored", [](Implcfg& s) { return s.GetU32("Short", 4, 0, 100); }, 4},
      {"REG_BINARY of 4 bytes ignored", [](Implcfg& s) { return s.GetU32("FourBinary", 4, 0, 100); }, 4},
      {"missing value", [](Implcfg& s) { return s.GetU32("Missing", 4, 0, 100); }, 4},
  });
  uint32_t v = 1;
  EXPECT_FALSE(store.TryGetU32("Wide", v, 0, 100));
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(store.GetBlob("pgt"), std::vector<uint8_t>(blob, blob + 2));
  EXPECT_TRUE(store.GetBlob("EmptyBlob").empty());
  EXPECT_TRUE(store.GetBlob("NoBlob").empty());

  // Later reads come from the tree: the registry no longer matters.
  ASSERT_TRUE(key.SetDword(L"BlackLevel", 3));
  ASSERT_TRUE(key.SetDword(L"Wide", 7));
  ASSERT_TRUE(key.Delete(L"pgt"));
  // The clamped result was cached: 32 would pass a maximum of 100, and the registry holds 3 by
  // now, yet 31 comes back.
  EXPECT_EQ(store.GetU16("BlackLevel", 7, 0, 100), 31);
  EXPECT_FALSE(store.TryGetU32("Wide", v, 0, 100));  // cached out of range: 5000
  // Unlike GetU16 above, TryGetU32 left the full number in the tree when it refused it, so a wider
  // range accepts it later.
  EXPECT_TRUE(store.TryGetU32("Wide", v, 0, 6000));
  EXPECT_EQ(v, 5000u);
  EXPECT_EQ(store.GetBlob("pgt"), std::vector<uint8_t>(blob, blob + 2));
}

TEST(ImplcfgAccessors, LevelRangePacksBytes) {
  Implcfg store(L"NebryxTestModel", L"eeprom");
  const uint8_t low[4] = {1, 2, 3, 4};
  const uint8_t high[4] = {255, 255, 255, 255};
  // The first array byte becomes the lowest one, so {1, 2, 3, 4} is stored as 0x04030201.
  store.PutLevelRange(2, low, high);
  EXPECT_EQ(store.GetU16("LevelRange", 0, 0, 0xFFFF), 2);
  EXPECT_EQ(store.GetDword("LevelRangeLow", 0, 0, 0xFFFFFFFF), 0x04030201u);
  EXPECT_EQ(store.GetDword("LevelRangeHigh", 0, 0, 0xFFFFFFFF), 0xFFFFFFFFu);
  EXPECT_EQ(store.GetI32("LevelRangeHigh", 0, INT32_MIN, INT32_MAX), -1);

  store.PutLevelRange(0xFFFE, low, nullptr);  // mode only
  EXPECT_EQ(store.GetU16("LevelRange", 0, 0, 0xFFFF), 0xFFFE);
  // The null pointer for the high bytes leaves the value of the first call in place.
  EXPECT_EQ(store.GetDword("LevelRangeHigh", 0, 0, 0xFFFFFFFF), 0xFFFFFFFFu);
}

// Frame threads and host threads write one store at once: every thread adds
// keys of its own while the others add theirs and a dump copies the tree.
TEST(ImplcfgAccessors, ConcurrentWritersAndDumps) {
  constexpr int kThreads = 16;
  constexpr int kKeys = 4000;
  ScratchDir dir;
  Implcfg store(L"NebryxTestModel", (L"json=" + (dir / L"c.json")).c_str());
  const auto key = [](int t, int i) { return "K" + std::to_string(t) + "_" + std::to_string(i); };
  std::atomic<bool> go{false};  // the threads start together
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it. The references stay valid
    // because all threads are joined before the locals end.
    threads.emplace_back([&store, &key, &go, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kKeys; ++i) {
        store.PutI32(key(t, i).c_str(), i);
        // i / 2 never exceeds i, so the thread asks for a key it has already put. The result is
        // not checked; the read only has to run beside the other threads' inserts.
        store.GetI32(key(t, i / 2).c_str(), 0, 0, kKeys);
      }
    });
  }
  threads.emplace_back([&store, &go] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(store.dump(nullptr), S_OK);
  });
  go = true;
  for (std::thread& t : threads) t.join();
  int wrong = 0;
  // The default -1 is never a stored value, so a lost key counts as a mismatch. Summing over the
  // 64000 keys gives one failure instead of thousands.
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kKeys; ++i) wrong += store.GetI32(key(t, i).c_str(), -1, -1, kKeys) != i;
  EXPECT_EQ(wrong, 0);
}

}  // namespace
