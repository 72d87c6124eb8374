// The WeChat avatar: fetched from the address the sign-in stored, kept as games/wxlogo.png.
#include "Curl.h"
#include "HttpSession.h"
#include "ImageFiles.h"
#include "events/EventGameWxLogoFinish.h"

void Curl::ExecDownloadWxLogo(std::string address) {
  HttpSession session(TransferKind::Download);
  session.SetUrl(address);
  HttpResponse response = session.Get();
  if (response.status_code != 200) return;
  // The folder is made by the icon downloads; without it the avatar is not kept.
  std::string path = GamesFolderAnsi() + "/wxlogo.png";
  StoreDownloadedFile(path, response.text);
  FireEventGameWxLogoFinish(LoadImageFile(path));
}
