// The rows of the camera options and their handlers. Each handler does one
// row's part only; the order of the steps around it is put_Option's and
// get_Option's (BaseImplOptions.cpp).
//
// Threads: the caller's. Restart rows change their setting while the
// camera's threads are stopped; the others write single fields the
// running threads read, or call the owner of the setting.
#include "core/OptionTable.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "core/BaseImpl.h"
#include "core/SoftwareBinning.h"
#include "core/CameraOption.h"
#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "device/CfgAreaOverUsb.h"
#include "pipeline/Calibration.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

// Fills the leading %s in the lines CheckBitDepth and CheckByteOrder log themselves, outside the
// row's own log format.
constexpr const char* kPutName = "putCameraOption";
// The models DDR_DEPTH applies to.
constexpr ModelFlags kDdrDepthCaps = CAP_CCD | CAP_ROI_HW | CAP_MONO;
// Having either bit is enough to open the GLOBAL_RESET_MODE row for put and get and to make
// PutTrigger reapply the exposure time. CheckTrigger then still asks for the single bit that
// belongs to the requested mode.
constexpr ModelFlags kTriggerCaps = CAP_TRIGGER1 | CAP_TRIGGER2;

ModelFlags Flags(const BaseImpl& c) { return c.descriptor->flags; }
// Dereferenced without a test, so a handler that uses it needs a camera whose helper is set.
// BinningByte and HasCurveFlag look at c.helper itself because they have an answer for the null
// case.
PLHlperBase& Helper(BaseImpl& c) { return *c.helper; }
CUsb& Usb(BaseImpl& c) { return *c.model; }
bool On(int32_t v) { return v != 0; }

// Both ends belong to the range. Checks whose limits depend on the camera call this directly;
// fixed limits go through the Range template.
HRESULT InRange(int32_t v, int32_t low, int32_t high) {
  return v < low || v > high ? E_INVALIDARG : S_OK;
}
// The limits are template arguments so that each pair becomes a plain function with the signature
// of a row's check. Range<2, 15> takes 2 and 15 and refuses 1 and 16; the comparison is signed, so
// Range<-1, 1> works as written.
template <int32_t Low, int32_t High>
HRESULT Range(BaseImpl&, uint32_t, int32_t v) {
  return InRange(v, Low, High);
}
// The apply handler of codes that cannot be set. Having a row with this answer differs from having
// no row: FindPutOption still finds the code, and the refusal comes from the handler.
template <HRESULT Answer>
HRESULT Refuse(BaseImpl&, uint32_t, int32_t) {
  return Answer;
}
template <HRESULT Answer>
HRESULT RefuseRead(BaseImpl&, uint32_t, int32_t*) {
  return Answer;
}
// Gate of the read rows that name no read handler. It must be asked before read is used, because
// read is left empty in those rows.
bool Never(BaseImpl&) { return false; }
// Gives the argument part of a compound identifier: the step for the two sequencer rows, the event
// type for EVENT_HARDWARE. RowKey drops this part to find the row, so the handlers have to take it
// from the full id.
uint32_t Step(uint32_t id) { return id & OPTION_ARGUMENT_MASK; }
// A camera without a settings store counts as not raw, so mode 0x40 in BinningByte is refused
// there too.
bool RawMode(BaseImpl& c) { return c.settings && c.settings->rawOutput != 0; }
// False also without a store. Handlers behind this test may therefore use c.settings without
// testing it again.
bool HasTree(BaseImpl& c) { return c.settings && c.settings->HasTree(); }
bool HasSequencer(BaseImpl& c) { return Usb(c).bHasSequencer(); }

// --- acquisition and threads ---

int32_t NoFrameTimeout(BaseImpl& c) { return c.optNoFrameTimeout; }
HRESULT PutNoFrameTimeout(BaseImpl& c, uint32_t, int32_t v) {
  c.optNoFrameTimeout = On(v);
  // A running grab thread takes the value over at its next round.
  if (c.started)
    c.noFrameReload = 0;
  else
    c.noFrameTimeoutActive = c.optNoFrameTimeout;
  return S_OK;
}

// Functions of this shape fill a row's current column. They give the stored setting in the units
// of the value that is put, so the two can be compared directly.
int32_t ThreadPriority(BaseImpl& c) { return c.threadPriority; }
HRESULT PutThreadPriority(BaseImpl& c, uint32_t, int32_t v) {
  c.threadPriority = v;
  // Only the grab and fill threads are changed, and only where a handle exists. On a camera with
  // neither thread the stored priority is all that changes.
  for (CameraThread t : {THREAD_GRAB, THREAD_FILL})
    if (c.threadHandles[t]) BaseImpl::ApplyThreadPriority(c.threadHandles[t], v);
  return S_OK;
}

// The unsigned cast relies on the row's Range<0, 63>: a negative value would otherwise turn into a
// huge rate.
HRESULT PutFrameRate(BaseImpl& c, uint32_t, int32_t v) {
  c.SetFrameRate(static_cast<uint32_t>(v));
  return S_OK;
}

// Zero is accepted and there is no upper limit; only negative values are refused.
HRESULT CheckNoPacketTimeout(BaseImpl&, uint32_t, int32_t v) { return v < 0 ? E_INVALIDARG : S_OK; }
int32_t NoPacketTimeout(BaseImpl& c) { return Usb(c).nopackettimeout; }
HRESULT PutNoPacketTimeout(BaseImpl& c, uint32_t, int32_t v) {
  Usb(c).nopackettimeout = v;
  return S_OK;
}

int32_t CallbackThread(BaseImpl& c) { return c.optCallbackThread; }
HRESULT PutCallbackThread(BaseImpl& c, uint32_t, int32_t v) {
  c.optCallbackThread = On(v);
  return S_OK;
}

int32_t FrontEnd(BaseImpl& c) { return c.frontEnd; }
// Stored as given. The limits of 2 to 1024 and the rule that the camera must be stopped are in the
// row, so a call that goes around the row would skip both. PutBackEnd works the same way.
HRESULT PutFrontEnd(BaseImpl& c, uint32_t, int32_t v) {
  c.frontEnd = v;
  return S_OK;
}

int32_t BackEnd(BaseImpl& c) { return c.backendCount; }
HRESULT PutBackEnd(BaseImpl& c, uint32_t, int32_t v) {
  c.backendCount = v;
  return S_OK;
}

// The number of frames thrown away, or the frame memory's failure.
HRESULT PutFlush(BaseImpl& c, uint32_t, int32_t v) { return c.flush(static_cast<uint32_t>(v)); }

// PutDumpCfg uses c.settings without a test for the value -1, so this check has to come first.
HRESULT CheckDumpCfg(BaseImpl& c, uint32_t, int32_t) { return HasTree(c) ? S_OK : E_NOTIMPL; }
// One code with two uses: -1 writes the settings tree to the device's configuration area at once
// and changes no option, while 0 and 1 set the stored switch. That is why -1 is handled before the
// range test, which would refuse it.
HRESULT PutDumpCfg(BaseImpl& c, uint32_t, int32_t v) {
  if (v == -1) {
    CfgAreaOverUsb area(Usb(c));
    return c.settings->dump(&area);
  }
  if (v != 0 && v != 1) return E_INVALIDARG;
  // The row has no current handler, so an unchanged switch is detected here and answered with
  // S_FALSE.
  if (c.optDumpCfg == v) return S_FALSE;
  c.optDumpCfg = static_cast<uint8_t>(v);
  return S_OK;
}

// The argument in the identifier decides what is switched: 0 is the camera's own event switch, and
// a type with the device bit is passed on to the device. A nonzero type without that bit is
// refused as invalid.
HRESULT PutEventHardware(BaseImpl& c, uint32_t id, int32_t v) {
  const uint32_t type = Step(id);
  if (type == 0) {
    // The stopped-only rule is tested here and not in the row because it holds for type 0 alone;
    // single device events may be switched while the camera runs.
    if (c.started) return E_UNEXPECTED;
    c.optEventHardware = On(v);
    return S_OK;
  }
  if (type & EVENT_HARDWARE_DEVICE_TYPE)
    return Usb(c).SetEventHardware(static_cast<uint16_t>(type), On(v));
  return E_INVALIDARG;
}

// Zero is accepted apart from the range: 0, 100 and 10000 pass, 50 and 10001 do not. The upper
// limit also keeps the cast to 16 bits in PutHeartbeat from losing anything.
HRESULT CheckHeartbeat(BaseImpl&, uint32_t, int32_t v) {
  return v == 0 || (v >= 100 && v <= 10000) ? S_OK : E_INVALIDARG;
}
HRESULT PutHeartbeat(BaseImpl& c, uint32_t, int32_t v) {
  return Usb(c).SetHeartbeat(static_cast<uint16_t>(v));
}

// --- output format and geometry ---

HRESULT CheckStore(BaseImpl& c, uint32_t, int32_t) { return c.settings ? S_OK : E_UNEXPECTED; }
int32_t Raw(BaseImpl& c) { return RawMode(c); }
// Needs the settings store; CheckStore in the row answers E_UNEXPECTED when there is none, before
// this line could use a null pointer.
HRESULT PutRaw(BaseImpl& c, uint32_t, int32_t v) {
  c.settings->rawOutput = On(v);
  return S_OK;
}

