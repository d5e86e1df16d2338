// What every Sony-sensor model behind the camera FPGA shares: the object's
// construction, the speed and depth rules (each line-length change is
// followed by the forced exposure), exposure and gain through the model's
// laws, the frame read, the factory preset, the still exposure and the
// readiness polls.
//
// Model derives from SonyCmosModel<Model> and gives, as public members:
//   constants kResolutions, kHelperValues, kFrameBufferSize, kBlockSize,
//   kStartLineLength, kBayerIndex, kDefectListCount, kRereadsStills;
//   HRESULT SetShutter(uint32_t microseconds), HRESULT SetLineLength(uint16_t
//   speed), HRESULT WriteGain(uint16_t percent), uint32_t TrailerBytes(),
//   uint32_t GrabBlockSize(int32_t width).
//
// Threads: setters on the caller's thread, auto exposure and the frame read
// on the grab thread. Multi-request register sequences (hold brackets, line
// length, FPGA window) run under the helper's expoMutex; it is never held
// across ExpoProcTime, ExpoProcGain or PLHlperSetFrameRate (they take it),
// a frame read or a callback.
#pragma once
#include <windows.h>

#include <mutex>

#include "core/LogFlags.h"
#include "platform/ThreadAnnotations.h"
#include "core/TraceLog.h"
#include "device/CSonyCmos.h"
#include "device/FactoryPreset.h"
#include "device/PLHlper.h"
#include "device/RegTable.h"
#include "device/UsbProtocol.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PresetRecord.h"

// One bulk frame read: where to, how much and how long to wait.
struct FrameRead {
  uint8_t* buffer;
  HANDLE cancel;
  uint32_t blockSize;
  uint32_t total;   // bytes, trailer included
  DWORD timeoutMs;  // INFINITE in trigger mode
};

// Readiness polls: 30 ms apart, given up after 2 s with this error.
constexpr DWORD SONY_POLL_MS = 30;
constexpr DWORD SONY_READY_LIMIT_MS = 2000;
constexpr HRESULT SONY_NOT_READY = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);  // 0x8007001F
// The FPGA's ready word and the status byte of a good sensor status answer.
constexpr uint16_t REG_READY_WORD = 0xFFFF;
constexpr uint16_t READY_WORD = 0x1200;
constexpr uint8_t SONY_I2C_OK = 8;
constexpr uint16_t REG_SENSOR_MODE = 0x2000;

// Frame length and shutter of one exposure.
struct ShutterTiming {
  uint32_t frameLength;
  uint32_t shutter;
};

// Lines n (at least 1) against base B: below B - below the frame stays B
// and the shutter is B - n, else the shutter is the margin and the frame
// n + margin, at most maxFrame.
constexpr ShutterTiming ShutterFor(uint32_t lines, uint32_t base, uint32_t below,
                                   uint32_t margin, uint32_t maxFrame) {
  if (lines < 1) lines = 1;
  if (lines < base - below) return {base, base - lines};
  const uint64_t frame = uint64_t(lines) + margin;
  return {frame > maxFrame ? maxFrame : static_cast<uint32_t>(frame), margin};
}

template <class Model>
class SonyCmosModel : public CSonyCmos, public PLHlper<Model> {
 public:
  SonyCmosModel(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d)
      : CSonyCmos(nullptr, Model::kBlockSize, 1, d, settings, deviceId, 4, 0),
        PLHlper<Model>(ModelHelperConstants<Model>(d, settings), Model::kHelperValues) {
    // One resolution byte for the transport and the helper.
    CUsb::resolutionIndex = &Helper().resolutionIndex;
    latchMode = 0;
  }
  // The helper part ends first; the transport closes while the family's
  // overrides are still in place.
  ~SonyCmosModel() override {
    Helper().ReleaseHelper();
    CloseUSB();
  }

  // The depth register's value for a depth switch; a model may write
  // whether high depth is active instead.
  bool DepthFlag(bool on) const { return on; }

  PLHlperBase& Helper() { return *this; }
  const PLHlperBase& Helper() const { return *this; }
  uint8_t Index() const { return Helper().resolutionIndex; }
  bool Usb3() const { return (CUsb::descriptor->flags & CAP_USB3) != 0; }

  // Transport slot 31: the FPGA's version register.
  HRESULT GetFpgaVersion(uint16_t* version) override { return bReadFpgaVersion(version); }

  HRESULT PLHlperSetSkip(bool) override { return S_OK; }

  HRESULT PLHlperSetFrameRate(uint16_t level, bool force) override {
    return this->ApplySpeed(level, force, [&](uint16_t l) { Self().SetLineLength(l); });
  }

  // The line length depends on the depth, so the speed is applied again.
  void PLHlperSetHighDepth(bool on) override {
    if (!IsOpen()) return;
    bWriteBitDepthReg(Self().DepthFlag(on) ? 1 : 0);
    PLHlperSetFrameRate(Helper().speed, true);
  }

