// The Windows front end's two windows over the launcher's core: the borderless menu with the
// background picture, the material buttons and the close button, and the progress strip that
// follows an unpacking. Sizes are the design's 96-dpi pixels scaled to the monitor's DPI.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "launcher.h"
#include "picture.h"

namespace tarsel::win32 {

class TMenuWindow {
 public:
  // `className` names the menu's window class: a second start finds the menu by it.
  TMenuWindow(TLauncher& core, HINSTANCE instance, std::wstring className);
  ~TMenuWindow();
  TMenuWindow(const TMenuWindow&) = delete;
  TMenuWindow& operator=(const TMenuWindow&) = delete;

  // Makes both windows, runs FormCreate, and shows the menu centred on the screen; false when
  // the system refused a window.
  bool Create();
  // The message loop until the program ends; its exit code.
  int Run();

 private:
  static LRESULT CALLBACK MenuProc(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK ProgressProc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT OnMenuMessage(UINT message, WPARAM w, LPARAM l);
  LRESULT OnProgressMessage(UINT message, WPARAM w, LPARAM l);

  int Scaled(int designPixels) const { return MulDiv(designPixels, dpi_, 96); }
  void LoadArtwork();
  void MakeFonts();
  // Sizes and places the children at the current DPI.
  void Layout();
  void PaintMenu(HDC dc);
  void DrawButton(const DRAWITEMSTRUCT& item);
  void DrawCloseButton(const DRAWITEMSTRUCT& item);
  // The picture's rectangle in the menu: the client width, the height by its proportions.
  RECT PictureRect() const;
  // Handles the keys the menu answers before the dialog manager sees them: Alt and a
  // material's number or marked letter. True when the message was used.
  bool TranslateMenuKey(const MSG& message);
  void SetBusy(bool busy);
  void PlaceProgress();
  void ShowMessage(TMessageKind kind, const std::string& text);
  // Lets the windows repaint and take input while an archive is unpacked.
  void ProcessMessages();
  void Click(int number);

  TLauncher& core_;
  HINSTANCE instance_;
  std::wstring className_;
  HWND menu_ = nullptr;
  HWND progress_ = nullptr;
  HWND progressLabel_ = nullptr;
  HWND progressBar_ = nullptr;
  HWND close_ = nullptr;
  std::vector<HWND> buttons_;  // the materials, in tab order
  std::vector<wchar_t> keys_;  // each material's marked letter (upper case), or 0
  UINT dpi_ = 96;
  HFONT buttonFont_ = nullptr;  // Verdana 13, bold
  HFONT labelFont_ = nullptr;   // Tahoma 13
  TPicture picture_;            // the background at the design size
  TPicture doubled_;            // the same at twice the size, for 150 % and more
  TPicture glyph_;              // the close button's glyph
  bool busy_ = false;
  HWND returnFocus_ = nullptr;  // the control that had the focus before an unpacking
  HWND lastFocus_ = nullptr;    // the control that had the focus when the menu was left
};

}  // namespace tarsel::win32
