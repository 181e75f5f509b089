// The package's check value through vestrelpack: build writes it over what it wrote, a
// launcher given as the stub gets a new one, and verify fails a launcher of which any
// bit of HEADER, the form or a payload, or a payload's name, changed after the build.
#include <gtest/gtest.h>

#include <string>

#include "runner/package/PackageCheck.h"
#include "tests/pe/TestImage.h"
#include "tests/tools/PackScratch.h"
#include "tools/pe/PEImage.h"

namespace {

class PackageCheckCli : public ::testing::Test {
protected:
  void SetUp() override {
    const pe_test::TTestImage stub = pe_test::MakeImage(true, pe_test::TLayout::ResourcesThenReloc);
    scratch_.Write("stub.exe", std::string(stub.Bytes.begin(), stub.Bytes.end()));
    std::string data;
    for (int i = 0; i < 20000; ++i) data += std::to_string(i * 7 % 1000) + (i % 13 ? " " : "\n");
    scratch_.Write("data.bin", data);
    scratch_.Write("setup.exe", "MZ not really a program");
    // UTF-8 names: the launcher carries a form too.
    scratch_.Write("header.txt", "setup.exe /Q data.bin\r\nSETUP=setup.exe\r\nDATA=data.bin\r\n");
    ASSERT_EQ(Pack("build --stub stub.exe --header header.txt --payload SETUP=setup.exe --payload DATA=data.bin "
                   "--names utf8 -o out.exe"),
              0)
        << scratch_.Read("err.txt");
    built_ = scratch_.Read("out.exe");
  }

  int Pack(const std::string &args) { return scratch_.Run(args); }
  // The bytes of resource (type, name) of the launcher built, as the file holds them.
  std::string Resource(const TResourceKey &type, const char *name) const {
    const TPEImage image(std::vector<uint8_t>(built_.begin(), built_.end()));
    const TResourceData *data = image.FindResource(type, name);
    return data == nullptr ? std::string() : std::string(data->Contents().begin(), data->Contents().end());
  }
  // Where those bytes sit in the file (once only).
  size_t Offset(const std::string &bytes) const {
    const size_t at = built_.find(bytes);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(built_.find(bytes, at + 1), std::string::npos) << "found twice";
    return at;
  }

  TPackScratch scratch_{"package_check_cli", VESTRELPACK};
  std::string built_;
};

TEST_F(PackageCheckCli, BuildWritesAValueThatVerifyFindsIntact) {
  const std::string check = Resource(TResourceKey::FromName(PackageCheckType), PackageCheckName);
  uint32_t value = 0;
  ASSERT_TRUE(ParsePackageCheck(reinterpret_cast<const uint8_t *>(check.data()), check.size(), value));
  EXPECT_EQ(Pack("verify out.exe"), 0) << scratch_.Read("out.txt");
  char line[40];
  std::snprintf(line, sizeof line, "check value OK (%08X)\n", value);
  EXPECT_EQ(scratch_.Read("out.txt").rfind(line, 0), 0u) << scratch_.Read("out.txt");

  // The same inputs, the same launcher; the launcher as a stub gets a value of its own
  // payloads, not the old one.
  ASSERT_EQ(Pack("build --stub stub.exe --header header.txt --payload SETUP=setup.exe --payload DATA=data.bin "
                 "--names utf8 -o again.exe"),
            0);
  EXPECT_EQ(scratch_.Read("again.exe"), built_);
  scratch_.Write("small.txt", "setup.exe\r\nSETUP=setup.exe\r\n");
  ASSERT_EQ(Pack("build --stub out.exe --header small.txt --payload SETUP=setup.exe -o small.exe"), 0)
      << scratch_.Read("err.txt");
  EXPECT_EQ(Pack("verify small.exe"), 0) << scratch_.Read("out.txt");
  EXPECT_EQ(scratch_.Read("out.txt").rfind("check value OK (", 0), 0u) << scratch_.Read("out.txt");
}

TEST_F(PackageCheckCli, VerifyFailsALauncherChangedAfterItWasBuilt) {
  const TResourceKey rcdata = TResourceKey::FromId(RT_RCDATA_ID);
  const std::string header = Resource(rcdata, "HEADER"), form = Resource(TResourceKey::FromName("VESTREL"), "FORM"),
                    payload = Resource(rcdata, "DATA");
  ASSERT_EQ(form, "names=utf8\r\n");
  // The resource directory spells a name as its length and UTF-16 letters.
  const std::string dataName("\x04\x00" "D\x00" "A\x00" "T\x00" "A\x00", 10);
  const struct {
    const char *name;
    size_t at;  // a byte of the file
    int bit;
  } cases[] = {
      {"HEADER's first byte", Offset(header), 0},
      {"HEADER's command line", Offset(header) + 10, 5},
      {"HEADER's last byte", Offset(header) + header.size() - 1, 7},
      {"the form", Offset(form) + 6, 1},
      {"the form's line end", Offset(form) + form.size() - 1, 3},
      {"a payload's first byte", Offset(payload), 2},
      {"a payload's middle", Offset(payload) + payload.size() / 2, 4},
      {"a payload's last byte", Offset(payload) + payload.size() - 1, 6},
      {"a payload's name", Offset(dataName) + 8, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = built_;
    damaged[c.at] = static_cast<char>(damaged[c.at] ^ (1 << c.bit));
    scratch_.Write("damaged.exe", damaged);
    EXPECT_EQ(Pack("verify damaged.exe"), 1);
    const std::string out = scratch_.Read("out.txt");
    EXPECT_EQ(out.rfind("check value FAILED: ", 0), 0u) << out;
    EXPECT_NE(out.find("; the launcher file is damaged or incomplete\n"), std::string::npos) << out;
  }
  // A check resource that does not read is damage too.
  const std::string check = Resource(TResourceKey::FromName(PackageCheckType), PackageCheckName);
  std::string damaged = built_;
  damaged[Offset(check) + 1] ^= 1;
  scratch_.Write("damaged.exe", damaged);
  EXPECT_EQ(Pack("verify damaged.exe"), 1);
  EXPECT_EQ(scratch_.Read("out.txt").rfind("check value FAILED: its CHECK resource does not read; the launcher file is "
                                           "damaged or incomplete\n",
                                           0),
            0u)
      << scratch_.Read("out.txt");
}

}  // namespace
