// Resources from a zip archive (the skin package "skin.dll") with its index "uires.idx".
#pragma once

#include <string>

#include "IRender.h"
#include "IResProvider.h"
#include "SResIndex.h"
#include "SZipArchive.h"

namespace SOUI {

struct ZIPRES_PARAM {
  IRenderFactory* renderFactory = nullptr;
  std::u16string fileName;
  std::string password;
  void ZipFile(IRenderFactory* factory, const std::u16string& file, const char* zipPassword = "") {
    renderFactory = factory;
    fileName = file;
    password = zipPassword ? zipPassword : "";
  }
};

class SResProviderZip : public TObjRefImpl<IResProvider> {
 public:
  SResProviderZip() = default;
  // FALSE when the archive cannot be read, has no index, or needs a password (the skin has none).
  BOOL Init(const ZIPRES_PARAM& param);

  BOOL HasResource(const std::u16string& type, const std::u16string& name) override;
  BOOL GetRawBuffer(const std::u16string& type, const std::u16string& name, std::string& data) override;

 private:
  ~SResProviderZip() override = default;
  SZipArchive archive_;
  SResIndex index_;
};

}  // namespace SOUI
