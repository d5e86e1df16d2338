// The camera object's own operations after the IQuillon slots: start,
// stop, close, pull, still capture and device access (slots 137-181).
// Abstract throughout; it declares no destructor.
#pragma once
#include "core/IQuillon.h"
#include "pipeline/PlCallbacks.h"

// Declared only by name, since the slots below pass just pointers to it.
struct BackendBuffer;

// The position of each declaration is its slot number, so inserting, removing or reordering one
// shifts every later slot for callers built against the old layout. Deleting through this type is
// not allowed, as there is no virtual destructor; close() ends the object's life.
class QuillonImplBase : public IQuillon {
 public:
  QUILLON_METHOD(start)
  (DataCallback1 data1, DataCallback2 data2, DataCallback3 data3, DataCallback4 data4,
   BufferCallback buffer, uint32_t context, EventCallback event, uint32_t eventContext, HWND window,
   uint32_t message, BOOL startPaused) = 0;  // 137
  virtual void STDMETHODCALLTYPE stop() = 0;
  // Stops and destroys the object; the pointer dangles afterwards.
  virtual void STDMETHODCALLTYPE close() = 0;
  QUILLON_METHOD(Snap)(uint32_t index, uint32_t count, uint32_t callerValue) = 0;  // 140
  QUILLON_METHOD(trigger)(uint16_t count) = 0;
  QUILLON_METHOD(Pause)(BOOL pause) = 0;
  QUILLON_METHOD(PullPreviewFrame)
  (void* buffer, uint32_t bits, int32_t rowPitch, FrameInfo* info) = 0;
  QUILLON_METHOD(PullStillFrame)
  (void* buffer, uint32_t bits, int32_t rowPitch, FrameInfo* info) = 0;
  // Takes the buffer's length where the two pulls above take a bit depth and row pitch.
  QUILLON_METHOD(PullFrontFrame)
  (void* buffer, uint32_t length, HANDLE event,
   uint64_t* timestamp) = 0;  // 145
  QUILLON_METHOD(pullaxstill)(void* buffer, uint32_t length, HANDLE event) = 0;
  virtual void STDMETHODCALLTYPE TakePreviewBuffer(BackendBuffer* out) = 0;
  virtual void STDMETHODCALLTYPE TakeStillBuffer(BackendBuffer* out) = 0;
  virtual void STDMETHODCALLTYPE ReturnBuffer(BackendBuffer* record) = 0;
  virtual void STDMETHODCALLTYPE FreeBuffer(BackendBuffer* record) = 0;  // 150
  // This slot and the next keep their places in the table: without them get_RawFormat would move
  // from 153 to 151.
  QUILLON_METHOD(Unsupported151)(uint32_t a, uint32_t b) = 0;
  QUILLON_METHOD(Unsupported152)(uint32_t a, uint32_t b) = 0;
  QUILLON_METHOD(get_RawFormat)(uint32_t* fourCc, uint32_t* bits) = 0;
  // The caller provides room for nine doubles; row r, column c is matrix[3 * r + c], so row 1,
  // column 2 is element 5.
  QUILLON_METHOD(get_DefaultColorMatrix)(double* matrix) = 0;  // nine, row by row
  // Fixed point with 8 fraction bits: 384 stands for a gain of 1.5.
  QUILLON_METHOD(get_DefaultWBGain)(int32_t* gains) = 0;       // 155; three, 256 = 1
  QUILLON_METHOD(put_RawDataCallback)(RawDataCallback callback, uint32_t context) = 0;
  QUILLON_METHOD(put_PipelineCallback)(PlFrameHook hook, void* context) = 0;
  QUILLON_METHOD(put_DemosaicCallback)(PlDemosaicHook hook, void* context) = 0;
  QUILLON_METHOD(ST4Guide)(uint32_t direction, uint32_t milliseconds) = 0;
  QUILLON_VALUE(uint32_t, ST4GuideState)() = 0;  // 160
  QUILLON_METHOD(put_FrameRateBypass)(BOOL bypass) = 0;
  QUILLON_METHOD(get_ModelConstants)(uint32_t* a, uint32_t* b, uint32_t* c) = 0;
  // The VenReq slots are not in numeric order; sorting them would renumber the table.
  QUILLON_METHOD(VenReq31)(const void* buffer, uint32_t length, uint16_t index) = 0;
  QUILLON_METHOD(VenReq34)() = 0;
  QUILLON_METHOD(VenReq35)(uint8_t value) = 0;  // 165
  QUILLON_METHOD(VenReq30)() = 0;
  // Returns a plain number, unlike its neighbours, so HRESULT tests such as SUCCEEDED do not apply
  // to it.
  QUILLON_VALUE(uint32_t, VenReq32)(void* buffer, uint32_t length, uint16_t index) = 0;
  QUILLON_METHOD(VenReq33)(uint8_t value) = 0;
  // wIndex comes before wValue, the reverse of their order in a USB setup packet. Both are 16-bit,
  // so swapped arguments compile without a warning.
  QUILLON_METHOD(VenReqRaw)
  (uint32_t scramble, uint8_t request, uint8_t direction, uint16_t wIndex, uint16_t wValue,
   void* buffer, uint32_t length, uint32_t* transferred) = 0;
  QUILLON_METHOD(VenReqFE)() = 0;  // 170
  QUILLON_VALUE(uint32_t, QueryTransportFeatureA)() = 0;
  QUILLON_METHOD(get_FrameRateStatsEx)
  (uint32_t* frames, uint32_t* milliseconds, uint32_t* total, uint32_t* delivered,
   uint32_t* totalDelivered) = 0;
  QUILLON_VALUE(uint32_t, QueryTransportFeatureB)() = 0;
  // No length is passed, so the record must have room for all six words, 24 bytes.
  QUILLON_METHOD(get_GrabStatistics)(uint32_t* record) = 0;      // six words
  QUILLON_METHOD(get_VidPid)(uint16_t* vid, uint16_t* pid) = 0;  // 175
  QUILLON_METHOD(put_Name)(const char* text) = 0;
  // The buffer's size is not passed either; the caller must supply the full 64 bytes.
  QUILLON_METHOD(get_Name)(char* buffer) = 0;  // 64 bytes
  QUILLON_METHOD(DumpCfg)(const char* fileName) = 0;
  // The Ex pulls differ from slots 143 and 144 only in filling a FrameInfoEx.
  QUILLON_METHOD(PullPreviewFrameEx)
  (void* buffer, uint32_t bits, int32_t rowPitch, FrameInfoEx* info) = 0;
  QUILLON_METHOD(PullStillFrameEx)
  (void* buffer, uint32_t bits, int32_t rowPitch,
   FrameInfoEx* info) = 0;                                 // 180
  QUILLON_VALUE(const ModelDescriptor*, get_Model)() = 0;  // 181
};
