// The base layer without a graph: objects and aggregation, the class
// factory over a table, the worker-thread protocol, the enumerators, media
// types and the registration helper.
#include <strmif.h>
// The media types need strmif.h first.
#include <amvideo.h>

#include <gtest/gtest.h>
#include <uuids.h>

#include <atomic>
#include <string>

#include "platform/strmbase/AMThread.h"
#include "platform/strmbase/ClassFactory.h"
#include "platform/strmbase/MediaType.h"
#include "platform/strmbase/Registration.h"
#include "tests/dshow/GraphSupport.h"
#include "tests/dshow/RegistryText.h"
#include "tests/dshow/TestSource.h"

using namespace dshowtest;

namespace {

// Exercises the COM base classes directly, from object creation, aggregation and unload counting
// to worker-thread commands, enumerators, media types and registry entries. The ClassFactory,
// Enumerators and RegistrationHelper suites are all ComTest, which enters COM before each test and
// leaves it afterwards, so a test has to release its interfaces before its body ends. The factory
// and registration tests share kTable, whose rows cover a normal filter, an object built with a
// failure code and no object at all. The worker-thread tests run on EchoThread, whose loop ends
// when it is sent command 0.
class ComTest : public ::testing::Test {
 protected:
  // CoInitialize answers S_FALSE when the thread has entered COM already. That counts as success
  // and still needs its CoUninitialize.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
};

// A creation function that builds the object but reports a failure.
CUnknown* CreateHalfBuilt(IUnknown* outer, HRESULT* result) {
  *result = E_ACCESSDENIED;
  return new TestSource(outer);
}
CUnknown* CreateNothing(IUnknown*, HRESULT* result) {
  *result = E_OUTOFMEMORY;
  return nullptr;
}

const CLSID kHalfBuilt = {
    0x5b1f0e57, 0x2c41, 0x4d3e, {0x9a, 0x10, 0x6e, 0x21, 0x43, 0x5d, 0x77, 0x02}};
const CLSID kNothing = {
    0x5b1f0e57, 0x2c41, 0x4d3e, {0x9a, 0x10, 0x6e, 0x21, 0x43, 0x5d, 0x77, 0x03}};

const AMOVIESETUP_MEDIATYPE kPinType = {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24};
const AMOVIESETUP_PIN kPin = {L"Out0",     FALSE,   TRUE, FALSE,    FALSE,
                              &CLSID_NULL, nullptr, 1,    &kPinType};
const AMOVIESETUP_FILTER kSetup = {&CLSID_TestSource, L"Test Source", 0x200000, 1, &kPin};

// Only the first row carries a filter setup, so only that class is expected to get an entry under
// the filter category.
const CFactoryTemplate kRows[] = {
    {L"Test Source", &CLSID_TestSource, &TestSource::Create, nullptr, &kSetup},
    {L"Half Built", &kHalfBuilt, &CreateHalfBuilt, nullptr, nullptr},
    {L"Nothing", &kNothing, &CreateNothing, nullptr, nullptr},
};
// The count is written by hand and must follow kRows, because the registration test walks the
// array itself.
const FactoryTable kTable = {kRows, 3};

ComPtr<IClassFactory> Factory(REFCLSID clsid) {
  ComPtr<IClassFactory> f;
  EXPECT_EQ(GetClassObjectFromTable(kTable, clsid, IID_IClassFactory,
                                    reinterpret_cast<void**>(f.GetAddressOf())),
            S_OK);
  return f;
}

// An outer object that counts the calls its inner object forwards.
class Outer final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    ++queries;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    // inner stays null until the test stores it, so a query made during creation gets
    // E_NOINTERFACE.
    return inner ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  // Nothing is deleted at zero: the outer object lives on the test's stack, and refs starts at 1
  // for the test itself.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  IUnknown* inner = nullptr;
  int queries = 0;
  int refs = 1;
};

}  // namespace

using ClassFactory = ComTest;

TEST_F(ClassFactory, CreatesEachClassOfTheTableAndRefusesOthers) {
  ComPtr<IClassFactory> f = Factory(CLSID_TestSource);
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(
      f->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf())),
      S_OK);
  CLSID clsid{};
  EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_TestSource));
  // The caller holds the only reference.
  filter->AddRef();
  EXPECT_EQ(filter->Release(), 1u);

  // Starts as a non-null marker, to prove that a failed lookup clears the caller's pointer.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(GetClassObjectFromTable(kTable, IID_IBaseFilter, IID_IClassFactory, &out),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(GetClassObjectFromTable(kTable, CLSID_TestSource, IID_IBaseFilter, &out),
            E_NOINTERFACE);
}

