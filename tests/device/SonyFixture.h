// The Sony-sensor models, also those with an ISP in the camera's FPGA, as
// the registry builds them, each open on a simulated camera with the
// Sony-sensor personality (and the ISP's, for the ISP models).
#pragma once
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/BaseImpl.h"
#include "core/ModelRegistry.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"
#include "sim/SimIsp.h"
#include "sim/SimSony.h"
#include "tests/device/SimFixture.h"

struct SonyKind {
  const char* name;
  SimSonyModel sim;
  uint16_t pid;      // USB 3 registration
  uint16_t usb2Pid;  // its USB 2.0 twin
};

constexpr SonyKind kArvo02300 = {"CArvo02300Rezpix", SimSonyModel::Arvo02300, 0x3723, 0x4723};
constexpr SonyKind kArvo06300 = {"CArvo06300Rezpix", SimSonyModel::Arvo06300, 0x4000, 0x4001};
constexpr SonyKind kArvo12000 = {"CArvo12000Rezpix", SimSonyModel::Arvo12000, 0x4002, 0x4003};
constexpr SonyKind kCinder16000 = {"CCinder16000Rezpix", SimSonyModel::Cinder16000, 0x3016,
                                   0x4016};
constexpr SonyKind kSonyKinds[] = {kArvo02300, kArvo06300, kArvo12000, kCinder16000};
// The models with an ISP in the camera's FPGA.
constexpr SonyKind kBrisa02000 = {"CBrisa02000Rezpix", SimSonyModel::Brisa02000, 0x11C0, 0x11C1};
constexpr SonyKind kBrisa05000V2 = {"CBrisa05000RezpixV2", SimSonyModel::Brisa05000V2, 0x114C,
                                    0x114D};
constexpr SonyKind kBrisa05000 = {"CBrisa05000Rezpix", SimSonyModel::Brisa05000, 0x111C, 0x111D};
constexpr SonyKind kBrisa06300 = {"CBrisa06300Rezpix", SimSonyModel::Brisa06300, 0x111A, 0x111B};
constexpr SonyKind kBrisa12000 = {"CBrisa12000Rezpix", SimSonyModel::Brisa12000, 0x1134, 0x1135};
constexpr SonyKind kBrisa20000 = {"CBrisa20000Rezpix", SimSonyModel::Brisa20000, 0x1122, 0x1123};
constexpr SonyKind kIspKinds[] = {kBrisa02000, kBrisa05000V2, kBrisa05000,
                                  kBrisa06300, kBrisa12000, kBrisa20000};

struct SonyOpen {
  bool usb2 = false;
  std::wstring settings = L"eeprom=0";
  uint16_t fpgaVersion = 0xFFFF;
  int readyDelayMs = 0;  // the FPGA's ready word; -1 never
  int readyPolls = 0;    // when set, the word turns good at this poll of the word instead
  bool context = true;   // false: the helper's context is dropped
  uint8_t ispVersion = 60;  // ISP models: the version byte of the camera's ISP
};

// The frame is the simulator's pattern of f, in row order, for one of
// the 256 frame numbers it repeats over.
inline bool IsSimPattern(SimFrameFormat f, const std::vector<uint8_t>& frame) {
  f.fields = 1;
  if (frame.size() < f.FrameBytes()) return false;
  std::vector<uint8_t> expected(f.FrameBytes());
  for (uint32_t m = 0; m < 256; ++m) {
    SimPatternFill(f, m, 0, expected.data(), f.FrameBytes());
    if (memcmp(expected.data(), frame.data(), f.FrameBytes()) == 0) return true;
  }
  return false;
}