// The pixel format BITDEPTH selects, or -1 when the model has none for it.
int32_t DepthFormat(ModelFlags f, bool high) {
  // For low depth the plain 8-bit format comes first, and format 9 is chosen only on a model
  // without CAP_RAW8.
  if (!high) {
    if (f & CAP_RAW8) return 0;
    if (f & CAP_FORMAT9) return 9;
    return -1;
  }
  // The order of the entries is the rule: the first capability the model has wins. A model with
  // both CAP_DEPTH10 and CAP_DEPTH12 gets format 1, not 2, so a reordering would change what
  // BITDEPTH selects.
  constexpr struct {
    ModelFlags cap;
    int32_t format;
  } kHigh[] = {{CAP_DEPTH10, 1}, {CAP_DEPTH12, 2}, {CAP_DEPTH14, 3}, {CAP_DEPTH16, 4},
               {CAP_FORMAT10, 10}};
  for (const auto& k : kHigh)
    if (f & k.cap) return k.format;
  return -1;
}
// Any nonzero value asks for high depth, so 1 and 12 select the same format. On a model with
// CAP_RAW8 and CAP_DEPTH12 that is in format 2, the value 1 gives format 2 again and S_FALSE,
// while 0 gives format 0 and S_OK.
HRESULT CheckBitDepth(BaseImpl& c, uint32_t, int32_t v) {
  const int32_t format = DepthFormat(Flags(c), On(v));
  if (format < 0) return E_INVALIDARG;
  if (format == Helper(c).pixelFormat) {
    if (LogInfoOn()) LogMessage("%s: BITDEPTH, ignore, %d", kPutName, v);
    return S_FALSE;
  }
  return S_OK;
}
// The format is worked out a second time from the same value. The -1 of a model without a fitting
// format must have been refused by CheckBitDepth, since the cast would turn it into 255.
HRESULT PutBitDepth(BaseImpl& c, uint32_t, int32_t v) {
  Helper(c).SetPixelFormat(static_cast<uint8_t>(DepthFormat(Flags(c), On(v))), false, c.started);
  return S_OK;
}

HRESULT CheckOutputFormat(BaseImpl& c, uint32_t, int32_t v) {
  if (v < 0 || v > 5) return E_INVALIDARG;
  // Formats 1, 4 and 5 need a model with a high depth, and formats 3 and 4 need a monochrome one.
  // Format 4 is in both lists, so it is refused unless the model has both properties.
  if (!(Flags(c) & HIGH_DEPTH_CAPS) && (v == 1 || v == 4 || v == 5)) return E_NOTIMPL;
  if (!(Flags(c) & CAP_MONO) && (v == 3 || v == 4)) return E_NOTIMPL;
  return S_OK;
}
int32_t OutputFormat(BaseImpl& c) { return static_cast<int32_t>(Helper(c).outputFormat); }
HRESULT PutOutputFormat(BaseImpl& c, uint32_t, int32_t v) {
  Helper(c).outputFormat = static_cast<uint32_t>(v);
  return S_OK;
}

// The binning byte of a value: the factor in the low nibble, the mode in
// the high one; factor 1 is off whatever the rest says.
HRESULT BinningByte(BaseImpl& c, int32_t v, uint8_t* out) {
  // Only the low byte counts. 0x83 gives factor 3 and mode 0x80 and is stored as 0x83; 0x183 gives
  // the same byte, because the bits above are dropped without an error.
  const uint32_t factor = static_cast<uint32_t>(v) & 0x0F;
  // Decided before the pixel format is looked at, so that binning can be turned off in any format,
  // including those that cannot be binned.
  if (factor == 1) {
    *out = 1;
    return S_OK;
  }
  // Refuses 0 and 9 to 15, the remaining values of the nibble.
  if (factor < 2 || factor > 8) return E_INVALIDARG;
  // YUV and RGB frames hold several samples per pixel: never binned.
  if (c.helper && !SoftwareBinnable(c.helper->pixelFormat)) return E_NOTIMPL;
  // The three accepted modes are 0x00, 0x40 and 0x80. Mode 0x40 exists for raw output only and
  // gives E_NOTIMPL otherwise, so 0x42 is refused on a camera that is not raw, while 0x82 passes;
  // any other mode, such as 0x12, is invalid.
  const uint32_t mode = static_cast<uint32_t>(v) & 0xF0;
  if (mode == 0x40 && !RawMode(c)) return E_NOTIMPL;
  if (mode != 0x00 && mode != 0x40 && mode != 0x80) return E_INVALIDARG;
  *out = static_cast<uint8_t>(factor | mode);
  return S_OK;
}
// The comparison uses the converted byte, not the value as given. With binning off, 0x41 and 0x81
// are therefore unchanged as well, since both become 1, and S_FALSE is the answer.
HRESULT CheckBinning(BaseImpl& c, uint32_t, int32_t v) {
  uint8_t byte = 0;
  const HRESULT hr = BinningByte(c, v, &byte);
  if (FAILED(hr)) return hr;
  return byte == Usb(c).binning ? S_FALSE : S_OK;
}
HRESULT PutBinning(BaseImpl& c, uint32_t, int32_t v) {
  // Starts as 1, which is off, because the result of BinningByte is not looked at here:
  // CheckBinning has already refused values it cannot convert, and BinningByte writes nothing when
  // it fails.
  uint8_t byte = 1;
  BinningByte(c, v, &byte);
  Usb(c).binning = byte;
  // Calibrations made at another binning no longer fit the frames.
  PL_SetFfcStatus(c.Context(), -1);
  PL_SetDfcStatus(c.Context(), -1);
  return S_OK;
}

HRESULT CheckPixelFormat(BaseImpl& c, uint32_t, int32_t v) {
  // The unsigned comparison refuses negative values together with those past the end. It has to
  // stay in front of the next line, which uses the value as an index into formatSupported.
  if (static_cast<uint32_t>(v) >= PixelFormatCount) return E_INVALIDARG;
  if (!Helper(c).formatSupported[v]) return E_NOTIMPL;
  // A model with fewer than two formats has nothing to change to. This comes after the support
  // test, so asking such a model for a format it lacks is still E_NOTIMPL and not S_FALSE.
  return Helper(c).formatCount < 2 ? S_FALSE : S_OK;
}
int32_t PixelFormat(BaseImpl& c) { return Helper(c).pixelFormat; }
HRESULT PutPixelFormat(BaseImpl& c, uint32_t, int32_t v) {
  Helper(c).SetPixelFormat(static_cast<uint8_t>(v), false, c.started);
  return S_OK;
}

int32_t UpsideDown(BaseImpl& c) { return Helper(c).upsideDown; }
HRESULT PutUpsideDown(BaseImpl& c, uint32_t, int32_t v) {
  Helper(c).upsideDown = On(v);
  return S_OK;
}

// Monochrome frames have no byte order: nothing is logged or changed.
HRESULT CheckByteOrder(BaseImpl& c, uint32_t, int32_t v) {
  // Answers a success code and not an error, so a caller may set the byte order without first
  // asking whether the camera is monochrome. The read row differs: it refuses monochrome models.
  if (Flags(c) & CAP_MONO) return S_FALSE;
  // The row itself logs nothing; the line is written here, after the monochrome case has left.
  if (LogInfoOn()) LogMessage("%s: BYTEORDER = %d", kPutName, v);
  return S_OK;
}
int32_t ByteOrder(BaseImpl& c) { return Helper(c).byteOrder; }
HRESULT PutByteOrder(BaseImpl& c, uint32_t, int32_t v) {
  Helper(c).SetByteOrder(On(v));
  return S_OK;
}

// --- image processing ---

HRESULT PutHistogram(BaseImpl& c, uint32_t, int32_t v) {
  c.optHistogram = On(v);
  return S_OK;
}

// Changes one bit of the process flags and hands the whole word to put_ProcessFlag, so the other
// bits must be read first and carried along. Without a context there is nothing to read, and the
// word starts from 0.
HRESULT PutLinear(BaseImpl& c, uint32_t, int32_t v) {
  const PlContextBase* ctx = c.Context();
  uint32_t flags = ctx ? ctx->params.processFlags : 0;
  flags = On(v) ? (flags | PL_PROCESS_LINEAR) : (flags & ~uint32_t(PL_PROCESS_LINEAR));
  return c.put_ProcessFlag(flags);
}

