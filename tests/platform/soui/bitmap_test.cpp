/*
 * Loads PNG images made by kittest::MakePng through the kit's bitmap loader and its image
 * decoders, and checks each result by its size and its bottom-right pixel with ExpectPixels. The
 * tests load distinct files on several threads at once, check that broken files, absent files and
 * empty memory give no bitmap, and build decoder factories by name through SComMgr.
 */
#include <thread>

#include "kit_fixture.h"
#include "soui/CAutoRefPtr.h"
#include "soui/SBitmap.h"
#include "soui/SComMgr.h"
#include "soui/SImgDecoderFactory_GDIP.h"

namespace {

using namespace SOUI;

// Reads 4 bytes per pixel, with rows of width*4 bytes, in the order MakePng wrote them. For 3 x 2
// the last pixel is at ((1*3)+2)*4 = 20 and must read 2, 1, 7, 255.
void ExpectPixels(IBitmap* bitmap, int width, int height) {
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(bitmap->Width(), width);
  ASSERT_EQ(bitmap->Height(), height);
  const BYTE* pixel = bitmap->GetPixelBits() + ((height - 1) * width + (width - 1)) * 4;
  EXPECT_EQ(pixel[0], width - 1);
  EXPECT_EQ(pixel[1], height - 1);
  EXPECT_EQ(pixel[2], 7);
  EXPECT_EQ(pixel[3], 255);
}

// Each thread loads its own file, sized 16+i by 9+i, so a bitmap decoded from another thread's
// file fails the size checks.
TEST(Bitmaps, IconsDecodeOnManyThreadsAtOnce) {
  testsupport::TempFolder folder;
  for (int i = 0; i < 8; ++i) testsupport::WriteFile(folder / "games/game_" + std::to_string(i) + ".png", kittest::MakePng(16 + i, 9 + i));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        CAutoRefPtr<IBitmap> icon;
        // Attach adopts the returned bitmap, so it is released when icon leaves scope at the end
        // of each round.
        icon.Attach(SBitmap::LoadFromFile(S_CA2W(folder.Path() + "/games/game_" + std::to_string(i) + ".png")));
        ExpectPixels(icon, 16 + i, 9 + i);
      }
    });
  for (auto& thread : threads) thread.join();
}

// A half-written PNG, a text file, an absent file and empty memory each give nullptr.
TEST(Bitmaps, MissingOrBrokenFilesGiveNoBitmap) {
  testsupport::TempFolder folder;
  std::string png = kittest::MakePng(4, 4);
  testsupport::WriteFile(folder / "cut.png", png.substr(0, png.size() / 2));
  testsupport::WriteFile(folder / "text.png", "not an image");
  for (const char* name : {"cut.png", "text.png", "missing.png"})
    EXPECT_EQ(SBitmap::LoadFromFile(S_CA2W(folder.Path() + "/" + name)), nullptr) << name;
  EXPECT_EQ(SBitmap::LoadFromMemory(nullptr, 0), nullptr);
}

// Each name yields a factory whose description is that name and which decodes the same 3 x 2
// image; an unknown name fails and leaves the out pointer null.
TEST(Bitmaps, TheComponentManagerKnowsTheDecoderNames) {
  for (const char16_t* name : {u"imgdecoder-wic", u"imgdecoder-stb", u"imgdecoder-png", u"imgdecoder-gdip"}) {
    IObjRef* decoder = nullptr;
    ASSERT_TRUE(SComMgr(name).CreateImgDecoder(&decoder));
    auto* factory = static_cast<IImgDecoderFactory*>(decoder);
    EXPECT_EQ(std::u16string(factory->GetDescription()), name);
    std::string png = kittest::MakePng(3, 2);
    CAutoRefPtr<IBitmap> bitmap;
    bitmap.Attach(factory->DecodeMemory(png.data(), png.size()));
    ExpectPixels(bitmap, 3, 2);
    decoder->Release();
  }
  IObjRef* none = nullptr;
  EXPECT_FALSE(SComMgr(u"imgdecoder-bmp").CreateImgDecoder(&none));
  EXPECT_EQ(none, nullptr);
}

}  // namespace
