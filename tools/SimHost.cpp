// The simulator host: plugs the simulated cameras a configuration file
// names in behind the relay driver, so a program that loads the shipped
// module finds them as the camera maker's driver presents them, and serves
// them until told to stop.
//
// simhost [--install <relay driver>] <configuration> [-- <command line>]
//
// With --install the relay driver is copied into the prefix, registered as
// a kernel-driver service and started unless it runs already. With a
// command line the host runs it once the cameras are in, and stops when it
// ends, with its exit code. Otherwise it sets the event NebryxSimHostReady
// (when some program made it) once the cameras are in, and stops when the
// event NebryxSimHostStop is set.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/SimBus.h"
#include "sim/SimCmos.h"
#include "sim/SimSony.h"
#include "tools/RelayHost.h"
#include "tools/SimHostConfig.h"

namespace {

constexpr wchar_t kService[] = L"NebryxSimRelay";

struct ServiceHandle {
  explicit ServiceHandle(SC_HANDLE h) : handle(h) {}
  ~ServiceHandle() {
    if (handle) CloseServiceHandle(handle);
  }
  SC_HANDLE handle;
};

// Copies the driver into the prefix's drivers folder and starts its
// service; 0 or the Win32 error.
DWORD InstallRelay(const std::wstring& source) {
  wchar_t system[MAX_PATH];
  if (!GetSystemDirectoryW(system, MAX_PATH)) return GetLastError();
  const std::wstring target = std::wstring(system) + L"\\drivers\\nebryxsimrelay.sys";
  ServiceHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!scm.handle) return GetLastError();
  ServiceHandle service(OpenServiceW(scm.handle, kService, SERVICE_ALL_ACCESS));
  SERVICE_STATUS status = {};
  if (service.handle && QueryServiceStatus(service.handle, &status) &&
      status.dwCurrentState == SERVICE_RUNNING) {
    return 0;
  }
  if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) return GetLastError();
  if (!service.handle) {
    service.handle = CreateServiceW(scm.handle, kService, kService, SERVICE_ALL_ACCESS,
                                    SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                                    SERVICE_ERROR_NORMAL, target.c_str(), nullptr, nullptr,
                                    nullptr, nullptr, nullptr);
    if (!service.handle) return GetLastError();
  }
  if (!StartServiceW(service.handle, 0, nullptr) &&
      GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
    return GetLastError();
  }
  return 0;
}

bool ReadFileText(const std::wstring& path, std::string* text) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

// The simulated cameras, each with its personality.
class Cameras {
 public:
  explicit Cameras(const SimHostConfig& config) : config_(config) {
    for (size_t i = 0; i < config.cameras.size(); ++i) {
      const SimHostModel& m = *config.cameras[i].model;
      SimDeviceConfig c;
      c.pid = m.pid;
      c.winUsb = false;
      c.kernel = true;
      c.kernelIndex = static_cast<uint32_t>(i);
      c.serial = L"SIM" + std::to_wstring(i);
      SimDevice& d = SimBus::Get().Plug(c);
      if (m.family == SimHostFamily::Sony) {
        sony_.push_back(std::make_unique<SimSony>(d, SimSonyModel(m.personality)));
      } else {
        cmos_.push_back(std::make_unique<SimCmos>(d, SimCmosModel(m.personality)));
      }
      d.bulk.SetPacing(config.frameIntervalMs, false);
      if (config.scene == SimScene::Chart) d.bulk.SetScene(m.chart());
      devices_.push_back(&d);
      unplugged_.push_back(false);
    }
  }
  ~Cameras() {
    sony_.clear();
    cmos_.clear();
    SimBus::Get().Reset();
  }

  size_t Count() const { return devices_.size(); }
  SimDevice& At(size_t i) { return *devices_[i]; }

  // Unplugs each camera whose fault is due; returns the slots it unplugged.
  std::vector<uint32_t> UnplugDue() {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < devices_.size(); ++i) {
      const uint32_t after = config_.cameras[i].unplugAfterFrames;
      if (unplugged_[i] || !after || devices_[i]->bulk.FramesStarted() < after) continue;
      SimBus::Get().Unplug(*devices_[i]);
      unplugged_[i] = true;
      out.push_back(static_cast<uint32_t>(i));
    }
    return out;
  }

 private:
  SimHostConfig config_;
  std::vector<SimDevice*> devices_;
  std::vector<bool> unplugged_;
  std::vector<std::unique_ptr<SimSony>> sony_;
  std::vector<std::unique_ptr<SimCmos>> cmos_;
};

