// Streaming on Wine's filter graph over the test camera: stamped preview
// frames, the camera's start and stop by two pin threads, the still
// trigger, IAMVideoControl, stream errors, stops while a frame is awaited,
// a failed start, and format calls made while the pins stream.
#include <evcode.h>

#include <string>
#include <vector>

#include "tests/dshow/FilterFixture.h"
#include "tests/dshow/GraphSupport.h"

using namespace dshowtest;

namespace {

// Runs the filter over the test camera in a filter graph and compares the grabber's records and
// the camera's counters with the expected streaming behaviour. A test changes NextProfile where
// needed, then calls Open, connects one or two pins, runs the graph, waits for samples and stops
// it. Pin threads fill the callback's lists while the test thread looks on, so the lists are read
// under its lock. SampleTimes is tested apart, with no graph.
constexpr long kFrameBytes = 3840 * 960;  // 1280 x 960 RGB24

class Streams : public FilterFixture {
 protected:
  IAMVideoControl* Control() { return filter_; }
  IPin* StillIPin() { return Still(); }
  // Waits for the graph's next event of this code; its first parameter.
  bool WaitEvent(Graph& graph, long wanted, LONG_PTR* param1) {
    // The unsigned difference stays right when the tick count wraps. Events with another code are
    // read and dropped on the way.
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 5000) {
      long code = 0;
      if (graph.NextEvent(&code, param1, 100) && code == wanted) return true;
    }
    return false;
  }
  static std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> Times(GrabberCallback& c) {
    std::lock_guard<std::mutex> guard(c.lock);
    return c.times;
  }
};

// Takes every message of the thread for a while, so that a pin thread
// waiting in SendMessage to a window of ours goes on.
void PumpFor(DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // PeekMessageW also serves messages sent from other threads, even when it finds none posted.
    // The sleep keeps the loop from spinning in between.
    Sleep(1);
  }
}

}  // namespace

