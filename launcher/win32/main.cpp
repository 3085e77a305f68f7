// Tarsel for Windows: the course-material launcher's menu over the launcher core.
#include <windows.h>
// After <windows.h>, which they need.
#include <commctrl.h>
#include <objbase.h>

#include <string>

#include "launcher.h"
#include "menu_window.h"
#include "wide.h"

namespace {

using tarsel::win32::Utf8;
using tarsel::win32::Wide;

std::filesystem::path ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

std::string UserName() {
  wchar_t name[257] = {};
  DWORD size = static_cast<DWORD>(std::size(name));
  return GetUserNameW(name, &size) ? Utf8(name) : std::string();
}

// The user's interface language as a locale name the core reads ("id_ID" for Indonesian).
std::string SystemLanguage() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_INDONESIAN ? "id_ID" : "en_US";
}

// True when another menu of this medium runs: it is brought to the front. `name` is held as a
// mutex for as long as this process lives.
bool AnotherMenuRuns(const std::wstring& name) {
  CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
  if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  // The first start may still be making its window.
  for (int tries = 0; tries < 50; ++tries) {
    if (HWND other = FindWindowW(name.c_str(), nullptr)) {
      if (IsIconic(other)) ShowWindow(other, SW_RESTORE);
      SetForegroundWindow(other);
      return true;
    }
    Sleep(100);
  }
  return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  std::error_code error;
  std::filesystem::path current = std::filesystem::current_path(error);
  const tarsel::TMedium medium(ProgramFolder(), current);
  const std::wstring name = Wide(tarsel::InstanceName(
      medium.Folders().empty() ? std::filesystem::path() : medium.Folders().front(), UserName()));
  if (AnotherMenuRuns(name)) return 0;

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  tarsel::TLauncher core(tarsel::LoadPublisherSettings(medium.Find(tarsel::kSettingsFileName)),
                         medium, SystemLanguage());
  int status = 1;
  {
    tarsel::win32::TMenuWindow menu(core, instance, name);
    if (menu.Create()) status = menu.Run();
  }
  CoUninitialize();
  return status;
}
