// The settings files under hostile contents and a second program: deep
// files on a small stack, keys the formats cannot carry, files another
// handle holds, kept copies and dumps that fail half-way.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/control/Implcfg.h"
#include "pipeline/control/SettingsFileSeam.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::FileExists;
using testsupport::Narrow;
using testsupport::ReadTextFile;
using testsupport::ScratchDir;
using testsupport::WriteTextFile;

std::wstring Options(const wchar_t* backend, const std::wstring& path) {
  return std::wstring(backend) + L"=" + path;
}

DWORD WINAPI RunFunction(void* p) {
  (*static_cast<const std::function<void()>*>(p))();
  return 0;
}

// Runs fn on a thread whose whole stack is the given size.
void RunOnStack(size_t bytes, const std::function<void()>& fn) {
  HANDLE thread = CreateThread(nullptr, bytes, &RunFunction, const_cast<std::function<void()>*>(&fn),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

// A handle another program keeps on the file.
class HeldFile {
 public:
  HeldFile(const std::wstring& path, DWORD access, DWORD share)
      : h_(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~HeldFile() { Release(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool held() const { return h_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (held()) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

// Names in the folder that end in ".tmp".
std::vector<std::wstring> TempFiles(const ScratchDir& dir) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((dir / L"*.tmp").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do names.emplace_back(found.cFileName);
  while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

std::string Repeat(const std::string& part, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += part;
  return out;
}

struct DeepCase {
  const char* label;
  const wchar_t* backend;
  std::string content;
  bool damaged;           // kept aside whole and not loaded
  const char* key;        // read back when not null
  uint32_t value;
};

// No file a user or a damaged disk can produce takes down a host thread
// with a small stack; files deeper than any settings file are damaged.
TEST(SettingsFiles, DeepFilesOnASmallStack) {
  const std::string deep64 = Repeat("{\"A\": ", 63) + "{\"A\": \"7\"" + Repeat("}", 64);
  const std::string path64 = Repeat("A.", 63) + "A";
  const DeepCase cases[] = {
      {"json arrays", L"json", Repeat("[", 20000) + Repeat("]", 20000), true, nullptr, 0},
      {"json objects", L"json", Repeat("{\"A\":", 20000) + "1" + Repeat("}", 20000), true, nullptr, 0},
      {"json one too deep", L"json", "{\"B\": " + deep64 + "}", true, nullptr, 0},
      {"json at the limit", L"json", deep64, false, path64.c_str(), 7},
      {"json after a stray mark", L"json", "\xEF\"x" + Repeat("[", 20000), true, nullptr, 0},
      {"json brackets in a string", L"json", "{\"A\": \"" + Repeat("[", 20000) + "\", \"B\": \"3\"}", false,
       "B", 3},
      {"ini open brackets", L"ini", Repeat("[", 20000) + "\nB=3\n", true, nullptr, 0},
      {"ini bracketed section", L"ini", "B=3\n" + Repeat("[", 20000) + Repeat("]", 20000) + "\nA=1\n", false,
       "B", 3},
  };
  for (const DeepCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    const std::wstring path = dir / L"settings.cfg";
    ASSERT_TRUE(WriteTextFile(path, c.content));
    uint32_t value = 0;
    HRESULT dumped = E_FAIL;
    RunOnStack(64 << 10, [&] {
      Implcfg store(L"NebryxTestModel", Options(c.backend, path).c_str());
      if (c.key) value = store.GetU32(c.key, 0, 0, 100);
      store.PutU32("New", 1);
      dumped = store.dump(nullptr);
    });
    if (c.key) {
      EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(dumped, S_OK);
    if (c.damaged) {
      EXPECT_EQ(ReadTextFile(path + L".bad"), c.content);
    }
    // Whatever was written reads back, on the small stack too.
    RunOnStack(64 << 10, [&] {
      Implcfg reread(L"NebryxTestModel", Options(c.backend, path).c_str());
      value = reread.GetU32("New", 0, 0, 100);
    });
    EXPECT_EQ(value, 1u);
  }
}

// Keys a file could not give back are refused by the setters; the others,
// and the file, are unharmed.
TEST(SettingsFiles, KeysTheFilesCannotCarryAreRefused) {
  const std::string odd[] = {
      "\xEF\xBB\xBF", "\xEF\xBB\xBF" "A", "\xEF\xBB\xBF\xEF\xBB\xBF" "A", "", " A", "A ", "A=B", "[A", "A]",
      ";A", "#A", "A.B", "A\nB", "A\rB", "A\tB", "A\"B", "A\\B", "\x7F", "\xC3\xA4",
  };
  for (const wchar_t* backend : {L"ini", L"json"}) {
    SCOPED_TRACE(Narrow(backend));
    ScratchDir dir;
    const std::wstring path = dir / L"settings.cfg";
    {
      Implcfg store(L"NebryxTestModel", Options(backend, path).c_str());
      store.PutU32("A", 1);
      for (const std::string& key : odd) store.PutU32(key.c_str(), 2);
      store.PutU32("Inner Space", 3);
      store.PutU32("Punct!$%&'()*+,-/:<>?@^_`{|}~", 4);
      ASSERT_EQ(store.dump(nullptr), S_OK);
    }
    Implcfg reread(L"NebryxTestModel", Options(backend, path).c_str());
    EXPECT_EQ(reread.GetU32("A", 0, 0, 100), 1u);
    EXPECT_EQ(reread.GetU32("Inner Space", 0, 0, 100), 3u);
    EXPECT_EQ(reread.GetU32("Punct!$%&'()*+,-/:<>?@^_`{|}~", 0, 0, 100), 4u);
    for (const std::string& key : odd) {
      SCOPED_TRACE(key);
      EXPECT_EQ(reread.GetU32(key.c_str(), 0, 0, 100), 0u);
    }
    reread.PutU32("B", 5);
    ASSERT_EQ(reread.dump(nullptr), S_OK);
    EXPECT_FALSE(FileExists(path + L".bad"));
  }
}

struct OddFileCase {
  const char* label;
  const wchar_t* backend;
  std::string content;
  const char* key;  // an ordinary key of the file, loaded
  uint32_t value;
};

// A hand-edited file with entries the store could not write back loads
// the rest; the first dump keeps the whole file aside before replacing it.
TEST(SettingsFiles, OddEntriesAreLeftToAKeptCopy) {
  const OddFileCase cases[] = {
      {"ini doubled mark", L"ini", "\xEF\xBB\xBF\xEF\xBB\xBF" "A=1\nB=2\n", "B", 2},
      {"ini mark in a later key", L"ini", "B=2\n\xEF\xBB\xBF=1\n", "B", 2},
      {"ini control byte", L"ini", "B=2\nC=1\x01" "2\n", "B", 2},
      {"ini dotted key", L"ini", "A.B=1\nB=2\n", "B", 2},
      {"ini bracket in a section", L"ini", "B=2\n[S[1]\nA=1\n", "B", 2},
      {"json array", L"json", "{\"A\": [\"1\", \"2\"], \"B\": \"2\"}", "B", 2},
      {"json empty name", L"json", "{\"\": \"1\", \"B\": \"2\"}", "B", 2},
      {"json key with a quote", L"json", "{\"A\\\"\": \"1\", \"B\": \"2\"}", "B", 2},
  };
  for (const OddFileCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    const std::wstring path = dir / L"settings.cfg";
    ASSERT_TRUE(WriteTextFile(path, c.content));
    {
      Implcfg store(L"NebryxTestModel", Options(c.backend, path).c_str());
      EXPECT_EQ(store.GetU32(c.key, 0, 0, 100), c.value);
      ASSERT_EQ(store.dump(nullptr), S_OK);
      EXPECT_EQ(ReadTextFile(path + L".bad"), c.content);
      // Only the first dump keeps a copy.
      ASSERT_EQ(store.dump(nullptr), S_OK);
      EXPECT_FALSE(FileExists(path + L".bad.1"));
    }
    Implcfg reread(L"NebryxTestModel", Options(c.backend, path).c_str());
    EXPECT_EQ(reread.GetU32(c.key, 0, 0, 100), c.value);
    ASSERT_EQ(reread.dump(nullptr), S_OK);
    EXPECT_FALSE(FileExists(path + L".bad.1"));
  }
}

// A setter on a key whose node holds nested settings would give the node
// text and children, which no file carries: the nested settings stay.
TEST(SettingsFiles, ValueOverNestedSettingsIsRefused) {
  ScratchDir dir;
  const std::wstring path = dir / L"settings.json";
  ASSERT_TRUE(WriteTextFile(path, "{\"A\": {\"B\": \"7\"}}"));
  {
    Implcfg store(L"NebryxTestModel", Options(L"json", path).c_str());
    store.PutU32("A", 5);
    store.PutU32("C", 6);
    ASSERT_EQ(store.dump(nullptr), S_OK);
  }
  Implcfg reread(L"NebryxTestModel", Options(L"json", path).c_str());
  EXPECT_EQ(reread.GetU32("A.B", 0, 0, 100), 7u);
  EXPECT_EQ(reread.GetU32("C", 0, 0, 100), 6u);
}

// A second store that cannot read the file while another program holds it
// never writes it: its dumps answer the read's error, and after any number
// of rounds the user's settings are on the disk.
TEST(SettingsFiles, StoreThatCouldNotReadNeverOverwrites) {
  ScratchDir dir;
  const std::wstring path = dir / L"settings.ini";
  const std::string user = "Exposure=1234\nGain=200\n";
  ASSERT_TRUE(WriteTextFile(path, user));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    HeldFile held(path, GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_TRUE(held.held());
    Implcfg blocked(L"NebryxTestModel", Options(L"ini", path).c_str());
    ASSERT_TRUE(blocked.HasTree());
    EXPECT_EQ(blocked.GetU32("Exposure", 0, 0, 0xFFFFFFFF), 0u);
    held.Release();
    blocked.PutU32("Exposure", 1);
    EXPECT_EQ(blocked.dump(nullptr), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(blocked.dump(nullptr), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(ReadTextFile(path), user);
    EXPECT_FALSE(FileExists(path + L".bad"));
  }
  // The store that did read the file keeps writing it.
  Implcfg reader(L"NebryxTestModel", Options(L"ini", path).c_str());
  EXPECT_EQ(reader.GetU32("Exposure", 0, 0, 0xFFFFFFFF), 1234u);
  EXPECT_EQ(reader.dump(nullptr), S_OK);
}

// A file held only briefly, or by a writer that shares it, is read.
TEST(SettingsFiles, FileHeldBrieflyOrSharedIsRead) {
  ScratchDir dir;
  const std::wstring path = dir / L"settings.ini";
  ASSERT_TRUE(WriteTextFile(path, "Exposure=1234\n"));
  {
    // Another writer, sharing everything.
    HeldFile writer(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(writer.held());
    Implcfg store(L"NebryxTestModel", Options(L"ini", path).c_str());
    EXPECT_EQ(store.GetU32("Exposure", 0, 0, 0xFFFFFFFF), 1234u);
  }
  HeldFile exclusive(path, GENERIC_READ, 0);
  ASSERT_TRUE(exclusive.held());
  std::thread release([&] {
    Sleep(150);
    exclusive.Release();
  });
  Implcfg store(L"NebryxTestModel", Options(L"ini", path).c_str());
  release.join();
  EXPECT_EQ(store.GetU32("Exposure", 0, 0, 0xFFFFFFFF), 1234u);
  EXPECT_EQ(store.dump(nullptr), S_OK);
}

// A dump while a reader holds the file waits for it briefly; one that
// cannot be made answers the system's error and leaves the old file.
TEST(SettingsFiles, DumpOverAHeldFile) {
  ScratchDir dir;
  const std::wstring path = dir / L"settings.ini";
  Implcfg store(L"NebryxTestModel", Options(L"ini", path).c_str());
  store.PutU32("A", 1);
  ASSERT_EQ(store.dump(nullptr), S_OK);
  const std::optional<std::string> old = ReadTextFile(path);
  store.PutU32("A", 2);
  {
    HeldFile reader(path, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(reader.held());
    const HRESULT hr = store.dump(nullptr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_NE(hr, E_INVALIDARG);
    EXPECT_EQ(HRESULT_FACILITY(hr), FACILITY_WIN32);
    EXPECT_EQ(ReadTextFile(path), old);
  }
  HeldFile reader(path, GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(reader.held());
  std::thread release([&] {
    Sleep(150);
    reader.Release();
  });
  EXPECT_EQ(store.dump(nullptr), S_OK);
  release.join();
  EXPECT_EQ(ReadTextFile(path), "A=2\n");
  EXPECT_TRUE(TempFiles(dir).empty());
}

// Several writers and readers on one file: every reader sees the user's
// settings, every dump lands or answers a clear error, and the file is
// always whole.
TEST(SettingsFiles, WritersAndReadersOnOneFile) {
  ScratchDir dir;
  const std::wstring path = dir / L"settings.json";
  ASSERT_TRUE(WriteTextFile(path, "{\"User\": \"42\"}"));
  constexpr int kWriters = 3, kDumps = 15, kReads = 40;
  std::atomic<int> unclear{0}, failed{0}, lost{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      Implcfg store(L"NebryxTestModel", Options(L"json", path).c_str());
      for (int i = 0; i < kDumps; ++i) {
        store.PutI32(("W" + std::to_string(w)).c_str(), i);
        const HRESULT hr = store.dump(nullptr);
        failed += FAILED(hr);
        unclear += hr == E_INVALIDARG;
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < kReads; ++i) {
      Implcfg store(L"NebryxTestModel", Options(L"json", path).c_str());
      lost += store.GetU32("User", 0, 0, 100) != 42;
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(lost.load(), 0);
  EXPECT_EQ(unclear.load(), 0);
  EXPECT_LT(failed.load(), kWriters * kDumps);
  Implcfg last(L"NebryxTestModel", Options(L"json", path).c_str());
  EXPECT_EQ(last.GetU32("User", 0, 0, 100), 42u);
  EXPECT_FALSE(FileExists(path + L".bad"));
  EXPECT_TRUE(TempFiles(dir).empty());
}

// Each damaged file is kept; the newest five copies stay.
TEST(SettingsFiles, KeptCopiesAreNotReplaced) {
  ScratchDir dir;
  const std::wstring path = dir / L"settings.ini";
  const auto damaged = [](int round) { return "[round" + std::to_string(round) + "\n"; };
  constexpr int kRounds = 7;
  for (int round = 1; round <= kRounds; ++round) {
    ASSERT_TRUE(WriteTextFile(path, damaged(round)));
    Implcfg store(L"NebryxTestModel", Options(L"ini", path).c_str());
    store.PutU32("Round", round);
    ASSERT_EQ(store.dump(nullptr), S_OK);
  }
  const std::wstring kept[] = {L".bad", L".bad.1", L".bad.2", L".bad.3", L".bad.4"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ReadTextFile(path + kept[i]), damaged(kRounds - i));
  }
  EXPECT_FALSE(FileExists(path + L".bad.5"));
}

// Writes half of each request, then fails as a full disk would.
BOOL WINAPI HalfThenFail(HANDLE h, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED) {
  WriteFile(h, data, size / 2, written, nullptr);
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

class FailingWrites {
 public:
  FailingWrites() { settingsfile_internal::writeFile = &HalfThenFail; }
  ~FailingWrites() { settingsfile_internal::writeFile = &WriteFile; }
  FailingWrites(const FailingWrites&) = delete;
  FailingWrites& operator=(const FailingWrites&) = delete;
};

// A dump that fails part-way leaves the old file whole, never a piece of
// the new one, and no temporary file.
TEST(SettingsFiles, DumpFailingHalfWayLeavesTheOldFile) {
  for (const wchar_t* backend : {L"ini", L"json"}) {
    SCOPED_TRACE(Narrow(backend));
    ScratchDir dir;
    const std::wstring path = dir / L"settings.cfg";
    const std::string exported = Narrow(dir / L"export.ini");
    Implcfg store(L"NebryxTestModel", Options(backend, path).c_str());
    for (int i = 0; i < 50; ++i) store.PutU32(("Key" + std::to_string(i)).c_str(), i);
    ASSERT_EQ(store.dump(nullptr), S_OK);
    ASSERT_EQ(store.DumpFile(exported.c_str()), S_OK);
    const std::optional<std::string> old = ReadTextFile(path);
    const std::optional<std::string> oldExport = ReadTextFile(dir / L"export.ini");
    for (int i = 0; i < 50; ++i) store.PutU32(("Key" + std::to_string(i)).c_str(), 1000 + i);
    {
      FailingWrites failing;
      EXPECT_EQ(store.dump(nullptr), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
      EXPECT_EQ(store.DumpFile(exported.c_str()), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    }
    EXPECT_EQ(ReadTextFile(path), old);
    EXPECT_EQ(ReadTextFile(dir / L"export.ini"), oldExport);
    EXPECT_TRUE(TempFiles(dir).empty());
    Implcfg reread(L"NebryxTestModel", Options(backend, path).c_str());
    EXPECT_EQ(reread.GetU32("Key49", 0, 0, 10000), 49u);
    // The next dump lands.
    EXPECT_EQ(store.dump(nullptr), S_OK);
    Implcfg later(L"NebryxTestModel", Options(backend, path).c_str());
    EXPECT_EQ(later.GetU32("Key49", 0, 0, 10000), 1049u);
  }
}

}  // namespace
