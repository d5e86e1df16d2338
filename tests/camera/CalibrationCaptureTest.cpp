// Flat-field and dark-field capture of the camera object on a streaming
// simulated camera, and the fields' files carried to a second camera.
#include <gtest/gtest.h>

#include <string>

#include "core/CameraEvent.h"
#include "tests/camera/StreamingCamera.h"
#include "tests/support/TestSupport.h"

namespace {

using cameratest::StreamingCamera;

// One kind of field, reached through the camera object's slots.
struct FieldKind {
  // Printed by SCOPED_TRACE, so a failure in a shared loop tells which kind it belongs to.
  const char* name;
  // Pointers to members let one test body drive both kinds; a call reads (c.*k.capture)() and
  // still goes through the vtable if the method is virtual.
  HRESULT (STDMETHODCALLTYPE BaseImpl::*capture)();
  HRESULT (STDMETHODCALLTYPE BaseImpl::*exportTo)(const wchar_t*);
  HRESULT (STDMETHODCALLTYPE BaseImpl::*importFrom)(const wchar_t*);
  PlResult (*setStatus)(PlContextBase*, int32_t);
  uint32_t event;
  // Names the context's flag for this kind; the capture test reads it as ctx.*k.ready and waits
  // until it is nonzero.
  uint8_t PlContextBase::*ready;
};

// Each row must keep to one kind in all its members: a dark capture paired with the flat flag
// would leave PullUntil waiting for a field nobody is taking.
const FieldKind kKinds[] = {
    {"dark field", &BaseImpl::DfcCapture, &BaseImpl::DfcExport, &BaseImpl::DfcImport,
     PL_SetDfcStatus, EVENT_DFC, &PlContextBase::dfcReady},
    {"flat field", &BaseImpl::FfcCapture, &BaseImpl::FfcExport, &BaseImpl::FfcImport,
     PL_SetFfcStatus, EVENT_FFC, &PlContextBase::ffcReady},
};

// A file that can't be read gives an empty string, so two unreadable files would compare equal;
// the export before each comparison is therefore asserted.
std::string Bytes(const std::wstring& path) {
  return testsupport::ReadTextFile(path).value_or(std::string());
}

class Calibration : public StreamingCamera {};

TEST_F(Calibration, CaptureNeedsAStartedCameraAndFilesNeedAField) {
  BaseImpl& c = Open();
  testsupport::ScratchDir dir;
  const std::wstring path = dir / L"field.bin";
  for (const FieldKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    // The camera is open but was never started, so there is no stream to average frames from.
    EXPECT_EQ((c.*k.capture)(), E_UNEXPECTED);
    EXPECT_EQ((c.*k.exportTo)(path.c_str()), E_UNEXPECTED);  // none captured
    EXPECT_EQ((c.*k.exportTo)(nullptr), E_POINTER);
    EXPECT_EQ((c.*k.importFrom)(nullptr), E_POINTER);
    EXPECT_EQ((c.*k.importFrom)(path.c_str()), E_INVALIDARG);  // no such file
  }
  c.helper->ReleaseHelper();  // no context
  for (const FieldKind& k : kKinds) EXPECT_EQ((c.*k.exportTo)(path.c_str()), E_UNEXPECTED);
}

TEST_F(Calibration, AFieldCapturedOnTheStreamTravelsByFileToASecondCamera) {
  testsupport::ScratchDir dir;
  BaseImpl& first = Open();
  BaseImpl& second = Open();
  ASSERT_EQ(Start(first), S_OK);
  ASSERT_EQ(Start(second), S_OK);
  for (const FieldKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    const std::wstring path = dir / (std::wstring(L"first ") + (k.event == EVENT_DFC ? L"dark" : L"flat"));
    const std::wstring copy = path + L" again";
    PlContextBase& ctx = *first.Context();
    // Set before the capture, because the two events expected below follow from this setting.
    ASSERT_EQ(k.setStatus(&ctx, static_cast<int32_t>(0xFF000002)), S_OK);  // two frames
    // Cleared just before the capture so that the exact count below holds this capture's events
    // alone.
    Events(first).Clear();
    ASSERT_EQ((first.*k.capture)(), S_OK);
    ASSERT_TRUE(PullUntil(first, [&] { return ctx.*k.ready != 0; }));
    // One per frame averaged; the last is raised just after the field is ready.
    EXPECT_TRUE(cameratest::WaitFor([&] { return Events(first).Count(k.event) >= 2; }));
    // The wait above ends at two or more; this exact check also fails if a third event has come by
    // then.
    EXPECT_EQ(Events(first).Count(k.event), 2);
    ASSERT_EQ((first.*k.exportTo)(path.c_str()), S_OK);

    Events(second).Clear();
    EXPECT_EQ((second.*k.importFrom)(path.c_str()), S_OK);
    // Counted without waiting, so the import has to raise its single event before it returns.
    EXPECT_EQ(Events(second).Count(k.event), 1);
    EXPECT_EQ((second.*k.importFrom)(path.c_str()), S_FALSE);  // one was loaded already
    ASSERT_EQ((second.*k.exportTo)(copy.c_str()), S_OK);
    // Import followed by export has to give the same file byte for byte, which shows that nothing
    // of the field was lost on the second camera.
    EXPECT_EQ(Bytes(copy), Bytes(path));
    EXPECT_EQ(k.setStatus(second.Context(), 1), S_OK);  // it can be switched on
    EXPECT_TRUE(PullFrame(second));
  }
  first.stop();
  second.stop();
}

TEST_F(Calibration, AFileOfAnotherOutputSizeIsRefused) {
  testsupport::ScratchDir dir;
  BaseImpl& first = Open();
  BaseImpl& second = Open();
  ASSERT_EQ(Start(first), S_OK);
  ASSERT_EQ(first.DfcCapture(), S_OK);
  ASSERT_TRUE(PullUntil(first, [&] { return first.Context()->dfcReady != 0; }));
  const std::wstring path = dir / L"dark";
  ASSERT_EQ(first.DfcExport(path.c_str()), S_OK);
  first.stop();

  // The dark field was taken at the first camera's default output size; this region gives the
  // second camera another one.
  ASSERT_EQ(second.put_Roi(0, 0, 960, 600), S_OK);
  EXPECT_EQ(second.DfcImport(path.c_str()), E_INVALIDARG);
  // A refused file must not leave a field marked as ready.
  EXPECT_EQ(second.Context()->dfcReady, 0);
  // Four zeros bring back the full output, and the same file is then accepted: the size alone was
  // the reason for the refusal.
  ASSERT_EQ(second.put_Roi(0, 0, 0, 0), S_OK);
  EXPECT_EQ(second.DfcImport(path.c_str()), S_OK);
}

}  // namespace