// Which demosaic method a row sets: 0 both, 1 video, 2 still.
int32_t DemosaicWhich(uint32_t id) { return static_cast<int32_t>(id - DEMOSAIC); }
// The value is unchanged only when every method the row sets already has it. With video 2 and
// still 3, the value 2 is unchanged for DEMOSAIC_VIDEO, where the still side is passed over, but
// not for DEMOSAIC, where still differs. This needs the three codes to follow one another, as
// DemosaicWhich subtracts them.
HRESULT CheckDemosaic(BaseImpl& c, uint32_t id, int32_t v) {
  const PlContextBase* ctx = c.Context();
  // The missing context is left for PutDemosaic to report as E_UNEXPECTED.
  if (!ctx) return S_OK;
  const PlParams& p = ctx->params;
  const int32_t which = DemosaicWhich(id);
  const bool video = which == 2 || p.videoDemosaic == v;
  const bool still = which == 1 || p.stillDemosaic == v;
  return video && still ? S_FALSE : S_OK;
}
HRESULT PutDemosaic(BaseImpl& c, uint32_t id, int32_t v) {
  PlContextBase* ctx = c.Context();
  if (!ctx) return E_UNEXPECTED;
  // Checked before the method is cut to a byte.
  if (v < 0 || v > DemosaicMethodMax) return E_INVALIDARG;
  // By now the method lies between 0 and DemosaicMethodMax. Without that test a value of 256 would
  // be cut to 0 and accepted as another method.
  return PL_SetDemosaic(ctx, static_cast<uint8_t>(v), DemosaicWhich(id));
}

// Accepts 0, 1 and 2. The cast turns negative values into large ones, so one comparison covers
// both ends; CheckDenoise and CheckAePercent do the same for 0 to 100.
HRESULT CheckCurve(BaseImpl&, uint32_t, int32_t v) {
  return static_cast<uint32_t>(v) > 2 ? E_INVALIDARG : S_OK;
}
int32_t Curve(BaseImpl& c) { return static_cast<int32_t>(Helper(c).PL_GetCurve()); }
HRESULT PutCurve(BaseImpl& c, uint32_t, int32_t v) {
  return Helper(c).PL_SetCurve(static_cast<uint32_t>(v));
}

int32_t ModelColorMatrix(BaseImpl& c) { return Helper(c).useModelColorMatrix; }
HRESULT PutModelColorMatrix(BaseImpl& c, uint32_t, int32_t v) {
  // The flag is stored before the apply call, which takes no argument and so cannot be told the
  // new state. PutModelWbGain keeps the same order.
  Helper(c).useModelColorMatrix = On(v);
  Helper(c).PL_ApplyColorMatrix();
  return S_OK;
}
int32_t ModelWbGain(BaseImpl& c) { return Helper(c).useModelWbGain; }
HRESULT PutModelWbGain(BaseImpl& c, uint32_t, int32_t v) {
  Helper(c).useModelWbGain = On(v);
  Helper(c).PL_ApplyModelWbGain();
  return S_OK;
}

HRESULT PutSharpening(BaseImpl& c, uint32_t, int32_t v) {
  return Helper(c).PL_SetUSM(static_cast<uint32_t>(v));
}
HRESULT PutDefectPixel(BaseImpl& c, uint32_t, int32_t v) {
  return Helper(c).PL_SetDefectPixel(On(v));
}

int32_t MultiThread(BaseImpl& c) { return Helper(c).multiThread; }
HRESULT PutMultiThread(BaseImpl& c, uint32_t, int32_t v) {
  Helper(c).multiThread = On(v);
  return S_OK;
}

// The row has neither check nor name nor log, so the value reaches the calibration code as it came
// and that code's result is the answer. PutDfc is the counterpart for the dark field.
HRESULT PutFfc(BaseImpl& c, uint32_t, int32_t v) { return PL_SetFfcStatus(c.Context(), v); }
HRESULT PutDfc(BaseImpl& c, uint32_t, int32_t v) { return PL_SetDfcStatus(c.Context(), v); }

HRESULT CheckDenoise(BaseImpl&, uint32_t, int32_t v) {
  return static_cast<uint32_t>(v) > 100 ? E_INVALIDARG : S_OK;
}
int32_t Denoise(BaseImpl& c) { return Helper(c).denoise; }
HRESULT PutDenoise(BaseImpl& c, uint32_t, int32_t v) {
  // The capability is tested here and not in the check, whose only concern is the range: 101 fails
  // CheckDenoise as invalid on any model, whereas 50 is E_NOTIMPL on a model without denoise in
  // its ISP.
  if (!Usb(c).bIspHasDenoise()) return E_NOTIMPL;
  return Helper(c).SetDenoise(static_cast<uint8_t>(v));
}

HRESULT CheckRotation(BaseImpl&, uint32_t, int32_t v) {
  return v == 0 || v == 90 || v == 180 || v == 270 ? S_OK : E_INVALIDARG;
}
// Rotations of 90 and 270 degrees turn the frame on its side: a change
// between those and 0 or 180 changes the frame layout.
bool Sideways(uint32_t degrees) { return degrees == 90 || degrees == 270; }
// Decides whether ROTATE needs a restart. From 0 to 180 both sides are upright and the camera can
// keep running; from 90 to 180 they differ, and the buffers' layout changes. The variable starts
// at 0, so a read that stores nothing counts as upright.
bool RotationTurnsTheFrame(BaseImpl& c, int32_t v) {
  uint32_t degrees = 0;
  Helper(c).PL_GetRotate(&degrees);
  return Sideways(degrees) != Sideways(static_cast<uint32_t>(v));
}
// S_OK also when the rotation was already set.
HRESULT PutRotation(BaseImpl& c, uint32_t, int32_t v) {
  const HRESULT hr = Helper(c).PL_SetRotate(static_cast<uint32_t>(v));
  return FAILED(hr) ? hr : S_OK;
}

// --- exposure, trigger and sensor ---

// TRIGGER 3 is mode 2 run by the exposure sequencer.
struct TriggerRequest {
  // 0, 1 or 2, as stored in the device object's triggerMode.
  uint8_t mode;
  // 1 only for the option value 3; stored as triggerSubMode, which tells option values 2 and 3
  // apart.
  uint8_t sequencer;
};
// Value 2 becomes mode 2 with sequencer 0, and value 3 becomes mode 2 with sequencer 1; 0 and 1
// pass through. Values outside 0 to 3 would be cut to a byte, so CheckTrigger tests the range
// before calling this. ReadTrigger does the reverse.
TriggerRequest Trigger(int32_t v) {
  return {static_cast<uint8_t>(v == 3 ? 2 : v), static_cast<uint8_t>(v == 3)};
}
HRESULT CheckTrigger(BaseImpl& c, uint32_t, int32_t v) {
  if (v < 0 || v > 3) return E_INVALIDARG;
  const TriggerRequest t = Trigger(v);
  if (t.sequencer && !HasSequencer(c)) return E_NOTIMPL;
  const ModelFlags f = Flags(c);
  const CUsb& usb = Usb(c);
  // Models with a trigger capability are asked for the bit of the wanted mode. Models with neither
  // bit are only refused mode 2, so modes 0 and 1 go on to the comparison at the end.
  if (f & kTriggerCaps) {
    if (t.mode == 1 && !(f & CAP_TRIGGER1)) return E_NOTIMPL;
    if (t.mode == 2 && !(f & CAP_TRIGGER2)) return E_NOTIMPL;
    // The sub mode takes part in the comparison, because option values 2 and 3 share mode 2. Going
    // from 2 to 3 gives mode 2 with sequencer 1 against a stored 0, which is a change and must not
    // be skipped.
    if (t.mode == 2 && usb.triggerMode == 2 && usb.triggerSubMode == t.sequencer) return S_FALSE;
  } else if (t.mode == 2) {
    return E_NOTIMPL;
  }
  // Only modes 0 and 1 can be found unchanged here; an unchanged mode 2 has already left above, so
  // a mode 2 that gets this far is a real change.
  return t.mode < 2 && usb.triggerMode == t.mode ? S_FALSE : S_OK;
}
// Stores the mode and lets everything that depends on it follow. Both fields must be set before
// ReapplyExpoTime and ApplyDdrMode, neither of which is given the mode. The device object's
// OnTriggerMode is not called here but in ResumeTrigger.
HRESULT PutTrigger(BaseImpl& c, uint32_t, int32_t v) {
  const TriggerRequest t = Trigger(v);
  c.ResetFrameCounters();
  Usb(c).triggerMode = t.mode;
  Usb(c).triggerSubMode = t.sequencer;
  if (Flags(c) & kTriggerCaps) Helper(c).ReapplyExpoTime();
  c.ApplyDdrMode();
  return S_OK;
}
// The row's resume step. It works from the triggerMode that PutTrigger stored, so it must come
// after it, and it applies the global reset mode once the new trigger mode has been announced.
void ResumeTrigger(BaseImpl& c) {
  Usb(c).OnTriggerMode();
  Helper(c).ApplyGlobalResetMode();
}

// The -1 given without a context lies outside the accepted 0 to 3, so it can never be mistaken for
// an unchanged policy.
int32_t AePolicy(BaseImpl& c) {
  const PlContextBase* ctx = c.Context();
  return ctx ? ctx->params.aePolicy : -1;
}
HRESULT PutAePolicy(BaseImpl& c, uint32_t, int32_t v) {
  return Helper(c).PL_SetAePolicy(static_cast<uint8_t>(v));
}

