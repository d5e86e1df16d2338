// The stage order of every run kind and the conditions that switch stages
// on and off, read through the stage trace.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "PipelineFixture.h"
#include "core/ProcessFlags.h"
#include "pipeline/FrameGeometry.h"
#include "pipeline/Stages.h"

namespace {

using Stages = std::vector<std::string>;

// The common frame size of the traced runs; tests that need exact strides or rectangles use their
// own.
constexpr int32_t kW = 64;
constexpr int32_t kH = 32;

// Every condition of the raw, stripe and output stages switched on.
void AllOn(PlContextBase& c) {
  // Captures of two frames: this frame adds to the sums but makes neither
  // gains nor a dark frame, which would flatten or zero the frame the
  // balances measure.
  c.ffcCapturing = 1;
  c.ffcFrames = 2;
  // Applying needs both the switch and finished gains, so both are set although no gains were made
  // here. The dark field below works the same way.
  c.ffcOn = c.ffcReady = 1;
  c.dfcCapturing = 1;
  c.dfcFrames = 2;
  c.dfcOn = c.dfcReady = 1;
  c.abbRequest = 1;
  c.params.blackOffset[0] = 4;
  c.awbRequest = 1;
  c.wbLutOn = 1;
  // This flag lets the user LUT stage run.
  c.params.processFlags = PL_PROCESS_LINEAR;
  c.params.vignetEnable = 1;
  // Vignetting is skipped unless its tables exist, so they are created here in the sizes the
  // context's frame needs.
  c.vignetDistance = AllocPlBuffer<int32_t>(size_t(c.width) * c.height);
  c.vignetGain = AllocPlBuffer<double>(VignetGainCount(c.width, c.height));
  c.histogramMode = 1;
  SetIdleHistogramAndHook(c);
  // One level off its neutral value is enough to make the levels stage run.
  c.params.levelLow[1] = 10;
  c.params.contrast = 5;
  c.aeRectShow = 1;
}

// The tables map every sample to 0, which is enough here because only the stage names are
// compared. They hold one entry for each 8-bit or 16-bit sample value.
const uint8_t kUserLut8[256] = {};
const uint16_t kUserLut16[65536] = {};

// Names an entry point together with the context kind it is called on; the names ending in 16 run
// on a 16-bit context.
enum class Run { Video, Video16, Mono, Mono16, Bmp, Still, Still16 };

// One run and the stages it must give. create changes the block before the context is made and
// setup changes the finished context, because options such as the output size are fixed at
// creation while requests and switches are set later. Either may be null; without a ROI the whole
// frame is run.
struct TraceCase {
  const char* name;
  Run run;
  std::function<void(CreateBlock&)> create;
  std::function<void(PlContextBase&)> setup;
  Stages expected;
  const PlRect* roi = nullptr;
  uint8_t binning = 1;
};

// Builds a new context for the case, runs one frame through the chosen entry point and returns the
// recorded stages in order. As each call makes its own context, requests consumed by one case
// cannot leak into the next. Switches is global, though, so a caller that changes it has to
// restore it.
Stages RunAndTrace(const TraceCase& c) {
  CreateBlock cb(kW, kH);
  cb.info.hasToneMapping = 0;  // its stage needs a curve table
  cb.info.userLut8 = kUserLut8;
  cb.info.userLut16 = kUserLut16;
  const bool high = c.run == Run::Video16 || c.run == Run::Mono16 || c.run == Run::Still16;
  if (high) cb.formats[PixelFormatRaw12] = 1;
  if (c.run == Run::Mono || c.run == Run::Mono16) cb.info.colour = 0;
  // Comes after the defaults above, so a case can override any of them.
  if (c.create) c.create(cb);
  // Columns that differ, so a one-push balance measures unequal colours
  // and non-zero offsets, and the stages it enables follow.
  std::vector<uint16_t> frame(size_t(kW) * kH + 4096);
  // Both context kinds read this buffer. An 8-bit context sees each value as two samples, low byte
  // first: 100 gives 100 and 0, while 300 gives 44 and 1.
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = uint16_t(((i & 1) ? 300 : 100) + (i / kW % 4) * 10);
  // Eight bytes per pixel hold four 16-bit samples, the largest output pixel.
  std::vector<uint8_t> out(size_t(kW) * kH * 8);
  auto* out16 = reinterpret_cast<uint16_t*>(out.data());
  StageRecorder rec;
  auto go = [&](auto* ctx) {
    // Attached before the run, so the first stage is already recorded.
    rec.Attach(*ctx);
    ctx->params.processFlags = 0;  // no user LUT unless a case asks for it
    // Follows the clearing of the process flags, so AllOn can switch the user LUT back on.
    if (c.setup) c.setup(*ctx);
    auto* f =
        reinterpret_cast<typename std::remove_pointer_t<decltype(ctx)>::Sample*>(frame.data());
    switch (c.run) {
      case Run::Video:
      case Run::Video16:
        // The lambda is compiled for both context types although each case uses one; the overloads
        // differ in their number of arguments, so the unsuitable call must be discarded at compile
        // time.
        if constexpr (sizeof(*f) == 1)
          PL_ProcessVideo(ctx, f, out.data(), c.roi, c.binning, 0);
        else
          PL_ProcessVideo(ctx, f, out.data(), nullptr, c.roi, c.binning, 0);
        break;
      case Run::Mono:
      case Run::Mono16:
        PL_ProcessVideoMono(ctx, f, out.data(), nullptr, c.roi, c.binning);
        break;
      case Run::Bmp:
        // The RGB entry point is only called for 8-bit contexts. The image it works on is the
        // output buffer, and the sample buffer is its last argument.
        if constexpr (sizeof(*f) == 1) PL_ProcessVideoBmp(ctx, out.data(), c.roi, c.binning, f);
        break;
      case Run::Still:
      case Run::Still16:
        EXPECT_TRUE(PL_ProcessStill(ctx, f, out.data(), 24, ctx->outWidth, ctx->outHeight, kW, kH));
        break;
    }
  };
  (void)out16;
  if (high) {
    Context16Ptr ctx(PL_New16(cb.info));
    // EXPECT with a separate null check instead of ASSERT, because ASSERT cannot leave a function
    // that returns a value.
    EXPECT_TRUE(ctx);
    if (ctx) go(ctx.get());
  } else {
    ContextPtr ctx(PL_New(cb.info));
    EXPECT_TRUE(ctx);
    if (ctx) go(ctx.get());
  }
  return rec.FrameThreadStages();
}

// A quarter of the frame; its origin is 0,0, so the Bayer pattern does not shift.
const PlRect kRoi{0, 0, 32, 16};

// Compares the complete stage list of each run, so a stage that is added, lost, repeated or moved
// makes its case fail.
TEST(PipelineRuns, StageOrderOfEveryRunKind) {
  // The order matters: each correction is captured before it is applied, and black is settled
  // before white balance measures the frame. All raw corrections come before the demosaic, and the
  // level stage follows the histogram so that the count sees unstretched values.
  const Stages colourAllOn = {"CaptureFfc",
                              "OnFfcDone",
                              "ApplyFfc",
                              "CaptureDfc",
                              "OnDfcDone",
                              "ApplyDfc",
                              "FixHotPixels",
                              "BlackBalanceInit",
                              "OnBlackBalance",
                              "ApplyBlackLevel",
                              "WhiteBalanceInit",
                              "PL_ReportWhiteBalance",
                              "ApplyWhiteBalanceLut",
                              "ApplyUserLut",
                              "PL_Demosaic",
                              "ApplyVignet",
                              "AdjustColor",
                              "CalcHistogram",
                              "ApplyLevels",
                              "OnHistogram",
                              "CallFrameHook",
                              "ApplyUsm",
                              "DrawAeRect",
                              "ResizeFrame",
                              "FinalizeFrame"};
  Stages colour16AllOn = colourAllOn;
  // Two before the end is ResizeFrame, so the shift goes in front of it and the next line then
  // removes the resize itself. The tail becomes DrawAeRect, ShiftTo8Bit, FinalizeFrame.
  colour16AllOn.insert(colour16AllOn.end() - 2, "ShiftTo8Bit");
  colour16AllOn.erase(colour16AllOn.end() - 2);  // same size: no resize

  // The kinds differ in more than the missing demosaic. The colour run applies the levels before
  // it reports the histogram and calls the hook, while the monochrome and RGB runs apply them
  // afterwards. The still leaves out the captures and requests that AllOn sets and computes a
  // vignetting table of its own.
  const TraceCase cases[] = {
      {"colour video, nothing requested",
       Run::Video,
       nullptr,
       nullptr,
       {"PL_Demosaic", "AdjustColor", "ApplyUsm", "ResizeFrame", "FinalizeFrame"}},
      {"colour video, everything on", Run::Video, nullptr, AllOn, colourAllOn},
      {"the process flags of a new context apply a user LUT",
       Run::Video,
       nullptr,
       [](PlContextBase& c) { c.params.processFlags = 0xFF; },
       {"ApplyUserLut", "PL_Demosaic", "AdjustColor", "ApplyUsm", "ResizeFrame", "FinalizeFrame"}},
      {"high-depth colour video, everything on", Run::Video16, nullptr, AllOn, colour16AllOn},
      {"high-depth video keeps RGB48",
       Run::Video16,
       [](CreateBlock& cb) { cb.info.outputFormat = OutputFormatRgb48; },
       nullptr,
       {"PL_Demosaic", "AdjustColor", "ApplyUsm", "FinalizeFrame"}},
      {"high-depth video resized",
       Run::Video16,
       [](CreateBlock& cb) { cb.info.outWidth = 32; },
       nullptr,
       {"PL_Demosaic", "AdjustColor", "ApplyUsm", "ShiftTo8Bit", "ResizeFrame", "FinalizeFrame"}},
      {"monochrome video, nothing requested",
       Run::Mono,
       nullptr,
       nullptr,
       {"UnpackMono", "ApplyUsm", "ResizeFrame", "FinalizeFrame"}},
      {"monochrome video, everything on",
       Run::Mono,
       nullptr,
       AllOn,
       {"CaptureFfc",           "OnFfcDone",
        "ApplyFfc",             "CaptureDfc",     "OnDfcDone",      "ApplyDfc",
        "FixHotPixels",
        "BlackBalanceInitMono", "OnBlackBalance", "SubtractBlackLevel",
        "ApplyUserLut",         "UnpackMono",     "ApplyVignet",
        "AdjustMono",           "CalcHistogram",  "OnHistogram",
        "CallFrameHook",        "ApplyLevels",    "ApplyUsm",
        "DrawAeRect",           "ResizeFrame",    "FinalizeFrame"}},
      {"high-depth monochrome keeps grey 16",
       Run::Mono16,
       [](CreateBlock& cb) { cb.info.outputFormat = OutputFormatGrey16; },
       nullptr,
       {"UnpackMono", "ApplyUsm", "FinalizeFrame"}},
      // Without camera sums the black balance of an RGB frame zeroes the
      // offsets, so no black level follows it.
      {"RGB video, everything on",
       Run::Bmp,
       nullptr,
       AllOn,
       {"CaptureFfc",          "OnFfcDone",
        "ApplyFfc",
        "CaptureDfc",          "OnDfcDone",
        "ApplyDfc",
        "FixHotPixels",        "BlackBalanceInitBmp",
        "OnBlackBalance",
        "WhiteBalanceInitBmp", "PL_ReportWhiteBalance",
        "ApplyUserLut",        "ApplyVignet",
        "AdjustColor",         "CalcHistogram",
        "OnHistogram",         "CallFrameHook",
        "ApplyLevels",         "ApplyUsm",
        "DrawAeRect",          "ResizeFrame",
        "FinalizeFrame"}},
      {"RGB video, WB LUT without a request",
       Run::Bmp,
       nullptr,
       [](PlContextBase& c) { c.wbLutOn = 1; },
       {"ApplyWhiteBalanceLut", "AdjustColor", "ApplyUsm", "ResizeFrame", "FinalizeFrame"}},
      {"still, everything on (no calibration, requests, histogram or hooks)",
       Run::Still,
       nullptr,
       AllOn,
       {"ApplyBlackLevel", "ApplyWhiteBalanceLut", "ApplyUserLut", "PL_Demosaic",
        "PL_CalcVignetTable", "ApplyVignet", "AdjustColor", "ApplyLevels", "ApplyUsm",
        "ResizeFrame", "FinalizeFrame"}},
      {"high-depth still at 24 bits",
       Run::Still16,
       nullptr,
       nullptr,
       {"StillBuffer", "PL_Demosaic", "AdjustColor", "ApplyUsm", "ShiftTo8Bit", "FinalizeFrame"}},
  };
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunAndTrace(c), c.expected);
  }
}

