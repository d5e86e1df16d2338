// The filter's media types: every preview resolution is offered, only the
// camera's current size is accepted, and a size changes through SetFormat
// or a type set while the pin connects.
#include <strmif.h>
// The media types need strmif.h first.
#include <amvideo.h>

#include <dvdmedia.h>
#include <uuids.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/BaseImpl.h"
#include "dshow/Camera.h"

namespace {

// Frames per second when the camera names none.
constexpr uint32_t kDefaultFps = 30;

// Caps a value at the largest uint32_t where a plain cast would drop the high bits. A 1920 x 1080
// image has 6,220,800 bytes: at 30 fps its bit rate of 1,492,992,000 fits, at 90 fps 4,478,976,000
// is cut to 4,294,967,295.
uint32_t Saturate(uint64_t value) {
  return value > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                      : static_cast<uint32_t>(value);
}

LONG SaturateLong(uint64_t value) {
  return value > static_cast<uint64_t>(std::numeric_limits<LONG>::max())
             ? std::numeric_limits<LONG>::max()
             : static_cast<LONG>(value);
}

}  // namespace

// The result points into the type's own format block and lasts only as long as that block. Null
// stands for a missing type, a type that is not video, another format type or a block too short
// for its header.
const BITMAPINFOHEADER* GetBitmapInfoHeader(const AM_MEDIA_TYPE* type) {
  if (!type || !IsEqualGUID(type->majortype, MEDIATYPE_Video) || !type->pbFormat) return nullptr;
  if (IsEqualGUID(type->formattype, FORMAT_VideoInfo) &&
      type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
    return &reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader;
  }
  if (IsEqualGUID(type->formattype, FORMAT_VideoInfo2) &&
      type->cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    return &reinterpret_cast<const VIDEOINFOHEADER2*>(type->pbFormat)->bmiHeader;
  }
  return nullptr;
}

// S_OK promises that GetBitmapInfoHeader finds a header in the same type. CheckMediaType,
// SelectMediaType and SetFormat rely on this and use the pointer without a null test.
HRESULT CheckRgb24Type(const AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  if (!IsEqualGUID(type->majortype, MEDIATYPE_Video) ||
      !IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB24) || !type->bFixedSizeSamples) {
    return E_INVALIDARG;
  }
  // The format block is checked whole before any field of it is read.
  const BITMAPINFOHEADER* header = GetBitmapInfoHeader(type);
  if (!header) return E_INVALIDARG;
  return header->biCompression == BI_RGB && header->biBitCount == 24 ? S_OK : E_INVALIDARG;
}

// The current preview size is that of the region of interest, which can differ from the full
// resolution at the selected index. The outputs are written only on success.
HRESULT CCamera::CurrentSize(int32_t* width, int32_t* height) {
  uint32_t x = 0, y = 0, w = 0, h = 0;
  const HRESULT hr = camera_->get_Roi(&x, &y, &w, &h);
  if (FAILED(hr)) return hr;
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return S_OK;
}

// An index past the end gives VFW_S_NO_MORE_ITEMS, which is a success code, so a caller that needs
// a built type must compare with S_OK. With currentSize set, the selected resolution is described
// by its region of interest and the others by their full size.
HRESULT CCamera::BuildMediaType(int index, CMediaType* type, bool currentSize) {
  if (!camera_) return E_UNEXPECTED;
  if (index < 0) return E_INVALIDARG;
  const uint32_t i = static_cast<uint32_t>(index);
  if (i >= camera_->get_PreviewSizeCount()) return VFW_S_NO_MORE_ITEMS;
  CAutoLock lock(&stateLock_);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (!vih) return E_OUTOFMEMORY;

  IQuillonInternal* internal = nullptr;
  uint32_t fps = 0;
  if (SUCCEEDED(
          camera_->QueryInterface(IID_IQuillonInternal, reinterpret_cast<void**>(&internal))) &&
      internal) {
    fps = internal->get_MaxFpsAt(i);
  }
  // Covers a camera without the internal interface as well as one that reports 0, and keeps the
  // division for AvgTimePerFrame from dividing by zero. 30 fps gives 333,333 units of 100 ns.
  if (fps == 0) fps = kDefaultFps;

  int32_t width = 0, height = 0;
  HRESULT hr = S_OK;
  uint32_t current = 0;
  if (currentSize) {
    hr = camera_->get_PreviewSizeIndex(&current);
    if (FAILED(hr)) return hr;
  }
  if (currentSize && current == i) {
    hr = CurrentSize(&width, &height);
  } else {
    hr = camera_->get_PreviewSizeAt(i, &width, &height);
  }
  if (FAILED(hr)) return hr;
  // Must come before the casts to uint64_t, which would turn a negative size into a huge one.
  if (width <= 0 || height <= 0) return E_UNEXPECTED;
  // Rows are padded to a multiple of 4 bytes: a width of 1366 needs 4098 bytes and takes 4100. The
  // 64-bit product stays exact, so the next check can tell whether it fits the 32-bit size fields.
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t{3};
  const uint64_t imageSize = rowBytes * static_cast<uint64_t>(height);
  if (imageSize > std::numeric_limits<uint32_t>::max()) return E_UNEXPECTED;

  vih->dwBitRate = Saturate(imageSize * fps * 8);
  vih->AvgTimePerFrame = 10000000 / fps;
  BITMAPINFOHEADER& bmi = vih->bmiHeader;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = width;
  bmi.biHeight = height;
  bmi.biPlanes = 1;
  bmi.biBitCount = 24;
  bmi.biCompression = BI_RGB;
  bmi.biSizeImage = static_cast<DWORD>(imageSize);
  type->majortype = MEDIATYPE_Video;
  type->subtype = MEDIASUBTYPE_RGB24;
  type->bFixedSizeSamples = TRUE;
  type->bTemporalCompression = FALSE;
  type->lSampleSize = bmi.biSizeImage;
  type->formattype = FORMAT_VideoInfo;
  return S_OK;
}

