// TPEImage on images built here byte by byte (TestImage.h). The loader's view is checked
// in the Windows tests (tests/pe/pe_wine_test.sh); these check the layout and the refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/pe/TestImage.h"
#include "tools/pe/PEImage.h"

namespace {

using namespace pe_test;

std::vector<uint8_t> Bytes(const char *s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }
const TResourceKey kRcdata = TResourceKey::FromId(RT_RCDATA_ID);

// What the loader relies on after Save: the header fields agree with the sections.
void ExpectConsistent(const std::vector<uint8_t> &out, bool is64) {
  const size_t opt = 0x58, dirs = opt + (is64 ? 112 : 96), sections = opt + (is64 ? 240 : 224);
  const uint32_t n = Get16(out, 0x46);
  uint32_t end = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const size_t h = sections + 40 * i;
    const uint32_t vsize = Get32(out, h + 8), rva = Get32(out, h + 12), raw = Get32(out, h + 16),
                   ptr = Get32(out, h + 20);
    EXPECT_EQ(rva, (end == 0 ? rva : end)) << "sections follow each other without gaps";
    end = (rva + vsize + kSectionAlign - 1) / kSectionAlign * kSectionAlign;
    EXPECT_EQ(ptr % kFileAlign, 0u);
    EXPECT_EQ(raw % kFileAlign, 0u);
    EXPECT_LE(uint64_t(ptr) + raw, out.size());
  }
  EXPECT_EQ(Get32(out, opt + 56), end) << "SizeOfImage";
  // The resources fill one section, the last or the one before the relocations.
  const uint32_t rsrc = Get32(out, dirs + 16);
  const size_t last = sections + 40 * (n - 1),
               holder = Get32(out, dirs + 40) == Get32(out, last + 12) ? last - 40 : last;
  EXPECT_EQ(rsrc, Get32(out, holder + 12));
  EXPECT_EQ(Get32(out, dirs + 20), Get32(out, holder + 8));
  EXPECT_EQ(Get32(out, opt + 64), TPEImage::CheckSum(out, opt + 64));
}

TEST(PEImage, AddsResourcesToAnImageWithoutAny) {
  for (bool is64 : {false, true}) {
    SCOPED_TRACE(is64 ? "PE32+" : "PE32");
    TTestImage t = MakeImage(is64, TLayout::NoResources);
    TPEImage image(t.Bytes);
    EXPECT_EQ(image.Is64(), is64);
    EXPECT_TRUE(image.Resources().empty());
    image.SetResource(kRcdata, TResourceKey::FromName("header"), Bytes("cmd.exe\r\n"));
    image.SetResource(kRcdata, TResourceKey::FromName("Data"), std::vector<uint8_t>(1000, 7));
    const std::vector<uint8_t> out = image.Save();
    ExpectConsistent(out, is64);
    EXPECT_EQ(Get16(out, 0x46), 2u);
    EXPECT_TRUE(std::equal(t.Bytes.begin() + 0x400, t.Bytes.end(), out.begin() + 0x400)) << "code untouched";

    TPEImage again(out);
    const auto &names = again.Resources().at(kRcdata);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names.begin()->first.ToString(), "DATA");  // capital letters, sorted
    EXPECT_EQ(std::next(names.begin())->first.ToString(), "HEADER");
    EXPECT_EQ(names.begin()->second.begin()->first, TResourceKey::FromId(LANG_NEUTRAL_ID));
    ASSERT_NE(again.FindResource(kRcdata, "hEaDeR"), nullptr);
    EXPECT_EQ(again.FindResource(kRcdata, "header")->Bytes, Bytes("cmd.exe\r\n"));
    EXPECT_EQ(again.FindResource(kRcdata, "data")->Bytes.size(), 1000u);
  }
}

