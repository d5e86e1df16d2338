// Start, stop and rebuild of the pipeline context, and the black-balance
// offsets kept per pixel format. Everything here runs on the thread that
// starts or stops the camera, with its acquisition threads not running.
#include <algorithm>
#include <cstdio>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "pipeline/control/AeRegistry.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

// Sample depth of a pixel-format code.
uint32_t FormatDepth(uint8_t format) {
  // Indexed by the format code, so the entries follow the order of the codes. If PixelFormatCount
  // grows without a new entry here, the added format reads as depth 0, and a high-depth one would
  // get a black-balance limit of 0.
  constexpr uint8_t kDepth[PixelFormatCount] = {8, 10, 12, 14, 16, 12, 16, 24, 24, 8, 12, 12};
  return format < PixelFormatCount ? kDepth[format] : 8;
}

// Carries the key text by value. In a call such as GetU16(Key(...).text, ...) the temporary lives
// until the whole expression ends, so the pointer is valid during the call but must not be kept
// after it.
struct KeyName {
  char text[24];
};

// The pattern must hold exactly one %u. "BBR%u" with format 2 gives "BBR2"; a text longer than 23
// characters would be cut, not overrun.
KeyName Key(const char* pattern, uint8_t format) {
  KeyName k;
  std::snprintf(k.text, sizeof k.text, pattern, static_cast<unsigned>(format));
  return k;
}

// "Precise%s%u": A for the high-depth context, B otherwise.
KeyName PreciseKey(bool high, uint8_t res) {
  KeyName k;
  std::snprintf(k.text, sizeof k.text, "Precise%s%u", high ? "A" : "B", static_cast<unsigned>(res));
  return k;
}

