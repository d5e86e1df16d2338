// The helper's preset table over a recording model: a record filled from
// the running state through the file image and back, the ranges a record
// is brought into, the factory settings, the order an apply reaches the
// model in, and the table in the store per white-balance mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PresetFile.h"
#include "tests/camera/RecordingHelper.h"
#include "tests/support/TestSupport.h"

namespace {

using cameratest::HelperDescriptor;
using cameratest::Only;
using cameratest::RecordingHelper;
using Names = std::vector<std::string>;

// The clamp zeroes fields such as heat and levelRangeMode on a model that lacks the capability, so
// a flag taken out here changes what the rows below get. CAP_ISP is left out; the sharpening test
// makes its own model.
constexpr ModelFlags kFull = CAP_RAW8 | CAP_DEPTH12 | CAP_BLACKLEVEL | CAP_FAN | CAP_TEC |
                             CAP_COOLER | CAP_SKIP | CAP_BANDWIDTH | CAP_HEAT | CAP_LIGHTSOURCE |
                             CAP_LEVELRANGE_ISP | CAP_CG | CAP_LOWNOISE;

std::unique_ptr<Implcfg> Store(const std::wstring& options = L"eeprom=0") {
  return std::make_unique<Implcfg>(L"Nebryx Helper Model", options.c_str());
}

uint8_t FormatOf(const PresetRecord& r) { return (r.params.optionFlags >> 16) & 0xF; }
// Replaces bits 16 to 19 and keeps the other option flags. The value is not masked, so f must be
// at most 15; 16 would set bit 20.
void SetFormat(PresetRecord& r, uint8_t f) {
  r.params.optionFlags = (r.params.optionFlags & ~0xF0000u) | uint32_t(f) << 16;
}

// Zeroes the whole name first, since records are also compared with memcmp and leftovers behind
// the terminator would count. Copying at most PRESET_NAME_UNITS - 1 units keeps the last one as
// terminator.
void Name(PresetRecord& r, const wchar_t* name) {
  std::memset(r.name, 0, sizeof r.name);
  std::wcsncpy(r.name, name, PRESET_NAME_UNITS - 1);
}

// A helper of the given capabilities with its 8-bit context.
struct Camera {
  explicit Camera(ModelFlags flags, const std::wstring& options = L"eeprom=0")
      : descriptor(HelperDescriptor(flags)), store(Store(options)) {
    helper = std::make_unique<RecordingHelper>(&descriptor, store.get());
    helper->FirstPLHlper(0);
  }
  PlContextBase& Ctx() { return *helper->Context(); }
  // The helper is built from pointers to the descriptor and the store, so it is declared last and
  // destroyed first. Keep a Camera where it was built, since the helper was given the address of
  // this descriptor.
  ModelDescriptor descriptor;
  std::unique_ptr<Implcfg> store;
  std::unique_ptr<RecordingHelper> helper;
};

TEST(PresetTable, FilledRecordGoesThroughTheFileImageAndComesBackOnApply) {
  Camera c(kFull);
  RecordingHelper& h = *c.helper;
  ASSERT_NE(h.Context(), nullptr);
  // A reference into the live context: these writes are the running state that FillPresetRecord
  // reads, and after the apply the same reference shows what was written back.
  PlParams& p = c.Ctx().params;
  p.hue = 30;
  p.contrast = 20;
  p.gamma = 120;
  p.expoTime = 40000;
  p.expoGain = 200;
  p.aeTarget = 100;
  p.aePolicy = 2;
  p.aeThreshold = 7;
  p.blackOffset[0] = 5;
  p.blackOffset[1] = 6;
  p.blackOffset[2] = 7;
  p.optionFlags = (p.optionFlags & ~PL_OPT_CG_MASK) | PL_OPT_CG_2 | PL_OPT_LOW_NOISE;
  h.speed = 3;
  h.fanLevel = 2;
  h.tecOn = 1;
  h.tecTarget = -100;
  h.triggerTime = 123456;
  h.videoTime = 65432;
  h.blackLevel = 40;  // a 12-bit sensor's level, kept in an 8-bit format
  h.aeMaxTime = 200000;
  h.aeMaxGain = 300;
  h.bandwidth = 70;
  h.heat = 5;
  h.lightSource = 50;
  h.levelRangeMode = 2;
  h.binning = 0x82;

  PresetRecord filled;
  h.FillPresetRecord(&filled);
  EXPECT_EQ(filled.name[0], 0);
  EXPECT_EQ(FormatOf(filled), 0);
  Name(filled, L"Night");
  uint32_t size = 0;
  uint8_t* image = SerializePresets({filled}, h.presetTableName, &size);
  ASSERT_NE(image, nullptr);
  std::vector<PresetRecord> parsed;
  ASSERT_EQ(ParsePresets(image, size, h.presetTableName, parsed), PRESETS_ACCEPTED);
  std::free(image);
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(std::memcmp(&parsed[0], &filled, sizeof filled), 0);

  // Everything moves away, then the preset brings it back.
  PL_DefaultParams(h.Context(), p);
  // The values set here differ from those in the record, so a field that the apply skips shows up
  // in the checks below. Speed and bandwidth keep their values; the lists of sent values show that
  // they were applied.
  h.fanLevel = 1;
  h.tecOn = 0;
  h.tecTarget = 0;
  h.triggerTime = h.videoTime = 1000;
  h.blackLevel = 0;
  h.heat = 0;
  h.lightSource = 0;
  h.presets = parsed;
  h.journal.clear();
  ASSERT_EQ(h.ApplyPreset(0), 0);

  EXPECT_EQ(p.hue, 30);
  EXPECT_EQ(p.contrast, 20);
  EXPECT_EQ(p.gamma, 120);
  EXPECT_EQ(p.aeTarget, 100);
  EXPECT_EQ(p.aePolicy, 2);
  EXPECT_EQ(p.aeThreshold, 7u);
  EXPECT_EQ(p.optionFlags & 0xF0000u, 0u);  // the format bits stay in the record
  EXPECT_EQ(h.PL_GetCG(), 2);
  EXPECT_EQ(h.PL_GetLowNoise(), 1);
  EXPECT_EQ(c.Ctx().appliedExpoTime, 40000u);
  EXPECT_EQ(h.sentTimes.back(), 40000u);
  EXPECT_EQ(h.sentGains.back(), 200);
  EXPECT_EQ(h.speedSent, std::vector<uint16_t>{3});
  EXPECT_EQ(h.fanLevel, 2);
  EXPECT_EQ(h.tecOn, 1u);
  EXPECT_EQ(h.tecTarget, -100);
  EXPECT_EQ(h.triggerTime, 123456u);
  EXPECT_EQ(h.videoTime, 65432u);
  EXPECT_EQ(h.blackLevel, 40);
  // 40 / 16 is 2.5, and the shift drops the half, so 2 is sent while the field keeps 40.
  EXPECT_EQ(h.blackLevelSent.back(), 40 >> 4);  // the slot takes the 8-bit format's units
  EXPECT_EQ(h.aeMaxTime, 200000u);
  EXPECT_EQ(h.aeMaxGain, 300);
  EXPECT_EQ(h.bandwidthSent.back(), 70);
  EXPECT_EQ(h.heat, 5);
  EXPECT_EQ(h.lightSource, 50);
  EXPECT_EQ(h.levelRangeModes.back(), 2);
  EXPECT_EQ(h.lastBinning, 0x82);
  EXPECT_EQ(c.store->GetU16("BBB0", 0, 0, 255), 7);
  EXPECT_EQ(c.store->GetU8("PixelFormat", 9, 0, 11), 0);

  // Filled again, the record is the one that was applied.
  PresetRecord again;
  h.FillPresetRecord(&again);
  Name(again, L"Night");
  again.binning = filled.binning;  // the recording model does not keep it
  EXPECT_EQ(std::memcmp(&again.params, &filled.params, sizeof filled.params), 0);
  // The 256 bytes of name and 160 of params come before speed, so this length runs from speed to
  // the end of the record. A changed record layout has to be followed here.
  EXPECT_EQ(std::memcmp(&again.speed, &filled.speed, PRESET_RECORD_SIZE - 256 - 160), 0);
}

TEST(PresetTable, ARecordIsBroughtIntoTheModelsRanges) {
  // set spoils part of a freshly filled record, and check reads that part after the clamp. Some
  // values go to the nearest limit (fan 7 to 3), others to a fixed value instead (AE policy 7 to
  // 1, bandwidth 101 to 90).
  const struct {
    const char* what;
    std::function<void(PresetRecord&)> set;
    std::function<bool(const PresetRecord&)> check;
  } rows[] = {
      {"AE policy 7 -> 1", [](auto& r) { r.params.aePolicy = 7; },
       [](auto& r) { return r.params.aePolicy == 1; }},
      {"AE policy 3 kept", [](auto& r) { r.params.aePolicy = 3; },
       [](auto& r) { return r.params.aePolicy == 3; }},
      {"threshold 1 -> 5", [](auto& r) { r.params.aeThreshold = 1; },
       [](auto& r) { return r.params.aeThreshold == 5; }},
      {"threshold 16 -> 5", [](auto& r) { r.params.aeThreshold = 16; },
       [](auto& r) { return r.params.aeThreshold == 5; }},
      {"threshold 15 kept", [](auto& r) { r.params.aeThreshold = 15; },
       [](auto& r) { return r.params.aeThreshold == 15; }},
      {"format 13 -> 0", [](auto& r) { SetFormat(r, 13); }, [](auto& r) { return FormatOf(r) == 0; }},
      {"unsupported format 1 -> 0", [](auto& r) { SetFormat(r, 1); },
       [](auto& r) { return FormatOf(r) == 0; }},
      {"format 2 kept", [](auto& r) { SetFormat(r, 2); }, [](auto& r) { return FormatOf(r) == 2; }},
      {"binning 0 -> 1", [](auto& r) { r.binning = 0; }, [](auto& r) { return r.binning == 1; }},
      {"binning 9 -> 8", [](auto& r) { r.binning = 9; }, [](auto& r) { return r.binning == 8; }},
      {"binning 0x80 -> 0x81", [](auto& r) { r.binning = 0x80; },
       [](auto& r) { return r.binning == 0x81; }},
      {"binning 0x8F -> 0x88", [](auto& r) { r.binning = 0x8F; },
       [](auto& r) { return r.binning == 0x88; }},
      {"binning 0x84 kept", [](auto& r) { r.binning = 0x84; },
       [](auto& r) { return r.binning == 0x84; }},
      {"fan 7 -> 3", [](auto& r) { r.fanLevel = 7; }, [](auto& r) { return r.fanLevel == 3; }},
      {"fan 0 with the cooler -> 3",
       [](auto& r) {
         // The cooler is on in this row, and a stopped fan is then brought to 3, the fanMaxSpeed
         // of the descriptor.
         r.fanLevel = 0;
         r.tecOn = 1;
       },
       [](auto& r) { return r.fanLevel == 3; }},
      {"cooler target 400 -> 300", [](auto& r) { r.tecTarget = 400; },
       [](auto& r) { return r.tecTarget == 300; }},
      {"cooler target -301 -> -300", [](auto& r) { r.tecTarget = -301; },
       [](auto& r) { return r.tecTarget == -300; }},
      {"AE maxima 0 -> 350000, 500",
       [](auto& r) {
         // Zero is replaced by a fixed value and not by a lower limit. The gain comes out as 500
         // although this model stops at 400; holding it to the model happens at the apply, as the
         // factory settings test shows.
         r.aeMaxTime = 0;
         r.aeMaxGain = 0;
       },
       [](auto& r) { return r.aeMaxTime == 350000 && r.aeMaxGain == 500; }},
      {"bandwidth 0 -> 90", [](auto& r) { r.bandwidth = 0; }, [](auto& r) { return r.bandwidth == 90; }},
      {"bandwidth 101 -> 90", [](auto& r) { r.bandwidth = 101; },
       [](auto& r) { return r.bandwidth == 90; }},
      {"bandwidth 100 kept", [](auto& r) { r.bandwidth = 100; },
       [](auto& r) { return r.bandwidth == 100; }},
      {"denoise 101 -> 100", [](auto& r) { r.denoise = 101; },
       [](auto& r) { return r.denoise == 100; }},
      {"heater 30 -> 20", [](auto& r) { r.heat = 30; }, [](auto& r) { return r.heat == 20; }},
      {"sharpening 501, radius 0 -> 500, 1",
       [](auto& r) {
         r.usmStrength = 501;
         r.usmRadius = 0;
       },
       [](auto& r) { return r.usmStrength == 500 && r.usmRadius == 1; }},
      {"radius 11 -> 10", [](auto& r) { r.usmRadius = 11; }, [](auto& r) { return r.usmRadius == 10; }},
      {"level range 3 -> 2", [](auto& r) { r.levelRangeMode = 3; },
       [](auto& r) { return r.levelRangeMode == 2; }},
      {"picture ranges",
       [](auto& r) {
         // Seven fields share this row, so a failure names the row and not the field. They go to
         // the nearer end of their range: hue 200 to 180, gamma 10 to 20, hz50 5 to 2.
         r.params.hue = 200;
         r.params.saturation = -1;
         r.params.brightness = 65;
         r.params.contrast = -101;
         r.params.gamma = 10;
         r.params.aeTarget = 250;
         r.params.hz50 = 5;
       },
       [](auto& r) {
         const PlParams& p = r.params;
         return p.hue == 180 && p.saturation == 0 && p.brightness == 64 && p.contrast == -100 &&
                p.gamma == 20 && p.aeTarget == 220 && p.hz50 == 2;
       }},
      {"temperature and tint",
       [](auto& r) {
         // The limits apply because this store does not ask for wb=rgb; in that mode the same two
         // fields hold gains and pass through unchanged.
         r.params.wbTemp = 1000;
         r.params.wbTint = 3000;
       },
       [](auto& r) { return r.params.wbTemp == 2000 && r.params.wbTint == 2500; }},
      {"black level 500 -> the 12-bit sensor's 496", [](auto& r) { r.blackLevel = 500; },
       [](auto& r) { return r.blackLevel == 496; }},
      {"a name of 128 units ends at unit 127",
       [](auto& r) {
         for (wchar_t& u : r.name) u = L'x';
       },
       [](auto& r) { return r.name[127] == 0 && r.name[126] == L'x'; }},
  };
  Camera c(kFull);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    PresetRecord r;
    c.helper->FillPresetRecord(&r);
    row.set(r);
    c.helper->ClampPresetRecord(&r);
    EXPECT_TRUE(row.check(r));
  }
}

