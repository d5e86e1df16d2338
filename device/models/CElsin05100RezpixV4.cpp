/*
 * Builds the V4 camera object for the factory through the CreateModel template.
 */
#include "device/models/CElsin05100RezpixV4.h"

#include "device/QuillonImpl.h"

BaseImpl* CreateElsin05100RezpixV4(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d) {
  return CreateModel<CElsin05100RezpixV4>(deviceId, settings, d);
}
