// The per-camera helper between the camera object and the image pipeline.
// PLHlper<model> derives from it and fills its per-model operations by
// forwarding to the model's transport and sensor class. The helper owns
// the one pipeline context (8-bit or high-depth, never both), the defect
// lists and the camera settings that outlive a stream.
//
// Threads: the receivers run on the threads that process frames (the
// pipeline's frame thread and workers, the grab thread for OnExpo and
// OnEvent) while setters run on the caller's thread. The one-shot pairs
// are exchanged under their own mutex; every other field is plain.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>

#include "core/ModelDescriptor.h"
#include "core/StillGrabResult.h"
#include "core/ResolutionEntry.h"
#include "pipeline/Pipeline.h"
#include "pipeline/control/DefectList.h"
#include "pipeline/control/OneShotCallback.h"
#include "pipeline/control/Preset.h"
#include "platform/ThreadAnnotations.h"

class Implcfg;
struct FrontBufferNode;

constexpr ModelFlags HIGH_DEPTH_CAPS =
    CAP_DEPTH10 | CAP_DEPTH12 | CAP_DEPTH14 | CAP_DEPTH16 | CAP_FORMAT10;
// Formats 1-4 and 10 take two bytes a sample.
constexpr bool IsHighDepthPixelFormat(uint8_t format) {
  return (format >= 1 && format <= 4) || format == 10;
}
// Largest black level in sensor units: 31 at 8 bits, scaled with the depth.
uint16_t BlackLevelMax(ModelFlags flags);

// Level-range modes beside 0, 1 and 2: the range in software with the
// camera's levels neutral, and the rectangle alone.
constexpr uint16_t LEVEL_RANGE_SOFTWARE = 0xFFFE;
constexpr uint16_t LEVEL_RANGE_RECT_ONLY = 0xFFFF;
// The level range of four fraction-of-pixels histograms: the lowest low and
// the highest high of the four, in every channel.
void CalcLevelRangeAuto(const float* const histograms[4], uint8_t* low, uint8_t* high);

// Supported pixel-format codes 0..11 of a model, from its capability bits.
struct PixelFormatTable {
  uint8_t supported[PixelFormatCount] = {};
  uint8_t count = 0;
};
PixelFormatTable InitPixelFormats(ModelFlags flags);
// 0 with raw 8-bit, else the last that applies of 9, 10, 7, 6, 5, 8.
uint8_t GetDefaultPixelFormat(ModelFlags flags);
// Divides each row of three by its sum when the sum is off 1 by more than 0.01.
void NormalizeColorMatrix(double* matrix);

// A function of the camera object with its context.
template <class Fn>
struct HelperCallback {
  Fn fn = nullptr;
  void* context = nullptr;
};

using HelperNotifyFn = void (*)(void* context);
using HelperEventFn = void (*)(uint32_t code, void* context);
using HelperTempTintFn = void (*)(int32_t temperature, int32_t tint, void* context);
using HelperGainsFn = void (*)(const int32_t* gains, void* context);
using HelperOffsetsFn = void (*)(const uint16_t* offsets, void* context);

// The measurement rectangles of the context.
enum class IspRect { AE, AWB, ABB };

// A cooler switch or temperature read waits this long for another to end.
constexpr DWORD TEC_BUSY_WAIT_MS = 2000;
constexpr DWORD TEC_BUSY_POLL_MS = 10;
// Deepest gamma table an ISP takes.
constexpr uint32_t ISP_GAMMA_MAX_DEPTH = 16;

struct PLHlperConstants {
  const ModelDescriptor* descriptor;
  Implcfg* settings;
  const ResolutionEntry* resolutions;  // output width and height per index
  const ResolutionEntry* rawSizes;     // raw frame size per index; null = resolutions
  uint32_t bayerIndex;
  int32_t maxWidth;
  int32_t maxHeight;
  uint32_t defectListCount;
  uint32_t stillBufferSize;
  double acesParams[3];
};

