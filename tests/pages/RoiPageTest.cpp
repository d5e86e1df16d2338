// The ROI page in a frame of its own over a test camera: the outline's
// geometry, drags by hit code on plain and mirrored cameras, new
// rectangles, the arrow keys and the rectangle's marking in the video.
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <vector>

#include "pages/RoiPropertyPage.h"
#include "platform/strmbase/DllEntryPoint.h"
#include "tests/pages/PageCamera.h"
#include "tests/pages/PageHost.h"

using pagetest::PumpMessages;

// Found for RECT (a global type) wherever the test macros compare.
static bool operator==(const RECT &a, const RECT &b) { return EqualRect(&a, &b) != FALSE; }

static std::ostream &operator<<(std::ostream &out, const RECT &r) {
  return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

TEST(RoiFrame, ScaledDownAndCentred) {
  const struct {
    int32_t cw, ch, w, h;
    double scale;
    RECT image;
  } cases[] = {
      {668, 380, 1920, 1080, 668.0 / 1920, {0, 2, 668, 377}},  // 668 × 375, 2 from the top
      {668, 380, 320, 240, 1.0, {174, 70, 494, 310}},          // never enlarged
      {668, 380, 0, 0, 1.0, {334, 190, 334, 190}},             // no size known
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.w);
    const RoiFrame frame = FitRoiFrame(c.cw, c.ch, c.w, c.h);
    EXPECT_DOUBLE_EQ(frame.scale, c.scale);
    EXPECT_EQ(frame.image, c.image);
  }
}

namespace {

class RoiPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    cam_.size.sizes = {{1920, 1080}};
    cam_.roi.allRect = {100, 100, 300, 200};
    Mirror(false, false);
  }
  void TearDown() override {
    frame_.Close();
    CoUninitialize();
  }
  void Open() {
    page_ = frame_.Create<CRoiPropertyPage>();
    ASSERT_EQ(frame_.Open(holder_.unknown()), S_OK);
    control_ = frame_.Item(1041);
  }
  void Mirror(bool x, bool y) {
    cam_.misc.mirrorHorizontal = x;
    cam_.misc.mirrorVertical = y;
  }
  void Press(POINT p) { SendMessageW(control_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y)); }
  void Release(POINT p) { SendMessageW(control_, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y)); }
  void DragBy(POINT from, int dx, int dy) {
    Press(from);
    const POINT to = {from.x + dx, from.y + dy};
    SendMessageW(control_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
    Release(to);
  }
  // Image pixels of a client distance, as the page counts them.
  int32_t Pixels(int client) const { return static_cast<int32_t>(client / page_->Scale()); }

  pagetest::PageFrame frame_;
  pagetest::PageCameraHolder holder_;
  pagetest::PageCamera &cam_ = *holder_.camera;
  CRoiPropertyPage *page_ = nullptr;
  HWND control_ = nullptr;
};

}  // namespace

TEST_F(RoiPage, OutlineOfTheOutputImageAndTheMarking) {
  Open();
  RECT client;
  GetClientRect(control_, &client);
  const RoiFrame expected = FitRoiFrame(client.right, client.bottom, 1920, 1080);
  EXPECT_DOUBLE_EQ(page_->Scale(), expected.scale);
  EXPECT_EQ(page_->ImageRect(), expected.image);
  EXPECT_EQ(cam_.roi.aeRectShows, std::vector<BOOL>{TRUE});
  // The inside's cursor is the module's own (Wine's loader does not take
  // it, so the page falls back to the system's move cursor here).
  EXPECT_NE(FindResourceW(g_hInst, MAKEINTRESOURCEW(131), RT_GROUP_CURSOR), nullptr);
  // The rectangle as shown: scaled and offset, mirrored with the camera.
  const RECT &im = page_->ImageRect();
  const double s = page_->Scale();
  const RECT plain = {im.left + LONG(100 * s), im.top + LONG(100 * s), im.left + LONG(300 * s),
                      im.top + LONG(200 * s)};
  EXPECT_EQ(page_->RoiToClient(), plain);
  Mirror(true, false);
  const LONG w = im.right - im.left;
  EXPECT_EQ(page_->RoiToClient(), (RECT{im.left + w - LONG(300 * s), plain.top,
                                        im.left + w - LONG(100 * s), plain.bottom}));
  frame_.Close();
  EXPECT_EQ(cam_.roi.aeRectShows, (std::vector<BOOL>{TRUE, FALSE}));
}