struct Arguments {
  std::wstring install;
  std::wstring config;
  std::wstring command;
};

bool ParseArguments(int argc, wchar_t** argv, Arguments* a) {
  int i = 1;
  if (i + 1 < argc && std::wstring(argv[i]) == L"--install") {
    a->install = argv[i + 1];
    i += 2;
  }
  if (i >= argc) return false;
  a->config = argv[i++];
  if (i < argc) {
    if (std::wstring(argv[i]) != L"--" || i + 1 >= argc) return false;
    // The rest as it was given, from the command line itself.
    const wchar_t* line = GetCommandLineW();
    const wchar_t* dashes = wcsstr(line, L" -- ");
    if (!dashes) return false;
    a->command = dashes + 4;
  }
  return true;
}

// Runs until the command ends or the stop event is set, unplugging the
// cameras whose fault is due; returns the command's exit code or 0.
int Serve(Cameras& cameras, RelayHost& relay, const std::wstring& command) {
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, L"NebryxSimHostStop");
  if (stop) ResetEvent(stop);
  PROCESS_INFORMATION child = {};
  if (!command.empty()) {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    std::wstring line = command;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &child)) {
      fprintf(stderr, "simhost: cannot start %ls (error %lu)\n", command.c_str(), GetLastError());
      if (stop) CloseHandle(stop);
      return 1;
    }
    CloseHandle(child.hThread);
  } else {
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"NebryxSimHostReady");
    if (ready) {
      SetEvent(ready);
      CloseHandle(ready);
    }
  }
  printf("simhost: %u camera(s) behind the relay\n", unsigned(cameras.Count()));
  fflush(stdout);
  HANDLE waitOn = child.hProcess ? child.hProcess : stop;
  while (WaitForSingleObject(waitOn, 10) == WAIT_TIMEOUT) {
    for (uint32_t slot : cameras.UnplugDue()) {
      relay.Unplug(slot);
      printf("simhost: camera %u unplugged\n", slot);
      fflush(stdout);
    }
  }
  DWORD code = 0;
  if (child.hProcess) {
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
  }
  if (stop) CloseHandle(stop);
  return static_cast<int>(code);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Arguments args;
  if (!ParseArguments(argc, argv, &args)) {
    fprintf(stderr,
            "usage: simhost [--install <relay driver>] <configuration> [-- <command line>]\n");
    return 2;
  }
  std::string text, error;
  SimHostConfig config;
  if (!ReadFileText(args.config, &text)) {
    fprintf(stderr, "simhost: cannot read %ls\n", args.config.c_str());
    return 2;
  }
  if (!ParseSimHostConfig(text, &config, &error)) {
    fprintf(stderr, "simhost: %ls: %s\n", args.config.c_str(), error.c_str());
    return 2;
  }
  if (!args.install.empty()) {
    if (DWORD err = InstallRelay(args.install)) {
      fprintf(stderr, "simhost: cannot install and start the relay driver (error %lu)\n", err);
      return 3;
    }
  }
  DWORD err = 0;
  std::unique_ptr<RelayHost> relay = RelayHost::Attach(&err);
  if (!relay) {
    fprintf(stderr, "simhost: cannot attach to the relay driver (error %lu)\n", err);
    return 3;
  }
  int code = 0;
  {
    Cameras cameras(config);
    std::vector<std::wstring> paths;
    for (size_t i = 0; i < cameras.Count(); ++i) {
      paths.push_back(cameras.At(i).KernelPath());
      if ((err = relay->Plug(static_cast<uint32_t>(i), cameras.At(i).Config().pid)) != 0) {
        fprintf(stderr, "simhost: cannot plug camera %u (error %lu)\n", unsigned(i), err);
        return 3;
      }
    }
    relay->Start(std::move(paths));
    code = Serve(cameras, *relay, args.command);
    // The relay goes first: nothing reaches the cameras once they are gone.
    relay.reset();
  }
  return code;
}