class PLHlperBase : public Preset {
 public:
  explicit PLHlperBase(const PLHlperConstants& constants);
  PLHlperBase(const PLHlperBase&) = delete;
  PLHlperBase& operator=(const PLHlperBase&) = delete;

  // Per-model operations in their fixed order. The destructor comes first;
  // callers reach them by name only, so g++'s second destructor entry
  // moves nothing that matters.
  virtual ~PLHlperBase();
  virtual HRESULT PLHlperSysInit() = 0;
  // 1 frame read, 0 none yet, negative error.
  virtual int PLHlperGrabFrame(FrontBufferNode* frame, int32_t width, int32_t height,
                               const RECT* roi, HANDLE cancel, int video) = 0;
  virtual bool PLHlperSkipEepromDefects() = 0;
  virtual void PLHlperBeforeGrab(FrontBufferNode* frame) = 0;
  virtual void PLHlperSetHighDepth(bool high) = 0;  // 5
  virtual bool PLHlperIsTriggerMode() = 0;
  virtual void PLHlperGetSensorRoi(RECT* roi) = 0;
  virtual void PLHlperGetRoi(RECT* roi) = 0;
  virtual HRESULT PLHlperSetLightFrequency(uint8_t frequency) = 0;
  virtual HRESULT PLHlperSetFrameRate(uint16_t speed, bool flag) = 0;  // 10
  virtual HRESULT PLHlperSetSkip(bool skip) = 0;
  virtual HRESULT PLHlperSetBlackLevel(uint16_t level) = 0;
  virtual HRESULT PLHlperSetCG(uint8_t value) = 0;
  virtual HRESULT PLHlperSetLowNoise() = 0;
  virtual HRESULT PLHlperSetExpoTime(uint32_t microseconds) = 0;  // 15
  virtual HRESULT PLHlperSetExpoGain(uint16_t percent) = 0;
  virtual HRESULT PLHlperSetExpoTimeGain(uint32_t microseconds, uint16_t percent) = 0;
  virtual HRESULT PLHlperSetFan(uint16_t level) = 0;
  virtual HRESULT PLHlperSetTEC(bool on) = 0;
  virtual HRESULT PLHlperGetTemperature(int16_t* tenths) = 0;  // 20
  virtual HRESULT PLHlperSetTECTarget(int32_t tenths) = 0;
  virtual void PLHlperIspSetMatrix(const double* matrix) = 0;
  virtual void PLHlperIspSetWB(const int32_t* gains) = 0;
  virtual void PLHlperIspSetBB(const uint16_t* offsets) = 0;
  virtual void PLHlperIspSetGamma(const uint16_t* table) = 0;  // 25
  virtual void PLHlperIspSetAWBRect(uint32_t x, uint32_t width, uint32_t y, uint32_t height) = 0;
  virtual void PLHlperIspSetAERect(uint32_t x, uint32_t width, uint32_t y, uint32_t height) = 0;
  virtual void PLHlperIspSetABBRect(uint32_t x, uint32_t width, uint32_t y, uint32_t height) = 0;
  virtual bool PLHlperIspHasABB() = 0;
  virtual bool PLHlperIspNoGamma() = 0;  // 30
  virtual bool PLHlperIspHasUSM() = 0;
  virtual bool PLHlperIspHasDenoise() = 0;
  virtual bool PLHlperAePercentMode() = 0;
  virtual void PLHlperSetPixelFormat(uint8_t format) = 0;
  virtual void PLHlperIspEnWB(bool on) = 0;  // 35
  virtual void PLHlperIspEnMatrix(bool on) = 0;
  virtual uint32_t PLHlperReadEeprom(uint8_t* buffer) = 0;  // 131072 bytes
  virtual void PLHlperDefaultPreset(PresetRecord* record) = 0;
  virtual uint8_t PLHlperGetBinning() = 0;              // low bits factor, bit 7 mode
  virtual void PLHlperSetBinning(uint8_t binning) = 0;  // 40
  virtual int PLHlperSpare() = 0;
  virtual void PLHlperGetModelConstants(uint32_t* a, uint32_t* b, uint32_t* c) = 0;
  virtual void PLHlperFocusHook(void* record) { (void)record; }
  virtual HRESULT PLHlperSetBandwidth(uint8_t percent, bool flag) = 0;
  virtual uint32_t PLHlperGetPreciseMax() = 0;  // 45
  virtual uint32_t PLHlperGetPreciseMin() = 0;
  virtual HRESULT PLHlperSetDenoise(uint8_t level) = 0;
  virtual HRESULT PLHlperSetAePercent(uint8_t percent) = 0;
  virtual HRESULT PLHlperSetUSM(uint16_t strength, uint8_t radius, uint8_t threshold) = 0;
  virtual HRESULT PLHlperSetHeat(int16_t level) = 0;  // 50
  virtual int PLHlperGetHeatMax() = 0;
  virtual HRESULT PLHlperSetLightSource(uint16_t level) = 0;
  virtual uint16_t PLHlperGetLightSourceMax() = 0;
  virtual HRESULT PLHlperSetLevelRange(uint16_t mode, const RECT* roi, const uint16_t* low,
                                       const uint16_t* high) = 0;
  virtual HRESULT PLHlperHasGlobalReset(int32_t* out) = 0;  // 55
  virtual HRESULT PLHlperSetGlobalReset(bool on) = 0;