// Unchanged needs a successful read, since the level stays 0 after a failed one and would
// otherwise match a request for 0. The sign test keeps -1 from comparing equal to a level of
// 0xFFFFFFFF.
HRESULT CheckBlackLevel(BaseImpl& c, uint32_t, int32_t v) {
  uint32_t level = 0;
  return SUCCEEDED(Helper(c).GetBlackLevel(&level)) && v >= 0 && level == uint32_t(v) ? S_FALSE
                                                                                       : S_OK;
}
HRESULT PutBlackLevel(BaseImpl& c, uint32_t, int32_t v) { return Helper(c).SetBlackLevel(v); }

// A model without CAP_BLACKLEVEL never counts as unchanged, so the value goes on to
// SetBlackLevelRaw and the caller gets that function's answer, not S_FALSE.
HRESULT CheckBlackLevelRaw(BaseImpl& c, uint32_t, int32_t v) {
  return (Flags(c) & CAP_BLACKLEVEL) && v == Helper(c).blackLevel ? S_FALSE : S_OK;
}
HRESULT PutBlackLevelRaw(BaseImpl& c, uint32_t, int32_t v) { return Helper(c).SetBlackLevelRaw(v); }

// The upper limit depends on the model: 2 is accepted only with CAP_CG2, otherwise 0 and 1 are the
// whole range.
HRESULT CheckCg(BaseImpl& c, uint32_t, int32_t v) {
  return InRange(v, 0, (Flags(c) & CAP_CG2) ? 2 : 1);
}
int32_t Cg(BaseImpl& c) { return Helper(c).PL_GetCG(); }
HRESULT PutCg(BaseImpl& c, uint32_t, int32_t v) {
  return Helper(c).PL_SetCG(static_cast<uint8_t>(v));
}

int32_t DdrDepth(BaseImpl& c) { return c.optDdrDepth; }
HRESULT PutDdrDepth(BaseImpl& c, uint32_t, int32_t v) {
  // Stored before ApplyDdrMode, which takes no argument. PutTrigger calls ApplyDdrMode too, so the
  // stored depth is applied again when the trigger mode changes.
  c.optDdrDepth = v;
  c.ApplyDdrMode();
  return S_OK;
}

HRESULT PutAeThreshold(BaseImpl& c, uint32_t, int32_t v) { return Helper(c).PL_SetAeThreshold(v); }

// The limits are asked from the device object at each call and not fixed in the row, so a value
// that was accepted once may be out of range later.
HRESULT CheckPrecise(BaseImpl& c, uint32_t, int32_t v) {
  return InRange(v, Usb(c).GetPreciseFrameRateMin(), Usb(c).GetPreciseFrameRateMax());
}
int32_t Precise(BaseImpl& c) { return static_cast<int32_t>(Helper(c).precise); }
HRESULT PutPrecise(BaseImpl& c, uint32_t, int32_t v) {
  // PutBandwidth raises the same flag. It is set before the call, so it stays 1 even when the
  // helper refuses the value.
  Helper(c).bandwidthChosen = 1;
  return Helper(c).SetPreciseLoose(static_cast<uint32_t>(v));
}

int32_t Bandwidth(BaseImpl& c) { return Helper(c).bandwidth; }
HRESULT PutBandwidth(BaseImpl& c, uint32_t, int32_t v) {
  Helper(c).bandwidthChosen = 1;
  return Helper(c).SetBandwidthLoose(static_cast<uint32_t>(v));
}

// Two different refusals: E_NOTIMPL when the model has no reload at all, E_UNEXPECTED when it has
// one but the trigger mode is 0. The second can go away once a trigger mode is set.
HRESULT CheckReload(BaseImpl& c, uint32_t, int32_t) {
  if (!Usb(c).bHasReload()) return E_NOTIMPL;
  return Usb(c).triggerMode ? S_OK : E_UNEXPECTED;
}
HRESULT PutReload(BaseImpl& c, uint32_t, int32_t v) { return Usb(c).Reload(v); }

HRESULT CheckSequencer(BaseImpl& c, uint32_t, int32_t) {
  return HasSequencer(c) ? S_OK : E_NOTIMPL;
}
HRESULT PutSequencerOnOff(BaseImpl& c, uint32_t, int32_t v) {
  return Usb(c).SetSequencerOnOff(On(v));
}
// The range of 1 to 255 is tested before the capability, so a value of 0 gives E_INVALIDARG even
// on a model without a sequencer.
HRESULT CheckSequencerNumber(BaseImpl& c, uint32_t id, int32_t v) {
  const HRESULT hr = InRange(v, 1, 255);
  return FAILED(hr) ? hr : CheckSequencer(c, id, v);
}
HRESULT PutSequencerNumber(BaseImpl& c, uint32_t, int32_t v) {
  return Usb(c).SetSequencerNumber(static_cast<uint32_t>(v));
}

// A sequencer step 1..254 with a value in [low, high].
HRESULT CheckSequencerStep(BaseImpl& c, uint32_t id, int32_t v, uint32_t low, uint32_t high) {
  // The step comes from the identifier and the setting from the value. Steps 0 and 255 are refused
  // whatever the value is.
  const uint32_t step = Step(id);
  // The limits are unsigned, so the value is compared as unsigned too: -1 becomes 4294967295 and
  // fails unless the upper limit reaches that far.
  const uint32_t value = static_cast<uint32_t>(v);
  if (step < 1 || step > 254 || value < low || value > high) return E_INVALIDARG;
  return CheckSequencer(c, id, v);
}
// The limits are the helper's exposure limits at the time of the call; CheckSequencerGain uses its
// gain limits in the same way.
HRESULT CheckSequencerTime(BaseImpl& c, uint32_t id, int32_t v) {
  return CheckSequencerStep(c, id, v, Helper(c).expoMin, Helper(c).expoMax);
}
HRESULT CheckSequencerGain(BaseImpl& c, uint32_t id, int32_t v) {
  return CheckSequencerStep(c, id, v, Helper(c).gainMin, Helper(c).gainMax);
}
HRESULT PutSequencerTime(BaseImpl& c, uint32_t id, int32_t v) {
  return Usb(c).SetSequencerExpoTime(Step(id), static_cast<uint32_t>(v));
}
HRESULT PutSequencerGain(BaseImpl& c, uint32_t id, int32_t v) {
  return Usb(c).SetSequencerExpoGain(Step(id), static_cast<uint32_t>(v));
}

int32_t LowNoise(BaseImpl& c) { return Helper(c).PL_GetLowNoise(); }
HRESULT PutLowNoise(BaseImpl& c, uint32_t, int32_t v) { return Helper(c).PL_SetLowNoise(On(v)); }

// Trigger mode 0 gives E_UNEXPECTED: the global reset mode can be set only while one of the
// trigger modes is chosen.
HRESULT CheckTriggerMode(BaseImpl& c, uint32_t, int32_t) {
  return Usb(c).triggerMode ? S_OK : E_UNEXPECTED;
}
HRESULT PutGlobalResetMode(BaseImpl& c, uint32_t, int32_t v) {
  const HRESULT hr = Usb(c).SetGlobalResetMode(v);
  // The store is written only after the device object has taken the value, so it never holds a
  // refused one. A camera without a settings tree still succeeds; its value is just not kept
  // there.
  if (SUCCEEDED(hr) && HasTree(c)) c.settings->PutI32("GlobalResetMode", v);
  return hr;
}

// The capability comes first here, so on a model without this setting even a value above 100 gives
// E_NOTIMPL.
HRESULT CheckAePercent(BaseImpl& c, uint32_t, int32_t v) {
  if (!Usb(c).bHasAePercent()) return E_NOTIMPL;
  return static_cast<uint32_t>(v) > 100 ? E_INVALIDARG : S_OK;
}

HRESULT PutAePercent(BaseImpl& c, uint32_t, int32_t v) {
  return Helper(c).PL_SetAePercent(static_cast<uint8_t>(v));
}

// --- cooling, heating, lighting, focus and device ---

HRESULT PutFan(BaseImpl& c, uint32_t, int32_t v) { return c.put_Fan(static_cast<uint32_t>(v)); }
HRESULT PutTec(BaseImpl& c, uint32_t, int32_t v) { return c.put_TEC(On(v)); }
HRESULT PutTecTarget(BaseImpl& c, uint32_t, int32_t v) { return c.put_TECTarget(v); }

// HEAT and LIGHTSOURCE: 0..max; unchanged only counts while started, when
// the device has the value.
HRESULT CheckHeat(BaseImpl& c, uint32_t, int32_t v) {
  if (v < 0 || v > Helper(c).PLHlperGetHeatMax()) return E_INVALIDARG;
  // A stopped camera always goes on to PutHeat, even for the value it already holds, because the
  // device may not have it yet.
  return c.started && v == Helper(c).heat ? S_FALSE : S_OK;
}
// The transport is brought up first, and a failure there ends the call before the helper's value
// is touched. The cast to 16 bits relies on CheckHeat's limits.
HRESULT PutHeat(BaseImpl& c, uint32_t, int32_t v) {
  const HRESULT hr = c.ReopenTransport();
  if (FAILED(hr)) return hr;
  return Helper(c).SetHeat(static_cast<int16_t>(v));
}
HRESULT CheckLightSource(BaseImpl& c, uint32_t, int32_t v) {
  if (v < 0 || v > Helper(c).PLHlperGetLightSourceMax()) return E_INVALIDARG;
  return c.started && v == Helper(c).lightSource ? S_FALSE : S_OK;
}
HRESULT PutLightSource(BaseImpl& c, uint32_t, int32_t v) {
  const HRESULT hr = c.ReopenTransport();
  if (FAILED(hr)) return hr;
  return Helper(c).SetLightSource(static_cast<uint16_t>(v));
}

