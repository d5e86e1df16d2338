// A pipeline helper over a recording transport: every per-model operation
// is written to a journal, as PLHlper<model> would forward it to the
// model's sensor class.
#pragma once
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "device/FactoryPreset.h"
#include "pipeline/control/PLHlperBase.h"

namespace cameratest {

// Stands in for a camera model's helper so that pipeline code can be driven without a device. Most
// overrides add their short name to the journal, keep the arguments a test may want to check, and
// return either a fixed success or an answer the test has put in a public field. Tests therefore
// set the answer fields before the calls and read the journal and the kept arguments afterwards.
// The fields are plain members without a lock.
extern const ResolutionEntry kHelperResolutions[3];
extern const ResolutionEntry kHelperRawSizes[3];

// A descriptor of the given capabilities; maxSpeed 4, fan maximum 3.
ModelDescriptor HelperDescriptor(ModelFlags flags);

// The entries of journal that keep names, in journal order.
inline std::vector<std::string> Only(const std::vector<std::string>& journal,
                                     const std::vector<std::string>& keep) {
  // Entries match by whole string, and repeats survive: a journal of SetFan, SetCG, SetFan with
  // keep holding SetFan gives two entries. The order of keep has no effect, and an empty keep
  // gives an empty result.
  std::vector<std::string> out;
  for (const std::string& n : journal)
    if (std::find(keep.begin(), keep.end(), n) != keep.end()) out.push_back(n);
  return out;
}

class RecordingHelper final : public PLHlperBase {
 public:
  RecordingHelper(const ModelDescriptor* descriptor, Implcfg* settings,
                  const ResolutionEntry* rawSizes = nullptr,
                  const ResolutionEntry* resolutions = kHelperResolutions);

  std::vector<std::string> journal;
  // Holds the latest value only, and 0 is also its starting value, so the journal is what tells a
  // call with 0 from no call.
  uint8_t lastBinning = 0;
  // Filled by both the time-only and the combined setter, so its indexes need not line up with
  // sentGains: SetExpoTime(100) followed by SetExpoTimeGain(200, 5) leaves times 100, 200 and the
  // single gain 5.
  std::vector<uint32_t> sentTimes;
  std::vector<uint16_t> sentGains;
  bool aePercentMode = false;
  std::vector<uint16_t> fanSent;
  std::vector<uint8_t> bandwidthSent;
  std::vector<uint16_t> levelRangeModes;
  std::vector<uint16_t> speedSent;
  std::vector<uint16_t> blackLevelSent;
  std::vector<std::vector<uint32_t>> usmSent;  // strength, radius, threshold
  std::vector<bool> globalResetSent;
  bool ispUsm = false;
  bool ispDenoise = false;
  // The levels of the last level-range request (low then high; none when
  // it carried none), and what the slot answers.
  std::vector<uint16_t> levelRangeSent;
  HRESULT levelRangeResult = S_OK;
  uint32_t preciseMax = 0;
  uint32_t preciseMin = 0;
  // The frame read: scripted when set, else no frame.
  std::function<int(FrontBufferNode*, int32_t, int32_t, const RECT*, HANDLE, int)> grab;
  bool triggerMode = false;
  // Answers of the ROI, binning and EEPROM slots.
  RECT roi = {};
  RECT sensorRoi = {};
  // Independent of PLHlperSetBinning, which writes lastBinning: PLHlperGetBinning keeps giving
  // this value until the test changes it.
  uint8_t binning = 0;
  std::vector<uint8_t> eeprom;
  // The ISP uploads: rectangles as "AE x w y h", and the tables.
  std::vector<std::string> ispRects;
  std::vector<int32_t> ispGains;
  std::vector<double> ispMatrix;
  std::vector<uint16_t> ispGamma;
  // What the sharpening slot answers, and the AE percents sent.
  HRESULT usmResult = S_OK;
  std::vector<uint8_t> aePercentSent;

  bool Saw(const std::string& entry) const;

