// put_Option and get_Option over the option table, the restart that
// rebuilds the camera's threads and buffers around a change of the frame
// layout, the real-time mode, and the operations that are thin forms of
// options.
//
// Threads: the caller's. Rows that restart or wait for a stopped camera
// run under the control mutex, so a start, a stop or another restart of a
// second host thread cannot come between their checks and their change.
// The camera's own threads never take it: they get RPC_E_WRONG_THREAD
// from a restart (CheckWrongThread) and E_UNEXPECTED from a stopped-only
// row (their camera is started).
#include "core/BaseImpl.h"
#include "core/CameraOption.h"
#include "core/LogFlags.h"
#include "core/OptionTable.h"
#include "core/TraceLog.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

constexpr const char* kPutName = "putCameraOption";

void LogRow(const PutOptionRow& row, uint32_t id, int32_t value) {
  if (!LogInfoOn()) return;
  switch (row.log) {
    case OptionLog::Value:
      LogMessage("%s: %s = %d", kPutName, row.name, value);
      break;
    case OptionLog::Format:
      LogMessage(row.logFormat, kPutName, value);
      break;
    case OptionLog::Step:
      LogMessage(row.logFormat, kPutName, id & OPTION_ARGUMENT_MASK, value);
      break;
    case OptionLog::LowByte:
      LogMessage(row.logFormat, kPutName, static_cast<unsigned>(value & 0xFF));
      break;
    case OptionLog::NameOnly:
      LogMessage(row.logFormat, kPutName);
      break;
    case OptionLog::None:
      break;
  }
}

bool Unchanged(BaseImpl& c, const PutOptionRow& row, int32_t value) {
  if (!row.current) return false;
  const int32_t current = row.current(c);
  return row.boolean ? (value != 0) == (current != 0) : value == current;
}

}  // namespace

std::unique_lock<std::recursive_mutex> BaseImpl::ControlLock() {
  std::unique_lock<std::recursive_mutex> lock(controlMutex, std::defer_lock);
  if (!OnCameraThread()) lock.lock();
  return lock;
}

// The threads and front buffers go, the change is made, and a started
// camera gets new ones for the new frame layout; the device keeps running.
HRESULT BaseImpl::RestartAround(OptionApply change, OptionResume resume, uint32_t id,
                                int32_t value) {
  const HRESULT wrong = CheckWrongThread();
  if (FAILED(wrong)) return wrong;
  std::unique_lock<std::recursive_mutex> control = ControlLock();
  const bool wasStarted = started != 0;
  if (wasStarted) stop_step();
  const HRESULT hr = change(*this, id, value);
  if (!wasStarted) return hr;
  started = 1;
  if (resume) resume(*this);
  const int32_t restarted = start_step(false, false);
  return restarted < 0 ? static_cast<HRESULT>(restarted) : hr;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_Option(uint32_t id, int32_t value) {
  if (descriptor->flags & CAP_FILTERWHEEL) return PutFilterWheelOption(id, value);
  const PutOptionRow* row = FindPutOption(id);
  if (!row) return E_INVALIDARG;
  if (!model || !helper) return E_UNEXPECTED;
  std::unique_lock<std::recursive_mutex> control;
  if (row->stoppedOnly || row->restart != OptionRestart::None) control = ControlLock();

  LogRow(*row, id, value);
  const ModelFlags flags = descriptor->flags;
  if (row->needsAny && !(flags & row->needsAny)) return E_NOTIMPL;
  if (flags & row->refuses) return E_NOTIMPL;
  if (row->check) {
    const HRESULT hr = row->check(*this, id, value);
    if (hr != S_OK) return hr;
  }
  if (Unchanged(*this, *row, value)) return S_FALSE;
  if (row->stoppedOnly && started) {
    if (row->startedLog && LogInfoOn()) LogMessage(row->startedLog, kPutName);
    return E_UNEXPECTED;
  }
  switch (row->restart) {
    case OptionRestart::Always:
      return RestartAround(row->apply, row->resume, id, value);
    case OptionRestart::When:
      if (row->restartWhen(*this, value)) return RestartAround(row->apply, row->resume, id, value);
      break;
    case OptionRestart::None:
      break;
  }
  return row->apply(*this, id, value);
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_Option(uint32_t id, int32_t* value) {
  if (descriptor->flags & CAP_FILTERWHEEL) return GetFilterWheelOption(id, value);
  const GetOptionRow* row = FindGetOption(id);
  if (!row) return E_INVALIDARG;
  if (!model || !helper) return E_UNEXPECTED;
  const ModelFlags flags = descriptor->flags;
  if (row->needsAny && !(flags & row->needsAny)) return E_NOTIMPL;
  if (flags & row->refuses) return E_NOTIMPL;
  if (row->needs && !row->needs(*this)) return E_NOTIMPL;
  if (!value && !row->takesNull) return E_POINTER;
  return row->read(*this, id, value);
}

// A filter-wheel device takes its slot and position codes only; no model
// has the wheel object, so they are logged and refused.
HRESULT BaseImpl::PutFilterWheelOption(uint32_t id, int32_t value) {
  if (id != FILTERWHEEL_SLOT && id != FILTERWHEEL_POSITION) return E_NOTIMPL;
  if (LogInfoOn())
    LogMessage(id == FILTERWHEEL_SLOT ? "%s: SLOT = %d" : "%s: POSITION = %d",
               "putFILTERWHEELOption", value);
  return E_NOTIMPL;
}

HRESULT BaseImpl::GetFilterWheelOption(uint32_t, int32_t* value) {
  if (!value) return E_POINTER;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_RealTime(int32_t mode) {
  if (mode < 0 || mode > 2) return E_INVALIDARG;
  realTime = mode;
  ApplyDdrMode();
  return S_OK;
}

// The thin forms go through the interface slots, so an override of
// put_Option or get_Option changes them too.
HRESULT STDMETHODCALLTYPE BaseImpl::put_HighBitDepth(BOOL on) {
  return put_Option(BITDEPTH, on != 0);
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_PixelFormat(uint32_t code) {
  return put_Option(PIXEL_FORMAT, static_cast<int32_t>(code));
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_PixelFormat(uint32_t* code) {
  return get_Option(PIXEL_FORMAT, reinterpret_cast<int32_t*>(code));
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_FfcStatus(int32_t status) { return put_Option(FFC, status); }

HRESULT STDMETHODCALLTYPE BaseImpl::get_FfcStatus(int32_t* status) {
  if (!status) return E_POINTER;
  return get_Option(FFC, status);
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_DfcStatus(int32_t status) { return put_Option(DFC, status); }

HRESULT STDMETHODCALLTYPE BaseImpl::get_DfcStatus(int32_t* status) {
  if (!status) return E_POINTER;
  return get_Option(DFC, status);
}