HRESULT PutFocusPos(BaseImpl& c, uint32_t, int32_t v) { return Usb(c).SetFocusPos(v); }
HRESULT PutAfMode(BaseImpl& c, uint32_t, int32_t v) { return Usb(c).SetAfMode(v); }
HRESULT PutAfZone(BaseImpl& c, uint32_t, int32_t v) { return Usb(c).SetAfZone(v); }

HRESULT CheckFactory(BaseImpl&, uint32_t, int32_t v) { return v == 0 ? S_OK : E_INVALIDARG; }
// The thread test stands in front of the preset load, so a call from a thread that may not do this
// changes nothing and returns that test's failure.
HRESULT PutFactory(BaseImpl& c, uint32_t, int32_t) {
  const HRESULT hr = c.CheckWrongThread();
  if (FAILED(hr)) return hr;
  return c.LoadPreset(-1);
}

// The value plays no part; putting the code is the command. The reset is sent only after the
// transport has been reopened, and a failure to do so is the answer.
HRESULT PutDeviceReset(BaseImpl& c, uint32_t, int32_t) {
  const HRESULT hr = c.ReopenTransport();
  if (FAILED(hr)) return hr;
  return Usb(c).DeviceReset();
}

using R = OptionRestart;
using L = OptionLog;
constexpr HRESULT kNotImpl = E_NOTIMPL;

// clang-format off
const PutOptionRow kPutRows[] = {
  // Acquisition and threads.
  {.code = NOFRAME_TIMEOUT, .name = "NOFRAME_TIMEOUT", .current = NoFrameTimeout, .boolean = true,
   .apply = PutNoFrameTimeout},
  {.code = THREAD_PRIORITY, .name = "THREAD_PRIORITY", .check = Range<0, 3>, .current = ThreadPriority,
   .apply = PutThreadPriority},
  {.code = FRAMERATE, .name = "FRAMERATE", .check = Range<0, 63>, .apply = PutFrameRate},
  {.code = NOPACKET_TIMEOUT, .name = "NOPACKET_TIMEOUT", .check = CheckNoPacketTimeout,
   .current = NoPacketTimeout, .apply = PutNoPacketTimeout},
  {.code = CALLBACK_THREAD, .name = "CALLBACK_THREAD", .current = CallbackThread, .boolean = true,
   .stoppedOnly = true, .apply = PutCallbackThread},
  {.code = FRONTEND_DEQUE_LENGTH, .name = "FRONTEND_DEQUE_LENGTH", .check = Range<2, 1024>,
   .current = FrontEnd, .stoppedOnly = true, .apply = PutFrontEnd},
  {.code = BACKEND_DEQUE_LENGTH, .name = "BACKEND_DEQUE_LENGTH", .check = Range<2, 1024>,
   .current = BackEnd, .stoppedOnly = true, .apply = PutBackEnd},
  {.code = FLUSH, .name = "FLUSH", .apply = PutFlush},
  {.code = DUMP_CFG, .name = "DUMP_CFG", .check = CheckDumpCfg, .apply = PutDumpCfg},
  {.code = EVENT_HARDWARE, .name = "EVENT_HARDWARE", .log = L::Step,
   .logFormat = "%s: EVENT_HARDWARE, type = 0x%x, value = %d", .needsAny = CAP_EVENT_HARDWARE,
   .apply = PutEventHardware},
  {.code = HEARTBEAT, .name = "HEARTBEAT", .needsAny = CAP_EVENT_HARDWARE, .check = CheckHeartbeat,
   .apply = PutHeartbeat},

  // Output format and geometry.
  {.code = RAW, .name = "RAW", .check = CheckStore, .current = Raw, .boolean = true,
   .stoppedOnly = true, .startedLog = "%s: RAW, failed by started", .apply = PutRaw},
  {.code = BITDEPTH, .name = "BITDEPTH", .needsAny = HIGH_DEPTH_CAPS, .check = CheckBitDepth,
   .restart = R::Always, .apply = PutBitDepth},
  {.code = RGB, .name = "RGB", .check = CheckOutputFormat, .current = OutputFormat,
   .stoppedOnly = true, .apply = PutOutputFormat},
  {.code = BINNING, .name = "BINNING", .log = L::Format, .logFormat = "%s: BINNING = 0x%08x",
   .check = CheckBinning, .restart = R::Always, .apply = PutBinning},
  {.code = ROTATE, .name = "ROTATE", .check = CheckRotation, .restart = R::When,
   .restartWhen = RotationTurnsTheFrame, .apply = PutRotation},
  {.code = PIXEL_FORMAT, .name = "PIXEL_FORMAT", .check = CheckPixelFormat, .current = PixelFormat,
   .restart = R::Always, .apply = PutPixelFormat},
  {.code = UPSIDE_DOWN, .name = "UPSIDE_DOWN", .current = UpsideDown, .boolean = true,
   .stoppedOnly = true, .apply = PutUpsideDown},
  {.code = BYTEORDER, .name = "BYTEORDER", .log = L::None, .check = CheckByteOrder,
   .current = ByteOrder, .boolean = true, .restart = R::Always, .apply = PutByteOrder},

  // Image processing.
  {.code = HISTOGRAM, .name = "HISTOGRAM", .apply = PutHistogram},
  {.code = LINEAR, .name = "LINEAR", .apply = PutLinear},
  {.code = CURVE, .name = "CURVE", .check = CheckCurve, .current = Curve, .apply = PutCurve},
  {.code = COLORMATIX, .name = "COLORMATIX", .current = ModelColorMatrix, .boolean = true,
   .apply = PutModelColorMatrix},
  {.code = WBGAIN, .name = "WBGAIN", .current = ModelWbGain, .boolean = true,
   .apply = PutModelWbGain},
  {.code = DEMOSAIC, .name = "DEMOSAIC", .refuses = CAP_MONO, .check = CheckDemosaic,
   .apply = PutDemosaic},
  {.code = DEMOSAIC_VIDEO, .name = "DEMOSAIC_VIDEO", .refuses = CAP_MONO, .check = CheckDemosaic,
   .apply = PutDemosaic},
  {.code = DEMOSAIC_STILL, .name = "DEMOSAIC_STILL", .refuses = CAP_MONO, .check = CheckDemosaic,
   .apply = PutDemosaic},
  {.code = MULTITHREAD, .name = "MULTITHREAD", .current = MultiThread, .stoppedOnly = true,
   .apply = PutMultiThread},
  {.code = FFC, .log = L::None, .apply = PutFfc},
  {.code = DFC, .log = L::None, .apply = PutDfc},
  {.code = SHARPENING, .name = "SHARPENING", .apply = PutSharpening},
  {.code = DENOISE, .name = "DENOISE", .check = CheckDenoise, .current = Denoise,
   .apply = PutDenoise},
  {.code = DEFECT_PIXEL, .name = "DEFECT_PIXEL", .apply = PutDefectPixel},

  // Exposure, trigger and sensor.
  {.code = TRIGGER, .name = "TRIGGER", .check = CheckTrigger, .restart = R::Always,
   .apply = PutTrigger, .resume = ResumeTrigger},
  {.code = AUTOEXP_POLICY, .name = "AUTOEXP_POLICY", .check = Range<0, 3>, .current = AePolicy,
   .apply = PutAePolicy},
  // The black level in the current format's units comes with the level
  // conversion of the helper.
  {.code = BLACKLEVEL, .name = "BLACKLEVEL", .check = CheckBlackLevel, .apply = PutBlackLevel},
  {.code = BLACKLEVEL_RAW, .name = "BLACKLEVEL_RAW", .log = L::Format,
   .logFormat = "%s: BLACKLEVEL= %d", .check = CheckBlackLevelRaw, .apply = PutBlackLevelRaw},
  {.code = CG, .name = "CG", .needsAny = CAP_CG, .check = CheckCg, .current = Cg, .apply = PutCg},
  {.code = DDR_DEPTH, .name = "DDR_DEPTH", .needsAny = kDdrDepthCaps, .check = Range<-1, 1>,
   .current = DdrDepth, .apply = PutDdrDepth},
  {.code = AUTOEXP_THRESHOLD, .name = "AUTOEXP_THRESHOLD", .check = Range<2, 15>,
   .apply = PutAeThreshold},
  {.code = PRECISE_FRAMERATE, .name = "PRECISE_FRAMERATE", .needsAny = CAP_BANDWIDTH,
   .check = CheckPrecise, .current = Precise, .apply = PutPrecise},
  {.code = BANDWIDTH, .name = "BANDWIDTH", .needsAny = CAP_BANDWIDTH, .check = Range<1, 100>,
   .current = Bandwidth, .apply = PutBandwidth},
  {.code = RELOAD, .name = "RELOAD", .log = L::NameOnly, .logFormat = "%s: RELOAD",
   .check = CheckReload, .apply = PutReload},
  {.code = SEQUENCER_ONOFF, .name = "SEQUENCER_ONOFF", .check = CheckSequencer,
   .apply = PutSequencerOnOff},
  {.code = SEQUENCER_NUMBER, .name = "SEQUENCER_NUMBER", .check = CheckSequencerNumber,
   .apply = PutSequencerNumber},
  {.code = SEQUENCER_EXPOTIME, .name = "SEQUENCER_EXPOTIME", .log = L::Step,
   .logFormat = "%s: SEQUENCER_EXPOTIME= %u, %u", .check = CheckSequencerTime,
   .apply = PutSequencerTime},
  {.code = SEQUENCER_EXPOGAIN, .name = "SEQUENCER_EXPOGAIN", .log = L::Step,
   .logFormat = "%s: SEQUENCER_EXPOGAIN = %u, %u", .check = CheckSequencerGain,
   .apply = PutSequencerGain},
  {.code = LOW_NOISE, .name = "LOW_NOISE", .needsAny = CAP_LOWNOISE, .current = LowNoise,
   .boolean = true, .apply = PutLowNoise},
  {.code = GLOBAL_RESET_MODE, .name = "GLOBAL_RESET_MODE", .needsAny = kTriggerCaps,
   .check = CheckTriggerMode, .apply = PutGlobalResetMode},
  {.code = AUTOEXPOSURE_PERCENT, .name = "AUTOEXPOSURE_PERCENT", .log = L::LowByte,
   .logFormat = "%s: AUTOEXPOSURE_PERCENT = %u", .check = CheckAePercent, .apply = PutAePercent},

  // Cooling, heating, lighting, focus and device.
  {.code = FAN, .name = "FAN", .apply = PutFan},
  {.code = TEC, .name = "TEC", .apply = PutTec},
  {.code = TECTARGET, .name = "TECTARGET", .apply = PutTecTarget},
  {.code = HEAT, .name = "HEAT", .needsAny = CAP_HEAT, .check = CheckHeat, .apply = PutHeat},
  {.code = LIGHTSOURCE, .name = "LIGHTSOURCE", .needsAny = CAP_LIGHTSOURCE,
   .check = CheckLightSource, .apply = PutLightSource},
  {.code = FOCUSPOS, .name = "FOCUSPOS", .needsAny = CAP_FOCUSPOS, .apply = PutFocusPos},
  {.code = AFMODE, .name = "AFMODE", .needsAny = CAP_FOCUSMOTOR, .apply = PutAfMode},
  {.code = AFZONE, .name = "AFZONE", .needsAny = CAP_FOCUSMOTOR, .apply = PutAfZone},
  {.code = FACTORY, .name = "FACTORY", .check = CheckFactory, .apply = PutFactory},
  {.code = DEVICE_RESET, .name = "DEVICE_RESET", .log = L::NameOnly,
   .logFormat = "%s: DEVICE_RESET", .apply = PutDeviceReset},
  // No model has the IO-line object the test pattern belongs to.
  {.code = TESTPATTERN, .name = "TESTPATTERN", .apply = Refuse<kNotImpl>},

  // Read-only codes.
  {.code = TEC_POWER, .log = L::None, .apply = Refuse<kNotImpl>},
  {.code = TEC_POWER_MAX, .log = L::None, .apply = Refuse<kNotImpl>},
  {.code = AFVALUE, .log = L::None, .apply = Refuse<kNotImpl>},
  {.code = PRECISE_FRAMERATE_MAX, .log = L::None, .apply = Refuse<kNotImpl>},
  {.code = PRECISE_FRAMERATE_MIN, .log = L::None, .apply = Refuse<kNotImpl>},
  {.code = OPTION_57, .log = L::None, .apply = Refuse<kNotImpl>},
  {.code = LIGHTSOURCE_MAX, .log = L::None, .apply = Refuse<kNotImpl>},
  {.code = FRONTEND_DEQUE_CURRENT, .log = L::None, .apply = Refuse<kNotImpl>},
  {.code = BACKEND_DEQUE_CURRENT, .log = L::None, .apply = Refuse<kNotImpl>},
  {.code = PACKET_COUNT, .log = L::None, .apply = Refuse<kNotImpl>},
  {.code = FILTERWHEEL_SLOT, .log = L::None, .apply = Refuse<kNotImpl>},
  {.code = FILTERWHEEL_POSITION, .log = L::None, .apply = Refuse<kNotImpl>},
};
// clang-format on

