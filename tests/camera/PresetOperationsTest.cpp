// The camera object's preset interface over a simulated camera: saving,
// reading, overwriting and importing the table, and loading presets and
// the factory settings on a stopped and on a streaming camera.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/CameraEvent.h"
#include "core/LogFlags.h"
#include "device/CUsb.h"
#include "pipeline/control/PresetFile.h"
#include "tests/camera/StreamingCamera.h"
#include "tests/support/CapturedLog.h"

namespace {

using cameratest::StreamingCamera;

// get_Preset answers S_OK for an index past the end too and hands back a zeroed record, so the
// check here does not catch a wrong index; compare the count first.
PresetRecord Record(BaseImpl& c, uint32_t index) {
  PresetRecord r;
  EXPECT_EQ(c.get_Preset(index, &r), S_OK);
  return r;
}

// Looks at the raw bytes, padding included, so a single byte left over from the caller's 0xAB fill
// makes it false.
bool AllZero(const PresetRecord& r) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&r);
  for (size_t i = 0; i < sizeof r; ++i)
    if (b[i]) return false;
  return true;
}

uint8_t FormatOf(const PresetRecord& r) { return (r.params.optionFlags >> 16) & 0xF; }

std::vector<PresetRecord> Table(BaseImpl& c) {
  std::vector<PresetRecord> out;
  for (int32_t i = 0; i < c.get_PresetCount(); ++i) out.push_back(Record(c, uint32_t(i)));
  return out;
}

// A new id stands for a restarted stream: the tests read it before and after a load, and an equal
// id means the grab thread went on running.
DWORD GrabThreadId(const BaseImpl& c) { return c.threadIds[THREAD_GRAB]; }

class Presets : public StreamingCamera {};

TEST_F(Presets, SavedNamesAreExactAndUnique) {
  BaseImpl& c = Open();
  const std::wstring longName(200, L'n');
  const std::wstring longerName = longName + L"m";
  // The rows build on each other, so their order matters: the second Day is refused with -3
  // because the first is in the table, while day passes because case counts. An empty name gives
  // -2 and a null one -1.
  const struct {
    const wchar_t* name;
    int32_t result;
  } rows[] = {
      {L"Day", 0}, {L"Day", -3}, {L"day", 0}, {L"", -2}, {nullptr, -1}, {longName.c_str(), 0},
      // Cut to 127 units, so a second long name of the same start is taken as the same.
      {longerName.c_str(), -3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name ? std::to_string(std::wcslen(row.name)) : "null");
    EXPECT_EQ(c.SavePreset(row.name), row.result);
  }
  ASSERT_EQ(c.get_PresetCount(), 3);
  EXPECT_STREQ(Record(c, 0).name, L"Day");
  EXPECT_STREQ(Record(c, 1).name, L"day");
  EXPECT_EQ(std::wstring(Record(c, 2).name), longName.substr(0, 127));

  // With three presets, 3 is the first index past the end, and 0xFFFFFFFF is what -1 becomes as
  // uint32_t. The 0xAB fill proves that the zeros are written by the call.
  for (uint32_t index : {3u, 0xFFFFFFFFu}) {
    PresetRecord r;
    std::memset(&r, 0xAB, sizeof r);
    EXPECT_EQ(c.get_Preset(index, &r), S_OK);
    EXPECT_TRUE(AllZero(r));
  }
  EXPECT_EQ(c.get_Preset(0, nullptr), E_POINTER);
  wchar_t identity[PRESET_IDENTITY_UNITS];
  std::memset(identity, 0xAB, sizeof identity);
  EXPECT_EQ(c.get_PresetIdentity(identity), S_OK);
  EXPECT_STREQ(identity, L"VARDENT_CAMERA");
  EXPECT_EQ(identity[PRESET_IDENTITY_UNITS - 1], 0);
  EXPECT_EQ(c.get_PresetIdentity(nullptr), E_POINTER);

  // The store holds the table as it is.
  const std::vector<uint8_t> blob = c.settings->GetBlob("pgt");
  // The identity read above is what the parser checks the blob against, so the table must have
  // been written under the same name.
  std::vector<PresetRecord> stored;
  ASSERT_EQ(ParsePresets(blob.data(), blob.size(), identity, stored), PRESETS_ACCEPTED);
  EXPECT_EQ(stored.size(), 3u);

  c.helper->ReleaseHelper();  // no pipeline context
  EXPECT_EQ(c.SavePreset(L"Night"), -1);
  EXPECT_EQ(c.get_PresetCount(), 0);  // the helper's table went with it
}