TEST(PEImage, RebuildsALastResourceSectionInPlaceKeepingTheStubsResources) {
  TTestImage t = MakeImage(false, TLayout::ResourcesLast);
  TPEImage image(t.Bytes);
  ASSERT_NE(image.FindResource(kRcdata, "old"), nullptr);
  image.SetResource(kRcdata, TResourceKey::FromName("Old"), Bytes("new contents"));
  image.SetResource(kRcdata, TResourceKey::FromName("extra"), Bytes("x"));
  const std::vector<uint8_t> out = image.Save();
  ExpectConsistent(out, false);
  EXPECT_EQ(Get16(out, 0x46), 2u) << "no section added";
  EXPECT_EQ(Get32(out, t.Dirs + 16), kRsrcRva);

  TPEImage again(out);
  const TResourceData &dialog = again.Resources()
                                    .at(TResourceKey::FromId(RT_DIALOG_ID))
                                    .at(TResourceKey::FromId(100))
                                    .at(TResourceKey::FromId(1033));
  EXPECT_EQ(dialog.Bytes, Bytes("DIALOG!!"));
  EXPECT_EQ(dialog.CodePage, 1252u);
  EXPECT_EQ(again.Resources().at(kRcdata).size(), 2u) << "OLD replaced, not doubled";
  EXPECT_EQ(again.FindResource(kRcdata, "OLD")->Bytes, Bytes("new contents"));
}

// A stub may store a name in any case; lookups and replacements ignore it.
TEST(PEImage, FindsAndReplacesNamesStoredInAnyCase) {
  TTestImage t = MakeImage(false, TLayout::ResourcesLast);
  Put16(t.Bytes, 0x600 + 0xA2, 'o'), Put16(t.Bytes, 0x600 + 0xA6, 'd');  // "OLD" -> "oLd"
  TPEImage image(t.Bytes);
  image.SetResource(kRcdata, TResourceKey::FromName("NEW"), Bytes("n"));
  image.SetResource(kRcdata, TResourceKey::FromName("a"), Bytes("a"));
  for (const char *name : {"old", "OLD", "oLd"}) {
    ASSERT_NE(image.FindResource(kRcdata, name), nullptr) << name;
    EXPECT_EQ(image.FindResource(kRcdata, name)->Bytes, Bytes("old."));
  }
  EXPECT_EQ(image.FindResource(kRcdata, "OL"), nullptr);
  image.SetResource(kRcdata, TResourceKey::FromName("Old"), Bytes("replaced"));
  EXPECT_EQ(image.Resources().at(kRcdata).size(), 3u);
  EXPECT_EQ(image.FindResource(kRcdata, "OLD")->Bytes, Bytes("replaced"));
}

// The usual linker output: .rsrc, then .reloc. The relocations move behind the rebuilt
// resources unchanged, and the old resource bytes leave the file.
TEST(PEImage, MovesTheRelocationsBehindTheRebuiltResources) {
  TTestImage t = MakeImage(true, TLayout::ResourcesThenReloc);
  TPEImage image(t.Bytes);
  image.SetResource(kRcdata, TResourceKey::FromName("big"), std::vector<uint8_t>(0x1800, 0x42));
  const std::vector<uint8_t> out = image.Save();
  ExpectConsistent(out, true);
  ASSERT_EQ(Get16(out, 0x46), 3u);
  EXPECT_EQ(Get32(out, t.Dirs + 16), kRsrcRva);
  const size_t reloc = t.Sections + 2 * 40;
  EXPECT_EQ(Get32(out, t.Dirs + 40), 0x4000u) << "after 0x1800+ bytes of resources at 0x2000";
  EXPECT_EQ(Get32(out, t.Dirs + 44), 0x10u);
  EXPECT_EQ(Get32(out, reloc + 12), 0x4000u);
  const size_t relocRaw = Get32(out, reloc + 20);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + relocRaw, out.begin() + relocRaw + 0x200),
            std::vector<uint8_t>(0x200, 0x5A));
  EXPECT_EQ(out.size(), 0x400 + 0x200 + 0x1A00 + 0x200) << "headers, code, resources, relocations";
  TPEImage again(out);
  EXPECT_NE(again.FindResource(kRcdata, "BIG"), nullptr);
  EXPECT_NE(again.FindResource(kRcdata, "old"), nullptr);
}

TEST(PEImage, AppendsASectionWhenTheResourcesAreNotLast) {
  TTestImage t = MakeImage(true, TLayout::ResourcesThenReloc);
  Put32(t.Bytes, t.Dirs + 40, 0), Put32(t.Bytes, t.Dirs + 44, 0);  // the last section is plain data
  t.Bytes.resize(t.Bytes.size() + 0x33, 0x77);                     // and bytes follow the sections
  TPEImage image(t.Bytes);
  image.SetResource(kRcdata, TResourceKey::FromName("A"), Bytes("a"));
  const std::vector<uint8_t> out = image.Save();
  ExpectConsistent(out, true);
  EXPECT_EQ(Get16(out, 0x46), 4u);
  EXPECT_EQ(Get32(out, t.Dirs + 16), 0x4000u);
  EXPECT_TRUE(std::equal(t.Bytes.begin() + 0x400, t.Bytes.end(), out.begin() + 0x400)) << "old bytes untouched";
  TPEImage again(out);
  EXPECT_NE(again.FindResource(kRcdata, "a"), nullptr);
  EXPECT_NE(again.FindResource(kRcdata, "old"), nullptr);
}