TEST_F(ClassFactory, DeletesAnObjectCreatedWithAFailure) {
  // The counter is static and keeps its value between tests, so only the difference is meaningful.
  const int before = TestSource::destroyed;
  ComPtr<IUnknown> object;
  EXPECT_EQ(
      Factory(kHalfBuilt)
          ->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(object.GetAddressOf())),
      E_ACCESSDENIED);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(TestSource::destroyed, before + 1);
  // Here the creation function returns null, so the factory has no object to delete and just
  // passes the error on.
  EXPECT_EQ(Factory(kNothing)->CreateInstance(nullptr, IID_IUnknown,
                                              reinterpret_cast<void**>(object.GetAddressOf())),
            E_OUTOFMEMORY);
}

TEST_F(ClassFactory, ServerUnloadsOnlyWithoutObjectsAndLocks) {
  ASSERT_EQ(CanUnloadServer(), S_OK);
  {
    ComPtr<IClassFactory> f = Factory(CLSID_TestSource);
    // The factory object alone keeps the server loaded, before it has created anything.
    EXPECT_EQ(CanUnloadServer(), S_FALSE);
    ComPtr<IUnknown> object;
    ASSERT_EQ(
        f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(object.GetAddressOf())),
        S_OK);
    f.Reset();
    EXPECT_EQ(CanUnloadServer(), S_FALSE);
    object.Reset();
    EXPECT_EQ(CanUnloadServer(), S_OK);
    f = Factory(CLSID_TestSource);
    // The lock belongs to the server and not to this factory: it outlasts f and is undone below
    // through another one.
    f->LockServer(TRUE);
    f.Reset();
    EXPECT_EQ(CanUnloadServer(), S_FALSE);
    Factory(CLSID_TestSource)->LockServer(FALSE);
  }
  EXPECT_EQ(CanUnloadServer(), S_OK);
}

TEST_F(ClassFactory, AggregatedObjectDelegatesToItsOuterObject) {
  Outer outer;
  ComPtr<IClassFactory> f = Factory(CLSID_TestSource);
  void* out = nullptr;
  // Under aggregation the first interface asked for must be IUnknown, since the outer object needs
  // the inner one's own IUnknown to control it.
  EXPECT_EQ(f->CreateInstance(&outer, IID_IBaseFilter, &out), CLASS_E_NOAGGREGATION);
  IUnknown* inner = nullptr;
  ASSERT_EQ(f->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  outer.inner = inner;
  // The inner IUnknown answers for itself; its other interfaces count
  // references and answer queries through the outer object.
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
  // The filter interface counted its reference on the outer object, taking it from 1 to 2.
  EXPECT_EQ(outer.refs, 2);
  IUnknown* viaFilter = nullptr;
  const int queries = outer.queries;
  ASSERT_EQ(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaFilter)), S_OK);
  // COM identity: asking any interface of the aggregate for IUnknown has to lead to the outer
  // object.
  EXPECT_EQ(viaFilter, &outer);
  EXPECT_EQ(outer.queries, queries + 1);
  viaFilter->Release();
  filter->Release();
  EXPECT_EQ(outer.refs, 1);
  const int before = TestSource::destroyed;
  // The inner IUnknown keeps its own count, so this last release destroys the object without
  // touching outer.refs.
  EXPECT_EQ(inner->Release(), 0u);
  EXPECT_EQ(TestSource::destroyed, before + 1);
}

namespace {

// Replies to each command with ten times its value; waits on the command
// event first when asked, as blocking calls on a worker do.
class EchoThread final : public CAMThread {
 public:
  // Closing here, and not later in the base class, keeps ThreadProc and the atomics alive while
  // the thread may still use them.
  ~EchoThread() override { Close(); }
  std::atomic<bool> waitOnEventFirst{false};
  std::atomic<int> seenAfterWait{0};

 protected:
  DWORD ThreadProc() override {
    for (;;) {
      if (waitOnEventFirst) {
        WaitForSingleObject(RequestEvent(), INFINITE);
        DWORD pending = 0;
        // Only looks at the command; GetRequest below must still be able to take it.
        if (CheckRequest(&pending)) ++seenAfterWait;
      }
      const DWORD request = GetRequest();
      // Replies before the loop can end, because the caller of command 0 is waiting for an answer
      // too.
      Reply(request * 10);
      if (request == 0) return 0;
    }
  }
};

DWORD WINAPI CallMany(void* p) {
  auto* t = static_cast<EchoThread*>(p);
  for (DWORD i = 1; i <= 200; ++i) {
    // Three callers run this at once and drift apart, so a reply handed to the wrong one shows up,
    // such as 70 for a caller that sent 8.
    if (t->CallWorker(i) != i * 10) return 1;
  }
  return 0;
}

}  // namespace