TEST(PresetTable, FieldsOfMissingCapabilitiesAndGainWordsOfRgbMode) {
  Camera c(CAP_RAW8, L"eeprom=0;wb=rgb");
  PresetRecord r;
  c.helper->FillPresetRecord(&r);
  r.heat = 5;
  r.levelRangeMode = 2;
  // The limit follows the sensor's depth: 31 at 8 bits, and 31 << 4 = 496 for the 12-bit model in
  // the table above.
  r.blackLevel = 40;  // 8-bit sensor: at most 31
  // As packed gains this is 128 in the low half and 64 in the high half; taken for a temperature
  // it would be 4194432 and would not survive the clamp.
  r.params.wbTemp = 0x00400080;
  r.params.wbTint = 90;
  c.helper->ClampPresetRecord(&r);
  EXPECT_EQ(r.heat, 0);
  EXPECT_EQ(r.levelRangeMode, 0);
  EXPECT_EQ(r.blackLevel, 31);
  EXPECT_EQ(r.params.wbTemp, 0x00400080);  // gains, not a temperature
  EXPECT_EQ(r.params.wbTint, 90);

  // The current gains are what a record of this mode carries.
  c.Ctx().wbGain[0] = 100;
  c.Ctx().wbGain[1] = 120;
  c.Ctx().wbGain[2] = 140;
  c.helper->FillPresetRecord(&r);
  // The first gain sits in the low 16 bits and the second above it, 7864420 in all; the third
  // travels in wbTint.
  EXPECT_EQ(r.params.wbTemp, 100 + 120 * 65536);
  EXPECT_EQ(r.params.wbTint, 140);
}