  // Frees the context, buffers, defect lists and presets; the destructor
  // does it too. A model calls it before it closes its transport, so the
  // helper part ends first.
  void ReleaseHelper();

  // First set-up at device open: reads the persisted camera settings and
  // creates the context.
  void FirstPLHlper(uint8_t resolutionIndex);
  // Builds the creation record and creates the context, replacing any
  // context there was; false when the pipeline made none.
  bool PLNew(const PlParams* saved);
  // The current context: the 8-bit one when set, else the high-depth one.
  PlContextBase* Context() const;

  // Receivers handed to the pipeline; context is the helper.
  static void EventProc(uint32_t code, void* context);
  static void ExpoProcBoth(uint16_t gain, void* context);
  static void TempTintProc(int32_t temperature, int32_t tint, void* context);
  static void WhiteBalanceProc(const int32_t* gains, void* context);
  static void BlackBalanceProc(const uint16_t* offsets, void* context);
  static void FfcDoneProc(void* context);
  static void DfcDoneProc(void* context);
  static void IspMatrixProc(const void* matrix, void* context);
  static void IspWhiteBalanceProc(const int32_t* gains, void* context);
  static void IspBlackBalanceProc(const uint16_t* offsets, void* context);
  static void IspLutProc(const void* lut, void* context);

  // Defect block and stamp from the EEPROM, once (DefectLists.cpp): an
  // empty read is tried again, a block that came is never read again.
  void ReadEepromDefects();
  // The image of length bytes: its stamp, then its lists (none when any
  // part of the block is bad).
  void OnReadDefect(const uint8_t* image, uint32_t length);
  // The lists of a block from its version byte on; false when bad.
  bool OnReadDefectV2(const uint8_t* block, uint32_t blockLength, uint32_t length);
  void ClearDefectLists();
  // The list of a resolution index, and one prepared for a frame size (null
  // when the index has no list).
  uint32_t DefectListIndex(uint32_t resolution) const;
  DefectList* PrepareDefectList(uint32_t index, int32_t width, int32_t height);
  // Black-balance offsets stored per pixel format ("BBR%u", "BBG%u", "BBB%u").
  void LoadBlackBalance(uint16_t* offsets, uint8_t format);
  void SaveBlackBalance(const uint16_t* offsets, uint8_t format);

