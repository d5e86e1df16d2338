// The pipeline context: one record per open camera. Both kinds share the
// leading fields of PlContextBase, so a stage that only touches those works
// on either kind; they differ in their table sizes and sample width.
//
// Threads: the frame thread runs the frame runs; up to three workers run the
// stripe stages of colour video frames (PlWorkers.h); host threads call the
// setters. The request bytes and histogramMode are written by host threads
// without a lock, so they are atomics; running is read by the workers after
// every wake-up.
//
// Locks: aeMutex, histogramMutex, ffcMutex, dfcMutex and vignetMutex
// (below). None of them is held while another is taken or while a callback
// runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <vector>

#include "kernels/DemosaicAhd.h"
#include "pipeline/PlBuffer.h"
#include "pipeline/PlCallbacks.h"
#include "pipeline/PlCodes.h"
#include "pipeline/PlParams.h"
#include "platform/ThreadAnnotations.h"

class PlSettingsStore;
struct PlStageEvent;

constexpr uint32_t PL_MAX_WORKERS = 3;

struct PlWorkerArg {
  void* context;  // the context of the worker's kind
  int32_t index;
};

// Cleared whole by PL_Stop.
struct PlWorkerBlock {
  std::atomic<uint8_t> running;
  uint8_t* stripeStart[PL_MAX_WORKERS];  // first row of each stripe (not owned)
  int32_t stripeRows[PL_MAX_WORKERS];
  uint8_t stripeMono;
  uint32_t workerCount;
  PlWorkerArg workerArg[PL_MAX_WORKERS];
  void* workerThread[PL_MAX_WORKERS];  // thread handles
  void* workerStart[PL_MAX_WORKERS];   // auto-reset events
  void* workerDone[PL_MAX_WORKERS];

  void Clear() {
    running = 0;
    for (uint32_t i = 0; i < PL_MAX_WORKERS; ++i) {
      stripeStart[i] = nullptr;
      stripeRows[i] = 0;
      workerArg[i] = {};
      workerThread[i] = nullptr;
      workerStart[i] = nullptr;
      workerDone[i] = nullptr;
    }
    stripeMono = 0;
    workerCount = 0;
  }
};

// Count arrays of one thread: luma, red, green, blue.
using PlHistogramCounts = int32_t[4][256];

// A hot pixel found in a dark frame.
struct PlHotPixel {
  uint16_t x;
  uint16_t y;
};

// The sharpening's work buffers, 256-byte aligned, made at the first
// sharpened frame for the largest frame and kept (frame thread only).
struct PlUsmScratch {
  PlBuffer<uint8_t> copy;  // the image before sharpening
  PlBuffer<uint8_t> blur;
  PlBuffer<uint8_t> intermediate;  // the own blur's first pass
  size_t bytes;                    // of each of the three
  // The image library's filter and what it was prepared for; spec is null
  // when it could not be.
  PlBuffer<uint8_t> spec;
  PlBuffer<uint8_t> work;
  int32_t radius, width, height;
  uint32_t channels, bits;
  // Library path of 4-sample pixels: the image in 3 samples and its blur.
  PlBuffer<uint8_t> three[2];
  size_t threeBytes;
};

// Slot of the frame thread's own counts behind the workers' slots.
constexpr uint32_t PL_FRAME_THREAD_SLOT = PL_MAX_WORKERS;

struct PlContextBase {
  PlParams params;
  PlWorkerBlock workers;
  PlCallbacks callbacks;
  uint8_t depth;  // 8, or maxDepth in the high-depth kind
  uint8_t maxDepth;
  uint8_t pixelFormat;
  uint8_t formatSupported[PixelFormatCount];

  uint8_t usb3;
  uint8_t hasIsp;
  uint8_t ispHasAbb;
  uint8_t ispNoGamma;
  uint8_t colour;
  uint8_t hasToneMapping;
  uint8_t allowWorkers;
  uint8_t upsideDown;
  uint8_t colorBgr;
  uint8_t hasCg;
  uint8_t aePercentMode;
  uint8_t ispLevelRange;  // the camera applies the level range
  uint8_t hasLowNoise;
  uint8_t lowNoiseDefault;
  uint8_t expoTimePerResolution;
  uint8_t matrixActive;
  std::atomic<uint8_t> awbRequest;
  std::atomic<uint8_t> abbRequest;
  uint8_t aeRectShow;
  uint8_t wbLutOn;
  uint8_t histogramThisFrame;
  uint8_t ffcOn;
  uint8_t ffcCapturing;
  uint8_t ffcReady;
  uint8_t dfcOn;
  uint8_t dfcCapturing;
  uint8_t dfcReady;
  uint8_t useIpp;
  uint8_t useSimd;
  uint8_t cgDefault;
  uint8_t aePolicyDefault;

