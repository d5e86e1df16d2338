// The colour pages in a frame of their own over a test camera: what they
// show, the slider ranges, what the sliders and buttons send and the
// one-push white balance.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "pages/ColorPropertyPage.h"
#include "pages/PageMessages.h"
#include "tests/pages/PageCamera.h"
#include "tests/pages/PageHost.h"

using pagetest::ItemText;
using pagetest::PumpMessages;

namespace {

// Runs the two white balance variants of the colour page in a host frame against a recording test
// camera. A test sets up the camera's colour state, opens a page, drives controls by their ids,
// then compares the camera's recorded calls and the controls' text. The page is closed before
// another is opened in the same frame and before COM is shut down. The camera's call list only
// grows until a test clears it, so each check of sent values depends on when that was last done.
class ColorPage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override {
    frame_.Close();
    CoUninitialize();
  }
  template <class Page>
  void Open() {
    frame_.Create<Page>();
    ASSERT_EQ(frame_.Open(holder_.unknown()), S_OK);
  }
  int32_t Pos(int id) const { return frame_.Position(id); }
  std::wstring Text(int id) const { return ItemText(frame_.dialog, id); }
  // Keeps calls that start with "put_" or "Awb", in the order they were made. Reads such as
  // "get_Hue" drop out, so a test can compare the whole list without knowing what the page reads.
  std::vector<std::string> Puts() const {
    std::vector<std::string> puts;
    for (const auto &c : cam_.calls) {
      if (c.rfind("put_", 0) == 0 || c.rfind("Awb", 0) == 0) puts.push_back(c);
    }
    return puts;
  }

  pagetest::PageFrame frame_;
  pagetest::PageCameraHolder holder_;
  // Bound to the object inside holder_, so it must stay declared after it.
  pagetest::PageCamera &cam_ = *holder_.camera;
};

}  // namespace

TEST_F(ColorPage, SliderEndsAreTheCameraRanges) {
  // tempTint separates the sliders that exist on only one form. Hue, saturation, brightness,
  // contrast and gamma are marked true as well but are checked on both forms, because the loop
  // skips by id.
  const struct {
    bool tempTint;
    int id;
    int32_t min, max;
  } bars[] = {
      {true, 1062, 2000, 15000}, {true, 1066, 200, 2500},  {false, 1079, -127, 127},
      {false, 1077, -127, 127},  {false, 1081, -127, 127}, {true, 1156, -180, 180},
      {true, 1076, 0, 255},      {true, 1157, -64, 64},    {true, 1075, -100, 100},
      {true, 1074, 20, 180},
  };
  for (bool tempTint : {true, false}) {
    if (tempTint) {
      Open<CColorTemptintPropertyPage>();
    } else {
      Open<CColorRgbPropertyPage>();
    }
    for (const auto &b : bars) {
      // The temperature form skips the gains 1077, 1079 and 1081, and the gain form skips 1062 and
      // 1066 on the next line. That leaves seven sliders on the first form and eight on the
      // second.
      if (b.tempTint != tempTint && b.id >= 1077 && b.id <= 1081) continue;
      if (!tempTint && (b.id == 1062 || b.id == 1066)) continue;
      SCOPED_TRACE(b.id);
      EXPECT_EQ(SendMessageW(frame_.Item(b.id), TBM_GETRANGEMIN, 0, 0), b.min);
      EXPECT_EQ(SendMessageW(frame_.Item(b.id), TBM_GETRANGEMAX, 0, 0), b.max);
      // The slider's ends reach the camera as exactly the range's ends.
      for (int32_t end : {b.min, b.max}) {
        // Cleared before the move so that the last call can only come from this slider.
        cam_.calls.clear();
        frame_.Slide(b.id, end);
        ASSERT_FALSE(cam_.calls.empty());
        // Searches for the number inside the call text because some calls carry other values too,
        // as put_WhiteBalanceGain(10,-20,5) does.
        EXPECT_NE(cam_.calls.back().find(std::to_string(end)), std::string::npos)
            << cam_.calls.back();
      }
    }
    frame_.Close();
  }
}