TEST(SampleTimes, StampsOrTickCounts) {
  // One call of SampleTimes. A stamp of 0 stands for a frame without one, and then the tick count
  // in now is used instead.
  struct Step {
    uint64_t stamp;
    uint32_t now;
    REFERENCE_TIME start, end;
  };
  struct Case {
    const char* name;
    uint32_t lastTick;
    std::vector<Step> steps;
  };
  // Results are in units of 100 ns: a stamp of 1000000 microseconds becomes 10000000, and the 40
  // ticks from 1000 to 1040 become 400000. The jump of 40000 ticks to 41040 adds only 150000000,
  // as much as 15000 ticks. In the wrapped case 0x10 - 0xFFFFFFF0 is 32 in 32-bit arithmetic,
  // which gives 320000. A sample starts where the last one ended, except a stamped one at the very
  // start, which begins at its own stamp.
  const Case cases[] = {
      {"stamped", 0, {{1000000, 0, 10000000, 10000000}, {1033333, 0, 10000000, 10333330}}},
      {"ticks", 1000, {{0, 1040, 0, 400000}, {0, 41040, 400000, 150400000}}},
      {"wrapped ticks", 0xFFFFFFF0u, {{0, 0x10, 0, 320000}}},
      {"ticks then stamps", 1000, {{0, 1010, 0, 100000}, {2000000, 0, 100000, 20000000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t streamTime = 0;
    uint32_t lastTick = c.lastTick;
    for (const Step& s : c.steps) {
      REFERENCE_TIME start = -1, end = -1;
      SampleTimes(s.stamp, s.now, &streamTime, &lastTick, &start, &end);
      EXPECT_EQ(start, s.start);
      EXPECT_EQ(end, s.end);
    }
  }
}

TEST_F(Streams, PreviewDeliversStampedFramesOfTheConnectedSize) {
  Open();
  Graph graph;
  ASSERT_EQ(graph.Connect(filter_, Preview()), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.Run()));
  Sleep(5000);
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(Cam().starts, 1);
  EXPECT_EQ(Cam().stops, 1);
  GrabberCallback& c = graph.callback;
  std::lock_guard<std::mutex> guard(c.lock);
  ASSERT_GT(c.times.size(), 20u);
  EXPECT_EQ(c.times[0], std::make_pair(REFERENCE_TIME{10000000}, REFERENCE_TIME{10000000}));
  EXPECT_EQ(c.times[1], std::make_pair(REFERENCE_TIME{10000000}, REFERENCE_TIME{10333330}));
  for (size_t i = 1; i < c.times.size(); ++i) {
    ASSERT_EQ(c.times[i].first, c.times[i - 1].second) << i;
    ASSERT_GT(c.times[i].second, c.times[i].first) << i;
    // Every frame arrives, in order.
    ASSERT_EQ(c.firstBytes[i], static_cast<int>(i & 0xFF)) << i;
  }
  for (size_t i = 0; i < c.times.size(); ++i) {
    ASSERT_EQ(c.sizes[i], kFrameBytes);
    ASSERT_TRUE(c.syncPoints[i]);
  }
}

TEST_F(Streams, WithoutTimeStampsSamplesFollowOneAnother) {
  NextProfile.timestamps = false;
  Open();
  Graph graph;
  ASSERT_EQ(graph.Connect(filter_, Preview()), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.Run()));
  ASSERT_TRUE(graph.callback.WaitFor(10, 5000));
  ASSERT_EQ(graph.Stop(), S_OK);
  const auto times = Times(graph.callback);
  EXPECT_EQ(times[0].first, 0);
  for (size_t i = 1; i < times.size(); ++i) {
    EXPECT_EQ(times[i].first, times[i - 1].second);
    // Two frames may fall on the same tick, so a sample of no length is allowed here. The check on
    // the last end shows that time advances at all.
    EXPECT_GE(times[i].second, times[i].first);
  }
  EXPECT_GT(times.back().second, 0);
}

TEST_F(Streams, TwoPinsStartAndStopTheCameraOncePerRun) {
  Open();
  Graph graph;
  ASSERT_EQ(graph.Connect(filter_, Preview()), S_OK);
  ASSERT_EQ(graph.ConnectSecond(Still()), S_OK);
  for (int run = 1; run <= 20; ++run) {
    SCOPED_TRACE(run);
    // The callback's lists are not cleared between runs, so seen is the index of this run's first
    // sample. Waiting for seen + 2 makes sure that both entries read below exist.
    const int seen = graph.callback.samples;
    ASSERT_TRUE(SUCCEEDED(graph.Run()));
    ASSERT_TRUE(graph.callback.WaitFor(seen + 2, 5000));
    EXPECT_EQ(Cam().starts, run);
    ASSERT_EQ(graph.Stop(), S_OK);
    EXPECT_EQ(Cam().stops, run);
    // The stream time starts again with each run: the first sample of a
    // run begins at its own stamp.
    const auto times = Times(graph.callback);
    EXPECT_EQ(times[seen].first, times[seen].second);
    EXPECT_LT(times[seen + 1].first, times[seen + 1].second);
  }
}

TEST_F(Streams, OneStillPerTriggerAndTriggersCountOnce) {
  Open();
  Graph graph;
  ASSERT_EQ(graph.Connect(filter_, Preview()), S_OK);
  ASSERT_EQ(graph.ConnectSecond(Still()), S_OK);
  // Two triggers before the still pin waits are one.
  EXPECT_EQ(Control()->SetMode(StillIPin(), VideoControlFlag_Trigger), S_OK);
  EXPECT_EQ(Control()->SetMode(StillIPin(), VideoControlFlag_Trigger), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.Run()));
  GrabberCallback& stills = graph.second->callback;
  ASSERT_TRUE(stills.WaitFor(1, 5000));
  ASSERT_TRUE(graph.callback.WaitFor(20, 5000));
  // Twenty previews later there is still only one, so the second early trigger was not kept for
  // later.
  EXPECT_EQ(stills.samples, 1);
  // Each trigger while streaming gives one still.
  for (int n = 2; n <= 4; ++n) {
    EXPECT_EQ(Control()->SetMode(StillIPin(), VideoControlFlag_Trigger | 1), S_OK);
    ASSERT_TRUE(stills.WaitFor(n, 5000));
  }
  // Neither the preview pin nor no pin takes a still; mode 0 takes none.
  IPin* preview = Preview();
  EXPECT_EQ(Control()->SetMode(preview, VideoControlFlag_Trigger), E_FAIL);
  EXPECT_EQ(Control()->SetMode(nullptr, VideoControlFlag_Trigger), E_FAIL);
  EXPECT_EQ(Control()->SetMode(StillIPin(), 0), S_OK);
  const int previews = graph.callback.samples;
  ASSERT_TRUE(graph.callback.WaitFor(previews + 20, 5000));
  EXPECT_EQ(stills.samples, 4);
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(Cam().starts, 1);
  EXPECT_EQ(Cam().stops, 1);
  std::lock_guard<std::mutex> guard(stills.lock);
  for (size_t i = 0; i < stills.times.size(); ++i) {
    EXPECT_EQ(stills.firstBytes[i], 0xEE);
    EXPECT_EQ(stills.sizes[i], kFrameBytes);
    EXPECT_TRUE(stills.syncPoints[i]);
    EXPECT_EQ(stills.times[i].first, -1);  // stills carry no times
  }
}