TEST(PresetTable, FactorySettingsScaleTheModelsBlackLevelToTheSensor) {
  Camera c(CAP_RAW8 | CAP_DEPTH12 | CAP_BLACKLEVEL | CAP_SKIP | CAP_TEC | CAP_COOLER | CAP_FAN);
  RecordingHelper& h = *c.helper;
  c.Ctx().params.hue = 90;
  c.Ctx().params.aeThreshold = 9;
  // Skip, cooler, trigger time and fan start away from the values expected below, so those must
  // come from the load.
  h.skip = 0;
  h.tecOn = 0;
  h.triggerTime = 1;
  h.fanLevel = 0;
  h.journal.clear();
  ASSERT_EQ(h.ApplyPreset(-1), 0);
  EXPECT_TRUE(h.Saw("DefaultPreset"));
  EXPECT_EQ(h.blackLevel, 48);  // 3 << 4
  EXPECT_EQ(h.skip, 1u);
  EXPECT_EQ(h.tecOn, 1u);
  EXPECT_EQ(h.fanLevel, 3);  // the cooler runs with the fan at its maximum
  EXPECT_EQ(h.triggerTime, 5000000u);
  EXPECT_EQ(h.videoTime, h.expoDefault);
  EXPECT_EQ(h.lastBinning, 1);
  EXPECT_EQ(h.aeMaxTime, 350000u);
  EXPECT_EQ(h.aeMaxGain, 400);  // 500, held at the model's gain maximum
  PlParams defaults;
  PL_DefaultParams(h.Context(), defaults);
  EXPECT_EQ(c.Ctx().params.hue, defaults.hue);
  EXPECT_EQ(c.Ctx().params.aeThreshold, 5u);
  EXPECT_EQ(c.Ctx().params.hz50, defaults.hz50);
  EXPECT_EQ(h.pixelFormat, 0);
}

