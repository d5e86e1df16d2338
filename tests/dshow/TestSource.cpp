/*
 * Builds a DirectShow source whose pins offer bottom-up RGB24 video and fill each sample with the
 * low byte of its frame number. A pin offers types, checks the one proposed and settles buffers
 * with the allocator; after that FillBuffer makes the samples and advances the pin's frame
 * counter. Tests set a pin's switches to steer these steps and read its counters afterwards. The
 * filter owns its pins, four at most, and deletes them.
 */
#include "tests/dshow/TestSource.h"

#include <strmif.h>
// The media types need strmif.h first.
#include <amvideo.h>

#include <uuids.h>

#include <cstring>

namespace dshowtest {

std::atomic<int> TestSource::destroyed{0};

void MakeRgb24(CMediaType* type, int width, int height) {
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = 24;
  vih->bmiHeader.biCompression = BI_RGB;
  // Rows are padded to a multiple of 4 bytes, as a DIB needs: width 2 takes 6 bytes, rounded up to
  // 8. The test width of 64 takes 192 unpadded, so 48 rows give 9216, equal to kTestImageSize.
  vih->bmiHeader.biSizeImage = static_cast<DWORD>(((width * 3 + 3) & ~3) * height);
  vih->AvgTimePerFrame = 333333;
  type->majortype = MEDIATYPE_Video;
  type->subtype = MEDIASUBTYPE_RGB24;
  type->formattype = FORMAT_VideoInfo;
  type->bFixedSizeSamples = TRUE;
  type->lSampleSize = static_cast<ULONG>(vih->bmiHeader.biSizeImage);
}

TestStream::TestStream(HRESULT* result, CSource* filter, const wchar_t* name)
    : CSourceStream(L"TestStream", result, filter, name) {}

HRESULT TestStream::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position >= switches.typeCount) return VFW_S_NO_MORE_ITEMS;
  // With typeCount 2, position 1 offers 128x96, which CheckMediaType refuses.
  MakeRgb24(type, kTestWidth * (position + 1), kTestHeight * (position + 1));
  return S_OK;
}

HRESULT TestStream::CheckMediaType(const CMediaType* type) {
  CMediaType mine;
  MakeRgb24(&mine, kTestWidth, kTestHeight);
  if (!IsEqualGUID(type->majortype, mine.majortype) || !IsEqualGUID(type->subtype, mine.subtype) ||
      !IsEqualGUID(type->formattype, mine.formattype) || type->cbFormat < sizeof(VIDEOINFOHEADER)) {
    return E_INVALIDARG;
  }
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
  return vih->bmiHeader.biWidth == kTestWidth && vih->bmiHeader.biHeight == kTestHeight
             ? S_OK
             : E_INVALIDARG;
}

HRESULT TestStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  // Saved before the next lines overwrite the request, so a test can see what came in.
  lastRequest = *request;
  request->cBuffers = switches.buffers;
  request->cbBuffer = kTestImageSize;
  HRESULT hr = allocator->SetProperties(request, &granted);
  if (FAILED(hr)) return hr;
  return granted.cbBuffer < kTestImageSize ? E_FAIL : S_OK;
}

HRESULT TestStream::FillBuffer(IMediaSample* sample) {
  // Counting starts at 0, so a switch left at -1 does not match. Neither early return advances the
  // counter.
  const int n = frames.load();
  if (n == switches.failAtFrame) return switches.failResult;
  if (n == switches.endAtFrame) return S_FALSE;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  std::memset(data, n & 0xFF, static_cast<size_t>(sample->GetSize()));
  // Frame 3 runs from 999999 to 1333332, where frame 4 starts. The LL factor keeps the product
  // from overflowing an int.
  REFERENCE_TIME start = n * 333333LL, stop = start + 333333;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  frames.store(n + 1);
  return S_OK;
}

HRESULT TestStream::OnThreadCreate() {
  ++threadCreates;
  return switches.threadCreateResult;
}

HRESULT TestStream::OnThreadDestroy() {
  ++threadDestroys;
  return S_OK;
}

TestSource::TestSource(IUnknown* outer, int pinCount)
    : CSource(L"TestSource", outer, CLSID_TestSource) {
  for (int i = 0; i < pinCount; ++i) AddStream();
}

TestStream* TestSource::AddStream() {
  static const wchar_t* const names[] = {L"Out0", L"Out1", L"Out2", L"Out3"};
  if (count_ >= 4) return nullptr;
  HRESULT hr = S_OK;
  streams_[count_] = new TestStream(&hr, this, names[count_]);
  return streams_[count_++];
}

TestSource::~TestSource() {
  for (int i = 0; i < count_; ++i) delete streams_[i];
  ++destroyed;
}

CUnknown* TestSource::Create(IUnknown* outer, HRESULT* result) {
  if (result) *result = S_OK;
  return new TestSource(outer);
}

}  // namespace dshowtest
