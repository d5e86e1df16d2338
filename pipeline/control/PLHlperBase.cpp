/*
 * Builds, feeds and frees the one pipeline context of a camera and relays what it reports. The
 * constructor derives defaults from the model's capability bits; FirstPLHlper then overlays stored
 * settings and ends in PLNew, which fills a creation record, makes the 8-bit or high-depth context
 * and copies the helper's hooks into it. Results come back through static receivers that recover
 * the helper from the context pointer and pass them to a host callback or to the model's ISP
 * upload. Exposure and gain limits must be in place before FirstPLHlper, since stored times are
 * clamped to them and PLNew hands them on.
 */
#include "pipeline/control/PLHlperBase.h"

#include <algorithm>
#include <cmath>

#include "core/LogFlags.h"
#include "core/ProcessFlags.h"
#include "core/TraceLog.h"
#include "pipeline/control/Implcfg.h"

namespace {

// Capability bit of each pixel-format code, in code order.
constexpr ModelFlags kFormatCaps[PixelFormatCount] = {
    CAP_RAW8, CAP_DEPTH10, CAP_DEPTH12, CAP_DEPTH14, CAP_DEPTH16,  CAP_Y411,
    CAP_VUYY, CAP_Y444,    CAP_RGB888,  CAP_FORMAT9, CAP_FORMAT10, CAP_UYVY,
};

// Binning byte: bit 7 = mode, factor 1..8 in the low four bits.
uint8_t SanitizeBinning(uint8_t b) {
  // Bits 4 to 6 are dropped in this branch and a bad factor becomes 1 with the mode kept: 0xC8
  // gives 0x88, 0x89 gives 0x81.
  if (b & 0x80) {
    const uint8_t factor = b & 0x0F;
    return static_cast<uint8_t>(0x80 | ((factor >= 1 && factor <= 8) ? factor : 1));
  }
  // Without the mode bit the whole byte is the factor, so 0x12 is 18 and falls back to 1, not to
  // 2.
  return (b >= 1 && b <= 8) ? b : 1;
}

// The cast is valid because FillCreateInfo passes its own PLHlperBase pointer as context; a
// pointer to a derived class stored as void* could come back shifted.
PLHlperBase* Helper(void* context) { return static_cast<PLHlperBase*>(context); }

// The still spare holds a full-size frame in the model's widest format:
// three bytes a pixel when it has one of them.
uint32_t StillSpareSize(const PLHlperConstants& c) {
  if (!c.descriptor || !(c.descriptor->flags & (CAP_Y444 | CAP_RGB888))) return c.stillBufferSize;
  // Negative sizes count as 0, and the 64-bit operands keep the product below from wrapping.
  const uint64_t w = uint64_t(std::max(c.maxWidth, 0)), h = uint64_t(std::max(c.maxHeight, 0));
  // One spare row and 512 spare pixels are included: 1920 x 1080 gives 3 * (1920 * 1081 + 512) =
  // 6228096 bytes.
  const uint64_t threeBytes = 3 * (w * (h + 1) + 512);
  // The configured size is a lower bound, and the cap makes an oversized result saturate instead
  // of wrapping to a small buffer.
  return static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(c.stillBufferSize, threeBytes),
                                                  UINT32_MAX));
}

}  // namespace

// The shift needs a depth of at least 8: 8 bits give 31, 12 bits give 496, and 16 bits give 7936,
// which still fits the return type.
uint16_t BlackLevelMax(ModelFlags flags) {
  return static_cast<uint16_t>(31u << (SensorDepth(flags) - 8));
}

PixelFormatTable InitPixelFormats(ModelFlags flags) {
  PixelFormatTable table;
  for (int i = 0; i < PixelFormatCount; ++i) {
    if (!(flags & kFormatCaps[i])) continue;
    table.supported[i] = 1;
    ++table.count;
  }
  return table;
}