TEST(AMThread, CallWorkerWithoutThreadFailsAtOnce) {
  EchoThread t;
  EXPECT_FALSE(t.ThreadExists());
  EXPECT_EQ(static_cast<HRESULT>(t.CallWorker(5)), E_FAIL);
}

TEST(AMThread, ConcurrentCallersEachGetTheirOwnReply) {
  EchoThread t;
  ASSERT_TRUE(t.Create());
  EXPECT_FALSE(t.Create());
  HANDLE callers[3];
  for (HANDLE& h : callers) h = CreateThread(nullptr, 0, CallMany, &t, 0, nullptr);
  // The time limit turns a deadlock between callers into a test failure.
  ASSERT_EQ(WaitForMultipleObjects(3, callers, TRUE, 20000), WAIT_OBJECT_0);
  for (HANDLE h : callers) {
    // Starts at a value CallMany never returns, so a failed query is not taken for success.
    DWORD code = 9;
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(h);
  }
  EXPECT_EQ(t.CallWorker(0), 0u);
  t.Close();
  EXPECT_FALSE(t.ThreadExists());
}

TEST(AMThread, CommandSurvivesAWaitOnTheCommandEvent) {
  // A worker woken through the command event must still find the command.
  EchoThread t;
  // Set before Create, so the worker sees it on its first turn.
  t.waitOnEventFirst = true;
  ASSERT_TRUE(t.Create());
  EXPECT_EQ(t.CallWorker(3), 30u);
  EXPECT_EQ(t.CallWorker(0), 0u);
  t.Close();
  // One for command 3 and one for command 0. Read after Close, when the worker no longer changes
  // it.
  EXPECT_EQ(t.seenAfterWait, 2);
}

TEST(AMThread, CallerOfAThreadThatEndedIsNotLeftWaiting) {
  EchoThread t;
  ASSERT_TRUE(t.Create());
  EXPECT_EQ(t.CallWorker(0), 0u);  // the thread ends after this reply
  // The reply is sent just before ThreadProc returns, so the thread needs a moment to end.
  Sleep(50);
  EXPECT_EQ(static_cast<HRESULT>(t.CallWorker(7)), E_FAIL);
}

using Enumerators = ComTest;

