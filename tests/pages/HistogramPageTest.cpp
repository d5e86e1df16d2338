// The histogram page in a frame of its own over a test camera: the plot's
// geometry on a drawn bitmap, marker drags, typed levels, channel changes
// and the camera's callbacks.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "pages/HistogramPropertyPage.h"
#include "pages/PageDpi.h"
#include "pages/PageMessages.h"
#include "tests/pages/PageCamera.h"
#include "tests/pages/PageHost.h"
#include "tests/support/TestSupport.h"

using pagetest::ItemText;
using pagetest::PumpMessages;

TEST(HistogramGeometry, LevelsAndColumnsOfA544PixelPlot) {
  EXPECT_EQ(LevelToX(0, 544, 100), 213);  // the tick for 100
  EXPECT_EQ(LevelToX(0, 544, 128), 273);
  EXPECT_EQ(LevelToX(0, 544, 255), 544);
  EXPECT_EQ(LevelToX(7, 544, 0), 7);
  EXPECT_EQ(XToLevel(0, 544, 273), 127);  // levels truncate both ways
  EXPECT_EQ(XToLevel(0, 544, 274), 128);
  EXPECT_EQ(XToLevel(0, 544, -5), 0);
  EXPECT_EQ(XToLevel(0, 544, 600), 255);
  EXPECT_EQ(XToLevel(0, 0, 100), 0);  // a plot without width
}

namespace {

constexpr int IDC_PLOT = 1021;
constexpr int IDC_CHANNEL = 1022;
constexpr int IDC_LOW = 1044;
constexpr int IDC_HIGH = 1449;

class HistogramPage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override {
    frame_.Close();
    CoUninitialize();
  }
  void Open() {
    page_ = frame_.Create<CHistogramPropertyPage>();
    ASSERT_EQ(frame_.Open(holder_.unknown()), S_OK);
    dialog_ = frame_.dialog;
    plot_ = frame_.Item(IDC_PLOT);
  }
  void Select(int entry) {
    SendMessageW(frame_.Item(IDC_CHANNEL), CB_SETCURSEL, entry, 0);
    SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(IDC_CHANNEL, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(frame_.Item(IDC_CHANNEL)));
  }
  std::vector<std::wstring> Entries() const {
    std::vector<std::wstring> entries;
    HWND combo = frame_.Item(IDC_CHANNEL);
    const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      wchar_t text[64] = {};
      SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      entries.push_back(text);
    }
    return entries;
  }
  int client_height() const {
    RECT client;
    GetClientRect(plot_, &client);
    return client.bottom;
  }
  int Width() const { return page_->PlotRect().right - page_->PlotRect().left; }
  // The first x whose level is `level`.
  int XOf(int level) const {
    for (int x = 0; x <= Width(); ++x) {
      if (XToLevel(0, Width(), x) == level) return x;
    }
    return -1;
  }
  void Drag(int fromX, int toX) {
    const int y = page_->PlotRect().bottom / 2;
    SendMessageW(plot_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(fromX, y));
    SendMessageW(plot_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(toX, y));
    SendMessageW(plot_, WM_LBUTTONUP, 0, MAKELPARAM(toX, y));
  }
  void Type(int id, const wchar_t *text) {
    SetDlgItemTextW(dialog_, id, text);
    SendMessageW(frame_.Item(id), WM_KEYDOWN, VK_RETURN, 0);
  }
  void SetLevels(std::initializer_list<uint16_t> low, std::initializer_list<uint16_t> high) {
    std::copy(low.begin(), low.end(), cam_.color.low);
    std::copy(high.begin(), high.end(), cam_.color.high);
  }
  std::vector<uint16_t> Low() const { return {cam_.color.low, cam_.color.low + 4}; }
  std::vector<uint16_t> High() const { return {cam_.color.high, cam_.color.high + 4}; }
  // A histogram reaches the page the way the camera sends it.
  void SendHistogram(const std::vector<float> &grey, const std::vector<float> &red,
                     const std::vector<float> &green, const std::vector<float> &blue) {
    ASSERT_NE(cam_.histogramCallback, nullptr);
    cam_.histogramCallback(grey.data(), red.data(), green.data(), blue.data(),
                           cam_.histogramContext);
    PumpMessages();
  }

  pagetest::PageFrame frame_;
  pagetest::PageCameraHolder holder_;
  pagetest::PageCamera &cam_ = *holder_.camera;
  CHistogramPropertyPage *page_ = nullptr;
  HWND dialog_ = nullptr;
  HWND plot_ = nullptr;
};