TEST(PresetTable, RefusedRecordsChangeNothing) {
  Camera c(kFull);
  RecordingHelper& h = *c.helper;
  PresetRecord r;
  h.FillPresetRecord(&r);
  h.presets = {r};  // no name
  c.Ctx().params.hue = 77;
  h.journal.clear();
  // 0 is the nameless record, 1 the first index past the end, -2 a negative that is not the
  // factory code -1, and 0x7FFFFFFF the largest int32_t.
  for (int32_t n : {0, 1, -2, 0x7FFFFFFF}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(h.ApplyPreset(n), -1);
  }
  EXPECT_TRUE(h.journal.empty());
  EXPECT_EQ(c.Ctx().params.hue, 77);

  h.ReleaseHelper();  // no context
  EXPECT_EQ(h.ApplyPreset(-1), -1);
}

TEST(PresetTable, ApplyReachesTheModelInItsOrder) {
  Camera c(kFull);
  RecordingHelper& h = *c.helper;
  h.fanLevel = 2;
  PresetRecord r;
  h.FillPresetRecord(&r);
  Name(r, L"Order");
  h.presets = {r};
  h.journal.clear();
  ASSERT_EQ(h.ApplyPreset(0), 0);
  // The filtered journal must equal this list, so a step made twice fails as much as one out of
  // place. A new step in the apply goes unnoticed until it is named here.
  const Names steps = {"SetLightFrequency", "SetExpoTime", "SetExpoGain", "SetFrameRate",
                       "SetSkip",           "SetFan",      "SetTEC",      "SetTECTarget",
                       "SetHeat",           "SetLightSource", "SetBlackLevel", "SetCG",
                       "SetLowNoise",       "SetBinning",  "SetBandwidth", "SetLevelRange",
                       "SetGlobalReset"};
  EXPECT_EQ(Only(h.journal, steps), steps);
}