// --- reads ---

template <typename T>
HRESULT Answer(int32_t* out, T v) {
  *out = static_cast<int32_t>(v);
  // The pointer has been written without a null test, so a read handler that ends in Answer must
  // not stand in a row with takesNull. Wider values, such as a container's size, are narrowed to
  // 32 bits.
  return S_OK;
}

HRESULT ReadNoFrameTimeout(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, c.optNoFrameTimeout); }
HRESULT ReadThreadPriority(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, c.threadPriority); }
HRESULT ReadRaw(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, RawMode(c)); }
HRESULT ReadHistogram(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, c.optHistogram); }
// Reads back 0 or 1, not a number of bits: the answer tells whether the current pixel format is
// one of the high depth ones, whichever option selected it.
HRESULT ReadBitDepth(BaseImpl& c, uint32_t, int32_t* v) {
  return Answer(v, IsHighDepthPixelFormat(Helper(c).pixelFormat));
}
HRESULT ReadFan(BaseImpl& c, uint32_t, int32_t* v) {
  int16_t level = 0;
  const HRESULT hr = c.get_Fan(&level);
  // Widened as unsigned, so a level of 0xFFFF reads as 65535 and not as -1. On failure the
  // caller's value stays as it was.
  if (SUCCEEDED(hr)) *v = static_cast<uint16_t>(level);
  return hr;
}
HRESULT ReadTec(BaseImpl& c, uint32_t, int32_t* v) {
  BOOL on = FALSE;
  const HRESULT hr = c.get_TEC(&on);
  if (SUCCEEDED(hr)) *v = on != 0;
  return hr;
}
// A missing context reads as 0 here, whereas ReadAePolicy and ReadAeThreshold answer E_UNEXPECTED
// for it.
HRESULT ReadLinear(BaseImpl& c, uint32_t, int32_t* v) {
  const PlContextBase* ctx = c.Context();
  return Answer(v, ctx && (ctx->params.processFlags & PL_PROCESS_LINEAR) != 0);
}
HRESULT ReadCurve(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Helper(c).PL_GetCurve()); }
// Joins the two stored fields into one option value: mode 2 with a sub mode reads as 3, mode 2
// without one as 2. In the other modes the sub mode is ignored.
HRESULT ReadTrigger(BaseImpl& c, uint32_t, int32_t* v) {
  const CUsb& usb = Usb(c);
  return Answer(v, usb.triggerMode == 2 && usb.triggerSubMode ? 3 : usb.triggerMode);
}
HRESULT ReadOutputFormat(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Helper(c).outputFormat); }
HRESULT ReadColorMatrix(BaseImpl& c, uint32_t, int32_t* v) {
  return Answer(v, Helper(c).useModelColorMatrix != 0);
}
HRESULT ReadWbGain(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Helper(c).useModelWbGain != 0); }
HRESULT ReadTecTarget(BaseImpl& c, uint32_t, int32_t* v) { return c.get_TECTarget(v); }
HRESULT ReadAePolicy(BaseImpl& c, uint32_t, int32_t* v) {
  const PlContextBase* ctx = c.Context();
  return ctx ? Answer(v, ctx->params.aePolicy) : E_UNEXPECTED;
}
HRESULT ReadFrameRate(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, c.FrameRateLimit()); }
HRESULT ReadDemosaic(BaseImpl& c, uint32_t id, int32_t* v) {
  const PlContextBase* ctx = c.Context();
  if (!ctx) return E_UNEXPECTED;
  // Without still resolutions only the video method is in use.
  const int32_t which = id == DEMOSAIC && c.descriptor->stillCount == 0 ? 1 : DemosaicWhich(id);
  uint8_t method = 0;
  const HRESULT hr = PL_GetDemosaic(ctx, &method, which);
  return FAILED(hr) ? hr : Answer(v, method);
}
HRESULT ReadMultiThread(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Helper(c).multiThread != 0); }
HRESULT ReadBinning(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Usb(c).binning); }
HRESULT ReadRotation(BaseImpl& c, uint32_t, int32_t* v) {
  uint32_t degrees = 0;
  const HRESULT hr = Helper(c).PL_GetRotate(&degrees);
  return FAILED(hr) ? hr : Answer(v, degrees);
}
HRESULT ReadCg(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Helper(c).PL_GetCG()); }
HRESULT ReadPixelFormat(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Helper(c).pixelFormat); }

