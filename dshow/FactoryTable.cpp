#include "dshow/FactoryTable.h"

#include <strmif.h>
#include <uuids.h>

#include "dshow/Camera.h"
#include "dshow/ClassIds.h"
#include "pages/ExposurePropertyPage.h"

namespace {

const AMOVIESETUP_MEDIATYPE kPreviewType = {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24};
const AMOVIESETUP_PIN kPreviewPin = {L"Preview",  FALSE,   TRUE, FALSE,        FALSE,
                                     &CLSID_NULL, nullptr, 1,    &kPreviewType};
const AMOVIESETUP_FILTER kCameraSetup = {&CLSID_Camera, L"Nebryx", MERIT_DO_NOT_USE, 1,
                                         &kPreviewPin};
const AMOVIESETUP_FILTER kCamrgbSetup = {&CLSID_Camrgb, L"Nebryx(RGB)", MERIT_DO_NOT_USE, 1,
                                         &kPreviewPin};

const CFactoryTemplate kClasses[] = {
    {L"Nebryx", &CLSID_Camera, &CCamera::CreateInstance, nullptr, &kCameraSetup},
    {L"Nebryx(RGB)", &CLSID_Camrgb, &CCamrgb::CreateInstance, nullptr, &kCamrgbSetup},
    {L"NebryxExposurePage", &CLSID_ExposurePropertyPage, &CExposurePropertyPage::CreateInstance,
     nullptr, nullptr},
};

}  // namespace

const FactoryTable ModuleClasses = {kClasses,
                                    static_cast<int>(sizeof kClasses / sizeof kClasses[0])};