// Tests the lower bound first, so with crossed bounds a value below lo gives lo. The precise
// callers pass max(min, max) as hi to keep the bounds in order.
template <class T>
T Clamp(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

// Largest offset that fits one sample of the format: a high-depth format of 12 bits gives 0xFFFF
// >> 4 = 4095, while formats that are not high depth share 255 whatever their entry in the depth
// table.
uint16_t PLHlperBase::BlackBalanceLimit(uint8_t format) {
  if (!IsHighDepthPixelFormat(format)) return 255;
  return static_cast<uint16_t>(0xFFFFu >> (16 - FormatDepth(format)));
}

// Fills all three offsets in every case: zeros without a store, and on a mono camera the single
// "BBG" value repeated. An absent key falls back to 0.
void PLHlperBase::LoadBlackBalance(uint16_t* out, uint8_t format) {
  out[0] = out[1] = out[2] = 0;
  if (!settings) return;
  const uint16_t limit = BlackBalanceLimit(format);
  if (Flags() & CAP_MONO) {
    out[0] = out[1] = out[2] = settings->GetU16(Key("BBG%u", format).text, 0, 0, limit);
    return;
  }
  out[0] = settings->GetU16(Key("BBR%u", format).text, 0, 0, limit);
  out[1] = settings->GetU16(Key("BBG%u", format).text, 0, 0, limit);
  out[2] = settings->GetU16(Key("BBB%u", format).text, 0, 0, limit);
}

// A mono camera stores only the middle offset, the one that LoadBlackBalance spreads over all
// three. The format comes from the caller because the running context and pixelFormat can differ
// while a switch is under way.
void PLHlperBase::SaveBlackBalance(const uint16_t* offsets, uint8_t format) {
  if (!settings) return;
  if (Flags() & CAP_MONO) {
    settings->PutU16(Key("BBG%u", format).text, offsets[1]);
    return;
  }
  settings->PutU16(Key("BBR%u", format).text, offsets[0]);
  settings->PutU16(Key("BBG%u", format).text, offsets[1]);
  settings->PutU16(Key("BBB%u", format).text, offsets[2]);
}

// First half of a start: makes the context and buffers that InitPipeLineStep2 then configures and
// starts. The index has to be set before PLInit, since ContextMatches compares it and a new
// resolution must lead to a rebuild. PLInit's result is not used here, because false also means
// that the present context already fits.
HRESULT PLHlperBase::InitPipeLineStep1(uint8_t res) {
  if (LogInfoOn()) LogMessage("%s, res = %u", "InitPipeLineStep1", res);
  resolutionIndex = res;
  PLInit(pixelFormat, false);
  const ResolutionEntry& r = resolutions[resolutionIndex];
  // Widened before the multiplication, so the product is formed in size_t.
  const size_t pixels = static_cast<size_t>(r.width) * r.height;
  const ModelFlags flags = Flags();
  if (flags & (CAP_FORMAT10 | CAP_FORMAT9)) {
    // The old buffer is released before the new one is requested, so the two never exist together.
    // CAP_FORMAT10 takes two bytes per pixel: 1920 x 1080 needs 4147200 bytes, against 2073600
    // with CAP_FORMAT9 alone.
    frameBuffer.reset();
    frameBufferBytes = (flags & CAP_FORMAT10) ? 2 * pixels : pixels;
    frameBuffer = AllocPlBuffer<uint8_t>(frameBufferBytes);
    if (!frameBuffer) {
      // Keeps the recorded size in step with the missing buffer.
      frameBufferBytes = 0;
      if (LogErrorOn()) LogMessage("%s: no frame buffer", "InitPipeLineStep1");
      return E_OUTOFMEMORY;
    }
  }
  if (flags & CAP_ISP) {
    PLHlperIspEnWB(true);
    PLHlperIspEnMatrix(true);
  }
  return S_OK;
}

// Compares the settings that force a rebuild when they change. Context() must not be null here;
// PLInit handles that case before it asks.
bool PLHlperBase::ContextMatches(uint8_t format) const {
  const PlContextBase* ctx = Context();
  return ctx->pixelFormat == format && ctx->outputFormat == outputFormat &&
         ctx->allowWorkers == multiThread && ctx->colorBgr == byteOrder &&
         ctx->upsideDown == upsideDown && ctx->resolutionIndex == resolutionIndex;
}

// Offsets for the new context, in its units: a depth change shifts them by
// the difference of the two contexts' sample depths (an 8-bit context
// counts as 8 bits whatever its format).
void PLHlperBase::CarryBlackBalance(PlParams& saved, uint8_t newFormat, bool presetLoad) {
  PlContextBase* old = Context();
  // ApplyPreset has already stored the preset's offsets under the new format and put them in the
  // running context. Saving the context's offsets under the old format here would overwrite that
  // format's own values with the preset's.
  if (presetLoad) {
    LoadBlackBalance(saved.blackOffset, newFormat);
    return;
  }
  SaveBlackBalance(old->params.blackOffset, old->pixelFormat);
  const bool newHigh = (Flags() & HIGH_DEPTH_CAPS) && IsHighDepthPixelFormat(newFormat);
  const int oldDepth = context16 ? static_cast<int>(FormatDepth(old->pixelFormat)) : 8;
  const int newDepth = newHigh ? static_cast<int>(FormatDepth(newFormat)) : 8;
  const uint32_t limit = BlackBalanceLimit(newFormat);
  for (uint16_t& v : saved.blackOffset) {
    uint32_t x = v;
    // From an 8-bit to a 12-bit context an offset of 10 becomes 10 << 4 = 160; from 12 to 10 bits,
    // 100 becomes 100 >> 2 = 25. The shift is done in 32 bits and limited afterwards, so a large
    // offset ends at the limit instead of wrapping.
    x = newDepth >= oldDepth ? x << (newDepth - oldDepth) : x >> (oldDepth - newDepth);
    v = static_cast<uint16_t>(std::min(x, limit));
  }
}

// Returns true when a context was replaced or newly made, which tells SwitchPipeline to run
// InitPipeLineStep2. False means the context already fits, or that a first one could not be made.
// After a replacement it returns true even if PLNew left no context, and Step2 copes with a null
// one.
bool PLHlperBase::PLInit(uint8_t newFormat, bool presetLoad) {
  if (LogInfoOn())
    LogMessage("%s: newformat = %u, bPrestLoad = %s", "PLInit", newFormat, TrueFalse(presetLoad));
  PlContextBase* old = Context();
  if (!old) {
    // A context the pipeline could not make earlier is tried again, with
    // the offsets stored for its format, as at open.
    pixelFormat = newFormat;
    if (!PLNew(nullptr)) return false;
    LoadContextBlackBalance();
    return true;
  }
  if (ContextMatches(newFormat)) return false;

  // Everything that is to survive the rebuild is copied out before DeleteContexts, as old is gone
  // after it. The rectangles are kept in relative form, so they still fit when the new context has
  // another frame size.
  const uint8_t aeRectShow = old->aeRectShow;
  PlParams saved = old->params;
  StoreRelativeRects(*old, saved);
  // In RGB-gain mode the temperature and tint fields carry the three gains: the first in the low
  // 16 bits of wbTemp, the second in the high 16, the third in wbTint. Gains 256 and 300 give 300
  // * 65536 + 256 = 19661056.
  if (!settings || !settings->TempTintMode()) {
    saved.wbTemp = static_cast<int32_t>(static_cast<uint32_t>(old->wbGain[0]) |
                                        static_cast<uint32_t>(old->wbGain[1]) << 16);
    saved.wbTint = old->wbGain[2];
  }
  CarryBlackBalance(saved, newFormat, presetLoad);

  PL_SaveParams(old);
  DeleteContexts();
  pixelFormat = newFormat;
  PLNew(&saved);
  if (PlContextBase* ctx = Context()) {
    if (LogInfoOn())
      LogMessage("%s: %d, %d, %d", "PL_SetBlackBalance", saved.blackOffset[0],
                 saved.blackOffset[1], saved.blackOffset[2]);
    std::copy_n(saved.blackOffset, 3, ctx->params.blackOffset);
    ctx->aeRectShow = aeRectShow;
  }
  return true;
}

void PLHlperBase::SwitchPipeline(uint8_t newFormat, bool presetLoad, bool started) {
  if (LogInfoOn())
    LogMessage("%s: newformat = %u, bPrestLoad = %s, bStarted = %s", "SwitchPipeline",
               newFormat, TrueFalse(presetLoad), TrueFalse(started));
  // Stored even when stopped, when only pixelFormat changes besides it and the next start builds
  // the context.
  if (settings) settings->PutU8("PixelFormat", newFormat);
  if (!started) {
    pixelFormat = newFormat;
    return;
  }
  // Must come before PLInit: the key depends on whether context16 exists, so after a depth change
  // the old value would land under the other depth's key.
  if (Flags() & CAP_BANDWIDTH) PutPrecise(precise);
  if (PLInit(newFormat, presetLoad)) InitPipeLineStep2();
}

// Started, the running format is the context's own (a preset may already
// have set pixelFormat); stopped, it is pixelFormat, which the next start
// builds.
void PLHlperBase::SetPixelFormat(uint8_t f, bool presetLoad, bool started) {
  if (LogInfoOn())
    LogMessage("%s: newformat = %u, bPrestLoad = %s", "SetPixelFormat", f, TrueFalse(presetLoad));
  // With fewer than two formats there is nothing to switch to.
  if (formatCount < 2) return;
  const PlContextBase* running = started ? Context() : nullptr;
  // A two-format camera is treated as a low/high depth switch, and a request for the depth already
  // in use is dropped. The way down accepts only formats 0 and 9. The device is told after the
  // pipeline has been rebuilt.
  if (formatCount == 2) {
    const bool high = running ? context16 != nullptr : IsHighDepthPixelFormat(pixelFormat);
    if (!high && IsHighDepthPixelFormat(f)) {
      SwitchPipeline(f, presetLoad, started);
      if (started) PLHlperSetHighDepth(true);
    } else if (high && (f == 0 || f == 9)) {
      SwitchPipeline(f, presetLoad, started);
      if (started) PLHlperSetHighDepth(false);
    } else {
      return;
    }
  } else {
    const uint8_t current = running ? running->pixelFormat : pixelFormat;
    // The range test comes first because it guards the index into formatSupported.
    if (f >= PixelFormatCount || !formatSupported[f] || f == current) return;
    SwitchPipeline(f, presetLoad, started);
    if (started) PLHlperSetPixelFormat(f);
  }
  // Reached only after a switch was carried out, so the black level is sent again for the new
  // format.
  if (started) SetBlackLevelRaw(blackLevel);
}

// Turns a wish into a usable value. Zero stands for "no choice" and becomes 90 percent of the
// maximum: with limits 100 and 1000, 0 gives 900, 50 gives 100 and 2000 gives 1000. If either
// limit is 0 the result is 0, which SetPrecise ignores.
uint32_t PLHlperBase::FixPrecise(uint32_t v) {
  const uint32_t max = PLHlperGetPreciseMax();
  const uint32_t min = PLHlperGetPreciseMin();
  if (LogInfoOn()) LogMessage("%s: %u, min = %u, max = %u", "FixPrecise", v, min, max);
  if (max == 0 || min == 0) return 0;
  // Multiplied in 64 bits, as max * 90 would overflow 32 bits once max passes about 47.7 million.
  if (v == 0) v = static_cast<uint32_t>(static_cast<uint64_t>(max) * 90 / 100);
  v = Clamp(v, min, std::max(min, max));
  if (LogInfoOn()) LogMessage("%s: %u", "FixPrecise", v);
  return v;
}

// Limits the value, keeps it in precise and has the exposure time processed again. Nothing is
// stored here; callers that want the value to last call PutPrecise too.
void PLHlperBase::SetPrecise(uint32_t v) {
  if (v == 0) return;
  const uint32_t max = PLHlperGetPreciseMax();
  const uint32_t min = PLHlperGetPreciseMin();
  if (LogInfoOn()) LogMessage("%s: %u, min = %u, max = %u", "SetPrecise", v, min, max);
  precise = Clamp(v, min, std::max(min, max));
  ExpoProcTime(true);
}

// Compares after limiting, so a request beyond the range returns S_FALSE when precise already sits
// at that end, and neither the exposure nor the store is touched.
HRESULT PLHlperBase::SetPreciseLoose(uint32_t v) {
  const uint32_t min = PLHlperGetPreciseMin();
  const uint32_t max = PLHlperGetPreciseMax();
  v = Clamp(v, min, std::max(min, max));
  if (v == precise) {
    if (LogInfoOn())
      LogMessage("%s: ignore, %u, min = %u, max = %u", "SetPreciseLoose", v, min, max);
    return S_FALSE;
  }
  SetPrecise(v);
  PutPrecise(precise);
  return S_OK;
}

// The key is built from the live context and resolution, so each depth and resolution keeps its
// own value. Call it while the context that the value belongs to still exists.
void PLHlperBase::PutPrecise(uint32_t v) {
  if (settings) settings->PutU32(PreciseKey(context16 != nullptr, resolutionIndex).text, v);
}

void PLHlperBase::StartBandwidth() {
  uint32_t value;
  if (bandwidthChosen) {
    // Without a loaded tree the fields keep their present values. The precise value is read
    // without a range because FixPrecise applies the device's limits below, after the bandwidth
    // has been set.
    if (settings && settings->HasTree()) {
      precise = settings->GetU32Unclamped(
          PreciseKey(context16 != nullptr, resolutionIndex).text, precise);
      bandwidth = settings->GetU8("Bandwidth", bandwidth, 1, 100);
    }
    if (LogInfoOn()) LogMessage("%s: %u, precise = %s", "BaseSetBandwidth", bandwidth, "false");
    PLHlperSetBandwidth(bandwidth, false);
    value = FixPrecise(precise);
  } else {
    // With no chosen bandwidth it follows the speed step: step 1 of a maximum of 3 gives 2 * 100 /
    // 4 = 50, and the top step gives 100. Precise then takes its maximum, not the 90 percent of
    // FixPrecise.
    bandwidth = static_cast<uint8_t>((speed + 1u) * 100u / (modelDescriptor->maxSpeed + 1u));
    if (LogInfoOn()) LogMessage("%s: %u, precise = %s", "BaseSetBandwidth", bandwidth, "false");
    PLHlperSetBandwidth(bandwidth, false);
    value = PLHlperGetPreciseMax();
  }
  SetPrecise(value);
}

void PLHlperBase::StartIspTuning() {
  const bool tree = settings && settings->HasTree();
  if (PLHlperIspHasDenoise()) {
    if (tree) denoise = settings->GetU8("Denoise", denoise, 0, 100);
    // Zero is not sent; the same holds for the sharpening strength below.
    if (denoise) PLHlperSetDenoise(denoise);
  }
  if (PLHlperIspHasUSM()) {
    if (tree) {
      usmStrength = settings->GetU16("UsmStrength", usmStrength, 0, 500);
      usmRadius = settings->GetU8("UsmRadius", usmRadius, 1, 10);
      usmThreshold = settings->GetU8("UsmThreshold", usmThreshold, 0, 255);
    }
    // Covers the case without a tree, where the fields have not passed the ranges of the reads
    // above.
    usmStrength = std::min<uint16_t>(usmStrength, 500);
    usmRadius = Clamp<uint8_t>(usmRadius, 1, 10);
    if (usmStrength) PLHlperSetUSM(usmStrength, usmRadius, usmThreshold);
  }
}

void PLHlperBase::StartLevelRange() {
  if (!(Flags() & CAP_LEVELRANGE_ISP) || !settings || !settings->HasTree()) return;
  const uint16_t mode = settings->GetU16("LevelRange", 0, 0, 0xFFFF);
  // Modes other than 2 and 0xFFFE fall back to 0. The field is set even when the bounds turn out
  // to be the full range and nothing is sent.
  levelRangeMode = (mode == 2 || mode == 0xFFFE) ? mode : 0;
  const uint32_t lowWord = settings->GetDword("LevelRangeLow", 0, 0, 0xFFFFFFFF);
  const uint32_t highWord = settings->GetDword("LevelRangeHigh", 0xFFFFFFFF, 0, 0xFFFFFFFF);
  if (lowWord == 0 && highWord == 0xFFFFFFFF) return;
  uint16_t low[4], high[4];
  for (int i = 0; i < 4; ++i) {
    // Each word packs four 8-bit bounds, lowest byte first: 0x40302010 unpacks to 0x10, 0x20,
    // 0x30, 0x40.
    low[i] = static_cast<uint16_t>((lowWord >> (8 * i)) & 0xFF);
    high[i] = static_cast<uint16_t>((highWord >> (8 * i)) & 0xFF);
  }
  if (LogInfoOn())
    LogMessage(
        "%s: levelrange = %hu, low = (%hu, %hu, %hu, %hu), high = (%hu, %hu, %hu, %hu)",
        "InitPipeLineStep2", levelRangeMode, low[0], low[1], low[2], low[3], high[0], high[1],
        high[2], high[3]);
  SetLevelRangeV2(levelRangeMode, nullptr, low, high);
}

void PLHlperBase::ApplyAeRegistry() {
  // These starting values double as the comparison values below, so an entry equal to its default
  // causes no call. Time and gain go together when either differs. Change a default in both
  // places.
  uint8_t policy = 1, threshold = 5;
  uint32_t time = AE_DEFAULT_MAX_TIME;
  uint16_t gain = AE_DEFAULT_MAX_GAIN;
  if (!ReadAeRegistry(policy, threshold, time, gain)) return;
  if (policy != 1) PL_SetAePolicy(policy);
  if (threshold != 5) PL_SetAeThreshold(threshold);
  if (time != AE_DEFAULT_MAX_TIME || gain != AE_DEFAULT_MAX_GAIN) PL_SetAeMaxTimeGain(time, gain);
}

void PLHlperBase::ApplyGlobalResetMode() {
  // Applied only in trigger mode and with a loaded tree. A negative result from
  // PLHlperHasGlobalReset ends the step.
  if (!settings || !settings->HasTree() || !PLHlperIsTriggerMode()) return;
  int32_t has = -1;
  if (PLHlperHasGlobalReset(&has) < 0) return;
  PLHlperSetGlobalReset(settings->GetI32("GlobalResetMode", 0, 0, 1) != 0);
}

// Second half of a start, also run by SwitchPipeline after a rebuild. It expects the context and
// resolution index of Step1. Bandwidth and precise come first, so the exposure time further down
// is worked out with the final precise value. A null context is tolerated: the gain then comes
// from gainDefault.
void PLHlperBase::InitPipeLineStep2() {
  if (LogInfoOn()) LogMessage("%s", "InitPipeLineStep2");
  const ModelFlags flags = Flags();
  if (flags & CAP_ISP) ispActive = 1;
  if (flags & CAP_BANDWIDTH) StartBandwidth();
  StartIspTuning();
  if (context8) PL_Start(context8);
  if (context16) PL_Start(context16);
  if (PlContextBase* ctx = Context()) {
    if (ctx->params.aeEnable) PL_SetAutoExpoEnable(static_cast<int32_t>(ctx->params.aeEnable));
    if (PLHlperAePercentMode()) PLHlperSetAePercent(ctx->params.aePercent);
  }
  PushIspTables();
  ExpoProcTime(true);
  const PlContextBase* ctx = Context();
  ExpoProcGain(ctx ? ctx->params.expoGain : gainDefault, true);
  ReadEepromDefects();
  SelectDefectList();
  SetBlackLevelRaw(blackLevel);
  // A target outside the range is left unsent rather than limited.
  if ((flags & CAP_TEC) && (flags & CAP_COOLER) && tecTarget >= -300 && tecTarget <= 300)
    PLHlperSetTECTarget(tecTarget);
  SetFan(fanLevel);
  SetTEC(tecOn);
  SetHeat(heat);
  if ((flags & CAP_LIGHTSOURCE) && lightSource <= PLHlperGetLightSourceMax())
    PLHlperSetLightSource(lightSource);
  PLHlperSetCG(PL_GetCG());
  PushIspRects();
  StartLevelRange();
  ApplyGlobalResetMode();
  ApplyAeRegistry();
}

// Stores the session's values, then saves and stops the context without deleting it. With no
// context it returns before the black balance, as there are no offsets to keep.
void PLHlperBase::FiniPLHlper() {
  if (LogInfoOn()) LogMessage("%s", "FiniPLHlper");
  const ModelFlags flags = Flags();
  if (flags & CAP_ISP) ispActive = 0;
  // The device is switched off; the fields keep the user's values.
  if (flags & CAP_FAN) PLHlperSetFan(0);
  if ((flags & CAP_TEC) && (flags & CAP_COOLER)) PLHlperSetTEC(false);
  if (settings) {
    settings->PutU8("Binning", PLHlperGetBinning());
    if (flags & CAP_SKIP) settings->PutI32("Skip", static_cast<int32_t>(skip));
    settings->PutU16("FrameRate", speed);
  }
  if (flags & CAP_BANDWIDTH) {
    // Saved before precise is cleared. With a chosen bandwidth the next StartBandwidth reads the
    // value back from the tree; without a tree, FixPrecise turns the 0 into 90 percent of the
    // maximum.
    PutPrecise(precise);
    if (settings) settings->PutU8("Bandwidth", bandwidth);
    precise = 0;
  }
  if (settings) {
    if (flags & CAP_FAN) settings->PutU16("Fan", fanLevel);
    if (flags & CAP_TEC) {
      settings->PutI32("TEC", static_cast<int32_t>(tecOn));
      settings->PutI32("TECTarget", tecTarget);
    }
    if ((flags & CAP_HEAT) && settings->HasTree()) settings->PutI32("Heat", heat);
    if (flags & CAP_LIGHTSOURCE) settings->PutU16("LightSource", lightSource);
    if (flags & CAP_BLACKLEVEL) settings->PutU16("BlackLevel", blackLevel);
  }
  PlContextBase* ctx = Context();
  if (!ctx) return;
  PL_SaveParams(ctx);
  PL_Stop(ctx);
  // Under the context's own format: a switch requested while stopped has
  // already changed pixelFormat.
  SaveBlackBalance(ctx->params.blackOffset, ctx->pixelFormat);
}
