/*
 * Creates the CGavelanV4 model through CreateModel from device id, settings and descriptor.
 */
#include "device/models/CGavelanV4.h"

#include "device/QuillonImpl.h"

BaseImpl* CreateGavelanV4(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d) {
  return CreateModel<CGavelanV4>(deviceId, settings, d);
}
