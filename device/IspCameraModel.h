// What the on-camera-ISP models share over the Sony-sensor family: the
// open with its identity wait and the ISP and FPGA versions, the frame
// read with its trailer, the shutter rule with a 32-bit frame length, the
// FPGA version slot and the ISP's unsharp mask.
//
// Model derives from IspCameraModel<Model> and gives, besides what
// SonyCmosModel asks: kTrailer (TrailerForm), kHardwareRoi, kHasFpgaVersion
// and IsIdentity(uint16_t word).
//
// Threads: as SonyCmosModel; the frame read runs on the grab thread.
#pragma once
#include "device/FrameTrailer.h"
#include "device/SonyCmosModel.h"

// Lines of a double-precision formula: 0 when the result does not fit in
// 32 bits.
inline uint32_t IspLines(double exact) {
  return exact >= 0 && exact <= 4294967295.0 ? static_cast<uint32_t>(exact) : 0;
}

// The size of the current index and the ROI's least size at full size.
struct IspRoiLimits {
  uint32_t width, height;
  LONG minWidth, minHeight;
};

// The ROI the sensor window takes: rows on a grid of rowGrid, columns of
// 8; at the full-size index an empty ROI is the whole frame and a small one
// grows to the least size; the result stays inside the frame.
void AlignIspRoi(RECT* out, const RECT& in, LONG rowGrid, const IspRoiLimits& limits,
                 bool fullSize = true);

constexpr uint16_t REG_ISP_STREAM = 0x0A00;   // 0 stops, 0xFFFF runs
constexpr uint16_t REG_ISP_TRAILER = 0xEE00;  // 1: the extended trailer
constexpr uint16_t REG_ISP_USM = 0xBC00;      // and 0xBD00
constexpr uint16_t REG_ISP_WINDOW = 0xA200;   // width, height, x, y, 0x200 apart
constexpr uint16_t ISP_STREAM_RUN = 0xFFFF;
constexpr DWORD ISP_IDENTITY_POLL_MS = 100;

template <class Model>
class IspCameraModel : public SonyCmosModel<Model> {
  using Base = SonyCmosModel<Model>;

 public:
  static constexpr uint32_t kBlockSize = 0x80000;
  static constexpr bool kRereadsStills = false;

  using Base::Base;

  uint32_t TrailerBytes() const { return TrailerLength(Model::kTrailer, fpgaVersion); }
  uint32_t GrabBlockSize(int32_t) const { return kBlockSize; }
  bool ExtendedTrailer() const { return IsExtendedTrailer(Model::kTrailer, fpgaVersion); }
  // FPGA version in first..last, both inclusive.
  bool FpgaIn(uint16_t first, uint16_t last) const {
    return fpgaVersion >= first && fpgaVersion <= last;
  }

  HRESULT GetFpgaVersion(uint16_t* version) override {
    if (!Model::kHasFpgaVersion) return this->bReadFpgaVersion(version);
    if (version) *version = fpgaVersion;
    return S_OK;
  }

  // Open, then the identity word (100 ms before each read; "updatefw" takes
  // the first), the ISP version byte and the FPGA version.
  HRESULT PLHlperSysInit() override {
    if (this->hrUsb != E_UNEXPECTED) return this->hrUsb;
    HRESULT hr = this->bOpenUSB(true, false);
    if (FAILED(hr)) return this->hrUsb = hr;
    const Implcfg* settings = this->Helper().settings;
    const bool updating = settings && settings->updateFirmware;
    const DWORD start = GetTickCount();
    for (;;) {
      Sleep(ISP_IDENTITY_POLL_MS);
      uint16_t word = 0;
      this->bReadReg(REG_READY_WORD, &word);
      if (Model::IsIdentity(word) || updating) break;
      if (GetTickCount() - start > SONY_READY_LIMIT_MS) return this->hrUsb = SONY_NOT_READY;
    }
    uint8_t isp = 0;
    if (FAILED(this->VenReq({1, VENREQ_ISP_VERSION, 0, 0}, &isp, 1, nullptr))) isp = 0;
    this->ispVersion = isp;
    this->hrUsb = Model::kHasFpgaVersion ? this->bReadFpgaVersion(&fpgaVersion) : S_OK;
    return this->hrUsb;
  }

  // One transfer of the pixels (the ROI's on models with a hardware ROI)
  // and the trailer; a whole frame with the extended trailer gives its
  // sequence number and time stamp.
  int PLHlperGrabFrame(FrontBufferNode* frame, int32_t width, int32_t height, const RECT* roi,
                       HANDLE cancel, int) override {
    if (!frame || !frame->data || width <= 0 || height <= 0) return GRAB_FAILED;
    uint64_t pixels = uint64_t(width) * uint64_t(height);
    if (roi && Model::kHardwareRoi) {
      if (roi->right < roi->left || roi->bottom < roi->top) return GRAB_FAILED;
      pixels = uint64_t(roi->right - roi->left) * uint64_t(roi->bottom - roi->top);
    }
    const uint32_t trailer = TrailerBytes();
    frame->trailerLength = trailer;
    const uint64_t total =
        pixels * PixelFormatBytes(frame->pixelFormat) + trailer;
    if (total > this->Helper().stillBufferSize) return GRAB_FAILED;
    const DWORD timeout =
        this->PLHlperIsTriggerMode() ? INFINITE : this->Helper().expoMax / 1000 + 3000;
    const int result = this->UsbGrabFrame(frame->data, cancel, kBlockSize,
                                          static_cast<uint32_t>(total), timeout, 0, nullptr);
    if (result == GRAB_FRAME)
      TakeTrailer(Model::kTrailer, fpgaVersion, frame->data, static_cast<uint32_t>(total),
                  &frame->info);
    return result;
  }

  // Frame length in FPGA 0x4000 (bits 16-31) and 0x5000 (bits 0-15).
  void WriteFrameLength(uint32_t frameLength) {
    this->bWriteReg(0x4000, static_cast<uint16_t>(frameLength >> 16));
    this->bWriteReg(0x5000, static_cast<uint16_t>(frameLength));
  }
  // A bank sensor value of up to 16 bits, low byte first.
  void BankWrite16(uint16_t reg, uint32_t value, uint8_t highMask) {
    this->BankWrite(reg, static_cast<uint8_t>(value));
    this->BankWrite(static_cast<uint16_t>(reg + 1), static_cast<uint8_t>((value >> 8) & highMask));
  }
  // FPGA output window: width in the model's units, height, x, y.
  void WriteFpgaWindow(uint16_t width, uint16_t height, uint16_t x, uint16_t y) {
    this->bWriteReg(REG_ISP_WINDOW, width);
    this->bWriteReg(REG_ISP_WINDOW + 0x200, height);
    this->bWriteReg(REG_ISP_WINDOW + 0x400, x);
    this->bWriteReg(REG_ISP_WINDOW + 0x600, y);
  }
  // Stops the stream, waits, and lets it run again.
  HRESULT RestartStream() {
    this->bWriteReg(REG_ISP_STREAM, 0);
    Sleep(10);
    return this->bWriteReg(REG_ISP_STREAM, ISP_STREAM_RUN);
  }
  // The ISP's unsharp mask: strength / 3 to both registers.
  HRESULT WriteUsm(int32_t strength) {
    const uint16_t v = static_cast<uint16_t>(static_cast<uint16_t>(strength) / 3) & 0xFF;
    this->bWriteReg(REG_ISP_USM, v);
    return this->bWriteReg(REG_ISP_USM + 0x100, v);
  }

  uint16_t fpgaVersion = 0xFFFF;
};
