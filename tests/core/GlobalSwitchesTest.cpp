/*
 * Checks how configured values become the fields of GlobalSwitches and the bits of the process
 * flags. A table feeds ApplyGlobalSwitches through a lookup function backed by a map and covers
 * defaults, clamping, exact-value switches and log bits. A second test writes real registry values
 * of the wrong type or size and passes the open key to ReadGlobalSwitchesFrom. In both, a value
 * that cannot be used has to leave the default in place.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/GlobalSwitchReader.h"
#include "core/LogFlags.h"
#include "tests/support/TestSupport.h"

namespace {

// One row of the table. A name absent from values counts as not configured, and check receives the
// switches together with the resulting flags.
struct SwitchCase {
  const char* label;
  std::map<std::wstring, uint32_t> values;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*check)(const GlobalSwitches&, uint32_t flags);
};

// Both bits start set, so a disabling switch shows up as a cleared bit and log bits as additions.
constexpr uint32_t kStartFlags = ENABLE_IPP | ENABLE_SIMD;

// flags is purely an output: it is set to kStartFlags first, whatever the caller passed in.
GlobalSwitches Apply(const std::map<std::wstring, uint32_t>& values, uint32_t& flags) {
  GlobalSwitches s;
  flags = kStartFlags;
  ApplyGlobalSwitches(
      [&](const wchar_t* name, uint32_t& v) {
        auto it = values.find(name);
        // Returning false without touching v is how the lookup reports a value that is not
        // configured.
        if (it == values.end()) return false;
        v = it->second;
        return true;
      },
      s, flags);
  return s;
}

// Each row configures just the names it lists. Values next to a limit or with the top bit set are
// there to catch signed comparisons and missing clamps.
TEST(GlobalSwitches, ValueTable) {
  const std::vector<SwitchCase> cases = {
      {"defaults", {}, [](const GlobalSwitches& s, uint32_t f) {
         EXPECT_EQ(s.CpuPolicy, 1u); EXPECT_EQ(s.SlowGrab, -1); EXPECT_EQ(s.FrontEnd, 4u);
         EXPECT_EQ(s.BackEnd, 3u); EXPECT_EQ(s.RealTime, 0u); EXPECT_EQ(f, kStartFlags);
         EXPECT_EQ(s.IspGamma, 1); EXPECT_EQ(s.PipelineWB, 1); EXPECT_FALSE(s.DisableDefect); }},
      {"DisableIPP 1 ignored", {{L"DisableIPP", 1}}, [](const GlobalSwitches&, uint32_t f) {
         // The disabling switches react to one exact value. 1 and the two neighbours of that value
         // leave the flags alone.
         EXPECT_EQ(f, kStartFlags); }},
      {"DisableIPP magic-1", {{L"DisableIPP", 0x5E17A2}}, [](const GlobalSwitches&, uint32_t f) {
         EXPECT_EQ(f, kStartFlags); }},
      {"DisableIPP magic+1", {{L"DisableIPP", 0x5E17A4}}, [](const GlobalSwitches&, uint32_t f) {
         EXPECT_EQ(f, kStartFlags); }},
      {"DisableIPP magic", {{L"DisableIPP", 0x5E17A3}}, [](const GlobalSwitches&, uint32_t f) {
         // Clears its own bit and leaves the other one set.
         EXPECT_EQ(f, ENABLE_SIMD); }},
      {"DisableSIMD magic", {{L"DisableSIMD", 0x5E17A3}}, [](const GlobalSwitches&, uint32_t f) {
         EXPECT_EQ(f, ENABLE_IPP); }},
      {"DisableSIMD 1 ignored", {{L"DisableSIMD", 1}}, [](const GlobalSwitches& s, uint32_t f) {
         EXPECT_FALSE(s.DisableSIMD); EXPECT_EQ(f, kStartFlags); }},
      {"DisableSIMD magic-1", {{L"DisableSIMD", 0x5E17A2}}, [](const GlobalSwitches&, uint32_t f) {
         EXPECT_EQ(f, kStartFlags); }},
      {"DisableSIMD magic+1", {{L"DisableSIMD", 0x5E17A4}}, [](const GlobalSwitches&, uint32_t f) {
         EXPECT_EQ(f, kStartFlags); }},
      {"CpuPolicy 0", {{L"CpuPolicy", 0}}, [](const GlobalSwitches& s, uint32_t) {
         EXPECT_EQ(s.CpuPolicy, 0u); }},
      {"CpuPolicy 3 acts as 2", {{L"CpuPolicy", 3}}, [](const GlobalSwitches& s, uint32_t) {
         EXPECT_EQ(s.CpuPolicy, 2u); }},
      {"CpuPolicy 0xFFFFFFFF acts as 2", {{L"CpuPolicy", 0xFFFFFFFFu}},
       [](const GlobalSwitches& s, uint32_t) { EXPECT_EQ(s.CpuPolicy, 2u); }},
      {"LogLevel 0", {{L"LogLevel", 0}}, [](const GlobalSwitches&, uint32_t f) {
         EXPECT_EQ(f, kStartFlags); }},
      {"LogLevel 1", {{L"LogLevel", 1}}, [](const GlobalSwitches&, uint32_t f) {
         // Each level has its own set of bits and does not simply add to the one below: level 2
         // sets 0x10200, while level 3 sets 0x18000 without 0x200.
         EXPECT_EQ(f, kStartFlags | 0x100); }},
      {"LogLevel 2", {{L"LogLevel", 2}}, [](const GlobalSwitches&, uint32_t f) {
         EXPECT_EQ(f, kStartFlags | 0x10200); }},
      {"LogLevel 7 acts as 3", {{L"LogLevel", 7}}, [](const GlobalSwitches& s, uint32_t f) {
         EXPECT_EQ(s.LogLevel, 3u); EXPECT_EQ(f, kStartFlags | 0x18000); }},
      {"LogLevel top bit acts as 3", {{L"LogLevel", 0x80000000u}},
       [](const GlobalSwitches& s, uint32_t f) {
         // The value counts as a large unsigned number. Read as signed it would be negative and
         // miss the upper limit.
         EXPECT_EQ(s.LogLevel, 3u); EXPECT_EQ(f, kStartFlags | 0x18000); }},
      {"LogLut", {{L"LogLut", 5}}, [](const GlobalSwitches&, uint32_t f) {
         EXPECT_EQ(f, kStartFlags | LOG_LUT); }},
      {"LogLut 0", {{L"LogLut", 0}}, [](const GlobalSwitches&, uint32_t f) {
         EXPECT_EQ(f, kStartFlags); }},
      {"DisableDefect", {{L"DisableDefect", 0x80000000u}}, [](const GlobalSwitches& s, uint32_t) {
         EXPECT_TRUE(s.DisableDefect); }},
      {"SlowGrab 0", {{L"SlowGrab", 0}}, [](const GlobalSwitches& s, uint32_t) {
         // 0 is a real setting here and must stay distinct from the default of -1.
         EXPECT_EQ(s.SlowGrab, 0); }},
      {"FrontEnd 0", {{L"FrontEnd", 0}}, [](const GlobalSwitches& s, uint32_t) {
         // FrontEnd is raised to at least 2 and cut at 1024, so 0 and 1 both give 2, and 5000
         // gives 1024.
         EXPECT_EQ(s.FrontEnd, 2u); }},
      {"FrontEnd 1", {{L"FrontEnd", 1}}, [](const GlobalSwitches& s, uint32_t) {
         EXPECT_EQ(s.FrontEnd, 2u); }},
      {"FrontEnd 5000", {{L"FrontEnd", 5000}}, [](const GlobalSwitches& s, uint32_t) {
         EXPECT_EQ(s.FrontEnd, 1024u); }},
      {"BackEnd 0xFFFFFFFF", {{L"BackEnd", 0xFFFFFFFFu}}, [](const GlobalSwitches& s, uint32_t) {
         EXPECT_EQ(s.BackEnd, 1024u); }},
      {"RealTime 9", {{L"RealTime", 9}}, [](const GlobalSwitches& s, uint32_t) {
         EXPECT_EQ(s.RealTime, 2u); }},
      {"RealTime top bit", {{L"RealTime", 0x80000000u}}, [](const GlobalSwitches& s, uint32_t) {
         EXPECT_EQ(s.RealTime, 2u); }},
      {"IspGamma 2 stays on", {{L"IspGamma", 2}}, [](const GlobalSwitches& s, uint32_t) {
         // Any nonzero value is stored as 1, which also lets the next row test five switches
         // through their sum.
         EXPECT_EQ(s.IspGamma, 1); }},
      {"all five off", {{L"IspGamma", 0}, {L"IspMatrix", 0}, {L"IspWB", 0},
                        {L"PipelineMatrix", 0}, {L"PipelineWB", 0}},
       [](const GlobalSwitches& s, uint32_t) {
         EXPECT_EQ(s.IspGamma + s.IspMatrix + s.IspWB + s.PipelineMatrix + s.PipelineWB, 0); }},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.label);
    uint32_t flags = 0;
    const GlobalSwitches s = Apply(c.values, flags);
    c.check(s, flags);
  }
}

// Registry contents of the wrong type or size keep the default.
TEST(GlobalSwitches, RegistryTypesAndSizes) {
  // The process id in the key name keeps test programs running at the same time apart.
  const std::wstring sub = L"Software\\NebryxTest\\Switches" + std::to_wstring(GetCurrentProcessId());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  // 5 lies within FrontEnd's range, so a read that ignored the type would show as 5 instead of the
  // default 4.
  const DWORD five = 5;
  const uint64_t wide = 5000;
  // One character and its terminator take four bytes, the size of a DWORD, so the type alone tells
  // this value apart.
  const wchar_t text[] = L"2";
  const DWORD magic = 0x5E17A3;
  RegSetValueExW(key, L"FrontEnd", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&five), 4);
  RegSetValueExW(key, L"BackEnd", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&wide), 8);
  RegSetValueExW(key, L"CpuPolicy", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  // The registry stores the given length without checking it against the type, which makes a
  // two-byte REG_DWORD possible.
  RegSetValueExW(key, L"LogLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&five), 2);
  RegSetValueExW(key, L"SlowGrab", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&wide), 8);
  RegSetValueExW(key, L"RealTime", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&five), 4);
  RegSetValueExW(key, L"DisableIPP", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&magic), 4);

  GlobalSwitches s;
  uint32_t flags = kStartFlags;
  ReadGlobalSwitchesFrom(key, s, flags);
  // The key is closed and deleted before the checks, so a failing one leaves nothing in the
  // registry.
  RegCloseKey(key);
  RegDeleteTreeW(HKEY_CURRENT_USER, sub.c_str());

  EXPECT_EQ(s.FrontEnd, 4u);   // REG_BINARY
  EXPECT_EQ(s.BackEnd, 3u);    // REG_QWORD
  EXPECT_EQ(s.CpuPolicy, 1u);  // REG_SZ
  EXPECT_EQ(s.LogLevel, 0u);   // two bytes
  EXPECT_EQ(s.SlowGrab, -1);   // eight bytes
  EXPECT_EQ(s.RealTime, 2u);   // proper value, clamped
  // The one well-formed disabling value clears its bit, and the two-byte LogLevel adds no log
  // bits.
  EXPECT_EQ(flags, ENABLE_SIMD);
}

}  // namespace
