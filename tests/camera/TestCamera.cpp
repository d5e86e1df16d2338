/*
 * Supplies the fixed data and answers behind a camera object that needs no device. The constructor
 * hands the base a resolution table and a buffer size taken from that table's first entry. The
 * range and default getters then answer with constants, so results do not depend on camera state.
 */
#include "tests/camera/TestCamera.h"

namespace cameratest {

int TestCamera::destroyed = 0;

const ResolutionEntry kTestResolutions[4] = {
    {2592, 1944, 1, 1}, {1280, 960, 2, 1}, {1280, 720, 2, 1}, {640, 480, 4, 1}};

const ModelDescriptor kTestDescriptor = {L"Nebryx Test Camera",
                                         CAP_CMOS | CAP_USB3 | CAP_RAW8 | CAP_DEPTH12,
                                         /*maxSpeed*/ 3,
                                         /*previewCount*/ 3,
                                         /*stillCount*/ 2,
                                         /*fanMaxSpeed*/ 0,
                                         /*ioLineCount*/ 0,
                                         2.4f,
                                         2.4f,
                                         {{2592, 1944}, {1280, 960}, {1280, 720}}};

// The descriptor is dereferenced for its flags before the base is built, so it must not be null.
// The buffer is sized for 2592 x 1944 whatever previewIndex selects.
TestCamera::TestCamera(Implcfg* settings, uint32_t previewIndex, const ModelDescriptor* descriptor)
    : BaseImpl(FullFrameBufferSize(descriptor->flags, kTestResolutions[0].width,
                                   kTestResolutions[0].height),
               previewIndex, descriptor, settings, kTestResolutions) {}

HRESULT STDMETHODCALLTYPE TestCamera::get_ExpoTimeRange(uint32_t* minimum, uint32_t* maximum,
                                                        uint32_t* def) {
  // Each output is optional: a null pointer is skipped and the call still succeeds.
  if (minimum) *minimum = 30;
  if (maximum) *maximum = 5000000;
  if (def) *def = 40000;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TestCamera::get_ExpoGainRange(uint16_t* minimum, uint16_t* maximum,
                                                        uint16_t* def) {
  if (minimum) *minimum = 100;
  if (maximum) *maximum = 500;
  if (def) *def = 100;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TestCamera::get_DefaultColorMatrix(double* matrix) {
  if (!matrix) return E_POINTER;
  // Indices 0, 4 and 8 are the diagonal of a 3 x 3 matrix, which gives the identity.
  for (int i = 0; i < 9; ++i) matrix[i] = (i % 4 == 0) ? 1.0 : 0.0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TestCamera::get_DefaultWBGain(int32_t* gains) {
  if (!gains) return E_POINTER;
  gains[0] = gains[1] = gains[2] = 256;
  return S_OK;
}

}  // namespace cameratest