  HRESULT PLHlperSetExpoTime(uint32_t t) override {
    return this->TracedExpoTime(t, [&] { return Self().SetShutter(t); });
  }
  HRESULT PLHlperSetExpoGain(uint16_t g) override {
    return this->TracedExpoGain(g, [&] { return Self().WriteGain(g); });
  }

  void PLHlperDefaultPreset(PresetRecord* r) override {
    FillFactoryPreset(r, CUsb::descriptor->flags, Helper().expoDefault, Model::kHelperValues.speed);
  }

  // The read of one whole frame of the given size and pixel format.
  FrameRead PlanFrameRead(uint8_t* buffer, HANDLE cancel, int32_t width, int32_t height,
                          uint8_t pixelFormat) {
    const uint32_t bytes = PixelFormatBytes(pixelFormat);
    const uint32_t total = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * bytes +
                           Self().TrailerBytes();
    const DWORD timeout =
        this->PLHlperIsTriggerMode() ? INFINITE : Helper().expoMax / 1000 + 3000;
    return {buffer, cancel, Self().GrabBlockSize(width), total, timeout};
  }

  // Models that re-read stills drop the first still frame after a switch.
  int PLHlperGrabFrame(FrontBufferNode* frame, int32_t width, int32_t height, const RECT*,
                       HANDLE cancel, int video) override {
    if (!frame || !frame->data || width <= 0 || height <= 0) return GRAB_FAILED;
    const FrameRead read = PlanFrameRead(frame->data, cancel, width, height, frame->pixelFormat);
    if (read.total > Helper().stillBufferSize) return GRAB_FAILED;
    const int result = ReadFrame(read);
    if (!Model::kRereadsStills || video || result != GRAB_FRAME) return result;
    return ReadFrame(read);
  }

  // The exposure a still switch programs once: the context's, on the
  // flicker grid, or the shortest without a context.
  uint32_t StillExposure() const {
    const PLHlperBase& h = Helper();
    const PlContextBase* ctx = h.Context();
    return ctx ? PL_RoundExpoTime(ctx, ctx->params.expoTime) : h.expoMin;
  }

  // SetLineLength and SetShutter as one sequence each, as the still switch
  // programs them.
  void StillTiming(uint16_t level, uint32_t t) {
    PLHlperBase& h = Helper();
    {
      std::lock_guard<std::mutex> lock(h.expoMutex);
      Self().SetLineLength(level);
    }
    Sleep(5);
    std::lock_guard<std::mutex> lock(h.expoMutex);
    Self().SetShutter(t);
  }

  HRESULT SensorWrite(uint16_t reg, uint16_t value) {
    const uint16_t m = Mask();
    return VenRegWrite(VENREQ_SENSOR_WRITE, reg ^ m, value ^ m);
  }
  // Bank sensor register: FPGA page 0x1000 + high address byte.
  HRESULT BankWrite(uint16_t reg, uint8_t value) {
    return bWriteReg(static_cast<uint16_t>(0x1000 | reg >> 8),
                     static_cast<uint16_t>((reg & 0xFF) << 8 | value));
  }

  // Polls the sensor's status of reg until its value byte is expected.
  HRESULT WaitSensorReady(uint16_t reg, uint8_t expected) {
    const DWORD start = GetTickCount();
    for (;;) {
      uint8_t value = 0, status = 0;
      if (SUCCEEDED(bReadSonyI2C(reg, &value, &status))) {
        if (status != SONY_I2C_OK && LogErrorOn())
          LogMessage("%s: err, 0x%02x", "bReadSonyI2C", unsigned(value));
        if (value == expected) return S_OK;
      }
      if (GetTickCount() - start > SONY_READY_LIMIT_MS) return SONY_NOT_READY;
      Sleep(SONY_POLL_MS);
    }
  }

  // Opens the device and waits for the FPGA's ready word; with "updatefw"
  // in the settings the first read ends the wait.
  HRESULT OpenWhenReady() {
    HRESULT hr = bOpenUSB(true, false);
    if (FAILED(hr)) return hr;
    const bool updating = Helper().settings && Helper().settings->updateFirmware;
    const DWORD start = GetTickCount();
    for (;;) {
      uint16_t word = 0;
      hr = bReadReg(REG_READY_WORD, &word);
      if (updating || (SUCCEEDED(hr) && word == READY_WORD)) return S_OK;
      if (GetTickCount() - start > SONY_READY_LIMIT_MS) return SONY_NOT_READY;
      Sleep(SONY_POLL_MS);
    }
  }

  uint32_t lineLength NEBRYX_GUARDED_BY(PLHlperBase::expoMutex) = Model::kStartLineLength;

 protected:
  Model& Self() { return static_cast<Model&>(*this); }

 private:
  // GRAB_FRAME, GRAB_NONE or a negative GRAB_* result.
  int ReadFrame(const FrameRead& r) {
    return UsbGrabFrame(r.buffer, r.cancel, r.blockSize, r.total, r.timeoutMs, 0, nullptr);
  }
};