uint8_t GetDefaultPixelFormat(ModelFlags flags) {
  if (flags & CAP_RAW8) return 0;
  constexpr struct {
    ModelFlags cap;
    uint8_t format;
  } kOrder[] = {{CAP_FORMAT9, 9}, {CAP_FORMAT10, 10}, {CAP_Y444, 7},
                {CAP_VUYY, 6},    {CAP_Y411, 5},      {CAP_RGB888, 8}};
  uint8_t format = 0;
  // There is no break, so a later entry overrides an earlier one: with CAP_FORMAT9 and CAP_Y444
  // the result is 7. With none of the listed bits it stays 0.
  for (const auto& entry : kOrder)
    if (flags & entry.cap) format = entry.format;
  return format;
}

// Rows that sum to 1 map equal inputs to equal outputs, which keeps grey neutral. A row of 2,
// -0.5, 0.5 sums to 2 and becomes 1, -0.25, 0.25.
void NormalizeColorMatrix(double* matrix) {
  for (int row = 0; row < 3; ++row) {
    double* m = matrix + 3 * row;
    const double sum = m[0] + m[1] + m[2];
    // A NaN sum fails this comparison as well and is caught by the next check.
    if (std::fabs(sum - 1.0) <= 0.01) continue;
    // A row summing to nothing cannot be scaled to 1; it is kept as it is.
    if (sum == 0.0 || !std::isfinite(sum)) continue;
    for (int i = 0; i < 3; ++i) m[i] /= sum;
  }
}

// The descriptor must not be null, as its flags and fan speed are read here. A model with a cooler
// starts with it on, and the fan level starts at its maximum.
PLHlperBase::PLHlperBase(const PLHlperConstants& c)
    : Preset(c.settings),
      stillBufferSize(StillSpareSize(c)),
      defectListCount(c.defectListCount),
      maxWidth(c.maxWidth),
      maxHeight(c.maxHeight),
      acesParams{c.acesParams[0], c.acesParams[1], c.acesParams[2]},
      modelDescriptor(c.descriptor),
      resolutions(c.resolutions),
      rawSizes(c.rawSizes),
      settings(c.settings),
      defectLists(std::make_unique<DefectList[]>(c.defectListCount)),
      bayerIndex(c.bayerIndex),
      fanLevel(static_cast<uint16_t>(c.descriptor->fanMaxSpeed)),
      tecOn((c.descriptor->flags & CAP_TEC) ? 1 : 0),
      skip((c.descriptor->flags & CAP_SKIP) ? 1 : 0) {
  const PixelFormatTable formats = InitPixelFormats(Flags());
  std::copy_n(formats.supported, PixelFormatCount, formatSupported);
  formatCount = formats.count;
  pixelFormat = GetDefaultPixelFormat(Flags());
  bandwidthChosen = (Flags() & CAP_BANDWIDTH) ? 1 : 0;
}

// Running after a model's own ReleaseHelper call does no harm, because that call leaves the
// pointers null and the containers empty.
PLHlperBase::~PLHlperBase() { ReleaseHelper(); }

void PLHlperBase::ReleaseHelper() {
  frameBuffer.reset();
  frameBufferBytes = 0;
  DeleteContexts();
  defectLists.reset();
  stillBuffer.reset();
  presets.clear();
}

PlContextBase* PLHlperBase::Context() const {
  if (context8) return context8;
  return context16;
}

// At least one of the two pointers is normally null, so PL_Delete has to accept null. Clearing
// them lets Context() report that there is none.
void PLHlperBase::DeleteContexts() {
  PL_Delete(context8);
  context8 = nullptr;
  PL_Delete(context16);
  context16 = nullptr;
}

// Null settings count as processed output, so the ISP receivers keep uploading.
bool PLHlperBase::RawOutput() const { return settings && settings->rawOutput.load() != 0; }

// Both times end inside expoMin..expoMax, which must be ordered for std::clamp: with expoMax at
// 2000000, the trigger default of 5000000 becomes 2000000. While both limits are still 0, each
// time becomes 0.
void PLHlperBase::ReadModeTimes() {
  if (settings->god) {
    videoTime = settings->GetU32("VideoModeTime", expoDefault, expoMin, expoMax);
    triggerTime = settings->GetU32("TriggerModeTime", 5000000, expoMin, expoMax);
  } else {
    settings->TryGetU32("VideoModeTime", videoTime, expoMin, expoMax);
    settings->TryGetU32("TriggerModeTime", triggerTime, expoMin, expoMax);
  }
  // A default outside the model's range is not taken as it is.
  videoTime = std::clamp(videoTime, expoMin, expoMax);
  triggerTime = std::clamp(triggerTime, expoMin, expoMax);
}

