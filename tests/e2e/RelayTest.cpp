// The relay driver seen from a program, as the module sees it: the device
// name of each simulated camera, its I/O controls and reads answered by the
// simulator host, cancellation, the exclusive open and the host going away.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/UsbProtocol.h"
#include "tests/e2e/SimHarness.h"

namespace {

using e2e::SimHarness;

constexpr wchar_t kCamera[] = L"\\\\.\\quillon-0-3723";

// Closes the device at the end of its scope. The open is exclusive, so the scope decides when the
// camera can be opened again. CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, hence
// the test in the destructor.
struct Handle {
  explicit Handle(HANDLE h) : h(h) {}
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  HANDLE h;
};

HANDLE OpenCamera() {
  // Share mode 0 asks for sole use. The overlapped flag lets a read stay pending while the same
  // thread cancels it or stops the host, and it means each request must carry an OVERLAPPED.
  return CreateFileW(kCamera, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED, nullptr);
}

// An overlapped I/O control waited for; 0 or the error.
DWORD Ioctl(HANDLE h, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
            DWORD* returned) {
  OVERLAPPED ov = {};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD err = 0;
  if (!DeviceIoControl(h, code, const_cast<void*>(in), inSize, out, outSize, returned, &ov)) {
    err = GetLastError();
    if (err == ERROR_IO_PENDING) {
      // A request not finished within 10 s yields WAIT_TIMEOUT, so a stuck driver shows up as a
      // wrong error code instead of hanging the test. Once the event is set the result is ready,
      // so GetOverlappedResult need not wait; it fills in the byte count or sets the request's own
      // error.
      err = WaitForSingleObject(ov.hEvent, 10000) != WAIT_OBJECT_0 ? WAIT_TIMEOUT
            : GetOverlappedResult(h, &ov, returned, FALSE)        ? 0
                                                                   : GetLastError();
    }
  }
  CloseHandle(ov.hEvent);
  return err;
}

// Gives each test a fresh host with one camera. Handles local to a test body close before the
// harness member is destroyed and stops the host.
class Relay : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(harness_.Start("camera arvo02300\n", &error)) << error;
  }
  SimHarness harness_;
};

TEST_F(Relay, AnswersTheCamerasIoControls) {
  Handle camera(OpenCamera());
  ASSERT_NE(camera.h, INVALID_HANDLE_VALUE);
  KernelVenReq selfCheck = {1, KERNEL_REQUEST_VENDOR, 0, VENREQ_SELFCHECK, 0, 0x1234, 0};
  const uint32_t pipe = 0;
  // Each row is one request and its expected outcome. For the first, offset 10 of the 18-byte USB
  // device descriptor is the low byte of the product ID; the second asks for the same descriptor
  // with room for only 8 bytes and must be refused.
  const struct {
    const char* what;
    DWORD code;
    const void* in;
    DWORD inSize;
    DWORD outSize;
    DWORD error;
    DWORD returned;
    int at;  // a byte of the answer and its value, or -1
    uint8_t value;
  } rows[] = {
      {"descriptor", IOCTL_QUILLON_GET_DESCRIPTOR, nullptr, 0, 18, 0, 18, 10, 0x23},
      {"descriptor, short buffer", IOCTL_QUILLON_GET_DESCRIPTOR, nullptr, 0, 8,
       ERROR_INSUFFICIENT_BUFFER, 0, -1, 0},
      {"vendor request in", IOCTL_QUILLON_VENDOR_REQUEST, &selfCheck, sizeof selfCheck, 2, 0, 2,
       0, SELFCHECK_READY},
      {"link state", IOCTL_QUILLON_LINK_STATE, nullptr, 0, 1, 0, 1, 0, 0},
      {"reset pipe", IOCTL_QUILLON_RESET_PIPE, &pipe, sizeof pipe, 0, 0, 0, -1, 0},
      {"unknown code", 0x222FFC, nullptr, 0, 0, ERROR_INVALID_FUNCTION, 0, -1, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    uint8_t out[64];
    // The filler differs from the values expected, so a byte the driver did not write cannot pass.
    // This matters most for the link state, whose right answer is 0.
    memset(out, 0xEE, sizeof out);
    DWORD returned = 99;
    EXPECT_EQ(Ioctl(camera.h, r.code, r.in, r.inSize, r.outSize ? out : nullptr, r.outSize,
                    &returned),
              r.error);
    // The byte count is compared only on success; in the failing rows that column is not used.
    if (!r.error) {
      EXPECT_EQ(returned, r.returned);
    }
    if (r.at >= 0) {
      EXPECT_EQ(out[r.at], r.value);
    }
  }
}

TEST_F(Relay, CancelEndsAPendingRead) {
  Handle camera(OpenCamera());
  ASSERT_NE(camera.h, INVALID_HANDLE_VALUE);
  // The camera is not streaming: the read waits.
  OVERLAPPED ov = {};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  uint8_t buffer[4096];
  ASSERT_FALSE(ReadFile(camera.h, buffer, sizeof buffer, nullptr, &ov));
  ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
  // Still unsignalled after 200 ms, the read is really waiting, so the cancel below has something
  // to end.
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 200), DWORD(WAIT_TIMEOUT));
  ASSERT_TRUE(CancelIoEx(camera.h, &ov));
  // CancelIoEx only requests the cancel. The buffer and the OVERLAPPED live on this stack, so the
  // read must have completed before they go away.
  ASSERT_EQ(WaitForSingleObject(ov.hEvent, 5000), WAIT_OBJECT_0);
  DWORD n = 0;
  EXPECT_FALSE(GetOverlappedResult(camera.h, &ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_OPERATION_ABORTED));
  // The camera answers on afterwards.
  uint8_t d[18];
  EXPECT_EQ(Ioctl(camera.h, IOCTL_QUILLON_GET_DESCRIPTOR, nullptr, 0, d, sizeof d, &n), 0u);
  CloseHandle(ov.hEvent);
}

