// The simulated camera's own contract, as the transport and enumeration
// rely on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "device/SessionMask.h"
#include "device/UsbProtocol.h"
#include "sim/SimBus.h"

namespace {

// Exercises the simulated camera through the same table of system calls that the device code uses,
// and in places by calling its firmware directly. The fixture installs the simulation, plugs
// devices into the shared SimBus and remembers each handle it opens. Tests then go from a path to
// a handle, from there to a WinUSB or kernel call, and compare the result and last error with what
// Windows would give. SimStream adds overlapped reads of the bulk pipe. SimBus is shared state, so
// it is reset before and after each test.
class SimCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    SimInstall();
    SimBus::Get().Reset();
  }
  void TearDown() override {
    // The handles belong to the simulation, so they are closed while os() still leads to it and
    // before the bus is reset.
    for (HANDLE h : open_) os().CloseHandle(h);
    SimBus::Get().Reset();
    UsbOsSetForTest(nullptr);
  }
  const UsbOsApi& os() { return UsbOs(); }
  HANDLE Open(const std::wstring& path, DWORD flags = FILE_FLAG_OVERLAPPED) {
    HANDLE h = os().CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, flags, nullptr);
    // Failed opens are not recorded, and nothing here disturbs the last error that the caller
    // reads next.
    if (h != INVALID_HANDLE_VALUE) open_.push_back(h);
    return h;
  }
  void Close(HANDLE h) {
    EXPECT_TRUE(os().CloseHandle(h));
    // Forgotten here, so that TearDown does not close the same handle a second time.
    std::erase(open_, h);
  }
  // The device has either the kernel path or the WinUSB path, never both. Index 3 appears in the
  // kernel name quillon-3-0a1b.
  SimDevice& Plug(bool kernel, uint16_t revision = 0x0100) {
    SimDeviceConfig c;
    c.kernel = kernel;
    c.winUsb = !kernel;
    c.kernelIndex = 3;
    c.revision = revision;
    return SimBus::Get().Plug(c);
  }
  // One request to the firmware; returns its error, 0 on success.
  static DWORD Send(SimFirmware& fw, bool in, uint8_t request, uint16_t value, uint16_t index,
                    uint32_t length, uint8_t* data = nullptr) {
    // Used when the caller passes no data, so length must not exceed 16 in that case.
    uint8_t scratch[16] = {};
    SimControl c;
    c.in = in;
    c.request = request;
    c.value = value;
    c.index = index;
    c.length = length;
    c.data = data ? data : scratch;
    return fw.Control(c);
  }

  std::vector<HANDLE> open_;
};

