// The camera object's white balance, colour matrix and gamma on a model
// with an ISP in the camera: each reaches the simulated ISP's registers or
// gamma memory, and none of them while its global switch is off.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/ProcessFlags.h"
#include "tests/device/SonyFixture.h"

namespace {

class IspColourUploads : public SonyModels {};

struct SwitchesGuard {
  GlobalSwitches saved = Switches;
  ~SwitchesGuard() { Switches = saved; }
};

bool Wrote(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

TEST_F(IspColourUploads, WhiteBalanceMatrixAndGammaFollowTheirSwitches) {
  SwitchesGuard guard;
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "switches on" : "switches off");
    Switches.IspWB = Switches.IspMatrix = Switches.IspGamma = on ? 1 : 0;
    Open(kBrisa02000);
    ASSERT_NE(Helper().Context(), nullptr);
    Helper().ispActive = 1;  // as the stream's start leaves it

    Journal().Clear();
    ASSERT_EQ(camera_->put_WhiteBalanceTempTint(4000, 1100), S_OK);
    EXPECT_EQ(Wrote(Journal().Lines("fpga"), "fpga 0xD400="), on);

    const std::array<int16_t, 9> before = isp_->Matrix();
    const double m[9] = {0.75, 0.25, 0, 0, 1, 0, 0, 0.5, 0.5};
    ASSERT_EQ(camera_->put_ColorMatrix(m), S_OK);
    EXPECT_EQ(isp_->Matrix() != before, on);

    isp_->gammaBlockIndex.clear();
    ASSERT_EQ(camera_->put_Gamma(150), S_OK);
    EXPECT_EQ(!isp_->gammaBlockIndex.empty(), on);
  }
}

}  // namespace
