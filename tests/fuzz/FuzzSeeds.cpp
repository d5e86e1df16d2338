// Writes the seed inputs of the fuzz targets, taken from the tests' own
// valid and damaged inputs, into <folder>/<target>/.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/control/CfbzBlock.h"
#include "pipeline/control/PresetFile.h"
#include "tests/fuzz/PresetsFuzzIdentity.h"

namespace {

namespace fs = std::filesystem;

// Puts one seed in its target's folder, creating the folder when needed and replacing a file of
// the same name. Binary mode keeps zero bytes and line ends as given. A file that cannot be opened
// ends the program with status 1.
void Write(const fs::path& folder, const std::string& target, int index, const std::string& bytes) {
  fs::create_directories(folder / target);
  const fs::path file = folder / target / ("seed" + std::to_string(index));
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) std::exit(1);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A seed's number is its place in the list, from 0, so inserting one in the middle renames those
// after it.
void WriteAll(const fs::path& folder, const std::string& target, const std::vector<std::string>& seeds) {
  for (size_t i = 0; i < seeds.size(); ++i) Write(folder, target, static_cast<int>(i), seeds[i]);
}

std::string Repeat(const std::string& part, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += part;
  return out;
}

std::string PresetImage(size_t records) {
  std::vector<PresetRecord> table(records);
  for (size_t i = 0; i < records; ++i) {
    // Each record gets its own fill byte: 0x11 for the first, 0x33 for the third. The name is then
    // cleared, so that P0 or P2 is followed by zeros and ends properly.
    std::memset(&table[i], static_cast<int>(0x11 * (i + 1)), sizeof(PresetRecord));
    std::memset(table[i].name, 0, sizeof table[i].name);
    table[i].name[0] = static_cast<wchar_t>('P');
    table[i].name[1] = static_cast<wchar_t>('0' + i);
  }
  uint32_t size = 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> image(
      SerializePresets(table, FuzzPresetIdentity().units, &size), &std::free);
  // A failed serialization becomes an empty seed, as does a text that Block cannot pack.
  return image ? std::string(reinterpret_cast<const char*>(image.get()), size) : std::string();
}

std::string Block(const std::string& text) {
  const std::optional<std::vector<uint8_t>> b = PackCfbzBlock(text);
  return b ? std::string(b->begin(), b->end()) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path folder = argv[1];
  const std::string everyType =
      "PreviewSize=4294967295\nBlackLevel=65535\nPixelFormat=255\nTECTarget=-300\npgt=x00017ffeff\nEmptyBlob=x\n";
  // The seed with an embedded zero byte passes its length, 9, because a plain literal would be cut
  // off at that byte.
  WriteAll(folder, "SettingsIni",
           {everyType, "A=1\n", "[broken\nA=1\n", "A=1\nA=2\n", "  A = 6  \n", "; c\n# c\nA=1\n[S]\nx=1\ny=2\n",
            std::string("A=1\nB\0=2\n", 9), "B=3\n" + Repeat("[", 50) + Repeat("]", 50) + "\nA=1\n"});
  // The 63 nested objects are closed again and so well formed; the 70 opening brackets are not.
  WriteAll(folder, "SettingsJson",
           {"{\n    \"A\": \"1\",\n    \"pgt\": \"x00017ffeff\"\n}\n", "{\"A\": \"1\"", "{\"A\": {\"B\": \"7\"}}",
            "{\"A\": 8, \"B\": true, \"C\": null, \"D\": -1.5e3}", "[\"1\", \"2\"]",
            "{\"A\\u0000\": \"\\u00e4\\n\\t\\\"\\\\\\/\"}", Repeat("{\"A\": ", 63) + "\"7\"" + Repeat("}", 63),
            Repeat("[", 70)});
  WriteAll(folder, "SettingsTree",
           {std::string("\0\x0bPreviewSize\xff\xff\xff\xff", 17), std::string("\x01\x03pgt\x03\x00\x01\x7f", 9),
            std::string("\x02\x0aTECTarget\xff\xff\xfe\xd4\x00\x01=\x00\x00\x00\x01", 22)});
  WriteAll(folder, "Options",
           {"wb=temptint;ae=true;registry=", "ini", "eeprom=100", "json=a.json;eeprom", "eeprom=12;ini=b.ini",
            "updatefw=", "god=1;wb=rgb;ae=false", "a=b=c;;wb=RGB"});
  // These are packed first because the Cfbz target returns at once on input without a readable
  // header; the damaged INI text sits inside a valid block.
  WriteAll(folder, "Cfbz", {Block(everyType), Block("A=1\n"), Block("[open\nA=5\n"), Block("A=1\nA=2\n")});
  // Includes the largest unsigned and the smallest signed 32-bit values.
  WriteAll(folder, "NumberText", {"0", "007", "+5", "-300", "4294967295", "-2147483648", "x0102", "xABcd", "123", "x"});
  WriteAll(folder, "Presets", {PresetImage(0), PresetImage(1), PresetImage(3)});
  return 0;
}
