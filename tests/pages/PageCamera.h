// A camera object for the pages: exposure state a test sets and reads, and
// a record of the setters the page called. What it does not override
// answers as the camera object does today.
#pragma once
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/BaseImpl.h"
#include "pipeline/control/PresetRecord.h"

namespace pagetest {

// Read by the exposure getters and open to the test at any time. The gain starts at 200 while its
// default is 100, so going back to the default shows as a change; the time starts at its default.
struct ExposureState {
  uint32_t timeMin = 244, timeMax = 2000000, timeDef = 33333;
  uint16_t gainMin = 100, gainMax = 5000, gainDef = 100;
  int32_t autoExpo = 0;
  uint16_t target = 120;
  uint32_t time = 33333;
  // put_ExpoTime sets this along with time; a test writes it separately to show a camera whose
  // actual exposure differs from the request.
  uint32_t realTime = 33333;
  uint16_t gain = 200;
  bool rangesFail = false;   // the ranges answer E_NOTIMPL
  bool gettersFail = false;  // the state getters answer E_NOTIMPL
};

// The two indices are what the getters report. The put methods don't change them, so only the test
// moves them, and it must keep previewIndex inside sizes.
struct SizeState {
  std::vector<std::pair<int32_t, int32_t>> sizes = {{2592, 1944}, {1280, 960}, {640, 480}};
  uint32_t previewIndex = 0;
  uint32_t stillIndex = 0;
  // Independent of sizes: by default two still sizes are reported though the list has three
  // entries.
  uint32_t stillCount = 2;
};

// Histogram, level and colour state.
struct ColorState {
  bool mono = false;               // IsMonochrome answers S_OK
  BOOL grey = FALSE;               // get_Chrome
  uint16_t low[4] = {0, 0, 0, 0};  // blue, green, red, grey
  uint16_t high[4] = {255, 255, 255, 255};
  // Stored as a pair and not tied to gains, so a test that needs them to agree sets both.
  int32_t temperature = 6503, tint = 1000;
  int32_t gains[3] = {0, 0, 0};
  // These go through Get and Put, which neither limit nor convert them.
  int32_t hue = 0, saturation = 128, brightness = 0, contrast = 0, gamma = 100;
};

// Miscellaneous, cooling and conversion-gain state.
struct MiscState {
  // Reported to the page only; put_FrameRate doesn't enforce it.
  uint32_t maxFrameRate = 4;
  uint16_t frameRate = 2;
  int32_t lightFrequency = 1;
  BOOL mirrorVertical = FALSE, mirrorHorizontal = TRUE;
  // When false, get_Skip answers E_NOTIMPL, whatever skip holds.
  bool hasSkip = true;
  BOOL skip = TRUE;
  uint32_t maxBitDepth = 12;
  BOOL highBitDepth = TRUE;
  // hasTec gates get_TEC and get_TECTarget, hasFan gates get_Fan and get_FanMaxSpeed. Setters
  // ignore both flags.
  bool hasTec = true, hasFan = true;
  BOOL tec = TRUE;
  int32_t tecTarget = -100;
  int16_t fan = 2;
  // Returned directly as an HRESULT, so it has to stay non-negative to be told from a failure.
  int32_t fanMax = 3;
  int16_t temperature = -98;
  // Turned into the CAP_CG2 flag by get_ModelDescriptor at each call, so it can be switched during
  // a test.
  bool hdrModel = false;  // bit 35 of the model's flags
};

// The measurement rectangle and the output size.
struct RoiState {
  // Starts as all zeros, a rectangle put_AllRect would refuse. A test can write it directly, which
  // skips that check and the log.
  RECT allRect = {};
  std::vector<RECT> puts;  // every put_AllRect, refused ones too
  int refused = 0;         // put_AllRect answered E_INVALIDARG
  // One entry per put_AERectShow, in order; the last one is the current wish of the page.
  std::vector<BOOL> aeRectShows;
  uint32_t roiWidth = 0, roiHeight = 0;  // 0: no ROI set
};

// The preset table.
struct PresetState {
  // A preset's position here is its index in the get, load and overwrite calls. Imports replace
  // the whole list.
  std::vector<PresetRecord> table;
  std::wstring identity = L"TestCam";
  std::vector<int32_t> loads;  // LoadPreset indices
  int imports = 0;             // ImportPresets calls
  bool importFails = false;
};

// Fields are public so that a test can script answers before a page opens and inspect the logs
// afterwards. Logs only grow; a test that looks at one step clears them first or remembers their
// length. The object lives on the heap and ends through Destroy.
class PageCamera final : public BaseImpl {
 public:
  PageCamera();

