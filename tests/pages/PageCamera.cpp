/*
 * Plays the camera in property page tests: getters answer from plain state structs that a test
 * fills in, and setters log the call, write the same state, or do both, depending on the method.
 * Failures are scripted by the flags in state, by getter names in failing, or by the has flags in
 * misc. Callbacks are only stored with their context; nothing here invokes them, so delivery is up
 * to the test. Values are taken as given with no clamping to the advertised ranges, and
 * measurement rectangles are the one setting checked against the picture size.
 */
#include "tests/pages/PageCamera.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "tests/camera/TestCamera.h"

namespace pagetest {

// The base is built before state, size and the other members, so its arguments can't come from
// them. The shared constants of the camera tests are used instead, with the first resolution
// giving the frame buffer size.
PageCamera::PageCamera()
    : BaseImpl(FullFrameBufferSize(cameratest::kTestDescriptor.flags,
                                   cameratest::kTestResolutions[0].width,
                                   cameratest::kTestResolutions[0].height),
               1, &cameratest::kTestDescriptor, nullptr, cameratest::kTestResolutions) {}

// One flag fails this and the gain range together. On failure the outputs keep whatever the caller
// had in them.
HRESULT STDMETHODCALLTYPE PageCamera::get_ExpoTimeRange(uint32_t *minimum, uint32_t *maximum,
                                                        uint32_t *def) {
  if (state.rangesFail) return E_NOTIMPL;
  *minimum = state.timeMin;
  *maximum = state.timeMax;
  *def = state.timeDef;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_ExpoGainRange(uint16_t *minimum, uint16_t *maximum,
                                                        uint16_t *def) {
  if (state.rangesFail) return E_NOTIMPL;
  *minimum = state.gainMin;
  *maximum = state.gainMax;
  *def = state.gainDef;
  return S_OK;
}

// Only the latest registration is kept, so a second call replaces both callback and context.
HRESULT STDMETHODCALLTYPE PageCamera::put_ExpoCallback(NotifyCallback callback, uint32_t context) {
  expoCallback = callback;
  expoContext = context;
  return S_OK;
}

// gettersFail covers this getter and those for target, time, gain and real time, but not the two
// range getters.
HRESULT STDMETHODCALLTYPE PageCamera::get_AutoExpoEnable(int32_t *enable) {
  if (state.gettersFail) return E_NOTIMPL;
  *enable = state.autoExpo;
  return S_OK;
}

// The raw value is both logged and stored, so 2 would read back as 2 rather than as 1.
HRESULT STDMETHODCALLTYPE PageCamera::put_AutoExpoEnable(int32_t enable) {
  autoExpoPuts.push_back(enable);
  state.autoExpo = enable;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_AutoExpoTarget(uint16_t *target) {
  if (state.gettersFail) return E_NOTIMPL;
  *target = state.target;
  return S_OK;
}

// Not logged: a test sees the change only in state.target.
HRESULT STDMETHODCALLTYPE PageCamera::put_AutoExpoTarget(uint16_t target) {
  state.target = target;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_ExpoTime(uint32_t *microseconds) {
  if (state.gettersFail) return E_NOTIMPL;
  *microseconds = state.time;
  return S_OK;
}

// The real time follows the request at once. To make the two differ, a test must write
// state.realTime after this call, since the next put overwrites it. A value below timeMin, such as
// 1, is stored as it is.
HRESULT STDMETHODCALLTYPE PageCamera::put_ExpoTime(uint32_t microseconds) {
  timePuts.push_back(microseconds);
  state.time = state.realTime = microseconds;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_ExpoGain(uint16_t *gain) {
  if (state.gettersFail) return E_NOTIMPL;
  *gain = state.gain;
  return S_OK;
}

// Neither logged nor limited to gainMin and gainMax.
HRESULT STDMETHODCALLTYPE PageCamera::put_ExpoGain(uint16_t gain) {
  state.gain = gain;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_RealExpoTime(uint32_t *microseconds) {
  if (state.gettersFail) return E_NOTIMPL;
  *microseconds = state.realTime;
  return S_OK;
}

// The limits are logged and nothing more; exposure time and gain in state don't react to them.
HRESULT STDMETHODCALLTYPE PageCamera::put_AeMaxTimeGain(uint32_t maxTime, uint16_t maxGain) {
  aeLimits.emplace_back(maxTime, maxGain);
  return S_OK;
}

// Only the log changes. get_Option reads optionValues, so a page that writes an option and reads
// it back gets the new value only if the test has put it in the map.
HRESULT STDMETHODCALLTYPE PageCamera::put_Option(uint32_t option, int32_t value) {
  options.emplace_back(option, value);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_PreviewSizeIndex(uint32_t *index) {
  *index = size.previewIndex;
  return S_OK;
}

// size.previewIndex stays as it was, so get_PreviewSizeIndex goes on reporting the old index until
// the test changes it.
HRESULT STDMETHODCALLTYPE PageCamera::put_PreviewSizeIndex(uint32_t index) {
  previewPuts.push_back(index);
  return S_OK;
}

// With the default three sizes, index 2 gives 640 by 480 and index 3 gives E_INVALIDARG with w and
// h untouched.
HRESULT STDMETHODCALLTYPE PageCamera::get_PreviewSizeAt(uint32_t index, int32_t *w, int32_t *h) {
  if (index >= size.sizes.size()) return E_INVALIDARG;
  *w = size.sizes[index].first;
  *h = size.sizes[index].second;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_StillSizeIndex(uint32_t *index) {
  *index = size.stillIndex;
  return S_OK;
}

// Logged only, like the preview index: size.stillIndex doesn't move.
HRESULT STDMETHODCALLTYPE PageCamera::put_StillSizeIndex(uint32_t index) {
  stillPuts.push_back(index);
  return S_OK;
}

}  // namespace pagetest

namespace pagetest {

// Shared body of the simple colour getters. The name must be spelled exactly as a test would put
// it in failing, or the scripted failure has no effect.
HRESULT PageCamera::Get(const char *getter, int32_t value, int32_t *out) const {
  if (Fails(getter)) return E_NOTIMPL;
  *out = value;
  return S_OK;
}

// Shared body of the simple colour setters; field refers to the member of color that the matching
// getter reads. put_Hue with -5 logs "put_Hue(-5)" and get_Hue then gives -5.
HRESULT PageCamera::Put(const char *setter, int32_t value, int32_t &field) {
  calls.push_back(std::string(setter) + "(" + std::to_string(value) + ")");
  field = value;
  return S_OK;
}

// A getter that logs itself, and does so before the failure check, so failed reads are in calls
// too and can be ordered against the setters.
HRESULT STDMETHODCALLTYPE PageCamera::get_Chrome(BOOL *grey) {
  calls.push_back("get_Chrome");
  if (Fails("get_Chrome")) return E_NOTIMPL;
  *grey = color.grey;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::put_ChromeCallback(NotifyCallback callback,
                                                         uint32_t context) {
  chromeCallback = callback;
  chromeContext = context;
  return S_OK;
}

// The request is counted and the callback stored even when the answer is a failure. That failure
// is E_UNEXPECTED, not the E_NOTIMPL that most scripted failures give.
HRESULT STDMETHODCALLTYPE PageCamera::RequestHistogram(HistogramCallback callback,
                                                       uint32_t context) {
  ++histogramRequests;
  histogramCallback = callback;
  histogramContext = context;
  return Fails("RequestHistogram") ? E_UNEXPECTED : S_OK;
}

// Counts the call but leaves color.low and color.high alone; a test that wants new levels sets
// them itself.
HRESULT STDMETHODCALLTYPE PageCamera::LevelRangeAuto() {
  ++levelAutoCalls;
  return S_OK;
}

// Both arrays must have room for four values.
HRESULT STDMETHODCALLTYPE PageCamera::get_LevelRange(uint16_t *low, uint16_t *high) {
  if (Fails("get_LevelRange")) return E_NOTIMPL;
  std::copy(color.low, color.low + 4, low);
  std::copy(color.high, color.high + 4, high);
  return S_OK;
}

// Logs both arrays in one entry, the low values first. With the default levels the text is
// "put_LevelRange(0,0,0,0 255,255,255,255)".
HRESULT STDMETHODCALLTYPE PageCamera::put_LevelRange(const uint16_t *low, const uint16_t *high) {
  std::string call = "put_LevelRange(";
  // The separator after the fourth low value is a space, which divides the two groups; in the next
  // loop it is the closing bracket.
  for (int i = 0; i < 4; ++i) call += std::to_string(low[i]) + (i < 3 ? "," : " ");
  for (int i = 0; i < 4; ++i) call += std::to_string(high[i]) + (i < 3 ? "," : ")");
  calls.push_back(call);
  std::copy(low, low + 4, color.low);
  std::copy(high, high + 4, color.high);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_WhiteBalanceTempTint(int32_t *temperature,
                                                               int32_t *tint) {
  if (Fails("get_WhiteBalanceTempTint")) return E_NOTIMPL;
  *temperature = color.temperature;
  *tint = color.tint;
  return S_OK;
}

// The pair is logged without a space after the comma, as "put_WhiteBalanceTempTint(6503,1000)"; a
// test comparing text has to match that.
HRESULT STDMETHODCALLTYPE PageCamera::put_WhiteBalanceTempTint(int32_t temperature, int32_t tint) {
  calls.push_back("put_WhiteBalanceTempTint(" + std::to_string(temperature) + "," +
                  std::to_string(tint) + ")");
  color.temperature = temperature;
  color.tint = tint;
  return S_OK;
}

// The caller's array must hold three values.
HRESULT STDMETHODCALLTYPE PageCamera::get_WhiteBalanceGain(int32_t *gains) {
  if (Fails("get_WhiteBalanceGain")) return E_NOTIMPL;
  std::copy(color.gains, color.gains + 3, gains);
  return S_OK;
}

// Gains and the temperature and tint pair are separate state: setting one doesn't recompute the
// other.
HRESULT STDMETHODCALLTYPE PageCamera::put_WhiteBalanceGain(const int32_t *gains) {
  calls.push_back("put_WhiteBalanceGain(" + std::to_string(gains[0]) + "," +
                  std::to_string(gains[1]) + "," + std::to_string(gains[2]) + ")");
  std::copy(gains, gains + 3, color.gains);
  return S_OK;
}

// The callback has its own slot, but awbContext is shared with AwbInit, so after both calls it
// holds the context of the later one.
HRESULT STDMETHODCALLTYPE PageCamera::AwbOnce(TempTintCallback callback, uint32_t context) {
  calls.push_back("AwbOnce");
  tempTintCallback = callback;
  awbContext = context;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::AwbInit(WbGainCallback callback, uint32_t context) {
  calls.push_back("AwbInit");
  gainCallback = callback;
  awbContext = context;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_Hue(int32_t *v) { return Get("get_Hue", color.hue, v); }
HRESULT STDMETHODCALLTYPE PageCamera::put_Hue(int32_t v) { return Put("put_Hue", v, color.hue); }
HRESULT STDMETHODCALLTYPE PageCamera::get_Saturation(int32_t *v) {
  return Get("get_Saturation", color.saturation, v);
}
HRESULT STDMETHODCALLTYPE PageCamera::put_Saturation(int32_t v) {
  return Put("put_Saturation", v, color.saturation);
}
HRESULT STDMETHODCALLTYPE PageCamera::get_Brightness(int32_t *v) {
  return Get("get_Brightness", color.brightness, v);
}
HRESULT STDMETHODCALLTYPE PageCamera::put_Brightness(int32_t v) {
  return Put("put_Brightness", v, color.brightness);
}
HRESULT STDMETHODCALLTYPE PageCamera::get_Contrast(int32_t *v) {
  return Get("get_Contrast", color.contrast, v);
}
HRESULT STDMETHODCALLTYPE PageCamera::put_Contrast(int32_t v) {
  return Put("put_Contrast", v, color.contrast);
}
HRESULT STDMETHODCALLTYPE PageCamera::get_Gamma(int32_t *v) {
  return Get("get_Gamma", color.gamma, v);
}
HRESULT STDMETHODCALLTYPE PageCamera::put_Gamma(int32_t v) {
  return Put("put_Gamma", v, color.gamma);
}

}  // namespace pagetest

namespace pagetest {

namespace {
// The 64-bit parameter takes both signed and unsigned 32-bit arguments without changing them:
// 4294967295 is printed as that and not as -1.
std::string Call(const char *name, int64_t value) {
  return std::string(name) + "(" + std::to_string(value) + ")";
}
}  // namespace

// Failure depends on the map alone, not on failing. A stored 0 is a real answer, unlike a missing
// entry.
HRESULT STDMETHODCALLTYPE PageCamera::get_Option(uint32_t option, int32_t *value) {
  const auto it = optionValues.find(option);
  if (it == optionValues.end()) return E_NOTIMPL;
  *value = it->second;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_FrameRate(uint16_t *level) {
  if (Fails("get_FrameRate")) return E_NOTIMPL;
  *level = misc.frameRate;
  return S_OK;
}

// The log keeps the full 32-bit argument while the state keeps the low 16 bits: 65537 is logged
// whole and reads back as 1.
HRESULT STDMETHODCALLTYPE PageCamera::put_FrameRate(uint32_t level) {
  calls.push_back(Call("put_FrameRate", level));
  misc.frameRate = static_cast<uint16_t>(level);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_LightFrequency(int32_t *mode) {
  if (Fails("get_LightFrequency")) return E_NOTIMPL;
  *mode = misc.lightFrequency;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::put_LightFrequency(int32_t mode) {
  calls.push_back(Call("put_LightFrequency", mode));
  misc.lightFrequency = mode;
  return S_OK;
}

// Writes the field get_Chrome reads, but doesn't call chromeCallback; the change is silent unless
// the test notifies the page.
HRESULT STDMETHODCALLTYPE PageCamera::put_Chrome(BOOL grey) {
  calls.push_back(Call("put_Chrome", grey));
  color.grey = grey;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_MirrorVertical(BOOL *on) {
  *on = misc.mirrorVertical;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::put_MirrorVertical(BOOL on) {
  calls.push_back(Call("put_MirrorVertical", on));
  misc.mirrorVertical = on;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_MirrorHorizontal(BOOL *on) {
  *on = misc.mirrorHorizontal;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::put_MirrorHorizontal(BOOL on) {
  calls.push_back(Call("put_MirrorHorizontal", on));
  misc.mirrorHorizontal = on;
  return S_OK;
}

// Support is checked before the pointer, so without the feature even a null pointer gets
// E_NOTIMPL, and E_POINTER means the feature is there.
HRESULT STDMETHODCALLTYPE PageCamera::get_Skip(BOOL *skip) {
  if (!misc.hasSkip) return E_NOTIMPL;
  if (!skip) return E_POINTER;
  *skip = misc.skip;
  return S_OK;
}

// hasSkip isn't consulted: the call is logged and stored even when the getter would refuse.
HRESULT STDMETHODCALLTYPE PageCamera::put_Skip(BOOL skip) {
  calls.push_back(Call("put_Skip", skip));
  misc.skip = skip;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_HighBitDepth(BOOL *on) {
  *on = misc.highBitDepth;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::put_HighBitDepth(BOOL on) {
  calls.push_back(Call("put_HighBitDepth", on));
  misc.highBitDepth = on;
  return S_OK;
}

// hasTec gates this and get_TECTarget, so both getters appear or vanish together; the two setters
// work either way.
HRESULT STDMETHODCALLTYPE PageCamera::get_TEC(BOOL *on) {
  if (!misc.hasTec) return E_NOTIMPL;
  if (!on) return E_POINTER;
  *on = misc.tec;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::put_TEC(BOOL on) {
  calls.push_back(Call("put_TEC", on));
  misc.tec = on;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_TECTarget(int32_t *tenths) {
  if (!misc.hasTec) return E_NOTIMPL;
  if (!tenths) return E_POINTER;
  *tenths = misc.tecTarget;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::put_TECTarget(int32_t tenths) {
  calls.push_back(Call("put_TECTarget", tenths));
  misc.tecTarget = tenths;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_Fan(int16_t *level) {
  if (!misc.hasFan) return E_NOTIMPL;
  if (!level) return E_POINTER;
  *level = misc.fan;
  return S_OK;
}

// As with the frame rate, the log has the whole argument and the state its low 16 bits.
HRESULT STDMETHODCALLTYPE PageCamera::put_Fan(uint32_t level) {
  calls.push_back(Call("put_Fan", level));
  misc.fan = static_cast<int16_t>(level);
  return S_OK;
}

// The return value itself carries the maximum, 3 by default. E_NOTIMPL is negative, so a caller
// tells the two apart by sign.
HRESULT STDMETHODCALLTYPE PageCamera::get_FanMaxSpeed() {
  return misc.hasFan ? misc.fanMax : E_NOTIMPL;
}

// The scripted failure here is E_FAIL, not E_NOTIMPL.
HRESULT STDMETHODCALLTYPE PageCamera::get_Temperature(int16_t *tenths) {
  if (Fails("get_Temperature")) return E_FAIL;
  *tenths = misc.temperature;
  return S_OK;
}

// Hands out a pointer into this object: it is valid while the camera lives, and the next
// successful call rewrites what it points to.
HRESULT STDMETHODCALLTYPE PageCamera::get_ModelDescriptor(const ModelDescriptor **out) {
  if (!out) return E_POINTER;
  if (Fails("get_ModelDescriptor")) {
    *out = nullptr;
    return E_NOTIMPL;
  }
  // Copied afresh on each call, so a change to misc.hdrModel takes effect at the next read and the
  // shared constant is never modified.
  descriptorCopy_ = cameratest::kTestDescriptor;
  // The bit is set or cleared explicitly, so hdrModel decides it whatever the constant has.
  descriptorCopy_.flags =
      misc.hdrModel ? (descriptorCopy_.flags | CAP_CG2) : (descriptorCopy_.flags & ~CAP_CG2);
  *out = &descriptorCopy_;
  return S_OK;
}

}  // namespace pagetest

namespace pagetest {

HRESULT STDMETHODCALLTYPE PageCamera::get_AllRect(RECT *rect) {
  if (Fails("get_AllRect")) return E_UNEXPECTED;
  *rect = roi.allRect;
  return S_OK;
}

// Pixels of the output image, as the camera checks them.
HRESULT STDMETHODCALLTYPE PageCamera::put_AllRect(const RECT *rect) {
  roi.puts.push_back(*rect);
  uint32_t w = 0, h = 0;
  // Only the size matters for the check, so the origin is passed as null, which get_Roi accepts.
  get_Roi(nullptr, nullptr, &w, &h);
  // Right and bottom must lie inside the picture, not on its edge: at 640 by 480, {0, 0, 639, 479}
  // passes and {0, 0, 640, 480} is refused. Left equal to right is refused too. A refusal leaves
  // roi.allRect as it was.
  if (rect->left < 0 || rect->left >= rect->right || rect->right >= LONG(w) || rect->top < 0 ||
      rect->top >= rect->bottom || rect->bottom >= LONG(h)) {
    ++roi.refused;
    return E_INVALIDARG;
  }
  roi.allRect = *rect;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::put_AERectShow(BOOL show) {
  roi.aeRectShows.push_back(show);
  return S_OK;
}

// Each pointer may be null. Width and height fall back to the preview size separately: roiWidth
// 800 with roiHeight 0 gives 800 by the preview height.
HRESULT STDMETHODCALLTYPE PageCamera::get_Roi(uint32_t *x, uint32_t *y, uint32_t *width,
                                              uint32_t *height) {
  int32_t w = 0, h = 0;
  get_PreviewSize(&w, &h);
  if (x) *x = 0;
  if (y) *y = 0;
  if (width) *width = roi.roiWidth ? roi.roiWidth : uint32_t(w);
  if (height) *height = roi.roiHeight ? roi.roiHeight : uint32_t(h);
  return S_OK;
}

}  // namespace pagetest

namespace pagetest {

int32_t STDMETHODCALLTYPE PageCamera::get_PresetCount() {
  return static_cast<int32_t>(preset.table.size());
}

// The caller's buffer must hold 64 characters. Clearing it first supplies the terminator, which
// the copy doesn't bring, so the identity may have at most 63 characters.
HRESULT STDMETHODCALLTYPE PageCamera::get_PresetIdentity(wchar_t *buffer) {
  std::fill(buffer, buffer + 64, L'\0');
  std::copy(preset.identity.begin(), preset.identity.end(), buffer);
  return S_OK;
}

// An index past the end still answers S_OK, with a zeroed record and thus an empty name. The
// buffer must have room for a whole PresetRecord.
HRESULT STDMETHODCALLTYPE PageCamera::get_Preset(uint32_t index, void *record) {
  if (index < preset.table.size()) {
    std::memcpy(record, &preset.table[index], sizeof(PresetRecord));
  } else {
    std::memset(record, 0, sizeof(PresetRecord));
  }
  return S_OK;
}

// Answers -2 for an empty name and -3 for one already in the table; the comparison is
// case-sensitive. The table changes only when the answer is 0.
int32_t STDMETHODCALLTYPE PageCamera::SavePreset(const wchar_t *name) {
  if (!name[0]) return -2;
  for (const PresetRecord &r : preset.table) {
    if (std::wcscmp(r.name, name) == 0) return -3;
  }
  AddPreset(name);
  return 0;
}

// The index is logged before it is checked, so failed loads show up too. No settings are applied.
int32_t STDMETHODCALLTYPE PageCamera::LoadPreset(int32_t index) {
  preset.loads.push_back(index);
  return index < static_cast<int32_t>(preset.table.size()) ? 0 : -1;
}

int32_t STDMETHODCALLTYPE PageCamera::OverwritePreset(uint32_t index) {
  if (index >= preset.table.size()) return -1;
  // AddPreset leaves speed at 0, so a 7 shows that this slot was overwritten. The name is kept.
  preset.table[index].speed = 7;  // the current settings
  return 0;
}

// Replaces the table instead of adding to it, so a count of 0 empties it. A scripted failure still
// counts as an import but leaves the table alone. The records must be contiguous and must not lie
// inside preset.table, which assign would overwrite while reading.
int32_t STDMETHODCALLTYPE PageCamera::ImportPresets(const void *records, uint32_t count) {
  ++preset.imports;
  if (preset.importFails) return -1;
  const auto *first = static_cast<const PresetRecord *>(records);
  preset.table.assign(first, first + count);
  return 0;
}

// Appends without the checks of SavePreset, so a test can seed the table freely. The zeroed record
// and the limit of one less than the array size keep the name terminated even when it is cut.
void PageCamera::AddPreset(const wchar_t *name) {
  PresetRecord record = {};
  std::wcsncpy(record.name, name, PRESET_NAME_UNITS - 1);
  preset.table.push_back(record);
}

std::vector<std::wstring> PageCamera::PresetNames() const {
  std::vector<std::wstring> names;
  for (const PresetRecord &r : preset.table) names.emplace_back(r.name);
  return names;
}

}  // namespace pagetest