// 0 none, 1 applied, 2 held but off; a capture adds its frame counts.
HRESULT CalibrationStatus(const Calibration& cal, int32_t* v) {
  // Held for the whole function so that the state and the frame counts belong to the same moment
  // of a running capture.
  std::lock_guard<std::mutex> lock(cal.mutex);
  int32_t status = cal.ready ? (cal.on ? 1 : 2) : 0;
  // The state stays in the low byte, count starts at bit 8 and frames at bit 16. An applied
  // calibration, with a capture at frames 10 and count 3, reads as 1 + 768 + 655360, or
  // 0x000A0301.
  if (cal.capturing) status |= int32_t(cal.frames) << 16 | int32_t(cal.count) << 8;
  return Answer(v, status);
}
HRESULT ReadFfc(BaseImpl& c, uint32_t, int32_t* v) {
  PlContextBase* ctx = c.Context();
  // The context is tested first because FlatField takes a reference; ReadDfc does the same for
  // DarkField.
  return ctx ? CalibrationStatus(FlatField(*ctx), v) : E_UNEXPECTED;
}
HRESULT ReadDfc(BaseImpl& c, uint32_t, int32_t* v) {
  PlContextBase* ctx = c.Context();
  return ctx ? CalibrationStatus(DarkField(*ctx), v) : E_UNEXPECTED;
}
HRESULT ReadDdrDepth(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, c.optDdrDepth); }

// Packs three numbers into one word: strength from bit 0, radius from bit 16 and threshold from
// bit 24. Strength 100, radius 2 and threshold 3 read as 0x03020064. The numbers come from the
// helper when the ISP does the sharpening, otherwise from a processing context.
HRESULT ReadSharpening(BaseImpl& c, uint32_t, int32_t* v) {
  PLHlperBase& h = Helper(c);
  if (h.PLHlperIspHasUSM())
    return Answer(v, uint32_t(h.usmStrength) | uint32_t(h.usmRadius) << 16 |
                         uint32_t(h.usmThreshold) << 24);
  // The 8-bit context is preferred, and the 16-bit one is tried only on models with a high depth.
  // With neither there is no sharpening to report, and the answer is a successful 0.
  const PlContextBase* ctx = h.context8;
  if (!ctx && (Flags(c) & HIGH_DEPTH_CAPS)) ctx = h.context16;
  if (!ctx) return Answer(v, 0);
  const uint32_t strength = (ctx->params.optionFlags & PL_OPT_USM_MASK) >> PL_OPT_USM_SHIFT;
  // The masks keep radius and threshold to one byte each. Without them a radius of 256 or more
  // would spill into the threshold's bits.
  return Answer(v, strength | uint32_t(ctx->usmRadius & 0xFF) << 16 |
                       uint32_t(ctx->usmThreshold & 0xFF) << 24);
}

HRESULT ReadTecPower(BaseImpl& c, uint32_t, int32_t* v) {
  // The word -1 marks a failed read. It is turned into E_FAIL so that it does not reach the caller
  // as a power.
  const int32_t word = Usb(c).ReadLatchedWord();
  return word == -1 ? E_FAIL : Answer(v, word);
}
HRESULT ReadTecPowerMax(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Helper(c).PLHlperSpare()); }
HRESULT ReadUpsideDown(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Helper(c).upsideDown != 0); }
HRESULT ReadFocusPos(BaseImpl& c, uint32_t, int32_t* v) { return Usb(c).GetFocusPos(v); }
HRESULT ReadAfMode(BaseImpl& c, uint32_t, int32_t* v) { return Usb(c).GetAfMode(v); }
HRESULT ReadAfZone(BaseImpl& c, uint32_t, int32_t* v) { return Usb(c).GetAfZone(v); }
HRESULT ReadAfValue(BaseImpl& c, uint32_t, int32_t* v) { return Usb(c).GetAfValue(v); }
HRESULT ReadAeThreshold(BaseImpl& c, uint32_t, int32_t* v) {
  const PlContextBase* ctx = c.Context();
  return ctx ? Answer(v, ctx->params.aeThreshold) : E_UNEXPECTED;
}
HRESULT ReadByteOrder(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Helper(c).byteOrder != 0); }
HRESULT ReadNoPacketTimeout(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Usb(c).nopackettimeout); }
HRESULT ReadPreciseMax(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Helper(c).PLHlperGetPreciseMax()); }
HRESULT ReadPrecise(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Helper(c).precise); }
HRESULT ReadBandwidth(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Helper(c).bandwidth); }
// The gate is the whole answer; nothing is written.
HRESULT ReadReload(BaseImpl&, uint32_t, int32_t*) { return S_OK; }
HRESULT ReadCallbackThread(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, c.optCallbackThread); }
HRESULT ReadFrontEnd(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, c.frontEnd); }
HRESULT ReadPreciseMin(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Helper(c).PLHlperGetPreciseMin()); }
// Reads into a local first, so the caller's value changes only on success. The other reads that go
// through a local keep to this as well.
HRESULT ReadSequencerOnOff(BaseImpl& c, uint32_t, int32_t* v) {
  uint8_t on = 0;
  const HRESULT hr = Usb(c).GetSequencerOnOff(&on);
  return FAILED(hr) ? hr : Answer(v, on);
}
HRESULT ReadSequencerNumber(BaseImpl& c, uint32_t, int32_t* v) {
  uint16_t n = 0;
  const HRESULT hr = Usb(c).GetSequencerNumber(&n);
  return FAILED(hr) ? hr : Answer(v, n);
}
HRESULT ReadDenoise(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Helper(c).denoise); }
HRESULT ReadHeatMax(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Helper(c).PLHlperGetHeatMax()); }
HRESULT ReadHeat(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Helper(c).heat); }
HRESULT ReadLowNoise(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Helper(c).PL_GetLowNoise() != 0); }
HRESULT ReadOption57(BaseImpl& c, uint32_t, int32_t* v) { return Usb(c).GetOptionId57(v); }
// A null pointer reads into a scratch word.
HRESULT ReadGlobalResetMode(BaseImpl& c, uint32_t, int32_t* v) {
  int32_t scratch = 0;
  // With a null pointer the call is still made, so its result is a real answer and only the value
  // is lost. The row sets takesNull for this.
  return Usb(c).GetGlobalResetMode(v ? v : &scratch);
}
HRESULT ReadHrUsb(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Usb(c).hrUsb); }
HRESULT ReadUndelivered(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, c.UndeliveredFrames()); }
HRESULT ReadDumpCfg(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, c.optDumpCfg); }
HRESULT ReadDefectPixel(BaseImpl& c, uint32_t, int32_t* v) {
  const PlContextBase* ctx = c.Context();
  // Without a context the correction reads as on, unlike ReadLinear, where a missing context reads
  // as off.
  return Answer(v, !ctx || (ctx->params.optionFlags & PL_OPT_DEFECT) != 0);
}
HRESULT ReadLightSourceMax(BaseImpl& c, uint32_t, int32_t* v) {
  return Answer(v, Helper(c).PLHlperGetLightSourceMax());
}
HRESULT ReadLightSource(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Helper(c).lightSource); }
HRESULT ReadHeartbeat(BaseImpl& c, uint32_t, int32_t* v) { return Usb(c).GetHeartbeat(v); }
HRESULT ReadFrontCurrent(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, c.FilledCount()); }
HRESULT ReadBackCurrent(BaseImpl& c, uint32_t, int32_t* v) {
  // The container's size must not be read while another thread changes it, so the lock is held
  // until the answer is written.
  std::lock_guard<std::mutex> lock(c.backMutex);
  return Answer(v, c.readyPreview.size());
}
HRESULT ReadPacketCount(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Usb(c).packetCount); }
HRESULT ReadAePercent(BaseImpl& c, uint32_t, int32_t* v) {
  uint8_t percent = 0;
  const HRESULT hr = Helper(c).PL_GetAePercent(&percent);
  return FAILED(hr) ? hr : Answer(v, percent);
}
HRESULT ReadBlackLevel(BaseImpl& c, uint32_t, int32_t* v) {
  uint32_t level = 0;
  const HRESULT hr = Helper(c).GetBlackLevel(&level);
  return FAILED(hr) ? hr : Answer(v, level);
}
HRESULT ReadBlackLevelRaw(BaseImpl& c, uint32_t, int32_t* v) { return Answer(v, Helper(c).blackLevel); }
// Mirrors PutEventHardware: type 0 reads the camera's own switch, a type with the device bit asks
// the device, and anything else is invalid.
HRESULT ReadEventHardware(BaseImpl& c, uint32_t id, int32_t* v) {
  const uint32_t type = Step(id);
  if (type == 0) return Answer(v, c.optEventHardware != 0);
  if (!(type & EVENT_HARDWARE_DEVICE_TYPE)) return E_INVALIDARG;
  const HRESULT hr = Usb(c).GetEventHardware(static_cast<uint16_t>(type & 0xFFFF));
  // The state travels in the success code itself: S_OK, which is 0, reads as 0, and another
  // success code such as S_FALSE, which is 1, reads as 1. Folding the success codes into S_OK
  // would lose the answer.
  return FAILED(hr) ? hr : Answer(v, hr != 0);
}

