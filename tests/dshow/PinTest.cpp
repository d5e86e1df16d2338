// The filter's pins: media types offered and accepted, the stream
// configuration and its state rules, the pin category, allocator sizes,
// and a capture graph built on Wine's DirectShow.
#include <strmif.h>
// The media types need strmif.h first.
#include <amvideo.h>

#include <evcode.h>
#include <gtest/gtest.h>
#include <uuids.h>

#include <cstring>
#include <vector>

#include "dshow/Camera.h"
#include "dshow/CameraPins.h"
#include "platform/strmbase/MediaType.h"
#include "tests/device/SimFixture.h"
#include "tests/dshow/FilterCamera.h"
#include "tests/dshow/FilterFixture.h"
#include "tests/dshow/GraphSupport.h"
#include "tests/support/TestModels.h"

using namespace dshowtest;

namespace {

// Helpers for reading and building media types. Bmi and Vih look into the format block without
// checking it, so they need a type with a whole VIDEOINFOHEADER, and their references last only as
// long as that type's block.
class Pins : public FilterFixture {
 protected:
  static const BITMAPINFOHEADER& Bmi(const AM_MEDIA_TYPE& t) {
    return reinterpret_cast<const VIDEOINFOHEADER*>(t.pbFormat)->bmiHeader;
  }
  static const VIDEOINFOHEADER& Vih(const AM_MEDIA_TYPE& t) {
    return *reinterpret_cast<const VIDEOINFOHEADER*>(t.pbFormat);
  }
  // Every type an enumerator of the pin gives.
  static std::vector<CMediaType> Offered(IPin* pin) {
    std::vector<CMediaType> out;
    ComPtr<IEnumMediaTypes> e;
    EXPECT_EQ(pin->EnumMediaTypes(&e), S_OK);
    AM_MEDIA_TYPE* t = nullptr;
    // Asks for one type at a time until the enumerator has no more. The enumerator's type belongs
    // to the caller, so it is copied and then freed together with its format block.
    while (e->Next(1, &t, nullptr) == S_OK) {
      out.emplace_back(*t);
      DeleteMediaType(t);
    }
    return out;
  }
  // Builds a type that the pins accept when the size fits. A negative height, meaning top-down
  // rows, stays in the header, while the image size uses its absolute value.
  static CMediaType Rgb24(int w, int h) {
    CMediaType t;
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(t.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    // Rows are padded to a multiple of 4 bytes: a width of 1223 needs 3669 bytes and takes 3672.
    vih->bmiHeader = {sizeof(BITMAPINFOHEADER),
                      w,
                      h,
                      1,
                      24,
                      BI_RGB,
                      static_cast<DWORD>(((w * 3 + 3) & ~3) * (h < 0 ? -h : h)),
                      0,
                      0,
                      0,
                      0};
    t.majortype = MEDIATYPE_Video;
    t.subtype = MEDIASUBTYPE_RGB24;
    t.formattype = FORMAT_VideoInfo;
    t.bFixedSizeSamples = TRUE;
    return t;
  }
};

}  // namespace

TEST_F(Pins, PreviewOffersEveryResolutionWithTheRegionOnTheCurrentOne) {
  // Sizes and frame rates go together by index, and the current index is 1. The region of 600x400
  // therefore replaces 1223x480 in the preview's list, while the other two entries keep their full
  // size.
  NextProfile.sizes = {{1280, 960}, {1223, 480}, {320, 240}};
  NextProfile.fps = {0, 15, 30};
  NextProfile.previewIndex = 1;
  NextProfile.roiWidth = 600;
  NextProfile.roiHeight = 400;
  Open();
  const std::vector<CMediaType> types = Offered(Preview());
  ASSERT_EQ(types.size(), 3u);
  // Expected image bytes are row bytes times height, for instance 1280 * 3 * 960 = 3686400. The
  // frame time is 10000000 / rate in 100 ns units: 15 gives 666666 and 30 gives 333333. A rate of
  // 0 is treated like 30.
  struct Row {
    LONG w, h;
    DWORD image;
    REFERENCE_TIME frame;
  } rows[] = {
      {1280, 960, 3686400, 333333},
      {600, 400, 1800 * 400, 666666},
      {320, 240, 960 * 240, 333333},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const CMediaType& t = types[i];
    EXPECT_TRUE(IsEqualGUID(t.majortype, MEDIATYPE_Video));
    EXPECT_TRUE(IsEqualGUID(t.subtype, MEDIASUBTYPE_RGB24));
    EXPECT_TRUE(IsEqualGUID(t.formattype, FORMAT_VideoInfo));
    EXPECT_EQ(t.cbFormat, 88u);
    EXPECT_TRUE(t.bFixedSizeSamples);
    EXPECT_FALSE(t.bTemporalCompression);
    EXPECT_EQ(t.lSampleSize, rows[i].image);
    EXPECT_EQ(Bmi(t).biWidth, rows[i].w);
    EXPECT_EQ(Bmi(t).biHeight, rows[i].h);
    EXPECT_EQ(Bmi(t).biSizeImage, rows[i].image);
    EXPECT_EQ(Bmi(t).biPlanes, 1);
    EXPECT_EQ(Bmi(t).biBitCount, 24);
    EXPECT_EQ(Vih(t).AvgTimePerFrame, rows[i].frame);
    // The division gives the whole frame rate back, so the second row expects 720000 * 8 * 15 =
    // 86400000 bits per second.
    EXPECT_EQ(Vih(t).dwBitRate, rows[i].image * 8 * (10000000 / rows[i].frame));
  }
  // The still pin offers the full sizes; a width of 1223 takes 3672-byte rows.
  const std::vector<CMediaType> stills = Offered(Still());
  ASSERT_EQ(stills.size(), 3u);
  EXPECT_EQ(Bmi(stills[1]).biWidth, 1223);
  EXPECT_EQ(Bmi(stills[1]).biSizeImage, 3672u * 480);
  CMediaType t;
  // One past the last index ends the list with a success code, whereas a negative index is an
  // error.
  EXPECT_EQ(Preview()->GetMediaType(3, &t), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(Preview()->GetMediaType(-1, &t), E_INVALIDARG);
}

TEST_F(Pins, BitRatesOfLargeSensorsSaturateInsteadOfWrapping) {
  // One frame has 24000 * 6000 = 144000000 bytes. At 100 frames per second that is 115200000000
  // bits, far beyond 32 bits.
  NextProfile.sizes = {{8000, 6000}};
  NextProfile.fps = {100};
  Open();
  CMediaType t;
  ASSERT_EQ(Preview()->GetMediaType(0, &t), S_OK);
  EXPECT_EQ(Vih(t).dwBitRate, 0xFFFFFFFFu);
  VIDEO_STREAM_CONFIG_CAPS caps{};
  AM_MEDIA_TYPE* type = nullptr;
  ASSERT_EQ(Preview()->GetStreamCaps(0, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
  DeleteMediaType(type);
  // One frame per second still fits, with 1152000000 bits. The maximum is a signed field, so it
  // stops at 0x7FFFFFFF, while the unsigned bit rate above stops at 0xFFFFFFFF.
  EXPECT_EQ(caps.MinBitsPerSecond, 144000000 * 8);
  EXPECT_EQ(caps.MaxBitsPerSecond, 0x7FFFFFFF);
}

TEST_F(Pins, OnlyTheCurrentSizeIsAccepted) {
  // The region applies to the preview pin only: it takes 640x480, while the still pin keeps to the
  // full 1280x960. Each type is tried on both pins.
  NextProfile.roiWidth = 640;
  NextProfile.roiHeight = 480;
  Open();
  struct Case {
    CMediaType type;
    HRESULT preview;
    HRESULT still;
  };
  std::vector<Case> cases;
  cases.push_back({Rgb24(640, 480), S_OK, E_INVALIDARG});
  cases.push_back({Rgb24(640, -480), S_OK, E_INVALIDARG});  // top-down passes the size check
  cases.push_back({Rgb24(1280, 960), E_INVALIDARG, S_OK});  // the still size
  // From here on each type is the accepted 640x480 with one property spoiled, so a refusal by the
  // preview pin can only come from that property.
  CMediaType wrongBits = Rgb24(640, 480);
  reinterpret_cast<VIDEOINFOHEADER*>(wrongBits.pbFormat)->bmiHeader.biBitCount = 32;
  cases.push_back({wrongBits, E_INVALIDARG, E_INVALIDARG});
  CMediaType shortBlock = Rgb24(640, 480);
  // Only the recorded length shrinks, to one byte less than the header; the block itself stays as
  // allocated.
  shortBlock.cbFormat = sizeof(VIDEOINFOHEADER) - 1;
  cases.push_back({shortBlock, E_INVALIDARG, E_INVALIDARG});
  CMediaType noBlock = Rgb24(640, 480);
  noBlock.ResetFormatBuffer();
  cases.push_back({noBlock, E_INVALIDARG, E_INVALIDARG});
  CMediaType variable = Rgb24(640, 480);
  variable.bFixedSizeSamples = FALSE;
  cases.push_back({variable, E_INVALIDARG, E_INVALIDARG});
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Preview()->CheckMediaType(&cases[i].type), cases[i].preview);
    EXPECT_EQ(Still()->CheckMediaType(&cases[i].type), cases[i].still);
  }
  shortBlock.cbFormat = sizeof(VIDEOINFOHEADER);  // owned size for the free
  // The shared check is called directly here, with no type at all.
  EXPECT_EQ(CheckRgb24Type(nullptr), E_POINTER);
}

TEST_F(Pins, SetFormatSelectsWhileUnconnectedAndThenFixesTheFormat) {
  Open();
  CMediaType second = Rgb24(640, 480);
  EXPECT_EQ(Preview()->SetFormat(&second), S_OK);
  // SetFormat found the resolution by its size and selected it in the camera. After that the pin
  // offers this one type and no longer the whole list.
  EXPECT_EQ(Cam().profile.previewIndex, 1u);
  const std::vector<CMediaType> types = Offered(Preview());
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(Bmi(types[0]).biWidth, 640);
  // SetMediaType does not select anything: a size other than the camera's current one is refused,
  // and the index stays at 1.
  CMediaType other = Rgb24(320, 240);
  EXPECT_EQ(Preview()->SetMediaType(&other), E_INVALIDARG);
  EXPECT_EQ(Cam().profile.previewIndex, 1u);
  // This size matches none of the camera's resolutions; the format fixed before survives the
  // failed call, as GetFormat shows.
  CMediaType unknown = Rgb24(100, 100);
  EXPECT_EQ(Preview()->SetFormat(&unknown), E_INVALIDARG);
  AM_MEDIA_TYPE* current = nullptr;
  ASSERT_EQ(Preview()->GetFormat(&current), S_OK);
  EXPECT_EQ(Bmi(*current).biWidth, 640);
  DeleteMediaType(current);
  int count = 0, size = 0;
  EXPECT_EQ(Preview()->GetNumberOfCapabilities(&count, &size), S_OK);
  // The capabilities still count every resolution, although the enumerator is down to one type.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(size, 128);
  EXPECT_EQ(sizeof(VIDEO_STREAM_CONFIG_CAPS), 128u);
}

TEST_F(Pins, StreamCapsDescribeEachResolutionAtFullSize) {
  // A small region is set so that it would show up if the capabilities followed it instead of the
  // full size.
  NextProfile.roiWidth = 100;
  NextProfile.roiHeight = 100;
  Open();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    VIDEO_STREAM_CONFIG_CAPS caps;
    // Filled with a pattern, so a field the pin leaves unwritten cannot pass for the zeros
    // expected in MaxOutputSize and VideoStandard.
    std::memset(&caps, 0x55, sizeof caps);
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(Still()->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    const auto& full = NextProfile.sizes[static_cast<size_t>(i)];
    EXPECT_EQ(Bmi(*type).biWidth, full.first);
    EXPECT_TRUE(IsEqualGUID(caps.guid, FORMAT_VideoInfo));
    EXPECT_EQ(caps.InputSize.cx, full.first);
    EXPECT_EQ(caps.MinCroppingSize.cy, full.second);
    EXPECT_EQ(caps.MaxCroppingSize.cx, full.first);
    EXPECT_EQ(caps.MinOutputSize.cy, full.second);
    EXPECT_EQ(caps.MaxOutputSize.cx, 0);
    EXPECT_EQ(caps.MaxOutputSize.cy, 0);
    EXPECT_EQ(caps.MinFrameInterval, 1);
    EXPECT_EQ(caps.MaxFrameInterval, 30);
    // The minimum is one frame per second at 8 bits a byte, the maximum 25 of them, 8 * 25 = 200.
    // For 1280x960 that makes 29491200 and 737280000, both within a LONG.
    EXPECT_EQ(caps.MinBitsPerSecond, static_cast<LONG>(Bmi(*type).biSizeImage * 8));
    EXPECT_EQ(caps.MaxBitsPerSecond, static_cast<LONG>(Bmi(*type).biSizeImage * 200));
    EXPECT_EQ(caps.VideoStandard, 0u);
    DeleteMediaType(type);
  }
  // The index is judged before the pointers, so null pointers do no harm when it is out of range.
  // Past the end is S_FALSE, below zero an error.
  EXPECT_EQ(Preview()->GetStreamCaps(3, nullptr, nullptr), S_FALSE);
  EXPECT_EQ(Preview()->GetStreamCaps(-1, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(Pins, PinCategoryIsReadOnlyThroughThePropertySet) {
  Open();
  // Each row says whether a data buffer and a returned-size pointer are passed. Without a buffer
  // the call just asks for the size, and only leaving out both is E_POINTER. A category is a GUID
  // of 16 bytes, so 15 is too small.
  struct Case {
    const GUID* set;
    DWORD id;
    bool data;
    DWORD size;
    bool returned;
    HRESULT result;
  } cases[] = {
      {&AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, true, 16, true, S_OK},
      {&AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, false, 0, true, S_OK},
      {&AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, false, 0, false, E_POINTER},
      {&AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, true, 15, true, E_UNEXPECTED},
      {&AMPROPSETID_Pin, 1, true, 16, true, E_PROP_ID_UNSUPPORTED},
      {&MEDIATYPE_Video, AMPROPERTY_PIN_CATEGORY, true, 16, true, E_PROP_SET_UNSUPPORTED},
  };
  for (CCameraPin* pin : {Preview(), Still()}) {
    const GUID& expected = pin->IsStill() ? PIN_CATEGORY_STILL : PIN_CATEGORY_CAPTURE;
    for (const Case& c : cases) {
      GUID data = GUID_NULL;
      DWORD returned = 0;
      EXPECT_EQ(pin->Get(*c.set, c.id, nullptr, 0, c.data ? &data : nullptr, c.size,
                         c.returned ? &returned : nullptr),
                c.result);
      if (c.result == S_OK) {
        // The size is reported for the pure size query as well, not only when data was copied.
        EXPECT_EQ(returned, 16u);
      }
      if (c.result == S_OK && c.data) {
        EXPECT_TRUE(IsEqualGUID(data, expected));
      }
    }
    DWORD support = 0;
    EXPECT_EQ(pin->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support), S_OK);
    EXPECT_EQ(support, static_cast<DWORD>(KSPROPERTY_SUPPORT_GET));
    EXPECT_EQ(pin->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &support, 4),
              E_NOTIMPL);
  }
}

TEST_F(Pins, CaptureGraphConnectsThePreviewPinWithTheCameraSize) {
  Open();
  Graph graph;
  ASSERT_TRUE(graph.graph && graph.grabber);
  ASSERT_EQ(graph.graph->AddFilter(static_cast<IBaseFilter*>(filter_), L"Nebryx"), S_OK);
  ComPtr<ICaptureGraphBuilder2> builder;
  ASSERT_EQ(
      CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                       IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(builder.GetAddressOf())),
      S_OK);
  builder->SetFiltergraph(graph.graph.Get());
  // The builder picks the output pin by its category, which it reads through the pin's property
  // set. The preview pin answers with the capture category and gets connected, and the still pin
  // stays free.
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
                                  static_cast<IBaseFilter*>(filter_), graph.grabberFilter.Get(),
                                  graph.renderer.Get()),
            S_OK);
  EXPECT_TRUE(Preview()->IsConnected());
  EXPECT_FALSE(Still()->IsConnected());
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(graph.grabber->GetConnectedMediaType(&type), S_OK);
  EXPECT_EQ(Bmi(type).biWidth, 1280);
  EXPECT_EQ(Bmi(type).biHeight, 960);
  EXPECT_EQ(Bmi(type).biSizeImage, 3686400u);
  // Frees just the format block, since the type itself lives on the stack; DeleteMediaType would
  // try to free that as well.
  FreeMediaType(type);
  // Three buffers of the image size, whatever the grabber asked.
  ALLOCATOR_PROPERTIES props{};
  ASSERT_NE(Preview()->Allocator(), nullptr);
  EXPECT_EQ(Preview()->Allocator()->GetProperties(&props), S_OK);
  EXPECT_EQ(props.cBuffers, 3);
  // At least the image size, because an allocator may round its buffers up.
  EXPECT_GE(props.cbBuffer, 3686400);

