// First contact of a new camera object with its device: open, versions,
// stored settings and sizes, pipeline helper.
#include <cstring>

#include "core/BaseImpl.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "device/CfgAreaOverUsb.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

// The device's versions, for the log only.
void LogVersions(CUsb& usb) {
  LogMessage("%s: revision = %hu", "FirstUSB", usb.revision);
  char text[16] = {};
  HRESULT hr = usb.GetHwVersion(text);
  // The camera fills all 16 bytes when its text is that long, unterminated.
  LogMessage("%s: 0x%08x, hwver = %.16s", "FirstUSB", static_cast<unsigned>(hr),
             SUCCEEDED(hr) ? text : "");
  memset(text, 0, sizeof text);
  hr = usb.GetFwVersion(text);
  LogMessage("%s: 0x%08x, fwver = %.16s", "FirstUSB", static_cast<unsigned>(hr),
             SUCCEEDED(hr) ? text : "");
  uint16_t fpga = 0;
  hr = usb.GetFpgaVersion(&fpga);
  if (hr != E_NOTIMPL)
    LogMessage("%s: 0x%08x, fpgaver = %hu", "FirstUSB", static_cast<unsigned>(hr), fpga);
}

}  // namespace

void BaseImpl::FirstUSB() {
  helper->PLHlperSysInit();
  if (LogInfoOn()) LogMessage("%s: hrUsb = 0x%08x", "FirstUSB", static_cast<unsigned>(model->hrUsb));
  if (settings && settings->updateFirmware) return;

  const bool tree = settings && settings->HasTree();
  if (SUCCEEDED(model->hrUsb)) {
    if (LogInfoOn()) LogVersions(*model);
    if (tree) {
      CfgAreaOverUsb area(*model);
      settings->init(&area);
    }
  }
  // Stored sizes apply also when the device did not open.
  if (tree && descriptor->previewCount > 1) {
    previewIndex = settings->GetU32("PreviewSize", previewIndex, 0, descriptor->previewCount - 1);
    if (descriptor->stillCount > 1)
      stillIndex = settings->GetU32("StillSize", stillIndex, 0, descriptor->stillCount - 1);
  }
  helper->FirstPLHlper(static_cast<uint8_t>(previewIndex));
}