TEST_F(Presets, OverwriteKeepsTheNameAndTakesTheCurrentSettings) {
  BaseImpl& c = Open();
  ASSERT_EQ(c.SavePreset(L"Day"), 0);
  ASSERT_EQ(c.SavePreset(L"Dusk"), 0);
  const std::vector<PresetRecord> before = Table(c);
  EXPECT_EQ(c.OverwritePreset(2), -1);
  EXPECT_EQ(c.OverwritePreset(0xFFFFFFFFu), -1);
  // The size comes first because the memcmp reads two whole records from each side. Its temporary
  // vector lives until the end of the full expression, so data() stays valid for the compare.
  ASSERT_EQ(Table(c).size(), 2u);
  EXPECT_EQ(std::memcmp(Table(c).data(), before.data(), 2 * sizeof(PresetRecord)), 0);

  ASSERT_EQ(c.put_ExpoTime(50000), S_OK);
  ASSERT_EQ(c.OverwritePreset(0), 0);
  const PresetRecord r = Record(c, 0);
  EXPECT_STREQ(r.name, L"Day");
  EXPECT_EQ(r.params.expoTime, 50000u);
  // Without this the check above could pass on a camera whose exposure had been 50000 from the
  // start.
  EXPECT_NE(before[0].params.expoTime, 50000u);
  EXPECT_STREQ(Record(c, 1).name, L"Dusk");
}

TEST_F(Presets, ImportReplacesTheTableWithoutVignettingAndWithEndedNames) {
  BaseImpl& c = Open();
  ASSERT_EQ(c.SavePreset(L"Old"), 0);
  PresetRecord records[2];
  c.helper->FillPresetRecord(&records[0]);
  records[0].params.vignetEnable = 1;
  records[0].params.vignetAmount = 40.0;
  records[0].params.vignetMidpoint = 0.2;
  for (wchar_t& u : records[0].name) u = L'a';  // no terminator
  records[1] = records[0];
  std::wcscpy(records[1].name, L"Second");
  ASSERT_EQ(c.ImportPresets(records, 2), 0);
  ASSERT_EQ(c.get_PresetCount(), 2);
  const PresetRecord first = Record(c, 0);
  EXPECT_EQ(first.name[127], 0);
  EXPECT_EQ(std::wstring(first.name), std::wstring(127, L'a'));
  EXPECT_EQ(first.params.vignetEnable, 0);
  EXPECT_EQ(first.params.vignetAmount, 0.0);
  EXPECT_EQ(first.params.vignetMidpoint, 0.0);
  EXPECT_STREQ(Record(c, 1).name, L"Second");

  // A null pointer is refused when records are announced, and the table stays; with a count of 0
  // it is a way to empty the table, in the store as well.
  EXPECT_EQ(c.ImportPresets(nullptr, 1), -1);
  EXPECT_EQ(c.get_PresetCount(), 2);
  EXPECT_EQ(c.ImportPresets(nullptr, 0), 0);
  EXPECT_EQ(c.get_PresetCount(), 0);
  EXPECT_TRUE(c.settings->GetBlob("pgt").empty());
}