// The loader searches names by binary search over upper-case UTF-16, then ids.
TEST(PEImage, WritesDirectoriesInTheLoadersOrder) {
  TTestImage t = MakeImage(false, TLayout::NoResources);
  TPEImage image(t.Bytes);
  for (const char *name : {"b", "A_", "ab", "A"}) image.SetResource(kRcdata, TResourceKey::FromName(name), Bytes(name));
  for (uint16_t id : {5, 1}) image.SetResource(kRcdata, TResourceKey::FromId(id), Bytes("id"));
  const std::vector<uint8_t> out = image.Save();
  const size_t base = Get32(out, t.Sections + 40 + 20);
  // Root: one id entry (RT_RCDATA) pointing at the names directory.
  ASSERT_EQ(Get16(out, base + 14), 1u);
  const size_t names = base + (Get32(out, base + 20) & 0x7FFFFFFF);
  ASSERT_EQ(Get16(out, names + 12), 4u);
  ASSERT_EQ(Get16(out, names + 14), 2u);
  std::vector<std::string> order;
  for (int i = 0; i < 6; ++i) {
    const uint32_t field = Get32(out, names + 16 + 8 * i);
    if (!(field & 0x80000000)) {
      order.push_back("#" + std::to_string(field));
      continue;
    }
    const size_t s = base + (field & 0x7FFFFFFF);
    std::string name;
    for (uint16_t k = 0; k < Get16(out, s); ++k) name.push_back(char(Get16(out, s + 2 + 2 * k)));
    order.push_back(name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"A", "AB", "A_", "B", "#1", "#5"}));
}

TEST(PEImage, DropsTheSignatureOfASignedStub) {
  TTestImage t = MakeImage(false, TLayout::ResourcesLast, true);
  TPEImage image(t.Bytes);
  EXPECT_TRUE(image.Signed());
  const std::vector<uint8_t> out = image.Save();
  EXPECT_EQ(Get32(out, t.Dirs + 32), 0u);
  EXPECT_EQ(Get32(out, t.Dirs + 36), 0u);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), 0) << "certificate bytes gone";
  EXPECT_FALSE(TPEImage(out).Signed());
}

TEST(PEImage, SaveIsReproducible) {
  auto build = [] {
    TPEImage image(MakeImage(true, TLayout::ResourcesThenReloc).Bytes);
    image.SetResource(kRcdata, TResourceKey::FromName("P"), std::vector<uint8_t>(333, 1));
    return image.Save();
  };
  EXPECT_EQ(build(), build());
}

// The image handed out in pieces, its resources released as they go: the bytes of Save
// in every layout (the checksum summed piece by piece), and afterwards no resources,
// also when the receiver fails. A refusal comes first and releases nothing.
TEST(PEImage, SaveAndReleaseWritesWhatSaveWrites) {
  for (TLayout layout : {TLayout::NoResources, TLayout::ResourcesLast, TLayout::ResourcesThenReloc})
    for (bool is64 : {false, true}) {
      SCOPED_TRACE(std::to_string(int(layout)) + (is64 ? " PE32+" : " PE32"));
      TPEImage image(MakeImage(is64, layout).Bytes);
      image.SetResource(kRcdata, TResourceKey::FromName("A"), std::vector<uint8_t>(333, 1));
      image.SetResource(kRcdata, TResourceKey::FromName("Empty"), {});
      image.SetResource(kRcdata, TResourceKey::FromName("B"), std::vector<uint8_t>(5001, 2));
      const std::vector<uint8_t> saved = image.Save();
      ExpectConsistent(saved, is64);
      std::vector<uint8_t> pieces;
      image.SaveAndRelease([&](const uint8_t *data, size_t size) { pieces.insert(pieces.end(), data, data + size); });
      EXPECT_EQ(pieces, saved);
      EXPECT_TRUE(image.Resources().empty());
    }
  TPEImage failing(MakeImage(false, TLayout::ResourcesLast).Bytes);
  failing.SetResource(kRcdata, TResourceKey::FromName("A"), std::vector<uint8_t>(10, 1));
  EXPECT_THROW(failing.SaveAndRelease([](const uint8_t *, size_t) { throw Exception("disk full"); }), Exception);
  EXPECT_TRUE(failing.Resources().empty());

  TTestImage t = MakeImage(false, TLayout::ResourcesThenReloc);
  Put32(t.Bytes, t.Dirs + 40, 0), Put32(t.Bytes, t.Dirs + 44, 0);  // a new section is needed
  std::fill(t.Bytes.begin() + t.Sections + 3 * 40, t.Bytes.begin() + kHeaders, 0x01);
  TPEImage refused(t.Bytes);
  EXPECT_THROW(refused.SaveAndRelease([](const uint8_t *, size_t) {}), EPEFormatError);
  EXPECT_FALSE(refused.Resources().empty());
}

