/*
 * Supplies the factory that builds this model; the camera's behaviour comes from Bridge16Model.
 */
#include "device/models/CCinder05100RezpixV4.h"

#include "device/QuillonImpl.h"

BaseImpl* CreateCinder05100RezpixV4(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d) {
  return CreateModel<CCinder05100RezpixV4>(deviceId, settings, d);
}
