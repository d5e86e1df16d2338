/*
 * Checks how the option text is split into items, and how the chosen back end decides whether a
 * store has a settings tree. ParseImplcfgOptions is tested alone first, then through the Implcfg
 * constructor, which takes the same text as a wide string or null. Items are separated by
 * semicolons and applied from left to right, and an item that is not recognised leaves the options
 * as they were.
 */
#include <gtest/gtest.h>

#include <string>

#include "pipeline/control/Implcfg.h"
#include "pipeline/control/ImplcfgOptions.h"

namespace {

struct OptionCase {
  const char* text;
  // First letter of the back end, or 0 when no item chose one.
  char backend;
  const char* argument;
  uint8_t wb, ae, updatefw, god;
};

TEST(ImplcfgOptions, ItemTable) {
  // Names and values are case-sensitive, and an item with a second equals sign is ignored. A back
  // end counts without an equals sign, but updatefw and god need one, and then any value sets
  // them, even no. Only the exact text false turns ae off.
  const OptionCase cases[] = {
      {"", 0, "", 1, 1, 0, 0},
      {"registry=", 'r', "", 1, 1, 0, 0},
      {"registry=Software\\Other", 'r', "Software\\Other", 1, 1, 0, 0},
      {"ini", 'i', "", 1, 1, 0, 0},
      {"eeprom=100", 'e', "100", 1, 1, 0, 0},
      // a later back end replaces the letter always, the argument only when it has one
      {"json=a.json;eeprom", 'e', "a.json", 1, 1, 0, 0},
      {"eeprom=12;ini=b.ini", 'i', "b.ini", 1, 1, 0, 0},
      {"EEPROM=1;Ini=x", 0, "", 1, 1, 0, 0},
      {"json=a=b", 0, "", 1, 1, 0, 0},
      {"ae=true", 0, "", 1, 1, 0, 0},
      {"ae=0", 0, "", 1, 1, 0, 0},
      {"ae=false", 0, "", 1, 0, 0, 0},
      {"ae=FALSE", 0, "", 1, 1, 0, 0},
      {"ae", 0, "", 1, 1, 0, 0},
      {"wb=rgb", 0, "", 0, 1, 0, 0},
      {"wb=RGB", 0, "", 1, 1, 0, 0},
      {"wb=rgb;ae=false;wb=temptint", 0, "", 1, 0, 0, 0},
      {"wb=rgb;wb=other", 0, "", 0, 1, 0, 0},
      {"updatefw", 0, "", 1, 1, 0, 0},
      {"updatefw=", 0, "", 1, 1, 1, 0},
      {"updatefw=no", 0, "", 1, 1, 1, 0},
      {"god=1", 0, "", 1, 1, 0, 1},
      {"god", 0, "", 1, 1, 0, 0},
      {"god==1", 0, "", 1, 1, 0, 0},
      {";;ae=false;;;", 0, "", 1, 0, 0, 0},
      {"unknown=1;ini=c.ini;=;", 'i', "c.ini", 1, 1, 0, 0},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.text);
    ImplcfgOptions o;
    ParseImplcfgOptions(c.text, o);
    EXPECT_EQ(o.backend, c.backend);
    EXPECT_EQ(o.argument, c.argument);
    EXPECT_EQ(o.wbTempTint, c.wb);
    EXPECT_EQ(o.aeAtStart, c.ae);
    EXPECT_EQ(o.updateFirmware, c.updatefw);
    EXPECT_EQ(o.god, c.god);
  }
}

// Cutting at the limit would turn a file name into another one: the item
// the limit falls into is dropped, items before it count.
TEST(ImplcfgOptions, ItemCrossingTheLimitIsDropped) {
  // The json item starts 10 characters before the limit and is 21 long. It is dropped whole, so
  // not even the back end letter is set.
  std::string text = "ae=false;" + std::string(IMPLCFG_OPTIONS_MAX - 20, 'p') + ";json=C:\\settings.json";
  ImplcfgOptions o;
  ParseImplcfgOptions(text, o);
  EXPECT_EQ(o.aeAtStart, 0);
  EXPECT_EQ(o.backend, 0);

  text = std::string(IMPLCFG_OPTIONS_MAX - 6, 'p') + ";god=1";
  ASSERT_EQ(text.size(), IMPLCFG_OPTIONS_MAX);
  ImplcfgOptions fits;
  ParseImplcfgOptions(text, fits);
  EXPECT_EQ(fits.god, 1);
}

TEST(ImplcfgOptions, StoreTreeByBackend) {
  struct Case {
    const wchar_t* options;
    bool tree;
  };
  // ini and json need a file name to get a tree, while eeprom does without an argument. A firmware
  // update leaves the store without a tree even when a back end is named.
  const Case cases[] = {
      {nullptr, false},
      {L"", false},
      {L"wb=rgb;ae=false", false},
      {L"eeprom", true},
      {L"ini", false},
      {L"json=", false},
      {L"eeprom;updatefw=1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options ? testing::PrintToString(std::wstring(c.options)) : "null");
    Implcfg store(L"NebryxTestModel", c.options);
    EXPECT_EQ(store.HasTree(), c.tree);
  }
  Implcfg rgb(L"NebryxTestModel", L"wb=rgb;ae=false;god=");
  EXPECT_EQ(rgb.wbTempTint, 0);
  EXPECT_EQ(rgb.aeAtStart, 0);
  EXPECT_EQ(rgb.god, 1);
}

TEST(ImplcfgOptions, StoreWithoutTreeKeepsDefaults) {
  Implcfg store(L"NebryxTestModel", L"ini");
  // Without a tree the put is dropped silently; only the dump reports an error.
  store.PutU32("Key", 5);
  EXPECT_EQ(store.GetU32("Key", 9, 0, 100), 9u);
  EXPECT_TRUE(store.GetBlob("Key").empty());
  uint32_t v = 3;
  EXPECT_FALSE(store.TryGetU32("Key", v, 0, 100));
  EXPECT_EQ(v, 3u);
  EXPECT_EQ(store.dump(nullptr), E_INVALIDARG);
}

}  // namespace
