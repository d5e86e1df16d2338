/*
 * Compares the registered camera models with a hand-typed list and checks the rules that
 * registration and lookup apply. Slots are filled in one run, the shipped models first and models
 * registered by tests after them, and both kinds are found by product id. Tests add models to this
 * same registry while they run, so the slot count is worked out from the current number of test
 * models, and fixed values are held only against the shipped slots.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <vector>

#include "core/ModelRegistry.h"
#include "tests/support/TestModels.h"

namespace {

// Shipped models fill slots 0 to 33, so this is also the lowest slot a test model can get.
constexpr uint32_t kShipped = 34;

// One expected slot. The flags are the word after registration, with the derived bits already in
// it, and pixel stands for both the width and the height.
struct Golden {
  uint32_t slot;
  std::vector<uint16_t> pids;
  bool usb2Name;
  ModelFlags flags;
  uint32_t maxSpeed, previews, stills;
  float pixel;
  std::vector<ModelResolution> sizes;
};

// Typed from the model list after the registration rules, not from the code's table.
const Golden kGolden[] = {
    {0, {0x3723}, false, 0x81002041, 2, 2, 2, 3.75f, {{1920, 1200}, {960, 600}}},
    {1, {0x4723}, true, 0x81002101, 2, 2, 2, 3.75f, {{1920, 1200}, {960, 600}}},
    {2, {0x4000}, false, 0x81004041, 2, 2, 2, 2.4f, {{3072, 2048}, {1536, 1024}}},
    {3, {0x4001}, true, 0x81004101, 2, 2, 2, 2.4f, {{3072, 2048}, {1536, 1024}}},
    {4, {0x4002}, false, 0x81002041, 2, 2, 2, 1.85f, {{4000, 3000}, {2048, 1080}}},
    {5, {0x4003}, true, 0x81002101, 2, 2, 2, 1.85f, {{4000, 3000}, {2048, 1080}}},
    {6, {0x11C0}, false, 0x81041449, 2, 1, 0, 3.75f, {{1920, 1080}}},
    {7, {0x11C1}, true, 0x81041509, 2, 1, 0, 3.75f, {{1920, 1080}}},
    {8, {0x114C}, false, 0x1081042449, 2, 2, 2, 3.45f, {{2448, 2048}, {1224, 1024}}},
    {9, {0x114D}, true, 0x1081042509, 2, 2, 2, 3.45f, {{2448, 2048}, {1224, 1024}}},
    {10, {0x111A}, false, 0x81042049, 2, 2, 2, 2.4f, {{3072, 2048}, {1536, 1024}}},
    {11, {0x111B}, true, 0x81042109, 2, 2, 2, 2.4f, {{3072, 2048}, {1536, 1024}}},
    {12, {0x1134}, false, 0x81042041, 3, 2, 2, 1.85f, {{4000, 3000}, {2048, 1080}}},
    {13, {0x1135}, true, 0x81042101, 3, 2, 2, 1.85f, {{4000, 3000}, {2048, 1080}}},
    {14, {0x1122}, false, 0x81042041, 2, 3, 3, 2.4f, {{5440, 3648}, {2736, 1824}, {1824, 1216}}},
    {15, {0x1123}, true, 0x81042101, 2, 3, 3, 2.4f, {{5440, 3648}, {2736, 1824}, {1824, 1216}}},
    {16,
     {0x3510, 0x3511},
     false,
     0x81000061,
     6,
     3,
     3,
     2.2f,
     {{2560, 1922}, {1280, 960}, {640, 480}}},
    {17,
     {0x4510, 0x4511},
     true,
     0x81000121,
     6,
     3,
     3,
     2.2f,
     {{2560, 1922}, {1280, 960}, {640, 480}}},
    {18, {0x1399}, false, 0x81000069, 2, 3, 3, 2.2f, {{2592, 1944}, {1296, 972}, {648, 486}}},
    {19, {0x139A}, true, 0x81000129, 2, 3, 3, 2.2f, {{2592, 1944}, {1296, 972}, {648, 486}}},
    {20, {0x3016}, false, 0x81002041, 2, 3, 3, 1.335f, {{4632, 3488}, {2320, 1740}, {1536, 1160}}},
    {21, {0x4016}, true, 0x81002101, 2, 3, 3, 1.335f, {{4632, 3488}, {2320, 1740}, {1536, 1160}}},
    {22, {0x1142}, false, 0x81042469, 3, 3, 3, 1.25f, {{4912, 3684}, {2456, 1842}, {1228, 922}}},
    {23, {0x1143}, true, 0x81042529, 3, 3, 3, 1.25f, {{4912, 3684}, {2456, 1842}, {1228, 922}}},
    {24, {0x1187}, false, 0x81000029, 6, 3, 3, 2.2f, {{2592, 1944}, {1280, 960}, {640, 480}}},
    {25, {0x1236}, false, 0x81000029, 6, 3, 3, 2.2f, {{2592, 1944}, {1280, 960}, {640, 480}}},
    {26, {0x1346}, false, 0x81000029, 2, 3, 3, 2.2f, {{2592, 1944}, {1296, 972}, {648, 486}}},
    {27, {0x1380}, false, 0x81000029, 2, 3, 3, 2.2f, {{2592, 1944}, {1296, 972}, {648, 486}}},
    {28, {0x6310}, false, 0x80000009, 5, 3, 3, 3.2f, {{2048, 1536}, {1024, 768}, {680, 510}}},
    {29, {0x111C}, false, 0x1081042449, 2, 2, 2, 3.45f, {{2448, 2048}, {1216, 1024}}},
    {30, {0x111D}, true, 0x1081042509, 2, 2, 2, 3.45f, {{2448, 2048}, {1216, 1024}}},
    {31,
     {0x6510, 0x6512},
     false,
     0x80000029,
     6,
     3,
     3,
     2.2f,
     {{2592, 1944}, {1280, 960}, {640, 480}}},
    {32, {0x137B}, false, 0x81000029, 2, 3, 3, 2.2f, {{2592, 1944}, {1296, 972}, {648, 486}}},
    {33, {0x8516}, false, 0x1080000004, 1, 2, 1, 2.775f, {{2592, 1944}, {560, 420}}},
};

// Leaves out the name and the flags, in which USB twins differ; the caller checks those two
// itself. A field added to ModelDescriptor has to be added here too, or a difference in it goes
// unnoticed.
bool SameDescriptorBesidesName(const ModelDescriptor& a, const ModelDescriptor& b) {
  if (a.maxSpeed != b.maxSpeed || a.previewCount != b.previewCount ||
      a.stillCount != b.stillCount || a.fanMaxSpeed != b.fanMaxSpeed ||
      a.ioLineCount != b.ioLineCount || a.pixelWidth != b.pixelWidth ||
      a.pixelHeight != b.pixelHeight)
    return false;
  // Running over the whole array also compares the zero entries behind the last real size.
  for (int i = 0; i < 16; ++i)
    if (a.resolutions[i].width != b.resolutions[i].width ||
        a.resolutions[i].height != b.resolutions[i].height)
      return false;
  return true;
}

}  // namespace

TEST(ModelRegistry, ShippedSlotsMatchTheModelList) {
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(g.slot);
    const ModelRegistryEntry& e = ModelSlot(g.slot);
    // This check ends the test on failure, because the next line dereferences the pointer.
    ASSERT_NE(e.descriptor, nullptr);
    const ModelDescriptor& d = *e.descriptor;
    // Id places a model does not use must be 0: slot 16 expects 0x3510, 0x3511, 0 and slot 0
    // expects 0x3723, 0, 0.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(e.pids[i], i < g.pids.size() ? g.pids[i] : 0);
    EXPECT_STREQ(d.name, g.usb2Name ? L"VARDENT_CAMERA(USB2.0)" : L"VARDENT_CAMERA");
    EXPECT_EQ(d.flags, g.flags) << std::hex << d.flags;
    EXPECT_EQ(d.maxSpeed, g.maxSpeed);
    EXPECT_EQ(d.previewCount, g.previews);
    EXPECT_EQ(d.stillCount, g.stills);
    EXPECT_EQ(d.fanMaxSpeed, 0u);
    EXPECT_EQ(d.ioLineCount, 0u);
    EXPECT_EQ(d.pixelWidth, g.pixel);
    EXPECT_EQ(d.pixelHeight, g.pixel);
    // Checks the expected row against itself: a preview count of 3 needs three sizes typed in the
    // table.
    ASSERT_EQ(g.sizes.size(), g.previews);
    // Entries behind the model's sizes must be zero. Slot 6 has one size, so its entries 1 to 15
    // are expected as 0 x 0.
    for (size_t i = 0; i < 16; ++i) {
      const ModelResolution want = i < g.sizes.size() ? g.sizes[i] : ModelResolution{0, 0};
      EXPECT_EQ(d.resolutions[i].width, want.width) << i;
      EXPECT_EQ(d.resolutions[i].height, want.height) << i;
    }
  }
}

TEST(ModelRegistry, ClaimedSlotsAreOneRunOfShippedThenTestModels) {
  const uint32_t n = RegisteredModelCount();
  EXPECT_EQ(n, kShipped + testsupport::TestModelCount());
  // A gap in the run would show up here as a first id of 0.
  for (uint32_t slot = 0; slot < n; ++slot) EXPECT_NE(ModelSlot(slot).pids[0], 0) << slot;
  for (uint32_t slot = n; slot < MODEL_SLOT_COUNT; ++slot) {
    ASSERT_EQ(ModelSlot(slot).descriptor, nullptr) << slot;
    ASSERT_EQ(ModelSlot(slot).pids[0], 0) << slot;
  }
  // An index one past the last slot is still answered, with an entry that has no descriptor.
  EXPECT_EQ(ModelSlot(MODEL_SLOT_COUNT).descriptor, nullptr);
}

TEST(ModelRegistry, UsbTwinsDifferOnlyInIdNameAndUsbBit) {
  // These are the USB 2 slots, each with its USB 3 twin one slot below. Slots 24 to 28 and 31 to
  // 33 have no twin and are left out.
  const uint32_t twins[] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 30};
  for (uint32_t twin : twins) {
    SCOPED_TRACE(twin);
    const ModelDescriptor& usb3 = *ModelSlot(twin - 1).descriptor;
    const ModelDescriptor& usb2 = *ModelSlot(twin).descriptor;
    EXPECT_NE(usb3.flags & CAP_USB3, 0u);
    EXPECT_EQ(usb3.flags & CAP_USB2, 0u);
    // Slot 0 holds 0x81002041 and slot 1 holds 0x81002101: bit 0x40 is swapped for 0x100 and the
    // rest of the word stays.
    EXPECT_EQ(usb2.flags, (usb3.flags & ~CAP_USB3) | CAP_USB2);
    EXPECT_TRUE(SameDescriptorBesidesName(usb3, usb2));
    EXPECT_STRNE(usb3.name, usb2.name);
    EXPECT_NE(ModelSlot(twin - 1).pids[0], ModelSlot(twin).pids[0]);
  }
}

TEST(ModelRegistry, FindsTheFirstSlotHoldingAnId) {
  // An id in a model's second place still gives that model's slot, as 0x3511 gives 16. Id 0 must
  // find nothing, although unused id places hold 0 and a plain comparison would match one of them.
  const struct {
    uint16_t pid;
    int slot;
  } rows[] = {
      {0x3723, 0},  {0x3510, 16}, {0x3511, 16},  {0x4511, 17},       {0x6510, 31},
      {0x6512, 31}, {0x8516, 33}, {0, NO_MODEL}, {0x1234, NO_MODEL}, {0xFFFF, NO_MODEL},
  };
  for (const auto& r : rows) EXPECT_EQ(FindModelByPid(r.pid), r.slot) << std::hex << r.pid;
}

// The USB 2 choice swaps the USB 3 bit for the USB 2 bit, and does nothing when the USB 3 bit is
// not set. CAP_DDR brings in CAP_FRAMEBUFFER, CAP_CG2 brings in CAP_CG, and either CAP_CCD or
// MODEL_FLAG_0x2 brings in MODEL_FLAG_BIT36. The last row applies the rules together, to show that
// they do not disturb each other or the unrelated CAP_FILTERWHEEL.
TEST(ModelRegistry, RegistrationRulesOnTheWholeWord) {
  const struct {
    ModelFlags literal;
    bool usb2;
    ModelFlags after;
  } rows[] = {
      {CAP_USB3 | CAP_CMOS, true, CAP_USB2 | CAP_CMOS},
      {CAP_USB3 | CAP_CMOS, false, CAP_USB3 | CAP_CMOS},
      {CAP_CMOS, true, CAP_CMOS},  // neither USB bit
      {CAP_DDR, false, CAP_DDR | CAP_FRAMEBUFFER},
      {CAP_CG2, false, CAP_CG2 | CAP_CG},
      {CAP_CCD, false, CAP_CCD | MODEL_FLAG_BIT36},
      {MODEL_FLAG_0x2, false, MODEL_FLAG_0x2 | MODEL_FLAG_BIT36},
      {CAP_FILTERWHEEL | CAP_USB3 | CAP_DDR | CAP_CG2 | CAP_CCD, true,
       CAP_FILTERWHEEL | CAP_USB2 | CAP_DDR | CAP_FRAMEBUFFER | CAP_CG2 | CAP_CG | CAP_CCD |
           MODEL_FLAG_BIT36},
  };
  for (const auto& r : rows) {
    const testsupport::TestModel m = testsupport::RegisterTestModel(r.literal, nullptr, r.usb2);
    ASSERT_NE(m.descriptor, nullptr);
    EXPECT_EQ(m.descriptor->flags, r.after) << std::hex << r.literal;
    EXPECT_EQ(FindModelByPid(m.pid), m.slot);
    EXPECT_GE(m.slot, static_cast<int>(kShipped));
  }
}

TEST(ModelRegistry, TestModelsAreReusedForTheSameFlags) {
  const testsupport::TestModel a = testsupport::RegisterTestModel(CAP_CMOS | CAP_MONO);
  const testsupport::TestModel b = testsupport::RegisterTestModel(CAP_CMOS | CAP_MONO);
  EXPECT_EQ(a.slot, b.slot);
  // The flags equal those above, but this registration carries its own name and size, so it must
  // get a slot and id of its own and not the reused model.
  ModelRegistration literal = {};
  literal.name = L"OTHER";
  literal.flags = CAP_CMOS | CAP_MONO;
  literal.previewCount = 1;
  literal.resolutions[0] = {640, 480};
  const testsupport::TestModel c = testsupport::RegisterTestModel(literal);
  EXPECT_NE(c.slot, a.slot);
  EXPECT_NE(c.pid, a.pid);
  EXPECT_STREQ(c.descriptor->name, L"OTHER");
}

// The bits are tried from the smallest depth upwards and the first one set decides, so 10 and 16
// together give 10. CAP_FORMAT10 counts as 12 and is tried before 16. Without a depth bit the
// answer is 8.
TEST(ModelRegistry, SensorDepthTakesTheFirstDepthBit) {
  const struct {
    ModelFlags flags;
    uint32_t depth;
  } rows[] = {
      {0, 8},
      {CAP_RAW8 | CAP_MONO, 8},
      {CAP_DEPTH10 | CAP_DEPTH16, 10},
      {CAP_DEPTH12 | CAP_DEPTH14, 12},
      {CAP_FORMAT10, 12},
      {CAP_FORMAT10 | CAP_DEPTH16, 12},
      {CAP_DEPTH14 | CAP_DEPTH16, 14},
      {CAP_DEPTH16, 16},
  };
  for (const auto& r : rows) EXPECT_EQ(SensorDepth(r.flags), r.depth) << std::hex << r.flags;
}