// These wrappers give the capability questions the signature of a row's gate, which takes the
// camera.
bool HasReload(BaseImpl& c) { return Usb(c).bHasReload(); }
bool HasIspDenoise(BaseImpl& c) { return Usb(c).bIspHasDenoise(); }
// Tests only that a helper exists, which ReadCurve needs because it dereferences it.
bool HasCurveFlag(BaseImpl& c) { return c.helper != nullptr; }
bool HasAePercent(BaseImpl& c) { return Usb(c).bHasAePercent(); }

// clang-format off
const GetOptionRow kGetRows[] = {
  {.code = NOFRAME_TIMEOUT, .read = ReadNoFrameTimeout},
  {.code = THREAD_PRIORITY, .read = ReadThreadPriority},
  {.code = RAW, .read = ReadRaw},
  {.code = HISTOGRAM, .read = ReadHistogram},
  {.code = BITDEPTH, .needsAny = HIGH_DEPTH_CAPS, .read = ReadBitDepth},
  {.code = FAN, .needsAny = CAP_FAN, .read = ReadFan},
  {.code = TEC, .needsAny = CAP_TEC, .read = ReadTec},
  {.code = LINEAR, .read = ReadLinear},
  {.code = CURVE, .needs = HasCurveFlag, .read = ReadCurve},
  {.code = TRIGGER, .read = ReadTrigger},
  {.code = RGB, .read = ReadOutputFormat},
  {.code = COLORMATIX, .read = ReadColorMatrix},
  {.code = WBGAIN, .read = ReadWbGain},
  {.code = TECTARGET, .needsAny = CAP_TEC, .read = ReadTecTarget},
  {.code = AUTOEXP_POLICY, .read = ReadAePolicy},
  {.code = FRAMERATE, .read = ReadFrameRate},
  {.code = DEMOSAIC, .refuses = CAP_MONO, .read = ReadDemosaic},
  {.code = DEMOSAIC_VIDEO, .refuses = CAP_MONO, .read = ReadDemosaic},
  {.code = DEMOSAIC_STILL, .refuses = CAP_MONO, .read = ReadDemosaic},
  {.code = BLACKLEVEL, .needsAny = CAP_BLACKLEVEL, .read = ReadBlackLevel},
  {.code = MULTITHREAD, .read = ReadMultiThread},
  {.code = BINNING, .read = ReadBinning},
  {.code = ROTATE, .read = ReadRotation},
  {.code = CG, .needsAny = CAP_CG, .read = ReadCg},
  {.code = PIXEL_FORMAT, .read = ReadPixelFormat},
  {.code = FFC, .read = ReadFfc},
  {.code = DDR_DEPTH, .read = ReadDdrDepth},
  {.code = DFC, .read = ReadDfc},
  {.code = SHARPENING, .read = ReadSharpening},
  {.code = TEC_POWER, .needsAny = CAP_TEC, .read = ReadTecPower},
  {.code = TEC_POWER_MAX, .needsAny = CAP_TEC, .read = ReadTecPowerMax},
  {.code = UPSIDE_DOWN, .read = ReadUpsideDown},
  {.code = FOCUSPOS, .needsAny = CAP_FOCUSPOS, .read = ReadFocusPos},
  {.code = AFMODE, .needsAny = CAP_FOCUSMOTOR, .read = ReadAfMode},
  {.code = AFZONE, .needsAny = CAP_FOCUSMOTOR, .read = ReadAfZone},
  {.code = AFVALUE, .needsAny = CAP_FOCUSMOTOR, .read = ReadAfValue},
  {.code = AUTOEXP_THRESHOLD, .read = ReadAeThreshold},
  {.code = BYTEORDER, .refuses = CAP_MONO, .read = ReadByteOrder},
  {.code = NOPACKET_TIMEOUT, .read = ReadNoPacketTimeout},
  {.code = PRECISE_FRAMERATE_MAX, .needsAny = CAP_BANDWIDTH, .read = ReadPreciseMax},
  {.code = PRECISE_FRAMERATE, .needsAny = CAP_BANDWIDTH, .read = ReadPrecise},
  {.code = BANDWIDTH, .needsAny = CAP_BANDWIDTH, .read = ReadBandwidth},
  {.code = RELOAD, .needs = HasReload, .takesNull = true, .read = ReadReload},
  {.code = CALLBACK_THREAD, .read = ReadCallbackThread},
  {.code = FRONTEND_DEQUE_LENGTH, .read = ReadFrontEnd},
  {.code = PRECISE_FRAMERATE_MIN, .needsAny = CAP_BANDWIDTH, .read = ReadPreciseMin},
  {.code = SEQUENCER_ONOFF, .needs = HasSequencer, .read = ReadSequencerOnOff},
  {.code = SEQUENCER_NUMBER, .needs = HasSequencer, .read = ReadSequencerNumber},
  {.code = DENOISE, .needs = HasIspDenoise, .read = ReadDenoise},
  {.code = HEAT_MAX, .needsAny = CAP_HEAT, .read = ReadHeatMax},
  {.code = HEAT, .needsAny = CAP_HEAT, .read = ReadHeat},
  {.code = LOW_NOISE, .needsAny = CAP_LOWNOISE, .read = ReadLowNoise},
  {.code = OPTION_57, .read = ReadOption57},
  {.code = GLOBAL_RESET_MODE, .needsAny = kTriggerCaps, .takesNull = true, .read = ReadGlobalResetMode},
  {.code = HRUSB, .read = ReadHrUsb},
  {.code = UNDELIVERED_FRAMES, .read = ReadUndelivered},
  {.code = DUMP_CFG, .needs = HasTree, .read = ReadDumpCfg},
  {.code = DEFECT_PIXEL, .read = ReadDefectPixel},
  {.code = LIGHTSOURCE_MAX, .needsAny = CAP_LIGHTSOURCE, .read = ReadLightSourceMax},
  {.code = LIGHTSOURCE, .needsAny = CAP_LIGHTSOURCE, .read = ReadLightSource},
  {.code = HEARTBEAT, .needsAny = CAP_EVENT_HARDWARE, .read = ReadHeartbeat},
  {.code = FRONTEND_DEQUE_CURRENT, .read = ReadFrontCurrent},
  {.code = BACKEND_DEQUE_CURRENT, .read = ReadBackCurrent},
  {.code = PACKET_COUNT, .read = ReadPacketCount},
  {.code = AUTOEXPOSURE_PERCENT, .needs = HasAePercent, .read = ReadAePercent},
  {.code = BLACKLEVEL_RAW, .needsAny = CAP_BLACKLEVEL, .read = ReadBlackLevelRaw},
  {.code = EVENT_HARDWARE, .needsAny = CAP_EVENT_HARDWARE, .read = ReadEventHardware},

  // Codes with nothing to read on a camera.
  {.code = FACTORY, .needs = Never},
  {.code = DEVICE_RESET, .needs = Never},
  {.code = TESTPATTERN, .needs = Never},
  {.code = FILTERWHEEL_SLOT, .needs = Never},
  {.code = FILTERWHEEL_POSITION, .needs = Never},
};
// clang-format on

// The table's key of an identifier: BLACKLEVEL_RAW itself, a compound
// kind without its argument, or a plain code; 0 for none.
uint32_t RowKey(uint32_t id) {
  // Compared whole and before the kind is split off, because this identifier is a key of its own
  // and not a kind with an argument.
  if (id == BLACKLEVEL_RAW) return id;
  const uint32_t kind = id & OPTION_KIND_MASK;
  // For these kinds the argument is dropped, so all steps share one row: SEQUENCER_EXPOTIME with
  // step 5 gives the key SEQUENCER_EXPOTIME, and the handler gets the 5 back through Step.
  if (kind == SEQUENCER_EXPOTIME || kind == SEQUENCER_EXPOGAIN || kind == EVENT_HARDWARE)
    return kind;
  if (kind) return 0;
  // A plain code must lie between 1 and OPTION_CODE_MAX. 0 is kept free as the mark for no key, so
  // no row may use it as its code.
  return id >= 1 && id <= OPTION_CODE_MAX ? id : 0;
}

// Serves both tables; the array's length is deduced, so adding a row needs no count to be changed.
// The search runs from the front, so of two rows with the same code only the first would ever be
// found.
template <typename Row, size_t N>
const Row* Find(const Row (&rows)[N], uint32_t id) {
  const uint32_t key = RowKey(id);
  // Unknown identifiers end here without a search.
  if (!key) return nullptr;
  const Row* row = std::find_if(std::begin(rows), std::end(rows),
                                [key](const Row& r) { return r.code == key; });
  // The pointer leads into a constant table that lives as long as the program, so the caller may
  // keep it and must not free it.
  return row == std::end(rows) ? nullptr : row;
}

}  // namespace

// Null for a code without a put row. The two tables are separate, so a code may be in only one:
// HRUSB and HEAT_MAX can be read but have no row here.
const PutOptionRow* FindPutOption(uint32_t id) { return Find(kPutRows, id); }
// Null for a code without a read row, such as FLUSH, which can only be put. A found row is not yet
// a promise that the value can be read, as its capability flags and gate still have to be asked.
const GetOptionRow* FindGetOption(uint32_t id) { return Find(kGetRows, id); }