HRESULT CCamera::GetMediaType(int position, CMediaType* type, bool still) {
  if (!type) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  if (!camera_) return E_UNEXPECTED;
  const bool fixed = still ? stillFormatFixed_ : previewFormatFixed_;
  int index = position;
  // Once the format is fixed the list has one entry: position 0 stands for the current index,
  // whatever that is. Otherwise the position is itself the index, and BuildMediaType ends the
  // list.
  if (fixed) {
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    uint32_t current = 0;
    HRESULT hr = still ? static_cast<IQuillonStillImage*>(camera_)->get_StillSizeIndex(&current)
                       : camera_->get_PreviewSizeIndex(&current);
    if (FAILED(hr)) return hr;
    index = static_cast<int>(current);
  }
  return BuildMediaType(index, type, !still);
}

HRESULT CCamera::CheckMediaType(const AM_MEDIA_TYPE* type, bool still) {
  HRESULT hr = CheckRgb24Type(type);
  if (FAILED(hr)) return hr;
  if (!camera_) return E_UNEXPECTED;
  int32_t width = 0, height = 0;
  hr = still ? static_cast<IQuillonStillImage*>(camera_)->get_StillSize(&width, &height)
             : CurrentSize(&width, &height);
  if (FAILED(hr)) return hr;
  const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(type);
  // A negative height marks a top-down image of the same size, so only its magnitude is compared.
  return bmi->biWidth == width && std::labs(bmi->biHeight) == height ? S_OK : E_INVALIDARG;
}

// Turns a type back into a size index and switches the camera to it. A fixed format still accepts
// the index already in use, but no other.
HRESULT CCamera::SelectMediaType(const AM_MEDIA_TYPE* type, bool still) {
  HRESULT hr = CheckRgb24Type(type);
  if (FAILED(hr)) return hr;
  if (!camera_) return E_UNEXPECTED;
  const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(type);
  IQuillonStillImage* stillImage = camera_;
  uint32_t current = 0;
  hr = still ? stillImage->get_StillSizeIndex(&current) : camera_->get_PreviewSizeIndex(&current);
  if (FAILED(hr)) return hr;
  const uint32_t count = still ? stillImage->get_StillSizeCount() : camera_->get_PreviewSizeCount();
  uint32_t found = count;
  for (uint32_t i = 0; i < count && found == count; ++i) {
    int32_t w = 0, h = 0;
    if (still) {
      hr = stillImage->get_StillSizeAt(i, &w, &h);
    } else {
      // The selected resolution is compared by its region of interest, just as BuildMediaType
      // describes it. With 1920 x 1080 selected and a region of 1280 x 720, a 1280 x 720 type
      // matches this entry and a 1920 x 1080 type does not.
      hr = i == current ? CurrentSize(&w, &h) : camera_->get_PreviewSizeAt(i, &w, &h);
    }
    if (SUCCEEDED(hr) && w == bmi->biWidth && h == bmi->biHeight) found = i;
  }
  if (found == count) return E_INVALIDARG;
  const bool fixed = still ? stillFormatFixed_ : previewFormatFixed_;
  if (still) {
    if (fixed && found != current) return E_INVALIDARG;
    stillImage->put_StillSizeIndex(found);
  } else if (found != current) {
    if (fixed) return E_INVALIDARG;
    camera_->put_PreviewSizeIndex(found);
  }
  return S_OK;
}

