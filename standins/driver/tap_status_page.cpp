/*
 * Creates the status page as a shared mapping of a memory file one StatusPage long and stamps its
 * version; the setters store into it with release order and do nothing until Create has mapped it.
 */
#include "tap_status_page.h"

#include <sys/mman.h>
#include <unistd.h>

namespace kestrixd {

TapStatusPage::~TapStatusPage() {
  if (fd_ >= 0) close(fd_);
  // Create may fail between opening the file and mapping it, so each half is undone only if
  // present.
  if (page_) munmap(page_, sizeof *page_);
}

bool TapStatusPage::Create() {
  fd_ = memfd_create("kestrix-tap-status", MFD_CLOEXEC);
  if (fd_ < 0 || ftruncate(fd_, sizeof(kestrixtap::StatusPage)) != 0) return false;
  void* page = mmap(nullptr, sizeof *page_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (page == MAP_FAILED) return false;
  page_ = static_cast<kestrixtap::StatusPage*>(page);
  page_->version = kestrixtap::kVersion;
  return true;
}

void TapStatusPage::SetClientOpen(bool open) {
  if (page_) __atomic_store_n(&page_->clientOpen, open ? 1u : 0u, __ATOMIC_RELEASE);
}

void TapStatusPage::SetGeneration(std::uint32_t generation) {
  if (page_) __atomic_store_n(&page_->generation, generation, __ATOMIC_RELEASE);
}

}  // namespace kestrixd
