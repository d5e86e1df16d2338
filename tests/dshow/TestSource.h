// A minimal source filter over the base layer: one or more RGB24 pins that
// stamp a running frame number into every sample, with switches that make
// a step fail.
#pragma once
#include <atomic>

#include "platform/strmbase/FactoryTemplate.h"
#include "platform/strmbase/Source.h"
#include "platform/strmbase/SourceStream.h"

namespace dshowtest {

inline constexpr CLSID CLSID_TestSource = {
    0x5b1f0e57, 0x2c41, 0x4d3e, {0x9a, 0x10, 0x6e, 0x21, 0x43, 0x5d, 0x77, 0x01}};

inline constexpr int kTestWidth = 64;
inline constexpr int kTestHeight = 48;
inline constexpr long kTestImageSize = kTestWidth * 3 * kTestHeight;

struct StreamSwitches {
  HRESULT threadCreateResult = S_OK;
  int failAtFrame = -1;  // FillBuffer returns failResult for this frame
  HRESULT failResult = E_FAIL;
  int endAtFrame = -1;  // FillBuffer returns S_FALSE for this frame
  long buffers = 2;     // asked of the allocator
  int typeCount = 1;    // offered types: the first is the one accepted
};

class TestStream final : public CSourceStream {
 public:
  TestStream(HRESULT* result, CSource* filter, const wchar_t* name);

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

  StreamSwitches switches;
  std::atomic<int> frames{0};
  std::atomic<int> threadCreates{0};
  std::atomic<int> threadDestroys{0};
  ALLOCATOR_PROPERTIES lastRequest{};
  ALLOCATOR_PROPERTIES granted{};

 protected:
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadDestroy() override;
};

class TestSource final : public CSource {
 public:
  explicit TestSource(IUnknown* outer, int pinCount = 1);
  ~TestSource() override;
  static CUnknown* Create(IUnknown* outer, HRESULT* result);

  TestStream* Stream(int i) { return streams_[i]; }
  // Adds one more pin while stopped.
  TestStream* AddStream();
  static std::atomic<int> destroyed;

 private:
  TestStream* streams_[4] = {};
  int count_ = 0;
};

// The media type the test pins accept, for a width and height.
void MakeRgb24(CMediaType* type, int width, int height);

}  // namespace dshowtest
