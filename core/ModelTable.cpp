#include "core/ModelTable.h"

#include <cstddef>

#include "core/ModelFactories.h"
#include "core/ModelRegistry.h"

namespace {

// One registration of the table. Factories stay null until the model class
// exists; opening such a model fails.
template <size_t N>
constexpr ModelRegistration Model(bool usb2, ModelFlags flags, uint32_t maxSpeed, uint32_t previews,
                                  uint32_t stills, float pixel, const ModelResolution (&sizes)[N],
                                  uint16_t pid0, uint16_t pid1 = 0) {
  ModelRegistration r = {};
  r.name = L"VARDENT_CAMERA";
  r.flags = flags;
  r.maxSpeed = maxSpeed;
  r.previewCount = previews;
  r.stillCount = stills;
  r.pixelSize = pixel;
  for (size_t i = 0; i < N; ++i) r.resolutions[i] = sizes[i];
  r.pids[0] = pid0;
  r.pids[1] = pid1;
  r.usb2 = usb2;
  return r;
}

constexpr bool USB3 = false;
constexpr bool USB2 = true;

// The USB 2.0 registration of a USB 3 model: the same literal under other
// ids and name.
constexpr ModelRegistration Usb2Twin(ModelRegistration r, uint16_t pid0, uint16_t pid1 = 0) {
  r.name = L"VARDENT_CAMERA(USB2.0)";
  r.pids[0] = pid0;
  r.pids[1] = pid1;
  r.usb2 = true;
  return r;
}

// A row gets its factory as WithFactory(row, factory) once its model class
// is built; a twin copies the factory of its USB 3 row.
constexpr ModelRegistration WithFactory(ModelRegistration r, ModelFactory factory) {
  r.factory = factory;
  return r;
}

// Model class of each row in the comment.
constexpr ModelRegistration kArvo02300 =  // CArvo02300Rezpix
    WithFactory(Model(USB3, 0x81002041, 2, 2, 2, 3.75f, {{1920, 1200}, {960, 600}}, 0x3723),
                CreateArvo02300Rezpix);
constexpr ModelRegistration kArvo06300 =  // CArvo06300Rezpix
    WithFactory(Model(USB3, 0x81004041, 2, 2, 2, 2.4f, {{3072, 2048}, {1536, 1024}}, 0x4000),
                CreateArvo06300Rezpix);
constexpr ModelRegistration kArvo12000 =  // CArvo12000Rezpix
    WithFactory(Model(USB3, 0x81002041, 2, 2, 2, 1.85f, {{4000, 3000}, {2048, 1080}}, 0x4002),
                CreateArvo12000Rezpix);
constexpr ModelRegistration kBrisa02000 =  // CBrisa02000Rezpix
    WithFactory(Model(USB3, 0x81041449, 2, 1, 0, 3.75f, {{1920, 1080}}, 0x11C0),
                CreateBrisa02000Rezpix);
constexpr ModelRegistration kBrisa05000V2 =  // CBrisa05000RezpixV2
    WithFactory(Model(USB3, 0x1081042449, 2, 2, 2, 3.45f, {{2448, 2048}, {1224, 1024}}, 0x114C),
                CreateBrisa05000RezpixV2);
constexpr ModelRegistration kBrisa06300 =  // CBrisa06300Rezpix
    WithFactory(Model(USB3, 0x81042049, 2, 2, 2, 2.4f, {{3072, 2048}, {1536, 1024}}, 0x111A),
                CreateBrisa06300Rezpix);
constexpr ModelRegistration kBrisa12000 =  // CBrisa12000Rezpix
    WithFactory(Model(USB3, 0x81042041, 3, 2, 2, 1.85f, {{4000, 3000}, {2048, 1080}}, 0x1134),
                CreateBrisa12000Rezpix);
constexpr ModelRegistration kBrisa20000 =  // CBrisa20000Rezpix
    WithFactory(Model(USB3, 0x81042041, 2, 3, 3, 2.4f, {{5440, 3648}, {2736, 1824}, {1824, 1216}}, 0x1122),
                CreateBrisa20000Rezpix);
constexpr ModelRegistration kCinder05100 =  // CCinder05100Rezpix
    WithFactory(Model(USB3, 0x81000061, 6, 3, 3, 2.2f, {{2560, 1922}, {1280, 960}, {640, 480}},
                      0x3510, 0x3511),
                CreateCinder05100Rezpix);
constexpr ModelRegistration kCinder05100V4 =  // CCinder05100RezpixV4
    WithFactory(Model(USB3, 0x81000069, 2, 3, 3, 2.2f, {{2592, 1944}, {1296, 972}, {648, 486}},
                      0x1399),
                CreateCinder05100RezpixV4);
constexpr ModelRegistration kCinder16000 =  // CCinder16000Rezpix
    WithFactory(Model(USB3, 0x81002041, 2, 3, 3, 1.335f,
                      {{4632, 3488}, {2320, 1740}, {1536, 1160}}, 0x3016),
                CreateCinder16000Rezpix);
constexpr ModelRegistration kDorne18000 =  // CDorne18000Rezpix
    WithFactory(Model(USB3, 0x81042469, 3, 3, 3, 1.25f, {{4912, 3684}, {2456, 1842}, {1228, 922}},
                      0x1142),
                CreateDorne18000Rezpix);
constexpr ModelRegistration kBrisa05000 =  // CBrisa05000Rezpix
    WithFactory(Model(USB3, 0x1081042449, 2, 2, 2, 3.45f, {{2448, 2048}, {1216, 1024}}, 0x111C),
                CreateBrisa05000Rezpix);

constexpr ModelRegistration kFirstModels[] = {
    kArvo02300,                       // slot 0
    Usb2Twin(kArvo02300, 0x4723),     // slot 1
    kArvo06300,                       // slot 2
    Usb2Twin(kArvo06300, 0x4001),     // slot 3
    kArvo12000,                       // slot 4
    Usb2Twin(kArvo12000, 0x4003),     // slot 5
    kBrisa02000,                      // slot 6
    Usb2Twin(kBrisa02000, 0x11C1),    // slot 7
    kBrisa05000V2,                    // slot 8
    Usb2Twin(kBrisa05000V2, 0x114D),  // slot 9
    kBrisa06300,                      // slot 10
    Usb2Twin(kBrisa06300, 0x111B),    // slot 11
    kBrisa12000,                      // slot 12
    Usb2Twin(kBrisa12000, 0x1135),    // slot 13
    kBrisa20000,                      // slot 14
    Usb2Twin(kBrisa20000, 0x1123),    // slot 15
};

// USB 2.0 models without a twin have no CAP_USB3 in their literal, so they
// end with neither USB bit.
constexpr ModelRegistration kRemainingModels[] = {
    kCinder05100,                            // slot 16
    Usb2Twin(kCinder05100, 0x4510, 0x4511),  // slot 17
    kCinder05100V4,                          // slot 18
    Usb2Twin(kCinder05100V4, 0x139A),        // slot 19
    kCinder16000,                            // slot 20
    Usb2Twin(kCinder16000, 0x4016),          // slot 21
    kDorne18000,                             // slot 22
    Usb2Twin(kDorne18000, 0x1143),           // slot 23
    // slots 24..27: CGavelan, CGavelanV2, CGavelanV4, CGavelanV5
    WithFactory(Model(USB2, 0x81000029, 6, 3, 3, 2.2f, {{2592, 1944}, {1280, 960}, {640, 480}},
                      0x1187),
                CreateGavelan),
    WithFactory(Model(USB2, 0x81000029, 6, 3, 3, 2.2f, {{2592, 1944}, {1280, 960}, {640, 480}},
                      0x1236),
                CreateGavelanV2),
    WithFactory(Model(USB2, 0x81000029, 2, 3, 3, 2.2f, {{2592, 1944}, {1296, 972}, {648, 486}},
                      0x1346),
                CreateGavelanV4),
    WithFactory(Model(USB2, 0x81000029, 2, 3, 3, 2.2f, {{2592, 1944}, {1296, 972}, {648, 486}},
                      0x1380),
                CreateGavelanV5),
    // slot 28: CElsin03100Rezpix
    WithFactory(Model(USB2, 0x80000009, 5, 3, 3, 3.2f, {{2048, 1536}, {1024, 768}, {680, 510}},
                      0x6310),
                CreateElsin03100Rezpix),
    kBrisa05000,                    // slot 29
    Usb2Twin(kBrisa05000, 0x111D),  // slot 30
    // slot 31: CElsin05100Rezpix
    WithFactory(Model(USB2, 0x80000029, 6, 3, 3, 2.2f, {{2592, 1944}, {1280, 960}, {640, 480}},
                      0x6510, 0x6512),
                CreateElsin05100Rezpix),
    // slot 32: CElsin05100RezpixV4
    WithFactory(Model(USB2, 0x81000029, 2, 3, 3, 2.2f, {{2592, 1944}, {1296, 972}, {648, 486}},
                      0x137B),
                CreateElsin05100RezpixV4),
    // slot 33: CFyord05100RezpixV2; bit 36 comes from the CCD rule.
    WithFactory(Model(USB2, 0x80000004, 1, 2, 1, 2.775f, {{2592, 1944}, {560, 420}}, 0x8516),
                CreateFyord05100RezpixV2),
};

template <size_t N>
void RegisterAll(const ModelRegistration (&rows)[N]) {
  for (const ModelRegistration& r : rows) RegisterModel(r);
}

}  // namespace

void RegisterFirstModels() { RegisterAll(kFirstModels); }
void RegisterRemainingModels() { RegisterAll(kRemainingModels); }