// The plot drawn into a 24-bit bitmap of the plot's size.
class PlotPicture {
 public:
  explicit PlotPicture(CHistogramPropertyPage *page, int height) {
    const RECT &r = page->PlotRect();
    width_ = r.right - r.left;
    height_ = height;
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), width_, -height_, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    bitmap_ =
        CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, reinterpret_cast<void **>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    page->PaintHistogram(dc_);
    GdiFlush();
    ReleaseDC(nullptr, screen);
  }
  ~PlotPicture() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  COLORREF At(int x, int y) const {
    const uint32_t p = bits_[y * width_ + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  // The columns of row y that hold the colour.
  std::vector<int> Columns(int y, COLORREF colour) const {
    std::vector<int> xs;
    for (int x = 0; x < width_; ++x) {
      if (At(x, y) == colour) xs.push_back(x);
    }
    return xs;
  }
  bool Has(COLORREF colour) const {
    for (int y = 0; y < height_; ++y) {
      if (!Columns(y, colour).empty()) return true;
    }
    return false;
  }

 private:
  int width_ = 0, height_ = 0;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t *bits_ = nullptr;
};

constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlack = RGB(0, 0, 0);

}  // namespace

TEST_F(HistogramPage, ActivationReadsModeRangeAndAsksForAHistogram) {
  SetLevels({10, 20, 30, 0}, {240, 250, 200, 255});
  Open();
  EXPECT_EQ(Entries(), (std::vector<std::wstring>{L"Blue", L"Green", L"Red", L"RGB"}));
  EXPECT_EQ(SendMessageW(frame_.Item(IDC_CHANNEL), CB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(ItemText(dialog_, IDC_LOW),
            L"10");  // RGB: the lowest low, the highest high
  EXPECT_EQ(ItemText(dialog_, IDC_HIGH), L"250");
  EXPECT_EQ(cam_.histogramRequests, 1);
  EXPECT_EQ(cam_.histogramContext, static_cast<uint32_t>(reinterpret_cast<UINT_PTR>(dialog_)));
  EXPECT_EQ(cam_.chromeCallback, &PageNotifyCallback);
  EXPECT_TRUE(std::find(cam_.calls.begin(), cam_.calls.end(), "get_Chrome") != cam_.calls.end());
  // The control is 4 pixels wider than the plot, which leaves the strip.
  RECT client;
  GetClientRect(plot_, &client);
  EXPECT_EQ(client.right, Width() + 4);
  EXPECT_LT(page_->PlotRect().bottom, client.bottom);

  frame_.Close();  // the dialog's end removes the chrome callback
  EXPECT_EQ(cam_.chromeCallback, nullptr);
}

TEST_F(HistogramPage, GreyCamerasAndGreyModeShowOnlyGray) {
  cam_.color.mono = true;
  Open();
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"Gray"});
  EXPECT_TRUE(std::find(cam_.calls.begin(), cam_.calls.end(), "get_Chrome") == cam_.calls.end());
  frame_.Close();

  cam_.color.mono = false;
  cam_.color.grey = TRUE;
  SetLevels({0, 0, 0, 16}, {255, 255, 255, 235});
  Open();
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"Gray"});
  EXPECT_EQ(ItemText(dialog_, IDC_LOW), L"16");
  EXPECT_EQ(ItemText(dialog_, IDC_HIGH), L"235");

  // The camera switches to colour: the channels follow and a new
  // histogram is asked for.
  cam_.color.grey = FALSE;
  const int requests = cam_.histogramRequests;
  cam_.chromeCallback(cam_.chromeContext);
  PumpMessages();
  EXPECT_EQ(Entries().size(), 4u);
  EXPECT_EQ(cam_.histogramRequests, requests + 1);
}