class SonyModels : public SimTest {
 protected:
  void TearDown() override {
    Close();
    SimTest::TearDown();
  }
  void Close() {
    if (camera_) camera_->Destroy();
    camera_ = nullptr;
    sony_.reset();
    isp_.reset();
  }
  // Built, opened and set up by the registry's factory; the open's
  // result in opened_.
  PLHlperBase& Open(const SonyKind& kind, const SonyOpen& o = {}) {
    return OpenWith(kind.name, o.usb2 ? kind.usb2Pid : kind.pid, o.settings, o.context,
                    [&](SimDevice& dev) {
                      sony_ = std::make_unique<SimSony>(dev, kind.sim);
                      sony_->SetFpgaVersion(o.fpgaVersion);
                      sony_->SetReadyDelay(o.readyDelayMs);
                      // Each poll reads the register twice.
                      if (o.readyPolls > 0) sony_->SetReadyAfterPolls(2 * o.readyPolls - 1);
                      if (kind.sim >= SimSonyModel::Brisa02000)
                        isp_ = std::make_unique<SimIsp>(dev.firmware, o.ispVersion);
                    });
  }
  // The camera of pid on a new simulated device, after install has given
  // the device its personality.
  template <class Install>
  PLHlperBase& OpenWith(const char* name, uint16_t pid, const std::wstring& settings,
                        bool context, Install install, SimDeviceConfig c = {}) {
    Close();
    Journal().Clear();
    c.pid = pid;
    c.serial = L"SONY" + std::to_wstring(++plugged_);  // a path of its own
    dev_ = &Plug(c);
    install(*dev_);
    const ModelRegistryEntry& e = ModelSlot(static_cast<uint32_t>(FindModelByPid(c.pid)));
    EXPECT_NE(e.factory, nullptr) << name;
    camera_ = e.factory(dev_->WinUsbId().c_str(),
                        new Implcfg(L"VARDENT_CAMERA", settings.c_str()), e.descriptor);
    EXPECT_NE(camera_, nullptr);
    PLHlperBase& h = Helper();
    opened_ = Usb().hrUsb;
    if (!context) h.ReleaseHelper();
    if (h.Context()) h.Context()->params.hz50 = 2;  // no flicker grid
    openTrace_ = Trace();
    Journal().Clear();
    return h;
  }
  PLHlperBase& Helper() { return *camera_->helper; }
  CUsb& Usb() { return *camera_->model; }
  // Index, depth and speed of a stream, then the exposure time.
  void Program(uint8_t index, bool high, uint16_t speed, uint32_t t) {
    PLHlperBase& h = Helper();
    h.resolutionIndex = index;
    h.pixelFormat = high ? 2 : 0;
    h.PLHlperSetFrameRate(speed, true);
    h.PLHlperSetExpoTime(t);
  }
  // Bank and dual sensor writes appear as the sensor register they set,
  // without the FPGA writes that carry them.
  static bool IsTraceLine(const std::string& l) {
    if (l.rfind("fpga 0x10", 0) == 0 || l.rfind("fpga 0x11", 0) == 0) return false;
    for (const char* p : {"sensor ", "bank ", "dual ", "fpga ", "i2c ", "reset hw", "read fpga ",
                          "fault ", "isp version", "temperature "})
      if (l.rfind(p, 0) == 0) return true;
    return false;
  }
  // The register requests and polls of the journal, in order.
  std::vector<std::string> Trace() {
    std::vector<std::string> out;
    for (const std::string& l : Journal().Lines())
      if (IsTraceLine(l)) out.push_back(l);
    return out;
  }
  // Milliseconds from the trace line before the n-th one with this text
  // to it: the wait the driver made between the two.
  double WaitBefore(const std::string& text, int n = 1) {
    const std::vector<SimEntry> all = Journal().Entries();
    double last = -1;
    for (const SimEntry& e : all) {
      if (e.text == text && --n == 0) return last < 0 ? -1 : e.ms - last;
      if (IsTraceLine(e.text)) last = e.ms;
    }
    ADD_FAILURE() << "no " << text;
    return -1;
  }

  SimDevice* dev_ = nullptr;
  std::unique_ptr<SimSony> sony_;
  std::unique_ptr<SimIsp> isp_;
  BaseImpl* camera_ = nullptr;
  HRESULT opened_ = E_FAIL;
  std::vector<std::string> openTrace_;
  int plugged_ = 0;
};