TEST_F(SimCamera, OpensAreExclusiveAndHandlesAreRealObjects) {
  SimDevice& dev = Plug(false);
  HANDLE h = Open(dev.WinUsbPath());
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD flags = 0;
  // A genuine Windows call, not one from the simulated table: it succeeds only if the handle is a
  // real kernel object.
  EXPECT_TRUE(GetHandleInformation(h, &flags));

  struct Row {
    std::wstring path;
    DWORD error;
  };
  std::wstring upper = dev.WinUsbPath();
  for (wchar_t& ch : upper) ch = towupper(ch);
  const Row rows[] = {
      {dev.WinUsbPath(), ERROR_ACCESS_DENIED},
      {upper, ERROR_ACCESS_DENIED},  // paths match whatever their case
      {dev.WinUsbId(), ERROR_FILE_NOT_FOUND},
      {L"\\\\.\\quillon-3-0a1b", ERROR_FILE_NOT_FOUND},
  };
  // While the first handle is open, its path is refused as busy in either case. The device id is
  // no path, and this device has no kernel name, so those two are not found.
  for (const Row& r : rows) {
    EXPECT_EQ(Open(r.path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), r.error);
  }
  Close(h);
  // Closing the first handle ends the exclusive use.
  EXPECT_NE(Open(upper), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(os().CloseHandle(reinterpret_cast<HANDLE>(0x1234)));
}

TEST_F(SimCamera, UnplugFailsTheOpenHandleAndHidesThePath) {
  SimDevice& dev = Plug(false);
  HANDLE h = Open(dev.WinUsbPath());
  WINUSB_INTERFACE_HANDLE w = nullptr;
  ASSERT_TRUE(os().WinUsb_Initialize(h, &w));
  // The handle stays open across the unplug, as when a cable is pulled during use. dev is read
  // again below, so the object must outlive its removal from the bus.
  SimBus::Get().Unplug(dev);

  uint8_t answer[2];
  ULONG n = 0;
  const WINUSB_SETUP_PACKET selfCheck = {VENDOR_REQUEST_IN, VENREQ_SELFCHECK, 1, 0, 2};
  EXPECT_FALSE(os().WinUsb_ControlTransfer(w, selfCheck, answer, 2, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(Open(dev.WinUsbPath()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // Releasing must still work on a device that is gone, or its handles would stay counted as open.
  EXPECT_TRUE(os().WinUsb_Free(w));
  Close(h);
  EXPECT_EQ(SimBus::Get().OpenHandles(), 0);
  SimDevice& again = Plug(false);
  EXPECT_NE(Open(again.WinUsbPath()), INVALID_HANDLE_VALUE);
}

TEST_F(SimCamera, KernelCallsOnTheOverlappedHandleNeedAnOverlapped) {
  SimDevice& dev = Plug(true);
  HANDLE h = Open(dev.KernelPath());
  uint8_t d[18] = {};
  DWORD n = 0;
  // The handle was opened with FILE_FLAG_OVERLAPPED, so a call without an OVERLAPPED is refused
  // even though it passes a byte count.
  EXPECT_FALSE(os().DeviceIoControl(h, IOCTL_QUILLON_GET_DESCRIPTOR, nullptr, 0, d, 18, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  OVERLAPPED ov = {};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  BOOL ok = os().DeviceIoControl(h, IOCTL_QUILLON_GET_DESCRIPTOR, nullptr, 0, d, 18, nullptr, &ov);
  // Both outcomes are allowed: finished at once, or pending. GetOverlappedResult then waits and
  // delivers the count in either case.
  EXPECT_TRUE(ok || GetLastError() == ERROR_IO_PENDING);
  EXPECT_TRUE(os().GetOverlappedResult(h, &ov, &n, TRUE));
  EXPECT_EQ(n, 18u);
  // A USB device descriptor is 18 bytes long and little-endian: the vendor id is at offset 8 and
  // the device release at 12, which here equals the revision given to Plug.
  EXPECT_EQ(d[8] | d[9] << 8, 0x1618);
  EXPECT_EQ(d[12] | d[13] << 8, 0x0100);

  // A request record of the wrong layout is refused.
  KernelVenReq k = {1, 3, 0, VENREQ_FWVER, 0, 0, 0};
  char text[16];
  // The manual-reset event is still signalled by the first request; clearing it keeps the next
  // wait from ending on that old signal.
  ResetEvent(ov.hEvent);
  // The return value is ignored because the refusal is read from the overlapped result below.
  os().DeviceIoControl(h, IOCTL_QUILLON_VENDOR_REQUEST, &k, sizeof k, text, 16, nullptr, &ov);
  EXPECT_FALSE(os().GetOverlappedResult(h, &ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The event comes from Windows itself, so it is closed directly and not through os().
  CloseHandle(ov.hEvent);
}

TEST_F(SimCamera, FirmwareChecksRequestForms) {
  struct Row {
    const char* name;
    uint16_t revision;
    bool in;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint32_t length;
    DWORD error;
  };
  // Made from the same session number that each device gets below, so the masks on both sides
  // agree.
  const uint16_t mask = SessionMask(0x4321);
  // Revisions sit on either side of each limit: 0x00FF and 0x0100 for register writes, 4 and 5 for
  // sysfini. The masked read sends the mask as its value and the address XORed with it. A known
  // request in the wrong form gives ERROR_INVALID_PARAMETER, an unknown one
  // ERROR_INVALID_FUNCTION.
  const Row rows[] = {
      {"OUT register write from 0x100", 0x0100, false, 0x0B, 1, 2, 0, 0},
      {"IN register write from 0x100", 0x0100, true, 0x0B, 1, 2, 1, ERROR_INVALID_PARAMETER},
      {"IN register write below 0x100", 0x00FF, true, 0x26, 1, 2, 1, 0},
      {"OUT register write below 0x100", 0x00FF, false, 0x26, 1, 2, 0, ERROR_INVALID_PARAMETER},
      {"sysfini IN below 5", 0x0004, true, 0x17, 0, 0, 2, 0},
      {"sysfini OUT below 5", 0x0004, false, 0x17, 0, 0, 0, ERROR_INVALID_PARAMETER},
      {"sysfini OUT from 5", 0x0005, false, 0x17, 0, 0, 0, 0},
      {"register read with the mask", 0x0100, true, 0x0A, mask, 0x0200 ^ mask, 2, 0},
      {"register read without the mask", 0x0100, true, 0x0A, 0, 0x0200, 2, ERROR_INVALID_PARAMETER},
      {"run state with another index", 0x0100, false, 0x01, 1, 0, 0, ERROR_INVALID_PARAMETER},
      {"unknown request", 0x0100, false, 0x77, 0, 0, 0, ERROR_INVALID_FUNCTION},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SimBus::Get().Reset();
    SimDevice& dev = Plug(false, r.revision);
    dev.firmware.session = 0x4321;
    EXPECT_EQ(Send(dev.firmware, r.in, r.request, r.value, r.index, r.length), r.error);
  }
}

TEST_F(SimCamera, FaultsHitTheChosenRequest) {
  SimDevice& dev = Plug(false);
  SimFirmware& fw = dev.firmware;
  // Hits the third request, whatever its number or register, and only once: the fourth succeeds
  // again.
  fw.AddFault({3, -1, -1, ERROR_SEM_TIMEOUT, -1, 1});
  EXPECT_EQ(Send(fw, false, 0x30, 0, 0, 0), 0u);
  EXPECT_EQ(Send(fw, false, 0x30, 0, 0, 0), 0u);
  EXPECT_EQ(Send(fw, false, 0x30, 0, 0, 0), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
  EXPECT_EQ(Send(fw, false, 0x30, 0, 0, 0), 0u);

  // By plain register address, under the session's scramble, every time.
  fw.session = 0x1357;
  const uint16_t m = fw.Mask();
  // The fault names the plain address 0x0200 while the requests carry 0x0200 ^ m; XOR with m a
  // second time restores it. The final -1 keeps the fault in force.
  fw.AddFault({0, 0x0B, 0x0200, ERROR_CRC, -1, -1});
  EXPECT_EQ(Send(fw, false, 0x0B, 5 ^ m, 0x0201 ^ m, 0), 0u);
  EXPECT_EQ(Send(fw, false, 0x0B, 5 ^ m, 0x0200 ^ m, 0), static_cast<DWORD>(ERROR_CRC));
  EXPECT_EQ(Send(fw, false, 0x0B, 5 ^ m, 0x0200 ^ m, 0), static_cast<DWORD>(ERROR_CRC));
  // Only the write to 0x0201 is stored, unscrambled to 5; a write that meets the fault leaves no
  // trace in the registers.
  EXPECT_EQ(fw.regs[SIM_SPACE_FPGA], (std::map<uint16_t, uint16_t>{{0x0201, 5}}));

  // A short answer leaves the rest of the caller's buffer as it was.
  fw.fwVersion = "ABCDEFGH";
  fw.AddFault({0, VENREQ_FWVER, -1, 0, 3, 1});
  uint8_t text[16];
  memset(text, '-', sizeof text);
  SimControl c;
  c.in = true;
  c.request = VENREQ_FWVER;
  c.data = text;
  c.length = 16;
  // A short answer still counts as success, so only transferred tells how many bytes are valid.
  EXPECT_EQ(fw.Control(c), 0u);
  EXPECT_EQ(c.transferred, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 5), "ABC--");
}

TEST_F(SimCamera, EnumerationSeesBothPaths) {
  SimDevice& usb = Plug(false);
  Plug(true);
  const GUID guid = {0x05476310, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  HDEVINFO set = os().SetupDiGetClassDevsW(&guid, nullptr, nullptr,
                                           DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  SP_DEVICE_INTERFACE_DATA data = {};
  data.cbSize = sizeof data;
  ASSERT_TRUE(os().SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data));
  // The kernel device does not appear among the interfaces, so index 1 already ends the list.
  EXPECT_FALSE(os().SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 1, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));

  DWORD need = 0;
  // The usual first call, with no buffer: it fails on purpose and reports the size needed.
  EXPECT_FALSE(os().SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &need, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> block(1028);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(block.data());
  detail->cbSize = 8;  // the size of the whole structure, not of its padding
  EXPECT_FALSE(os().SetupDiGetDeviceInterfaceDetailW(set, &data, detail, 1028, &need, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  // Four bytes of DWORD plus one two-byte WCHAR, as setupapi packs the structure in 32-bit builds;
  // a 64-bit build would give 8.
  EXPECT_EQ(detail->cbSize, 6u);
  ASSERT_TRUE(os().SetupDiGetDeviceInterfaceDetailW(set, &data, detail, 1028, &need, nullptr));
  EXPECT_EQ(std::wstring(detail->DevicePath), usb.WinUsbPath());
  EXPECT_TRUE(os().SetupDiDestroyDeviceInfoList(set));

  wchar_t names[4096];
  const DWORD n = os().QueryDosDeviceW(nullptr, names, 4096);
  ASSERT_GT(n, 0u);
  std::vector<std::wstring> list;
  for (const wchar_t* p = names; *p; p += wcslen(p) + 1) list.push_back(p);
  EXPECT_NE(std::find(list.begin(), list.end(), L"quillon-3-0a1b"), list.end());
}

}  // namespace

namespace {

class SimStream : public SimCamera {
 protected:
  // One overlapped read of the bulk pipe; the bytes, or -error.
  long Read(WINUSB_INTERFACE_HANDLE w, uint32_t length, DWORD waitMs = 2000) {
    std::vector<uint8_t> buffer(length);
    OVERLAPPED ov = {};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL ok = os().WinUsb_ReadPipe(w, 0x81, buffer.data(), length, nullptr, &ov);
    long result;
    // Any error but ERROR_IO_PENDING means that no transfer was started, so there is nothing to
    // wait for. Errors come back negative, which keeps them apart from 0, an empty transfer.
    if (!ok && GetLastError() != ERROR_IO_PENDING) {
      result = -static_cast<long>(GetLastError());
    } else {
      WaitForSingleObject(ov.hEvent, waitMs);
      DWORD n = 0;
      // Waiting with TRUE matters because buffer and ov are locals: the function must not return
      // while a transfer may still write to them.
      result = os().WinUsb_GetOverlappedResult(w, &ov, &n, TRUE) ? static_cast<long>(n)
                                                                 : -static_cast<long>(GetLastError());
    }
    CloseHandle(ov.hEvent);
    return result;
  }
};

TEST_F(SimStream, FramesEndInAShortOrEmptyTransfer) {
  struct Row {
    const char* name;
    SimFrameFormat format;
    std::vector<long> reads;  // of 1024 bytes each
  };
  // With 512-byte packets, 64 * 32 = 2048 bytes fill whole packets and need an empty transfer to
  // mark the end. 50 * 30 = 1500 leaves 1024 + 476. 16 * 48 * 2 + 4 = 1540 leaves 1024 + 516,
  // where 516 is one packet and 4 bytes. The closing 1024 shows that the next frame starts in a
  // read of its own.
  const Row rows[] = {
      {"whole packets: an empty end", {64, 32, 1, 0}, {1024, 1024, 0, 1024}},
      {"a short end", {50, 30, 1, 0}, {1024, 476, 1024}},
      {"16-bit samples", {16, 48, 2, 4}, {1024, 516, 1024}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SimBus::Get().Reset();
    SimDevice& dev = Plug(false);
    dev.bulk.Configure(r.format);
    dev.bulk.SetStreaming(true);
    HANDLE h = Open(dev.WinUsbPath());
    WINUSB_INTERFACE_HANDLE w = nullptr;
    ASSERT_TRUE(os().WinUsb_Initialize(h, &w));
    std::vector<long> got;
    for (size_t i = 0; i < r.reads.size(); ++i) got.push_back(Read(w, 1024));
    EXPECT_EQ(got, r.reads);
    os().WinUsb_Free(w);
  }
}

TEST_F(SimStream, AbortEndsWaitingReadsAndRawIoWantsWholePackets) {
  SimDevice& dev = Plug(false);
  HANDLE h = Open(dev.WinUsbPath());
  WINUSB_INTERFACE_HANDLE w = nullptr;
  ASSERT_TRUE(os().WinUsb_Initialize(h, &w));

  // Not streaming: the read waits until the pipe is aborted.
  std::vector<uint8_t> buffer(1024);
  OVERLAPPED ov = {};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(os().WinUsb_ReadPipe(w, 0x81, buffer.data(), 1024, nullptr, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  // The timeout is the expected result: the read is still waiting after 50 ms.
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(dev.bulk.Pending(), 1);
  EXPECT_TRUE(os().WinUsb_AbortPipe(w, 0x81));
  DWORD n = 0;
  // The aborted read still has to be collected, after which no transfer refers to buffer or ov and
  // both can be used again.
  EXPECT_FALSE(os().WinUsb_GetOverlappedResult(w, &ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(dev.bulk.Pending(), 0);

  UCHAR on = 1;
  ASSERT_TRUE(os().WinUsb_SetPipePolicy(w, 0x81, 7, 1, &on));
  // 1000 is 512 + 488, not whole packets, so with the policy on the read is refused at once and
  // never becomes pending.
  EXPECT_FALSE(os().WinUsb_ReadPipe(w, 0x81, buffer.data(), 1000, nullptr, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(ov.hEvent);
  os().WinUsb_Free(w);
}

}  // namespace