// Resources set with one shared pointer (a file packed under several names): one copy
// of the bytes, a data entry per name pointing at it. The image reads back shared and
// saves again as it was; a pointer held by one resource alone saves as SetResource does.
TEST(PEImage, StoresSharedBytesOnce) {
  for (bool is64 : {false, true}) {
    SCOPED_TRACE(is64 ? "PE32+" : "PE32");
    const std::vector<uint8_t> bytes(3000, 9);
    auto build = [&](bool share) {
      TPEImage image(MakeImage(is64, TLayout::ResourcesThenReloc).Bytes);
      const auto shared = std::make_shared<const std::vector<uint8_t>>(bytes);
      for (const char *name : {"B", "A", "C"}) {
        if (share)
          image.SetSharedResource(kRcdata, TResourceKey::FromName(name), shared);
        else
          image.SetResource(kRcdata, TResourceKey::FromName(name), bytes);
      }
      image.SetResource(kRcdata, TResourceKey::FromName("D"), bytes);  // equal bytes, not shared
      image.SetSharedResource(kRcdata, TResourceKey::FromName("E"),
                              std::make_shared<const std::vector<uint8_t>>(100, 5));  // one holder
      return image;
    };
    TPEImage sharing = build(true);
    const std::vector<uint8_t> out = sharing.Save();
    ExpectConsistent(out, is64);
    EXPECT_GE(build(false).Save().size(), out.size() + 2 * bytes.size()) << "two copies fewer";
    std::vector<uint8_t> pieces;
    sharing.SaveAndRelease([&](const uint8_t *data, size_t size) { pieces.insert(pieces.end(), data, data + size); });
    EXPECT_EQ(pieces, out);

    TPEImage again(out);
    const TResourceData *a = again.FindResource(kRcdata, "A");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->Shared, nullptr);
    EXPECT_EQ(a->Contents(), bytes);
    for (const char *name : {"B", "C"}) EXPECT_EQ(again.FindResource(kRcdata, name)->Shared, a->Shared) << name;
    EXPECT_EQ(again.FindResource(kRcdata, "D")->Shared, nullptr);
    EXPECT_EQ(again.FindResource(kRcdata, "D")->Bytes, bytes);
    EXPECT_EQ(again.FindResource(kRcdata, "E")->Bytes, std::vector<uint8_t>(100, 5));
    EXPECT_EQ(again.Save(), out) << "the sharing survives a rebuild";
    const TPEImage sizes(out, false);
    EXPECT_EQ(sizes.FindResource(kRcdata, "C")->Size, bytes.size());

    // With one holder per pointer, nothing is shared: the bytes of plain resources.
    TPEImage plain(MakeImage(is64, TLayout::ResourcesThenReloc).Bytes), single = plain;
    plain.SetResource(kRcdata, TResourceKey::FromName("X"), bytes);
    plain.SetResource(kRcdata, TResourceKey::FromName("Y"), bytes);
    single.SetSharedResource(kRcdata, TResourceKey::FromName("X"), std::make_shared<const std::vector<uint8_t>>(bytes));
    single.SetSharedResource(kRcdata, TResourceKey::FromName("Y"), std::make_shared<const std::vector<uint8_t>>(bytes));
    EXPECT_EQ(single.Save(), plain.Save());
  }
}