// Gives each value a distinct number so that a swapped control shows up. Gamma is held in
// hundredths: 145 is displayed as 1.45.
TEST_F(ColorPage, ShowsTheCameraAndLeavesUnreadGroupsAlone) {
  cam_.color = {};
  cam_.color.temperature = 5000;
  cam_.color.tint = 900;
  cam_.color.hue = -30;
  cam_.color.saturation = 200;
  cam_.color.brightness = 12;
  cam_.color.contrast = -40;
  cam_.color.gamma = 145;
  Open<CColorTemptintPropertyPage>();
  EXPECT_EQ(Pos(1062), 5000);
  EXPECT_EQ(Text(1065), L"5000");
  EXPECT_EQ(Pos(1066), 900);
  EXPECT_EQ(Text(1068), L"900");
  EXPECT_EQ(Pos(1156), -30);
  EXPECT_EQ(Text(1160), L"-30");
  EXPECT_EQ(Text(1073), L"200");
  EXPECT_EQ(Text(1164), L"12");
  EXPECT_EQ(Text(1072), L"-40");
  EXPECT_EQ(Pos(1074), 145);
  EXPECT_EQ(Text(1071), L"1.45");
  EXPECT_TRUE(Puts().empty());  // filling the controls sends nothing
  frame_.Close();

  // A white balance that cannot be read leaves its group as the dialog
  // has it; the other groups are filled.
  cam_.failing = {"get_WhiteBalanceTempTint", "get_Brightness"};
  Open<CColorTemptintPropertyPage>();
  // The camera still holds 5000 and 900 here, so the zeros show that the failed read put nothing
  // into the labels.
  EXPECT_EQ(Text(1065), L"0");
  EXPECT_EQ(Text(1068), L"0");
  EXPECT_EQ(Text(1160), L"-30");
  EXPECT_EQ(Text(1164), L"0");
  EXPECT_EQ(Text(1071), L"1.45");
  frame_.Close();

  // Replaces the earlier list, so brightness and the temperature pair can be read again while the
  // gains and gamma fail.
  cam_.failing = {"get_WhiteBalanceGain", "get_Gamma"};
  Open<CColorRgbPropertyPage>();
  EXPECT_EQ(Text(1080), L"0");
  EXPECT_EQ(Text(1073), L"200");
  EXPECT_EQ(Text(1071), L"0");
}

// Each button resets its own group and sends nothing for the others: 1010 covers hue, saturation
// and brightness, 1023 contrast and gamma, 1060 the white balance. Both the calls and the controls
// are checked, so a reset that reaches only one side fails.
TEST_F(ColorPage, DefaultButtons) {
  cam_.color.hue = 40;
  cam_.color.contrast = 30;
  cam_.color.gamma = 60;
  Open<CColorTemptintPropertyPage>();
  frame_.Click(1010);
  EXPECT_EQ(Puts(),
            (std::vector<std::string>{"put_Hue(0)", "put_Saturation(128)", "put_Brightness(0)"}));
  EXPECT_EQ(Pos(1156), 0);
  EXPECT_EQ(Text(1073), L"128");
  cam_.calls.clear();
  frame_.Click(1023);
  EXPECT_EQ(Puts(), (std::vector<std::string>{"put_Contrast(0)", "put_Gamma(100)"}));
  EXPECT_EQ(Text(1072), L"0");
  EXPECT_EQ(Text(1071), L"1.00");
  cam_.calls.clear();
  frame_.Click(1060);
  EXPECT_EQ(Puts(), std::vector<std::string>{"put_WhiteBalanceTempTint(6503,1000)"});
  EXPECT_EQ(Pos(1062), 6503);
  cam_.calls.clear();
  frame_.Click(1004);  // the gains' button is not on this form
  EXPECT_TRUE(Puts().empty());
  frame_.Close();

  // Starts away from zero so that the label's 0 below proves a reset.
  cam_.color.gains[0] = 30;
  Open<CColorRgbPropertyPage>();
  frame_.Click(1004);
  EXPECT_EQ(Puts(), std::vector<std::string>{"put_WhiteBalanceGain(0,0,0)"});
  EXPECT_EQ(Text(1080), L"0");
}