  // Exposure: context values to the sensor, and the manual setters.
  void ExpoProcTime(bool force);
  void ExpoProcGain(uint16_t gain, bool force);
  HRESULT PL_SetExpoTime(uint32_t microseconds);
  HRESULT PL_SetExpoGain(uint16_t percent);
  HRESULT PL_SetAutoExpoEnable(int32_t enable);
  void PL_SetAeMaxTimeGain(uint32_t time, uint16_t gain);
  void ReapplyExpoTime();
  HRESULT PL_SetAePolicy(uint8_t policy);
  HRESULT PL_SetAeThreshold(int32_t threshold);
  HRESULT PL_SetLightFrquency(uint8_t frequency);

  // Image settings (ImageSettings.cpp). Results: S_FALSE where nothing
  // changed; without a context E_FAIL (hue, saturation, brightness, white
  // and black balance) or E_UNEXPECTED.
  HRESULT PL_SetHue(int32_t hue);
  HRESULT PL_SetSaturation(int32_t saturation);
  HRESULT PL_SetBrightness(int32_t brightness);
  // gains: offsets -127..127 from 128, RGB-gain mode only.
  HRESULT PL_SetWhiteBalanceGain(const int32_t* gains);
  HRESULT PL_SetBlackBalance(const uint16_t* offsets);
  void PL_ApplyModelWbGain();
  void PL_ApplyColorMatrix();
  HRESULT PL_SetLinear(uint8_t flags);
  uint8_t PL_GetLinear() const;
  HRESULT PL_SetCurve(uint32_t curve);  // 0 none, 1 built-in, 2 ACES
  uint32_t PL_GetCurve() const;
  HRESULT PL_SetRotate(uint32_t degrees);
  HRESULT PL_GetRotate(uint32_t* degrees) const;
  bool PL_IsRotate90() const;
  HRESULT PL_SetDefectPixel(bool on);
  // Strength in bits 0-15, radius in 16-23 (0: 2), threshold in 24-31.
  HRESULT PL_SetUSM(uint32_t value);
  HRESULT PL_SetAePercent(uint8_t percent);
  HRESULT PL_GetAePercent(uint8_t* percent) const;
  HRESULT GetDemosaicMethod(int32_t which, uint8_t* method) const;
  HRESULT PL_SetVignetEnable(bool on);
  HRESULT PL_SetFfcStatus(int32_t status);
  HRESULT PL_SetDfcStatus(int32_t status);
  HRESULT PL_FfcOnce();
  HRESULT PL_DfcOnce();
  // Hands histogramCallback and histogramMode to the context.
  void PL_SetHistogramCallback();
  // The context members that take a high-depth context only on a model
  // with a depth above 8 bits use; the typed rebuilds of the current one.
  PlContextBase* CapableContext() const;
  void RebuildToneLut();
  void RebuildWhiteBalanceLut();
  void RebuildColorMatrix();

  // Start, stop and context rebuild.
  // E_OUTOFMEMORY when the conversion buffer cannot be had.
  HRESULT InitPipeLineStep1(uint8_t resolutionIndex);
  void InitPipeLineStep2();
  void FiniPLHlper();
  bool PLInit(uint8_t newFormat, bool presetLoad);
  void SwitchPipeline(uint8_t newFormat, bool presetLoad, bool started);
  void SetPixelFormat(uint8_t newFormat, bool presetLoad, bool started);
  void ApplyGlobalResetMode();
  uint32_t FixPrecise(uint32_t value);
  void SetPrecise(uint32_t value);
  // Stores value under the precise frame-rate key of the context and index.
  void PutPrecise(uint32_t value);
  // Largest black-balance offset of a pixel format.
  static uint16_t BlackBalanceLimit(uint8_t format);

