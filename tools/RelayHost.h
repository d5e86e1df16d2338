// The simulator host's side of the relay driver: it attaches to the
// relay's control device, plugs cameras in, and serves the requests the
// relay hands it with the simulated system calls (sim/), answering each
// when the simulated camera completes it.
//
// Threads: one serving thread takes the requests in order; a simulated
// read or I/O control completes on a wait thread of the system's pool,
// which sends the answer. mutex_ guards the open files and the requests
// in progress; the simulated calls may take the bus lock while it is held,
// and nothing under the bus lock takes mutex_.
#pragma once
#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ThreadAnnotations.h"
#include "sim/kdriver/RelayProtocol.h"

// The status a driver completes a request with for a Win32 error, so that
// the caller's GetLastError gives that error again.
LONG RelayStatusOf(DWORD error);

class RelayHost {
 public:
  // Opens the relay and becomes its host; null with the error otherwise.
  static std::unique_ptr<RelayHost> Attach(DWORD* error);
  // Stops serving, ends what is in progress and detaches: the relay's
  // cameras go away.
  ~RelayHost();
  RelayHost(const RelayHost&) = delete;
  RelayHost& operator=(const RelayHost&) = delete;

  // The camera's device name appears as quillon-<slot>-<pid>.
  DWORD Plug(uint32_t slot, uint16_t pid);
  DWORD Unplug(uint32_t slot);
  // Serves requests from now on; kernelPath(slot) names the simulated
  // camera a create on that slot opens.
  void Start(std::vector<std::wstring> kernelPaths);

 private:
  struct Pending;
  explicit RelayHost(HANDLE control);
  DWORD Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                DWORD* returned);
  void Serve();
  void Dispatch(const RelayRequest& r, const uint8_t* data);
  void Create(const RelayRequest& r);
  void Close(const RelayRequest& r);
  void Transfer(const RelayRequest& r, const uint8_t* data);
  void Cancel(const RelayRequest& r);
  void Answer(uint32_t id, DWORD error, const void* data, uint32_t size, uint32_t done);
  // The simulated handle of a caller's open; null with the open's error
  // when it was refused (or is unknown).
  HANDLE FileOf(uint32_t file, DWORD* error);
  static VOID CALLBACK Completed(PVOID context, BOOLEAN);
  void Finish(Pending* p);

  HANDLE control_;
  HANDLE stop_;
  std::vector<std::wstring> paths_;
  std::thread thread_;
  std::mutex mutex_;
  struct OpenFile {
    HANDLE handle;  // null when refused
    DWORD refused;
  };
  std::map<uint32_t, OpenFile> files_ NEBRYX_GUARDED_BY(mutex_);
  std::map<uint32_t, std::unique_ptr<Pending>> pending_ NEBRYX_GUARDED_BY(mutex_);
};