TEST_F(Relay, ASecondOpenIsRefusedUntilTheFirstCloses) {
  uint8_t d[18];
  DWORD n = 0;
  {
    Handle first(OpenCamera());
    ASSERT_NE(first.h, INVALID_HANDLE_VALUE);
    // Wine lets the open itself through before the host has answered it;
    // then its first request carries the refusal.
    Handle second(OpenCamera());
    // The refusal may come from the open or from the first request, so both paths are reduced to
    // one error code.
    const DWORD refused = second.h == INVALID_HANDLE_VALUE
                              ? GetLastError()
                              : Ioctl(second.h, IOCTL_QUILLON_GET_DESCRIPTOR, nullptr, 0, d,
                                      sizeof d, &n);
    EXPECT_EQ(refused, DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Ioctl(first.h, IOCTL_QUILLON_GET_DESCRIPTOR, nullptr, 0, d, sizeof d, &n), 0u);
  }
  // The block above has closed both handles by now, so this open must succeed.
  Handle again(OpenCamera());
  ASSERT_NE(again.h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Ioctl(again.h, IOCTL_QUILLON_GET_DESCRIPTOR, nullptr, 0, d, sizeof d, &n), 0u);
}

TEST_F(Relay, TheHostGoingAwayFailsWhatItHeldAndRemovesTheCamera) {
  Handle camera(OpenCamera());
  ASSERT_NE(camera.h, INVALID_HANDLE_VALUE);
  OVERLAPPED ov = {};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  uint8_t buffer[4096];
  ASSERT_FALSE(ReadFile(camera.h, buffer, sizeof buffer, nullptr, &ov));
  ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
  // True only if the host ended by itself, without being terminated. The harness destructor's
  // later Stop then finds no process and does nothing.
  ASSERT_TRUE(harness_.Stop());
  ASSERT_EQ(WaitForSingleObject(ov.hEvent, 5000), WAIT_OBJECT_0);
  DWORD n = 0;
  EXPECT_FALSE(GetOverlappedResult(camera.h, &ov, &n, FALSE));
  CloseHandle(ov.hEvent);
  wchar_t target[256];
  EXPECT_EQ(QueryDosDeviceW(L"quillon-0-3723", target, 256), 0u);
  uint8_t d[18];
  // The handle outlives the host: it is still open, but its requests now fail.
  EXPECT_EQ(Ioctl(camera.h, IOCTL_QUILLON_GET_DESCRIPTOR, nullptr, 0, d, sizeof d, &n),
            DWORD(ERROR_GEN_FAILURE));
}

}  // namespace