  // Frame paths. GrabVideoFrame (grab thread): 1 frame, 0 none, negative
  // error. GrabFrame (still path, grab thread parked): the still result.
  // ProcessFrame8/16 (fill or pulling thread): the video runs into output.
  int GrabVideoFrame(FrontBufferNode* frame, HANDLE cancel);
  void GrabFrame(StillGrabResult* result, uint8_t* output, uint8_t* copy, uint32_t bits,
                 HANDLE cancel, int32_t grabWidth, int32_t grabHeight, int32_t width,
                 int32_t height, uint32_t resolution);
  void ProcessFrame8(uint8_t* frame, uint8_t* output, const RECT* roi, uint8_t binning, bool still);
  void ProcessFrame16(uint8_t* frame, uint8_t* output, void* extra, const RECT* roi,
                      uint8_t binning, bool still);

  // Keeps the camera's levels as the manual setting from the second
  // reported frame on (level-range mode 1).
  void SaveLevelRange(const uint8_t* low, const uint8_t* high);

  // Device settings (DeviceSettings.cpp).
  int32_t GetTEC() const;
  HRESULT SetFan(uint16_t level);
  HRESULT SetTEC(uint32_t on);
  HRESULT SetTECTarget(int32_t tenths);
  HRESULT SetHeat(int16_t level);
  HRESULT SetLightSource(uint16_t level);
  HRESULT SetBandwidthLoose(uint32_t percent);
  HRESULT SetPreciseLoose(uint32_t value);
  HRESULT SetDenoise(uint8_t level);
  HRESULT PL_SetCG(uint8_t value);
  uint8_t PL_GetCG() const;
  HRESULT PL_SetLowNoise(bool on);
  uint8_t PL_GetLowNoise() const;
  void SetByteOrder(uint8_t order);
  // Takes tecBusy, waiting at most TEC_BUSY_WAIT_MS; false when it stays set.
  bool TakeTecBusy();
  // The requested ROI's size, else the current resolution's, divided by
  // the binning factor and made even.
  void GetOutputSize(int32_t* width, int32_t* height);
  uint32_t GetSensorBitDepth() const;
  // The depth of the ISP's gamma table: the sensor's, at most 16 bits.
  uint32_t IspGammaDepth() const;
  bool IsHighDepthActive() const;

  // Level range and black level (LevelRange.cpp). The black level is
  // kept in sensor units; the callers of SetBlackLevel and GetBlackLevel
  // use 8-bit units while a deeper sensor delivers an 8-bit format.
  uint32_t BlackLevelShift() const;
  HRESULT GetBlackLevelRaw(uint32_t* level) const;
  HRESULT GetBlackLevel(uint32_t* level) const;
  HRESULT SetBlackLevelRaw(int32_t level);
  HRESULT SetBlackLevel(int32_t level);
  // Modes 0 manual, 1 automatic once, 2 automatic kept, and on a camera
  // that applies the range LEVEL_RANGE_SOFTWARE and LEVEL_RANGE_RECT_ONLY;
  // low and high: the low byte of each of four values is used.
  HRESULT SetLevelRangeV2(uint16_t mode, const RECT* roi, const uint16_t* low,
                          const uint16_t* high);
  // Per channel low < high, else 0 and 255; E_UNEXPECTED without a context.
  HRESULT PL_SetLevelRange(const uint8_t* low, const uint8_t* high);
  // The range from the context's histograms; 0x200 when the camera does it.
  HRESULT PL_LevelRangeAuto();

  // Measurement rectangles in output pixels, and the ISP uploads
  // (IspUploads.cpp). A rectangle outside the sensor ROI is kept, not sent.
  HRESULT PL_SetAERect(const RECT* rect);
  HRESULT PL_SetAWBRect(const RECT* rect);
  HRESULT PL_SetABBRect(const RECT* rect);
  HRESULT PL_SetAuxRectAll(const RECT* rect);
  void PushIspRects();
  void PushIspTables();
  void PushIspAERect();
  void PushIspAWBRect();
  void PushIspABBRect();
  void SelectDefectList();