TEST_F(Presets, FactorySettingsOnAStoppedCamera) {
  BaseImpl& c = Open();
  ASSERT_EQ(Start(c), S_OK);  // installs the event callback
  c.stop();
  PlContextBase& ctx = *c.Context();
  ctx.params.hue = 100;
  ctx.dfcReady = ctx.ffcReady = 1;
  c.optDdrDepth = 1;
  EXPECT_EQ(c.LoadPreset(5), -1);  // past the end: nothing happens
  EXPECT_EQ(ctx.params.hue, 100);
  EXPECT_EQ(ctx.dfcReady, 1);
  // Drops the events of the start and stop, so the single EVENT_FACTORY counted below belongs to
  // this load.
  Events(c).Clear();

  ASSERT_EQ(c.LoadPreset(-1), S_OK);
  EXPECT_EQ(ctx.params.hue, 0);
  EXPECT_EQ(ctx.dfcReady, 0);
  EXPECT_EQ(ctx.ffcReady, 0);
  EXPECT_EQ(c.optDdrDepth, 0);
  EXPECT_EQ(Events(c).Count(EVENT_FACTORY), 1);
  EXPECT_EQ(c.started, 0);
}

TEST_F(Presets, LoadingOnAStreamRestartsOnlyForAnotherFormatOrTheFactorySettings) {
  BaseImpl& c = Open();
  ASSERT_EQ(c.SavePreset(L"Eight"), 0);
  PresetRecord deep = Record(c, 0);
  std::wcscpy(deep.name, L"Twelve");
  // Clears the four format bits and puts 2 there (0x20000); the other option flags stay as saved,
  // so the two presets differ just in name and format.
  deep.params.optionFlags = (deep.params.optionFlags & ~0xF0000u) | 2u << 16;
  PresetRecord table[2] = {Record(c, 0), deep};
  ASSERT_EQ(c.ImportPresets(table, 2), 0);
  ASSERT_EQ(Start(c), S_OK);
  ASSERT_TRUE(PullFrame(c));

  const DWORD grab = GrabThreadId(c);
  ASSERT_EQ(c.LoadPreset(0), S_OK);  // the running format: applied live
  EXPECT_EQ(GrabThreadId(c), grab);
  EXPECT_TRUE(PullFrame(c));

  ASSERT_EQ(c.LoadPreset(1), S_OK);
  EXPECT_NE(GrabThreadId(c), grab);
  EXPECT_EQ(c.started, 1);
  EXPECT_EQ(c.helper->pixelFormat, 2);
  EXPECT_NE(c.helper->context16, nullptr);
  EXPECT_TRUE(Of(c).sony->HighDepth());
  ASSERT_TRUE(PullFrame(c));
  EXPECT_TRUE(PullFrame(c));

  const DWORD deepGrab = GrabThreadId(c);
  Events(c).Clear();
  // Set up after the switch to format 2, so the start_step line searched for below does not come
  // from an earlier start.
  testsupport::CapturedLog log(LOG_DEBUG);
  ASSERT_EQ(c.LoadPreset(-1), S_OK);
  EXPECT_NE(log.Text().find("start_step: startcamera = 0, roi = 1"), std::string::npos);
  EXPECT_NE(GrabThreadId(c), deepGrab);
  EXPECT_EQ(Events(c).Count(EVENT_FACTORY), 1);
  EXPECT_EQ(c.helper->pixelFormat, 0);
  EXPECT_NE(c.helper->context8, nullptr);
  EXPECT_FALSE(Of(c).sony->HighDepth());
  EXPECT_TRUE(PullFrame(c));
  c.stop();
}

TEST_F(Presets, LoadingOnTheCamerasOwnThreadIsRefused) {
  BaseImpl& c = Open();
  ASSERT_EQ(c.SavePreset(L"Day"), 0);
  ASSERT_EQ(Start(c), S_OK);
  const DWORD saved = c.threadIds[THREAD_CALLBACK];
  c.threadIds[THREAD_CALLBACK] = GetCurrentThreadId();  // as if called from a callback
  // A marker: the factory settings would put hue to 0, so 55 afterwards shows that the refused
  // load left the parameter alone.
  c.Context()->params.hue = 55;
  EXPECT_EQ(c.LoadPreset(-1), RPC_E_WRONG_THREAD);
  EXPECT_EQ(c.LoadPreset(0), RPC_E_WRONG_THREAD);
  EXPECT_EQ(c.Context()->params.hue, 55);
  // The real id has to be back before the next load, which is expected to pass the same thread
  // check.
  c.threadIds[THREAD_CALLBACK] = saved;
  EXPECT_EQ(c.LoadPreset(0), S_OK);
  c.stop();
}

}  // namespace
