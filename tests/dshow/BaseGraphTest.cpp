// The base layer in Wine's filter graph: a test source streams into the
// sample grabber and the null renderer; state changes, failures and the
// end of a stream travel as the graph expects.
#include <strmif.h>
// The media types need strmif.h first.
#include <amvideo.h>

#include <evcode.h>
#include <gtest/gtest.h>
#include <uuids.h>

#include "platform/strmbase/MediaType.h"
#include "tests/dshow/GraphSupport.h"
#include "tests/dshow/TestSource.h"

using namespace dshowtest;

namespace {

class BaseGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    graph_ = new Graph();
    ASSERT_TRUE(graph_->graph && graph_->grabber && graph_->renderer);
    source_ = new TestSource(nullptr, 1);
    source_->AddRef();
    pin_ = Adopt(FindPinOf(source_, PINDIR_OUTPUT));
    ASSERT_TRUE(pin_);
  }
  void TearDown() override {
    if (graph_->control) graph_->Stop();
    pin_.Reset();
    delete graph_;
    // Nothing of the graph keeps the filter.
    EXPECT_EQ(source_->Release(), 0u);
    CoUninitialize();
  }
  TestStream& Stream() { return *source_->Stream(0); }
  // The first event of the code, or 0 when none came in time.
  LONG_PTR WaitForEvent(long wanted, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
      long code = 0;
      LONG_PTR p1 = 0;
      if (graph_->NextEvent(&code, &p1, 100) && code == wanted) return p1 ? p1 : -1;
    }
    return 0;
  }

  Graph* graph_ = nullptr;
  TestSource* source_ = nullptr;
  ComPtr<IPin> pin_;
};

}  // namespace

TEST_F(BaseGraph, ConnectsNegotiatesAnAllocatorAndStreamsFramesInOrder) {
  ASSERT_EQ(graph_->Connect(source_, pin_.Get()), S_OK);
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(pin_->ConnectionMediaType(&type), S_OK);
  ASSERT_EQ(type.cbFormat, sizeof(VIDEOINFOHEADER));
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader.biWidth, kTestWidth);
  FreeMediaType(type);
  // A zero alignment from the input pin reaches the allocator as 1.
  EXPECT_GE(Stream().lastRequest.cbAlign, 1);
  EXPECT_EQ(Stream().granted.cBuffers, 2);
  EXPECT_GE(Stream().granted.cbBuffer, kTestImageSize);

  for (int run = 1; run <= 2; ++run) {
    const int before = graph_->callback.samples;
    ASSERT_TRUE(SUCCEEDED(graph_->Run()));
    ASSERT_TRUE(graph_->callback.WaitFor(before + 10, 5000));
    ASSERT_EQ(graph_->Stop(), S_OK);
    // Every activation runs a thread of its own, created and ended once.
    EXPECT_EQ(Stream().threadCreates, run);
    EXPECT_EQ(Stream().threadDestroys, run);
  }
  std::lock_guard<std::mutex> guard(graph_->callback.lock);
  const std::vector<int>& bytes = graph_->callback.firstBytes;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) EXPECT_EQ(bytes[i + 1], (bytes[i] + 1) & 0xFF);
  for (long size : graph_->callback.sizes) EXPECT_EQ(size, kTestImageSize);
}

TEST_F(BaseGraph, StopReturnsWhileTheWorkerWaitsForAFreeSample) {
  ASSERT_EQ(graph_->Connect(source_, pin_.Get()), S_OK);
  graph_->callback.hold = true;
  ASSERT_TRUE(SUCCEEDED(graph_->Run()));
  ASSERT_TRUE(graph_->callback.WaitFor(2, 5000));
  Sleep(100);  // the worker now waits in GetDeliveryBuffer
  EXPECT_EQ(graph_->callback.samples, 2);
  EXPECT_EQ(graph_->Stop(), S_OK);
  EXPECT_EQ(Stream().threadDestroys, 1);
  graph_->callback.ReleaseHeld();
}

TEST_F(BaseGraph, FillResultsEndTheStreamAsTheGraphExpects) {
  struct Case {
    HRESULT fill;
    long event;
    LONG_PTR param;
  } cases[] = {
      {E_ABORT, EC_ERRORABORT, static_cast<LONG_PTR>(E_ABORT)},
      {S_FALSE, EC_COMPLETE, 0},
  };
  ASSERT_EQ(graph_->Connect(source_, pin_.Get()), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    Stream().frames = 0;
    Stream().switches.failAtFrame = c.fill == S_FALSE ? -1 : 3;
    Stream().switches.failResult = c.fill;
    Stream().switches.endAtFrame = c.fill == S_FALSE ? 3 : -1;
    ASSERT_TRUE(SUCCEEDED(graph_->Run()));
    const LONG_PTR p1 = WaitForEvent(c.event, 5000);
    EXPECT_NE(p1, 0);
    if (c.param) {
      EXPECT_EQ(p1, c.param);
    }
    EXPECT_EQ(Stream().frames, 3);
    ASSERT_EQ(graph_->Stop(), S_OK);
  }
}

TEST_F(BaseGraph, FailedThreadStartFailsThePauseAndALaterOneWorks) {
  ASSERT_EQ(graph_->Connect(source_, pin_.Get()), S_OK);
  Stream().switches.threadCreateResult = E_ACCESSDENIED;
  // The filter's own answer: the graph of these machines does not pass it on.
  EXPECT_EQ(source_->Pause(), E_ACCESSDENIED);
  FILTER_STATE state;
  EXPECT_EQ(source_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  EXPECT_EQ(Stream().threadCreates, 1);
  EXPECT_EQ(Stream().threadDestroys, 1);
  EXPECT_FALSE(Stream().ThreadExists());
  graph_->Stop();
  Stream().switches.threadCreateResult = S_OK;
  ASSERT_TRUE(SUCCEEDED(graph_->Run()));
  EXPECT_TRUE(graph_->callback.WaitFor(3, 5000));
  EXPECT_EQ(graph_->Stop(), S_OK);
}

TEST_F(BaseGraph, RefusedTypesAndStateRulesLeaveThePinAsItWas) {
  ASSERT_EQ(graph_->graph->AddFilter(source_, L"Source"), S_OK);
  ComPtr<IPin> grabIn;
  grabIn = Adopt(FindPinOf(graph_->grabberFilter.Get(), PINDIR_INPUT));
  CMediaType wrong;
  MakeRgb24(&wrong, kTestWidth / 2, kTestHeight);
  EXPECT_TRUE(FAILED(graph_->graph->ConnectDirect(pin_.Get(), grabIn.Get(), &wrong)));
  IPin* peer = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(pin_->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(peer, nullptr);
  // A partial type is completed from the pin's own list.
  AM_MEDIA_TYPE partial{};
  partial.majortype = MEDIATYPE_Video;
  EXPECT_EQ(graph_->graph->ConnectDirect(pin_.Get(), grabIn.Get(), &partial), S_OK);
  EXPECT_EQ(pin_->Connect(grabIn.Get(), nullptr), VFW_E_ALREADY_CONNECTED);
  ASSERT_TRUE(SUCCEEDED(graph_->Pause()));
  EXPECT_EQ(pin_->Disconnect(), VFW_E_NOT_STOPPED);
  FILTER_STATE state;
  EXPECT_EQ(source_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  ASSERT_EQ(graph_->Stop(), S_OK);
  EXPECT_EQ(pin_->Disconnect(), S_OK);
  EXPECT_EQ(pin_->Disconnect(), S_FALSE);
}