  // Presets (PresetApply.cpp). FillPresetRecord: the running state with an
  // empty name; ClampPresetRecord: every field into this model's ranges.
  // ApplyPreset: preset n, or the factory settings for -1; 0, or -1 without
  // a context, for an index outside the table or an empty name. A started
  // camera keeps its pixel format (SetPixelFormat switches it); format gets
  // the applied one.
  void FillPresetRecord(PresetRecord* record);
  void ClampPresetRecord(PresetRecord* record);
  int32_t ApplyPreset(int32_t n, bool started = false, uint8_t* format = nullptr);

  uint8_t cgDefault = 1;
  const uint32_t stillBufferSize;
  const uint32_t defectListCount;
  const int32_t maxWidth;
  const int32_t maxHeight;
  double acesParams[3];
  const uint8_t* userLut8 = nullptr;
  const uint16_t* userLut16 = nullptr;
  const uint8_t* userCurve8 = nullptr;
  const uint16_t* userCurve16 = nullptr;
  const ModelDescriptor* const modelDescriptor;
  const ResolutionEntry* const resolutions;
  const ResolutionEntry* const rawSizes;
  // Set while a cooler switch or a temperature read is in progress; taken
  // with an exchange so two threads never both see it clear.
  std::atomic<uint8_t> tecBusy{0};
  Implcfg* const settings;
  uint8_t formatSupported[PixelFormatCount] = {};
  uint8_t formatCount = 0;
  uint8_t pixelFormat = 0;
  uint8_t bandwidthChosen = 0;
  uint8_t eepromDefectsRead = 0;
  uint8_t serialValid = 0;
  char serialStamp[32] = {};
  int32_t defaultWbGain[3] = {};
  double colorMatrix[9] = {};
  int32_t currentDefectCount = 0;
  std::unique_ptr<DefectList[]> defectLists;
  DefectRecord* currentDefects = nullptr;
  uint16_t gainMin = 0;
  uint16_t gainMax = 0;
  uint16_t gainDefault = 0;
  uint32_t expoMin = 0;
  uint32_t expoMax = 0;
  uint32_t expoDefault = 0;
  HelperCallback<HelperNotifyFn> exposureCallback;
  HelperCallback<HelperNotifyFn> chromeCallback;
  OneShotCallback<HelperTempTintFn> tempTintCallback;
  HelperCallback<PlHistogramHook> histogramCallback;
  uint32_t histogramMode = 0;  // 1 once, 3 continuous
  OneShotCallback<HelperGainsFn> wbGainCallback;
  OneShotCallback<HelperOffsetsFn> blackBalanceCallback;
  HelperCallback<HelperNotifyFn> ffcDoneCallback;
  HelperCallback<HelperNotifyFn> dfcDoneCallback;
  const uint32_t bayerIndex;
  HelperCallback<PlFrameHook> frameHook;
  HelperCallback<PlDemosaicHook> demosaicHook;
  HelperCallback<HelperEventFn> eventCallback;
  uint8_t resolutionIndex = 0;
  uint32_t outputFormat = 0;
  uint8_t byteOrder = 1;
  uint8_t useModelWbGain = 1;
  uint8_t useModelColorMatrix = 1;
  uint8_t multiThread = 1;
  uint8_t upsideDown = 1;
  uint8_t ispActive = 0;
  uint16_t blackLevel = 0;
  uint16_t fanLevel;
  uint16_t speed = 0;
  uint16_t lastGain NEBRYX_GUARDED_BY(expoMutex) = 0;
  uint8_t denoise = 0;
  uint8_t bandwidth = 90;
  uint32_t precise = 0;
  uint8_t usmRadius = 2;
  uint8_t usmThreshold = 0;
  uint16_t usmStrength = 0;
  uint32_t tecOn;
  uint32_t skip;
  int32_t tecTarget = 0;
  int16_t heat = 0;
  uint16_t lightSource = 0;
  uint32_t lastExpoTime NEBRYX_GUARDED_BY(expoMutex) = 0;
  uint32_t triggerTime = 0;
  uint32_t videoTime = 0;
  uint32_t aeMaxTime = 0;
  uint32_t aeMinTime = 0;
  uint16_t aeMaxGain = 0;
  uint16_t aeMinGain = 0;
  uint16_t levelRangeMode = 0;
  uint16_t levelRangeSaveCount = 0;
  RECT levelRangeRoi = {};
  PlBuffer<uint8_t> frameBuffer;
  size_t frameBufferBytes = 0;
  PlBuffer<uint8_t> stillBuffer;
  PlContext* context8 = nullptr;
  PlContext16* context16 = nullptr;
  // Bytes each raw frame buffer holds (set by the camera object at start):
  // the statistics block behind an image is read only within it.
  uint32_t rawFrameCapacity = 0;
  // Serialises the sensor writes of exposure and gain (lastExpoTime,
  // lastGain and the requests) between the grab thread's auto exposure and
  // the host's setters, and the models' other multi-request sequences (line
  // length, sensor window) with their timing fields. Nothing else is taken
  // while it is held.
  std::mutex expoMutex;