  int32_t bayerIndex;
  uint8_t bayerChannel[16];  // entry 4 * index + 2 * (x & 1) + (y & 1)
  uint32_t outputFormat;
  uint8_t outBytesPerPixel;
  PlSettingsStore* settings;  // not owned
  uint32_t resolutionIndex;
  int32_t outWidth;
  int32_t outHeight;
  int32_t width;
  int32_t height;
  int32_t maxWidth;
  int32_t maxHeight;
  const uint8_t* userCurve8;  // not owned
  const uint16_t* userCurve16;
  double colorMatrix[9];
  const PlRect* frameRoi;  // of the frame being processed (not owned)
  uint32_t frameBinning;
  int32_t usmRadius;
  int32_t usmThreshold;
  int32_t aeRectPx[4];
  int32_t awbRectPx[4];
  int32_t abbRectPx[4];
  uint32_t aeRectBlink;
  int32_t wbGain[3];
  int32_t baseGain[3];

  uint16_t appliedGain;
  uint16_t gainMin;
  uint16_t gainMax;
  uint16_t gainDefault;
  uint16_t aeGainMin;
  uint16_t aeGainMax;
  uint32_t timeMin;
  uint32_t timeMax;
  uint32_t timeDefault;
  uint32_t aeTimeMin;
  uint32_t aeTimeMax;
  uint32_t appliedExpoTime;

  uint32_t aeMismatchCount NEBRYX_GUARDED_BY(*aeMutex);
  int32_t aeStatus NEBRYX_GUARDED_BY(*aeMutex);
  int32_t aeRefBri[4];
  int32_t aeRefExpoTime[4];
  int32_t aeRefGain[4];
  int32_t aeLastBri;

  // The auto-exposure state (aeStatus, aeMismatchCount) between the frame
  // thread's exposure step and the host's setters; the parameter block is
  // replaced under it. Created with the context, freed with it.
  std::unique_ptr<std::mutex> aeMutex;
  // Held while the per-thread counts are merged into histogram; the frame
  // thread that merges hands histogram to OnHistogram after releasing it.
  std::unique_ptr<std::mutex> histogramMutex;
  // The flat-field capture state and sum (ffcSum, ffcSumCount, ffcCount)
  // between the frame thread and the host's calibration calls; OnFfcDone
  // runs after it is released.
  std::unique_ptr<std::mutex> ffcMutex;
  // The same for the dark field (dfcSum, dfcSumCount, dfcCount; OnDfcDone).
  std::unique_ptr<std::mutex> dfcMutex;

  // Bit 0: once (cleared by the next video run); 3: continuous.
  std::atomic<uint32_t> histogramMode;

  PlHistogramHook onHistogram;
  void* onHistogramContext;
  PlFrameHook onFrameHook;
  void* onFrameHookContext;
  PlDemosaicHook onDemosaicHook;
  void* onDemosaicHookContext;

  // Flat-field and dark-field sums: u32 per sample, with the element
  // count they were allocated with.
  PlBuffer<uint32_t> ffcSum NEBRYX_GUARDED_BY(*ffcMutex);
  size_t ffcSumCount NEBRYX_GUARDED_BY(*ffcMutex);
  PlBuffer<uint32_t> dfcSum NEBRYX_GUARDED_BY(*dfcMutex);
  size_t dfcSumCount NEBRYX_GUARDED_BY(*dfcMutex);

  PlBuffer<uint8_t> finalBuffer;  // rotation work buffer, made at the first 90/270 rotation
  size_t finalBufferBytes;
  // The video vignetting tables: replaced as a pair under vignetMutex held
  // exclusively (PL_ReplaceVignetTables); the runs and the stripe workers
  // hold it shared while they read them.
  PlBuffer<int32_t> vignetDistance NEBRYX_GUARDED_BY(*vignetMutex);  // width x height
  PlBuffer<double> vignetGain NEBRYX_GUARDED_BY(*vignetMutex);
  std::unique_ptr<std::shared_mutex> vignetMutex;

