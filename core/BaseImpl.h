// The camera object behind every open camera: the IQuillon family on one
// object, the members the camera core shares, and the slots each model
// completes (QuillonImpl<model, eSize> and Impl<model>).
//
// Layout: QuillonImplBase (slots 0-181) is the primary base, so the object
// pointer is its IQuillon pointer; the secondary interfaces follow in a
// fixed order and QueryInterface hands out their adjusted pointers.
//
// Ending: slot 182 is Destroy(), not a virtual destructor. g++ gives a
// virtual destructor two vtable entries (complete and deleting), which
// would move slots 183-188 by one; Destroy() keeps one slot. The destructor
// itself is protected: only the most derived class deletes (through
// Destroy), never an owner through a base pointer.
//
// Life: AddRef and Release do not count. The owner ends the object with
// close (slot 139).
//
// Threads. The host's threads (start, stop, setters, pulls), the preview
// and still pins' threads, and the camera's own Win32 threads, which
// start_step creates suspended and resumes, and stop_step joins:
//   grab      thread_grab, always: the only reader of the device unless
//             parked; free front node -> read -> filled list.
//   fill      thread_fill, with a data or event callback: filled nodes to
//             back buffers and callbacks; the last raiser the callback
//             thread waits for (it clears callbackThreadRun as it ends).
//   callback  thread_callback (CALLBACK_THREAD with an event callback): the
//             event callback, in the order raised; drains its queue before
//             it ends. Woken by callbackWakeEvent (stopThread sets it).
//   event     thread_event (EVENT_HARDWARE): the interrupt pipe; its read
//             ends on the stop event or the FeedPipe request of stop_step.
// A still path reads the device on its own thread while the grab thread is
// parked.
//
// State words are atomics changed by compare-exchange or stores:
//   grabState   3 running; 1 park requested (still path, 3 -> 1); 2 parked
//               (grab thread, 1 -> 2); back to 3 by the still path; 0 end
//               (stopThread).
//   pauseState  2 running, 1 paused, 0 resume requested (grab thread: 0 -> 2).
//   triggerBudget  frames the grab thread may still read in software trigger.
//
// Wake-ups: every wait of the grab thread is on an event that stopThread
// sets, and that a park request sets too: the buffer-free event, the
// trigger event and the interrupt-grab event (the read's cancel event).
// A cancelled read gives no frame, never an error.
//
// Locks. No two of these are ever held together, and none while a frame is
// read, processed or handed to a callback:
//   listMutex (FrontBufferImpl)  the free and filled front lists
//   rateMutex (CFrameRate)       frame counters, rate ring, limiter
//   backMutex + backCondition    the four back-buffer queues
//   snapMutex                    the snap queue
//   eventCodeMutex               the event-code queue
// The grab statistics are written by the grab thread only and read
// elsewhere as relaxed atomics.
#pragma once
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "core/BackendBuffer.h"
#include "core/EventHandle.h"
#include "core/FrontBufferImpl.h"
#include "core/IQuillon.h"
#include "core/ModelDescriptor.h"
#include "core/OptionTable.h"
#include "core/QuillonImplBase.h"
#include "core/QuillonImplCallback.h"
#include "core/ResolutionEntry.h"
#include "core/StillGrabResult.h"
#include "platform/ThreadAnnotations.h"

class CUsb;
class Implcfg;
class PLHlperBase;
struct PlContextBase;

// The index of a resolution by size: with both given the first of the
// first count entries matching both, with one given the first matching
// that one; -1 for none or when both are zero.
int32_t FindResolution(const ResolutionEntry* table, uint32_t count, uint32_t width,
                       uint32_t height);

// Full-size frame buffer of a model: w*(h+1)+512 bytes, twice that when a
// pixel format of the model takes two bytes per pixel.
uint32_t FullFrameBufferSize(ModelFlags flags, uint32_t width, uint32_t height);

// The FourCC of a raw pixel format (0 when there is none: Bayer index 4,
// formats 12 and up) and its bits per pixel.
uint32_t RawFourCc(ModelFlags flags, uint8_t pixelFormat, int32_t bayerIndex);
uint32_t RawFormatBits(uint8_t pixelFormat);

struct SnapRequest {
  uint32_t index;
  uint32_t count;
  uint32_t callerValue;
};

// The snap a fill loop serves: frames still to mark as stills at the
// current resolution, or a still at another resolution for still_grab.
struct FillSnap {
  SnapRequest request;
  uint32_t left;
  bool other;
};

// A node's frame after PrepareRawFrame: its size as cut and binned, and the
// ROI in the caller's orientation (none without a ROI).
struct RawFrameView {
  uint32_t width;
  uint32_t height;
  RECT rect;
  bool hasRoi;
  const RECT* Roi() const { return hasRoi ? &rect : nullptr; }
};

// The camera's own threads, in the order of threadIds and threadHandles.
enum CameraThread : uint32_t { THREAD_GRAB, THREAD_FILL, THREAD_EVENT, THREAD_CALLBACK, THREAD_COUNT };

// Frame result of a read that found no frame for longer than the
// no-frame time-out allows.
constexpr int32_t GRAB_NOFRAME_TIMEOUT = -4;

