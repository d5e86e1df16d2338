// The per-camera USB transport, base of every camera model class: device
// and WinUSB handles, bulk transfer buffers and their events, the device's
// identity and the per-open session word that keys register requests.
//
// Threads: the transport has none. Open and close run on the thread that
// starts or stops the camera; requests may come from the caller's, grab and
// event threads at once (each request is complete in itself). The mutex
// guards only the ROI fields.
#pragma once
#include <windows.h>

#include <winusb.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/ModelDescriptor.h"
#include "device/UsbProtocol.h"

class Implcfg;

constexpr uint32_t USB_MAX_READS = 26;
constexpr uint32_t USB_BUFFER_ALIGN = 256;
constexpr DWORD SELFCHECK_TIMEOUT_MS = 2000;
constexpr DWORD SELFCHECK_POLL_MS = 200;

using UsbEventCallback = void (*)(uint32_t code, void* context);

// One call of UsbGrabFrame, as OnGrabPacket and Calc2630 see it.
struct GrabContext {
  uint8_t* frame;
  uint32_t kind;        // block mode: GRAB_KIND_* bits; 0 outside it
  volatile LONG done;   // blocks accepted so far
  uint32_t count;       // blocks that make the frame
  uint32_t total;       // frame bytes expected
  uint32_t offset;      // bytes placed so far (block mode)
  uint32_t blockSize;   // bytes requested by each read
  uint32_t remainder;   // expected length of the last data block
  uint32_t* transferred;  // bytes transferred, per transfer buffer
};

constexpr uint32_t GRAB_KIND_MULTIPLE = 1;
constexpr uint32_t GRAB_KIND_REMAINDER_4000 = 2;
constexpr uint32_t GRAB_KIND_OTHER = 4;
constexpr uint32_t GRAB_KIND_SHORT_ACCEPTED = 8;

// Results of UsbGrabFrame.
constexpr int GRAB_FRAME = 1;
constexpr int GRAB_NONE = 0;
constexpr int GRAB_FAILED = -1;
constexpr int GRAB_LINK_LOST = -2;
constexpr int GRAB_LINK_BACK = -3;
constexpr int GRAB_NO_PACKET = -5;

// Sizes of the camera's stores.
constexpr uint32_t EEPROM_IMAGE_MAX = 0x20000;
constexpr uint32_t EEPROM_CHUNK = 4096;
constexpr uint32_t EEPROM_HEADER = 32;
constexpr uint32_t NAME_BLOCK_SIZE = 192;
constexpr uint32_t NAME_TEXT_MAX = NAME_BLOCK_SIZE - 8 - 1;
constexpr uint32_t NAME_READ_SIZE = 64;

class CUsb {
 public:
  CUsb(uint8_t* resolutionIndex, uint32_t blockSize, uint8_t endpoint,
       const ModelDescriptor* descriptor, Implcfg* settings, const wchar_t* deviceId,
       uint32_t reads, uint8_t blockMode);
  virtual ~CUsb();
  CUsb(const CUsb&) = delete;
  CUsb& operator=(const CUsb&) = delete;

  // Overridable operations; the model families add the rest of the set.
  virtual void CloseUSB();
  virtual HRESULT bSysInit(uint8_t state);
  virtual void bSysFini();
  virtual HRESULT bSelfCheck();
  virtual int GetGrabRetry();
  virtual uint8_t EepromWriteReq();
  virtual uint8_t EepromReadReq();
  // Bytes transferred, or a failure HRESULT.
  virtual int32_t VenBlockWrite(const void* data, uint32_t length);
  virtual int32_t VenBlockRead(void* data, uint32_t length);
  virtual bool OnGrabPacket(GrabContext* context, uint32_t buffer, void* extra);

  // Open and close.
  HRESULT bOpenUSB(bool sysInit, bool setInterface);
  HRESULT OpenInternalHandle();
  void PostOpenHandle();
  void CloseInternalHandle();
  // "\\?\usb#vid_XXXX&pid_YYYY..." in either case; true only with both ids
  // read and non-zero.
  static bool ParseUsbPath(const wchar_t* path, uint16_t* vid, uint16_t* pid);

  // Vendor requests.
  HRESULT VenReq(const VenReqSetup& setup, void* buffer, uint32_t length, uint32_t* transferred);
  HRESULT VenCmd(uint8_t bRequest, uint16_t wIndex, uint16_t wValue);
  HRESULT VenRegWrite(uint8_t bRequest, uint16_t wIndex, uint16_t wValue);

  // Register access; addresses and values are plain, the builders scramble.
  HRESULT bReadReg(uint16_t address, uint16_t* value);
  HRESULT bWriteReg(uint16_t address, uint16_t value);
  HRESULT bWriteBitDepthReg(uint16_t value);
  HRESULT bWriteRegTable(const RegPair* table, uint32_t words);
  HRESULT bWriteSensorTable(const RegPair* table, uint32_t words);
  HRESULT bWriteSensor8Table(const RegPair* table, uint32_t words);
  HRESULT bWriteDualReg(uint16_t reg, uint16_t value);
  HRESULT bWriteDualTable(const RegPair* table, uint32_t words);
  // The CMOS family passes its sensor request codes.
  HRESULT bWriteCmosReg(uint8_t request, uint16_t address, uint16_t value);
  HRESULT bWriteCmosTable(uint8_t request, const RegPair* table, uint32_t words);
  HRESULT bGetCmosReg(uint8_t request, uint16_t address, uint16_t* value);
  // CCD register r (12 bits) = v (28 bits).
  HRESULT bWriteCcdReg(uint16_t reg, uint32_t value);
  HRESULT bWriteRegBulk(uint32_t byteLength, const RegPair* pairs);
  HRESULT bReadFPGA(uint16_t reg, uint16_t* value);
  // 16 bytes, terminated only when the camera sends fewer.
  HRESULT GetFwVersion(char version[16]);
  HRESULT GetHwVersion(char version[16]);
  HRESULT DeviceReset();
  void ResetPort();

