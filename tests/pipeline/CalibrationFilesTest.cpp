// Dark-field and flat-field files: sizes and headers, round trips into a
// new context, and files that are refused with the calibration in use kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "CalibrationRuns.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The two magics differ, so a file of one side handed to the other side's import is refused by its
// first 16 bytes.
constexpr uint8_t kDarkMagic[16] = {0x6C, 0x6A, 0x0A, 0xF6, 0x15, 0x51, 0xA8, 0x4E,
                                    0x9D, 0xB0, 0x30, 0x1F, 0x74, 0xBE, 0xBE, 0x7F};
constexpr uint8_t kFlatMagic[16] = {0x16, 0x97, 0x9B, 0x49, 0x41, 0xA2, 0xE8, 0x4E,
                                    0xB1, 0x9F, 0x9F, 0xB4, 0xE9, 0x0F, 0xE5, 0x17};

// Reads pieces of up to 4096 bytes until fread returns 0. A file that cannot be opened gives an
// empty vector, which the size check of the caller then reports.
Bytes ReadFile(const std::wstring& path) {
  Bytes out;
  if (FILE* f = _wfopen(path.c_str(), L"rb")) {
    uint8_t buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
      out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. It leaves only this
// function: the calling test goes on, with the failure recorded.
void WriteFile(const std::wstring& path, const Bytes& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  ASSERT_TRUE(f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Copies the bytes instead of casting the pointer, since the offset need not be aligned. The
// caller must make sure that at + 4 bytes exist.
uint32_t U32At(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Both sizes fit in one byte, so the refusal cases can change a header dimension by writing just
// its low byte, at offset 16 or 20.
constexpr int32_t kW = 40;
constexpr int32_t kH = 30;

enum class Kind { Raw8, Raw12, Rgb };

// A context of the kind with both calibrations captured from frames whose
// samples grow with their index.
struct Calibrated {
  // Declared first so that it is destroyed last, after the contexts that were made from its info.
  CreateBlock cb{kW, kH};
  // Exactly one of c8 and c16 is set, depending on the kind; the helpers below choose by testing
  // c16.
  ContextPtr c8;
  Context16Ptr c16;

  // Arms both captures and then runs a single frame, which is enough to finish both because arming
  // sets a frame count of 1. The seed shifts the sample pattern, so contexts with different seeds
  // hold different calibrations: the first 8-bit sample is 20 for seed 0 and 31 for seed 11.
  explicit Calibrated(Kind kind, int seed = 0) {
    if (kind == Kind::Rgb) cb.info.pixelFormat = PixelFormatVuyy;
    if (kind == Kind::Raw12) {
      cb.formats[PixelFormatRaw12] = 1;
      cb.info.pixelFormat = PixelFormatRaw12;
      c16.reset(PL_New16(cb.info));
    } else {
      c8.reset(PL_New(cb.info));
    }
    PlContextBase& c = Base();
    RawStagesOnlyCalibrate(c);
    PL_FfcOnce(&c);
    PL_DfcOnce(&c);
    if (c16) {
      std::vector<uint16_t> f(kW * kH);
      // The samples run from 200 to 3199 at most, within the 12-bit range of 0 to 4095.
      for (size_t i = 0; i < f.size(); ++i) f[i] = uint16_t(200 + (i * 7 + seed) % 3000);
      RunRaw(c16.get(), f);
    } else if (kind == Kind::Rgb) {
      Bytes rgb(size_t(DibStride(kW, 3, 8)) * kH);
      for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(20 + (i * 7 + seed) % 200);
      PL_ProcessVideoBmp(c8.get(), rgb.data(), nullptr, 1, rgb.data());
    } else {
      std::vector<uint8_t> f(kW * kH);
      for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(20 + (i * 7 + seed) % 200);
      RunRaw(c8.get(), f);
    }
    // EXPECT is used because a fatal assertion cannot return from a constructor.
    EXPECT_EQ(c.ffcReady, 1);
    EXPECT_EQ(c.dfcReady, 1);
    // Drops the calls made by the captures, so that a test counts only those of its own imports
    // and exports.
    cb.callbacks.calls.clear();
  }
  PlContextBase& Base() { return c16 ? static_cast<PlContextBase&>(*c16) : *c8; }
  // The dark-field functions are overloaded on the context type, as the dark frame has one or two
  // bytes a sample; the flat-field ones take the base class, since the gains are four bytes in
  // both.
  PlResult DfcExport(const std::wstring& p, int32_t w = kW, int32_t h = kH) {
    return c16 ? PL_DfcExport(w, h, c16.get(), p.c_str()) : PL_DfcExport(w, h, c8.get(), p.c_str());
  }
  PlResult DfcImport(const std::wstring& p, int32_t w = kW, int32_t h = kH) {
    return c16 ? PL_DfcImport(c16.get(), p.c_str(), w, h) : PL_DfcImport(c8.get(), p.c_str(), w, h);
  }
  PlResult FfcExport(const std::wstring& p) { return PL_FfcExport(kW, kH, &Base(), p.c_str()); }
  PlResult FfcImport(const std::wstring& p, int32_t w = kW, int32_t h = kH) {
    return PL_FfcImport(&Base(), p.c_str(), w, h);
  }
  // Everything of the dark field and the flat field in use.
  Bytes Data() {
    Bytes out;
    // Null buffers are skipped, so a buffer that appears or goes away changes the length of the
    // result and shows up in a comparison.
    auto add = [&](const void* p, size_t n) {
      if (p)
        out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    const size_t n = size_t(kW) * kH;
    if (c16) add(c16->darkFrame.get(), 2 * n);
    if (c8) add(c8->darkFrame.get(), n);
    if (c8)
      for (auto& p : c8->darkFrameRgb) add(p.get(), n);
    PlContextBase& c = Base();
    add(c.ffcGain.get(), 4 * n);
    for (auto& p : c.ffcGainRgb) add(p.get(), 4 * n);
    out.push_back(c.dfcReady);
    out.push_back(c.ffcReady);
    return out;
  }
};

TEST(CalibrationFiles, SizesAndHeaders) {
  struct Case {
    const char* name;
    Kind kind;
    bool dark;
    size_t dataBytes;
    uint8_t depth;
  } cases[] = {
      {"dark, 8-bit raw", Kind::Raw8, true, kW * kH, 8},
      {"dark, 12-bit raw", Kind::Raw12, true, 2 * kW * kH, 12},
      {"dark, RGB frames", Kind::Rgb, true, 3 * kW * kH, 8},
      {"flat, 8-bit raw", Kind::Raw8, false, 4 * kW * kH, 8},
      {"flat, 12-bit raw", Kind::Raw12, false, 4 * kW * kH, 12},
      {"flat, RGB frames", Kind::Rgb, false, 3 * 4 * kW * kH, 8},
  };
  testsupport::ScratchDir dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Calibrated a(k.kind);
    const std::wstring path = dir / L"cal.bin";
    ASSERT_EQ(k.dark ? a.DfcExport(path) : a.FfcExport(path), PL_S_OK);
    const Bytes file = ReadFile(path);
    // The header is 16 bytes of magic, 4 of width, 4 of height and 1 of depth, 25 in all. A 12-bit
    // dark field of 40 x 30 therefore gives 25 + 2400 = 2425 bytes.
    ASSERT_EQ(file.size(), 25 + k.dataBytes);
    EXPECT_EQ(0, std::memcmp(file.data(), k.dark ? kDarkMagic : kFlatMagic, 16));
    EXPECT_EQ(U32At(file, 16), uint32_t(kW));
    EXPECT_EQ(U32At(file, 20), uint32_t(kH));
    EXPECT_EQ(file[24], k.depth);
    EXPECT_TRUE(a.cb.callbacks.calls.empty());

    // Into a new context: S_OK with one done call, then S_FALSE; the
    // correction is not switched on.
    Calibrated b(k.kind, 11);
    // This context was captured with seed 11, so its own data differs from the file and the last
    // comparison can hold only if the import replaced it. Clearing ready makes the side look as if
    // it had never been calibrated.
    PlContextBase& c = b.Base();
    (k.dark ? c.dfcReady : c.ffcReady) = 0;
    ASSERT_EQ(k.dark ? b.DfcImport(path) : b.FfcImport(path), PL_S_OK);
    EXPECT_EQ(k.dark ? b.DfcImport(path) : b.FfcImport(path), PL_S_FALSE);
    EXPECT_EQ(CountCalls(b.cb.callbacks, k.dark ? "OnDfcDone" : "OnFfcDone"), 1u);
    EXPECT_EQ(k.dark ? c.dfcOn : c.ffcOn, 0);
    // The imported side now equals the exporter's.
    const std::wstring again = dir / L"again.bin";
    ASSERT_EQ(k.dark ? b.DfcExport(again) : b.FfcExport(again), PL_S_OK);
    EXPECT_EQ(ReadFile(again), file);
  }
}

TEST(CalibrationFiles, RefusedFilesKeepTheCalibrationInUse) {
  testsupport::ScratchDir dir;
  Calibrated source(Kind::Raw8);
  const std::wstring good = dir / L"good.bin";
  const std::wstring goodFlat = dir / L"flat.bin";
  ASSERT_EQ(source.DfcExport(good), PL_S_OK);
  ASSERT_EQ(source.FfcExport(goodFlat), PL_S_OK);
  const Bytes dark = ReadFile(good);
  const Bytes flat = ReadFile(goodFlat);

  struct Case {
    const char* name;
    bool darkSide;
    Bytes file;  // empty: no file at all
    int32_t w = kW;
    int32_t h = kH;
  };
  // Takes the bytes by value, so the good file stays intact for the cases after it.
  auto edit = [](Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); };
  // A header that claims one frame size more than the context processes.
  Bytes wide = dark;
  // The case also asks for a width of 42, so header and arguments agree with each other and
  // disagree only with the 40 of the context.
  wide[16] = kW + 2;
  const Case cases[] = {
      {"missing file", true, {}},
      {"short header", true, cut(dark, 24)},
      {"data one byte short", true, cut(dark, dark.size() - 1)},
      {"half the flat gains", false, cut(flat, 25 + 2 * kW * kH)},
      {"flat-field magic in a dark file", true, flat},
      {"dark magic in a flat file", false, dark},
      {"one magic byte off", true, edit(dark, 9, 0)},
      {"other width", true, edit(dark, 16, kW - 2)},
      {"other height", false, edit(flat, 20, kH + 2)},
      {"depth 12 into depth 8", true, edit(dark, 24, 12)},
      {"larger than the processing size", true, wide, kW + 2, kH},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Seed 5 gives the context other data than the source file, so even a partly applied import
    // would change what Data returns.
    Calibrated c(Kind::Raw8, 5);
    const Bytes before = c.Data();
    const std::wstring path = dir / L"bad.bin";
    // Removes the file of the previous case, which would otherwise be read by a case that writes
    // none.
    DeleteFileW(path.c_str());
    if (!k.file.empty()) WriteFile(path, k.file);
    EXPECT_EQ(k.darkSide ? c.DfcImport(path, k.w, k.h) : c.FfcImport(path, k.w, k.h),
              PL_E_INVALIDARG);
    EXPECT_EQ(c.Data(), before);
    EXPECT_TRUE(c.cb.callbacks.calls.empty());
  }
}

TEST(CalibrationFiles, ExportNeedsDataOfTheGivenSize) {
  testsupport::ScratchDir dir;
  const std::wstring path = dir / L"none.bin";
  CreateBlock cb(kW, kH);
  ContextPtr fresh(PL_New(cb.info));
  EXPECT_EQ(PL_DfcExport(kW, kH, fresh.get(), path.c_str()), PL_E_UNEXPECTED);
  EXPECT_EQ(PL_FfcExport(kW, kH, fresh.get(), path.c_str()), PL_E_UNEXPECTED);
  EXPECT_FALSE(testsupport::FileExists(path));
  // The cast picks the 8-bit overload; a bare nullptr would fit both context types. The flat-field
  // import below takes the base class and needs no cast.
  EXPECT_EQ(PL_DfcExport(kW, kH, static_cast<PlContext*>(nullptr), path.c_str()), PL_E_UNEXPECTED);
  EXPECT_EQ(PL_FfcImport(nullptr, path.c_str(), kW, kH), PL_E_UNEXPECTED);

  Calibrated c(Kind::Raw8);
  // Data of 40 x 30 is not a file of 20 x 14 (the size after binning 2).
  EXPECT_EQ(c.DfcExport(path, kW / 2, kH / 2 - 1), PL_E_INVALIDARG);
  EXPECT_FALSE(testsupport::FileExists(path));
  EXPECT_EQ(c.DfcExport(dir / L"no\\such\\dir.bin"), PL_E_INVALIDARG);

  // PixelFormatCount is no real format. The path names no file either, and a missing file alone
  // would give PL_E_INVALIDARG, so this result shows that the format is tested first.
  c.Base().pixelFormat = PixelFormatCount;
  EXPECT_EQ(c.DfcImport(path), PL_E_UNEXPECTED);
}

}  // namespace
