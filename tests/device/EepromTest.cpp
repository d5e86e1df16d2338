// The EEPROM image, the configuration area and the name block.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "device/CfgAreaOverUsb.h"
#include "pipeline/control/Implcfg.h"
#include "tests/device/SimFixture.h"

namespace {

// Runs the EEPROM image, name block and configuration area calls against a simulated camera, then
// compares the results with the firmware's memory and the request journal. OpenCamera must come
// first, since it sets the dev_ that StoreImage and the fault set-ups write through. The last test
// puts the settings store on top of the same transfers and checks that it leaves the name block
// alone.
class Eeprom : public SimTest {
 protected:
  TestUsb& OpenCamera(bool kernel = false) {
    SimDeviceConfig c;
    c.winUsb = !kernel;
    c.kernel = kernel;
    dev_ = &Plug(c);
    usb_ = std::make_unique<TestUsb>(kernel ? dev_->KernelId() : dev_->WinUsbId());
    EXPECT_EQ(usb_->Open(), S_OK);
    // Drops the traffic of the open, so later request counts cover the tested call alone.
    Journal().Clear();
    return *usb_;
  }
  void TearDown() override {
    // The USB object goes before the base fixture's teardown.
    usb_.reset();
    SimTest::TearDown();
  }
  // An EEPROM of size bytes whose image claims length.
  void StoreImage(uint32_t length, uint32_t size) {
    auto& e = dev_->firmware.eeprom;
    e.resize(size);
    // Each 4 KiB chunk differs, so a chunk read from a wrong address shows.
    for (uint32_t i = 0; i < size; ++i) e[i] = static_cast<uint8_t>(i * 31 + 7 + (i >> 12));
    // Must follow the fill, which would overwrite the length in the first four bytes. The length
    // may exceed size, to imitate a false claim.
    memcpy(e.data(), &length, 4);
  }
  SimDevice* dev_ = nullptr;
  std::unique_ptr<TestUsb> usb_;
};

TEST_F(Eeprom, ImageReadsFollowTheChunksAndCaps) {
  struct Row {
    const char* name;
    uint32_t length;
    uint32_t size;  // of the camera's EEPROM
    uint32_t expected;
    size_t requests;
  };
  // One request reads the length, then length + 32 bytes follow in 4 KiB chunks, capped at
  // 0x20000. So 100 gives 132 bytes in 2 requests, and 0x1FFF0 gives 32 chunks plus 1. 9000 needs
  // three chunks, and the third passes the end at 8192, so 4 requests return nothing.
  const Row rows[] = {
      {"no image", 0, 4096, 0, 1},
      {"100 bytes", 100, 4096, 132, 2},
      {"near the cap", 0x1FFF0, 0x20000, 0x20000, 33},
      {"at the cap", 0x20000, 0x20000, 0x20000, 33},
      {"above the cap", 0x20001, 0x20000, 0, 1},
      {"longer than the camera holds", 9000, 8192, 0, 4},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bus().Reset();
    TestUsb& usb = OpenCamera();
    StoreImage(r.length, r.size);
    std::vector<uint8_t> image(EEPROM_IMAGE_MAX, 0);
    EXPECT_EQ(usb.EEPROMReadImage(image.data()), r.expected);
    EXPECT_EQ(Journal().Lines("VenReq IN 0x20").size(), r.requests);
    if (r.expected) {
      EXPECT_EQ(memcmp(image.data(), dev_->firmware.eeprom.data(), r.expected), 0);
    }
  }
}

TEST_F(Eeprom, ShortOrFailedChunkIsNoImage) {
  // 100 is a reply cut short, -1 a failed request. Either way the first chunk, already read, must
  // not count as a partial image.
  for (int shortAnswer : {100, -1}) {
    SCOPED_TRACE(shortAnswer);
    Bus().Reset();
    TestUsb& usb = OpenCamera(true);
    StoreImage(10000, 0x4000);
    // The third request: the second chunk.
    dev_->firmware.AddFault({3, -1, -1, ERROR_GEN_FAILURE, shortAnswer, 1});
    std::vector<uint8_t> image(EEPROM_IMAGE_MAX);
    EXPECT_EQ(usb.EEPROMReadImage(image.data()), 0u);
  }
}

TEST_F(Eeprom, NameBlock) {
  TestUsb& usb = OpenCamera();
  SimFirmware& fw = dev_->firmware;
  char name[NAME_READ_SIZE];

  EXPECT_EQ(usb.ReadName(name), E_UNEXPECTED);  // never written

  EXPECT_EQ(usb.WriteName("Polaris"), int32_t(NAME_BLOCK_SIZE));
  // 16 bytes are the 8-byte tag, the 7 letters and the terminator.
  EXPECT_EQ(memcmp(fw.cfgArea.data(), "$NAMEV1$Polaris", 16), 0);
  memset(name, 'x', sizeof name);
  EXPECT_EQ(usb.ReadName(name), S_OK);
  EXPECT_STREQ(name, "Polaris");
  EXPECT_EQ(name[63], '\0');

  // A long name is cut to what the block holds, and read back cut again,
  // always terminated; nothing beyond the block is written.
  fw.cfgArea[NAME_BLOCK_SIZE] = 0x5C;
  const std::string longName(200, 'n');
  EXPECT_EQ(usb.WriteName(longName.c_str()), int32_t(NAME_BLOCK_SIZE));
  // 183 is the 192-byte block less the 8-byte tag and the terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(fw.cfgArea.data()) + 8), std::string(183, 'n'));
  EXPECT_EQ(fw.cfgArea[NAME_BLOCK_SIZE], 0x5C);
  EXPECT_EQ(usb.ReadName(name), S_OK);
  EXPECT_EQ(std::string(name), std::string(63, 'n'));

  EXPECT_EQ(usb.WriteName(""), int32_t(NAME_BLOCK_SIZE));
  // An emptied name is S_FALSE, distinct from E_UNEXPECTED for a block never written.
  EXPECT_EQ(usb.ReadName(name), S_FALSE);

  struct Row {
    const char* name;
    int shortAnswer;
    DWORD error;
  };
  const Row failures[] = {
      {"191-byte reply", 191, 0},
      {"request fails", -1, ERROR_GEN_FAILURE},
  };
  // Stores a valid name again, so the errors below come from the faults and not from the empty
  // name.
  usb.WriteName("Polaris");
  for (const Row& r : failures) {
    SCOPED_TRACE(r.name);
    fw.AddFault({0, VENREQ_CFG_READ, -1, r.error, r.shortAnswer, 1});
    EXPECT_EQ(usb.ReadName(name), E_NOTIMPL);
  }
}

TEST_F(Eeprom, ConfigurationAreaAndBlockTransfers) {
  TestUsb& usb = OpenCamera(true);
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(usb.WriteCfgArea(0x0200, data, 5), 5);
  uint8_t back[5] = {};
  EXPECT_EQ(usb.ReadCfgArea(0x0200, back, 5), 5);
  EXPECT_EQ(memcmp(back, data, 5), 0);

  EXPECT_EQ(usb.VenBlockWrite(data, 5), 5);
  // Cleared because back still holds the same bytes from the read above.
  memset(back, 0, 5);
  EXPECT_EQ(usb.VenBlockRead(back, 5), 5);
  EXPECT_EQ(memcmp(back, data, 5), 0);

  dev_->firmware.cfgImplemented = false;
  EXPECT_EQ(usb.ReadCfgArea(0, back, 5), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
}

TEST_F(Eeprom, SettingsStoreKeepsItsBlockInTheCamera) {
  TestUsb& usb = OpenCamera();
  ASSERT_EQ(usb.WriteName("Polaris"), int32_t(NAME_BLOCK_SIZE));
  const std::vector<uint8_t> nameBlock(dev_->firmware.cfgArea.begin(),
                                       dev_->firmware.cfgArea.begin() + NAME_BLOCK_SIZE);
  CfgAreaOverUsb area(usb);
  {
    Implcfg first(L"SimModel", L"eeprom=100");
    first.init(&area);
    first.PutU32("Exposure", 12345);
    ASSERT_EQ(first.dump(&area), S_OK);
  }
  EXPECT_FALSE(Journal().Lines("cfg write 0x0124").empty());  // 192 + 100
  Implcfg second(L"SimModel", L"eeprom=100");
  second.init(&area);
  // The default is 0, so 12345 proves a stored value was found.
  EXPECT_EQ(second.GetU32("Exposure", 0, 0, 0xFFFFFFFF), 12345u);
  EXPECT_TRUE(std::equal(nameBlock.begin(), nameBlock.end(), dev_->firmware.cfgArea.begin()));
}

}  // namespace