  uint8_t ffcFrames;
  uint8_t ffcCount NEBRYX_GUARDED_BY(*ffcMutex);
  uint8_t dfcFrames;
  uint8_t dfcCount NEBRYX_GUARDED_BY(*dfcMutex);
  // Frame size of the capture in progress: a frame of another size starts
  // the sum again.
  int32_t ffcSumWidth NEBRYX_GUARDED_BY(*ffcMutex);
  int32_t ffcSumHeight NEBRYX_GUARDED_BY(*ffcMutex);
  int32_t dfcSumWidth NEBRYX_GUARDED_BY(*dfcMutex);
  int32_t dfcSumHeight NEBRYX_GUARDED_BY(*dfcMutex);

  // Calibration data, written under its mutex and read by the runs without
  // it. Each buffer holds width x height values, is made once and rewritten
  // in place, so a frame never reads a freed block; the frame size they
  // belong to is kept beside them and frames of another size are left alone.
  PlBuffer<uint32_t> ffcGain;        // gains of raw frames, 4096 = 1
  PlBuffer<uint32_t> ffcGainRgb[3];  // red, green, blue planes of RGB frames
  int32_t ffcGainWidth;
  int32_t ffcGainHeight;
  PlBuffer<uint8_t> darkFrameRgb[3];  // red, green, blue planes of RGB frames
  int32_t darkWidth;                  // of darkFrame or darkFrameRgb
  int32_t darkHeight;
  // Hot pixels of dark frames of hotPixelWidth x hotPixelHeight; a capture
  // of another size starts the list again.
  std::vector<PlHotPixel> hotPixels;
  int32_t hotPixelWidth;
  int32_t hotPixelHeight;

  float histogram[4][256];  // luma, red, green, blue, normalised
  // Each thread's counts on cache lines of their own.
  alignas(64) PlHistogramCounts histogramCounts[PL_MAX_WORKERS + 1];
  // The frame hook's counts (2^depth, or 3 x 2^depth for colour), made at
  // the first hooked frame; the frame thread's only.
  PlBuffer<uint32_t> frameHookCounts;
  size_t frameHookCountCapacity;
  PlUsmScratch usm;

  int32_t yuvLumaTable[256];

  // Colour adjustment: the hue/saturation matrix and the combined
  // coefficients (16384 = 1), row-major, red row first.
  double hsMatrix[9];
  int32_t colorCoef[9];

  // Test seam: when set, every stage the runs call is reported here.
  void (*stageTrace)(const PlStageEvent& event, void* user);
  void* stageTraceUser;
};

// Tables indexed by sample value: 256 entries, or 65536 in the high-depth kind.
template <class SampleT, size_t Entries>
struct PlContextOf : PlContextBase {
  using Sample = SampleT;
  static constexpr size_t TableSize = Entries;

  const Sample* userLut;  // not owned
  PlBuffer<Sample> darkFrame;  // dark frame of raw frames (see ffcGain)
  PlBuffer<Sample> resizeBuffer;
  size_t resizeBufferBytes;
  // The library's 4-channel intermediate (made by PL_New) and its AHD work
  // buffer (made at the first library AHD frame).
  PlBuffer<uint8_t> ippScratch[2];
  kernels::AhdWork ahdWork;  // the own AHD kernels' work area

  uint8_t acesTable8[256];
  // The 8-bit kind's tone curve two samples a lookup: made by
  // PrepareToneCurve on the frame thread (at the first frame with a curve,
  // again when the curve changes) from the curve copied beside it.
  PlBuffer<uint16_t> tonePairs;
  uint8_t tonePairsCurve[256];
  // maxDepth-bit entries when maxDepth > 8, in either kind: an 8-bit
  // context of a deeper camera hands its ISP a maxDepth-bit curve.
  uint16_t acesTableHigh[65536];
  Sample wbLut[3][Entries];       // red, green, blue
  double lumaWeight[3][Entries];  // i * 0.299, i * 0.587, i * 0.114

  // Tables the builders rewrite in place, one final value per entry, so a
  // frame that reads them meanwhile never sees a freed or torn table. Every
  // entry is filled: those above the depth's maximum repeat the last one.
  Sample toneLut[Entries];
  Sample levelLutMono[Entries];
  Sample levelLut[3][Entries];  // first, second and third sample of a pixel
  // Products i * coefficient; 64 bits where 16-bit samples can overflow 32.
  using ColorTerm = std::conditional_t<(Entries > 256), int64_t, int32_t>;
  ColorTerm colorTable[9][Entries];
};

struct PlContext : PlContextOf<uint8_t, 256> {};
struct PlContext16 : PlContextOf<uint16_t, 65536> {};
