
/*
 * Tests the resource layer against a packed skin archive. A zip provider is opened from a path and
 * registered with the app, and raw buffers, XML documents and the UI definition are then looked up
 * through it. Other tests damage copies of the archive at known ZIP offsets: broken directories
 * must make SZipArchive refuse the file, and a spoiled entry must fail only itself. Provider
 * initialisation must fail on cut, foreign, missing or password-given files, and a host window
 * whose layout is absent must fail to create and log the miss. The PE provider must refuse a
 * module lacking its export.
 */
#include "kit_fixture.h"
#include "soui/SHostWnd.h"
#include "soui/SResProviderPE.h"
#include "soui/SResProviderZip.h"
#include "soui/SZipArchive.h"

namespace {

using namespace SOUI;
using kittest::KitApp;
using testsupport::TempFolder;

// Builds a provider for the file at path with an empty password and reports Init's result through
// ok; the provider is returned either way, so callers may drop a failed one.
CAutoRefPtr<SResProviderZip> OpenZip(const std::string& path, BOOL* ok) {
  CAutoRefPtr<SResProviderZip> zip;
  zip.Attach(new SResProviderZip);
  ZIPRES_PARAM param;
  param.ZipFile(nullptr, S_CA2W(path, CP_UTF8), "");
  *ok = zip->Init(param);
  return zip;
}

TEST(ZipResources, ThePackedSkinAnswersLookupsWhateverTheLetterCase) {
  KitApp app;
  BOOL ok = FALSE;
  auto zip = OpenZip(TEST_SKIN_ZIP, &ok);
  ASSERT_TRUE(ok);
  app->AddResProvider(zip, u"uidef:xml_init");

  std::string expected = testsupport::ReadFile(std::string(TEST_SKIN_DIR) + "/layout/main.xml");
  // Three spellings of one id must each yield the exact bytes of the unpacked layout, so both the
  // type and the name are matched without regard to case.
  for (const char16_t* id : {u"LAYOUT:XML_MAINWND", u"layout:xml_mainwnd", u"Layout:Xml_MainWnd"}) {
    std::string data;
    EXPECT_TRUE(app->LoadRawBuffer(id, data)) << S_CW2A(id);
    EXPECT_EQ(data, expected);
  }
  std::string data;
  // An unknown name fails, and so does an id with no type prefix.
  EXPECT_FALSE(app->LoadRawBuffer(u"LAYOUT:no_such_layout", data));
  EXPECT_FALSE(app->LoadRawBuffer(u"no colon", data));

  pugi::xml_document menu;
  ASSERT_TRUE(app->LoadXmlDocument(menu, u"menu_game", u"smenu"));
  EXPECT_STREQ(menu.document_element().name(), "menu");

  // The UI definition came through "uidef:xml_init" although the index says "UIDEF:XML_INIT".
  EXPECT_EQ(app->GetUiDef().GetDefaultFont(), u"face:微软雅黑,size:14");
  COLORREF accent = 0;
  EXPECT_TRUE(app->GetUiDef().GetColor(u"accent", accent));
  EXPECT_EQ(accent, RGBA(0x1E, 0xCE, 0x9C, 0xFF));
  ASSERT_NE(app->GetUiDef().GetSkin(u"2133"), nullptr);
  EXPECT_EQ(app->GetUiDef().GetSkin(u"2133")->GetStates(), 3);
}

TEST(ZipResources, TheArchiveIsReallyCompressed) {
  // The test would prove little if the packer only stored the entries.
  std::string archive = testsupport::ReadFile(TEST_SKIN_ZIP);
  std::string layout = testsupport::ReadFile(std::string(TEST_SKIN_DIR) + "/layout/main.xml");
  // If the first 40 bytes of the layout appeared verbatim in the archive, the entry would be
  // stored rather than deflated.
  EXPECT_EQ(archive.find(layout.substr(0, 40)), std::string::npos);
}

// Offsets of the first local header's data and of the end record.
size_t FirstEntryData(const std::string& zip) {
  // Little-endian 16-bit read. A local header is 30 fixed bytes, then the file name (length at
  // 26), then the extra field (length at 28); a 15-byte name with no extra field puts the data at
  // 45.
  auto u16 = [&](size_t at) { return static_cast<unsigned char>(zip[at]) | static_cast<unsigned char>(zip[at + 1]) << 8; };
  return 30 + u16(26) + u16(28);
}
// Searches from the back for the end-of-central-directory signature; npos when there is none.
size_t EndRecord(const std::string& zip) { return zip.rfind(std::string("PK\x05\x06", 4)); }

TEST(ZipResources, DamagedArchivesFailWithoutReadingOutOfBounds) {
  const std::string good = testsupport::ReadFile(TEST_SKIN_ZIP);
  ASSERT_NE(EndRecord(good), std::string::npos);
  struct Case {
    const char* name;
    std::string bytes;
    bool opens;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", "", false});
  cases.push_back({"cut before the end record", good.substr(0, good.size() - 10), false});
  cases.push_back({"cut in the middle", good.substr(0, good.size() / 2), false});
  std::string directoryFar = good;
  // Bytes 16 to 19 of the end record hold the directory offset; with the lowest and highest set to
  // 0x7f it is at least 0x7F00007F, about 2 GiB, far past the file.
  directoryFar[EndRecord(good) + 16] = '\x7f', directoryFar[EndRecord(good) + 19] = '\x7f';
  cases.push_back({"directory offset past the end", directoryFar, false});
  std::string entriesMore = good;
  // Byte 10 is the low byte of the total entry count, so the record now claims at least 255
  // entries.
  entriesMore[EndRecord(good) + 10] = '\xff';
  cases.push_back({"more entries than the directory holds", entriesMore, false});
  std::string dataFlipped = good;
  // Alters the fourth byte of the first entry's data while the directory stays intact, so the
  // archive must still open.
  dataFlipped[FirstEntryData(good) + 3] ^= 0x55;
  cases.push_back({"a byte of the first entry changed", dataFlipped, true});
  // Taken at its word, the directory would have the reader allocate 4 GiB for the entry.
  std::string sizeHuge = good;
  size_t firstDirectoryEntry = good.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(firstDirectoryEntry, std::string::npos);
  // Bytes 24 to 27 of a central directory entry are the uncompressed size; little-endian 00 ff ff
  // ff reads as 0xFFFFFF00, that is 4,294,967,040.
  sizeHuge.replace(firstDirectoryEntry + 24, 4, std::string("\x00\xff\xff\xff", 4));
  cases.push_back({"the first entry claims a size of nearly 4 GiB", sizeHuge, true});

  for (const Case& c : cases) {
    SZipArchive archive;
    bool opened = archive.OpenMemory(c.bytes);
    EXPECT_EQ(opened, c.opens) << c.name;
    // Cases expected to be refused stop here; the others go on to read all five entries.
    if (!opened) continue;
    // The first entry fails its CRC or inflation; the other entries still read.
    std::string out;
    int failed = 0, read = 0;
    for (const char* name : {"uires.idx", "uidef.xml", "layout/main.xml", "layout/menu.xml", "values/skin.xml"})
      archive.ReadEntry(name, out) ? ++read : ++failed;
    EXPECT_EQ(failed, 1) << c.name;
    EXPECT_EQ(read, 4) << c.name;
  }
}

TEST(ZipResources, ProviderInitFailsOnDamagedOrMissingArchives) {
  TempFolder folder;
  std::string good = testsupport::ReadFile(TEST_SKIN_ZIP);
  // Dropping the last 30 bytes cuts into the end record, which is at least 22 bytes long.
  testsupport::WriteFile(folder / "cut.dll", good.substr(0, good.size() - 30));
  testsupport::WriteFile(folder / "noindex.dll", "not a zip at all");
  for (const std::string& path :
       {folder.Path() + "/cut.dll", folder.Path() + "/noindex.dll", folder.Path() + "/missing.dll"}) {
    BOOL ok = TRUE;
    // Only ok matters; the returned provider is discarded.
    OpenZip(path, &ok);
    EXPECT_FALSE(ok) << path;
  }
  CAutoRefPtr<SResProviderZip> zip;
  zip.Attach(new SResProviderZip);
  ZIPRES_PARAM withPassword;
  withPassword.ZipFile(nullptr, S_CA2W(TEST_SKIN_ZIP, CP_UTF8), "secret");
  EXPECT_FALSE(zip->Init(withPassword));
}

TEST(ZipResources, ALayoutMissingFromTheSkinFailsTheHostWindowAndIsLogged) {
  KitApp app;
  BOOL ok = FALSE;
  // Registered under an empty name; ok is not checked, and the later successful Create shows the
  // provider serves lookups.
  app->AddResProvider(OpenZip(TEST_SKIN_ZIP, &ok), u"");
  kittest::LogCapture log;
  SHostWnd window(u"LAYOUT:XML_Loading");
  EXPECT_EQ(window.Create(), nullptr);
  // The failed Create must leave a log line naming the missing layout.
  EXPECT_TRUE(log.Contains("layout LAYOUT:XML_Loading not found"));
  SHostWnd main(u"LAYOUT:XML_MAINWND");
  ASSERT_NE(main.Create(), nullptr);
  EXPECT_NE(main.FindChildByName(u"login"), nullptr);
}

TEST(ModuleResources, AModuleWithoutTheResourceExportIsRefused) {
  CAutoRefPtr<SResProviderPE> pe;
  pe.Attach(new SResProviderPE);
  // Neither kernel32 nor a null module is accepted by the PE provider.
  EXPECT_FALSE(pe->Init(GetModuleHandleW(u"kernel32")));
  EXPECT_FALSE(pe->Init(nullptr));
}

}  // namespace