// Each current field value goes in as the default for its key. Apart from binning, which is handed
// to the model at once, the values are just kept in the helper here.
void PLHlperBase::ReadStoredSettings() {
  const ModelFlags flags = Flags();
  if (flags & (CAP_TRIGGER1 | CAP_TRIGGER2)) ReadModeTimes();
  speed = settings->GetU16("FrameRate", speed, 0, static_cast<uint16_t>(modelDescriptor->maxSpeed));
  if (flags & CAP_SKIP) skip = static_cast<uint32_t>(settings->GetI32("Skip", skip, 0, 1));
  // The range reaches 255 so that the mode bit survives: a stored 130 is 0x82, factor 2 with the
  // mode set.
  const int32_t binning = settings->GetI32("Binning", 1, 1, 255);
  PLHlperSetBinning(SanitizeBinning(static_cast<uint8_t>(binning)));
  if (flags & CAP_FAN)
    fanLevel =
        settings->GetU16("Fan", fanLevel, 0, static_cast<uint16_t>(modelDescriptor->fanMaxSpeed));
  if (flags & CAP_TEC) {
    tecOn = static_cast<uint32_t>(settings->GetI32("TEC", tecOn, 0, 1));
    tecTarget = settings->GetI32("TECTarget", tecTarget, -300, 300);
  }
  if (flags & CAP_HEAT)
    heat = settings->GetI16("Heat", heat, 0, static_cast<int16_t>(PLHlperGetHeatMax()));
  if (flags & CAP_LIGHTSOURCE)
    lightSource = settings->GetU16("LightSource", lightSource, 0, PLHlperGetLightSourceMax());
  if (flags & CAP_BLACKLEVEL)
    blackLevel = settings->GetU16("BlackLevel", blackLevel, 0, BlackLevelMax(flags));
}

// The order matters: presets are loaded after the EEPROM read, and settings, pixel format and
// resolution index must be final before PLNew, which builds the context from them.
void PLHlperBase::FirstPLHlper(uint8_t index) {
  if (LogInfoOn()) LogMessage("%s: %u", "FirstPLHlper", index);
  if (!PLHlperSkipEepromDefects()) ReadEepromDefects();
  // A store kept in the camera has read its block only now.
  LoadPresets();
  const bool tree = settings && settings->HasTree();
  if (tree) ReadStoredSettings();
  if (settings && formatCount > 1) {
    const uint8_t stored = settings->GetU8("PixelFormat", pixelFormat, 0, PixelFormatCount - 1);
    // A stored code the model lacks is ignored and the default from the constructor stays.
    if (formatSupported[stored]) pixelFormat = stored;
  }
  resolutionIndex = index;
  PLNew(nullptr);
  LoadContextBlackBalance();
}

// Needs the context from PLNew, and returns quietly if creation failed or there is no settings
// tree.
void PLHlperBase::LoadContextBlackBalance() {
  PlContextBase* ctx = Context();
  if (!ctx || !settings || !settings->HasTree()) return;
  uint16_t offsets[3];
  LoadBlackBalance(offsets, pixelFormat);
  if (LogInfoOn())
    LogMessage("%s: %d, %d, %d", "PL_SetBlackBalance", offsets[0], offsets[1], offsets[2]);
  std::copy_n(offsets, 3, ctx->params.blackOffset);
}