// Each case starts from AllOn, takes away one condition and names the stage that must then be
// absent. With everything else still on, the missing stage can be put down to that condition.
TEST(PipelineRuns, ConditionsSwitchSingleStagesOff) {
  struct Case {
    const char* name;
    std::function<void(CreateBlock&)> create;
    std::function<void(PlContextBase&)> setup;
    const char* missing;
    const PlRect* roi = nullptr;
  } cases[] = {
      {"DisableDefect skips hot pixels", nullptr,
       [](PlContextBase& c) {
         AllOn(c);
         // Changes a global switch; the scoped values in the loop below bring it back before the
         // next case.
         Switches.DisableDefect = true;
       },
       "FixHotPixels"},
      {"PipelineWB off skips the WB LUT", nullptr,
       [](PlContextBase& c) {
         AllOn(c);
         Switches.PipelineWB = 0;
       },
       "ApplyWhiteBalanceLut"},
      {"an on-camera ISP skips the WB LUT", [](CreateBlock& cb) { cb.info.hasIsp = 1; }, AllOn,
       "ApplyWhiteBalanceLut"},
      {"ISP black balance skips the black level", [](CreateBlock& cb) { cb.info.ispHasAbb = 1; },
       AllOn, "ApplyBlackLevel"},
      {"zero offsets skip the black level", nullptr,
       [](PlContextBase& c) {
         AllOn(c);
         c.abbRequest = 0;  // a measurement would set offsets
         c.params.blackOffset[0] = 0;
       },
       "ApplyBlackLevel"},
      {"LINEAR clear skips the user LUT", nullptr,
       [](PlContextBase& c) {
         AllOn(c);
         // 0xFB is 0xFF with only bit 2 clear, so no other flag can be the reason the stage is
         // missing.
         c.params.processFlags = 0xFB;
       },
       "ApplyUserLut"},
      {"a ROI skips vignetting", nullptr, AllOn, "ApplyVignet", &kRoi},
      {"no vignetting tables", nullptr,
       [](PlContextBase& c) {
         AllOn(c);
         // The distance table stays, which shows that one missing table is enough to skip the
         // stage.
         c.vignetGain.reset();
       },
       "ApplyVignet"},
      {"neutral levels", nullptr,
       [](PlContextBase& c) {
         AllOn(c);
         c.params.levelLow[1] = 0;
       },
       "ApplyLevels"},
      {"FFC not ready", nullptr,
       [](PlContextBase& c) {
         AllOn(c);
         // The capture is stopped too, so this frame cannot contribute to new gains.
         c.ffcCapturing = 0;
         c.ffcReady = 0;
       },
       "ApplyFfc"},
      {"DFC off skips the dark frame and the hot pixels", nullptr,
       [](PlContextBase& c) {
         AllOn(c);
         // Hot pixels hang on the dark field switch as well as on DisableDefect; this case looks
         // only for the hot pixel stage.
         c.dfcOn = 0;
       },
       "FixHotPixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both switches start each case at the value that lets the stages run, whatever an earlier
    // test left behind, and are restored when the pass ends.
    ScopedValue<bool> defect(Switches.DisableDefect, false);
    ScopedValue<uint8_t> wb(Switches.PipelineWB, 1);
    // The expected list stays empty because this test counts single stages instead of comparing
    // the whole trace.
    TraceCase t{c.name, Run::Video, c.create, c.setup, {}, c.roi};
    const Stages stages = RunAndTrace(t);
    EXPECT_EQ(std::count(stages.begin(), stages.end(), c.missing), 0);
    // Shows that the frame was really processed; a refused frame would also lack the stage.
    EXPECT_EQ(std::count(stages.begin(), stages.end(), "PL_Demosaic"), 1);
  }
}

// When the camera supplies the histogram of a monochrome frame, the run takes it over instead of
// counting, and leaves out the levels stage.
TEST(PipelineRuns, MonochromeCameraHistogramReplacesCountingAndLevels) {
  TraceCase t{
      "camera histogram", Run::Mono, [](CreateBlock& cb) { cb.info.ispLevelRange = 1; }, AllOn, {}};
  const Stages stages = RunAndTrace(t);
  EXPECT_EQ(std::count(stages.begin(), stages.end(), "UseCameraHistogram"), 1);
  EXPECT_EQ(std::count(stages.begin(), stages.end(), "CalcHistogram"), 0);
  EXPECT_EQ(std::count(stages.begin(), stages.end(), "ApplyLevels"), 0);
  // Only the binning changes. RunAndTrace makes a new context, so the one-time histogram request
  // set by AllOn is there again.
  t.binning = 2;  // binned frames are counted in software
  const Stages binned = RunAndTrace(t);
  EXPECT_EQ(std::count(binned.begin(), binned.end(), "CalcHistogram"), 1);
}

// Checks the sizes and the Bayer pattern derived from a ROI, a binning factor and the configured
// output size. Width and height are divided by the binning and then rounded down to an even
// number.
TEST(PipelineRuns, GeometryOfRoiAndBinning) {
  CreateBlock cb(640, 480);
  cb.info.outWidth = 320;
  cb.info.outHeight = 240;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  // Left, top, right, bottom, with right and bottom outside the area: 100 x 50 pixels, which
  // binning by 2 turns into 50 x 25 and evenness into 50 x 24.
  const PlRect roi{20, 10, 120, 60};
  FrameGeometry g = VideoGeometry(*ctx, &roi, 2, false);
  EXPECT_EQ(g.w, 50);
  EXPECT_EQ(g.h, 24);  // 25 is odd
  // With a ROI the raw runs do not scale: the output is as large as the processed area.
  EXPECT_EQ(g.ow, 50);
  EXPECT_EQ(g.oh, 24);
  // An origin of 20,10 is even in both directions, so each site keeps its colour.
  EXPECT_EQ(g.bayerIndex, ctx->bayerIndex);
  g = VideoGeometry(*ctx, &roi, 2, true);  // the RGB run keeps the output size
  // The configured 320 x 240 is divided by the binning only; the ROI plays no part.
  EXPECT_EQ(g.ow, 160);
  EXPECT_EQ(g.oh, 120);
  // An odd origin moves the pattern by one column and one row, so the demosaic needs another
  // index.
  const PlRect odd{3, 5, 103, 55};
  EXPECT_EQ(VideoGeometry(*ctx, &odd, 1, false).bayerIndex, BayerIndexShift(BayerRggb, 3, 5));
  g = VideoGeometry(*ctx, nullptr, 3, false);
  // 640 / 3 = 213 is rounded down to 212. The output width follows the same way: 320 / 3 = 106,
  // already even.
  EXPECT_EQ(g.w, 212);
  EXPECT_EQ(g.h, 160);
  EXPECT_EQ(g.ow, 106);
  EXPECT_EQ(g.oh, 80);

  std::vector<uint8_t> frame(640 * 480), out(640 * 480 * 3);
  PL_ProcessVideo(ctx.get(), frame.data(), out.data(), &roi, 2, 0);
  // The context keeps the caller's pointer and not a copy of the rectangle, so it means something
  // only while that rectangle lives.
  EXPECT_EQ(ctx->frameRoi, &roi);
  EXPECT_EQ(ctx->frameBinning, 2u);
}

// A monochrome high-depth context with 16-bit grey output has no resize
// buffer, so its runs work in the caller's output: a frame larger than that
// output must not be unpacked into it.
TEST(PipelineRuns, MonoWorkInTheOutputStaysWithinIt) {
  CreateBlock cb(kW, kH);
  cb.info.colour = 0;
  cb.info.outputFormat = OutputFormatGrey16;
  cb.info.outWidth = kW / 2;
  cb.info.outHeight = kH / 2;
  cb.formats[PixelFormatRaw12] = 1;
  Context16Ptr ctx(PL_New16(cb.info));
  ASSERT_TRUE(ctx);
  // The test depends on this: with a resize buffer the run would not work in the caller's output
  // at all.
  ASSERT_FALSE(ctx->resizeBuffer);
  // 32 grey pixels of 16 bits take 64 bytes a row, so 16 rows make 1024 bytes.
  const size_t outBytes = DibStride(kW / 2, 1, 16) * (kH / 2);
  std::vector<uint16_t> frame(size_t(kW) * kH, 0x0ABC);
  // The buffer has room for the unscaled frame, 4096 bytes, so an overrun shows up as changed
  // marker bytes instead of damaging the heap.
  std::vector<uint8_t> out(size_t(DibStride(kW, 1, 16)) * kH, 0xEE);
  PL_ProcessVideoMono(ctx.get(), frame.data(), out.data(), nullptr, nullptr, 1);
  EXPECT_EQ(std::count(out.begin() + outBytes, out.end(), uint8_t{0xEE}),
            std::ptrdiff_t(out.size() - outBytes));
}

// A balance request and histogram bit 0 serve one frame and are then cleared, while histogram bit
// 1 stays set and serves each frame.
TEST(PipelineRuns, RequestsAreConsumedOnceAndHistogramModes) {
  CreateBlock cb(kW, kH);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  int delivered = 0;
  ctx->onHistogramContext = &delivered;
  // The lambda captures nothing so that it can become a plain function pointer; the counter
  // reaches it through the context argument. The calling convention has to match the callback
  // type.
  ctx->onHistogram = [](const float*, const float*, const float*, const float*,
                        void* c) __attribute__((stdcall)) { ++*static_cast<int*>(c); };
  std::vector<uint8_t> frame(kW * kH), out(kW * kH * 3);
  auto run = [&] { PL_ProcessVideo(ctx.get(), frame.data(), out.data(), nullptr, 1, 0); };

  ctx->histogramMode = 1;
  ctx->awbRequest = 1;
  ctx->abbRequest = 1;
  run();
  // The second run finds no request left, so the counts and the callback list below must be those
  // of one frame.
  run();
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(ctx->histogramMode, 0u);
  EXPECT_EQ(ctx->awbRequest, 0);
  EXPECT_EQ(ctx->abbRequest, 0);
  // Black balance reports before white balance, the order in which the stages run.
  EXPECT_EQ(cb.callbacks.calls, (Stages{"OnBlackBalance", "OnTempTint"}));

  // Both bits are set: the once bit goes after the first of the three frames and 2 remains. Three
  // more deliveries bring the count from 1 to 4.
  ctx->histogramMode = 3;
  for (int i = 0; i < 3; ++i) run();
  EXPECT_EQ(delivered, 4);
  EXPECT_EQ(ctx->histogramMode, 2u);  // continuous stays on

  // A frame the run refuses (an empty ROI) leaves a once-request for the next.
  ctx->histogramMode = 1;
  const PlRect empty{8, 8, 8, 8};
  PL_ProcessVideo(ctx.get(), frame.data(), out.data(), &empty, 1, 0);
  // The refused frame must not take the request, or the host would wait for a histogram that never
  // comes.
  EXPECT_EQ(ctx->histogramMode, 1u);
  run();
  EXPECT_EQ(delivered, 5);
}

// A request a host thread makes while a frame is processed, even during the
// stage that consumes the earlier one, is left for the next frame.
TEST(PipelineRuns, RequestsArrivingDuringAFrameAreKeptForTheNext) {
  struct Case {
    const char* name;
    // The word enum is needed inside a test body, because testing::Test has a member function Run
    // that hides the plain type name.
    enum Run run;
    Stages consumers;
  } cases[] = {
      {"colour video", Run::Video, {"BlackBalanceInit", "WhiteBalanceInit", "CalcHistogram"}},
      {"monochrome video", Run::Mono, {"BlackBalanceInitMono", "CalcHistogram"}},
      {"RGB video", Run::Bmp, {"BlackBalanceInitBmp", "WhiteBalanceInitBmp", "CalcHistogram"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The monochrome run has no white balance stage and would leave such a request standing, so
    // none is made for it.
    const bool whiteBalance = c.run != Run::Mono;
    CreateBlock cb(kW, kH);
    cb.info.colour = whiteBalance ? 1 : 0;
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    PlContext* p = ctx.get();
    StageRecorder rec;
    rec.Attach(*p);
    bool arrive = true;
    // Plays the host thread: as a stage reports itself, the same request is made again. This only
    // survives if the run takes the request before the stage starts; clearing it afterwards would
    // wipe out the new one.
    rec.onEvent = [&](const PlStageEvent& e) {
      if (!arrive) return;
      const std::string stage = e.stage;
      // The prefix test also matches the Mono and Bmp variants of the stage.
      if (stage.rfind("BlackBalanceInit", 0) == 0) p->abbRequest = 1;
      if (stage.rfind("WhiteBalanceInit", 0) == 0) p->awbRequest = 1;
      // Adds the once bit in one atomic step and leaves the continuous bit as it is.
      if (stage == "CalcHistogram") p->histogramMode.fetch_or(1);
    };
    std::vector<uint8_t> frame(size_t(kW) * kH), out(size_t(kW) * kH * 4);
    auto run = [&] {
      if (c.run == Run::Video)
        PL_ProcessVideo(p, frame.data(), out.data(), nullptr, 1, 0);
      else if (c.run == Run::Mono)
        PL_ProcessVideoMono(p, frame.data(), out.data(), nullptr, nullptr, 1);
      else
        PL_ProcessVideoBmp(p, out.data(), nullptr, 1, frame.data());
    };
    p->abbRequest = 1;
    p->awbRequest = whiteBalance ? 1 : 0;
    p->histogramMode = 1;
    run();
    // The first frame used up the original requests, so what is seen here are the ones that
    // arrived during it.
    EXPECT_EQ(p->abbRequest, 1);
    EXPECT_EQ(p->awbRequest, whiteBalance ? 1 : 0);
    EXPECT_EQ(p->histogramMode, 1u);

    // No more requests arrive from here on, so the second frame can only serve the ones that were
    // kept.
    arrive = false;
    // Drops the events of the first frame, so each consumer below must be counted exactly once.
    rec.events.clear();
    run();
    const Stages stages = rec.FrameThreadStages();
    for (const std::string& s : c.consumers)
      EXPECT_EQ(std::count(stages.begin(), stages.end(), s), 1) << s;
    EXPECT_EQ(p->abbRequest, 0);
    EXPECT_EQ(p->awbRequest, 0);
    EXPECT_EQ(p->histogramMode, 0u);
  }
}

// The offsets are stored as red, green, blue whatever the byte order of the frame. Red 5 - 10
// stops at 0, green 25 - 20 gives 5 and blue 40 - 30 gives 10; mixing up the order would change
// all but green.
TEST(PipelineRuns, RgbBlackLevelFloorsAtZeroInBothByteOrders) {
  for (uint8_t bgr : {0, 1}) {
    SCOPED_TRACE(bgr ? "B,G,R" : "R,G,B");
    CreateBlock cb(2, 2);
    cb.info.colorBgr = bgr;
    cb.info.hasToneMapping = 0;  // no tone curve over the result
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    ctx->params.blackOffset[0] = 10;
    ctx->params.blackOffset[1] = 20;
    ctx->params.blackOffset[2] = 30;
    // Two DIB rows of two pixels: 6 bytes padded to 8.
    std::vector<uint8_t> rgb(16, 0xEE);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 2; ++x) {
        uint8_t* px = rgb.data() + 8 * y + 3 * x;
        px[bgr ? 2 : 0] = 5;
        px[1] = 25;
        px[bgr ? 0 : 2] = 40;
      }
    }
    // The image is passed as the first buffer and changed in place; this call has no raw frame to
    // give.
    PL_ProcessVideoBmp(ctx.get(), rgb.data(), nullptr, 1, nullptr);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 2; ++x) {
        const uint8_t* px = rgb.data() + 8 * y + 3 * x;
        EXPECT_EQ(px[bgr ? 2 : 0], 0);
        EXPECT_EQ(px[1], 5);
        EXPECT_EQ(px[bgr ? 0 : 2], 10);
      }
      EXPECT_EQ(rgb[8 * y + 6], 0xEE);  // row padding untouched
    }
  }
}

