// Typed getters and setters of the settings store.
#include <boost/property_tree/ptree.hpp>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "pipeline/control/DecimalText.h"
#include "pipeline/control/HexBlob.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/TextCodePage.h"

namespace {

// The minimum is tested first, so a value below it gives the minimum even if the maximum is
// smaller still.
template <typename T>
T ClampTo(T v, T minimum, T maximum) {
  if (v < minimum) return minimum;
  if (v > maximum) return maximum;
  return v;
}

// The bounds are captured by value, so the returned function does not depend on the caller's
// arguments. Get applies it to a number found in the tree or the registry, not to the default.
template <typename T>
auto Clamping(T minimum, T maximum) {
  return [=](T v) { return ClampTo(v, minimum, maximum); };
}

template <typename T>
auto Unclamped() {
  return [](T v) { return v; };
}

constexpr int32_t kLongMaximum = 10000000;

}  // namespace

// Gives nothing when registryKey_ tests false, which is how the getters fall through to their
// default without looking at the back end letter.
std::optional<uint32_t> Implcfg::RegistryDword(const char* key) const {
  if (!registryKey_) return std::nullopt;
  return registryKey_.ReadDword(WideText(key).c_str());
}

// Looks in the tree, then in the registry, then takes the default. Text that DecimalTo refuses
// counts as missing, so the registry is asked in that case too.
template <typename T, typename Fit>
T Implcfg::Get(const char* key, T def, Fit fit) {
  std::lock_guard lock(mutex_);
  if (!tree_) return def;
  try {
    T v{};
    const boost::optional<std::string> text = tree_->get_optional<std::string>(key);
    // Only the answer is fitted, the tree keeps its text: "900" read by GetU32 with maximum 500
    // gives 500, and a later call with maximum 1000 gives 900.
    if (text && DecimalTo(*text, v)) return fit(v);
    const std::optional<uint32_t> stored = RegistryDword(key);
    if (!stored) return def;
    // The cast comes before the fit: a REG_DWORD of 300 read as uint8_t is 44 (300 - 256), and 44
    // is what gets clamped.
    v = fit(static_cast<T>(*stored));
    // The cached text lets the next read end at the tree. PutLocked is needed here, because Put
    // would lock mutex_ a second time and std::mutex is not recursive.
    PutLocked(key, DecimalText(v));
    return v;
  } catch (...) {
    // A throw, such as a failed allocation, gives the default, even if a value was already found.
    return def;
  }
}

uint32_t Implcfg::GetU32(const char* key, uint32_t def, uint32_t minimum, uint32_t maximum) {
  return Get(key, def, Clamping(minimum, maximum));
}

uint32_t Implcfg::GetDword(const char* key, uint32_t def, uint32_t minimum, uint32_t maximum) {
  return Get(key, def, Clamping(minimum, maximum));
}

uint32_t Implcfg::GetU32Unclamped(const char* key, uint32_t def) {
  return Get(key, def, Unclamped<uint32_t>());
}

uint16_t Implcfg::GetU16(const char* key, uint16_t def, uint16_t minimum, uint16_t maximum) {
  return Get(key, def, Clamping(minimum, maximum));
}

uint8_t Implcfg::GetU8(const char* key, uint8_t def, uint8_t minimum, uint8_t maximum) {
  return Get(key, def, Clamping(minimum, maximum));
}

int32_t Implcfg::GetI32(const char* key, int32_t def, int32_t minimum, int32_t maximum) {
  return Get(key, def, Clamping(minimum, maximum));
}

// The lower bound is 0 whatever minimum is passed: a stored -5 gives 0, while a default of -5 is
// returned as it is.
int16_t Implcfg::GetI16(const char* key, int16_t def, int16_t /*minimum*/, int16_t maximum) {
  return Get(key, def, Clamping<int16_t>(0, maximum));
}

int32_t Implcfg::GetLong(const char* key, int32_t def) {
  return Get(key, def, Clamping<int32_t>(0, kLongMaximum));
}

// A missing key and a stored 0 both give 0; callers that must tell them apart need a getter with a
// default of their choice.
uint8_t Implcfg::GetU8Unclamped(const char* key) { return Get(key, uint8_t{0}, Unclamped<uint8_t>()); }

