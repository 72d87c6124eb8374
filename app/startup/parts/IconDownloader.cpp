/*
 * Wraps a CDownload member in a start-up object that CreateIconDownloader makes on the heap.
 */
#include "CDownload.h"
#include "StartupParts.h"

namespace {

class CIconDownloaderPart : public CStartupObject {
  CDownload m_download;
};

}  // namespace

std::unique_ptr<CStartupObject> CreateIconDownloader() { return std::make_unique<CIconDownloaderPart>(); }
