// The common file-open dialog. There is no desktop dialog of its own here: a chooser installed
// by the program (automation's, which waits for a driver's answer) answers it; without one, on a
// display, zenity's file selection does when it is installed; otherwise the dialog is cancelled.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "win32/types.h"

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpstrFilter;
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPWSTR lpstrFile;
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
using LPOPENFILENAMEW = OPENFILENAMEW*;

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_ENABLEHOOK 0x00000020
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000
#define OFN_ENABLESIZING 0x00800000

#define FNERR_BUFFERTOOSMALL 0x3003

// TRUE with the full path in lpstrFile (and the name in lpstrFileTitle when given); FALSE when
// cancelled, or when the path does not fit the buffer (CommDlgExtendedError then tells
// FNERR_BUFFERTOOSMALL). The record's size field is not checked: callers fill the size of the
// record as laid out for 32-bit Windows.
BOOL GetOpenFileNameW(LPOPENFILENAMEW record);
// 0 after a cancel or a success; the reason of the last failure otherwise.
DWORD CommDlgExtendedError();

namespace win32 {

// Answers the dialog in place of the desktop: true with the chosen path, false for a cancel.
using FileChooser = std::function<bool(const OPENFILENAMEW& record, std::u16string& path)>;
// Installs the chooser (an empty one removes it). Only the thread that shows dialogs uses it.
void SetFileChooser(FileChooser chooser);

// The record's filter as (description, pattern) pairs, read up to its double null.
std::vector<std::pair<std::u16string, std::u16string>> FilterPairs(const OPENFILENAMEW& record);

}  // namespace win32
