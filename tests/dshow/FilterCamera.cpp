/*
 * Plays the camera behind the filter in the tests, with no hardware. The factory builds it from a
 * copy of NextProfile; getters answer from that copy, and setters log their call as text, check it
 * and store it. A manual-reset event holds the streaming state: it is set from construction,
 * cleared by a successful start and set again by stop, so frames can be pulled only in between.
 * The call log has a lock and the count of running pulls is atomic, because calls may come from
 * several threads.
 */
#include "tests/dshow/FilterCamera.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pipeline/control/Implcfg.h"

namespace dshowtest {

namespace {
// Only satisfies the base constructor; the sizes reported by the methods below come from
// profile.sizes.
const ResolutionEntry kResolutions[1] = {{1280, 960, 1, 1}};
}  // namespace

// Statics outlive the cameras, so a test can still read them after one is destroyed. live goes up
// and down with construction and destruction, while closed only grows.
std::wstring FilterCamera::lastId;
int FilterCamera::lastWbTempTint = -1;
int FilterCamera::live = 0;
int FilterCamera::closed = 0;
// Copied into each camera as it is built; a later change affects the next camera, not a running
// one.
CameraProfile NextProfile;
// Not an owner: the destructor clears it when the camera it points to goes away.
FilterCamera* LastCamera = nullptr;

// The event is manual-reset and starts signalled, so the camera counts as stopped until start
// succeeds. The buffer size is worked out for 1280 by 960, whatever sizes the profile lists.
FilterCamera::FilterCamera(Implcfg* settings, const ModelDescriptor* descriptor,
                           const CameraProfile& p)
    : BaseImpl(FullFrameBufferSize(descriptor->flags, 1280, 960), p.previewIndex, descriptor,
               settings, kResolutions),
      profile(p),
      stopped_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {
  ++live;
}

FilterCamera::~FilterCamera() {
  CloseHandle(stopped_);
  --live;
  ++closed;
  // A newer camera may already have taken the pointer, and destroying an older one must not clear
  // it.
  if (LastCamera == this) LastCamera = nullptr;
}

// Notes the id and the white-balance setting at the moment of opening, so tests can see what the
// filter passed in. id and store must not be null, and the caller takes over the new object.
BaseImpl* FilterCameraFactory(const wchar_t* id, Implcfg* store, const ModelDescriptor* d) {
  FilterCamera::lastId = id;
  FilterCamera::lastWbTempTint = store->wbTempTint;
  LastCamera = new FilterCamera(store, d, NextProfile);
  return LastCamera;
}

uint32_t STDMETHODCALLTYPE FilterCamera::get_PreviewSizeCount() {
  return static_cast<uint32_t>(profile.sizes.size());
}
uint32_t STDMETHODCALLTYPE FilterCamera::get_StillSizeCount() { return profile.stillCount; }

HRESULT STDMETHODCALLTYPE FilterCamera::get_PreviewSizeIndex(uint32_t* index) {
  if (!index) return E_POINTER;
  *index = profile.previewIndex;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::put_PreviewSizeIndex(uint32_t index) {
  if (index >= profile.sizes.size()) return E_INVALIDARG;
  profile.previewIndex = index;
  // Zero means no region, so after a change of size get_Roi reports the full new size.
  profile.roiWidth = profile.roiHeight = 0;
  return S_OK;
}

// Checks the index but not the pointers, so w and h must both be valid.
HRESULT STDMETHODCALLTYPE FilterCamera::get_PreviewSizeAt(uint32_t index, int32_t* w, int32_t* h) {
  if (index >= profile.sizes.size()) return E_INVALIDARG;
  *w = profile.sizes[index].first;
  *h = profile.sizes[index].second;
  return S_OK;
}

// Null outputs are skipped. The profile needs at least one size and a previewIndex within the
// list, since the size is looked up unchecked.
HRESULT STDMETHODCALLTYPE FilterCamera::get_Roi(uint32_t* x, uint32_t* y, uint32_t* w,
                                                uint32_t* h) {
  if (x) *x = 0;
  if (y) *y = 0;
  const auto& size = profile.sizes[profile.previewIndex];
  // Each side falls back by itself: a roiWidth of 640 with a roiHeight of 0 at 1280 by 960 gives
  // 640 by 960.
  if (w) *w = static_cast<uint32_t>(profile.roiWidth ? profile.roiWidth : size.first);
  if (h) *h = static_cast<uint32_t>(profile.roiHeight ? profile.roiHeight : size.second);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::get_StillSizeIndex(uint32_t* index) {
  if (!index) return E_POINTER;
  *index = profile.stillIndex;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::put_StillSizeIndex(uint32_t index) {
  if (index >= profile.stillCount) return E_INVALIDARG;
  profile.stillIndex = index;
  return S_OK;
}

// Stills share the preview's list of sizes. stillCount is checked first, and get_PreviewSizeAt
// then checks the index against the list itself.
HRESULT STDMETHODCALLTYPE FilterCamera::get_StillSizeAt(uint32_t index, int32_t* w, int32_t* h) {
  if (index >= profile.stillCount) return E_INVALIDARG;
  return get_PreviewSizeAt(index, w, h);
}

HRESULT STDMETHODCALLTYPE FilterCamera::get_StillSize(int32_t* w, int32_t* h) {
  return get_StillSizeAt(profile.stillIndex, w, h);
}

// An index past the list gives 0 and not an error, as the method returns a plain number.
uint32_t STDMETHODCALLTYPE FilterCamera::get_MaxFpsAt(uint32_t index) {
  return index < profile.fps.size() ? profile.fps[index] : 0;
}

HRESULT STDMETHODCALLTYPE FilterCamera::put_VignetEnable(BOOL enable) {
  vignet = enable;
  return S_OK;
}

// Both answers are success codes, so a caller has to compare with S_OK; SUCCEEDED would hold for a
// colour camera too.
HRESULT STDMETHODCALLTYPE FilterCamera::IsMonochrome() { return profile.mono ? S_OK : S_FALSE; }
uint32_t STDMETHODCALLTYPE FilterCamera::get_MaxBitDepth() { return profile.depth; }

HRESULT STDMETHODCALLTYPE FilterCamera::get_Skip(BOOL* on) {
  if (!profile.skip) return E_NOTIMPL;
  if (on) *on = FALSE;
  return S_OK;
}

// Ignores its argument: a camera with a fan shows itself only by an answer other than E_NOTIMPL.
HRESULT STDMETHODCALLTYPE FilterCamera::get_Fan(int16_t*) {
  return profile.fan ? E_POINTER : E_NOTIMPL;
}

// Knows option 25 alone, and only when the profile has cg set; its value then reads 0.
HRESULT STDMETHODCALLTYPE FilterCamera::get_Option(uint32_t option, int32_t* value) {
  if (option != 25 || !profile.cg) return E_NOTIMPL;
  *value = 0;
  return S_OK;
}


// Formats into a local buffer before taking the lock, which then covers only the append. Text
// beyond 255 characters is cut off.
void FilterCamera::Record(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(callsLock_);
  calls_.emplace_back(text);
}

// Returns a copy made under the lock, so the caller can go through it while other threads add
// calls.
std::vector<std::string> FilterCamera::Calls() {
  std::lock_guard<std::mutex> guard(callsLock_);
  return calls_;
}

void FilterCamera::ClearCalls() {
  std::lock_guard<std::mutex> guard(callsLock_);
  calls_.clear();
}

// Keeps the highest number of frame pulls seen running during a format change, which lets a test
// tell whether streaming had paused. It samples at least once, even with a delay of 0, and the
// unsigned subtraction stays right when the tick count wraps.
void FilterCamera::NoteFormatCall() {
  const DWORD start = GetTickCount();
  do {
    if (pullers > pullersDuringCall) pullersDuringCall = pullers.load();
    Sleep(1);
  } while (GetTickCount() - start < profile.callDelayMs);
}

// Without a settings object the camera counts as being in temperature and tint mode.
bool FilterCamera::RgbMode() const { return settings && !settings->TempTintMode(); }

namespace {

template <class T>
HRESULT Read(T* out, T value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// Both limits are allowed: brightness takes -64 and 64, while 65 is refused and leaves the field
// as it was.
template <class T>
HRESULT Store(T* field, T value, T low, T high) {
  if (value < low || value > high) return E_INVALIDARG;
  *field = value;
  return S_OK;
}

}  // namespace

// The colour-only settings: refused on a monochrome camera.
#define COLOUR_SETTING(Name, field, low, high)                                   \
  HRESULT STDMETHODCALLTYPE FilterCamera::get_##Name(int32_t* v) {               \
    if (profile.mono) return E_NOTIMPL;                                          \
    return Read(v, profile.field);                                               \
  }                                                                              \
  HRESULT STDMETHODCALLTYPE FilterCamera::put_##Name(int32_t v) {                \
    Record("put_" #Name "(%d)", v);                                              \
    if (profile.mono) return E_NOTIMPL;                                          \
    return Store<int32_t>(&profile.field, v, low, high);                         \
  }
// As in the colour version, the setter logs before it checks, so tests see refused values as well.
#define SETTING(Name, field, low, high)                                          \
  HRESULT STDMETHODCALLTYPE FilterCamera::get_##Name(int32_t* v) {               \
    return Read(v, profile.field);                                               \
  }                                                                              \
  HRESULT STDMETHODCALLTYPE FilterCamera::put_##Name(int32_t v) {                \
    Record("put_" #Name "(%d)", v);                                              \
    return Store<int32_t>(&profile.field, v, low, high);                         \
  }
// Each line makes a getter and a setter, and the name goes into the log text: put_Brightness with
// 5 is logged as put_Brightness(5).
COLOUR_SETTING(Brightness, brightness, -64, 64)
COLOUR_SETTING(Hue, hue, -180, 180)
COLOUR_SETTING(Saturation, saturation, 0, 255)
SETTING(Contrast, contrast, -100, 100)
SETTING(Gamma, gamma, 20, 180)
#undef COLOUR_SETTING
#undef SETTING

HRESULT STDMETHODCALLTYPE FilterCamera::get_Chrome(BOOL* grey) {
  if (!grey) return E_POINTER;
  // A monochrome camera reports grey with S_FALSE, which still passes SUCCEEDED, so the value is
  // valid there too.
  if (profile.mono) {
    *grey = TRUE;
    return S_FALSE;
  }
  *grey = profile.grey;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::put_Chrome(BOOL grey) {
  Record("put_Chrome(%d)", grey);
  if (profile.mono) return E_NOTIMPL;
  // Any non-zero argument is stored as TRUE, while the log keeps the number as it was passed.
  profile.grey = grey ? TRUE : FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::get_WhiteBalanceTempTint(int32_t* temperature,
                                                                 int32_t* tint) {
  if (profile.mono) return E_NOTIMPL;
  // One of the two pointers may be null, but not both. This check comes before the mode check, so
  // two nulls give E_POINTER even when white balance is by gains.
  if (!temperature && !tint) return E_POINTER;
  if (RgbMode()) return E_NOTIMPL;
  if (temperature) *temperature = profile.temperature;
  if (tint) *tint = profile.tint;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::put_WhiteBalanceTempTint(int32_t temperature,
                                                                 int32_t tint) {
  Record("put_WhiteBalanceTempTint(%d,%d)", temperature, tint);
  if (profile.mono || RgbMode()) return E_NOTIMPL;
  // Both values are checked before either is stored, so a bad tint leaves the temperature
  // unchanged as well.
  if (temperature < 2000 || temperature > 15000 || tint < 200 || tint > 2500) return E_INVALIDARG;
  profile.temperature = temperature;
  profile.tint = tint;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::get_ExpoGain(uint16_t* gain) {
  return Read(gain, profile.gain);
}

// The limits come from the profile, so a test can narrow them. A gain outside them is logged but
// not stored.
HRESULT STDMETHODCALLTYPE FilterCamera::put_ExpoGain(uint16_t gain) {
  Record("put_ExpoGain(%u)", gain);
  return Store(&profile.gain, gain, profile.gainMin, profile.gainMax);
}

// Writes all three outputs unchecked, so none may be null.
HRESULT STDMETHODCALLTYPE FilterCamera::get_ExpoGainRange(uint16_t* minimum, uint16_t* maximum,
                                                          uint16_t* def) {
  *minimum = profile.gainMin;
  *maximum = profile.gainMax;
  *def = profile.gainDefault;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::get_AutoExpoEnable(int32_t* enable) {
  return Read(enable, profile.autoExpo);
}

HRESULT STDMETHODCALLTYPE FilterCamera::put_AutoExpoEnable(int32_t enable) {
  Record("put_AutoExpoEnable(%d)", enable);
  profile.autoExpo = enable ? 1 : 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::get_LightFrequency(int32_t* mode) {
  // A test sets this result to play a camera without anti-flicker; the setter below does not look
  // at it.
  if (profile.lightFrequencyResult != S_OK) return profile.lightFrequencyResult;
  return Read(mode, profile.lightFrequency);
}

HRESULT STDMETHODCALLTYPE FilterCamera::put_LightFrequency(int32_t mode) {
  Record("put_LightFrequency(%d)", mode);
  return Store(&profile.lightFrequency, mode, 0, 2);
}

HRESULT STDMETHODCALLTYPE FilterCamera::get_ExpoTime(uint32_t* time) {
  return Read(time, profile.expoTime);
}

// With the limits 244 to 2000000 that the exposure test reads, 32000000 is logged and refused, and
// the old time stays.
HRESULT STDMETHODCALLTYPE FilterCamera::put_ExpoTime(uint32_t time) {
  Record("put_ExpoTime(%u)", time);
  return Store(&profile.expoTime, time, profile.expoMin, profile.expoMax);
}

HRESULT STDMETHODCALLTYPE FilterCamera::get_ExpoTimeRange(uint32_t* minimum, uint32_t* maximum,
                                                          uint32_t* def) {
  *minimum = profile.expoMin;
  *maximum = profile.expoMax;
  *def = profile.expoDefault;
  return S_OK;
}

// The vignette setters neither log nor check a range; what they store can be seen through the
// getters or the profile.
HRESULT STDMETHODCALLTYPE FilterCamera::put_VignetStrength(double v) {
  profile.vignetStrength = v;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::get_VignetStrength(double* v) {
  *v = profile.vignetStrength;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::put_VignetInnerRadius(double v) {
  profile.vignetRadius = v;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::get_VignetInnerRadius(double* v) {
  *v = profile.vignetRadius;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::get_HighBitDepth(BOOL* on) {
  return Read(on, profile.highBitDepth);
}

HRESULT STDMETHODCALLTYPE FilterCamera::put_HighBitDepth(BOOL on) {
  Record("put_HighBitDepth(%d)", on);
  // Samples the running pulls before the depth changes; the new depth is stored only if the preset
  // result is a success.
  NoteFormatCall();
  if (SUCCEEDED(profile.highBitDepthResult)) profile.highBitDepth = on;
  return profile.highBitDepthResult;
}

// Only logs the request: roiWidth and roiHeight stay as they are, so get_Roi goes on answering
// from the profile.
HRESULT STDMETHODCALLTYPE FilterCamera::put_Roi(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  Record("put_Roi(%u,%u,%u,%u)", x, y, w, h);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::get_PreviewSize(int32_t* w, int32_t* h) {
  return get_PreviewSizeAt(profile.previewIndex, w, h);
}

int32_t STDMETHODCALLTYPE FilterCamera::LoadPreset(int32_t index) {
  Record("LoadPreset(%d)", index);
  NoteFormatCall();
  return profile.presetResult;
}

// Ignores its arguments, so no callback is ever called. A failed start is still logged and
// counted, but leaves the camera stopped.
HRESULT STDMETHODCALLTYPE FilterCamera::start(DataCallback1, DataCallback2, DataCallback3,
                                              DataCallback4, BufferCallback, uint32_t,
                                              EventCallback, uint32_t, HWND, uint32_t, BOOL) {
  Record("start");
  ++starts;
  if (FAILED(profile.startResult)) return profile.startResult;
  ResetEvent(stopped_);
  return S_OK;
}

// The event stays set until the next start, so it wakes every waiting pull and also ends those
// that come later.
void STDMETHODCALLTYPE FilterCamera::stop() {
  Record("stop");
  ++stops;
  SetEvent(stopped_);
}

// Waits for the stop event and, if given, the caller's own. False means the time ran out, which
// for a pull means a frame is due.
bool FilterCamera::Interrupted(HANDLE event, DWORD ms) {
  HANDLE waits[2] = {stopped_, event};
  return WaitForMultipleObjects(event ? 2 : 1, waits, FALSE, ms) != WAIT_TIMEOUT;
}

HRESULT STDMETHODCALLTYPE FilterCamera::PullFrontFrame(void* buffer, uint32_t length,
                                                       HANDLE event, uint64_t* timestamp) {
  // Counts this call for NoteFormatCall, and its destructor takes the count back on each return
  // path.
  struct Inside {
    std::atomic<int>& n;
    explicit Inside(std::atomic<int>& c) : n(c) { ++n; }
    ~Inside() { --n; }
  } inside(pullers);
  // Tested first, so a stopped camera answers S_FALSE even when grabError is set.
  if (WaitForSingleObject(stopped_, 0) == WAIT_OBJECT_0) return S_FALSE;
  if (grabError) return E_FAIL;
  // An interval of 0 means no frame ever comes: the wait ends only through stop or the caller's
  // event.
  const DWORD wait = profile.frameIntervalMs ? profile.frameIntervalMs : INFINITE;
  if (Interrupted(event, wait)) return S_FALSE;
  uint32_t w = 0, h = 0;
  get_Roi(nullptr, nullptr, &w, &h);
  // Three bytes a pixel, each row rounded up to a multiple of four: 1281 pixels are 3843 bytes and
  // take 3844.
  const uint32_t size = (w * 3 + 3) / 4 * 4 * h;
  if (length < size) return E_FAIL;
  const int n = frames++;
  // Each byte holds the low 8 bits of the frame number, so frame 257 is filled with 1. The
  // timestamps start at 1000000 and grow by 33333 a frame, or stay 0 when the profile turns them
  // off.
  std::memset(buffer, n & 0xFF, size);
  *timestamp = profile.timestamps ? 1000000ull + 33333ull * static_cast<uint64_t>(n) : 0;
  return S_OK;
}

// Needs no start and does not wait. Unlike the setters it logs last, so a buffer that is too small
// leaves no entry and no count.
HRESULT STDMETHODCALLTYPE FilterCamera::pullaxstill(void* buffer, uint32_t length, HANDLE) {
  int32_t w = 0, h = 0;
  get_StillSize(&w, &h);
  const uint32_t size = (static_cast<uint32_t>(w) * 3 + 3) / 4 * 4 * static_cast<uint32_t>(h);
  if (length < size) return E_FAIL;
  std::memset(buffer, 0xEE, size);
  ++stills;
  Record("pullaxstill");
  return S_OK;
}

}  // namespace dshowtest