  // Connected: another size is refused, the same one fixes the format.
  CMediaType other = Rgb24(640, 480);
  CMediaType same = Rgb24(1280, 960);
  EXPECT_EQ(Preview()->SetFormat(&other), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(filter_->Pause(), S_OK);
  FILTER_STATE state;
  // The filter is paused directly, without the graph. A live source delivers nothing while paused,
  // hence the special success code, but the state is still reported as paused.
  EXPECT_EQ(filter_->GetState(0, &state), VFW_S_CANT_CUE);
  EXPECT_EQ(state, State_Paused);
  // Even the connected format is refused until the filter is stopped; the same call succeeds after
  // Stop and leaves one type on offer.
  EXPECT_EQ(Preview()->SetFormat(&same), VFW_E_WRONG_STATE);
  EXPECT_EQ(filter_->Stop(), S_OK);
  EXPECT_EQ(Preview()->SetFormat(&same), S_OK);
  EXPECT_EQ(Offered(Preview()).size(), 1u);

  // A size changed behind the connection stops the start, visibly.
  Cam().profile.roiWidth = 640;
  Cam().profile.roiHeight = 480;
  // The connection still carries 1280x960 while the camera now gives 640x480, so the start must
  // fail rather than deliver images of the wrong size.
  EXPECT_EQ(filter_->Pause(), VFW_E_TYPE_NOT_ACCEPTED);
  long code = 0;
  LONG_PTR p1 = 0;
  bool aborted = false;
  while (graph.NextEvent(&code, &p1, 200)) aborted |= code == EC_ERRORABORT;
  // The loop above drains the events until none arrives for 200 ms, because the abort need not be
  // the first one in the queue.
  EXPECT_TRUE(aborted);
  filter_->Stop();
  graph.Stop();
}

TEST_F(Pins, BufferCountsDefaultByPinAndRequestsPassOn) {
  Open();
  CMediaType preview = Rgb24(1280, 960);
  // The buffer size comes from the pin's media type, so both pins need one before
  // DecideBufferSize.
  ASSERT_EQ(Preview()->SetMediaType(&preview), S_OK);
  ASSERT_EQ(Still()->SetMediaType(&preview), S_OK);
  struct Case {
    CCameraPin* pin;
    long asked;
    // A request for 0 buffers gets the pin's default, 3 for preview and 1 for still. A request for
    // 5 is kept.
    long granted;
  } cases[] = {{Preview(), 0, 3}, {Still(), 0, 1}, {Preview(), 5, 5}};
  for (const Case& c : cases) {
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(
        CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                         reinterpret_cast<void**>(allocator.GetAddressOf())),
        S_OK);
    // Asks for a buffer size of 0, which the pin has to raise to the 3686400 bytes of the image;
    // the alignment is 1 and there is no prefix.
    ALLOCATOR_PROPERTIES request{c.asked, 0, 1, 0};
    EXPECT_EQ(c.pin->DecideBufferSize(allocator.Get(), &request), S_OK);
    ALLOCATOR_PROPERTIES props{};
    allocator->GetProperties(&props);
    EXPECT_EQ(props.cBuffers, c.granted);
    EXPECT_EQ(props.cbBuffer, 3686400);
  }
  EXPECT_EQ(Preview()->DecideBufferSize(nullptr, nullptr), E_POINTER);
}