TEST_F(ColorPage, SlidersSendAtOnce) {
  cam_.color.gains[0] = 10;
  cam_.color.gains[1] = 0;
  cam_.color.gains[2] = 5;
  Open<CColorRgbPropertyPage>();
  // The camera takes all three gains in one call, so moving one slider needs the other two from
  // the camera: 10 and 5 surround the new -20.
  frame_.Slide(1077, -20);  // green: red and blue keep the camera's
  EXPECT_EQ(Puts(), std::vector<std::string>{"put_WhiteBalanceGain(10,-20,5)"});
  EXPECT_EQ(Text(1078), L"-20");
  cam_.calls.clear();
  frame_.Slide(1074, 145);
  EXPECT_EQ(Puts(), std::vector<std::string>{"put_Gamma(145)"});
  EXPECT_EQ(Text(1071), L"1.45");
  cam_.calls.clear();
  frame_.Slide(1157, -64);
  frame_.Slide(1076, 7);
  EXPECT_EQ(Puts(), (std::vector<std::string>{"put_Brightness(-64)", "put_Saturation(7)"}));

  // The other gains cannot be read: nothing is sent rather than zeros.
  cam_.failing = {"get_WhiteBalanceGain"};
  cam_.calls.clear();
  frame_.Slide(1079, 50);
  EXPECT_TRUE(Puts().empty());
  // The label follows the slider even when the gains cannot be sent.
  EXPECT_EQ(Text(1080), L"50");
}

// The temperature form starts the measurement with AwbOnce and the gain form with AwbInit, each
// with its own callback type. The test plays the camera by calling the stored callback with the
// stored context, then pumps messages so that the page can handle the result.
TEST_F(ColorPage, OnceMovesTheSlidersWhenTheCameraAnswers) {
  Open<CColorTemptintPropertyPage>();
  frame_.Click(1055);
  ASSERT_EQ(Puts(), std::vector<std::string>{"AwbOnce"});
  ASSERT_NE(cam_.tempTintCallback, nullptr);
  // Dropped here so that the later empty check covers only what the answer itself causes.
  cam_.calls.clear();
  cam_.tempTintCallback(5200, 1100, cam_.awbContext);
  PumpMessages();
  EXPECT_EQ(Pos(1062), 5200);
  EXPECT_EQ(Text(1065), L"5200");
  EXPECT_EQ(Pos(1066), 1100);
  EXPECT_TRUE(cam_.calls.empty());  // no camera call for it
  frame_.Close();
  // After the page went, the callback posts nothing.
  cam_.tempTintCallback(5300, 1200, cam_.awbContext);
  PumpMessages();

  Open<CColorRgbPropertyPage>();
  frame_.Click(1055);
  ASSERT_EQ(Puts(), std::vector<std::string>{"AwbInit"});
  // The camera's own gains are set to the measured ones, so the page shows the same numbers
  // whether it uses the callback's array or reads the camera.
  cam_.color.gains[0] = -12;
  cam_.color.gains[2] = 40;
  const int32_t measured[3] = {-12, 0, 40};
  cam_.gainCallback(measured, cam_.awbContext);
  PumpMessages();
  EXPECT_EQ(Pos(1079), -12);
  EXPECT_EQ(Text(1082), L"40");

  // A preset loaded elsewhere: everything is read again.
  cam_.color.hue = 77;
  SendMessageW(frame_.dialog, WM_PAGE_REFRESH, 0, 0);
  EXPECT_EQ(Text(1160), L"77");
}