class BaseImpl : public QuillonImplBase,
                 public IQuillonStillImage,
                 public IQuillonSerialNumber,
                 public IQuillonInternal,
                 public IQuillonProcessFlag,
                 public IQuillonPreset,
                 public IQuillonInternalInternal,
                 public QuillonImplCallback,
                 public IQuillonVersion,
                 public IQuillonST4,
                 public FrontBufferImpl {
 public:
  BaseImpl(const BaseImpl&) = delete;
  BaseImpl& operator=(const BaseImpl&) = delete;

  // Slots 0-2 of every interface of the family.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 2; }

  // Answered from the descriptor and the members.
  const ModelDescriptor* STDMETHODCALLTYPE get_Model() override { return descriptor; }
  uint32_t STDMETHODCALLTYPE get_PreviewSizeCount() override { return descriptor->previewCount; }
  uint32_t STDMETHODCALLTYPE get_MaxFrameRate() override { return descriptor->maxSpeed; }
  HRESULT STDMETHODCALLTYPE get_RealTime(int32_t* mode) override;

  // Slot 182: destroys and frees the whole object (most derived class).
  // Slots 182-188 are __stdcall like the rest of the vtable.
  virtual void STDMETHODCALLTYPE Destroy() = 0;
  // Slots 183-188, filled per model.
  virtual void STDMETHODCALLTYPE ConvertRawFrame(void* data, int32_t width, int32_t height,
                                                 uint8_t pixelFormat) = 0;
  virtual void STDMETHODCALLTYPE ProcessRawFrame(void* data, uint8_t pixelFormat, void* target,
                                                 void* extra, const RECT* roi, uint8_t binning,
                                                 bool still) = 0;
  virtual int32_t STDMETHODCALLTYPE StartCamera(uint32_t previewIndex) = 0;
  virtual void STDMETHODCALLTYPE StopCamera() = 0;
  virtual void STDMETHODCALLTYPE SwitchStillSize(uint32_t index, bool still) = 0;
  virtual void STDMETHODCALLTYPE GrabStillFrame(StillGrabResult* result, void* target, void* extra,
                                                uint32_t bits, HANDLE cancel, int32_t width,
                                                int32_t height, int32_t realWidth,
                                                int32_t realHeight, uint32_t index) = 0;

  // Overriders of secondary-interface slots get entries of their own at the
  // end of the primary vtable too, so they are all declared from here on,
  // behind slot 188.
  uint32_t STDMETHODCALLTYPE get_StillSizeCount() override { return descriptor->stillCount; }
  int32_t STDMETHODCALLTYPE get_GrabErrorState() override { return grabFailure; }

  // 92, 172: frame counts and rates of the window; 161: the limiter bypass;
  // 174: ok, retry, err, sequence gap, then the transport's direct retries
  // and bad packets.
  HRESULT STDMETHODCALLTYPE get_FrameRateStats(uint32_t* frames, uint32_t* milliseconds,
                                               uint32_t* total) override;
  HRESULT STDMETHODCALLTYPE get_FrameRateStatsEx(uint32_t* frames, uint32_t* milliseconds,
                                                 uint32_t* total, uint32_t* delivered,
                                                 uint32_t* totalDelivered) override;
  HRESULT STDMETHODCALLTYPE put_FrameRateBypass(BOOL bypass) override;
  HRESULT STDMETHODCALLTYPE get_GrabStatistics(uint32_t* record) override;

  int32_t FindResolution(uint32_t width, uint32_t height) const;
  // The factory's last step: opens the device through the helper, logs its
  // versions, loads the EEPROM settings, restores the stored sizes and sets
  // up the helper. A failed open is kept in the transport's hrUsb for the
  // first start to report.
  void FirstUSB();

  // Front buffers of a start: FRONTEND nodes of the size the preview
  // resolution needs (FrontBufferImpl).
  void init_frontbuffer();

  // Acquisition (GrabThread.cpp). thread_grab is the grab thread's
  // procedure; ImplPreviewFrame reads one frame into node and keeps the
  // statistics: 1 frame, 0 none, negative error (-4 no-frame time-out).
  static DWORD WINAPI thread_grab(void* self);
  int32_t ImplPreviewFrame(FrontBufferNode* node, HANDLE cancel);
  // A free node made ready for a read: nothing of its last frame is left.
  static void PrepareNode(FrontBufferNode& node, uint8_t binning);
  // Tells every camera thread to end and wakes each of its waits.
  void stopThread();
  // Still paths: park the grab thread (false when it is not running or
  // does not park within the time-out; the camera keeps running), and let
  // it read again.
  bool ParkGrabThread();
  void ResumeGrabThread();
  // THREAD_PRIORITY levels 0..3; other levels change nothing.
  static void ApplyThreadPriority(HANDLE thread, int32_t level);

  // The camera's threads (CameraThreads.cpp): made suspended into their
  // slot; resumed in slot order; joined (every handle closed, ids cleared).
  HRESULT CreateCameraThread(CameraThread slot, LPTHREAD_START_ROUTINE procedure);
  void ResumeCameraThreads();
  void JoinCameraThreads();
  // The calling thread is one of this camera's threads.
  bool OnCameraThread() const;

  // Events (CameraEvents.cpp). RaiseEvent hands a code to the installed
  // wrapper, one of the two below; thread_callback runs the application's
  // event callback in the order raised, thread_event reads the interrupt
  // pipe. ReleaseEventPipe ends a pending pipe read of a stop.
  void RaiseEvent(uint32_t code);
  static void EventCallbackWrapper(uint32_t code, BaseImpl* self);
  static void WindowWrapper(uint32_t code, BaseImpl* self);
  static DWORD WINAPI thread_callback(void* self);
  static DWORD WINAPI thread_event(void* self);
  HRESULT CreateEventThreads();
  // The focus position the model reports through its helper (0 when it
  // reports none).
  uint16_t StartFocusPosition();
  void ReleaseEventPipe();
  // One interrupt report of length bytes to its event (thread_event).
  void HandleReport(const uint8_t* report, int32_t length);
  // The factory settings' part of the camera object (BaseImplPresets.cpp):
  // DDR_DEPTH 0, no dark or flat field, EVENT_FACTORY.
  void FactoryReset();

  // 137-139, 142: the stream (StartStop.cpp). start's arguments in their
  // order: data callback forms 1-4, buffer callback, context, event
  // callback, event context, window, message, start paused.
  HRESULT STDMETHODCALLTYPE start(DataCallback1 form1, DataCallback2 form2, DataCallback3 form3,
                                  DataCallback4 form4, BufferCallback buffer, uint32_t context,
                                  EventCallback event, uint32_t eventContext, HWND window,
                                  uint32_t message, BOOL startPaused) override;
  void STDMETHODCALLTYPE stop() override;
  void STDMETHODCALLTYPE close() override;
  HRESULT STDMETHODCALLTYPE Pause(BOOL pause) override;
  // 145: the preview pin's pull into bottom-up RGB24 (FrontFramePull.cpp).
  HRESULT STDMETHODCALLTYPE PullFrontFrame(void* buffer, uint32_t length, HANDLE event,
                                           uint64_t* timestamp) override;
  // Front buffers, device (with startCamera) and threads; stop_step joins
  // the threads and frees the front buffers, the device stays open.
  int32_t start_step(bool startCamera, bool roiRestart);
  void stop_step();

  // 143, 144, 179, 180: the oldest ready image into the caller's buffer
  // (null: a look only), in the bits asked for, rows pitch bytes apart (0
  // padded, -1 packed); 147-150: the back buffers themselves (FramePull.cpp).
  HRESULT STDMETHODCALLTYPE PullPreviewFrame(void* buffer, uint32_t bits, int32_t pitch,
                                             FrameInfo* info) override;
  HRESULT STDMETHODCALLTYPE PullStillFrame(void* buffer, uint32_t bits, int32_t pitch,
                                           FrameInfo* info) override;
  HRESULT STDMETHODCALLTYPE PullPreviewFrameEx(void* buffer, uint32_t bits, int32_t pitch,
                                               FrameInfoEx* info) override;
  HRESULT STDMETHODCALLTYPE PullStillFrameEx(void* buffer, uint32_t bits, int32_t pitch,
                                             FrameInfoEx* info) override;
  void STDMETHODCALLTYPE TakePreviewBuffer(BackendBuffer* out) override;
  void STDMETHODCALLTYPE TakeStillBuffer(BackendBuffer* out) override;
  void STDMETHODCALLTYPE ReturnBuffer(BackendBuffer* record) override;
  void STDMETHODCALLTYPE FreeBuffer(BackendBuffer* record) override;

  // Resolutions, ROI and output geometry (BaseImplGeometry.cpp).
  HRESULT STDMETHODCALLTYPE put_PreviewSize(int32_t width, int32_t height) override;
  HRESULT STDMETHODCALLTYPE get_PreviewSize(int32_t* width, int32_t* height) override;
  HRESULT STDMETHODCALLTYPE put_PreviewSizeIndex(uint32_t index) override;
  HRESULT STDMETHODCALLTYPE get_PreviewSizeIndex(uint32_t* index) override;
  HRESULT STDMETHODCALLTYPE get_PreviewSizeAt(uint32_t index, int32_t* width,
                                              int32_t* height) override;
  HRESULT STDMETHODCALLTYPE get_PreviewSizeRatio(uint32_t index, uint32_t* factor,
                                                 uint32_t* divisor) override;
  HRESULT STDMETHODCALLTYPE get_PixelSize(uint32_t index, float* x, float* y) override;
  HRESULT STDMETHODCALLTYPE put_StillSize(int32_t width, int32_t height) override;
  HRESULT STDMETHODCALLTYPE get_StillSize(int32_t* width, int32_t* height) override;
  HRESULT STDMETHODCALLTYPE put_StillSizeIndex(uint32_t index) override;
  HRESULT STDMETHODCALLTYPE get_StillSizeIndex(uint32_t* index) override;
  HRESULT STDMETHODCALLTYPE get_StillSizeAt(uint32_t index, int32_t* width,
                                            int32_t* height) override;
  // x, y, width, height in the caller's orientation (rows from the other
  // end with upsideDown); all zero or the whole frame is the full frame.
  HRESULT STDMETHODCALLTYPE put_Roi(uint32_t x, uint32_t y, uint32_t width,
                                    uint32_t height) override;
  HRESULT STDMETHODCALLTYPE get_Roi(uint32_t* x, uint32_t* y, uint32_t* width,
                                    uint32_t* height) override;
  HRESULT STDMETHODCALLTYPE get_FinalSize(uint32_t* width, uint32_t* height) override;
  HRESULT STDMETHODCALLTYPE get_RawFormat(uint32_t* fourCc, uint32_t* bits) override;
  uint32_t STDMETHODCALLTYPE get_MaxBitDepth() override;
  HRESULT STDMETHODCALLTYPE get_HighBitDepth(BOOL* on) override;
  HRESULT STDMETHODCALLTYPE IsMonochrome() override;
  uint32_t STDMETHODCALLTYPE get_MaxFps() override;
  uint32_t STDMETHODCALLTYPE get_MaxFpsAt(uint32_t index) override;
  HRESULT STDMETHODCALLTYPE get_ModelDescriptor(const ModelDescriptor** out) override;
  const ResolutionEntry& PreviewResolution() const;
  // The binning byte the frames of the current pixel format get: the
  // BINNING option's, or 1 (off) for a format that cannot be binned.
  uint8_t FrameBinning() const;
  // Hands the frame of node to the raw-data callback, when one is set:
  // cropped to its ROI, converted and binned (RawFrameDelivery.cpp).
  void DeliverRawFrame(FrontBufferNode* node);
  // Cuts, converts and bins the node's frame in place; false for a node
  // whose rectangles do not fit its frame.
  bool PrepareRawFrame(FrontBufferNode* node, RawFrameView* view);
  // The raw FourCC of a pixel format for a frame whose top-left corner is
  // sample (x, y) of the sensor.
  uint32_t RawFourCcAt(uint8_t pixelFormat, LONG x, LONG y) const;

  // The fill thread (FillThread.cpp) and the delivery (FrameDelivery.cpp).
  // Pull mode: no data callback, an event wrapper; callback mode otherwise.
  static DWORD WINAPI thread_fill(void* self);
  bool PullMode() const;
  bool NeedsFillThread() const;
  // The last free back record, waiting while the fill state is 3; an empty
  // record once it is not.
  BackendBuffer TakeFreeBackBuffer();
  // Flush's park (true once parked, false when not running, on the fill
  // thread itself, or not parked in time) and resume of the fill thread.
  bool interrupt_fill(bool park);
  // Renders the node into target and hands it over; false when the node's
  // frame could not be rendered (nothing handed over).
  bool Deliver(FrontBufferNode* node, const BackendBuffer& record, void* target, void* rawCopy,
               void* extra, bool still);
  // Still capture (StillCapture.cpp): still_grab takes count stills at
  // index on the fill thread; end_to_still_grab switches back to the
  // preview resolution and lets the grab thread read again; flush throws
  // queued frames away (mode bit 1) and flushes the frame memory (bit 0).
  void still_grab(uint32_t index, uint32_t count, uint32_t callerValue);
  void end_to_still_grab();
  int32_t flush(uint32_t mode);
  // Spare still buffers: the last returned first, else a new one (null
  // when memory is short).
  uint8_t* TakeSpareStillBuffer();
  void ReturnSpareStillBuffer(uint8_t* buffer);
  // Hands one still over; true when it went onto the ready-still queue
  // with its buffer, whose owner is one of STILL_POOL, STILL_SPARE,
  // STILL_CALLER.
  bool DeliverStill(const BITMAPINFOHEADER& header, void* image, void* rawCopy, void* extra,
                    uint8_t pixelFormat, const FrameInfoEx& info, uint32_t callerValue,
                    uint8_t owner);
  // The pipeline context's output is turned a quarter either way.
  bool OutputTransposed() const;

  // Exposure, gain, auto exposure and measurement rectangles
  // (BaseImplExposure.cpp).
  HRESULT STDMETHODCALLTYPE put_ExpoCallback(NotifyCallback callback, uint32_t context) override;
  HRESULT STDMETHODCALLTYPE put_ChromeCallback(NotifyCallback callback, uint32_t context) override;
  HRESULT STDMETHODCALLTYPE put_GrabNotifyCallback(GrabNotifyCallback callback,
                                                   uint32_t context) override;
  HRESULT STDMETHODCALLTYPE get_AutoExpoEnable(int32_t* enable) override;
  HRESULT STDMETHODCALLTYPE put_AutoExpoEnable(int32_t enable) override;
  HRESULT STDMETHODCALLTYPE get_AutoExpoTarget(uint16_t* target) override;
  HRESULT STDMETHODCALLTYPE put_AutoExpoTarget(uint16_t target) override;
  HRESULT STDMETHODCALLTYPE put_AeMaxTimeGain(uint32_t time, uint16_t gain) override;
  HRESULT STDMETHODCALLTYPE get_AeMaxTimeGain(uint32_t* time, uint16_t* gain) override;
  HRESULT STDMETHODCALLTYPE put_AeMinTimeGain(uint32_t time, uint16_t gain) override;
  HRESULT STDMETHODCALLTYPE get_AeMinTimeGain(uint32_t* time, uint16_t* gain) override;
  HRESULT STDMETHODCALLTYPE get_ExpoTime(uint32_t* microseconds) override;
  HRESULT STDMETHODCALLTYPE put_ExpoTime(uint32_t microseconds) override;
  HRESULT STDMETHODCALLTYPE get_ExpoGain(uint16_t* gain) override;
  HRESULT STDMETHODCALLTYPE put_ExpoGain(uint16_t gain) override;
  HRESULT STDMETHODCALLTYPE get_RealExpoTime(uint32_t* microseconds) override;
  HRESULT STDMETHODCALLTYPE put_ModeExpoTime(BOOL trigger, uint32_t microseconds) override;
  HRESULT STDMETHODCALLTYPE get_ModeExpoTime(BOOL trigger, uint32_t* microseconds) override;
  HRESULT STDMETHODCALLTYPE put_FrameRate(uint32_t level) override;
  HRESULT STDMETHODCALLTYPE get_FrameRate(uint16_t* level) override;
  HRESULT STDMETHODCALLTYPE put_Skip(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Skip(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_LightFrequency(int32_t value) override;
  HRESULT STDMETHODCALLTYPE get_LightFrequency(int32_t* value) override;
  HRESULT STDMETHODCALLTYPE put_AERect(const RECT* rect) override;
  HRESULT STDMETHODCALLTYPE put_AWBRect(const RECT* rect) override;
  HRESULT STDMETHODCALLTYPE put_ABBRect(const RECT* rect) override;
  HRESULT STDMETHODCALLTYPE put_AllRect(const RECT* rect) override;
  HRESULT STDMETHODCALLTYPE get_AERect(RECT* rect) override;
  HRESULT STDMETHODCALLTYPE get_AWBRect(RECT* rect) override;
  HRESULT STDMETHODCALLTYPE get_ABBRect(RECT* rect) override;
  HRESULT STDMETHODCALLTYPE get_AllRect(RECT* rect) override;
  HRESULT STDMETHODCALLTYPE put_AERectShow(BOOL show) override;
  HRESULT STDMETHODCALLTYPE get_AERectShow(BOOL* show) override;
  // Options (BaseImplOptions.cpp, rows in OptionTable.cpp) and their thin
  // forms.
  HRESULT STDMETHODCALLTYPE put_Option(uint32_t id, int32_t value) override;
  HRESULT STDMETHODCALLTYPE get_Option(uint32_t id, int32_t* value) override;
  HRESULT STDMETHODCALLTYPE put_HighBitDepth(BOOL on) override;
  HRESULT STDMETHODCALLTYPE get_PixelFormat(uint32_t* code) override;
  HRESULT STDMETHODCALLTYPE put_PixelFormat(uint32_t code) override;
  HRESULT STDMETHODCALLTYPE get_FfcStatus(int32_t* status) override;
  HRESULT STDMETHODCALLTYPE put_FfcStatus(int32_t status) override;
  HRESULT STDMETHODCALLTYPE get_DfcStatus(int32_t* status) override;
  HRESULT STDMETHODCALLTYPE put_DfcStatus(int32_t status) override;
  HRESULT STDMETHODCALLTYPE put_RealTime(int32_t mode) override;
  HRESULT PutFilterWheelOption(uint32_t id, int32_t value);
  HRESULT GetFilterWheelOption(uint32_t id, int32_t* value);
  // CheckWrongThread, then under the control mutex: a started camera's
  // threads and front buffers go, change runs, resume and start_step follow
  // (the device keeps streaming). change's result, or start_step's failure.
  HRESULT RestartAround(OptionApply change, OptionResume resume, uint32_t id, int32_t value);
  // The control mutex, locked unless the caller is one of the camera's
  // threads (those never take it).
  std::unique_lock<std::recursive_mutex> ControlLock();
  // The DDR real-time flag from the real-time mode, DDR_DEPTH and the
  // stream's mode (models with frame memory only).
  void ApplyDdrMode();
  PlContextBase* Context() const;

  // Serialises the host threads' start, stop and restarts (options,
  // put_Roi) of this camera. The outermost lock: taken before any other,
  // never by the camera's own threads. Recursive, as start's failure path
  // stops and a restart's change may start nested operations.
  std::recursive_mutex controlMutex;
  // Colour, balance, tone and levels (BaseImplColour.cpp).
  HRESULT STDMETHODCALLTYPE put_WhiteBalanceGain(const int32_t* gains) override;
  HRESULT STDMETHODCALLTYPE get_WhiteBalanceGain(int32_t* gains) override;
  HRESULT STDMETHODCALLTYPE put_WhiteBalanceTempTint(int32_t temperature, int32_t tint) override;
  HRESULT STDMETHODCALLTYPE get_WhiteBalanceTempTint(int32_t* temperature, int32_t* tint) override;
  HRESULT STDMETHODCALLTYPE put_WBGainDefault(const uint16_t* gains) override;
  HRESULT STDMETHODCALLTYPE put_BlackBalance(const uint16_t* offsets) override;
  HRESULT STDMETHODCALLTYPE get_BlackBalance(uint16_t* offsets) override;
  HRESULT STDMETHODCALLTYPE AwbInit(WbGainCallback callback, uint32_t context) override;
  HRESULT STDMETHODCALLTYPE AwbOnce(TempTintCallback callback, uint32_t context) override;
  HRESULT STDMETHODCALLTYPE AbbOnce(BlackBalanceCallback callback, uint32_t context) override;
  HRESULT STDMETHODCALLTYPE put_Hue(int32_t hue) override;
  HRESULT STDMETHODCALLTYPE get_Hue(int32_t* hue) override;
  HRESULT STDMETHODCALLTYPE put_Saturation(int32_t saturation) override;
  HRESULT STDMETHODCALLTYPE get_Saturation(int32_t* saturation) override;
  HRESULT STDMETHODCALLTYPE put_Brightness(int32_t brightness) override;
  HRESULT STDMETHODCALLTYPE get_Brightness(int32_t* brightness) override;
  HRESULT STDMETHODCALLTYPE get_Contrast(int32_t* contrast) override;
  HRESULT STDMETHODCALLTYPE put_Contrast(int32_t contrast) override;
  HRESULT STDMETHODCALLTYPE get_Gamma(int32_t* gamma) override;
  HRESULT STDMETHODCALLTYPE put_Gamma(int32_t gamma) override;
  HRESULT STDMETHODCALLTYPE get_Chrome(BOOL* grey) override;
  HRESULT STDMETHODCALLTYPE put_Chrome(BOOL grey) override;
  HRESULT STDMETHODCALLTYPE get_MirrorVertical(BOOL* on) override;
  HRESULT STDMETHODCALLTYPE put_MirrorVertical(BOOL on) override;
  HRESULT STDMETHODCALLTYPE get_MirrorHorizontal(BOOL* on) override;
  HRESULT STDMETHODCALLTYPE put_MirrorHorizontal(BOOL on) override;
  HRESULT STDMETHODCALLTYPE put_Negative(BOOL on) override;
  HRESULT STDMETHODCALLTYPE get_Negative(BOOL* on) override;
  HRESULT STDMETHODCALLTYPE put_VignetEnable(BOOL on) override;
  HRESULT STDMETHODCALLTYPE get_VignetEnable(BOOL* on) override;
  HRESULT STDMETHODCALLTYPE put_VignetStrength(double amount) override;
  HRESULT STDMETHODCALLTYPE get_VignetStrength(double* amount) override;
  HRESULT STDMETHODCALLTYPE put_VignetInnerRadius(double midpoint) override;
  HRESULT STDMETHODCALLTYPE get_VignetInnerRadius(double* midpoint) override;
  HRESULT STDMETHODCALLTYPE put_VignetStrengthInt(int32_t value) override;
  HRESULT STDMETHODCALLTYPE get_VignetStrengthInt(int32_t* value) override;
  HRESULT STDMETHODCALLTYPE put_VignetInnerRadiusInt(int32_t percent) override;
  HRESULT STDMETHODCALLTYPE get_VignetInnerRadiusInt(int32_t* percent) override;
  HRESULT STDMETHODCALLTYPE put_ProcessFlag(uint32_t flags) override;
  HRESULT STDMETHODCALLTYPE get_ProcessFlag(uint32_t* flags) override;
  // The tables stay the caller's and must outlive their use.
  HRESULT STDMETHODCALLTYPE put_Lut(const uint8_t* lut8, const uint16_t* lut16) override;
  HRESULT STDMETHODCALLTYPE put_Curve(const uint8_t* curve8, const uint16_t* curve16) override;
  HRESULT STDMETHODCALLTYPE put_ColorMatrix(const double* matrix) override;
  HRESULT STDMETHODCALLTYPE RequestHistogram(HistogramCallback callback, uint32_t context) override;
  HRESULT STDMETHODCALLTYPE RequestHistogramEx(HistogramCallback callback, uint32_t context,
                                               uint32_t mode) override;
  HRESULT STDMETHODCALLTYPE LevelRangeAuto() override;
  HRESULT STDMETHODCALLTYPE put_LevelRange(const uint16_t* low, const uint16_t* high) override;
  HRESULT STDMETHODCALLTYPE get_LevelRange(uint16_t* low, uint16_t* high) override;
  HRESULT STDMETHODCALLTYPE put_LevelRangeV2(uint16_t mode, const RECT* roi, const uint16_t* low,
                                             const uint16_t* high) override;
  HRESULT STDMETHODCALLTYPE get_LevelRangeV2(uint16_t* mode, RECT* roi, uint16_t* low,
                                             uint16_t* high) override;
  bool Mono() const;
  bool TempTintMode() const;
  // Vignetting amount and midpoint clamped into the context, with new
  // tables while vignetting is on.
  HRESULT PutVignet(double amount, double midpoint);

  // Pin threads inside PullFrontFrame; stop_step waits for none.
  std::atomic<int32_t> frontUsers{0};

  // Guards (TransportGuard.cpp). ReopenTransport opens a transport a stop
  // closed and answers hrUsb; CheckWrongThread answers RPC_E_WRONG_THREAD
  // on one of this camera's threads.
  HRESULT ReopenTransport();
  HRESULT CheckWrongThread() const;

  // Members shared by the camera core, in declaration order.
  const ResolutionEntry* const resolutions;  // not owned
  std::unique_ptr<Implcfg> settings;
  CUsb* model = nullptr;          // set by the factory
  PLHlperBase* helper = nullptr;  // set by the factory
  void* ioObject = nullptr;       // no model provides these two
  void* filterWheel = nullptr;
  uint8_t started = 0;
  std::atomic<uint8_t> callbackThreadRun{0};
  std::atomic<uint8_t> eventThreadRun{0};
  // Set while a start's thread_callback takes the event codes, from before
  // its creation until it is joined.
  std::atomic<bool> callbackQueueOn{false};
  std::atomic<int32_t> pauseState{2};  // 2 running, 1 paused, 0 resume requested
  std::atomic<int32_t> noFrameReload{1};  // 0: the grab thread takes the option over
  std::atomic<int32_t> triggerBudget{0};
  uint8_t noFrameTimeoutActive = 0;
  uint8_t optNoFrameTimeout = 0;
  uint8_t optCallbackThread = 0;
  uint8_t optEventHardware = 0;
  uint8_t optDumpCfg = 1;
  uint8_t optHistogram = 0;
  int32_t optDdrDepth = 0;
  int32_t realTime;
  std::atomic<int32_t> errorWord{1};  // the negative frame result that stopped the camera
  uint32_t previewIndex;
  uint32_t stillIndex = 0;
  EventHandle stopEvent;              // manual-reset
  std::atomic<int32_t> grabState{0};  // 3 running, 1 park requested, 2 parked, 0 ended
  EventHandle interruptGrabEvent;     // manual-reset
  // 3 running, 1 park requested (interrupt_fill), 2 parked, 0 end; changed
  // under backMutex where a waiting fill thread must see it.
  std::atomic<int32_t> fillState{0};
  // Guards freeQueue, readyPreview, readyStill and spareStill; a fill
  // thread waiting for a free record waits on backCondition, which every
  // return of a record signals. Held for one queue operation only.
  std::condition_variable backCondition;
  std::mutex backMutex;
  uint32_t window = 0;
  uint32_t windowMessage = 0;
  // Grab, fill, hardware-event and callback threads.
  uint32_t threadIds[4] = {};
  HANDLE threadHandles[4] = {};
  int32_t threadPriority = 1;
  int32_t backendCount;
  EventHandle triggerEvent;  // auto-reset; only without hardware trigger
  uint8_t* singleDataBuffer = nullptr;
  std::deque<SnapRequest> snapQueue NEBRYX_GUARDED_BY(snapMutex);
  // Guards snapQueue; held to append or take one request.
  std::mutex snapMutex;
  std::atomic<uint8_t> snapPending{0};  // set by Snap, cleared by the fill thread
  uint16_t lastFocusPosition = 0;
  int16_t temperatureCache = 1001;  // none
  uint32_t temperatureTick = 0;
  DWORD(WINAPI* tickCount)() = GetTickCount;  // the temperature cache's clock
  // Makes the camera's threads (a test may fail it).
  HANDLE(WINAPI* createThread)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID,
                               DWORD, LPDWORD) = CreateThread;
  // Grab statistics: written by the grab thread only, read elsewhere as
  // relaxed atomics.
  std::atomic<uint32_t> statOk{0};
  std::atomic<uint32_t> statRetry{0};
  std::atomic<uint32_t> statErr{0};
  std::atomic<uint32_t> statSeqGap{0};
  uint32_t lastSequence = 0xFFFFFFFF;
  DataCallback1 dataCallback1 = nullptr;
  DataCallback2 dataCallback2 = nullptr;
  DataCallback3 dataCallback3 = nullptr;
  DataCallback4 dataCallback4 = nullptr;
  BufferCallback bufferCallback = nullptr;
  uint32_t dataContext = 0;
  RawDataCallback rawDataCallback = nullptr;
  uint32_t rawDataContext = 0;
  std::deque<uint8_t*> spareStill NEBRYX_GUARDED_BY(backMutex);
  // The back buffers of this start and the spare still buffers of this
  // stream: a buffer given back that is in neither was made for an earlier
  // start and is freed.
  std::vector<uint8_t*> poolBuffers NEBRYX_GUARDED_BY(backMutex);
  std::vector<uint8_t*> spareBuffers NEBRYX_GUARDED_BY(backMutex);
  // Ends a still read of pullaxstill: set by stopThread and, through a
  // registered wait, by the caller's event (manual-reset).
  EventHandle stillCancelEvent;
  std::deque<BackendBuffer> readyStill NEBRYX_GUARDED_BY(backMutex);
  std::deque<BackendBuffer> freeQueue NEBRYX_GUARDED_BY(backMutex);
  std::deque<BackendBuffer> readyPreview NEBRYX_GUARDED_BY(backMutex);
  void (*eventWrapper)(uint32_t code, BaseImpl* self) = nullptr;
  BaseImpl* eventWrapperContext = nullptr;
  EventCallback eventCallback = nullptr;
  uint32_t eventContext = 0;
  NotifyCallback exposureCallback = nullptr;
  uint32_t exposureContext = 0;
  TempTintCallback tempTintCallback = nullptr;
  uint32_t tempTintContext = 0;
  NotifyCallback chromeCallback = nullptr;
  uint32_t chromeContext = 0;
  WbGainCallback wbGainCallback = nullptr;
  uint32_t wbGainContext = 0;
  BlackBalanceCallback blackBalanceCallback = nullptr;
  uint32_t blackBalanceContext = 0;
  GrabNotifyCallback grabNotifyCallback = nullptr;
  uint32_t grabNotifyContext = 0;
  std::atomic<int32_t> grabFailure{0};  // 0 none, 1 no-frame time-out, 2 error, 3 link lost
  uint32_t noFrameStartTick = 0;
  std::deque<int32_t> eventCodes NEBRYX_GUARDED_BY(eventCodeMutex);
  // Guards eventCodes; held to append or take one code, never while the
  // application's callback runs.
  std::mutex eventCodeMutex;
  EventHandle callbackWakeEvent;  // made by the first start that runs thread_callback

  const ModelDescriptor* const descriptor;
  const uint32_t frameBufferSize;

 protected:
  // Steps of the pulls; GiveBackRecord with the back mutex held.
  HRESULT PullReady(std::deque<BackendBuffer>& queue, bool still, void* buffer, uint32_t bits,
                    int32_t pitch, FrameInfoEx* info);
  HRESULT CopyRecord(const BackendBuffer& record, bool raw, uint32_t format, uint32_t bits,
                     int32_t pitch, uint8_t* out, FrameInfoEx* info);
  void GiveBackRecord(BackendBuffer& record);
  void TakeReady(std::deque<BackendBuffer>& queue, BackendBuffer* out);

  // Steps of start and stop.
  bool CheckStopThread(const char* name);
  void InstallEventWrapper(EventCallback event, uint32_t eventContext, HWND window,
                           uint32_t message);
  void AllocBackBuffers();
  void WireHelperCallbacks();
  int32_t StartDevice();
  void StartRoi(bool roiRestart);
  void SaveSizes();
  void FreeStreamBuffers();
  uint32_t OutputBits() const;
  uint64_t BackBufferBytes() const;
  uint64_t SpareStillBytes() const;
  BITMAPINFOHEADER StillHeader(const ResolutionEntry& resolution) const;
  uint64_t FrontImageBytes(uint32_t width, uint32_t height) const;

  // Steps of the fill thread and the delivery.
  void FillLoop();
  bool ParkedRound();
  FrontBufferNode* TakeNextFilled();
  void TakeSnap(FillSnap& snap);
  void PutBackSnap(FillSnap& snap);
  void FillPull(FrontBufferNode* node, FillSnap& snap);
  bool FillCallback(FrontBufferNode* node, FillSnap& snap);
  void ReportStreamEnd();
  void HandOver(void* target, const BITMAPINFOHEADER& header, const FrameInfoEx& info,
                const BackendBuffer& record, uint8_t pixelFormat, uint32_t fourCc, bool still,
                void* rawCopy, void* extra);

  // Steps of the grab thread.
  bool TriggerMode() const;
  void GrabLoop();
  void CountSequence(const FrameInfoEx& info);
  int32_t NoFrame(uint32_t now);
  int32_t CountError(int32_t r);
  HRESULT ReadTemperature(int16_t* tenths);
  uint32_t ReadSt4State();
  bool AnyCameraThread() const;
  void WaitLiveRoi();

  // Called by the model factory only; takes the settings store over.
  BaseImpl(uint32_t frameBufferSize, uint32_t initialPreviewIndex,
           const ModelDescriptor* descriptor, Implcfg* settings,
           const ResolutionEntry* resolutions);
  ~BaseImpl();

 public:
  // Slots whose operations are not built yet.
  // IQuillon
  HRESULT STDMETHODCALLTYPE get_Temperature(int16_t* tenths) override;
  HRESULT STDMETHODCALLTYPE put_Temperature(int16_t tenths) override;
  HRESULT STDMETHODCALLTYPE get_Fan(int16_t* level) override;
  HRESULT STDMETHODCALLTYPE put_Fan(uint32_t level) override;
  HRESULT STDMETHODCALLTYPE get_TEC(BOOL* on) override;
  HRESULT STDMETHODCALLTYPE put_TEC(BOOL on) override;
  HRESULT STDMETHODCALLTYPE get_TECTarget(int32_t* tenths) override;
  HRESULT STDMETHODCALLTYPE put_TECTarget(int32_t tenths) override;
  uint32_t STDMETHODCALLTYPE get_FrameRetryLimit() override;
  HRESULT STDMETHODCALLTYPE get_FanMaxSpeed() override;
  HRESULT STDMETHODCALLTYPE FfcCapture() override;
  HRESULT STDMETHODCALLTYPE IoControl(uint32_t line, uint32_t type, int32_t value,
                                      int32_t* result) override;
  HRESULT STDMETHODCALLTYPE DfcCapture() override;
  int32_t STDMETHODCALLTYPE Flush() override;
  HRESULT STDMETHODCALLTYPE WriteRegister(uint32_t high, uint32_t low, uint16_t value) override;
  HRESULT STDMETHODCALLTYPE ReadEEPROM(uint32_t address, uint8_t* buffer, uint32_t length) override;
  HRESULT STDMETHODCALLTYPE WriteEEPROM(uint32_t address, const uint8_t* buffer,
                                        uint32_t length) override;
  HRESULT STDMETHODCALLTYPE ReadIoData(void* buffer, uint32_t length) override;
  HRESULT STDMETHODCALLTYPE WriteIoData(const void* buffer, uint32_t length) override;
  HRESULT STDMETHODCALLTYPE DfcExport(const wchar_t* path) override;
  HRESULT STDMETHODCALLTYPE DfcImport(const wchar_t* path) override;
  HRESULT STDMETHODCALLTYPE FfcExport(const wchar_t* path) override;
  HRESULT STDMETHODCALLTYPE FfcImport(const wchar_t* path) override;
  HRESULT STDMETHODCALLTYPE ReadPipe(uint32_t pipe, void* buffer, uint32_t length) override;
  HRESULT STDMETHODCALLTYPE WritePipe(uint32_t pipe, const void* buffer, uint32_t length) override;
  HRESULT STDMETHODCALLTYPE FeedPipe(uint32_t pipe) override;
  HRESULT STDMETHODCALLTYPE get_FocusInfo(void* record) override;
  // IQuillonStillImage
  // IQuillonSerialNumber
  HRESULT STDMETHODCALLTYPE get_SerialNumber(char* buffer) override;
  HRESULT STDMETHODCALLTYPE get_ModelName(char* buffer) override;
  // IQuillonInternal
  // IQuillonProcessFlag
  // IQuillonPreset (BaseImplPresets.cpp)
  int32_t STDMETHODCALLTYPE get_PresetCount() override;
  HRESULT STDMETHODCALLTYPE get_PresetIdentity(wchar_t* buffer) override;
  HRESULT STDMETHODCALLTYPE get_Preset(uint32_t index, void* record) override;
  int32_t STDMETHODCALLTYPE SavePreset(const wchar_t* name) override;
  int32_t STDMETHODCALLTYPE LoadPreset(int32_t index) override;
  int32_t STDMETHODCALLTYPE OverwritePreset(uint32_t index) override;
  int32_t STDMETHODCALLTYPE ImportPresets(const void* records, uint32_t count) override;
  // IQuillonInternalInternal
  HRESULT STDMETHODCALLTYPE EnableNotify(int32_t code) override;
  HRESULT STDMETHODCALLTYPE DisableNotify(int32_t code) override;
  HRESULT STDMETHODCALLTYPE Notify(int32_t code) override;
  // IQuillonVersion
  HRESULT STDMETHODCALLTYPE get_FwVersion(char* buffer) override;
  HRESULT STDMETHODCALLTYPE get_HwVersion(char* buffer) override;
  HRESULT STDMETHODCALLTYPE get_ProductionDate(char* buffer) override;
  HRESULT STDMETHODCALLTYPE get_FpgaVersion(char* buffer) override;
  HRESULT STDMETHODCALLTYPE get_Revision(uint16_t* revision) override;
  // IQuillonST4
  HRESULT STDMETHODCALLTYPE PlusGuide(uint32_t direction, uint32_t milliseconds) override;
  HRESULT STDMETHODCALLTYPE PlusGuideState() override;
  // QuillonImplBase
  HRESULT STDMETHODCALLTYPE Snap(uint32_t index, uint32_t count, uint32_t callerValue) override;
  HRESULT STDMETHODCALLTYPE trigger(uint16_t count) override;
  HRESULT STDMETHODCALLTYPE pullaxstill(void* buffer, uint32_t length, HANDLE event) override;
  HRESULT STDMETHODCALLTYPE Unsupported151(uint32_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unsupported152(uint32_t, uint32_t) override { return E_NOTIMPL; }
  // 156-158 (FrameDelivery.cpp).
  HRESULT STDMETHODCALLTYPE put_RawDataCallback(RawDataCallback callback,
                                                uint32_t context) override;
  HRESULT STDMETHODCALLTYPE put_PipelineCallback(PlFrameHook hook, void* context) override;
  HRESULT STDMETHODCALLTYPE put_DemosaicCallback(PlDemosaicHook hook, void* context) override;
  HRESULT STDMETHODCALLTYPE ST4Guide(uint32_t direction, uint32_t milliseconds) override;
  uint32_t STDMETHODCALLTYPE ST4GuideState() override;
  HRESULT STDMETHODCALLTYPE get_ModelConstants(uint32_t* a, uint32_t* b, uint32_t* c) override;
  HRESULT STDMETHODCALLTYPE VenReq31(const void* buffer, uint32_t length, uint16_t index) override;
  HRESULT STDMETHODCALLTYPE VenReq34() override;
  HRESULT STDMETHODCALLTYPE VenReq35(uint8_t value) override;
  HRESULT STDMETHODCALLTYPE VenReq30() override;
  uint32_t STDMETHODCALLTYPE VenReq32(void* buffer, uint32_t length, uint16_t index) override;
  HRESULT STDMETHODCALLTYPE VenReq33(uint8_t value) override;
  HRESULT STDMETHODCALLTYPE VenReqRaw(uint32_t scramble, uint8_t request, uint8_t direction,
                                      uint16_t wIndex, uint16_t wValue, void* buffer,
                                      uint32_t length, uint32_t* transferred) override;
  HRESULT STDMETHODCALLTYPE VenReqFE() override;
  uint32_t STDMETHODCALLTYPE QueryTransportFeatureA() override;
  uint32_t STDMETHODCALLTYPE QueryTransportFeatureB() override;
  HRESULT STDMETHODCALLTYPE get_VidPid(uint16_t* vid, uint16_t* pid) override;
  HRESULT STDMETHODCALLTYPE put_Name(const char* text) override;
  HRESULT STDMETHODCALLTYPE get_Name(char* buffer) override;
  HRESULT STDMETHODCALLTYPE DumpCfg(const char* fileName) override;
  // QuillonImplCallback
  // Each raises its event, then calls the caller's notification of the
  // step when one is set (CameraEvents.cpp).
  void STDMETHODCALLTYPE FireExposure() override;
  void STDMETHODCALLTYPE FireTempTint(int32_t temperature, int32_t tint) override;
  void STDMETHODCALLTYPE FireWhiteBalanceGain(const int32_t* gains) override;
  void STDMETHODCALLTYPE FireChrome() override;
  void STDMETHODCALLTYPE FireBlackBalance(const uint16_t* offsets) override;
  void STDMETHODCALLTYPE FireFfc() override;
  void STDMETHODCALLTYPE FireDfc() override;
};
