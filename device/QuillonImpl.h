// The camera object of one model, and the whole object Impl<Model>: the
// camera part QuillonImpl<Model, eSize> (over BaseImpl) followed by the
// model part Model (its transport family over CUsb, then PLHlper<Model>).
// One allocation; the camera part reaches the model part through
// modelPart, the transport and the helper by static_cast.
//
// Ending: Destroy (slot 182) deletes the whole object. The model part goes
// first (its destructor ends the helper, then closes the transport while
// the model's overrides exist), then the camera part, which owns the
// settings store both of them use.
#pragma once
#include <windows.h>

#include <algorithm>
#include <new>

#include "core/BaseImpl.h"
#include "device/FrameConversions.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

// The size enumeration every model shares as the second template argument.
enum class eSize : uint32_t {};

template <class Model, class Size = eSize>
class QuillonImpl : public BaseImpl {
 public:
  // 154, 155: the model's own matrix and gains.
  HRESULT STDMETHODCALLTYPE get_DefaultColorMatrix(double* matrix) override {
    if (!matrix) return E_POINTER;
    std::copy_n(Model::kHelperValues.colorMatrix, 9, matrix);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultWBGain(int32_t* gains) override {
    if (!gains) return E_POINTER;
    std::copy_n(Model::kHelperValues.wbGain, 3, gains);
    return S_OK;
  }

  void STDMETHODCALLTYPE ConvertRawFrame(void* data, int32_t width, int32_t height,
                                         uint8_t pixelFormat) override {
    PLHlperBase& h = *modelPart;
    if (!data || width <= 0 || height <= 0) return;
    if (!(descriptor->flags & (CAP_FORMAT9 | CAP_FORMAT10)) || !h.frameBuffer) return;
    ConvertMosaicFrame(static_cast<uint8_t*>(data), h.frameBuffer.get(), h.frameBufferBytes,
                       static_cast<uint32_t>(width), static_cast<uint32_t>(height), pixelFormat,
                       descriptor->flags);
  }
  // High-depth formats to the helper's 16-bit path, the rest to its 8-bit path.
  void STDMETHODCALLTYPE ProcessRawFrame(void* data, uint8_t pixelFormat, void* target,
                                         void* extra, const RECT* roi, uint8_t binning,
                                         bool still) override {
    PLHlperBase& h = *modelPart;
    uint8_t* frame = static_cast<uint8_t*>(data);
    uint8_t* output = static_cast<uint8_t*>(target);
    if (!frame || !output) return;
    if (IsHighDepthPixelFormat(pixelFormat))
      h.ProcessFrame16(frame, output, extra, roi, binning, still);
    else
      h.ProcessFrame8(frame, output, roi, binning, still);
  }
  int32_t STDMETHODCALLTYPE StartCamera(uint32_t index) override {
    const HRESULT hr = modelPart->InitPipeLineStep1(static_cast<uint8_t>(index));
    if (FAILED(hr)) return hr;
    return modelPart->StartSensor(static_cast<uint8_t>(index));
  }
  void STDMETHODCALLTYPE StopCamera() override {
    modelPart->StopSensor();
    Sleep(20);
  }
  void STDMETHODCALLTYPE SwitchStillSize(uint32_t index, bool still) override {
    modelPart->SwitchStill(static_cast<uint8_t>(index), still);
  }
  // The helper's still read; rawCopy receives the raw frame when given.
  void STDMETHODCALLTYPE GrabStillFrame(StillGrabResult* result, void* target, void* rawCopy,
                                        uint32_t bits, HANDLE cancel, int32_t width,
                                        int32_t height, int32_t realWidth, int32_t realHeight,
                                        uint32_t index) override {
    PLHlperBase& h = *modelPart;
    h.GrabFrame(result, static_cast<uint8_t*>(target), static_cast<uint8_t*>(rawCopy), bits,
                cancel, width, height, realWidth, realHeight, index);
  }

 protected:
  QuillonImpl(const ModelDescriptor* d, Implcfg* settings)
      : BaseImpl(Model::kFrameBufferSize, Model::kInitialPreviewIndex, d, settings,
                 Model::kResolutions) {}
  ~QuillonImpl() = default;

  Model* modelPart = nullptr;
};

template <class Model>
class Impl final : public QuillonImpl<Model>, public Model {
 public:
  // Takes the store over.
  Impl(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d)
      : QuillonImpl<Model>(d, settings), Model(deviceId, settings, d) {
    this->modelPart = this;
    BaseImpl::model = static_cast<CUsb*>(this);
    BaseImpl::helper = static_cast<PLHlperBase*>(this);
  }

  // 57, 58: the model's ranges; each out value written when given.
  HRESULT STDMETHODCALLTYPE get_ExpoTimeRange(uint32_t* minimum, uint32_t* maximum,
                                              uint32_t* def) override {
    const PLHlperBase& h = *this;
    if (minimum) *minimum = h.expoMin;
    if (maximum) *maximum = h.expoMax;
    if (def) *def = h.expoDefault;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExpoGainRange(uint16_t* minimum, uint16_t* maximum,
                                              uint16_t* def) override {
    const PLHlperBase& h = *this;
    if (minimum) *minimum = h.gainMin;
    if (maximum) *maximum = h.gainMax;
    if (def) *def = h.gainDefault;
    return S_OK;
  }
  void STDMETHODCALLTYPE Destroy() override { delete this; }

 private:
  ~Impl() = default;
};

// The registry factory of a model: the whole object after first contact
// (FirstUSB), or null when memory is short. It owns settings from the
// call on: a failed allocation frees it, and a construction that fails
// part-way destroys the parts built so far (the camera part with the
// store among them) in reverse order.
template <class Model>
BaseImpl* CreateModel(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d) {
  void* memory = ::operator new(sizeof(Impl<Model>), std::nothrow);
  if (!memory) {
    delete settings;
    return nullptr;
  }
  Impl<Model>* camera = nullptr;
  try {
    camera = ::new (memory) Impl<Model>(deviceId, settings, d);
  } catch (const std::bad_alloc&) {
    ::operator delete(memory);
    return nullptr;
  }
  try {
    camera->FirstUSB();
  } catch (const std::bad_alloc&) {
    camera->Destroy();
    return nullptr;
  }
  return camera;
}