TEST_F(HistogramPage, PlotGeometryOnTheDrawnBitmap) {
  SetLevels({0, 0, 128, 0}, {255, 255, 200, 255});
  Open();
  Select(2);  // red
  const int W = Width();
  const int B = page_->PlotRect().bottom, H = B;
  ASSERT_GT(W, 255);
  std::vector<float> zero(256, 0.0f), red(256, 1.0f);
  red[10] = 2.0f;  // the peak
  {
    // Nothing has arrived: frame and scale only.
    PlotPicture picture(page_, client_height());
    EXPECT_FALSE(picture.Has(kMagenta));
    EXPECT_FALSE(picture.Has(kRed));
    // The ticks below the plot, at 50, 100, 150 and 200.
    const std::vector<int> ticks = picture.Columns(B + 1, kBlack);
    for (int v : {50, 100, 150, 200}) {
      EXPECT_NE(std::find(ticks.begin(), ticks.end(), W * v / 255), ticks.end()) << v;
    }
  }
  SendHistogram(zero, red, zero, zero);
  PlotPicture picture(page_, client_height());
  // The markers at 128 and 200 over the plot's height, between the
  // frame's sides (drawn last, in the markers' pen).
  EXPECT_EQ(picture.Columns(H / 3, kMagenta),
            (std::vector<int>{0, LevelToX(0, W, 128), LevelToX(0, W, 200), W - 1}));
  // The curve: half the peak sits half-way up.
  const float step = static_cast<float>(W) / 255.0f;
  const int x20 = static_cast<int>(20 * step);
  EXPECT_EQ(picture.At(x20, B - H / 2 - 1), kRed) << x20;
  EXPECT_NE(picture.At(x20, B - H / 2 - 3), kRed);
  // A histogram of zeros leaves no curve and no markers.
  SendHistogram(zero, zero, zero, zero);
  PlotPicture empty(page_, client_height());
  EXPECT_FALSE(empty.Has(kMagenta));
  EXPECT_FALSE(empty.Has(kRed));

  // A picture of the page after a histogram arrived.
  SendHistogram(red, red, red, red);
  ShowWindow(frame_.frame, SW_SHOWNOACTIVATE);
  const std::wstring dir = testsupport::BinDir() + L"\\..\\artefacts";
  CreateDirectoryW(dir.c_str(), nullptr);
  EXPECT_TRUE(pagetest::SaveWindowBitmap(dialog_, dir + L"\\histogram-page.bmp"));
}

TEST_F(HistogramPage, MarkerDragsOnOneChannelAndOnRgb) {
  const struct {
    int entry;  // combo entry: 2 red, 3 RGB
    bool lowMarker;
    uint16_t low, high;  // red's range before
    int to;              // the level dropped at
    std::vector<uint16_t> lows, highs;
  } cases[] = {
      {2, true, 50, 100, 150, {0, 0, 100, 0}, {255, 255, 150, 255}},   // exchanged
      {2, true, 50, 100, 100, {0, 0, 99, 0}, {255, 255, 101, 255}},    // dropped on the other
      {2, false, 0, 50, 0, {0, 0, 0, 0}, {255, 255, 1, 255}},          // at the left end
      {2, true, 200, 255, 255, {0, 0, 254, 0}, {255, 255, 255, 255}},  // at the right end
      {3, true, 50, 200, 40, {40, 40, 40, 0}, {200, 200, 200, 255}},
      {3, false, 50, 200, 220, {50, 50, 50, 0}, {220, 220, 220, 255}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.entry << " " << c.lowMarker << " " << c.to);
    SetLevels({c.entry == 3 ? c.low : uint16_t{0}, c.entry == 3 ? c.low : uint16_t{0}, c.low, 0},
              {c.entry == 3 ? c.high : uint16_t{255}, c.entry == 3 ? c.high : uint16_t{255}, c.high,
               255});
    Open();
    Select(c.entry);
    const int from = LevelToX(0, Width(), c.lowMarker ? c.low : c.high);
    Drag(from, XOf(c.to));
    EXPECT_EQ(Low(), c.lows);
    EXPECT_EQ(High(), c.highs);
    EXPECT_EQ(GetCapture(), nullptr);
    frame_.Close();
  }

  // A press away from the markers starts no drag and sends nothing.
  SetLevels({0, 0, 50, 0}, {255, 255, 200, 255});
  Open();
  Select(2);
  cam_.calls.clear();
  Drag(LevelToX(0, Width(), 120), XOf(10));
  EXPECT_TRUE(cam_.calls.empty());
}

