// Flat-field and dark-field capture and files of the camera object. A
// capture averages the next frames of the running stream in the pipeline
// and ends with EVENT_FFC or EVENT_DFC (the helper's done callbacks, wired
// at start); the files hold fields of the current output size.
#include "core/BaseImpl.h"
#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

// The output size a field of the current stream has.
struct OutputSize {
  int32_t width = 0;
  int32_t height = 0;
};

OutputSize CurrentOutputSize(PLHlperBase& helper) {
  OutputSize size;
  helper.GetOutputSize(&size.width, &size.height);
  return size;
}

}  // namespace

HRESULT STDMETHODCALLTYPE BaseImpl::FfcCapture() {
  if (!started) return E_UNEXPECTED;
  return PL_FfcOnce(Context());
}

HRESULT STDMETHODCALLTYPE BaseImpl::DfcCapture() {
  if (!started) return E_UNEXPECTED;
  return PL_DfcOnce(Context());
}

HRESULT STDMETHODCALLTYPE BaseImpl::DfcExport(const wchar_t* path) {
  if (!path) return E_POINTER;
  if (!helper || !helper->Context()) return E_UNEXPECTED;
  const OutputSize size = CurrentOutputSize(*helper);
  if (helper->context8) return PL_DfcExport(size.width, size.height, helper->context8, path);
  return PL_DfcExport(size.width, size.height, helper->context16, path);
}

HRESULT STDMETHODCALLTYPE BaseImpl::DfcImport(const wchar_t* path) {
  if (!path) return E_POINTER;
  if (LogInfoOn()) LogMessage("%s: %ls", "DfcImport", path);
  if (!helper || !helper->Context()) return E_UNEXPECTED;
  const OutputSize size = CurrentOutputSize(*helper);
  if (helper->context8) return PL_DfcImport(helper->context8, path, size.width, size.height);
  return PL_DfcImport(helper->context16, path, size.width, size.height);
}

HRESULT STDMETHODCALLTYPE BaseImpl::FfcExport(const wchar_t* path) {
  if (!path) return E_POINTER;
  PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  const OutputSize size = CurrentOutputSize(*helper);
  return PL_FfcExport(size.width, size.height, ctx, path);
}

HRESULT STDMETHODCALLTYPE BaseImpl::FfcImport(const wchar_t* path) {
  if (!path) return E_POINTER;
  if (LogInfoOn()) LogMessage("%s: %ls", "FfcImport", path);
  PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  const OutputSize size = CurrentOutputSize(*helper);
  return PL_FfcImport(ctx, path, size.width, size.height);
}
