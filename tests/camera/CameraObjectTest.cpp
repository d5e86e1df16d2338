// The camera object's interface family as a binary interface: slots by
// vtable index from a plain C client, QueryInterface, the uncounted life,
// and the members the rest of the camera core starts from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/BaseImpl.h"
#include "core/ProcessFlags.h"
#include "tests/camera/RawClient.h"
#include "tests/camera/TestCamera.h"

namespace {

using cameratest::kTestDescriptor;
using cameratest::TestCamera;

// Destroys through slot 182, as close does.
struct CameraDeleter {
  // Destroy ends the object itself, so the deleter must not call delete as well. A test that
  // destroys its camera through the slot has to hold a plain pointer instead.
  void operator()(TestCamera* camera) const { camera->Destroy(); }
};
using CameraPtr = std::unique_ptr<TestCamera, CameraDeleter>;

// Each call builds a new camera with the default constructor arguments, so a test may change
// members such as realTime or grabFailure without touching another test.
CameraPtr MakeCamera() { return CameraPtr(new TestCamera()); }

// Turns a pointer into one stack word for RawCall. The cast keeps 32 bits, so the result is the
// whole address only where pointers are 32 bits wide, as the slots' __stdcall stack layout here
// assumes.
uint32_t Word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Calls a slot through the C client and requires a clean __stdcall return.
uint32_t Call(void* iface, unsigned slot, std::vector<uint32_t> args = {}) {
  // Starts at a value that fails the check below, so a RawCall that never stored the difference
  // would not pass as balanced.
  int32_t delta = -1;
  const uint32_t result =
      RawCall(iface, slot, args.data(), static_cast<unsigned>(args.size()), &delta);
  // Under __stdcall the called method removes its own arguments. A method that takes one word more
  // or less than the caller pushed shows up here as a nonzero difference, even when its result
  // looks right.
  EXPECT_EQ(delta, 0) << "slot " << slot << " left the stack unbalanced";
  return result;
}

// Asks for iid through the vtable of the Interface part of the camera, which the static_cast
// selects. Returns null when the query fails. Callers never release the result, since references
// are not counted on this object.
template <class Interface>
void* Query(TestCamera& camera, REFIID iid) {
  void* out = nullptr;
  EXPECT_EQ(RawQueryInterface(static_cast<Interface*>(&camera), &iid, &out), S_OK);
  return out;
}

// The indices are written out as numbers on purpose: a client built earlier calls by position, so
// a moved method has to fail here even though the C++ code would still compile and run.
TEST(CameraSlots, PrimarySlotsByIndexGiveTheDescriptorValues) {
  CameraPtr camera = MakeCamera();
  void* quillon = static_cast<IQuillon*>(camera.get());
  // The object pointer is its IQuillon pointer.
  EXPECT_EQ(quillon, static_cast<void*>(camera.get()));

  // Slot 181 is get_Model. It returns the descriptor's address itself, not a copy, so the address
  // is compared.
  EXPECT_EQ(Call(quillon, 181), Word(&kTestDescriptor));
  // Slots 59 and 51, get_PreviewSizeCount and get_MaxFrameRate, give their value as the return
  // value and take no out pointer.
  EXPECT_EQ(Call(quillon, 59), kTestDescriptor.previewCount);
  EXPECT_EQ(Call(quillon, 51), kTestDescriptor.maxSpeed);

  // Starts at -1 so that a call which returns S_OK without writing the mode is noticed.
  int32_t mode = -1;
  EXPECT_EQ(Call(quillon, 114, {Word(&mode)}), static_cast<uint32_t>(S_OK));
  // Until it is set on the camera, the mode comes from the process-wide switch; the comparison
  // uses the switch itself, so the test holds whatever that is set to.
  EXPECT_EQ(mode, static_cast<int32_t>(Switches.RealTime));
  // Written straight to the member, which shows that slot 114 reads the current value on each
  // call.
  camera->realTime = 2;
  EXPECT_EQ(Call(quillon, 114, {Word(&mode)}), static_cast<uint32_t>(S_OK));
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(Call(quillon, 114, {0}), static_cast<uint32_t>(E_POINTER));
}

// These slots get their numbers from the model class, so the expected values are those of the test
// camera's model.
TEST(CameraSlots, ModelSlotsByIndexReachTheModel) {
  CameraPtr camera = MakeCamera();
  void* quillon = static_cast<IQuillon*>(camera.get());

  uint32_t tmin = 0, tmax = 0, tdef = 0;
  // Slot 57 is get_ExpoTimeRange; the three pointers go in the order minimum, maximum, default,
  // and the different expected values would expose a swap.
  EXPECT_EQ(Call(quillon, 57, {Word(&tmin), Word(&tmax), Word(&tdef)}), 0u);
  EXPECT_EQ(tmin, 30u);
  EXPECT_EQ(tmax, 5000000u);
  EXPECT_EQ(tdef, 40000u);

  uint16_t gmin = 0, gmax = 0, gdef = 0;
  EXPECT_EQ(Call(quillon, 58, {Word(&gmin), Word(&gmax), Word(&gdef)}), 0u);
  EXPECT_EQ(gmax, 500);

  double matrix[9] = {};
  // Slot 154 fills nine doubles. Element 4 is the middle of the 3x3 matrix, on its diagonal, so it
  // is 1.0 for an identity matrix.
  EXPECT_EQ(Call(quillon, 154, {Word(matrix)}), 0u);
  EXPECT_EQ(matrix[4], 1.0);
  int32_t gains[3] = {};
  EXPECT_EQ(Call(quillon, 155, {Word(gains)}), 0u);
  // The last of the three gains is checked, which also shows that the slot wrote that far into the
  // array.
  EXPECT_EQ(gains[2], 256);
}

TEST(CameraSlots, CoreSlotsByIndexReachTheModelAndEndTheObject) {
  // Held by a plain pointer because slot 182 below destroys the object; a CameraPtr would destroy
  // it a second time at the end of the test.
  TestCamera* camera = new TestCamera();
  void* quillon = static_cast<IQuillon*>(camera);
  // An argument of 7 comes back as 107, so the call reached the model's override and carried its
  // argument along.
  EXPECT_EQ(Call(quillon, 185, {7}), 107u);
  StillGrabResult result = {};
  // Ten words go on the stack, the first of them the address of the result. A 1 in it shows that
  // the model wrote through that pointer; the return value is not looked at.
  Call(quillon, 188, {Word(&result), 0, 0, 24, 0, 8, 6, 8, 6, 1});
  EXPECT_EQ(result.result, 1);
  // The other per-model slots take their arguments off the stack exactly.
  Call(quillon, 183, {0, 8, 6, 0});           // data, width, height, pixel format
  Call(quillon, 184, {0, 0, 0, 0, 0, 1, 0});  // data, format, target, extra, roi, binning, still
  Call(quillon, 186);
  Call(quillon, 187, {0, 1});  // index, still

  // The counter is shared by all test cameras and may already have counted those of other tests,
  // so only the difference is checked.
  const int before = TestCamera::destroyed;
  Call(quillon, 182);
  EXPECT_EQ(TestCamera::destroyed, before + 1);
}

// A secondary interface has its own vtable and numbers its slots anew: slot 7 here is
// get_StillSizeCount, while slot 7 of IQuillon is LevelRangeAuto.
TEST(CameraSlots, SecondarySlotsByIndexThroughQueriedInterfaces) {
  CameraPtr camera = MakeCamera();
  void* still = Query<IQuillon>(*camera, IID_IQuillonStillImage);
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(Call(still, 7), kTestDescriptor.stillCount);

  void* internal = Query<IQuillon>(*camera, IID_IQuillonInternal);
  ASSERT_NE(internal, nullptr);
  // Slot 3 is get_GrabErrorState, which answers 0 until a failure is set and then that failure's
  // number.
  EXPECT_EQ(Call(internal, 3), 0u);
  camera->grabFailure = 3;
  EXPECT_EQ(Call(internal, 3), 3u);
}

// Every slot that still answers E_NOTIMPL, with its place and its number
// of stack words. Entries leave as their operations are built.
struct PendingSlot {
  // Together with name this labels the row in a failure message; neither takes part in the call.
  const char* interfaceName;
  // Queried from the camera to get the pointer whose vtable holds the slot.
  IID iid;
  unsigned declared;  // where the header puts it
  unsigned slot;      // where callers call it
  // Stack words, not parameters: a pointer or a 32-bit integer is one word, while a double passed
  // by value would be two.
  unsigned words;
  const char* name;
};

// Builds a row from one interface and method name: the names become strings, IID_ is pasted before
// the interface name, and the declared index is taken from the method itself. The slot number is
// typed by hand, so the two can disagree.
#define SLOT(iface, method, slot, words) \
  { #iface, IID_##iface, SlotOf(&iface::method), slot, words, #method }
// Lets SLOT be used with QuillonImplBase, whose pasted name would otherwise not exist. Its methods
// follow those of IQuillon in the same vtable, so the IQuillon pointer reaches them.
#define IID_QuillonImplBase IID_IQuillon

// Built at the first call and kept for the rest of the run. When an operation gets a real answer
// its row has to leave, or the E_NOTIMPL check on it fails.
const std::vector<PendingSlot>& PendingSlots() {
  static const std::vector<PendingSlot> slots = {
      SLOT(IQuillon, get_Temperature, 78, 1),
      SLOT(IQuillon, put_Temperature, 79, 1),
      SLOT(IQuillon, get_Fan, 82, 1),
      SLOT(IQuillon, put_Fan, 83, 1),
      SLOT(IQuillon, get_TEC, 84, 1),
      SLOT(IQuillon, put_TEC, 85, 1),
      SLOT(IQuillon, get_TECTarget, 87, 1),
      SLOT(IQuillon, put_TECTarget, 88, 1),
      SLOT(IQuillon, get_FanMaxSpeed, 91, 0),
      SLOT(IQuillon, IoControl, 109, 4),
      SLOT(IQuillon, get_FocusInfo, 133, 1),
      SLOT(QuillonImplBase, Unsupported151, 151, 2),
      SLOT(QuillonImplBase, Unsupported152, 152, 2),
      SLOT(QuillonImplBase, DumpCfg, 178, 1),
  };
  return slots;
}

// Slots built over the transport, the helper and the stamp: in their place,
// and each takes its arguments off the stack on a camera with neither.
const std::vector<PendingSlot>& DeviceSlots() {
  // No expected answers are listed, because these slots may reply differently from one another.
  // What is fixed is the place and the number of words, for instance 8 for VenReqRaw and 0 for
  // FfcCapture.
  static const std::vector<PendingSlot> slots = {
      SLOT(IQuillon, get_FrameRetryLimit, 89, 0),
      SLOT(IQuillon, FfcCapture, 106, 0),
      SLOT(IQuillon, DfcCapture, 110, 0),
      SLOT(IQuillon, WriteRegister, 118, 3),
      SLOT(IQuillon, ReadEEPROM, 119, 3),
      SLOT(IQuillon, WriteEEPROM, 120, 3),
      SLOT(IQuillon, ReadIoData, 121, 2),
      SLOT(IQuillon, WriteIoData, 122, 2),
      SLOT(IQuillon, DfcExport, 123, 1),
      SLOT(IQuillon, DfcImport, 124, 1),
      SLOT(IQuillon, FfcExport, 125, 1),
      SLOT(IQuillon, FfcImport, 126, 1),
      SLOT(IQuillon, ReadPipe, 127, 3),
      SLOT(IQuillon, WritePipe, 128, 3),
      SLOT(IQuillon, FeedPipe, 129, 1),
      SLOT(QuillonImplBase, ST4Guide, 159, 2),
      SLOT(QuillonImplBase, ST4GuideState, 160, 0),
      SLOT(QuillonImplBase, get_ModelConstants, 162, 3),
      SLOT(QuillonImplBase, VenReq31, 163, 3),
      SLOT(QuillonImplBase, VenReq34, 164, 0),
      SLOT(QuillonImplBase, VenReq35, 165, 1),
      SLOT(QuillonImplBase, VenReq30, 166, 0),
      SLOT(QuillonImplBase, VenReq32, 167, 3),
      SLOT(QuillonImplBase, VenReq33, 168, 1),
      SLOT(QuillonImplBase, VenReqRaw, 169, 8),
      SLOT(QuillonImplBase, VenReqFE, 170, 0),
      SLOT(QuillonImplBase, QueryTransportFeatureA, 171, 0),
      SLOT(QuillonImplBase, QueryTransportFeatureB, 173, 0),
      SLOT(QuillonImplBase, put_RawDataCallback, 156, 2),
      SLOT(QuillonImplBase, put_PipelineCallback, 157, 2),
      SLOT(QuillonImplBase, put_DemosaicCallback, 158, 2),
      SLOT(QuillonImplBase, get_VidPid, 175, 2),
      SLOT(QuillonImplBase, put_Name, 176, 1),
      SLOT(QuillonImplBase, get_Name, 177, 1),
      SLOT(QuillonImplBase, DumpCfg, 178, 1),
      SLOT(IQuillonSerialNumber, get_SerialNumber, 3, 1),
      SLOT(IQuillonSerialNumber, get_ModelName, 4, 1),
      SLOT(IQuillonPreset, get_PresetCount, 3, 0),
      SLOT(IQuillonPreset, get_PresetIdentity, 4, 1),
      SLOT(IQuillonPreset, get_Preset, 5, 2),
      SLOT(IQuillonPreset, SavePreset, 6, 1),
      SLOT(IQuillonPreset, LoadPreset, 7, 1),
      SLOT(IQuillonPreset, OverwritePreset, 8, 1),
      SLOT(IQuillonPreset, ImportPresets, 9, 2),
      SLOT(IQuillonInternalInternal, EnableNotify, 4, 1),
      SLOT(IQuillonInternalInternal, DisableNotify, 5, 1),
      SLOT(IQuillonInternalInternal, Notify, 6, 1),
      SLOT(IQuillonVersion, get_FwVersion, 3, 1),
      SLOT(IQuillonVersion, get_HwVersion, 4, 1),
      SLOT(IQuillonVersion, get_ProductionDate, 5, 1),
      SLOT(IQuillonVersion, get_FpgaVersion, 6, 1),
      SLOT(IQuillonVersion, get_Revision, 7, 1),
      SLOT(IQuillonST4, PlusGuide, 3, 2),
      SLOT(IQuillonST4, PlusGuideState, 4, 0),
  };
  return slots;
}

// Runs the slots on a camera that was only constructed, so each one must also return, not crash,
// when it has no device to talk to.
TEST(CameraSlots, DeviceSlotsSitInTheirPlaceAndBalanceTheStackWithoutATransport) {
  CameraPtr camera = MakeCamera();
  for (const PendingSlot& s : DeviceSlots()) {
    SCOPED_TRACE(std::string(s.interfaceName) + "::" + s.name);
    // Compares the header's place with the callers' number before the call. This is an EXPECT, so
    // the call below still goes to the callers' number when they differ.
    EXPECT_EQ(s.declared, s.slot);
    void* iface = Query<IQuillon>(*camera, s.iid);
    // An ASSERT, since calling a slot through a null interface would take down the whole test
    // program.
    ASSERT_NE(iface, nullptr);
    // Zeros stand for every argument, so pointer parameters arrive as null and the slots have to
    // cope with that.
    const std::vector<uint32_t> zeros(s.words, 0);
    // The answer is ignored here; the stack check inside Call is the one that matters.
    Call(iface, s.slot, zeros);
  }
}

// A slot without an implementation must still sit in its place and remove its arguments, because a
// client may call it and then go on with its own stack frame.
TEST(CameraSlots, SlotsNotBuiltYetAnswerNotImplementedInTheirPlace) {
  CameraPtr camera = MakeCamera();
  for (const PendingSlot& s : PendingSlots()) {
    SCOPED_TRACE(std::string(s.interfaceName) + "::" + s.name);
    EXPECT_EQ(s.declared, s.slot);
    void* iface = Query<IQuillon>(*camera, s.iid);
    ASSERT_NE(iface, nullptr);
    const std::vector<uint32_t> zeros(s.words, 0);
    // Call checks the stack balance and this line the answer, so a row with a wrong word count
    // fails even though E_NOTIMPL came back.
    EXPECT_EQ(Call(iface, s.slot, zeros), static_cast<uint32_t>(E_NOTIMPL));
  }
}

// Compares positions only and calls nothing. A virtual method added, removed or moved in a header
// shifts the ones declared after it in that vtable, and the first failing line points near the
// change. New methods therefore need a place that leaves these numbers as they are.
TEST(CameraSlots, BuiltSlotsSitWhereCallersCallThem) {
  EXPECT_EQ(SlotOf(&IQuillon::put_AllRect), 15u);
  EXPECT_EQ(SlotOf(&IQuillon::put_AWBRect), 68u);
  EXPECT_EQ(SlotOf(&IQuillon::put_AERect), 70u);
  EXPECT_EQ(SlotOf(&IQuillon::put_ABBRect), 102u);
  // The first number of IQuillon's own methods is 3, as slots 0 to 2 belong to the QueryInterface,
  // AddRef and Release of IUnknown.
  EXPECT_EQ(SlotOf(&IQuillon::put_PreviewSize), 3u);
  EXPECT_EQ(SlotOf(&IQuillon::get_PreviewSize), 4u);
  EXPECT_EQ(SlotOf(&IQuillon::put_PreviewSizeIndex), 5u);
  EXPECT_EQ(SlotOf(&IQuillon::get_PreviewSizeIndex), 6u);
  EXPECT_EQ(SlotOf(&IQuillon::put_ExpoCallback), 9u);
  EXPECT_EQ(SlotOf(&IQuillon::get_AutoExpoEnable), 10u);
  EXPECT_EQ(SlotOf(&IQuillon::put_AutoExpoEnable), 11u);
  EXPECT_EQ(SlotOf(&IQuillon::get_AutoExpoTarget), 12u);
  EXPECT_EQ(SlotOf(&IQuillon::put_AutoExpoTarget), 13u);
  EXPECT_EQ(SlotOf(&IQuillon::get_AllRect), 16u);
  EXPECT_EQ(SlotOf(&IQuillon::put_AERectShow), 17u);
  EXPECT_EQ(SlotOf(&IQuillon::get_AERectShow), 18u);
  EXPECT_EQ(SlotOf(&IQuillon::get_ExpoTime), 33u);
  EXPECT_EQ(SlotOf(&IQuillon::put_ExpoTime), 34u);
  EXPECT_EQ(SlotOf(&IQuillon::get_ExpoGain), 35u);
  EXPECT_EQ(SlotOf(&IQuillon::put_ExpoGain), 36u);
  EXPECT_EQ(SlotOf(&IQuillon::put_FrameRate), 49u);
  EXPECT_EQ(SlotOf(&IQuillon::get_FrameRate), 50u);
  EXPECT_EQ(SlotOf(&IQuillon::put_LightFrequency), 52u);
  EXPECT_EQ(SlotOf(&IQuillon::get_LightFrequency), 53u);
  EXPECT_EQ(SlotOf(&IQuillon::put_Skip), 54u);
  EXPECT_EQ(SlotOf(&IQuillon::get_Skip), 55u);
  EXPECT_EQ(SlotOf(&IQuillon::put_ChromeCallback), 56u);
  EXPECT_EQ(SlotOf(&IQuillon::get_PreviewSizeAt), 60u);
  EXPECT_EQ(SlotOf(&IQuillon::get_AWBRect), 69u);
  EXPECT_EQ(SlotOf(&IQuillon::get_AERect), 71u);
  EXPECT_EQ(SlotOf(&IQuillon::IsMonochrome), 72u);
  EXPECT_EQ(SlotOf(&IQuillon::put_AeMaxTimeGain), 73u);
  EXPECT_EQ(SlotOf(&IQuillon::get_RealExpoTime), 74u);
  EXPECT_EQ(SlotOf(&IQuillon::get_MaxBitDepth), 75u);
  EXPECT_EQ(SlotOf(&IQuillon::get_HighBitDepth), 76u);
  EXPECT_EQ(SlotOf(&IQuillon::put_Roi), 80u);
  EXPECT_EQ(SlotOf(&IQuillon::get_Roi), 81u);
  EXPECT_EQ(SlotOf(&IQuillon::get_PreviewSizeRatio), 86u);
  EXPECT_EQ(SlotOf(&IQuillon::get_PixelSize), 90u);
  EXPECT_EQ(SlotOf(&IQuillon::get_ABBRect), 103u);
  EXPECT_EQ(SlotOf(&IQuillon::get_AeMaxTimeGain), 130u);
  EXPECT_EQ(SlotOf(&IQuillon::put_AeMinTimeGain), 131u);
  EXPECT_EQ(SlotOf(&IQuillon::get_AeMinTimeGain), 132u);
  EXPECT_EQ(SlotOf(&IQuillon::get_FinalSize), 134u);
  // The numbering runs on through the class chain in one vtable: IQuillon's methods come first,
  // then those of QuillonImplBase, then from 182 those of BaseImpl. A method added to IQuillon
  // would shift both later groups.
  EXPECT_EQ(SlotOf(&QuillonImplBase::get_RawFormat), 153u);
  // Each secondary interface derives from IUnknown on its own, so its methods start at 3 again.
  EXPECT_EQ(SlotOf(&IQuillonStillImage::put_StillSize), 3u);
  EXPECT_EQ(SlotOf(&IQuillonStillImage::get_StillSize), 4u);
  EXPECT_EQ(SlotOf(&IQuillonStillImage::put_StillSizeIndex), 5u);
  EXPECT_EQ(SlotOf(&IQuillonStillImage::get_StillSizeIndex), 6u);
  EXPECT_EQ(SlotOf(&IQuillonStillImage::get_StillSizeAt), 8u);
  EXPECT_EQ(SlotOf(&IQuillonInternal::get_MaxFps), 4u);
  EXPECT_EQ(SlotOf(&IQuillonInternal::get_MaxFpsAt), 5u);
  EXPECT_EQ(SlotOf(&IQuillonInternal::put_ModeExpoTime), 7u);
  EXPECT_EQ(SlotOf(&IQuillonInternal::get_ModeExpoTime), 8u);
  EXPECT_EQ(SlotOf(&IQuillonInternalInternal::put_GrabNotifyCallback), 3u);
  EXPECT_EQ(SlotOf(&IQuillonInternalInternal::get_ModelDescriptor), 7u);
  EXPECT_EQ(SlotOf(&IQuillon::get_MaxFrameRate), 51u);
  EXPECT_EQ(SlotOf(&IQuillon::get_ExpoTimeRange), 57u);
  EXPECT_EQ(SlotOf(&IQuillon::get_ExpoGainRange), 58u);
  EXPECT_EQ(SlotOf(&IQuillon::get_PreviewSizeCount), 59u);
  EXPECT_EQ(SlotOf(&IQuillon::get_RealTime), 114u);
  EXPECT_EQ(SlotOf(&IQuillon::put_HighBitDepth), 77u);
  EXPECT_EQ(SlotOf(&IQuillon::put_Option), 93u);
  EXPECT_EQ(SlotOf(&IQuillon::get_Option), 94u);
  EXPECT_EQ(SlotOf(&IQuillon::get_PixelFormat), 104u);
  EXPECT_EQ(SlotOf(&IQuillon::put_PixelFormat), 105u);
  EXPECT_EQ(SlotOf(&IQuillon::get_FfcStatus), 107u);
  EXPECT_EQ(SlotOf(&IQuillon::put_FfcStatus), 108u);
  EXPECT_EQ(SlotOf(&IQuillon::get_DfcStatus), 111u);
  EXPECT_EQ(SlotOf(&IQuillon::put_DfcStatus), 112u);
  EXPECT_EQ(SlotOf(&IQuillon::put_RealTime), 113u);
  EXPECT_EQ(SlotOf(&QuillonImplBase::stop), 138u);
  EXPECT_EQ(SlotOf(&QuillonImplBase::close), 139u);
  EXPECT_EQ(SlotOf(&QuillonImplBase::TakePreviewBuffer), 147u);
  EXPECT_EQ(SlotOf(&QuillonImplBase::FreeBuffer), 150u);
  EXPECT_EQ(SlotOf(&QuillonImplBase::get_DefaultColorMatrix), 154u);
  EXPECT_EQ(SlotOf(&QuillonImplBase::get_DefaultWBGain), 155u);
  EXPECT_EQ(SlotOf(&QuillonImplBase::get_Model), 181u);
  // Destroy is an ordinary virtual method with a fixed place, so the object can be ended by a call
  // through slot 182.
  EXPECT_EQ(SlotOf(&BaseImpl::Destroy), 182u);
  EXPECT_EQ(SlotOf(&BaseImpl::ConvertRawFrame), 183u);
  EXPECT_EQ(SlotOf(&BaseImpl::GrabStillFrame), 188u);
  EXPECT_EQ(SlotOf(&IQuillonStillImage::get_StillSizeCount), 7u);
  EXPECT_EQ(SlotOf(&IQuillonInternal::get_GrabErrorState), 3u);
  // Starts at 0, not 3: this callback class has no IUnknown methods before its own.
  EXPECT_EQ(SlotOf(&QuillonImplCallback::FireExposure), 0u);
  EXPECT_EQ(SlotOf(&QuillonImplCallback::FireDfc), 6u);
  EXPECT_EQ(SlotOf(&IQuillon::LevelRangeAuto), 7u);
  EXPECT_EQ(SlotOf(&IQuillon::RequestHistogram), 8u);
  EXPECT_EQ(SlotOf(&IQuillon::AwbInit), 14u);
  EXPECT_EQ(SlotOf(&IQuillon::put_VignetEnable), 19u);
  EXPECT_EQ(SlotOf(&IQuillon::get_VignetEnable), 20u);
  EXPECT_EQ(SlotOf(&IQuillon::put_VignetStrength), 21u);
  EXPECT_EQ(SlotOf(&IQuillon::get_VignetStrength), 22u);
  EXPECT_EQ(SlotOf(&IQuillon::put_VignetInnerRadius), 23u);
  EXPECT_EQ(SlotOf(&IQuillon::get_VignetInnerRadius), 24u);
  EXPECT_EQ(SlotOf(&IQuillon::put_WhiteBalanceGain), 25u);
  EXPECT_EQ(SlotOf(&IQuillon::get_WhiteBalanceGain), 26u);
  EXPECT_EQ(SlotOf(&IQuillon::put_Hue), 27u);
  EXPECT_EQ(SlotOf(&IQuillon::get_Hue), 28u);
  EXPECT_EQ(SlotOf(&IQuillon::put_Saturation), 29u);
  EXPECT_EQ(SlotOf(&IQuillon::get_Saturation), 30u);
  EXPECT_EQ(SlotOf(&IQuillon::put_Brightness), 31u);
  EXPECT_EQ(SlotOf(&IQuillon::get_Brightness), 32u);
  EXPECT_EQ(SlotOf(&IQuillon::put_LevelRange), 37u);
  EXPECT_EQ(SlotOf(&IQuillon::get_LevelRange), 38u);
  EXPECT_EQ(SlotOf(&IQuillon::get_Contrast), 39u);
  EXPECT_EQ(SlotOf(&IQuillon::put_Contrast), 40u);
  EXPECT_EQ(SlotOf(&IQuillon::get_Gamma), 41u);
  EXPECT_EQ(SlotOf(&IQuillon::put_Gamma), 42u);
  EXPECT_EQ(SlotOf(&IQuillon::get_Chrome), 43u);
  EXPECT_EQ(SlotOf(&IQuillon::put_Chrome), 44u);
  EXPECT_EQ(SlotOf(&IQuillon::get_MirrorVertical), 45u);
  EXPECT_EQ(SlotOf(&IQuillon::put_MirrorVertical), 46u);
  EXPECT_EQ(SlotOf(&IQuillon::get_MirrorHorizontal), 47u);
  EXPECT_EQ(SlotOf(&IQuillon::put_MirrorHorizontal), 48u);
  EXPECT_EQ(SlotOf(&IQuillon::put_WhiteBalanceTempTint), 61u);
  EXPECT_EQ(SlotOf(&IQuillon::get_WhiteBalanceTempTint), 62u);
  EXPECT_EQ(SlotOf(&IQuillon::put_VignetStrengthInt), 63u);
  EXPECT_EQ(SlotOf(&IQuillon::get_VignetStrengthInt), 64u);
  EXPECT_EQ(SlotOf(&IQuillon::put_VignetInnerRadiusInt), 65u);
  EXPECT_EQ(SlotOf(&IQuillon::get_VignetInnerRadiusInt), 66u);
  EXPECT_EQ(SlotOf(&IQuillon::AwbOnce), 67u);
  EXPECT_EQ(SlotOf(&IQuillon::put_Lut), 95u);
  EXPECT_EQ(SlotOf(&IQuillon::put_Curve), 96u);
  EXPECT_EQ(SlotOf(&IQuillon::put_ColorMatrix), 97u);
  EXPECT_EQ(SlotOf(&IQuillon::put_WBGainDefault), 98u);
  EXPECT_EQ(SlotOf(&IQuillon::put_BlackBalance), 99u);
  EXPECT_EQ(SlotOf(&IQuillon::get_BlackBalance), 100u);
  EXPECT_EQ(SlotOf(&IQuillon::AbbOnce), 101u);
  EXPECT_EQ(SlotOf(&IQuillon::put_Negative), 116u);
  EXPECT_EQ(SlotOf(&IQuillon::get_Negative), 117u);
  EXPECT_EQ(SlotOf(&IQuillon::put_LevelRangeV2), 135u);
  EXPECT_EQ(SlotOf(&IQuillon::get_LevelRangeV2), 136u);
  EXPECT_EQ(SlotOf(&IQuillonInternal::RequestHistogramEx), 6u);
  EXPECT_EQ(SlotOf(&IQuillonProcessFlag::put_ProcessFlag), 3u);
  EXPECT_EQ(SlotOf(&IQuillonProcessFlag::get_ProcessFlag), 4u);
}

// What QueryInterface must hand out for each identifier of the family.
struct InterfaceCase {
  const char* name;
  IID iid;
  // Gives the address the query must return, worked out by the compiler from the class layout and
  // so independent of the QueryInterface being tested.
  void* (*expected)(TestCamera&);
};

// The static_cast to a base adds that base's offset within the camera, so different interfaces
// give different addresses for one object. Returning void* lets them share one function pointer
// type.
template <class Interface>
void* As(TestCamera& camera) {
  return static_cast<Interface*>(&camera);
}

// The IUnknown row expects the IQuillon pointer. COM asks that a query for IUnknown give the same
// pointer from every interface of an object, as clients compare it to tell whether two pointers
// mean the same object.
const InterfaceCase kInterfaces[] = {
    {"IQuillonStillImage", IID_IQuillonStillImage, As<IQuillonStillImage>},
    {"IQuillon", IID_IQuillon, As<IQuillon>},
    {"IQuillonSerialNumber", IID_IQuillonSerialNumber, As<IQuillonSerialNumber>},
    {"IQuillonInternal", IID_IQuillonInternal, As<IQuillonInternal>},
    {"IQuillonProcessFlag", IID_IQuillonProcessFlag, As<IQuillonProcessFlag>},
    {"IQuillonInternalInternal", IID_IQuillonInternalInternal, As<IQuillonInternalInternal>},
    {"IQuillonPreset", IID_IQuillonPreset, As<IQuillonPreset>},
    {"IQuillonVersion", IID_IQuillonVersion, As<IQuillonVersion>},
    {"IQuillonST4", IID_IQuillonST4, As<IQuillonST4>},
    {"IUnknown", IID_IUnknown, As<IQuillon>},
};

// Ten rows against ten rows make 100 queries, including each interface asked for itself. Every
// secondary vtable has its own QueryInterface entry that must find its way back to the whole
// object, so testing from one interface would not be enough.
TEST(CameraQueryInterface, EveryInterfaceFindsEveryOtherOne) {
  CameraPtr camera = MakeCamera();
  for (const InterfaceCase& from : kInterfaces) {
    // Taken by cast and not by a query, so a wrong answer in one round can't become the source of
    // the next.
    void* source = from.expected(*camera);
    for (const InterfaceCase& to : kInterfaces) {
      SCOPED_TRACE(std::string(from.name) + " -> " + to.name);
      void* out = nullptr;
      EXPECT_EQ(RawQueryInterface(source, &to.iid, &out), S_OK);
      // S_OK alone is not enough: a pointer to the wrong part would make the client call through
      // another interface's vtable.
      EXPECT_EQ(out, to.expected(*camera));
    }
  }
  // The interfaces are distinct parts of the object.
  EXPECT_NE(As<IQuillonStillImage>(*camera), As<IQuillon>(*camera));
  // If two of these shared an address, the comparisons in the loop could not tell them apart.
  EXPECT_NE(As<IQuillonST4>(*camera), As<IQuillonVersion>(*camera));
}

TEST(CameraQueryInterface, RefusalsAndBadArguments) {
  CameraPtr camera = MakeCamera();
  for (const InterfaceCase& from : kInterfaces) {
    SCOPED_TRACE(from.name);
    void* source = from.expected(*camera);
    // A null out pointer is refused even for an identifier the object supports.
    EXPECT_EQ(RawQueryInterface(source, &IID_IQuillon, nullptr), E_POINTER);

    // Only the filter and its pins have IQuillonIndex.
    void* out = reinterpret_cast<void*>(0x1234);
    // The pointer starts at a value that isn't null, so the check after the call shows that a
    // refusal clears it, as COM requires. It is set again before the second query for the same
    // reason.
    EXPECT_EQ(RawQueryInterface(source, &IID_IQuillonIndex, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    out = reinterpret_cast<void*>(0x1234);
    // A standard COM interface that the camera does not offer, next to the family's own one above.
    EXPECT_EQ(RawQueryInterface(source, &IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
}

// The object lives until Destroy, whatever its clients do with references; both calls answer a
// constant 2. A client must therefore not read the result of Release as a sign that the object is
// gone.
TEST(CameraLifetime, AddRefAndReleaseCountNothing) {
  CameraPtr camera = MakeCamera();
  for (const InterfaceCase& from : kInterfaces) {
    void* source = from.expected(*camera);
    for (int i = 0; i < 5; ++i) {
      // Release comes first in each round, so an object that really counted would show a falling
      // number or be destroyed here.
      EXPECT_EQ(RawRelease(source), 2u) << from.name;
      EXPECT_EQ(RawAddRef(source), 2u) << from.name;
    }
    // One release more than there were AddRefs for this interface: six against five, and ten too
    // many over the whole table.
    EXPECT_EQ(RawRelease(source), 2u) << from.name;
  }
  // Still usable after more releases than references ever taken.
  EXPECT_EQ(Call(As<IQuillon>(*camera), 181), Word(&kTestDescriptor));
}

// A zero in one dimension matches any value there, and the first matching entry wins: 1280 by 0
// gives entry 1, while 1280 by 720 names entry 2 exactly. Zero in both is no request at all and
// gives -1, like a size that isn't found.
TEST(CameraResolutions, LookupBySize) {
  struct Case {
    uint32_t width, height;
    int32_t index;
  };
  const Case cases[] = {
      {2592, 1944, 0}, {1280, 720, 2}, {1280, 0, 1},  // first entry of a shared width
      {0, 720, 2},     {0, 0, -1},     {1280, 721, -1},
      {640, 480, -1},  // in the table, but past the preview count
  };
  CameraPtr camera = MakeCamera();
  for (const Case& c : cases)
    EXPECT_EQ(camera->FindResolution(c.width, c.height), c.index) << c.width << "x" << c.height;
}

// The size covers one full frame with an extra row and 512 more bytes, doubled for formats that
// need two bytes a pixel.
TEST(CameraConstruction, FrameBufferSizeByPixelWidth) {
  struct Case {
    ModelFlags flags;
    uint32_t size;
  };
  // For 100 by 50 pixels: 51 rows of 100 bytes are 5100, plus 512 makes 5612. The wide cases
  // expect 11224, so the extra 512 bytes are doubled too.
  const uint32_t oneByte = 100 * 51 + 512;
  // CAP_RAW8 with CAP_DEPTH10 is the telling case: the raw 8-bit flag alone gives one byte a
  // pixel, but a deeper format beside it decides the size.
  const Case cases[] = {
      {CAP_RAW8, oneByte},        {CAP_RAW8 | CAP_RGB888, oneByte},
      {CAP_Y444, oneByte},        {CAP_RAW8 | CAP_DEPTH10, 2 * oneByte},
      {CAP_DEPTH16, 2 * oneByte}, {CAP_Y411, 2 * oneByte},
      {CAP_VUYY, 2 * oneByte},    {CAP_FORMAT10, 2 * oneByte},
  };
  for (const Case& c : cases) EXPECT_EQ(FullFrameBufferSize(c.flags, 100, 50), c.size) << c.flags;
}

// Checks the constructor's results before anything is opened or started, as other parts of the
// camera core begin from these values.
TEST(CameraConstruction, StartingStateAndEvents) {
  CameraPtr camera = MakeCamera();
  EXPECT_EQ(camera->previewIndex, 1u);
  EXPECT_EQ(camera->stillIndex, 0u);
  EXPECT_EQ(camera->pauseState.load(), 2);
  EXPECT_EQ(camera->errorWord, 1);
  EXPECT_EQ(camera->temperatureCache, 1001);
  EXPECT_EQ(camera->lastSequence, 0xFFFFFFFFu);
  // Read from the process-wide switch, so it is compared with the switch and not with a fixed
  // number.
  EXPECT_EQ(camera->backendCount, static_cast<int32_t>(Switches.BackEnd));
  // The rule of the test above at the full 2592 by 1944 size: 2592 times 1945 is 5041440, plus 512
  // is 5041952, and twice that is 10083904 bytes.
  EXPECT_EQ(camera->frameBufferSize, 2 * (2592u * 1945u + 512u));

  // Manual-reset and not signalled: a set event stays set for every waiter.
  for (HANDLE event : {camera->stopEvent.get(), camera->interruptGrabEvent.get()}) {
    // An ASSERT, because the waits below mean nothing on a null handle.
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // With an auto-reset event the second wait below would time out; both succeed because nothing
    // but ResetEvent clears this one.
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  }
  // The software trigger wakes one waiter.
  HANDLE trigger = camera->triggerEvent.get();
  ASSERT_NE(trigger, nullptr);
  // An auto-reset event: the first wait takes the signal and the second finds none, so one trigger
  // can't be used twice.
  SetEvent(trigger);
  EXPECT_EQ(WaitForSingleObject(trigger, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(trigger, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// Either trigger flag alone must leave the event out, so code that signals or waits on it has to
// allow for an empty handle on these models.
TEST(CameraConstruction, NoSoftwareTriggerEventOnHardwareTriggerModels) {
  for (ModelFlags trigger : {CAP_TRIGGER1, CAP_TRIGGER2}) {
    // A copy, since the shared test descriptor must stay as it is for other tests. Declared before
    // the camera, it is also destroyed after it, so a descriptor pointer kept by the camera stays
    // valid for the camera's whole life.
    ModelDescriptor descriptor = kTestDescriptor;
    descriptor.flags |= trigger;
    CameraPtr camera(new TestCamera(nullptr, 0, &descriptor));
    EXPECT_FALSE(camera->triggerEvent) << trigger;
    // Shows that only the trigger event is left out and the rest of the construction goes on as
    // usual.
    EXPECT_TRUE(camera->stopEvent);
  }
}

}  // namespace
