// A capture graph on Wine's DirectShow over a shipped model on the
// simulated camera: the preview pin connects at the camera's size and
// streams its frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dshow/Camera.h"
#include "dshow/CameraPins.h"
#include "sim/SimSony.h"
#include "tests/device/SimFixture.h"
#include "tests/dshow/GraphSupport.h"

namespace {

using dshowtest::Graph;
using dshowtest::GrabberCallback;

// Runs the CCamera filter over a simulated device in a filter graph and inspects what the grabber
// callback recorded. Open plugs the device, attaches the sensor model and creates the filter. A
// test then connects pins, runs the graph, waits for a number of samples and stops it before
// reading the records under the callback's lock. One test covers the preview over two runs, the
// other the triggered stills.
class ShippedModel : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  // Undoes the set-up in reverse: the filter goes while its simulated sensor still exists, and COM
  // is closed before the base fixture is torn down.
  void TearDown() override {
    if (filter_) filter_->Release();
    filter_ = nullptr;
    sony_.reset();
    CoUninitialize();
    SimTest::TearDown();
  }
  // Returns a borrowed pointer, or null if no filter was created. The reference belongs to filter_
  // and is released in TearDown.
  CCamera* Open() {
    SimDeviceConfig c;
    c.pid = 0x3723;
    SimDevice& dev = Plug(c);
    sony_ = std::make_unique<SimSony>(dev, SimSonyModel::Arvo02300);
    HRESULT hr = E_FAIL;
    filter_ = CCamera::Create(0, &hr);
    EXPECT_EQ(hr, S_OK);
    if (filter_) filter_->AddRef();
    return filter_;
  }

  std::unique_ptr<SimSony> sony_;
  CCamera* filter_ = nullptr;
};

TEST_F(ShippedModel, PreviewStreamsFramesOfTheConnectedSize) {
  ASSERT_NE(Open(), nullptr);
  Graph graph;
  ASSERT_EQ(graph.Connect(filter_, filter_->PreviewPin()), S_OK);
  std::vector<size_t> runStarts;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    runStarts.push_back(static_cast<size_t>(graph.callback.samples.load()));
    const int before = graph.callback.samples;
    ASSERT_TRUE(SUCCEEDED(graph.Run()));
    ASSERT_TRUE(graph.callback.WaitFor(before + 10, 10000));
    ASSERT_EQ(graph.Stop(), S_OK);
  }
  GrabberCallback& c = graph.callback;
  std::lock_guard<std::mutex> guard(c.lock);
  ASSERT_GE(c.sizes.size(), 20u);
  for (size_t i = 0; i < c.sizes.size(); ++i) {
    SCOPED_TRACE(i);
    // A row is 1920 * 3 = 5760 bytes, a multiple of four and so without padding, and 1200 rows
    // make 6912000.
    ASSERT_EQ(c.sizes[i], 1920 * 3 * 1200);
    ASSERT_TRUE(c.syncPoints[i]);
    ASSERT_GT(c.times[i].second, c.times[i].first);
    // Each run's samples follow one another without a gap.
    const bool firstOfRun = std::find(runStarts.begin(), runStarts.end(), i) != runStarts.end();
    // Times start afresh with each run, so its first sample has no predecessor to follow. The
    // first entry of runStarts is 0, which also keeps i - 1 in range.
    if (!firstOfRun) {
      ASSERT_EQ(c.times[i].first, c.times[i - 1].second);
    }
  }
}

TEST_F(ShippedModel, StillPinGivesOneStillOfTheStillSizePerTrigger) {
  ASSERT_NE(Open(), nullptr);
  Graph graph;
  ASSERT_EQ(graph.Connect(filter_, filter_->PreviewPin()), S_OK);
  ASSERT_EQ(graph.ConnectSecond(filter_->StillPin()), S_OK);
  AM_MEDIA_TYPE type = {};
  ASSERT_EQ(graph.second->grabber->GetConnectedMediaType(&type), S_OK);
  ASSERT_GE(type.cbFormat, sizeof(VIDEOINFOHEADER));
  const long stillBytes =
      static_cast<long>(reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader.biSizeImage);
  // GetConnectedMediaType leaves the format block and pUnk to the caller to free. The image size
  // was read out before.
  CoTaskMemFree(type.pbFormat);
  if (type.pUnk) type.pUnk->Release();
  IAMVideoControl* control = nullptr;
  ASSERT_EQ(filter_->QueryInterface(IID_IAMVideoControl, reinterpret_cast<void**>(&control)),
            S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.Run()));
  ASSERT_TRUE(graph.callback.WaitFor(5, 10000));
  GrabberCallback& stills = graph.second->callback;
  for (int n = 1; n <= 2; ++n) {
    EXPECT_EQ(control->SetMode(filter_->StillPin(), VideoControlFlag_Trigger), S_OK);
    // Each still is awaited before the next trigger, since two pending triggers could count as
    // one.
    ASSERT_TRUE(stills.WaitFor(n, 10000));
  }
  const int previews = graph.callback.samples;
  // Five more previews give an unwanted third still time to show up in the count below.
  ASSERT_TRUE(graph.callback.WaitFor(previews + 5, 10000));
  ASSERT_EQ(graph.Stop(), S_OK);
  control->Release();
  std::lock_guard<std::mutex> guard(stills.lock);
  ASSERT_EQ(stills.sizes.size(), 2u);
  for (size_t i = 0; i < stills.sizes.size(); ++i) {
    EXPECT_EQ(stills.sizes[i], stillBytes);
    EXPECT_EQ(stills.times[i].first, -1);  // stills carry no times
  }
}

}  // namespace
