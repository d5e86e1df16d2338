// The factories of the model classes the registry names, one per class.
// Each is defined beside its model (device/models/) and builds the camera
// object for one open camera; the registry only holds their addresses.
#pragma once
#include "core/ModelDescriptor.h"

// Declarations are enough here because the factories only pass pointers to these classes.
class BaseImpl;
class Implcfg;

BaseImpl* CreateArvo02300Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                const ModelDescriptor* d);
BaseImpl* CreateArvo06300Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                const ModelDescriptor* d);
BaseImpl* CreateArvo12000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                const ModelDescriptor* d);
BaseImpl* CreateCinder16000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                  const ModelDescriptor* d);
BaseImpl* CreateBrisa02000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                 const ModelDescriptor* d);
BaseImpl* CreateBrisa12000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                 const ModelDescriptor* d);
BaseImpl* CreateBrisa20000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                 const ModelDescriptor* d);
// Its table row differs from that of CreateBrisa05000Rezpix in product id and in the second size,
// 1224 instead of 1216 pixels wide.
BaseImpl* CreateBrisa05000RezpixV2(const wchar_t* deviceId, Implcfg* settings,
                                   const ModelDescriptor* d);
BaseImpl* CreateBrisa05000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                 const ModelDescriptor* d);
BaseImpl* CreateBrisa06300Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                 const ModelDescriptor* d);
BaseImpl* CreateCinder05100Rezpix(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);
BaseImpl* CreateGavelan(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);
BaseImpl* CreateElsin03100Rezpix(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);
BaseImpl* CreateElsin05100Rezpix(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);
BaseImpl* CreateGavelanV5(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);
BaseImpl* CreateDorne18000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                 const ModelDescriptor* d);
BaseImpl* CreateCinder05100RezpixV4(const wchar_t* deviceId, Implcfg* settings,
                                    const ModelDescriptor* d);
BaseImpl* CreateGavelanV4(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);
BaseImpl* CreateElsin05100RezpixV4(const wchar_t* deviceId, Implcfg* settings,
                                   const ModelDescriptor* d);
// The rows of this factory and CreateGavelan have equal flags and sizes; the product id alone,
// 0x1236 or 0x1187, decides which one runs.
BaseImpl* CreateGavelanV2(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);
BaseImpl* CreateFyord05100RezpixV2(const wchar_t* deviceId, Implcfg* settings,
                                   const ModelDescriptor* d);