// Does not use Get, whose default would hide that a key is missing. A number outside the range is
// refused, not clamped, and value is written only on success.
bool Implcfg::TryGetU32(const char* key, uint32_t& value, uint32_t minimum, uint32_t maximum) {
  std::lock_guard lock(mutex_);
  if (!tree_) return false;
  try {
    uint32_t v = 0;
    const boost::optional<std::string> text = tree_->get_optional<std::string>(key);
    if (!text || !DecimalTo(*text, v)) {
      const std::optional<uint32_t> stored = RegistryDword(key);
      if (!stored) return false;
      v = *stored;
      // Cached before the range test, so a registry number refused below is still in the tree for
      // later getters and for dump.
      PutLocked(key, DecimalText(v));
    }
    if (v < minimum || v > maximum) return false;
    value = v;
    return true;
  } catch (...) {
    return false;
  }
}

// Dereferences tree_ without a test, so callers check it first. A refused key is only logged; no
// setter learns of it.
void Implcfg::PutLocked(const char* key, std::string text) {
  if (PutSetting(*tree_, key ? key : "", std::move(text))) return;
  if (LogErrorOn()) LogMessage("%s: key refused, %.64s", "Put", key ? key : "");
}

// Without a tree the value is dropped silently, and a throw while storing is swallowed, so a
// failed put cannot stop the caller.
void Implcfg::Put(const char* key, std::string text) {
  std::lock_guard lock(mutex_);
  if (!tree_) return;
  try {
    PutLocked(key, std::move(text));
  } catch (...) {
  }
}

void Implcfg::PutU32(const char* key, uint32_t value) { Put(key, DecimalText(value)); }
void Implcfg::PutU16(const char* key, uint16_t value) { Put(key, DecimalText(value)); }
void Implcfg::PutU8(const char* key, uint8_t value) { Put(key, DecimalText(value)); }
void Implcfg::PutI32(const char* key, int32_t value) { Put(key, DecimalText(value)); }
void Implcfg::PutDword(const char* key, uint32_t value) { Put(key, DecimalText(value)); }
void Implcfg::PutLong(const char* key, int32_t value) { Put(key, DecimalText(value)); }

std::vector<uint8_t> Implcfg::GetBlob(const char* key) {
  std::lock_guard lock(mutex_);
  if (!tree_) return {};
  try {
    const boost::optional<std::string> text = tree_->get_optional<std::string>(key);
    // Text in the tree settles the answer, whatever HexToBlob makes of it; the registry is asked
    // only when the key has no text.
    if (text) return HexToBlob(*text);
    if (!registryKey_) return {};
    std::vector<uint8_t> bytes = registryKey_.ReadBytes(WideText(key).c_str());
    PutLocked(key, BlobToHex(bytes.data(), bytes.size()));
    return bytes;
  } catch (...) {
    return {};
  }
}

void Implcfg::PutBlob(const char* key, const uint8_t* bytes, size_t length) {
  // Null bytes count as length 0, so BlobToHex is not told to read through a null pointer.
  Put(key, BlobToHex(bytes, bytes ? length : 0));
}

void Implcfg::PutLevelRange(uint16_t mode, const uint8_t* low, const uint8_t* high) {
  const auto pack = [](const uint8_t* b) {
    // Each byte is widened to uint32_t before its shift, as a byte promoted to int could be
    // shifted into the sign bit. The bytes 1, 2, 0, 0 give 513; four bytes of 255 give -1.
    return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                                uint32_t{b[3]} << 24);
  };
  // One lock spans the three puts, so a getter or a dump cannot see the new mode beside the old
  // bounds.
  std::lock_guard lock(mutex_);
  if (!tree_) return;
  try {
    PutLocked("LevelRange", DecimalText(mode));
    // With either bound missing only the mode changes; bounds stored earlier stay.
    if (!low || !high) return;
    PutLocked("LevelRangeLow", DecimalText(pack(low)));
    PutLocked("LevelRangeHigh", DecimalText(pack(high)));
  } catch (...) {
  }
}
