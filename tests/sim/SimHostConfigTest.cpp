// The simulator host's configuration file.
#include <gtest/gtest.h>

#include <string>

#include "tools/SimHostConfig.h"

namespace {

// After one well-formed text with whole-line and trailing comments, indentation and a blank line,
// an empty text goes into the same config object.
TEST(SimHostConfig, ReadsCamerasFaultsAndPacing) {
  SimHostConfig c;
  std::string error;
  ASSERT_TRUE(ParseSimHostConfig("# two cameras\n"
                                 "camera arvo02300\n"
                                 "  camera gavelan unplug=25   # goes away\n"
                                 "\n"
                                 "interval 50\n"
                                 "scene chart\n",
                                 &c, &error))
      << error;
  // An assertion, because the lines below index both cameras and must not run on a shorter list.
  ASSERT_EQ(c.cameras.size(), 2u);
  EXPECT_STREQ(c.cameras[0].model->name, "arvo02300");
  EXPECT_EQ(c.cameras[0].model->pid, 0x3723);
  EXPECT_EQ(c.cameras[0].unplugAfterFrames, 0u);
  EXPECT_STREQ(c.cameras[1].model->name, "gavelan");
  EXPECT_EQ(c.cameras[1].unplugAfterFrames, 25u);
  EXPECT_EQ(c.frameIntervalMs, 50u);
  EXPECT_EQ(c.scene, SimScene::Chart);

  // c still holds two cameras, 50 ms and the chart, so this shows that a successful parse starts
  // again from the defaults instead of adding to what is there.
  ASSERT_TRUE(ParseSimHostConfig("", &c, &error));
  EXPECT_TRUE(c.cameras.empty());
  EXPECT_EQ(c.frameIntervalMs, 33u);
  EXPECT_EQ(c.scene, SimScene::Pattern);
}

TEST(SimHostConfig, NamesTheBadLine) {
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += "camera arvo02300\n";
  // text is a std::string because the last row is built at run time. Line numbers count from 1,
  // and the row with a good first line shows that the number follows the failing line.
  const struct {
    std::string text;
    const char* error;
  } rows[] = {
      {"camera\n", "line 1: camera needs a model"},
      {"camera arvo02300\ncamera nosuch\n", "line 2: unknown model nosuch"},
      {"camera arvo02300 unplug=0\n", "line 1: bad camera setting unplug=0"},
      {"camera arvo02300 unplug=-1\n", "line 1: bad camera setting unplug=-1"},
      {"camera arvo02300 unplug=1234567890\n", "line 1: bad camera setting unplug=1234567890"},
      {"camera arvo02300 fps=3\n", "line 1: bad camera setting fps=3"},
      {"interval\n", "line 1: interval needs a number of milliseconds"},
      {"interval 10 20\n", "line 1: interval needs a number of milliseconds"},
      {"interval x\n", "line 1: interval needs a number of milliseconds"},
      {"cameras 2\n", "line 1: unknown setting cameras"},
      {"scene\n", "line 1: scene is pattern or chart"},
      {"scene chart pattern\n", "line 1: scene is pattern or chart"},
      {"scene movie\n", "line 1: scene is pattern or chart"},
      {seventeen, "line 17: too many cameras"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    SimHostConfig c;
    // 7 is neither the default of 33 nor a number in the rows, so a failed parse that resets or
    // stores the interval shows up below.
    c.frameIntervalMs = 7;
    std::string error;
    EXPECT_FALSE(ParseSimHostConfig(r.text, &c, &error));
    EXPECT_TRUE(c.cameras.empty());
    EXPECT_EQ(error, r.error);
    EXPECT_EQ(c.frameIntervalMs, 7u);  // left as it was
  }
}

}  // namespace
