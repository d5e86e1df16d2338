/*
 * Runs the simulator host as a child process and loads the module under test. Start writes the
 * configuration to a temporary file, launches the host and waits for its ready event or its exit;
 * Stop signals a second named event, waits, and falls back to termination. A non-null process_
 * means there is a host to stop. Module looks up two exports, and Loaded must be true before
 * either is called.
 */
#include "tests/e2e/SimHarness.h"

#include "tests/support/TestSupport.h"

namespace e2e {

using testsupport::BinDir;

namespace {

constexpr wchar_t kReady[] = L"NebryxSimHostReady";
constexpr wchar_t kStop[] = L"NebryxSimHostStop";

std::wstring Quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

}  // namespace

SimHarness::~SimHarness() { Stop(); }

bool SimHarness::Start(const std::string& config, std::string* error) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  configPath_ = std::wstring(temp) + L"nebryx-e2e-" + std::to_wstring(GetCurrentProcessId()) +
                L".cfg";
  if (!testsupport::WriteTextFile(configPath_, config)) {
    *error = "cannot write the configuration";
    return false;
  }
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, kReady);
  if (!ready) {
    *error = "cannot make the ready event";
    return false;
  }
  // CreateEventW opens an existing event of this name as it stands; one left set would end the
  // wait below at once.
  ResetEvent(ready);
  const std::wstring bin = BinDir();
  std::wstring line = Quoted(bin + L"\\simhost.exe") + L" --install " +
                      Quoted(bin + L"\\nebryxsimrelay.sys") + L" " + Quoted(configPath_);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    CloseHandle(ready);
    *error = "cannot start simhost.exe, error " + std::to_string(GetLastError());
    return false;
  }
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  // If both are signalled the lower index is reported, so ready comes first.
  HANDLE both[] = {ready, process_};
  const DWORD w = WaitForMultipleObjects(2, both, FALSE, 30000);
  CloseHandle(ready);
  if (w == WAIT_OBJECT_0) return true;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  *error = w == WAIT_OBJECT_0 + 1 ? "simhost ended with " + std::to_string(code)
                                  : "simhost did not come up";
  Stop();
  return false;
}

bool SimHarness::Stop() {
  if (!process_) return true;
  // If the event cannot be opened, the wait below still runs and catches a host that has already
  // ended.
  if (HANDLE stop = OpenEventW(EVENT_MODIFY_STATE, FALSE, kStop)) {
    SetEvent(stop);
    CloseHandle(stop);
  }
  bool ended = WaitForSingleObject(process_, 20000) == WAIT_OBJECT_0;
  if (!ended) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 5000);
  }
  CloseHandle(process_);
  process_ = nullptr;
  DeleteFileW(configPath_.c_str());
  return ended;
}

Module::Module() : module_(LoadLibraryW((BinDir() + L"\\nebryx.ax").c_str())) {
  if (!module_) return;
  enumCamera_ = reinterpret_cast<EnumFn>(
      reinterpret_cast<void*>(GetProcAddress(module_, "DshowEnumCamera")));
  openCamera_ = reinterpret_cast<OpenFn>(
      reinterpret_cast<void*>(GetProcAddress(module_, "DshowOpenCamera")));
}

Module::~Module() {
  // Objects obtained from the module must be released before this, since their code is unloaded
  // with it.
  if (module_) FreeLibrary(module_);
}

}  // namespace e2e