TEST(PresetTable, OnAStartedCameraThePixelFormatIsLeftToTheSwitch) {
  Camera c(kFull);
  RecordingHelper& h = *c.helper;
  PresetRecord r;
  h.FillPresetRecord(&r);
  Name(r, L"Deep");
  SetFormat(r, 2);
  h.presets = {r};
  // Outside the 0 to 15 that a record's four format bits can hold, so reading 2 afterwards shows
  // that the apply filled it in.
  uint8_t format = 0xFF;
  ASSERT_EQ(h.ApplyPreset(0, true, &format), 0);
  EXPECT_EQ(format, 2);
  // With the camera started the helper stays in format 0; the wanted format goes to the caller
  // through the pointer and into the store, and the switch itself is left to the caller. The same
  // call with false switches at once.
  EXPECT_EQ(h.pixelFormat, 0);
  EXPECT_EQ(c.store->GetU8("PixelFormat", 9, 0, 11), 2);
  ASSERT_EQ(h.ApplyPreset(0, false, &format), 0);
  EXPECT_EQ(h.pixelFormat, 2);
}

TEST(PresetTable, AnIspModelTakesSharpeningAndDenoiseFromThePreset) {
  Camera c(CAP_RAW8 | CAP_ISP);
  RecordingHelper& h = *c.helper;
  h.ispUsm = true;
  h.ispDenoise = true;
  PresetRecord r;
  h.FillPresetRecord(&r);
  Name(r, L"Sharp");
  r.usmStrength = 300;
  r.usmRadius = 4;
  r.usmThreshold = 9;
  r.denoise = 20;
  h.presets = {r};
  ASSERT_EQ(h.ApplyPreset(0), 0);
  // One call with strength, radius and threshold together, not three.
  EXPECT_EQ(h.usmSent, (std::vector<std::vector<uint32_t>>{{300, 4, 9}}));
  EXPECT_EQ(h.denoise, 20);
  EXPECT_EQ(c.store->GetU16("UsmStrength", 0, 0, 500), 300);
  h.usmSent.clear();
  ASSERT_EQ(h.ApplyPreset(0), 0);
  EXPECT_TRUE(h.usmSent.empty());  // unchanged: nothing sent again
}

