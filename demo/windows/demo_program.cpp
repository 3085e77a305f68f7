// The demo medium's programs for Windows, one program under two names: "intro.exe" beside the
// launcher and each material's "pilihbahasa.exe". It records that it was started, and from where,
// in the file %TARSEL_DEMO_LOG% when that is set (the tours read it), and otherwise says so in a
// message box:
//   intro started from <current folder>
//   pilihbahasa <material> started from <its own folder>
#include <windows.h>

#include <string>

namespace {

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path;
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring NameOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::string Utf8(const std::wstring& wide) {
  const int size = static_cast<int>(wide.size());
  const int count =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), count, nullptr, nullptr);
  return text;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring self = ModulePath();
  std::wstring name = NameOf(self);
  if (const std::size_t dot = name.find_last_of(L'.'); dot != std::wstring::npos) name.resize(dot);
  for (wchar_t& c : name)
    c = static_cast<wchar_t>(towlower(c));

  std::wstring message, shown;
  if (name == L"intro") {
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    message = L"intro started from " + std::wstring(current);
    shown = L"Selamat datang di Tarsel";
  } else {
    const std::wstring folder = FolderOf(self);
    const std::wstring material = NameOf(folder);
    message = name + L" " + material + L" started from " + folder;
    shown = L"Pilih bahasa - " + material + L" (" + folder + L")";
  }

  wchar_t log[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"TARSEL_DEMO_LOG", log, MAX_PATH) > 0) {
    HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      const std::string line = Utf8(message) + "\n";
      DWORD written = 0;
      WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
      CloseHandle(file);
    }
    return 0;
  }
  MessageBoxW(nullptr, shown.c_str(), L"Tarsel", MB_OK | MB_ICONINFORMATION);
  return 0;
}