  // Bulk reading. Reads one frame into frame: GRAB_FRAME, GRAB_NONE or a
  // negative GRAB_* result. Returns only when none of its reads is in flight.
  int UsbGrabFrame(uint8_t* frame, HANDLE cancel, uint32_t blockSize, uint32_t total,
                   DWORD timeoutMs, uint32_t blockCount, void* extra);
  void Calc2630(GrabContext* context);
  // One read of another IN pipe: bytes read, or a failure HRESULT.
  int32_t ReadPipe(uint8_t endpoint, void* buffer, uint32_t length, HANDLE stop);
  HRESULT AbortPipe();
  void ResetPipe();
  bool CheckUsbLink(DWORD error);
  bool RecoverUsbLink(DWORD error);

  // EEPROM and configuration area. Counts, or a failure HRESULT where the
  // result is int32_t.
  uint32_t bEEPROMRead(void* buffer, uint32_t size, uint32_t address);
  uint32_t EEPROMReadImage(uint8_t* buffer);
  int32_t ReadCfgArea(uint16_t address, void* buffer, uint32_t length);
  int32_t WriteCfgArea(uint16_t address, const void* buffer, uint32_t length);
  int32_t WriteName(const char* text);
  HRESULT ReadName(char name[NAME_READ_SIZE]);

  bool IsOpen() const { return deviceHandle != INVALID_HANDLE_VALUE; }
  uint16_t SessionWord() const { return sessionWord; }
  uint16_t Mask() const;
  HANDLE DeviceHandle() const { return deviceHandle; }
  WINUSB_INTERFACE_HANDLE WinUsbHandle() const { return winUsbHandle; }
  const uint8_t* Buffer(uint32_t i) const { return buffers[i].get(); }
  HANDLE Event(uint32_t i) const { return events[i].get(); }
  HANDLE EventPipeEvent() const { return eventPipeEvent.get(); }

 protected:
  struct AlignedFree {
    void operator()(uint8_t* p) const;
  };
  struct EventClose {
    void operator()(HANDLE h) const;
  };
  using TransferBuffer = std::unique_ptr<uint8_t, AlignedFree>;
  using OwnedEvent = std::unique_ptr<void, EventClose>;

  HRESULT OpenWinUsbPath();
  HRESULT OpenKernelPath();
  HRESULT CreateTransferObjects();
  void FreeTransferObjects();
  HRESULT SetInterface();
  // One I/O control call on the kernel-driver handle; 0 or the Win32 error.
  DWORD KernelIoctl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                    DWORD* returned);
  HRESULT VenVersion(uint8_t request, char version[16]);
  int32_t VenData(bool in, uint8_t request, uint16_t wValue, void* data, uint32_t length);
  int32_t ReadPipeKernel(uint8_t endpoint, void* buffer, uint32_t length, HANDLE stop);
  int32_t ReadPipeWinUsb(uint8_t endpoint, void* buffer, uint32_t length, HANDLE stop);
  struct GrabCall;
  // Walks a table; send writes one entry.
  template <typename Send>
  HRESULT WalkTable(const RegPair* table, uint32_t words, Send send);

 public:
  // State read and written by the camera object, the pipeline helper and
  // the model classes.
  std::mutex mutex;  // ROI fields only
  const ModelDescriptor* descriptor;
  uint32_t blockSize;
  uint32_t reads;
  uint8_t endpoint;
  uint8_t blockMode;
  uint8_t* resolutionIndex;
  Implcfg* settings;
  wchar_t deviceId[MAX_PATH] = {};
  uint8_t linkLost = 0;
  uint8_t triggerMode = 0;
  uint8_t triggerSubMode = 0;
  uint8_t linkRecoverEnabled = 0;
  uint32_t lastRecoverTick = 0;
  HRESULT hrUsb = E_UNEXPECTED;
  uint16_t sessionWord = 0;
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint16_t revision = 0;
  uint32_t retryCount = 0;
  uint32_t packetCount = 0;
  uint32_t badPacketCount = 0;
  uint8_t kernelDriver = 1;

 protected:
  HANDLE deviceHandle = INVALID_HANDLE_VALUE;
  WINUSB_INTERFACE_HANDLE winUsbHandle = nullptr;
  TransferBuffer buffers[USB_MAX_READS];
  OwnedEvent eventPipeEvent;
  OwnedEvent events[USB_MAX_READS];

 public:
  uint8_t roiPending = 0;
  RECT requestedRoi = {};
  RECT takenRoi = {};
  RECT alignedRoi = {};
  int32_t nopackettimeout = 0;
  int32_t reopenBudget;
  uint8_t auxByte = 0;
  uint8_t ispVersion = 0;
  uint8_t binning = 1;
  UsbEventCallback eventCallback = nullptr;
  void* eventContext = nullptr;
};
