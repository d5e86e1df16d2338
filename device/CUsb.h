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
#include "platform/ThreadAnnotations.h"

class Implcfg;
struct GrabContext;

constexpr uint32_t USB_MAX_READS = 26;
constexpr uint32_t USB_BUFFER_ALIGN = 256;
constexpr DWORD SELFCHECK_TIMEOUT_MS = 2000;
constexpr DWORD SELFCHECK_POLL_MS = 200;
constexpr uint32_t SELFCHECK_MAX_ANSWER = 4;
constexpr uint32_t LEVEL_RANGE_PAIRS = 17;

// Low 16 bits of the first output of a fresh MT19937 seeded from the
// system time.
uint16_t TimeSeededWord();

// The camera object's event wrapper; its result is handed back to callers.
using UsbEventCallback = HRESULT (*)(uint32_t code, void* context);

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

  // The overridable operations, in their fixed order after the destructor.
  // Defaults: E_NOTIMPL for what a model lacks, nothing, or a constant.
  virtual void CloseUSB();                                   // 1
  virtual HRESULT bSysInit(uint8_t state);                   // 2: 0 stop, 1 run, 3 started
  virtual HRESULT bTrigger(uint16_t count);                  // 3: hardware trigger
  virtual void OnTriggerMode();                              // 4: trigger mode changed
  virtual void OnNotify(int32_t code);                       // 5: -3 link lost
  virtual HRESULT GetTemperature(int16_t* tenths);           // 6
  virtual HRESULT Reserved7();                               // 7
  virtual uint8_t GetAuxByte();                              // 8: auxByte
  virtual uint32_t GetGrabRetry();                           // 9: retries per frame
  virtual void OnStart();                                    // 10: camera started
  virtual void AlignRoi(RECT* out, const RECT& in);          // 11: ROI the sensor takes
  virtual void OnRoiChange();                                // 12
  virtual HRESULT IspEnWB(bool on);                          // 13
  virtual HRESULT IspEnBB(bool on);                          // 14: logged only
  virtual HRESULT IspSetWB(const int32_t gains[3]);          // 15: 256 = 1
  virtual HRESULT IspSetBB(const uint16_t offsets[3]);       // 16: logged only
  virtual HRESULT IspEnMatrix(bool on);                      // 17
  virtual HRESULT IspSetMatrix(const double m[9]);           // 18: row-major
  virtual HRESULT IspSetAWBRect(int32_t x, int32_t width, int32_t y, int32_t height);  // 19
  virtual HRESULT IspSetAERect(int32_t x, int32_t width, int32_t y, int32_t height);   // 20
  virtual HRESULT IspSetABBRect(int32_t x, int32_t width, int32_t y, int32_t height);  // 21: logged only
  virtual HRESULT IspSetGamma(const uint16_t* table, uint32_t depth);  // 22: 2^depth entries
  virtual bool bIspHasAbbRect();                             // 23
  virtual bool bIspNoGammaTable();                           // 24
  virtual HRESULT DdrFlush();                                // 25: frame memory
  virtual HRESULT DdrRealtime(bool on);                      // 26
  virtual int32_t GetResFrameRate(uint32_t resolution);      // 27: nominal frames per second
  virtual int32_t GetPreciseFrameRateMax();                  // 28
  virtual int32_t GetPreciseFrameRateMin();                  // 29
  virtual HRESULT SetBandwidth(uint8_t percent, uint8_t flag);  // 30: 1..100
  virtual HRESULT GetFpgaVersion(uint16_t* version);         // 31
  virtual int32_t ReadLatchedWord();                         // 32: -1 on failure
  // 33, 34, 48, 49 and 63 belong to the bulk and configuration-area code.
  virtual uint8_t EepromWriteReq();                          // 33
  virtual uint8_t EepromReadReq();                           // 34
  virtual HRESULT ST4PlusGuide(uint32_t direction, uint32_t ms);  // 35: guide pulse
  virtual HRESULT SetFocusPos(int32_t position);             // 36
  virtual HRESULT SetAfZone(int32_t zone);                   // 37
  virtual HRESULT GetFocusPos(int32_t* position);            // 38
  virtual HRESULT GetAfZone(int32_t* zone);                  // 39
  virtual HRESULT GetAfValue(int32_t* value);                // 40
  virtual HRESULT SetAfMode(int32_t mode);                   // 41
  virtual HRESULT GetAfMode(int32_t* mode);                  // 42
  virtual uint16_t CheckFocusPos();                          // 43
  virtual bool bHasReload();                                 // 44
  virtual bool bHasSequencer();                              // 45
  virtual bool bHasExtraFeature();                           // 46
  virtual HRESULT Reload(int32_t value);                     // 47: trigger-mode reload
  virtual HRESULT VenBlockWrite(const void* data, uint32_t length);  // 48: bytes or failure
  virtual HRESULT VenBlockRead(void* data, uint32_t length);         // 49: bytes or failure
  virtual HRESULT SetSequencerOnOff(bool on);                // 50
  virtual HRESULT SetSequencerNumber(uint32_t n);            // 51: n >= 1 entries
  virtual HRESULT SetSequencerExpoTime(uint32_t index, uint32_t us);     // 52
  virtual HRESULT SetSequencerExpoGain(uint32_t index, uint32_t gain);   // 53
  virtual HRESULT GetSequencerNumber(uint16_t* n);           // 54
  virtual HRESULT GetSequencerOnOff(uint8_t* on);            // 55
  virtual bool bIspHasUsm();                                 // 56
  virtual bool bIspHasDenoise();                             // 57
  virtual HRESULT IspSetDenoise(uint8_t level);              // 58
  virtual bool bHasAePercent();                              // 59
  virtual HRESULT SetAePercent(uint8_t percent);             // 60
  virtual int32_t GetLevelRangeAlign();                      // 61
  virtual HRESULT IspSetUsm(int32_t strength, int32_t radius, int32_t threshold);  // 62
  virtual bool OnGrabPacket(GrabContext* context, uint32_t buffer, void* extra);   // 63
  virtual HRESULT GetOptionId57(int32_t* value);             // 64
  virtual HRESULT SetGlobalResetMode(int32_t mode);          // 65
  virtual HRESULT GetGlobalResetMode(int32_t* mode);         // 66
  virtual HRESULT GetHeartbeat(int32_t* ms);                 // 67
  virtual HRESULT SetHeartbeat(uint16_t ms);                 // 68: 0 off
  virtual HRESULT GetEventHardware(uint16_t type);           // 69: 1 set, 0 clear, or failure
  virtual HRESULT SetEventHardware(uint16_t type, uint32_t value);  // 70
  virtual void bSysFini();                                   // 71
  virtual HRESULT bSelfCheck();                              // 72: session hand-over
  virtual HRESULT Reserved73();                              // 73
  virtual HRESULT Reserved74();                              // 74
  virtual HRESULT SetSensorRoi(const RECT& roi);             // 75: the model's window writes
  virtual void GetDefLevelRange(uint16_t addresses[LEVEL_RANGE_PAIRS]);  // 76
  virtual void AdjustLevelRangeRoi(const RECT& roi, uint32_t words[2]);  // 77

  // On-camera ISP registers without a slot of their own.
  HRESULT IspEn();
  HRESULT IspEnGamma();
  HRESULT IspSetBayer(int32_t pattern);
  HRESULT IspSetDebayer(int32_t setting);

  // ROI hand-over. The camera object writes requestedRoi and roiPending
  // under the mutex; these copy them under it and send nothing while
  // holding it.
  void GetRoi(RECT* out);
  // False, with the last taken and aligned ROIs, unless force is set or
  // a ROI is pending; then the requested ROI is taken (aligned untouched).
  bool TakeRoi(RECT* taken, RECT* aligned, bool force);
  void ApplyRoi(uint32_t width, uint32_t height);
  HRESULT bWriteRoi(const RECT& roi);
  HRESULT bWriteLevelRange();

  // Shared bodies the model overrides call.
  // Sensor temperature in tenths of a degree from two register writes and
  // two register reads.
  HRESULT ReadSensorTemp(int16_t* tenths, uint16_t firstAddress, uint16_t firstValue,
                         uint16_t secondAddress, uint16_t secondValue, uint16_t lowAddress,
                         uint16_t highAddress);
  HRESULT bReadFpgaVersion(uint16_t* version);
  // The ST4 port's state: 1 while a guide pulse runs, else 0.
  uint32_t St4State();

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
  // Sony sensor status poll of one sensor register (plain request 0x27):
  // the register's value byte and the status byte (8 = success).
  HRESULT bReadSonyI2C(uint16_t reg, uint8_t* value, uint8_t* status);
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
  // One write to an OUT pipe: bytes written, or a failure HRESULT.
  int32_t WritePipe(uint8_t pipe, const void* buffer, uint32_t length);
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
  // The model has every bit of flags; false without a descriptor.
  bool HasCaps(ModelFlags flags) const {
    return descriptor && (descriptor->flags & flags) == flags;
  }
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
  // Sends the self-check with the session word until ready takes the
  // answer (at most SELFCHECK_MAX_ANSWER bytes) or 2000 ms have passed.
  HRESULT SelfCheckPoll(uint16_t wIndex, uint32_t length,
                        bool (*ready)(const uint8_t* answer, uint32_t got));
  int32_t VenData(bool in, uint8_t request, uint16_t wValue, void* data, uint32_t length);
  int32_t ReadPipeKernel(uint8_t endpoint, void* buffer, uint32_t length, HANDLE stop);
  int32_t ReadPipeWinUsb(uint8_t endpoint, void* buffer, uint32_t length, HANDLE stop);
  struct GrabCall;
  HRESULT WriteIspRect(uint16_t base, const uint16_t window[4]);
  // Walks a table; send writes one entry.
  template <typename Send>
  HRESULT WalkTable(const RegPair* table, uint32_t words, Send send);

 public:
  // State read and written by the camera object, the pipeline helper and
  // the model classes.
  // Guards the ROI hand-over fields below (roiPending, requestedRoi,
  // takenRoi, alignedRoi) and nothing else. Held only to copy them: no
  // request goes to the camera and no other lock is taken while it is held.
  std::mutex mutex;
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
  uint8_t ddrRealtime = 0;
  uint8_t linkRecoverEnabled = 0;
  uint32_t lastRecoverTick = 0;
  HRESULT hrUsb = E_UNEXPECTED;
  uint16_t sessionWord = 0;
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint16_t revision = 0;
  // Frame-read counters: written by the grab thread's reads only (cleared
  // by close after it has ended), read without a lock.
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
  uint8_t roiPending NEBRYX_GUARDED_BY(mutex) = 0;
  RECT requestedRoi NEBRYX_GUARDED_BY(mutex) = {};
  RECT takenRoi NEBRYX_GUARDED_BY(mutex) = {};
  RECT alignedRoi NEBRYX_GUARDED_BY(mutex) = {};
  int32_t nopackettimeout = 0;
  int32_t reopenBudget;
  uint8_t auxByte = 0;
  uint8_t ispVersion = 0;
  uint8_t binning = 1;
  UsbEventCallback eventCallback = nullptr;
  void* eventContext = nullptr;
};

template <typename Send>
inline HRESULT CUsb::WalkTable(const RegPair* table, uint32_t words, Send send) {
  const uint32_t pairs = words / 2;
  if (pairs && !table) return E_POINTER;
  for (uint32_t i = 0; i < pairs; ++i) {
    if (table[i].address == REGPAIR_SLEEP) {
      Sleep(table[i].value);
      continue;
    }
    const HRESULT hr = send(table[i]);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}
