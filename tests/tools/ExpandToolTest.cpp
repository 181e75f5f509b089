// vestrelpack's dispatcher and its expand command, run as a program: exit statuses,
// messages on standard error, and no OUTPUT left behind by a failed expand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "TestBits.h"

namespace {

class ExpandTool : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/vestrel-expand-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string Path(const std::string &name) const { return dir_ + "/" + name; }

  void Write(const std::string &name, const std::vector<uint8_t> &bytes) const {
    std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  }
  std::string Read(const std::string &name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string &name) const { return access(Path(name).c_str(), F_OK) == 0; }

  // Runs vestrelpack with args (already quoted); returns the exit status.
  int Run(const std::string &args) {
    const std::string cmd = std::string("'") + VESTRELPACK + "' " + args + " >'" + Path("stdout") + "' 2>'" +
                            Path("stderr") + "'";
    const int status = std::system(cmd.c_str());
    stdout_ = Read("stdout");
    stderr_ = Read("stderr");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_, stdout_, stderr_;
};

const std::vector<uint8_t> Aaaaaa = {0x4C, 0x01, 0x4B, 0x04, 0x03, 0xC0, 0x81, 0xF9, 0x46, 0x29};

TEST_F(ExpandTool, HelpAndUsageErrors) {
  EXPECT_EQ(Run("--help"), 0);
  EXPECT_NE(stdout_.find("expand INPUT OUTPUT"), std::string::npos) << stdout_;
  EXPECT_EQ(Run(""), 2);
  EXPECT_EQ(Run("no-such-command"), 2);
  EXPECT_EQ(Run("expand only-one"), 2);
  EXPECT_NE(stderr_.find("usage: vestrelpack expand INPUT OUTPUT"), std::string::npos) << stderr_;
  EXPECT_EQ(Run("expand a b c"), 2);
}

TEST_F(ExpandTool, ExpandsAPayload) {
  Write("in", Aaaaaa);
  EXPECT_EQ(Run("expand '" + Path("in") + "' '" + Path("out") + "'"), 0) << stderr_;
  EXPECT_EQ(Read("out"), "aaaaaa");
  EXPECT_EQ(stderr_, "");
}

TEST_F(ExpandTool, FailuresPrintTheMessageAndLeaveNoOutput) {
  std::vector<uint8_t> badCrc(Aaaaaa.begin(), Aaaaaa.end() - 1);
  badCrc.push_back(static_cast<uint8_t>(Aaaaaa.back() ^ 0x01));  // top bit of the check value
  const struct {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *message;
  } cases[] = {
      {"crc", badCrc, "CRC error\n"},
      {"empty", {}, "End of input stream\n"},
      {"magic", {0x4D, 0x01, 0x03}, "Incorrect format\n"},
      // Fixed block: literal 'a', then a match whose distance tree is fine but reaches
      // before the output; and a dynamic header whose code-length code has no codes.
      {"distance", TTestBits().Magic().Header(true, 1).Lit('a').Lit(257).Dist(1).Finish(), "Incorrect format\n"},
      {"no codes", TTestBits().Magic().Header(true, 2).Field(0, 14).Field(0, 12).Finish(),
       "List index out of bounds (0)\n"},
  };
  for (const auto &c : cases) {
    Write("in", c.bytes);
    EXPECT_EQ(Run("expand '" + Path("in") + "' '" + Path("out") + "'"), 1) << c.name;
    EXPECT_EQ(stderr_, c.message) << c.name;
    EXPECT_FALSE(Exists("out")) << c.name;
    EXPECT_FALSE(Exists("out.partial")) << c.name;
  }
  EXPECT_EQ(Run("expand '" + Path("missing") + "' '" + Path("out") + "'"), 1);
  EXPECT_FALSE(Exists("out"));
}

TEST_F(ExpandTool, FailureKeepsAnExistingOutputUntouched) {
  Write("out", {'o', 'l', 'd'});
  Write("in", {0x4C, 0x01});
  EXPECT_EQ(Run("expand '" + Path("in") + "' '" + Path("out") + "'"), 1);
  EXPECT_EQ(Read("out"), "old");
  Write("in", Aaaaaa);
  EXPECT_EQ(Run("expand '" + Path("in") + "' '" + Path("out") + "'"), 0);
  EXPECT_EQ(Read("out"), "aaaaaa");
}

}  // namespace