TEST_F(Streams, VideoControlOffersTheTriggerWithStillsOnly) {
  for (uint32_t stills : {2u, 0u}) {
    SCOPED_TRACE(stills);
    NextProfile.stillCount = stills;
    // The first pass leaves its filter behind, which must be released before Open replaces the
    // pointer.
    if (filter_) filter_->Release();
    Open();
    LONG flags = -1, mode = -1;
    EXPECT_EQ(Control()->GetCaps(nullptr, &flags), S_OK);
    EXPECT_EQ(flags, stills ? VideoControlFlag_Trigger : 0);
    EXPECT_EQ(Control()->GetCaps(Preview(), nullptr), E_POINTER);
    EXPECT_EQ(Control()->GetMode(Preview(), &mode), S_OK);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(Control()->GetMode(Preview(), nullptr), E_POINTER);
    LONGLONG rate = 0;
    LONG count = 0;
    LONGLONG* list = nullptr;
    EXPECT_EQ(Control()->GetCurrentActualFrameRate(Preview(), &rate), E_NOTIMPL);
    EXPECT_EQ(Control()->GetMaxAvailableFrameRate(Preview(), 0, SIZE{1280, 960}, &rate), E_NOTIMPL);
    EXPECT_EQ(Control()->GetFrameRateList(Preview(), 0, SIZE{1280, 960}, &count, &list), E_NOTIMPL);
    // Without a still pin nothing takes a still, not even a null pin.
    if (!stills) {
      EXPECT_EQ(Control()->SetMode(nullptr, VideoControlFlag_Trigger), E_FAIL);
    }
    // A wait of 0 only polls: the calls above, the refused trigger included, have left the event
    // unsignalled.
    EXPECT_EQ(WaitForSingleObject(filter_->StillTriggerEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  }
  // A filter without a camera.
  HRESULT hr = S_OK;
  CCamera* none = CCamera::Create(5, &hr);
  none->AddRef();
  EXPECT_EQ(static_cast<IAMVideoControl*>(none)->SetMode(nullptr, VideoControlFlag_Trigger),
            E_UNEXPECTED);
  none->Release();
}

TEST_F(Streams, AGrabErrorAbortsTheStream) {
  Open();
  Graph graph;
  ASSERT_EQ(graph.Connect(filter_, Preview()), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.Run()));
  ASSERT_TRUE(graph.callback.WaitFor(3, 5000));
  Cam().grabError = true;
  LONG_PTR param = 0;
  ASSERT_TRUE(WaitEvent(graph, EC_ERRORABORT, &param));
  // The first parameter of EC_ERRORABORT is the HRESULT that ended the stream.
  EXPECT_EQ(static_cast<HRESULT>(param), E_FAIL);
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(Cam().stops, 1);
}

TEST_F(Streams, StopEndsTheWaitForAFrame) {
  NextProfile.frameIntervalMs = 0;  // no frame ever comes
  Open();
  Graph graph;
  ASSERT_EQ(graph.Connect(filter_, Preview()), S_OK);
  ASSERT_EQ(graph.ConnectSecond(Still()), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.Run()));
  const DWORD start = GetTickCount();
  while (Cam().pullers == 0 && GetTickCount() - start < 5000) Sleep(1);
  // Two pins are connected, but only one thread waits in the camera for a frame, as the still pin
  // has had no trigger. Stop has to end that wait, or it could not finish the pin's thread.
  ASSERT_EQ(Cam().pullers, 1);
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(Cam().pullers, 0);
  EXPECT_EQ(Cam().stops, 1);
  EXPECT_EQ(graph.callback.samples, 0);
}

