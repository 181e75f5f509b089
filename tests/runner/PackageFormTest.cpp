// The package form's text: what the tool writes is what a launcher reads back, the
// default form writes nothing, and a form a launcher does not know is refused.
#include <gtest/gtest.h>

#include "runner/package/PackageForm.h"

namespace {

TEST(PackageForm, EveryFormReadsBackAsWritten) {
  for (int bits = 0; bits < 8; ++bits) {
    TPackageForm form;
    form.Utf8Names = bits & 1;
    form.Tree = bits & 2;
    form.Codec = bits & 4 ? TPayloadCodec::Lzma : TPayloadCodec::Deflate;
    const std::string text = FormatPackageForm(form);
    EXPECT_EQ(text.empty(), form.IsDefault()) << bits;
    EXPECT_TRUE(ParsePackageForm(text) == form) << text;
  }
  EXPECT_EQ(FormatPackageForm({true, true, TPayloadCodec::Lzma}), "names=utf8\r\ntree=1\r\ncodec=lzma\r\n");
}

TEST(PackageForm, AnUnknownLineIsRefusedByName) {
  for (const char *line : {"tree=2", "codec=zstd", "names", "Names=utf8", "future=1"}) {
    try {
      ParsePackageForm(std::string("tree=1\r\n") + line + "\r\n");
      ADD_FAILURE() << line;
    } catch (const EPackageForm &e) {
      EXPECT_EQ(std::string(e.what()), std::string("Unknown package form: ") + line);
    }
  }
}

}  // namespace
