// vestrelpack compress as a vendor runs it: the real program in a scratch directory.
// Its output is byte for byte the library's stream at the level asked for, `expand`
// gives the input back, and wrong arguments fail with status 2 (usage) or 1 (a file
// that cannot be read) without touching OUTPUT.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "codec/LZHCompress.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh directory with one generated input, runs the packer there through the
// shell and compares the files it leaves with what the library, called in this process, makes of
// the same bytes. Each run overwrites out.txt and err.txt, so a message has to be read before the
// next run.
class CompressCli : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vestrel_compress_cli_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Repetitive but not uniform text: i = 0 gives "row 0" and a newline, i = 1 "row 31;", i = 32
    // "row 15;" (992 mod 977).
    for (int i = 0; i < 30000; ++i) input_ += "row " + std::to_string(i * 31 % 977) + (i % 11 ? ";" : "\n");
    Write("input.txt", input_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The temporary stream is closed at the end of the statement, so the bytes are on disk before a
  // following Pack.
  void Write(const std::string &name, const std::string &bytes) { std::ofstream(dir_ / name, std::ios::binary) << bytes; }
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::string Read(const std::string &name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int Pack(const std::string &args) {
    const std::string command = "cd '" + dir_.string() + "' && '" VESTRELPACK "' " + args + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    // A program ended by a signal gives -1, which no expected status equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Library(int level) {
    const std::vector<uint8_t> s = LZHCompress(reinterpret_cast<const uint8_t *>(input_.data()), input_.size(), level);
    return std::string(s.begin(), s.end());
  }

  fs::path dir_;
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
  // Covers the expand run alone, the last one to write err.txt.
  EXPECT_EQ(Read("err.txt"), "") << "no progress line when standard error is not a terminal";
}

TEST_F(CompressCli, BadArgumentsLeaveOutputAlone) {
  // A marker, so that a run which truncates, replaces or removes the output before failing shows
  // up below.
  Write("out.lzh", "keep");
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