  void PLHlperSetBinning(uint8_t binning) override {
    Record("SetBinning");
    // The parameter hides the member of the same name, so this stores the value sent and leaves
    // the scripted answer alone.
    lastBinning = binning;
  }
  HRESULT PLHlperSetExpoTime(uint32_t t) override {
    Record("SetExpoTime");
    sentTimes.push_back(t);
    return S_OK;
  }
  HRESULT PLHlperSetExpoGain(uint16_t g) override {
    Record("SetExpoGain");
    sentGains.push_back(g);
    return S_OK;
  }
  HRESULT PLHlperSetExpoTimeGain(uint32_t t, uint16_t g) override {
    // One journal entry for the pair, so a test can tell a combined update from separate time and
    // gain calls.
    Record("SetExpoTimeGain");
    sentTimes.push_back(t);
    sentGains.push_back(g);
    return S_OK;
  }
  void PLHlperIspSetMatrix(const double* m) override {
    Record("IspSetMatrix");
    // Copies nine values, so the caller's array must hold that many and may change afterwards.
    ispMatrix.assign(m, m + 9);
  }
  void PLHlperIspSetWB(const int32_t* g) override {
    Record("IspSetWB");
    ispGains.assign(g, g + 3);
  }
  void PLHlperIspSetBB(const uint16_t*) override { Record("IspSetBB"); }
  void PLHlperIspSetGamma(const uint16_t* table) override {
    Record("IspSetGamma");
    // The table's length is not passed; it is two to the power of IspGammaDepth(), so a depth of 8
    // copies 256 entries. The caller's table must be at least that long.
    ispGamma.assign(table, table + (size_t{1} << IspGammaDepth()));
  }
  // This query and the five after it leave no journal entry, unlike PLHlperIspHasUSM and
  // PLHlperIspHasDenoise, so they don't show up when a test compares journals.
  bool PLHlperAePercentMode() override { return aePercentMode; }
  bool PLHlperSkipEepromDefects() override { return true; }
  int PLHlperGetHeatMax() override { return 20; }
  uint16_t PLHlperGetLightSourceMax() override { return 100; }
  bool PLHlperIspHasABB() override { return true; }
  bool PLHlperIspNoGamma() override { return false; }