TEST_F(HistogramPage, TypedLevels) {
  const struct {
    int entry;
    int edit;
    const wchar_t *text;
    std::vector<uint16_t> lows, highs;  // before: 10,20,30 / 200,220,210
  } cases[] = {
      {3, IDC_LOW, L"40", {40, 40, 40, 5}, {220, 220, 220, 250}},
      {3, IDC_LOW, L"250", {220, 220, 220, 5}, {250, 250, 250, 250}},
      {3, IDC_HIGH, L"5", {5, 5, 5, 5}, {10, 10, 10, 250}},
      {2, IDC_LOW, L"230", {10, 20, 210, 5}, {200, 220, 230, 250}},  // exchanged
      {2, IDC_HIGH, L"999", {10, 20, 30, 5}, {200, 220, 255, 250}},  // limited
      {2, IDC_HIGH, L"", {10, 20, 30, 5}, {200, 220, 210, 250}},     // not a number
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.entry << " " << testsupport::Narrow(c.text));
    SetLevels({10, 20, 30, 5}, {200, 220, 210, 250});
    Open();
    Select(c.entry);
    Type(c.edit, c.text);
    EXPECT_EQ(Low(), c.lows);
    EXPECT_EQ(High(), c.highs);
    frame_.Close();
  }
}

TEST_F(HistogramPage, ChannelsButtonsAndRefresh) {
  SetLevels({10, 20, 30, 7}, {240, 250, 200, 9});
  Open();
  Select(2);  // red: its own pair
  EXPECT_EQ(ItemText(dialog_, IDC_LOW), L"30");
  EXPECT_EQ(ItemText(dialog_, IDC_HIGH), L"200");
  cam_.calls.clear();
  Select(3);  // RGB unifies the three colour channels
  EXPECT_EQ(cam_.calls, std::vector<std::string>{"put_LevelRange(10,10,10,7 250,250,250,9)"});
  EXPECT_EQ(ItemText(dialog_, IDC_LOW), L"10");
  EXPECT_EQ(ItemText(dialog_, IDC_HIGH), L"250");

  frame_.Click(1019);  // Defaults: every channel, grey included
  EXPECT_EQ(Low(), (std::vector<uint16_t>{0, 0, 0, 0}));
  EXPECT_EQ(High(), (std::vector<uint16_t>{255, 255, 255, 255}));
  const int requests = cam_.histogramRequests;
  frame_.Click(1013);  // Auto
  EXPECT_EQ(cam_.levelAutoCalls, 1);
  frame_.Click(1018);  // Refresh
  EXPECT_EQ(cam_.histogramRequests, requests + 2);

  // A preset load elsewhere: the page re-reads the mode and the range.
  cam_.color.grey = TRUE;
  SendMessageW(dialog_, WM_PAGE_REFRESH, 0, 0);
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"Gray"});
}

TEST_F(HistogramPage, CamerasWithoutTheCalls) {
  cam_.failing = {"get_Chrome", "get_LevelRange", "RequestHistogram"};
  Open();
  EXPECT_EQ(Entries().size(), 4u);
  EXPECT_EQ(ItemText(dialog_, IDC_LOW), L"");
  cam_.calls.clear();
  Type(IDC_LOW, L"40");
  Drag(LevelToX(0, Width(), 0), XOf(30));
  frame_.Click(1019);
  EXPECT_EQ(cam_.calls, std::vector<std::string>{"put_LevelRange(0,0,0,0 255,255,255,255)"});
  PlotPicture picture(page_, 40);
  EXPECT_FALSE(picture.Has(kMagenta));
}