TEST(PresetTable, StoredTablesBelongToTheirWhiteBalanceMode) {
  testsupport::ScratchDir dir;
  const std::wstring ini = L"ini=" + (dir / L"presets.ini");
  PresetRecord r;
  {
    Camera c(kFull, ini);
    EXPECT_STREQ(c.helper->presetTableName, L"Nebryx Helper Model");
    c.helper->FillPresetRecord(&r);
    Name(r, L"Moon");
    r.params.vignetEnable = 1;
    r.params.vignetAmount = 50.0;
    r.params.vignetMidpoint = 0.2;
    c.helper->presets = {r};
    ASSERT_EQ(c.helper->SavePresets(), 0);
    // Written out while the first camera still lives, so the table is in the file when the next
    // store opens it.
    ASSERT_EQ(c.store->dump(nullptr), S_OK);
  }
  {
    // Same file and model, other mode: the suffix in the table name makes the stored table a
    // foreign one, and it loads as none.
    Camera rgb(kFull, ini + L";wb=rgb");
    EXPECT_STREQ(rgb.helper->presetTableName, L"Nebryx Helper Model@WBRGB");
    EXPECT_TRUE(rgb.helper->presets.empty());
  }
  // Back in the first mode the table is found again, so the rgb camera did not wipe it by failing
  // to load it.
  Camera again(kFull, ini);
  ASSERT_EQ(again.helper->presets.size(), 1u);
  const PresetRecord& loaded = again.helper->presets[0];
  EXPECT_STREQ(loaded.name, L"Moon");
  EXPECT_EQ(loaded.params.vignetEnable, 0);  // never carried
  EXPECT_EQ(loaded.params.vignetAmount, 0.0);
  EXPECT_EQ(loaded.params.vignetMidpoint, 0.0);

  // A blob that is not a table of this model loads as none.
  again.store->PutBlob("pgt", reinterpret_cast<const uint8_t*>("not a table"), 11);
  // One preset was loaded before this, so an empty list shows that a refused blob also clears the
  // table in memory.
  again.helper->LoadPresets();
  EXPECT_TRUE(again.helper->presets.empty());
  // An empty table is stored as an empty blob.
  ASSERT_EQ(again.helper->SavePresets(), 0);
  EXPECT_TRUE(again.store->GetBlob("pgt").empty());
}

}  // namespace
