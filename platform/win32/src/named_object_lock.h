// The lock file that stands for a named kernel object across processes: one file per name in
// the user's private folder $PARVO_SYSROOT/objects/<uid>/ (mode 0700), held open by every
// process that has the name open. Open file description locks do the rest: each holder keeps a
// read lock on the file, and a new holder that can briefly take the write lock was the first.
// The system releases the locks with the last descriptor, so a crashed process leaves nothing
// behind.
#pragma once

#include <string>

namespace win32 {

class NamedObjectLock {
 public:
  NamedObjectLock() = default;
  NamedObjectLock(const NamedObjectLock&) = delete;
  NamedObjectLock& operator=(const NamedObjectLock&) = delete;
  ~NamedObjectLock();

  // False (errno set) when the folder or the file cannot be made or locked.
  bool Open(const std::u16string& name);
  // Whether another holder had the name open when Open ran.
  bool Existed() const { return existed_; }

  // The user's private folder of named objects under the current system root; empty when it
  // cannot be made safely (not ours, not private, not a folder).
  static std::string Folder();
  // The file name of an object name, without extension: letters, digits and "{}-_." stay,
  // every other byte of its UTF-8 form becomes "%XX", so names with separators ("Global\x")
  // stay one file.
  static std::string FileName(const std::u16string& name);

 private:
  int fd_ = -1;
  bool existed_ = false;
};

}  // namespace win32