  ExposureState state;
  SizeState size;
  // Indices in call order, repeats included. These are requests only; the current index is in
  // size.
  std::vector<uint32_t> previewPuts, stillPuts;
  std::vector<std::pair<uint32_t, int32_t>> options;    // put_Option calls
  std::vector<std::pair<uint32_t, uint16_t>> aeLimits;  // put_AeMaxTimeGain calls
  std::vector<int32_t> autoExpoPuts;
  std::vector<uint32_t> timePuts;
  NotifyCallback expoCallback = nullptr;
  // Must be passed back with expoCallback when a test notifies the page.
  uint32_t expoContext = 0;

  ColorState color;
  // Names of the getters that answer E_NOTIMPL ("get_Hue", ...).
  std::set<std::string> failing;
  // The colour and level setters called, in order, as "put_Hue(0)".
  std::vector<std::string> calls;
  // Latest callback given to RequestHistogram, null until the first request, so a test checks it
  // before calling.
  HistogramCallback histogramCallback = nullptr;
  uint32_t histogramContext = 0;
  int histogramRequests = 0;
  int levelAutoCalls = 0;
  NotifyCallback chromeCallback = nullptr;
  uint32_t chromeContext = 0;
  TempTintCallback tempTintCallback = nullptr;
  WbGainCallback gainCallback = nullptr;
  // Shared by AwbOnce and AwbInit, though each has its own callback field.
  uint32_t awbContext = 0;

  HRESULT STDMETHODCALLTYPE get_ExpoTimeRange(uint32_t *minimum, uint32_t *maximum,
                                              uint32_t *def) override;
  HRESULT STDMETHODCALLTYPE get_ExpoGainRange(uint16_t *minimum, uint16_t *maximum,
                                              uint16_t *def) override;
  HRESULT STDMETHODCALLTYPE put_ExpoCallback(NotifyCallback callback, uint32_t context) override;
  HRESULT STDMETHODCALLTYPE get_AutoExpoEnable(int32_t *enable) override;
  HRESULT STDMETHODCALLTYPE put_AutoExpoEnable(int32_t enable) override;
  HRESULT STDMETHODCALLTYPE get_AutoExpoTarget(uint16_t *target) override;
  HRESULT STDMETHODCALLTYPE put_AutoExpoTarget(uint16_t target) override;
  HRESULT STDMETHODCALLTYPE get_ExpoTime(uint32_t *microseconds) override;
  HRESULT STDMETHODCALLTYPE put_ExpoTime(uint32_t microseconds) override;
  HRESULT STDMETHODCALLTYPE get_ExpoGain(uint16_t *gain) override;
  HRESULT STDMETHODCALLTYPE put_ExpoGain(uint16_t gain) override;
  HRESULT STDMETHODCALLTYPE get_RealExpoTime(uint32_t *microseconds) override;
  HRESULT STDMETHODCALLTYPE put_AeMaxTimeGain(uint32_t maxTime, uint16_t maxGain) override;
  HRESULT STDMETHODCALLTYPE put_Option(uint32_t option, int32_t value) override;

  HRESULT STDMETHODCALLTYPE get_PreviewSizeIndex(uint32_t *index) override;
  HRESULT STDMETHODCALLTYPE put_PreviewSizeIndex(uint32_t index) override;
  HRESULT STDMETHODCALLTYPE get_PreviewSizeAt(uint32_t index, int32_t *w, int32_t *h) override;
  HRESULT STDMETHODCALLTYPE get_StillSizeIndex(uint32_t *index) override;
  HRESULT STDMETHODCALLTYPE put_StillSizeIndex(uint32_t index) override;
  uint32_t STDMETHODCALLTYPE get_StillSizeCount() override { return size.stillCount; }