// Types are matched with the full resolutions here, not with the region of interest. An
// unconnected pin switches the camera and fixes the format; a connected one must be stopped and
// can only fix the size it already has. The search comes first, so an unknown size gives
// E_INVALIDARG in both cases.
HRESULT CCamera::SetFormat(const AM_MEDIA_TYPE* type, bool still, bool connected) {
  HRESULT hr = CheckRgb24Type(type);
  if (FAILED(hr)) return hr;
  if (!camera_) return E_UNEXPECTED;
  const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(type);
  IQuillonStillImage* stillImage = camera_;
  const uint32_t count = still ? stillImage->get_StillSizeCount() : camera_->get_PreviewSizeCount();
  uint32_t found = count;
  for (uint32_t i = 0; i < count && found == count; ++i) {
    int32_t w = 0, h = 0;
    hr = still ? stillImage->get_StillSizeAt(i, &w, &h) : camera_->get_PreviewSizeAt(i, &w, &h);
    if (SUCCEEDED(hr) && w == bmi->biWidth && h == bmi->biHeight) found = i;
  }
  if (found == count) return E_INVALIDARG;
  uint32_t current = 0;
  hr = still ? stillImage->get_StillSizeIndex(&current) : camera_->get_PreviewSizeIndex(&current);
  if (FAILED(hr)) return hr;
  // A reference, so that the assignments below reach the member itself.
  bool& fixed = still ? stillFormatFixed_ : previewFormatFixed_;
  if (!connected) {
    if (found != current) {
      if (still) {
        stillImage->put_StillSizeIndex(found);
      } else {
        camera_->put_PreviewSizeIndex(found);
      }
    }
    fixed = true;
    return S_OK;
  }
  if (!IsStopped()) return VFW_E_WRONG_STATE;
  if (found != current) return VFW_E_ALREADY_CONNECTED;
  fixed = true;
  return S_OK;
}

// On success the caller owns *type and frees it with DeleteMediaType. Errors before the final
// allocation leave *type untouched.
HRESULT CCamera::GetFormat(AM_MEDIA_TYPE** type, bool still) {
  if (!type) return E_POINTER;
  if (!camera_) return E_UNEXPECTED;
  IQuillonStillImage* stillImage = camera_;
  uint32_t current = 0;
  HRESULT hr =
      still ? stillImage->get_StillSizeIndex(&current) : camera_->get_PreviewSizeIndex(&current);
  if (FAILED(hr)) return hr;
  const uint32_t count = still ? stillImage->get_StillSizeCount() : camera_->get_PreviewSizeCount();
  if (current >= count) return E_INVALIDARG;
  CMediaType built;
  hr = BuildMediaType(static_cast<int>(current), &built, !still);
  // FAILED does not catch VFW_S_NO_MORE_ITEMS, yet no type was built, so that code is turned into
  // an error.
  if (hr != S_OK) return FAILED(hr) ? hr : E_INVALIDARG;
  *type = CreateMediaType(built);
  return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CCamera::GetNumberOfCapabilities(int* count, int* size) {
  if (count) *count = camera_ ? static_cast<int>(camera_->get_PreviewSizeCount()) : 0;
  if (size) *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

// Describes full resolutions, whatever the region of interest. Either output may be null if the
// caller wants only the other; an index past the end gives S_FALSE.
HRESULT CCamera::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
  if (index < 0) return E_INVALIDARG;
  if (!camera_) return E_UNEXPECTED;
  if (static_cast<uint32_t>(index) >= camera_->get_PreviewSizeCount()) return S_FALSE;
  CMediaType built;
  HRESULT hr = BuildMediaType(index, &built, false);
  if (hr != S_OK) return FAILED(hr) ? hr : E_INVALIDARG;
  if (type) {
    *type = CreateMediaType(built);
    if (!*type) return E_OUTOFMEMORY;
  }
  if (caps) {
    const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(&built);
    // Filled as a zeroed local and copied as bytes: fields not set here read 0, and caps needs no
    // particular alignment.
    VIDEO_STREAM_CONFIG_CAPS c{};
    c.guid = FORMAT_VideoInfo;
    const SIZE size = {bmi->biWidth, bmi->biHeight};
    c.InputSize = c.MinCroppingSize = c.MaxCroppingSize = c.MinOutputSize = size;
    c.MinFrameInterval = 1;
    c.MaxFrameInterval = 30;
    c.MinBitsPerSecond = SaturateLong(uint64_t{bmi->biSizeImage} * 8);
    // The cap matters for large images: 3840 x 2160 has 24,883,200 bytes, and 200 times that is
    // 4,976,640,000, which becomes 2,147,483,647.
    c.MaxBitsPerSecond = SaturateLong(uint64_t{bmi->biSizeImage} * 200);
    std::memcpy(caps, &c, sizeof c);
  }
  return S_OK;
}