TEST_F(Streams, AFailedStartFailsThePauseAndTheNextStartsAfresh) {
  NextProfile.startResult = E_FAIL;
  Open();
  Graph graph;
  ASSERT_EQ(graph.Connect(filter_, Preview()), S_OK);
  ASSERT_EQ(graph.ConnectSecond(Still()), S_OK);
  // IMediaControl does not pass a filter's failure on; the filter's own does.
  EXPECT_TRUE(FAILED(filter_->Pause()));
  FILTER_STATE state;
  EXPECT_EQ(filter_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  EXPECT_EQ(Cam().starts, 1);
  // The camera is open by now, so its own profile is changed instead of NextProfile.
  Cam().profile.startResult = S_OK;
  ASSERT_TRUE(SUCCEEDED(graph.Run()));
  ASSERT_TRUE(graph.callback.WaitFor(3, 5000));
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(Cam().starts, 2);
  // The failed start counts on both sides: it was tried once and followed by a stop, and the good
  // run adds one to each.
  EXPECT_EQ(Cam().stops, 2);
}

TEST_F(Streams, FormatCallsWhileStreamingHoldThePinsAndReturn) {
  NextProfile.depth = 12;
  // The delay stretches the camera's calls, so that a pin thread pulling a frame meanwhile would
  // show in pullersDuringCall. The -2 below is a result that LoadPreset must hand back unchanged.
  NextProfile.callDelayMs = 30;
  NextProfile.presetResult = -2;
  Open();
  Graph graph;
  ASSERT_EQ(graph.Connect(filter_, Preview()), S_OK);
  ASSERT_EQ(graph.ConnectSecond(Still()), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.Run()));
  ASSERT_TRUE(graph.callback.WaitFor(3, 5000));
  {
    Watchdog dog("format calls while streaming", 10000);
    for (int i = 0; i < 10; ++i) {
      // Pass 0 switches on here and off through the pin, pass 1 the other way round, so each route
      // is tried with both values.
      EXPECT_EQ(static_cast<IQuillon*>(filter_)->put_HighBitDepth(i % 2 == 0), S_OK);
      EXPECT_EQ(static_cast<IQuillonPreset*>(filter_)->LoadPreset(1), -2);
      // A call made through a pin holds the pins alike.
      EXPECT_EQ(static_cast<IQuillon*>(Preview())->put_HighBitDepth(i % 2 != 0), S_OK);
    }
  }
  EXPECT_EQ(Cam().pullersDuringCall, 0);
  // Frames flow on afterwards.
  const int seen = graph.callback.samples;
  ASSERT_TRUE(graph.callback.WaitFor(seen + 10, 5000));
  ASSERT_EQ(graph.Stop(), S_OK);
  // Still one start: the pins were held and let go without restarting the camera.
  EXPECT_EQ(Cam().starts, 1);
}

TEST_F(Streams, HoldingThePinsServesTheCallersWindow) {
  NextProfile.depth = 12;
  Open();
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                nullptr);
  ASSERT_NE(window, nullptr);
  Graph graph;
  ASSERT_EQ(graph.Connect(filter_, Preview()), S_OK);
  graph.callback.notify = window;
  ASSERT_TRUE(SUCCEEDED(graph.Run()));
  {
    Watchdog dog("a preset load while a pin waits for our window", 10000);
    for (int i = 0; i < 5; ++i) {
      // The pin thread is now in SendMessage to this thread's window.
      ASSERT_TRUE(graph.callback.WaitFor(i + 1, 5000));
      // LoadPreset waits for the pin thread, which waits for this window to answer. Unless the
      // call serves sent messages in the meantime, neither goes on.
      EXPECT_EQ(static_cast<IQuillonPreset*>(filter_)->LoadPreset(0), 0);
    }
  }
  // First no further messages are asked for, then the pump answers one already being sent.
  // Otherwise Stop could wait for a pin thread that is stuck in SendMessage.
  graph.callback.notify = nullptr;
  PumpFor(100);
  ASSERT_EQ(graph.Stop(), S_OK);
  DestroyWindow(window);
}
