/*
 * Checks that settings survive a dump and a reload through the ini, json, registry and eeprom back
 * ends, and what the registry values and files look like in between. The usual path is to put
 * values into one store, dump it, and read them through a second store opened with the same
 * options. The file tests also start from damaged or absent files and look at what the dump leaves
 * on disk. Scratch directories and registry guards are declared before the stores that use them,
 * so they are cleaned up last.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/control/Implcfg.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using controltest::MemoryCfgArea;
using controltest::ModelKeyGuard;
using testsupport::FileExists;
using testsupport::ReadTextFile;
using testsupport::ScratchDir;
using testsupport::WriteTextFile;

// Holds a zero byte and bytes above 0x7F, which a back end that handled blobs as plain text would
// spoil.
const std::vector<uint8_t> kBlob = {0x00, 0x01, 0x7F, 0xFE, 0xFF};

// Mostly values at the edge of their type or range, such as 65535 for u16 and 10000000, the
// largest number GetLong returns. ExpectEveryType is the counterpart: a key added here needs a
// line there.
void PutEveryType(Implcfg& s) {
  s.PutU32("PreviewSize", 0xFFFFFFFF);
  s.PutU16("BlackLevel", 65535);
  s.PutU8("PixelFormat", 255);
  s.PutI32("TECTarget", -300);
  s.PutDword("WhiteBalanceTemp", 6503);
  s.PutLong("AERectLeft", 10000000);
  s.PutBlob("pgt", kBlob.data(), kBlob.size());
  s.PutBlob("EmptyBlob", nullptr, 0);
  const uint8_t low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
  s.PutLevelRange(1, low, high);
}

// The defaults passed differ from the stored values, so a lost key cannot pass for a stored one.
// That is why LevelRangeLow, stored as 0, is read with the default 7. EmptyBlob is the exception,
// since GetBlob answers an absent blob with an empty one too.
void ExpectEveryType(Implcfg& s) {
  EXPECT_EQ(s.GetU32("PreviewSize", 0, 0, 0xFFFFFFFF), 0xFFFFFFFFu);
  EXPECT_EQ(s.GetU16("BlackLevel", 0, 0, 0xFFFF), 65535);
  EXPECT_EQ(s.GetU8("PixelFormat", 0, 0, 255), 255);
  EXPECT_EQ(s.GetI32("TECTarget", 0, -300, 300), -300);
  EXPECT_EQ(s.GetDword("WhiteBalanceTemp", 0, 2000, 15000), 6503u);
  EXPECT_EQ(s.GetLong("AERectLeft", 0), 10000000);
  EXPECT_EQ(s.GetBlob("pgt"), kBlob);
  EXPECT_TRUE(s.GetBlob("EmptyBlob").empty());
  EXPECT_EQ(s.GetU16("LevelRange", 0, 0, 0xFFFF), 1);
  EXPECT_EQ(s.GetDword("LevelRangeHigh", 0, 0, 0xFFFFFFFF), 0xFFFFFFFFu);
  EXPECT_EQ(s.GetDword("LevelRangeLow", 7, 0, 0xFFFFFFFF), 0u);
}

TEST(ImplcfgBackends, EveryTypeRoundTrips) {
  ScratchDir dir;
  ModelKeyGuard key;
  MemoryCfgArea area;
  const std::wstring backends[] = {
      L"ini=" + (dir / L"s.ini"),
      L"json=" + (dir / L"s.json"),
      L"registry",
      L"eeprom=100",
  };
  for (const std::wstring& options : backends) {
    SCOPED_TRACE(testsupport::Narrow(options));
    {
      Implcfg first(key.model.c_str(), options.c_str());
      // The eeprom store needs this load even though the area is still empty: without a successful
      // read, its dump is refused with E_UNEXPECTED.
      first.init(&area);
      PutEveryType(first);
      ASSERT_EQ(first.dump(&area), S_OK);
    }
    // Opened after the first store is gone, so the values can only come from what was dumped.
    Implcfg second(key.model.c_str(), options.c_str());
    second.init(&area);
    ExpectEveryType(second);
  }
}

TEST(ImplcfgBackends, RegistryDumpTypes) {
  ModelKeyGuard key;
  // The registry item has an empty argument, so the store falls back to the key built from the
  // model name, the one the guard queries.
  Implcfg store(key.model.c_str(), L"wb=temptint;ae=true;registry=");
  const uint8_t two[] = {1, 2};
  store.PutBlob("Blob", two, 2);
  store.PutBlob("Nothing", nullptr, 0);
  store.PutI32("TECTarget", -300);
  store.PutU8("Small", 200);
  ASSERT_EQ(store.dump(nullptr), S_OK);

  auto [type, bytes] = key.Query(L"Blob");
  EXPECT_EQ(type, DWORD{REG_BINARY});
  EXPECT_EQ(bytes, std::vector<uint8_t>({1, 2}));
  // An empty blob is still written as a value. Query would report type 0 if it were absent.
  std::tie(type, bytes) = key.Query(L"Nothing");
  EXPECT_EQ(type, DWORD{REG_BINARY});
  EXPECT_TRUE(bytes.empty());
  std::tie(type, bytes) = key.Query(L"TECTarget");
  EXPECT_EQ(type, DWORD{REG_DWORD});
  // -300 is 0xFFFFFED4, stored with the lowest byte first.
  EXPECT_EQ(bytes, std::vector<uint8_t>({0xD4, 0xFE, 0xFF, 0xFF}));
  std::tie(type, bytes) = key.Query(L"Small");
  // Numbers are written as four bytes whatever their width, because the getters accept only
  // REG_DWORD.
  EXPECT_EQ(bytes, std::vector<uint8_t>({200, 0, 0, 0}));
}

// A key removed while the camera runs takes no values: the dump says so.
TEST(ImplcfgBackends, RegistryDumpReportsLostWrites) {
  ModelKeyGuard key;
  Implcfg store(key.model.c_str(), L"registry");
  store.PutU32("Value", 5);
  // The guard never creates the key itself, so this success also shows that the store had made it
  // before the dump.
  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, key.subKey.c_str()), ERROR_SUCCESS);
  // The result is ignored because the key may already be gone with its tree.
  RegDeleteKeyW(HKEY_CURRENT_USER, key.subKey.c_str());
  EXPECT_TRUE(FAILED(store.dump(nullptr)));
  EXPECT_EQ(key.Query(L"Value").first, DWORD{0});
}

TEST(ImplcfgBackends, RegistryArgumentNamesTheKey) {
  ModelKeyGuard key;
  // Custom lies below the guard's key, so the guard's tree deletion removes it as well.
  const std::wstring options = L"registry=" + key.subKey + L"\\Custom";
  {
    Implcfg store(L"UnusedModel", options.c_str());
    store.PutU32("Value", 42);
    ASSERT_EQ(store.dump(nullptr), S_OK);
  }
  Implcfg reread(L"UnusedModel", options.c_str());
  EXPECT_EQ(reread.GetU32("Value", 0, 0, 100), 42u);
}

// One file to open and dump over. The content is a std::string with its own length, so that a row
// can contain a NUL byte.
struct FileCase {
  const char* label;
  const wchar_t* backend;
  std::string content;
  bool keptAsBad;
  const char* key;  // read back from the file when not null
  uint32_t value;
};

TEST(ImplcfgFiles, DamagedFilesAreKeptAside) {
  // Only content that does not parse is set aside; an empty file, a byte order mark or spaces
  // around a key are accepted. Nested json objects are addressed by a dotted key, A.B. The NUL row
  // passes its length of 9, as the text would otherwise end after B. The ini mark is a literal of
  // its own because the A after it would be read as part of the hex escape.
  const FileCase cases[] = {
      {"ini syntax", L"ini", "[broken\nA=1\n", true, nullptr, 0},
      {"ini duplicate key", L"ini", "A=1\nA=2\n", true, nullptr, 0},
      {"ini NUL", L"ini", std::string("A=1\nB\0=2\n", 9), true, nullptr, 0},
      {"ini BOM", L"ini", "\xEF\xBB\xBF" "A=5\n", false, "A", 5},
      {"ini empty", L"ini", "", false, nullptr, 0},
      {"ini spaces", L"ini", "  A = 6  \n", false, "A", 6},
      {"json unterminated", L"json", "{\"A\": \"1\"", true, nullptr, 0},
      {"json garbage", L"json", "\x01\x02\x03", true, nullptr, 0},
      {"json nested", L"json", "{\"A\": {\"B\": \"7\"}}", false, "A.B", 7},
      {"json number", L"json", "{\"A\": 8}", false, "A", 8},
      {"json BOM", L"json", "\xEF\xBB\xBF{\"A\": \"9\"}", false, "A", 9},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    const std::wstring path = dir / L"settings.cfg";
    ASSERT_TRUE(WriteTextFile(path, c.content));
    Implcfg store(L"NebryxTestModel", (std::wstring(c.backend) + L"=" + path).c_str());
    ASSERT_TRUE(store.HasTree());
    if (c.key) {
      EXPECT_EQ(store.GetU32(c.key, 0, 0, 100), c.value);
    }
    store.PutU32("New", 3);
    ASSERT_EQ(store.dump(nullptr), S_OK);
    EXPECT_EQ(FileExists(path + L".bad"), c.keptAsBad);
    if (c.keptAsBad) {
      EXPECT_EQ(ReadTextFile(path + L".bad"), c.content);
    }
    // One dump makes at most one copy. The reread below shows that a valid file has taken the old
    // one's place and that readable old keys are still in it.
    EXPECT_FALSE(FileExists(path + L".bad.1"));
    Implcfg reread(L"NebryxTestModel", (std::wstring(c.backend) + L"=" + path).c_str());
    EXPECT_EQ(reread.GetU32("New", 0, 0, 100), 3u);
    if (c.key) {
      EXPECT_EQ(reread.GetU32(c.key, 0, 0, 100), c.value);
    }
  }
}

TEST(ImplcfgFiles, MissingFileIsCreatedAtDump) {
  ScratchDir dir;
  const std::wstring path = dir / L"new.ini";
  Implcfg store(L"NebryxTestModel", (L"ini=" + path).c_str());
  ASSERT_TRUE(store.HasTree());
  store.PutI32("TECTarget", -300);
  store.PutU8("PixelFormat", 7);
  store.PutBlob("pgt", kBlob.data(), kBlob.size());
  ASSERT_EQ(store.dump(nullptr), S_OK);
  // Keys appear in the order they were put, and a blob is an x followed by lowercase hex digits.
  EXPECT_EQ(ReadTextFile(path), std::string("TECTarget=-300\nPixelFormat=7\npgt=x00017ffeff\n"));
  EXPECT_FALSE(FileExists(path + L".bad"));

  // The dump does not create directories, so the error of the failed path reaches the caller.
  Implcfg nowhere(L"NebryxTestModel", (L"ini=" + (dir / L"no\\such\\dir.ini")).c_str());
  nowhere.PutU8("A", 1);
  EXPECT_EQ(nowhere.dump(nullptr), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

TEST(ImplcfgFiles, DumpFileFormatFollowsTheName) {
  ScratchDir dir;
  Implcfg store(L"NebryxTestModel", L"eeprom");
  store.PutU8("A", 1);
  struct Case {
    std::wstring name;
    HRESULT result;
    char first;
  };
  // The extension is compared whole and without regard to case: .JSON gives json, while .jsonx and
  // no extension give ini text, which starts with the key A.
  const Case cases[] = {
      {dir / L"out.JSON", S_OK, '{'},
      {dir / L"out.json", S_OK, '{'},
      {dir / L"out.jsonx", S_OK, 'A'},
      {dir / L"out", S_OK, 'A'},
      {dir / L"no\\dir.ini", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testsupport::Narrow(c.name));
    EXPECT_EQ(store.DumpFile(testsupport::Narrow(c.name).c_str()), c.result);
    if (c.result == S_OK) {
      // The blank stands in for a file that could not be read and matches neither format.
      EXPECT_EQ(ReadTextFile(c.name).value_or(" ").front(), c.first);
    }
  }
  Implcfg none(L"NebryxTestModel", L"");
  EXPECT_EQ(none.DumpFile(testsupport::Narrow(dir / L"x.ini").c_str()), E_FAIL);
}

}  // namespace
