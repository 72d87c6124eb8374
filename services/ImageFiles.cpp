/*
 * Places image files under the program folder and moves them in and out. Loading decodes through
 * the SOUI application's render factory, and storing hands the bytes to win32::ReplaceFileContent.
 */
#include "ImageFiles.h"

#include "ProgramFolder.h"
#include "app/TextConvert.h"
#include "soui/IRender.h"
#include "soui/SApplication.h"
#include "win32/file_replace.h"

std::string GamesFolderAnsi() { return ProgramFolderAnsi() + "/games"; }

SOUI::IBitmap* LoadImageFile(const std::string& path) {
  SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
  // Each link may be absent, and any missing one yields null instead of a dereference; the ANSI
  // path is widened for the decoder.
  SOUI::IRenderFactory* render = app ? app->GetRenderFactory() : nullptr;
  SOUI::IImgDecoderFactory* decoder = render ? render->GetImgDecoderFactory() : nullptr;
  return decoder ? decoder->DecodeFile(AnsiToWide(path)) : nullptr;
}

bool StoreDownloadedFile(const std::string& path, const std::string& bytes) {
  return win32::ReplaceFileContent(path.c_str(), bytes.data(), bytes.size(), false);
}