void PLHlperBase::FillCreateInfo(PlCreateInfo& info) {
  const ModelFlags flags = Flags();
  // The initialisers are matched by position, so their order must follow the members of the
  // callback record; the helper itself comes last as the context.
  info.callbacks = {EventProc,           ExpoProcBoth,        TempTintProc, WhiteBalanceProc,
                    BlackBalanceProc,    FfcDoneProc,         DfcDoneProc,  IspMatrixProc,
                    IspWhiteBalanceProc, IspBlackBalanceProc, IspLutProc,   this};
  info.pixelFormat = pixelFormat;
  info.outputFormat = outputFormat;
  info.allowWorkers = multiThread;
  info.upsideDown = upsideDown;
  info.resolutionIndex = resolutionIndex;
  const ResolutionEntry& out = resolutions[resolutionIndex];
  const ResolutionEntry& raw = rawSizes ? rawSizes[resolutionIndex] : out;
  info.outWidth = static_cast<int32_t>(out.width);
  info.outHeight = static_cast<int32_t>(out.height);
  info.width = static_cast<int32_t>(raw.width);
  info.height = static_cast<int32_t>(raw.height);
  info.maxWidth = maxWidth;
  info.maxHeight = maxHeight;

  info.colour = (flags & CAP_MONO) ? 0 : 1;
  info.usb3 = (flags & CAP_USB3) ? 1 : 0;
  // The model is asked about its ISP just when it has one; otherwise these fields keep the zeros
  // PLNew initialised them with.
  if (flags & CAP_ISP) {
    info.hasIsp = 1;
    info.ispHasAbb = PLHlperIspHasABB() ? 1 : 0;
    info.ispNoGamma = PLHlperIspNoGamma() ? 1 : 0;
  }
  info.hasCg = (flags & CAP_CG) ? 1 : 0;
  info.aePercentMode = PLHlperAePercentMode() ? 1 : 0;
  info.colorBgr = byteOrder;
  if (flags & CAP_LOWNOISE) {
    info.hasLowNoise = 1;
    info.lowNoiseDefault = 0;
  }
  info.ispLevelRange = (flags & CAP_LEVELRANGE_ISP) ? 1 : 0;
  info.cgDefault = cgDefault;
  info.hasToneMapping = 1;
  info.aePolicyDefault = 1;
  info.expoTimePerResolution = 0;
  info.bayerIndex = bayerIndex;

  // The first gain alone decides whether the model's set is used; if it is 0 or less, all three
  // channels get 256.
  const bool modelGains = useModelWbGain && defaultWbGain[0] > 0;
  for (int i = 0; i < 3; ++i)
    info.baseGain[i] = modelGains ? static_cast<uint32_t>(defaultWbGain[i]) : 256;
  std::copy_n(acesParams, 3, info.acesParam);
  if (useModelColorMatrix && colorMatrix[0] > 0) {
    // Rows are normalised in the record's copy, so the helper's colorMatrix keeps the model's
    // values.
    std::copy_n(colorMatrix, 9, info.colorMatrix);
    NormalizeColorMatrix(info.colorMatrix);
  } else {
    // Indexes 0, 4 and 8 are the diagonal, which makes this the identity matrix.
    for (int i = 0; i < 9; ++i) info.colorMatrix[i] = (i % 4 == 0) ? 1.0 : 0.0;
  }
  info.formatTable = formatSupported;
  info.userLut8 = userLut8;
  info.userLut16 = userLut16;
  info.settings = settings;
}

// Carries over what the host set on the helper, since a rebuilt context starts without it. The
// frame hook is written even when null, whereas an unset demosaic hook or curve pair leaves the
// context's own values alone.
void PLHlperBase::CopyIntoContext(PlContextBase& ctx) {
  PL_SetAeMax(&ctx, aeMaxTime, aeMaxGain);
  ctx.onFrameHook = frameHook.fn;
  ctx.onFrameHookContext = frameHook.context;
  if (demosaicHook.fn) {
    ctx.onDemosaicHook = demosaicHook.fn;
    ctx.onDemosaicHookContext = demosaicHook.context;
  }
  if (userCurve8 || userCurve16) {
    ctx.userCurve8 = userCurve8;
    ctx.userCurve16 = userCurve16;
  }
  ::PL_SetHistogramCallback(&ctx, histogramCallback.fn, histogramCallback.context, histogramMode);
}