TEST_F(RoiPage, DragsByHitCodeOnPlainAndMirroredCameras) {
  Open();
  const struct {
    const char *name;
    bool mirrorX, mirrorY;
    int hit;                                 // where the press lands
    int dx, dy;                              // client pixels
    RECT (*expect)(int32_t dx, int32_t dy);  // from the image-pixel move
  } cases[] = {
      {"top", false, false, kRoiTop, 0, 10,
       [](int32_t, int32_t d) {
         return RECT{100, 100 + d, 300, 200};
       }},
      {"top mirrored", false, true, kRoiTop, 0, 10,
       [](int32_t, int32_t d) {
         return RECT{100, 100, 300, 200 - d};
       }},
      {"right", false, false, kRoiRight, 40, 0,
       [](int32_t d, int32_t) {
         return RECT{100, 100, 300 + d, 200};
       }},
      {"right mirrored", true, false, kRoiRight, 20, 0,
       [](int32_t d, int32_t) {
         return RECT{100 - d, 100, 300, 200};
       }},
      {"bottom", false, false, kRoiBottom, 0, -10,
       [](int32_t, int32_t d) {
         return RECT{100, 100, 300, 200 + d};
       }},
      {"left mirrored", true, false, kRoiLeft, -20, 0,
       [](int32_t d, int32_t) {
         return RECT{100, 100, 300 - d, 200};
       }},
      {"inside", false, false, kRoiInside, 40, 20,
       [](int32_t x, int32_t y) {
         return RECT{100 + x, 100 + y, 300 + x, 200 + y};
       }},
      {"inside mirrored", true, true, kRoiInside, 10, 5,
       [](int32_t x, int32_t y) {
         return RECT{100 - x, 100 - y, 300 - x, 200 - y};
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    cam_.roi.allRect = {100, 100, 300, 200};
    Mirror(c.mirrorX, c.mirrorY);
    const RECT r = page_->RoiToClient();
    const POINT mid = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    POINT press = mid;
    if (c.hit == kRoiTop) press.y = r.top;
    if (c.hit == kRoiBottom) press.y = r.bottom;
    if (c.hit == kRoiLeft) press.x = r.left;
    if (c.hit == kRoiRight) press.x = r.right;
    ASSERT_EQ(page_->HitTest(press.x, press.y), c.hit);
    DragBy(press, c.dx, c.dy);
    EXPECT_EQ(cam_.roi.allRect, c.expect(Pixels(c.dx), Pixels(c.dy)));
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

TEST_F(RoiPage, MovesKeepTheSizeAndStopAtTheBorder) {
  Open();
  const RECT r = page_->RoiToClient();
  const POINT mid = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  DragBy(mid, 5000, 0);  // far beyond the right border
  EXPECT_EQ(cam_.roi.allRect, (RECT{1719, 100, 1919, 200}));

  // The arrow keys: one image pixel, in the picture's direction.
  cam_.roi.allRect = {100, 100, 300, 200};
  SendMessageW(control_, WM_KEYDOWN, VK_RIGHT, 0);
  SendMessageW(control_, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(cam_.roi.allRect, (RECT{101, 101, 301, 201}));
  Mirror(true, true);
  SendMessageW(control_, WM_KEYDOWN, VK_RIGHT, 0);
  SendMessageW(control_, WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(cam_.roi.allRect, (RECT{100, 102, 300, 202}));
  cam_.roi.allRect = {0, 0, 200, 100};
  Mirror(false, false);
  SendMessageW(control_, WM_KEYDOWN, VK_LEFT, 0);  // at the border: stays, same size
  EXPECT_EQ(cam_.roi.allRect, (RECT{0, 0, 200, 100}));
}

TEST_F(RoiPage, NewRectanglesAndDragsThatSendNothing) {
  Open();
  const RECT &im = page_->ImageRect();
  const int w = im.right - im.left, h = im.bottom - im.top;
  const POINT a = {im.left + w / 2, im.top + h / 2};
  const POINT b = {im.left + w * 3 / 4, im.top + h * 3 / 4};
  ASSERT_EQ(page_->HitTest(a.x, a.y), kRoiImage);
  DragBy(a, b.x - a.x, b.y - a.y);
  const RECT forward = cam_.roi.allRect;
  EXPECT_GT(forward.right - forward.left, 100);
  cam_.roi.allRect = {100, 100, 300, 200};
  DragBy(b, a.x - b.x, a.y - b.y);  // from bottom-right to top-left
  EXPECT_EQ(cam_.roi.allRect, forward);

  cam_.roi.allRect = {100, 100, 300, 200};
  cam_.roi.puts.clear();
  Press(a);
  Release(a);        // a click
  DragBy(a, 0, 60);  // no width
  EXPECT_TRUE(cam_.roi.puts.empty());
}

TEST_F(RoiPage, ARoiSetOnTheCameraSizesTheOutline) {
  cam_.roi.roiWidth = 640;
  cam_.roi.roiHeight = 480;
  cam_.roi.allRect = {100, 100, 300, 200};
  Open();
  RECT client;
  GetClientRect(control_, &client);
  EXPECT_EQ(page_->ImageRect(), FitRoiFrame(client.right, client.bottom, 640, 480).image);
  const RECT r = page_->RoiToClient();
  DragBy({r.right, (r.top + r.bottom) / 2}, 5000, 0);  // the right edge to the outline's end
  EXPECT_EQ(cam_.roi.allRect.right, 639);
  EXPECT_EQ(cam_.roi.refused, 0);
}
