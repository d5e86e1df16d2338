/*
 * Sets up the library's process-wide state at load and releases part of it at unload.
 * ProcessAttach stores the module handle and calls InitDll, which opens the log, detects the CPU,
 * reads the switches and then selects the kernels. The order matters, because later steps read
 * globals such as LogFlags and Switches that earlier ones fill. ProcessDetach deletes the lock
 * that InitDll created, so the two must stay paired.
 */
#include "core/InitDll.h"

#include <clocale>
#include <cwchar>

#include "core/CpuFeatures.h"
#include "core/CpuPolicy.h"
#include "core/GlobalSwitchReader.h"
#include "core/HostCompat.h"
#include "core/LogFlags.h"
#include "core/PowerFunctions.h"
#include "core/ProcessFlags.h"
#include "core/ProcessState.h"
#include "core/TraceLog.h"
#include "core/Version.h"
#include "kernels/InstructionSet.h"

namespace {

void OpenLogBesideModule() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(ModuleHandle, path, MAX_PATH);
  // Zero means failure and MAX_PATH means the path was cut short; in both cases LogFlags stays as
  // it was.
  if (n == 0 || n >= MAX_PATH) return;
  LogFlags |= OpenTraceLog(path);
}

// Asks ntdll directly, since GetVersionExW can report an older Windows to a program whose manifest
// does not name the running one.
void LogWindowsVersion() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return;
  auto fn = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (!fn) return;
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof info;
  if (fn(&info) != 0) return;
  LogMessage("%s: winver = %lu.%lu.%lu", "InitDll", info.dwMajorVersion, info.dwMinorVersion,
             info.dwBuildNumber);
}

void ReadPerformanceFrequency() {
  LARGE_INTEGER f = {};
  QueryPerformanceFrequency(&f);
  PerformanceFrequency = f.QuadPart;
}

bool WindowsIsVistaOrLater() {
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExW(&info)) return false;
#pragma GCC diagnostic pop
  // A version capped for want of a manifest entry is still 6.2, so the test also holds on newer
  // Windows.
  return info.dwMajorVersion >= 6;
}

void PrepareCpuPolicy() {
  if (Switches.CpuPolicy == 1) {
    if (WindowsIsVistaOrLater() && LoadPowerFunctions()) return;
    if (LogDeviceErrorOn())
      LogMessage("%s: failed to init powrprof, force cpu policy to usage", "InitDll");
    // Policy 1 falls back to 2 when Windows is too old or the power functions do not load. Policy
    // 2 needs the counter frequency, so both ways into it read that.
    Switches.CpuPolicy = 2;
    ReadPerformanceFrequency();
  } else if (Switches.CpuPolicy == 2) {
    ReadPerformanceFrequency();
  }
}

int32_t ReadScreenDpiX() {
  HDC dc = GetDC(nullptr);
  if (!dc) return 96;
  const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

}  // namespace

void InitDll() {
  OpenLogBesideModule();
  DetectCpuFeatures();
  LogFlags |= ENABLE_IPP | ENABLE_SIMD;
  ReadGlobalSwitches();
  kernels::SelectInstructionSet(kernels::ChooseInstructionSet(
      (LogFlags & ENABLE_SIMD) != 0, CpuHasSsse3, CpuHasSse41, CpuHasAvx2));
  if (LogInfoOn()) {
    LogMessage("%s: ver = %s", "InitDll", NEBRYX_SDK_VERSION);
    LogMessage("%s: win x86", "InitDll");
  }
  SYSTEM_INFO si = {};
  GetSystemInfo(&si);
  ProcessorCount = si.dwNumberOfProcessors;
  if (LogInfoOn()) LogWindowsVersion();
  InitializeCriticalSection(&nebryx::GlobalLock);
  PrepareCpuPolicy();
  if (LogInfoOn())
    LogMessage("%s: cpu = %u, simd = %s, ipp = %s", "InitDll", ProcessorCount,
               TrueFalse(LogFlags & ENABLE_SIMD),
               TrueFalse(LogFlags & ENABLE_IPP));
}

void ProcessAttach(HMODULE module) {
  // Must come before InitDll: with a null handle GetModuleFileNameW returns the path of the host
  // executable.
  ModuleHandle = module;
  _wsetlocale(LC_ALL, L"");
  InitDll();
  ScreenDpiX = ReadScreenDpiX();
  DetectHostCompatMode();
}

void ProcessDetach(bool processTerminating) {
  ReleaseCpuPolicyAtDetach(processTerminating);
  DeleteCriticalSection(&nebryx::GlobalLock);
}