bool PLHlperBase::PLNew(const PlParams* saved) {
  if (LogInfoOn()) LogMessage("%s", "PLNew");
  PlCreateInfo info = {};
  FillCreateInfo(info);
  const PlGainRange gains = {gainMin, gainMax, gainDefault};
  const PlTimeRange times = {expoMin, expoMax, expoDefault};
  // The ranges are locals of this call, so the pointers to them are good only until PLNew returns.
  info.gainRange = &gains;
  info.expoTimeRange = &times;
  info.savedParams = saved;

  // The old context goes before the new one is made, so saved must not point into it, and a failed
  // creation leaves no context at all. Clearing both also stops a leftover 8-bit context from
  // hiding a new high-depth one in Context().
  DeleteContexts();
  if ((Flags() & HIGH_DEPTH_CAPS) && IsHighDepthPixelFormat(pixelFormat))
    context16 = PL_New16(info);
  else
    context8 = PL_New(info);
  PlContextBase* ctx = Context();
  if (!ctx) return false;
  CopyIntoContext(*ctx);
  return true;
}

void PLHlperBase::EventProc(uint32_t code, void* context) {
  PLHlperBase* h = Helper(context);
  if (!h || !h->eventCallback.fn) return;
  if (LogInfoOn()) LogMessage("%s: 0x%x", "EventProc", code);
  h->eventCallback.fn(code, h->eventCallback.context);
}

// Take empties the slot and releases its mutex before the call, so the callback may arm a new
// request from inside. A result that arrives with nothing armed is dropped.
void PLHlperBase::TempTintProc(int32_t temperature, int32_t tint, void* context) {
  PLHlperBase* h = Helper(context);
  if (!h) return;
  const auto pair = h->tempTintCallback.Take();
  if (pair.fn) pair.fn(temperature, tint, pair.context);
}

void PLHlperBase::WhiteBalanceProc(const int32_t* gains, void* context) {
  PLHlperBase* h = Helper(context);
  if (!h) return;
  const auto pair = h->wbGainCallback.Take();
  if (pair.fn) pair.fn(gains, pair.context);
}

void PLHlperBase::BlackBalanceProc(const uint16_t* offsets, void* context) {
  PLHlperBase* h = Helper(context);
  if (!h) return;
  const auto pair = h->blackBalanceCallback.Take();
  if (pair.fn) pair.fn(offsets, pair.context);
}

// This pair is not consumed, so it fires on each report until it is replaced.
void PLHlperBase::FfcDoneProc(void* context) {
  PLHlperBase* h = Helper(context);
  if (h && h->ffcDoneCallback.fn) h->ffcDoneCallback.fn(h->ffcDoneCallback.context);
}

void PLHlperBase::DfcDoneProc(void* context) {
  PLHlperBase* h = Helper(context);
  if (h && h->dfcDoneCallback.fn) h->dfcDoneCallback.fn(h->dfcDoneCallback.context);
}

// The matrix must point to doubles, as the cast does not check. Raw output or a cleared switch
// drops the upload.
void PLHlperBase::IspMatrixProc(const void* matrix, void* context) {
  PLHlperBase* h = Helper(context);
  if (!h || h->RawOutput() || !Switches.IspMatrix) return;
  h->PLHlperIspSetMatrix(static_cast<const double*>(matrix));
}

void PLHlperBase::IspWhiteBalanceProc(const int32_t* gains, void* context) {
  PLHlperBase* h = Helper(context);
  if (!h || h->RawOutput() || !Switches.IspWB) return;
  h->PLHlperIspSetWB(gains);
}

// Unlike the other three ISP receivers, this one has no switch and is held back only by raw
// output.
void PLHlperBase::IspBlackBalanceProc(const uint16_t* offsets, void* context) {
  PLHlperBase* h = Helper(context);
  if (!h || h->RawOutput()) return;
  h->PLHlperIspSetBB(offsets);
}

void PLHlperBase::IspLutProc(const void* lut, void* context) {
  PLHlperBase* h = Helper(context);
  if (!h || h->RawOutput() || !Switches.IspGamma) return;
  h->PLHlperIspSetGamma(static_cast<const uint16_t*>(lut));
}