TEST_F(Enumerators, PinsEnumerateSkipCloneAndNoticeChanges) {
  auto* source = new TestSource(nullptr, 2);
  source->AddRef();
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(source->EnumPins(&pins), S_OK);
  IPin* got[3] = {};
  ULONG n = 0;
  EXPECT_EQ(pins->Next(3, got, &n), S_FALSE);
  EXPECT_EQ(n, 2u);
  for (ULONG i = 0; i < n; ++i) got[i]->Release();
  // The count may be left out only when a single item is requested; otherwise the caller could not
  // tell how many came back.
  EXPECT_EQ(pins->Next(2, got, nullptr), E_INVALIDARG);
  pins->Reset();
  EXPECT_EQ(pins->Skip(1), S_OK);
  ComPtr<IEnumPins> clone;
  ASSERT_EQ(pins->Clone(&clone), S_OK);
  // The clone takes over the position: after one skipped pin its next is Out1.
  ASSERT_EQ(clone->Next(1, got, &n), S_OK);
  LPWSTR id = nullptr;
  got[0]->QueryId(&id);
  EXPECT_STREQ(id, L"Out1");
  CoTaskMemFree(id);
  got[0]->Release();
  // The clone's step did not move the original, which still has one pin left, fewer than the five
  // to skip.
  EXPECT_EQ(pins->Skip(5), S_FALSE);

  source->AddStream();
  EXPECT_EQ(pins->Next(1, got, &n), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(pins->Reset(), S_OK);
  // Reset picked up the added stream, so there are now three pins to pass.
  EXPECT_EQ(pins->Skip(3), S_OK);

  IPin* found = nullptr;
  EXPECT_EQ(source->FindPin(L"Out2", &found), S_OK);
  ASSERT_NE(found, nullptr);
  found->Release();
  EXPECT_EQ(source->FindPin(L"Nope", &found), VFW_E_NOT_FOUND);
  pins.Reset();
  clone.Reset();
  source->Release();
}

TEST_F(Enumerators, MediaTypesEnumerateEveryPositionOfThePin) {
  auto* source = new TestSource(nullptr, 1);
  source->AddRef();
  source->Stream(0)->switches.typeCount = 3;
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(source->Stream(0)->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* got[4] = {};
  ULONG n = 0;
  EXPECT_EQ(types->Next(4, got, &n), S_FALSE);
  ASSERT_EQ(n, 3u);
  for (ULONG i = 0; i < n; ++i) {
    ASSERT_EQ(got[i]->cbFormat, sizeof(VIDEOINFOHEADER));
    // Each position offers its own width, 1, 2 and 3 times kTestWidth, which proves the order.
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(got[i]->pbFormat)->bmiHeader.biWidth,
              kTestWidth * static_cast<LONG>(i + 1));
    DeleteMediaType(got[i]);
  }
  types->Reset();
  EXPECT_EQ(types->Skip(2), S_OK);
  // Two of three types are already skipped, so only one is left.
  EXPECT_EQ(types->Skip(2), S_FALSE);
  source->Stream(0)->IncrementTypeVersion();
  EXPECT_EQ(types->Next(1, got, &n), VFW_E_ENUM_OUT_OF_SYNC);
  types.Reset();
  source->Release();
}

TEST(MediaTypes, CopiesOwnTheirFormatBlockAndPartialTypesMatch) {
  CMediaType full;
  MakeRgb24(&full, 64, 48);
  CMediaType copy(full);
  // Sharing one block would make both destructors free the same memory.
  ASSERT_NE(copy.pbFormat, full.pbFormat);
  EXPECT_TRUE(copy == full);
  AM_MEDIA_TYPE* task = CreateMediaType(full);
  ASSERT_NE(task, nullptr);
  EXPECT_TRUE(full == *task);
  DeleteMediaType(task);

  // GUID_NULL in a field matches anything. The failing rows each differ in one field, so each
  // comparison is tested alone.
  struct Case {
    GUID major, sub, format;
    bool matches;
  } cases[] = {
      {GUID_NULL, GUID_NULL, GUID_NULL, true},
      {MEDIATYPE_Video, GUID_NULL, GUID_NULL, true},
      {MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, true},
      {MEDIATYPE_Audio, GUID_NULL, GUID_NULL, false},
      {MEDIATYPE_Video, MEDIASUBTYPE_RGB32, GUID_NULL, false},
      {MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo2, false},
  };
  for (const Case& c : cases) {
    AM_MEDIA_TYPE partial{};
    partial.majortype = c.major;
    partial.subtype = c.sub;
    partial.formattype = c.format;
    EXPECT_EQ(full.MatchesPartial(partial), c.matches);
  }
  // A set format block must match too.
  CMediaType other;
  MakeRgb24(&other, 32, 48);
  // Widths 64 and 32 give different format blocks, and that alone must prevent the match.
  EXPECT_FALSE(full.MatchesPartial(other));
}

using RegistrationHelper = ComTest;

namespace {

bool KeyExists(HKEY root, const std::wstring& key) {
  HKEY h = nullptr;
  // Any failure to open counts as absent, not just a missing key.
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

}  // namespace

TEST_F(RegistrationHelper, WritesEveryClassAndTheFilterSetupThenRemovesThem) {
  ASSERT_EQ(RegisterServerTable(kTable, true), S_OK);
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  for (const CFactoryTemplate& row : kRows) {
    const std::wstring key = L"CLSID\\" + GuidText(*row.clsid);
    EXPECT_EQ(ClassesString(key, nullptr), row.name);
    // The base layer is linked into the test program, so the registered server path is the
    // program's own.
    EXPECT_EQ(ClassesString(key + L"\\InprocServer32", nullptr), program);
    EXPECT_EQ(ClassesString(key + L"\\InprocServer32", L"ThreadingModel"), L"Both");
  }
  const std::wstring legacy = L"CLSID\\" + GuidText(CLSID_LegacyAmFilterCategory) +
                              L"\\Instance\\" + GuidText(CLSID_TestSource);
  EXPECT_EQ(ClassesString(legacy, L"FriendlyName"), L"Test Source");

  ASSERT_EQ(RegisterServerTable(kTable, false), S_OK);
  for (const CFactoryTemplate& row : kRows) {
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + GuidText(*row.clsid)));
  }
  // The filter's category entry lies outside its class key, so its removal needs a check of its
  // own.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, legacy));
  // Removing what is gone already is no failure.
  EXPECT_EQ(RegisterServerTable(kTable, false), S_OK);
}