TEST(PEImage, RefusesANewSectionWithoutRoomInTheHeaders) {
  TTestImage t = MakeImage(false, TLayout::ResourcesThenReloc);
  Put32(t.Bytes, t.Dirs + 40, 0), Put32(t.Bytes, t.Dirs + 44, 0);  // no relocations: a new section is needed
  std::fill(t.Bytes.begin() + t.Sections + 3 * 40, t.Bytes.begin() + kHeaders, 0x01);
  TPEImage image(t.Bytes);
  try {
    image.Save();
    ADD_FAILURE() << "saved";
  } catch (const EPEFormatError &e) {
    EXPECT_EQ(e.Message(), "no room in the section table for a resource section");
  }
}

// Read without its resources' bytes (build's read-back of a launcher it wrote), an image
// has every resource and its size, holds the file once, and cannot be saved.
TEST(PEImage, ReadsSizesWithoutTheBytes) {
  TPEImage built(MakeImage(true, TLayout::ResourcesThenReloc).Bytes);
  built.SetResource(kRcdata, TResourceKey::FromName("BIG"), std::vector<uint8_t>(5000, 7));
  const std::vector<uint8_t> file = built.Save();
  const TPEImage full(file), sizes(file, false);
  for (const char *name : {"BIG", "OLD"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(sizes.FindResource(kRcdata, name), nullptr);
    EXPECT_EQ(sizes.FindResource(kRcdata, name)->Size, full.FindResource(kRcdata, name)->Bytes.size());
    EXPECT_EQ(full.FindResource(kRcdata, name)->Size, full.FindResource(kRcdata, name)->Bytes.size());
    EXPECT_TRUE(sizes.FindResource(kRcdata, name)->Bytes.empty());
  }
  TPEImage unsaveable(file, false);
  EXPECT_THROW(unsaveable.Save(), EPEFormatError);
}

// Stubs whose section table runs into the sections' data: SizeOfHeaders ends where the
// table begins, and a section's data begin inside the table. Rewriting the table would
// write into (or past) those data, so Save refuses them; they still read.
TEST(PEImage, RefusesToRebuildAStubWhoseSectionTableRunsIntoItsData) {
  auto stub = [](uint32_t textRaw, uint32_t rsrcAt) {
    const TTestImage t = MakeImage(false, TLayout::ResourcesLast);
    std::vector<uint8_t> f(t.Bytes.begin(), t.Bytes.begin() + t.Sections + 2 * 40);
    Put32(f, t.Opt + 60, uint32_t(t.Sections));  // SizeOfHeaders: up to the table
    Put32(f, t.Sections + 16, textRaw), Put32(f, t.Sections + 20, textRaw ? uint32_t(t.Sections) : 0);
    Put32(f, t.Sections + 40 + 20, rsrcAt);
    f.resize(rsrcAt + 0x200, 0);  // the resources: a root directory of no entries, then zeros
    return f;
  };
  struct TCase {
    const char *what;
    std::vector<uint8_t> stub;
    const char *message;
  } cases[] = {
      {"resources inside the table", stub(0, 0x140),
       "section .rsrc: its data begin inside the section table, which a rebuild rewrites"},
      {"code inside the table", stub(0x10, 0x148),
       "section .text: its data begin inside the section table, which a rebuild rewrites"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.what);
    TPEImage image(c.stub);
    image.SetResource(kRcdata, TResourceKey::FromName("NEW"), Bytes("new"));
    try {
      const std::vector<uint8_t> out = image.Save();
      ADD_FAILURE() << "saved " << out.size() << " bytes";
      TPEImage again(out);  // what the old writer made could not be read back
    } catch (const EPEFormatError &e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// Damaged and hostile images: each is refused with its message, never read out of bounds
// (run under ASan) and never looped over.
TEST(PEImage, RefusesMalformedImages) {
  const TTestImage base = MakeImage(false, TLayout::ResourcesLast);
  struct TCase {
    const char *what;
    void (*damage)(TTestImage &);
    const char *message;
  };
  static constexpr size_t r = 0x600;  // file offset of the resource section
  const TCase cases[] = {
      {"empty file", [](TTestImage &t) { t.Bytes.clear(); }, "not an executable (no MZ header)"},
      {"no MZ", [](TTestImage &t) { t.Bytes[0] = 'X'; }, "not an executable (no MZ header)"},
      {"e_lfanew past the end", [](TTestImage &t) { Put32(t.Bytes, 0x3C, 0xFFFFFFF0); },
       "PE header offset past the end of the file"},
      {"no PE signature", [](TTestImage &t) { t.Bytes[0x41] = 'X'; }, "no PE signature"},
      {"truncated headers", [](TTestImage &t) { t.Bytes.resize(0x60); }, "optional header past the end of the file"},
      {"ROM magic", [](TTestImage &t) { Put16(t.Bytes, t.Opt, 0x107); }, "unknown optional header magic 0107"},
      {"too many data directories", [](TTestImage &t) { Put32(t.Bytes, t.Opt + 92, 0x1000); },
       "data directories past the optional header"},
      {"no sections", [](TTestImage &t) { Put16(t.Bytes, 0x46, 0); }, "bad number of sections (0)"},
      {"section table past the end", [](TTestImage &t) { Put16(t.Bytes, 0x46, 90); },
       "section table past the end of the file"},
      {"zero file alignment", [](TTestImage &t) { Put32(t.Bytes, t.Opt + 36, 0); }, "bad section or file alignment"},
      {"section data past the end", [](TTestImage &t) { Put32(t.Bytes, t.Sections + 40 + 16, 0x10000000); },
       "section .rsrc: data past the end of the file"},
      {"section at RVA 0", [](TTestImage &t) { Put32(t.Bytes, t.Sections + 12, 0); },
       "section .text overlaps the headers"},
      {"overlapping sections", [](TTestImage &t) { Put32(t.Bytes, t.Sections + 40 + 12, 0x1000); },
       "section .rsrc overlaps the one before it"},
      {"certificate past the end",
       [](TTestImage &t) { Put32(t.Bytes, t.Dirs + 32, 0x800), Put32(t.Bytes, t.Dirs + 36, 0x1000); },
       "certificate table past the end of the file"},
      {"resource root outside the sections", [](TTestImage &t) { Put32(t.Bytes, t.Dirs + 16, 0x9000); },
       "resource directory at RVA 00009000 (16 bytes) lies outside the file's sections"},
      {"subdirectory loops to the root", [](TTestImage &t) { Put32(t.Bytes, r + 0x3C, 0x80000000); },
       "resource directory loops or is shared"},
      {"two types share one directory", [](TTestImage &t) { Put32(t.Bytes, r + 0x1C, 0x80000028); },
       "resource directory loops or is shared"},
      {"fourth level", [](TTestImage &t) { Put32(t.Bytes, r + 0x6C, 0x80000070); },
       "resource directory nested deeper than three levels"},
      {"data at the type level", [](TTestImage &t) { Put32(t.Bytes, r + 0x14, 0xB0); },
       "resource data at level 1 of the resource directory"},
      {"entry count past the section", [](TTestImage &t) { Put16(t.Bytes, r + 0x0E, 0xFFFF); },
       "resource directory at RVA 00002010 (524280 bytes) lies outside the file's sections"},
      {"name past the section", [](TTestImage &t) { Put32(t.Bytes, r + 0x50, 0x80001000); },
       "resource name at RVA 00003000 (2 bytes) lies outside the file's sections"},
      {"name offset wraps around", [](TTestImage &t) { Put32(t.Bytes, r + 0x50, 0xFFFFFFFF); },
       "resource name at RVA 80001FFF (2 bytes) lies outside the file's sections"},
      {"name length past the section", [](TTestImage &t) { Put16(t.Bytes, r + 0xA0, 0xFFFF); },
       "resource name at RVA 000020A2 (131070 bytes) lies outside the file's sections"},
      {"data size past the section", [](TTestImage &t) { Put32(t.Bytes, r + 0xB4, 0x7FFFFFFF); },
       "resource data at RVA 000020D0 (2147483647 bytes) lies outside the file's sections"},
      {"data outside the sections", [](TTestImage &t) { Put32(t.Bytes, r + 0xC0, 0xFFFFFFFC); },
       "resource data at RVA FFFFFFFC (4 bytes) lies outside the file's sections"},
      {"id too large", [](TTestImage &t) { Put32(t.Bytes, r + 0x10, 0x10005); }, "resource id 00010005 out of range"},
      {"same language twice",
       [](TTestImage &t) {
         Put16(t.Bytes, r + 0x58 + 14, 2), Put32(t.Bytes, r + 0x70, 1033), Put32(t.Bytes, r + 0x74, 0xB0);
       },
       "resource #5/#100 listed twice"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.what);
    TTestImage t = base;
    c.damage(t);
    try {
      TPEImage image(t.Bytes);
      ADD_FAILURE() << "accepted";
    } catch (const EPEFormatError &e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// Entries that point at the very bytes of another (the same offset and size: a file
// stored once for several names) are read once and shared, however many there are.
// Blobs that merely overlap would be copied once each, so that a small file could grow
// into a huge tree: they are refused once the copies outgrow the file (2 KiB here).
TEST(PEImage, SharesIdenticalDataAndRefusesOverlappingData) {
  auto fiveLanguages = [](uint32_t step) {
    TTestImage t = MakeImage(false, TLayout::ResourcesLast);
    const size_t r = 0x600;
    Put32(t.Bytes, r + 0x54, 0x80000100);  // "OLD" -> a language directory with 5 entries
    Put16(t.Bytes, r + 0x10E, 5);
    for (uint32_t lang = 0; lang < 5; ++lang) {
      const uint32_t entry = 0x140 + 16 * lang;  // each its own data entry, step bytes further on
      Put32(t.Bytes, r + 0x110 + 8 * lang, lang), Put32(t.Bytes, r + 0x114 + 8 * lang, entry);
      Put32(t.Bytes, r + entry, kRsrcRva + step * lang), Put32(t.Bytes, r + entry + 4, 0x200 - 4 * step);
    }
    return t.Bytes;
  };
  const TPEImage shared(fiveLanguages(0));
  const TResourceLangs &langs = shared.Resources().at(kRcdata).at(TResourceKey::FromName("OLD"));
  ASSERT_EQ(langs.size(), 5u);
  for (const auto &l : langs) {
    EXPECT_EQ(l.second.Shared, langs.begin()->second.Shared);
    EXPECT_EQ(l.second.Contents().size(), 0x200u);
  }
  EXPECT_EQ(TPEImage(fiveLanguages(0), false).Resources().at(kRcdata).size(), 1u);
  try {
    TPEImage image(fiveLanguages(1));
    ADD_FAILURE() << "accepted";
  } catch (const EPEFormatError &e) {
    EXPECT_EQ(e.Message(), "resource data entries overlap");
  }
}

// Resource directories whose parts are read many times over: directories that overlap so
// that a small file lists a square number of entries, names shared by many entries, and
// one directory of more entries than a directory can be written back with. Each is
// refused before its work outgrows the file.
TEST(PEImage, RefusesDirectoriesThatAmplifyTheFile) {
  // Root -> RCDATA: Count ids, all -> one empty language directory each... never reached.
  auto wide = [&](uint32_t named, uint32_t ids) {
    std::vector<uint8_t> r(0x40 + 8 * (named + ids), 0);
    PutDirectory(r, 0, 0, 1), PutEntry(r, 0x10, RT_RCDATA_ID, 0x80000020);
    PutDirectory(r, 0x20, named, ids);
    return ImageWithResourceSection(r);
  };
  auto overlapping = [](uint32_t names, uint32_t leaves) {
    return ImageWithResourceSection(OverlappingDirectories(names, leaves));
  };
  auto sharedName = [](uint32_t count, uint32_t length) {
    return ImageWithResourceSection(SharedNameDirectories(count, length));
  };
  struct TCase {
    const char *what;
    std::vector<uint8_t> image;
    const char *message;  // nullptr: accepted
  } cases[] = {
      {"overlapping directories, few entries", overlapping(4, 4), nullptr},
      {"overlapping directories", overlapping(60, 120),
       "resource directories list more entries than the file has room for (they overlap)"},
      {"a name shared a few times", sharedName(4, 100), nullptr},
      {"a name shared many times", sharedName(200, 2000),
       "resource names take more bytes than the file has (entries share them)"},
      {"65535 entries in one directory", wide(0, 0xFFFF), "resource data at level 2 of the resource directory"},
      {"65536 entries in one directory", wide(1, 0xFFFF), "more than 65535 entries in one resource directory"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.what);
    try {
      TPEImage image(c.image);
      EXPECT_TRUE(c.message == nullptr) << "accepted, not refused with: " << c.message;
    } catch (const EPEFormatError &e) {
      EXPECT_STREQ(e.Message().c_str(), c.message ? c.message : "(accepted)");
    }
  }
}

}  // namespace
