// Guards of the camera object's operations: the transport a stop closed is
// opened again before the device is spoken to, and operations that stop
// and restart the camera's threads refuse to run on one of them.
#include "core/BaseImpl.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "pipeline/control/PLHlperBase.h"

HRESULT BaseImpl::ReopenTransport() {
  if (!model || !helper) return E_UNEXPECTED;
  if (model->hrUsb == E_UNEXPECTED) helper->PLHlperSysInit();
  return model->hrUsb;
}

HRESULT BaseImpl::CheckWrongThread() const {
  if (!OnCameraThread()) return S_OK;
  if (LogErrorOn()) LogMessage("%s: wrong thread", "CheckWrongThread");
  return RPC_E_WRONG_THREAD;
}