  // S_FALSE is a success code too, so a caller has to compare with S_OK; SUCCEEDED would hold for
  // a colour camera as well.
  HRESULT STDMETHODCALLTYPE IsMonochrome() override { return color.mono ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE get_Chrome(BOOL *grey) override;
  HRESULT STDMETHODCALLTYPE put_ChromeCallback(NotifyCallback callback, uint32_t context) override;
  HRESULT STDMETHODCALLTYPE RequestHistogram(HistogramCallback callback, uint32_t context) override;
  HRESULT STDMETHODCALLTYPE LevelRangeAuto() override;
  HRESULT STDMETHODCALLTYPE get_LevelRange(uint16_t *low, uint16_t *high) override;
  HRESULT STDMETHODCALLTYPE put_LevelRange(const uint16_t *low, const uint16_t *high) override;
  HRESULT STDMETHODCALLTYPE get_WhiteBalanceTempTint(int32_t *temperature, int32_t *tint) override;
  HRESULT STDMETHODCALLTYPE put_WhiteBalanceTempTint(int32_t temperature, int32_t tint) override;
  HRESULT STDMETHODCALLTYPE get_WhiteBalanceGain(int32_t *gains) override;
  HRESULT STDMETHODCALLTYPE put_WhiteBalanceGain(const int32_t *gains) override;
  HRESULT STDMETHODCALLTYPE AwbOnce(TempTintCallback callback, uint32_t context) override;
  HRESULT STDMETHODCALLTYPE AwbInit(WbGainCallback callback, uint32_t context) override;
  HRESULT STDMETHODCALLTYPE get_Hue(int32_t *value) override;
  HRESULT STDMETHODCALLTYPE put_Hue(int32_t value) override;
  HRESULT STDMETHODCALLTYPE get_Saturation(int32_t *value) override;
  HRESULT STDMETHODCALLTYPE put_Saturation(int32_t value) override;
  HRESULT STDMETHODCALLTYPE get_Brightness(int32_t *value) override;
  HRESULT STDMETHODCALLTYPE put_Brightness(int32_t value) override;
  HRESULT STDMETHODCALLTYPE get_Contrast(int32_t *value) override;
  HRESULT STDMETHODCALLTYPE put_Contrast(int32_t value) override;
  HRESULT STDMETHODCALLTYPE get_Gamma(int32_t *value) override;
  HRESULT STDMETHODCALLTYPE put_Gamma(int32_t value) override;

  MiscState misc;
  // get_Option values by option; an option not in the map answers E_NOTIMPL.
  std::map<uint32_t, int32_t> optionValues;
  HRESULT STDMETHODCALLTYPE get_Option(uint32_t option, int32_t *value) override;
  uint32_t STDMETHODCALLTYPE get_MaxFrameRate() override { return misc.maxFrameRate; }
  HRESULT STDMETHODCALLTYPE get_FrameRate(uint16_t *level) override;
  HRESULT STDMETHODCALLTYPE put_FrameRate(uint32_t level) override;
  HRESULT STDMETHODCALLTYPE get_LightFrequency(int32_t *mode) override;
  HRESULT STDMETHODCALLTYPE put_LightFrequency(int32_t mode) override;
  HRESULT STDMETHODCALLTYPE put_Chrome(BOOL grey) override;
  HRESULT STDMETHODCALLTYPE get_MirrorVertical(BOOL *on) override;
  HRESULT STDMETHODCALLTYPE put_MirrorVertical(BOOL on) override;
  HRESULT STDMETHODCALLTYPE get_MirrorHorizontal(BOOL *on) override;
  HRESULT STDMETHODCALLTYPE put_MirrorHorizontal(BOOL on) override;
  HRESULT STDMETHODCALLTYPE get_Skip(BOOL *skip) override;
  HRESULT STDMETHODCALLTYPE put_Skip(BOOL skip) override;
  uint32_t STDMETHODCALLTYPE get_MaxBitDepth() override { return misc.maxBitDepth; }
  HRESULT STDMETHODCALLTYPE get_HighBitDepth(BOOL *on) override;
  HRESULT STDMETHODCALLTYPE put_HighBitDepth(BOOL on) override;
  HRESULT STDMETHODCALLTYPE get_TEC(BOOL *on) override;
  HRESULT STDMETHODCALLTYPE put_TEC(BOOL on) override;
  HRESULT STDMETHODCALLTYPE get_TECTarget(int32_t *tenths) override;
  HRESULT STDMETHODCALLTYPE put_TECTarget(int32_t tenths) override;
  HRESULT STDMETHODCALLTYPE get_Fan(int16_t *level) override;
  HRESULT STDMETHODCALLTYPE put_Fan(uint32_t level) override;
  HRESULT STDMETHODCALLTYPE get_FanMaxSpeed() override;
  HRESULT STDMETHODCALLTYPE get_Temperature(int16_t *tenths) override;
  HRESULT STDMETHODCALLTYPE get_ModelDescriptor(const ModelDescriptor **out) override;

  RoiState roi;
  HRESULT STDMETHODCALLTYPE get_AllRect(RECT *rect) override;
  HRESULT STDMETHODCALLTYPE put_AllRect(const RECT *rect) override;
  HRESULT STDMETHODCALLTYPE put_AERectShow(BOOL show) override;
  HRESULT STDMETHODCALLTYPE get_Roi(uint32_t *x, uint32_t *y, uint32_t *width,
                                    uint32_t *height) override;

  PresetState preset;
  int32_t STDMETHODCALLTYPE get_PresetCount() override;
  HRESULT STDMETHODCALLTYPE get_PresetIdentity(wchar_t *buffer) override;
  HRESULT STDMETHODCALLTYPE get_Preset(uint32_t index, void *record) override;
  int32_t STDMETHODCALLTYPE SavePreset(const wchar_t *name) override;
  int32_t STDMETHODCALLTYPE LoadPreset(int32_t index) override;
  int32_t STDMETHODCALLTYPE OverwritePreset(uint32_t index) override;
  int32_t STDMETHODCALLTYPE ImportPresets(const void *records, uint32_t count) override;
  // A preset of that name in the table.
  void AddPreset(const wchar_t *name);
  std::vector<std::wstring> PresetNames() const;

  // This and the default gain below always refuse, whatever failing contains, so pages meet a
  // camera with no factory colour values.
  HRESULT STDMETHODCALLTYPE get_DefaultColorMatrix(double *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DefaultWBGain(int32_t *) override { return E_NOTIMPL; }
  // Frees the object at once, without regard to references still held. Pages must have let go of
  // the camera before this runs.
  void STDMETHODCALLTYPE Destroy() override { delete this; }
  // The frame and capture methods from here on do no work: no image is produced, and StartCamera
  // answers -1 without starting anything.
  void STDMETHODCALLTYPE ConvertRawFrame(void *, int32_t, int32_t, uint8_t) override {}
  void STDMETHODCALLTYPE ProcessRawFrame(void *, uint8_t, void *, void *, const RECT *, uint8_t,
                                         bool) override {}
  int32_t STDMETHODCALLTYPE StartCamera(uint32_t) override { return -1; }
  void STDMETHODCALLTYPE StopCamera() override {}
  void STDMETHODCALLTYPE SwitchStillSize(uint32_t, bool) override {}
  void STDMETHODCALLTYPE GrabStillFrame(StillGrabResult *, void *, void *, uint32_t, HANDLE,
                                        int32_t, int32_t, int32_t, int32_t, uint32_t) override {}

 private:
  // Private so that neither a local variable nor a delete from outside compiles; Destroy is a
  // member and may use it.
  ~PageCamera() = default;
  // An exact, case-sensitive match against the names the test inserted.
  bool Fails(const char *getter) const { return failing.count(getter) != 0; }
  HRESULT Get(const char *getter, int32_t value, int32_t *out) const;
  HRESULT Put(const char *setter, int32_t value, int32_t &field);
  // Backing store for the pointer get_ModelDescriptor returns; a local there would be gone by the
  // time the caller reads it.
  ModelDescriptor descriptorCopy_ = {};
};

// Owns a PageCamera and ends it with Destroy.
struct PageCameraHolder {
  PageCameraHolder() : camera(new PageCamera()) {}
  ~PageCameraHolder() { camera->Destroy(); }
  // Two holders of one camera would both call Destroy and free it twice.
  PageCameraHolder(const PageCameraHolder &) = delete;
  PageCameraHolder &operator=(const PageCameraHolder &) = delete;
  PageCamera *camera;
  // Adds no reference: the pointer is good only while the holder lives.
  IUnknown *unknown() const { return static_cast<IQuillon *>(camera); }
};

}  // namespace pagetest