 private:
  // The context a frame of a pixel format goes to; both null for none.
  struct FrameContext {
    PlContext* c8 = nullptr;
    PlContext16* c16 = nullptr;
    PlContextBase* Base() const {
      if (c16) return c16;
      return c8;
    }
  };
  FrameContext ContextFor(uint8_t format) const;
  const ResolutionEntry& RawSize(uint32_t index) const;
  void CorrectDefects(const FrameContext& ctx, uint32_t count, const DefectRecord* list,
                      int32_t width, int32_t height, uint8_t* data, const PlRect* rect);
  void AutoExposureStep(const FrameContext& ctx, const uint8_t* data, const PlRect* rect);
  bool ProcessStill(const FrameContext& ctx, uint8_t* output, uint32_t bits, int32_t outWidth,
                    int32_t outHeight, int32_t width, int32_t height);
  void TakeTrailerLevels(const FrameContext& ctx, const uint8_t* frame, uint64_t imageBytes);
  uint64_t ImageBytes(const RECT* roi, uint32_t sampleBytes) const;

  ModelFlags Flags() const { return modelDescriptor->flags; }
  bool RawOutput() const;
  void ReadStoredSettings();
  void ReadModeTimes();
  // The stored offsets of pixelFormat into a freshly made context.
  void LoadContextBlackBalance();
  void DeleteContexts();
  void FillCreateInfo(PlCreateInfo& info);
  void CopyIntoContext(PlContextBase& ctx);
  bool ContextMatches(uint8_t format) const;
  void CarryBlackBalance(PlParams& saved, uint8_t newFormat, bool presetLoad);
  void StartBandwidth();
  void StartIspTuning();
  void StartLevelRange();
  void ApplyAeRegistry();
  HRESULT SetAuxRects(const RECT* rect, std::initializer_list<IspRect> which);
  // Inside the current resolution (no rectangle fits); stored by the callers.
  bool LevelRangeRectFits(const RECT* roi) const;
  HRESULT SetCameraLevelRangeAuto(uint16_t mode, const RECT* roi);
  HRESULT SetCameraLevelRangeManual(uint16_t mode, const RECT* roi, const uint16_t* low,
                                    const uint16_t* high);
  // The three clamped into their ranges, written and rebuilt; the context exists.
  HRESULT SetHsb(int32_t hue, int32_t saturation, int32_t brightness);
  void PushIspRect(IspRect which);
  // The context's pixel rectangles into out in relative form.
  void StoreRelativeRects(const PlContextBase& ctx, PlParams& out) const;
  PresetRecord FactoryPreset(const PlContextBase& ctx);
  void ApplyPresetParams(PlContextBase& ctx, PlParams params);
  void TakeSerialStamp(const uint8_t* stamp);
};
