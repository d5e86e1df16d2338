/*
 * Builds the module's single table of COM classes, which both the class-object lookup and the
 * registration code read. Each row joins a name, a class id and a creation function; the two
 * filter rows also carry setup data. That data is a chain of pointers from filter to pin to media
 * type, so the records are constants that live as long as the module. Row order matters: capture
 * source registration takes rows 0 and 1 as the filters, so the property pages have to stay behind
 * them.
 */
#include "dshow/FactoryTable.h"

#include <strmif.h>
#include <uuids.h>

#include "dshow/Camera.h"
#include "dshow/ClassIds.h"
#include "pages/CgPropertyPage.h"
#include "pages/ColorPropertyPage.h"
#include "pages/CoolingPropertyPage.h"
#include "pages/ExposurePropertyPage.h"
#include "pages/HistogramPropertyPage.h"
#include "pages/MiscPropertyPage.h"
#include "pages/PresetPropertyPage.h"
#include "pages/RoiPropertyPage.h"
#include "pages/SizePropertyPage.h"

namespace {

const AMOVIESETUP_MEDIATYPE kPreviewType = {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24};
// The four flags are, in order, rendered, output, zero and many: an output pin that is not
// rendered, with exactly one instance. The count 1 has to match the number of media types behind
// the last pointer.
const AMOVIESETUP_PIN kPreviewPin = {L"Preview",  FALSE,   TRUE, FALSE,        FALSE,
                                     &CLSID_NULL, nullptr, 1,    &kPreviewType};
// Both filters share one pin record, so a change to the pin or its media type applies to both.
const AMOVIESETUP_FILTER kCameraSetup = {&CLSID_Camera, L"Nebryx", MERIT_DO_NOT_USE, 1,
                                         &kPreviewPin};
const AMOVIESETUP_FILTER kCamrgbSetup = {&CLSID_Camrgb, L"Nebryx(RGB)", MERIT_DO_NOT_USE, 1,
                                         &kPreviewPin};

// A null last field means no filter setup data, as for the pages. A new page can go anywhere after
// the second row.
const CFactoryTemplate kClasses[] = {
    {L"Nebryx", &CLSID_Camera, &CCamera::CreateInstance, nullptr, &kCameraSetup},
    {L"Nebryx(RGB)", &CLSID_Camrgb, &CCamrgb::CreateInstance, nullptr, &kCamrgbSetup},
    {L"NebryxSize10Page", &CLSID_Size10PropertyPage, &CSize10PropertyPage::CreateInstance, nullptr,
     nullptr},
    {L"NebryxSize20Page", &CLSID_Size20PropertyPage, &CSize20PropertyPage::CreateInstance, nullptr,
     nullptr},
    {L"NebryxSize30Page", &CLSID_Size30PropertyPage, &CSize30PropertyPage::CreateInstance, nullptr,
     nullptr},
    {L"NebryxSize40Page", &CLSID_Size40PropertyPage, &CSize40PropertyPage::CreateInstance, nullptr,
     nullptr},
    {L"NebryxSize22Page", &CLSID_Size22PropertyPage, &CSize22PropertyPage::CreateInstance, nullptr,
     nullptr},
    {L"NebryxSize33Page", &CLSID_Size33PropertyPage, &CSize33PropertyPage::CreateInstance, nullptr,
     nullptr},
    {L"NebryxSize88Page", &CLSID_Size88PropertyPage, &CSize88PropertyPage::CreateInstance, nullptr,
     nullptr},
    {L"NebryxHistogramPage", &CLSID_HistogramPropertyPage, &CHistogramPropertyPage::CreateInstance,
     nullptr, nullptr},
    {L"NebryxExposurePage", &CLSID_ExposurePropertyPage, &CExposurePropertyPage::CreateInstance,
     nullptr, nullptr},
    {L"NebryxMisc2Page", &CLSID_Misc2PropertyPage, &CMisc2PropertyPage::CreateInstance, nullptr,
     nullptr},
    {L"NebryxMisc2BitDepthPage", &CLSID_Misc2BitDepthPropertyPage,
     &CMisc2BitDepthPropertyPage::CreateInstance, nullptr, nullptr},
    {L"NebryxColorTemptintPage", &CLSID_ColorTemptintPropertyPage,
     &CColorTemptintPropertyPage::CreateInstance, nullptr, nullptr},
    {L"NebryxColorRgbPage", &CLSID_ColorRgbPropertyPage, &CColorRgbPropertyPage::CreateInstance,
     nullptr, nullptr},
    {L"NebryxMisc4Page", &CLSID_Misc4PropertyPage, &CMisc4PropertyPage::CreateInstance, nullptr,
     nullptr},
    {L"NebryxMisc4BitDepthPage", &CLSID_Misc4BitDepthPropertyPage,
     &CMisc4BitDepthPropertyPage::CreateInstance, nullptr, nullptr},
    {L"NebryxMisc5Page", &CLSID_Misc5PropertyPage, &CMisc5PropertyPage::CreateInstance, nullptr,
     nullptr},
    {L"NebryxMisc5BitDepthPage", &CLSID_Misc5BitDepthPropertyPage,
     &CMisc5BitDepthPropertyPage::CreateInstance, nullptr, nullptr},
    {L"NebryxCgPage", &CLSID_CgPropertyPage, &CCgPropertyPage::CreateInstance, nullptr, nullptr},
    {L"NebryxROIPage", &CLSID_RoiPropertyPage, &CRoiPropertyPage::CreateInstance, nullptr, nullptr},
    {L"NebryxCoolingPage", &CLSID_CoolingPropertyPage, &CCoolingPropertyPage::CreateInstance,
     nullptr, nullptr},
    {L"NebryxPresetPage", &CLSID_PresetPropertyPage, &CPresetPropertyPage::CreateInstance, nullptr,
     nullptr},
};

}  // namespace

// The count follows the array, here 23 rows, so adding a row needs no change here. The header's
// extern declaration gives this const object external linkage; without that include it would be
// private to this source file.
const FactoryTable ModuleClasses = {kClasses,
                                    static_cast<int>(sizeof kClasses / sizeof kClasses[0])};
