// The system's message boxes and its open and save dialogs (comdlg32), for
// a program that has no window of its own to put them over.
#include "WinInternal.h"

#include <commdlg.h>

#include <vector>

namespace tavrin::os {

namespace {

// Shows the system's modal message box and file dialogs and turns their answers into a bool and a
// list of UTF-16 names. Text is copied unit by unit between char16_t and wchar_t, which are both
// 16 bits wide on Windows. Nothing is kept between calls.
std::wstring W(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
std::u16string U(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

} // namespace

bool ShowMessageBox(std::u16string_view title, std::u16string_view text, MessageBoxKind kind) {
  UINT type = MB_OK | MB_TASKMODAL | MB_SETFOREGROUND;
  if (kind == MessageBoxKind::kError) type |= MB_ICONERROR;
  // Assigned, not added: MB_OKCANCEL takes the place of MB_OK as the button set, so the shared
  // flags have to be named again.
  if (kind == MessageBoxKind::kQuestion) type = MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL | MB_SETFOREGROUND;
  // Cancel, and a box that could not be shown (result 0), both give false.
  return ::MessageBoxW(nullptr, W(text).c_str(), W(title).c_str(), type) == IDOK;
}

bool ShowFileDialog(const FileDialogRequest &request, std::vector<std::u16string> &files) {
  files.clear();
  // "Description|patterns|..." becomes "Description\0patterns\0...\0\0".
  std::wstring filter = W(request.Filter);
  for (wchar_t &c : filter)
    if (c == L'|') c = L'\0';
  filter.append(2, L'\0');
  // The dialog structure holds only pointers, so these copies are named locals that live until the
  // dialog has returned.
  const std::wstring title = W(request.Title);
  const std::wstring initialDir = W(request.InitialDir);
  const std::wstring defaultExt = W(request.DefaultExt);

  std::vector<wchar_t> buffer(request.MultiSelect ? 65536 : 4096, L'\0');
  const std::wstring preset = W(request.FileName);
  // The strict comparison leaves at least one zero after the preset name. A name that does not fit
  // is left out, and the dialog starts with an empty one.
  if (preset.size() < buffer.size()) std::copy(preset.begin(), preset.end(), buffer.begin());

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.lpstrFilter = request.Filter.empty() ? nullptr : filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
  dialog.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
  dialog.lpstrDefExt = defaultExt.empty() ? nullptr : defaultExt.c_str();
  dialog.Flags = OFN_EXPLORER;
  if (request.MultiSelect) dialog.Flags |= OFN_ALLOWMULTISELECT;
  if (request.PathMustExist) dialog.Flags |= OFN_PATHMUSTEXIST;
  if (request.FileMustExist) dialog.Flags |= OFN_FILEMUSTEXIST;
  if (!request.ShowReadOnly) dialog.Flags |= OFN_HIDEREADONLY;
  if (request.OverwritePrompt) dialog.Flags |= OFN_OVERWRITEPROMPT;
  if (request.EnableSizing) dialog.Flags |= OFN_ENABLESIZING;
  if (request.NoChangeDir) dialog.Flags |= OFN_NOCHANGEDIR;

  const BOOL chosen = request.Save ? ::GetSaveFileNameW(&dialog) : ::GetOpenFileNameW(&dialog);
  // Cancelling and failing look the same to the caller: false, with the list empty.
  if (!chosen) return false;
  // One file: its full name. Several: the folder, then each name, each
  // ended by a zero, the list by two.
  const wchar_t *at = buffer.data();
  const std::wstring first = at;
  at += first.size() + 1;
  // With several names allowed but one chosen, the second zero follows at once, so the first
  // string is already the full name.
  if (!request.MultiSelect || *at == L'\0') {
    files.push_back(U(first));
    return true;
  }
  // A root such as "C:\" already ends in a backslash. Otherwise "C:\a" and "b.txt" are joined as
  // "C:\a\b.txt".
  const std::wstring folder = first.empty() || first.back() == L'\\' ? first : first + L'\\';
  while (*at != L'\0') {
    const std::wstring name = at;
    files.push_back(U(folder + name));
    at += name.size() + 1;
  }
  return true;
}

} // namespace tavrin::os