  HRESULT PLHlperSysInit() override {
    Record("SysInit");
    return S_OK;
  }
  int PLHlperGrabFrame(FrontBufferNode* frame, int32_t width, int32_t height, const RECT* roi,
                       HANDLE cancel, int video) override {
    Record("GrabFrame");
    // Here roi is the parameter, not the scripted member. The check matters because calling an
    // empty std::function throws. The journal entry is already written when the script runs.
    return grab ? grab(frame, width, height, roi, cancel, video) : 0;
  }
  void PLHlperBeforeGrab(FrontBufferNode*) override { Record("BeforeGrab"); }
  void PLHlperSetHighDepth(bool) override { Record("SetHighDepth"); }
  bool PLHlperIsTriggerMode() override {
    Record("IsTriggerMode");
    return triggerMode;
  }
  void PLHlperGetSensorRoi(RECT* r) override {
    Record("GetSensorRoi");
    *r = sensorRoi;
  }
  void PLHlperGetRoi(RECT* r) override {
    Record("GetRoi");
    *r = roi;
  }
  HRESULT PLHlperSetLightFrequency(uint8_t) override {
    Record("SetLightFrequency");
    return S_OK;
  }
  HRESULT PLHlperSetFrameRate(uint16_t level, bool) override {
    Record("SetFrameRate");
    speedSent.push_back(level);
    return S_OK;
  }
  HRESULT PLHlperSetSkip(bool) override {
    Record("SetSkip");
    return S_OK;
  }
  HRESULT PLHlperSetBlackLevel(uint16_t level) override {
    Record("SetBlackLevel");
    blackLevelSent.push_back(level);
    return S_OK;
  }
  HRESULT PLHlperSetCG(uint8_t) override {
    Record("SetCG");
    return S_OK;
  }
  HRESULT PLHlperSetLowNoise() override {
    Record("SetLowNoise");
    return S_OK;
  }
  HRESULT PLHlperSetFan(uint16_t level) override {
    Record("SetFan");
    // Kept as received, with no clamping to the descriptor's fan maximum, so a test sees exactly
    // what the caller sent.
    fanSent.push_back(level);
    return S_OK;
  }
  HRESULT PLHlperSetTEC(bool) override {
    Record("SetTEC");
    return S_OK;
  }
  // Reports success without writing the output, so the caller's variable keeps what it held
  // before.
  HRESULT PLHlperGetTemperature(int16_t*) override {
    Record("GetTemperature");
    return S_OK;
  }
  HRESULT PLHlperSetTECTarget(int32_t) override {
    Record("SetTECTarget");
    return S_OK;
  }
  void PLHlperIspSetAWBRect(uint32_t x, uint32_t w, uint32_t y, uint32_t h) override {
    Record("IspSetAWBRect");
    RecordRect("AWB", x, w, y, h);
  }
  void PLHlperIspSetAERect(uint32_t x, uint32_t w, uint32_t y, uint32_t h) override {
    Record("IspSetAERect");
    RecordRect("AE", x, w, y, h);
  }
  void PLHlperIspSetABBRect(uint32_t x, uint32_t w, uint32_t y, uint32_t h) override {
    Record("IspSetABBRect");
    RecordRect("ABB", x, w, y, h);
  }
  bool PLHlperIspHasUSM() override {
    Record("IspHasUSM");
    return ispUsm;
  }
  bool PLHlperIspHasDenoise() override {
    Record("IspHasDenoise");
    return ispDenoise;
  }
  void PLHlperSetPixelFormat(uint8_t) override { Record("SetPixelFormat"); }
  void PLHlperIspEnWB(bool) override { Record("IspEnWB"); }
  void PLHlperIspEnMatrix(bool) override { Record("IspEnMatrix"); }
  uint32_t PLHlperReadEeprom(uint8_t* buffer) override {
    Record("ReadEeprom");
    // Copies the whole scripted content, so the buffer must have room for eeprom.size() bytes.
    // When eeprom is empty, nothing is written and the result is 0.
    std::copy(eeprom.begin(), eeprom.end(), buffer);
    return static_cast<uint32_t>(eeprom.size());
  }
  // As a model fills it.
  void PLHlperDefaultPreset(PresetRecord* r) override {
    Record("DefaultPreset");
    FillFactoryPreset(r, modelDescriptor->flags, expoDefault, 1);
  }
  uint8_t PLHlperGetBinning() override {
    Record("GetBinning");
    return binning;
  }
  int PLHlperSpare() override {
    Record("Spare");
    return 0;
  }
  void PLHlperGetModelConstants(uint32_t*, uint32_t*, uint32_t*) override {
    Record("GetModelConstants");
  }
  HRESULT PLHlperSetBandwidth(uint8_t percent, bool) override {
    // The bool argument is not kept; only the percent can be checked.
    Record("SetBandwidth");
    bandwidthSent.push_back(percent);
    bandwidth = percent;  // as a model's slot keeps it
    return S_OK;
  }
  uint32_t PLHlperGetPreciseMax() override {
    Record("GetPreciseMax");
    return preciseMax;
  }
  uint32_t PLHlperGetPreciseMin() override {
    Record("GetPreciseMin");
    return preciseMin;
  }
  HRESULT PLHlperSetDenoise(uint8_t) override {
    Record("SetDenoise");
    return S_OK;
  }
  HRESULT PLHlperSetAePercent(uint8_t percent) override {
    Record("SetAePercent");
    aePercentSent.push_back(percent);
    return S_OK;
  }
  HRESULT PLHlperSetUSM(uint16_t strength, uint8_t radius, uint8_t threshold) override {
    Record("SetUSM");
    usmSent.push_back({strength, radius, threshold});
    // The request is recorded before the scripted result is returned, so a test that sets a
    // failure can still check what was sent.
    return usmResult;
  }
  HRESULT PLHlperSetHeat(int16_t) override {
    Record("SetHeat");
    return S_OK;
  }
  HRESULT PLHlperSetLightSource(uint16_t) override {
    Record("SetLightSource");
    return S_OK;
  }
  HRESULT PLHlperSetLevelRange(uint16_t mode, const RECT*, const uint16_t* low,
                               const uint16_t* high) override {
    Record("SetLevelRange");
    levelRangeModes.push_back(mode);
    // Cleared on every call, so levels from an earlier request can't be taken for this one's.
    levelRangeSent.clear();
    // Levels count only when both pointers are given. Each must then point at four values, which
    // makes eight entries: low at 0 to 3, high at 4 to 7.
    if (low && high) {
      levelRangeSent.assign(low, low + 4);
      levelRangeSent.insert(levelRangeSent.end(), high, high + 4);
    }
    return levelRangeResult;
  }
  HRESULT PLHlperHasGlobalReset(int32_t*) override {
    Record("HasGlobalReset");
    return S_OK;
  }
  HRESULT PLHlperSetGlobalReset(bool on) override {
    Record("SetGlobalReset");
    globalResetSent.push_back(on);
    return S_OK;
  }

 private:
  void Record(std::string name) { journal.push_back(std::move(name)); }
  void RecordRect(const char* name, uint32_t x, uint32_t w, uint32_t y, uint32_t h) {
    // Keeps the slots' argument order, with the width ahead of y: x 10, w 200, y 20, h 100 under
    // the name AE becomes "AE 10 200 20 100".
    ispRects.push_back(std::string(name) + " " + std::to_string(x) + " " + std::to_string(w) +
                       " " + std::to_string(y) + " " + std::to_string(h));
  }
};

}  // namespace cameratest
