// The package form's text: what the tool writes is what a launcher reads back, the
// default form writes nothing, and a form a launcher does not know is refused.
#include <gtest/gtest.h>

#include "runner/package/PackageForm.h"

namespace {

TEST(PackageForm, EveryFormReadsBackAsWritten) {
  // The three low bits of bits pick the three fields, so 0 to 7 covers each combination: 5 (binary
  // 101) gives UTF-8 names, no tree and LZMA.
  for (int bits = 0; bits < 8; ++bits) {
    TPackageForm form;
    form.Utf8Names = bits & 1;
    form.Tree = bits & 2;
    form.Codec = bits & 4 ? TPayloadCodec::Lzma : TPayloadCodec::Deflate;
    const std::string text = FormatPackageForm(form);
    EXPECT_EQ(text.empty(), form.IsDefault()) << bits;
    EXPECT_TRUE(ParsePackageForm(text) == form) << text;
  }
  // A literal text pins the line order and the CR LF ends, which a round trip alone would not
  // notice.
  EXPECT_EQ(FormatPackageForm({true, true, TPayloadCodec::Lzma}), "names=utf8\r\ntree=1\r\ncodec=lzma\r\n");
}

TEST(PackageForm, TheVendorsRunChoicesReadBackAsWritten) {
  TPackageForm form;
  form.Tree = true;
  form.NeverChild = true;
  // 4294967295 is the largest 32-bit value; one more is refused in the test below.
  form.SuccessCodes = {0, 3010, 4294967295u};
  form.RunFolder = "Acme Setup";
  form.WaitForJob = true;
  const std::string text = FormatPackageForm(form);
  EXPECT_EQ(text, "tree=1\r\nchild=never\r\nsuccess=0,3010,4294967295\r\nrunfolder=Acme Setup\r\nwait=job\r\n");
  EXPECT_TRUE(ParsePackageForm(text) == form);
}

TEST(PackageForm, AnUnknownLineIsRefusedByName) {
  // Success codes must rise strictly, so "3010,0" and "0,0" both fail, and "01" fails for its
  // leading zero. Keys are matched with their case.
  for (const char *line : {"tree=2", "codec=zstd", "names", "Names=utf8", "future=1", "child=always", "success=",
                           "success=3010,0", "success=0,0", "success=4294967296", "success=01", "success=0,,1",
                           "success=-1", "runfolder=", "runfolder=..\\x", "runfolder=a\\b", "runfolder=nul", "wait=all"}) {
    try {
      // A valid line goes first, so the message has to name the faulty line and not simply the
      // first one.
      ParsePackageForm(std::string("tree=1\r\n") + line + "\r\n");
      ADD_FAILURE() << line;
    } catch (const EPackageForm &e) {
      EXPECT_EQ(std::string(e.what()), std::string("Unknown package form: ") + line);
    }
  }
}

}  // namespace
