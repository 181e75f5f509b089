// A scratch directory in which a test runs a real command-line program (vestrelpack) as
// a vendor would, and reads back what it wrote (header-only; native builds, POSIX shell).
//
// The directory is named after the running test and the process (the same test of
// another build tree may run at the same time), emptied when made and removed at the
// end. Run() starts the program from the directory with standard output and error in
// out.txt and err.txt, and returns its exit status (-1 when it did not exit normally).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TPackScratch {
public:
  TPackScratch(const std::string &Tag, std::string Program)
      : Dir(std::filesystem::temp_directory_path() /
            ("vestrel_" + Tag + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
             std::to_string(getpid()))),
        Program(std::move(Program)) {
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
  }
  ~TPackScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }
  TPackScratch(const TPackScratch &) = delete;
  TPackScratch &operator=(const TPackScratch &) = delete;

  void Write(const std::string &Name, const std::string &Bytes) const {
    std::ofstream(Dir / Name, std::ios::binary) << Bytes;
  }
  std::string Read(const std::string &Name) const {
    std::ifstream in(Dir / Name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int Run(const std::string &Args) const {
    const std::string command = "cd '" + Dir.string() + "' && '" + Program + "' " + Args + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::filesystem::path Dir;

private:
  const std::string Program;
};