// A monochrome frame loses its first black offset with a floor of 0; the
// 8-bit kind subtracts the offset's low byte, as the colour run does.
TEST(PipelineRuns, MonoBlackLevelInTheSampleWidthOfTheContext) {
  struct Case {
    const char* name;
    bool high;
    uint16_t offset;
    std::vector<uint16_t> in, out;
  } cases[] = {
      {"8-bit, offset within a byte", false, 20, {25, 20, 3, 255}, {5, 0, 0, 235}},
      {"8-bit, offset carried over from a deeper context", false, 0x0105, {10, 5, 3, 255},
       {5, 0, 0, 250}},
      {"16-bit", true, 0x0105, {0x0110, 0x0105, 0x0010, 0x0FFF}, {0x000B, 0, 0, 0x0EFA}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateBlock cb(2, 2);
    cb.info.colour = 0;
    if (c.high) cb.formats[PixelFormatRaw12] = 1;
    std::vector<uint8_t> out(64);
    auto run = [&](auto* ctx, auto& frame) {
      ASSERT_TRUE(ctx);
      ctx->params.blackOffset[0] = c.offset;
      PL_ProcessVideoMono(ctx, frame.data(), out.data(), nullptr, nullptr, 1);
    };
    if (c.high) {
      Context16Ptr ctx(PL_New16(cb.info));
      std::vector<uint16_t> frame(c.in);
      run(ctx.get(), frame);
      // The subtraction works in the raw frame itself, so the input buffer is compared and the
      // output is ignored.
      EXPECT_EQ(frame, c.out);
    } else {
      ContextPtr ctx(PL_New(cb.info));
      std::vector<uint8_t> frame(c.in.begin(), c.in.end());
      run(ctx.get(), frame);
      // Widened again so that both kinds can share one table of expected values.
      EXPECT_EQ(std::vector<uint16_t>(frame.begin(), frame.end()), c.out);
    }
  }
}

// A still that is scaled down needs its temporary image at the size of the source, not of the
// result, and must get by with a single one.
TEST(PipelineRuns, StillUsesOneTemporaryBufferOfTheLargerImage) {
  CreateBlock cb(2000, 1500);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  StageRecorder rec;
  rec.Attach(*ctx);
  std::vector<uint8_t> frame(2000 * 1500), out(DibStride(1000, 3, 8) * 750);
  EXPECT_TRUE(PL_ProcessStill(ctx.get(), frame.data(), out.data(), 24, 1000, 750, 2000, 1500));
  const auto buffers = rec.StripeEvents("StillBuffer");
  ASSERT_EQ(buffers.size(), 1u);
  // A row of 2000 RGB pixels takes 6000 bytes, already a multiple of four, which makes 9000000
  // bytes for 1500 rows.
  EXPECT_EQ(buffers[0].bytes, size_t{DibStride(2000, 3, 8)} * 1500);
  // A null context is refused with false. The cast tells the compiler which context type is meant.
  EXPECT_FALSE(PL_ProcessStill(static_cast<PlContext*>(nullptr), frame.data(), out.data(), 24, 1000,
                               750, 2000, 1500));
}

// The caller sizes a still's buffer by the bits it asks for; a context whose
// output pixels are larger (RGB32 asked at 24 bits, RGB48 at 24) must not
// write past it.
TEST(PipelineRuns, StillStaysWithinTheBufferOfItsBits) {
  struct Case {
    const char* name;
    bool high;
    uint32_t outputFormat;
    uint8_t bits;
    bool done;
  } cases[] = {
      {"RGB24 at 24 bits", false, OutputFormatRgb24, 24, true},
      {"RGB32 at 24 bits", false, OutputFormatRgb32, 24, false},
      {"high depth, RGB24 at 48 bits", true, OutputFormatRgb24, 48, true},
      {"high depth, RGB48 at 24 bits", true, OutputFormatRgb48, 24, false},
      {"high depth, RGB64 at 48 bits", true, OutputFormatRgb64, 48, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateBlock cb(kW, kH);
    cb.info.outputFormat = c.outputFormat;
    if (c.high) cb.formats[PixelFormatRaw12] = 1;
    // Counts a pixel as one sample of the requested bits: 64 pixels at 24 bits give 192 bytes a
    // row and 6144 in all.
    const size_t bytes = DibStride(kW, 1, c.bits) * kH;
    // Larger than any of the cases asks for; the bytes beyond the requested size act as a guard
    // area.
    std::vector<uint8_t> out(size_t(kW) * kH * 8, 0xEE);
    std::vector<uint16_t> frame(size_t(kW) * kH, 0x55);
    bool done = false;
    if (c.high) {
      Context16Ptr ctx(PL_New16(cb.info));
      ASSERT_TRUE(ctx);
      done = PL_ProcessStill(ctx.get(), frame.data(), out.data(), c.bits, kW, kH, kW, kH);
    } else {
      ContextPtr ctx(PL_New(cb.info));
      ASSERT_TRUE(ctx);
      // The 8-bit context reads the 16-bit buffer as bytes, which gives it twice the samples it
      // needs.
      done = PL_ProcessStill(ctx.get(), reinterpret_cast<uint8_t*>(frame.data()), out.data(),
                             c.bits, kW, kH, kW, kH);
    }
    EXPECT_EQ(done, c.done);
    // Holds for refused stills too: a call that returns false must not have written past the end
    // either.
    EXPECT_EQ(std::count(out.begin() + bytes, out.end(), uint8_t{0xEE}),
              std::ptrdiff_t(out.size() - bytes));
  }
}

// The context keeps its default output format while the still asks for each depth in turn, and the
// final stage has to run exactly once in every case.
TEST(PipelineRuns, StillsOfEveryDepthAreFinalised) {
  for (uint8_t bits : {24, 32, 48, 64}) {
    SCOPED_TRACE(bits);
    CreateBlock cb(kW, kH);
    cb.formats[PixelFormatRaw12] = 1;
    Context16Ptr ctx(PL_New16(cb.info));
    ASSERT_TRUE(ctx);
    StageRecorder rec;
    rec.Attach(*ctx);
    std::vector<uint16_t> frame(kW * kH);
    std::vector<uint8_t> out(kW * kH * 8);
    EXPECT_TRUE(PL_ProcessStill(ctx.get(), frame.data(), out.data(), bits, kW, kH, kW, kH));
    EXPECT_EQ(rec.StripeEvents("FinalizeFrame").size(), 1u);
  }
}

// Outputs that keep 16-bit samples are resized in them: a flat colour frame
// stays flat, and a grey ramp is averaged pixel pair by pixel pair.
TEST(PipelineRuns, HighDepthOutputsAreResizedInTheirSamples) {
  struct Case {
    const char* name;
    // As above, enum is needed because testing::Test has a member named Run.
    enum Run run;
    uint32_t outputFormat;
    int32_t ow, oh;
  } cases[] = {
      {"colour video, RGB48", Run::Video16, OutputFormatRgb48, kW / 2, kH},
      {"colour video, RGB64, more rows", Run::Video16, OutputFormatRgb64, kW / 2, 2 * kH},
      {"monochrome video, grey 16", Run::Mono16, OutputFormatGrey16, kW / 2, 2 * kH},
      {"monochrome video, RGB48", Run::Mono16, OutputFormatRgb48, kW / 2, kH},
      {"still at 48 bits from an RGB24 context", Run::Still16, OutputFormatRgb24, kW / 2, kH},
      {"still at 48 bits from an RGB48 context", Run::Still16, OutputFormatRgb48, kW / 2, 2 * kH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool mono = c.run == Run::Mono16;
    CreateBlock cb(kW, kH);
    // A tone curve would change the levels, and the exact values below would no longer hold.
    cb.info.hasToneMapping = 0;
    cb.info.colour = mono ? 0 : 1;
    cb.info.outputFormat = c.outputFormat;
    cb.formats[PixelFormatRaw12] = 1;
    // Video takes its output size from the context, so it must be set before creation; a still
    // receives its size with the call.
    if (c.run != Run::Still16) {
      cb.info.outWidth = c.ow;
      cb.info.outHeight = c.oh;
    }
    Context16Ptr ctx(PL_New16(cb.info));
    ASSERT_TRUE(ctx);
    // Used as the number of samples per pixel, since each sample takes 16 bits in these outputs.
    const uint32_t spp = ctx->outBytesPerPixel;
    // The grey ramp rises by 8 a column. Output pixel x averages columns 2x and 2x + 1, that is
    // 1000 + 16x and 1008 + 16x, which gives 1004 + 16x. Rows are all alike, so doubling their
    // number changes nothing.
    std::vector<uint16_t> frame(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) frame[size_t(y) * kW + x] = uint16_t(mono ? 1000 + 8 * x : 1000);
    // DibStride returns bytes; half of that steps through 16-bit samples, row padding included.
    const size_t stride = DibStride(c.ow, spp, 16) / 2;
    std::vector<uint16_t> out(stride * c.oh + 64, 0);
    auto* bytes = reinterpret_cast<uint8_t*>(out.data());
    if (c.run == Run::Video16)
      PL_ProcessVideo(ctx.get(), frame.data(), bytes, nullptr, nullptr, 1, 0);
    else if (mono)
      PL_ProcessVideoMono(ctx.get(), frame.data(), bytes, nullptr, nullptr, 1);
    else
      ASSERT_TRUE(PL_ProcessStill(ctx.get(), frame.data(), bytes, 48, c.ow, c.oh, kW, kH));
    for (int y = 0; y < c.oh; ++y)
      for (int x = 0; x < c.ow; ++x)
        for (uint32_t s = 0; s < spp && s < 3; ++s)
          ASSERT_EQ(out[stride * y + x * spp + s], mono ? 1004 + 16 * x : 1000)
              << x << "," << y << "." << s;
  }
}

// Runs a capture of four frames through the full video entry point and checks what the host sees
// on the way: one callback for each frame, but gains computed only after the last.
TEST(PipelineRuns, FlatFieldCaptureReportsEveryFrame) {
  CreateBlock cb(8, 4);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  StageRecorder rec;
  rec.Attach(*ctx);
  // Gives the callbacks the context, so they can record whether its mutex was held while they ran.
  cb.callbacks.probe = ctx.get();
  ASSERT_EQ(PL_SetFfcStatus(ctx.get(), int32_t(0xFF000004)), PL_S_OK);
  ASSERT_EQ(PL_FfcOnce(ctx.get()), PL_S_OK);
  std::vector<uint8_t> frame(8 * 4, 30), out(8 * 4 * 3);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ctx->ffcCapturing, 1);
    PL_ProcessVideo(ctx.get(), frame.data(), out.data(), nullptr, 1, 0);
    // The recorder keeps the events of all frames so far, so the count stays 0 until the fourth
    // frame and is then 1.
    EXPECT_EQ(rec.StripeEvents("CalcFfcGains").size(), i == 3 ? 1u : 0u);
  }
  EXPECT_EQ(ctx->ffcCapturing, 0);
  EXPECT_EQ(cb.callbacks.calls, Stages(4, "OnFfcDone"));
  // With the mutex free during the callback, a host may call back into the context without
  // blocking itself.
  EXPECT_FALSE(cb.callbacks.mutexHeldInCallback);
  // The sum outlives the capture: 8 x 4 = 32 samples, each 4 * 30 = 120.
  ASSERT_EQ(ctx->ffcSumCount, 32u);
  for (size_t i = 0; i < ctx->ffcSumCount; ++i) EXPECT_EQ(ctx->ffcSum[i], 120u);
}

}  // namespace
