// vestrelpack compress as a vendor runs it: the real program in a scratch directory.
// Its output is byte for byte the library's stream at the level asked for, `expand`
// gives the input back, and wrong arguments fail with status 2 (usage) or 1 (a file
// that cannot be read) without touching OUTPUT.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/PackScratch.h"
#include "codec/deflate/compress/LZHCompress.h"

namespace {

class CompressCli : public ::testing::Test {
protected:
  CompressCli() {
    for (int i = 0; i < 30000; ++i) input_ += "row " + std::to_string(i * 31 % 977) + (i % 11 ? ";" : "\n");
    scratch_.Write("input.txt", input_);
  }
  int Pack(const std::string &args) { return scratch_.Run(args); }
  std::string Read(const std::string &name) { return scratch_.Read(name); }
  std::string Library(int level) {
    const std::vector<uint8_t> s = LZHCompress(reinterpret_cast<const uint8_t *>(input_.data()), input_.size(), level);
    return std::string(s.begin(), s.end());
  }

  TPackScratch scratch_{"compress_cli", VESTRELPACK};
  std::string input_;
};

TEST_F(CompressCli, DefaultLevelAndLevelNineMatchTheLibraryAndExpandBack) {
  ASSERT_EQ(Pack("compress input.txt default.lzh"), 0) << Read("err.txt");
  EXPECT_EQ(Read("default.lzh"), Library(6));
  ASSERT_EQ(Pack("compress --level 9 input.txt best.lzh"), 0) << Read("err.txt");
  EXPECT_EQ(Read("best.lzh"), Library(9));
  ASSERT_EQ(Pack("compress input.txt fast.lzh --level 1"), 0) << Read("err.txt");
  EXPECT_EQ(Read("fast.lzh"), Library(1));
  ASSERT_EQ(Pack("expand best.lzh back.txt"), 0) << Read("err.txt");
  EXPECT_EQ(Read("back.txt"), input_);
  EXPECT_EQ(Read("err.txt"), "") << "no progress line when standard error is not a terminal";
}

TEST_F(CompressCli, BadArgumentsLeaveOutputAlone) {
  scratch_.Write("out.lzh", "keep");
  struct TCase {
    const char *args;
    int status;
    const char *message;
  };
  const TCase cases[] = {
      {"compress", 2, "compress takes INPUT and OUTPUT"},
      {"compress input.txt", 2, "compress takes INPUT and OUTPUT"},
      {"compress --level 0 input.txt out.lzh", 2, "--level takes 1 to 9"},
      {"compress --level 10 input.txt out.lzh", 2, "--level takes 1 to 9"},
      {"compress input.txt out.lzh --level", 2, "--level needs a value"},
      {"compress missing.txt out.lzh", 1, "Cannot open file missing.txt"},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(Pack(c.args), c.status) << c.args;
    EXPECT_NE(Read("err.txt").find(c.message), std::string::npos) << c.args << ": " << Read("err.txt");
    EXPECT_EQ(Read("out.lzh"), "keep") << c.args;
  }
}

}  // namespace
