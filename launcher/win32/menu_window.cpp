/*
 * Builds and runs the Win32 menu for the launcher core: a borderless popup with the picture,
 * owner-drawn material buttons and a close button, plus a progress strip owned by the menu. The
 * constructor hands the core callbacks for messages, busy state, progress and quitting, and gives
 * both unpackers ProcessMessages so that an unpacking keeps pumping this window's messages. Create
 * must run before Run: it registers the classes, builds the controls at design size, lets Layout
 * scale them by the window's DPI, calls the core's FormCreate and shows the menu. Buttons, Alt
 * keys, Return and Escape reach the core through Click and Close, and SetBusy greys the materials
 * while the strip is shown.
 */
#include "menu_window.h"

#include <commctrl.h>

#include <algorithm>
#include <cwctype>

#include "resource.h"
#include "wide.h"

namespace tarsel::win32 {

namespace {

// Control identifiers: the materials are kFirstMaterial + 0..5. IDOK and IDCANCEL (1 and 2) come
// from the dialog manager for Return and Escape.
constexpr int kFirstMaterial = 101;
// WM_DRAWITEM and WM_COMMAND tell the close button from the materials by this identifier.
constexpr int kCloseId = 110;

// The design: the menu's client area, the close button, the progress strip and its offset from
// the menu.
constexpr SIZE kMenuSize{583, 210};
// Design units: a 28x29 box in the top-right corner whose right edge is 581 of the 583-wide
// client. Layout passes bottom as the height, which works because top is 0.
constexpr RECT kCloseRect{553, 0, 553 + 28, 29};
constexpr SIZE kProgressSize{374, 48};
// Added to the menu's top-left window corner after both are scaled; PlaceProgress then keeps the
// strip on the work area.
constexpr POINT kProgressOffset{113, 118};
// Left edge of the rule and subtitle on the plain picture; the title box starts 3 units further
// left.
constexpr int kTitleLeft = 128;

// A function of user32 that older systems lack.
template <typename T>
T User32(const char* name) {
  // Null when the running user32 has no such export. The cast through void* turns the FARPROC into
  // the requested pointer type.
  return reinterpret_cast<T>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

UINT DpiOf(HWND window) {
  using TGetDpiForWindow = UINT(WINAPI*)(HWND);
  // Looked up once per process. GetDpiForWindow gives the DPI of the window's own monitor, which
  // can differ from the primary screen's.
  static const auto getDpiForWindow = User32<TGetDpiForWindow>("GetDpiForWindow");
  if (getDpiForWindow != nullptr && window != nullptr) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi != 0) return dpi;
  }
  // Fallback: the screen's horizontal logical DPI, or 96 (100%) if even that reports nothing.
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The nearest monitor's work area, which excludes the taskbar; used to keep the strip and message
// boxes in sight.
RECT WorkAreaOf(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcWork;
}

// The nearest monitor's whole rectangle. Only the first centring of the menu uses it.
RECT ScreenOf(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcMonitor;
}

// `at` moved so that a box of `size` lies inside `area` (its top-left corner wins).
POINT Clamped(POINT at, SIZE size, const RECT& area) {
  // min before max, so the left or top edge wins on a small area. Area 0..1000, 374 wide: x 800
  // gives min(800, 626) = 626; a 1200-wide box gives min(800, -200) = -200, then max(0, -200) = 0.
  at.x = std::max(area.left, std::min(at.x, area.right - size.cx));
  at.y = std::max(area.top, std::min(at.y, area.bottom - size.cy));
  return at;
}

// The owner of the next message box, which the hook centres on it. One box at a time: they are
// modal and shown from the window's own thread.
thread_local HWND messageOwner = nullptr;
thread_local HHOOK messageHook = nullptr;

// CBT hook for the next message box. HCBT_ACTIVATE arrives just before the box first activates, so
// it can be moved before it is seen. It is centred on the owner's frame and clamped to the owner's
// work area.
LRESULT CALLBACK CentreOnOwner(int code, WPARAM w, LPARAM l) {
  if (code == HCBT_ACTIVATE && messageOwner != nullptr) {
    const auto box = reinterpret_cast<HWND>(w);
    RECT owner, own;
    GetWindowRect(messageOwner, &owner);
    GetWindowRect(box, &own);
    const SIZE size{own.right - own.left, own.bottom - own.top};
    const POINT centred{(owner.left + owner.right - size.cx) / 2,
                        (owner.top + owner.bottom - size.cy) / 2};
    const POINT at = Clamped(centred, size, WorkAreaOf(messageOwner));
    SetWindowPos(box, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Unhooking at the first activation limits the hook to this one box; ShowMessage then finds
    // messageHook null and skips its own unhook.
    messageOwner = nullptr;
    const HHOOK hook = messageHook;
    messageHook = nullptr;
    UnhookWindowsHookEx(hook);
    return 0;
  }
  // Other CBT events pass on untouched.
  return CallNextHookEx(messageHook, code, w, l);
}

// The letter after a single "&" in a caption, upper case; 0 when there is none.
wchar_t MarkedLetter(const std::wstring& caption) {
  // Stops one short of the end, so a trailing "&" marks nothing. "&&" is a literal ampersand and
  // is skipped as a pair. "&maps" gives 'M'; "A && B" gives 0.
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != L'&') continue;
    if (caption[i + 1] == L'&') {
      ++i;
      continue;
    }
    return static_cast<wchar_t>(std::towupper(caption[i + 1]));
  }
  return 0;
}

}  // namespace

// Only wires callbacks. No window exists until Create, so the lambdas capture this and use the
// handles Create fills in later.
TMenuWindow::TMenuWindow(TLauncher& core, HINSTANCE instance, std::wstring className)
    : core_(core), instance_(instance), className_(std::move(className)) {
  core_.ShowMessage = [this](TMessageKind kind, const std::string& text) {
    ShowMessage(kind, text);
  };
  core_.OnBusy = [this](bool busy) { SetBusy(busy); };
  core_.OnProgressPosition = [this](int position) {
    SendMessageW(progressBar_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    UpdateWindow(progressBar_);
  };
  // Destroying the menu leads to WM_DESTROY, which posts the quit message that ends Run.
  core_.Quit = [this] { DestroyWindow(menu_); };
  // Both unpackers get the pump, whichever one the core runs, so the menu keeps painting and
  // answering while an archive unpacks.
  for (quern::TUnpacker* unpacker : {static_cast<quern::TUnpacker*>(&core_.UnBh1),
                                     static_cast<quern::TUnpacker*>(&core_.UnLha1)})
    unpacker->SetProcessMessages([this] { ProcessMessages(); });
}

// Only the fonts are freed here; the windows belong to the system's window lifetime.
TMenuWindow::~TMenuWindow() {
  if (buttonFont_ != nullptr) DeleteObject(buttonFont_);
  if (labelFont_ != nullptr) DeleteObject(labelFont_);
}

// Order of choice: the publisher's picture file; then, if that gave nothing and a title or
// subtitle is set, the plain built-in picture for lettering; otherwise the default built-in
// picture. Only the built-in pictures have a double-size version.
void TMenuWindow::LoadArtwork() {
  const TPublisherSettings& settings = core_.Settings();
  if (!settings.Picture.empty()) picture_ = TPicture::FromFile(settings.Picture);
  const bool titled = !settings.Title.empty() || !settings.Subtitle.empty();
  if (picture_.Empty() && titled) {
    picture_ = TPicture::FromResource(kPlainPicture);
    doubled_ = TPicture::FromResource(kPlainPicture2x);
  }
  if (picture_.Empty()) {
    picture_ = TPicture::FromResource(kPicture);
    doubled_ = TPicture::FromResource(kPicture2x);
  }
  glyph_ = TPicture::FromResource(kCloseGlyph);
}

// Runs again on each DPI change, so the previous fonts are freed first. The negative height asks
// for a character height, not a cell height.
void TMenuWindow::MakeFonts() {
  if (buttonFont_ != nullptr) DeleteObject(buttonFont_);
  if (labelFont_ != nullptr) DeleteObject(labelFont_);
  buttonFont_ = CreateFontW(-Scaled(13), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                            DEFAULT_PITCH, L"Verdana");
  labelFont_ = CreateFontW(-Scaled(13), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                           DEFAULT_PITCH, L"Tahoma");
}

bool TMenuWindow::Create() {
  WNDCLASSEXW menuClass{};
  menuClass.cbSize = sizeof menuClass;
  menuClass.lpfnWndProc = MenuProc;
  menuClass.hInstance = instance_;
  menuClass.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(kIcon));
  menuClass.hIconSm = menuClass.hIcon;
  menuClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  menuClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  menuClass.lpszClassName = className_.c_str();
  WNDCLASSEXW progressClass = menuClass;
  progressClass.lpfnWndProc = ProgressProc;
  progressClass.hIcon = progressClass.hIconSm = nullptr;
  const std::wstring progressName = className_ + L"-progress";
  progressClass.lpszClassName = progressName.c_str();
  // Registration fails if a class of that name already exists in this process, and Create then
  // returns false before making any window.
  if (RegisterClassExW(&menuClass) == 0 || RegisterClassExW(&progressClass) == 0) return false;

  LoadArtwork();
  const std::string& title = core_.Settings().Title;
  const std::wstring caption = Wide(title.empty() ? core_.Say(TText::AppName) : title);
  // Made at design size, because the DPI is unknown until the window exists. The class name is the
  // single-instance name that a second start looks for with FindWindowW. `this` travels in
  // lpCreateParams to MenuProc.
  menu_ = CreateWindowExW(WS_EX_APPWINDOW, className_.c_str(), caption.c_str(),
                          WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0,
                          kMenuSize.cx, kMenuSize.cy, nullptr, nullptr, instance_, this);
  if (menu_ == nullptr) return false;
  // Read only once the window exists, since DpiOf asks about this window's monitor.
  dpi_ = DpiOf(menu_);
  MakeFonts();

  // The materials, then the close button: the tab order.
  for (int n = 1; n <= core_.MaterialCount(); ++n) {
    const std::wstring text = Wide(core_.Caption(n));
    // Made 1x1 and placed by Layout. Material n gets identifier kFirstMaterial + n - 1, so
    // WM_COMMAND maps it back to n.
    HWND button = CreateWindowExW(
        0, WC_BUTTONW, text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, 0, 1, 1,
        menu_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstMaterial + n - 1)), instance_,
        nullptr);
    buttons_.push_back(button);
    // keys_ runs parallel to buttons_; 0 means the caption has no marked letter.
    keys_.push_back(MarkedLetter(text));
  }
  const std::wstring closeText = Wide(core_.Say(TText::Close));
  close_ = CreateWindowExW(
      0, WC_BUTTONW, closeText.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, 0, 1,
      1, menu_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCloseId)), instance_, nullptr);

  // The progress strip: a tool window owned by the menu, above it and off the taskbar.
  const std::wstring progressTitle = Wide(core_.Say(TText::ProgressName));
  // The menu passed as parent makes it the owner of this popup. That keeps the strip above the
  // menu and hides it when the menu is minimised. It stays hidden until SetBusy shows it.
  progress_ = CreateWindowExW(WS_EX_TOOLWINDOW, progressName.c_str(), progressTitle.c_str(),
                              WS_POPUP | WS_CLIPCHILDREN, 0, 0, kProgressSize.cx, kProgressSize.cy,
                              menu_, nullptr, instance_, this);
  if (progress_ == nullptr) return false;
  const std::wstring loading = Wide(core_.Say(TText::Loading));
  progressLabel_ = CreateWindowExW(0, WC_STATICW, loading.c_str(), WS_CHILD | WS_VISIBLE, 0, 0, 1,
                                   1, progress_, nullptr, instance_, nullptr);
  const std::wstring barName = Wide(core_.Say(TText::ProgressBarName));
  progressBar_ =
      CreateWindowExW(0, PROGRESS_CLASSW, barName.c_str(), WS_CHILD | WS_VISIBLE | PBS_SMOOTH, 0, 0,
                      1, 1, progress_, nullptr, instance_, nullptr);
  // A 0..100 range, so the core's progress positions are read as percentages.
  SendMessageW(progressBar_, PBM_SETRANGE32, 0, 100);
  SendMessageW(progressBar_, PBM_SETPOS, 0, 0);

  // Layout runs before the frame is measured below, so the centring uses the scaled size.
  Layout();
  core_.FormCreate();

  // Centred on the screen; on one too small for it, its top-left corner stays in sight.
  RECT frame;
  GetWindowRect(menu_, &frame);
  const SIZE size{frame.right - frame.left, frame.bottom - frame.top};
  const RECT screen = ScreenOf(menu_);
  const RECT work = WorkAreaOf(menu_);
  // Centred on the monitor. A 1920-wide screen and a 583-wide frame give x = (0 + 1920 - 583) / 2
  // = 668. Only left and top are kept inside the work area, so an oversized menu shows its corner.
  POINT at{(screen.left + screen.right - size.cx) / 2, (screen.top + screen.bottom - size.cy) / 2};
  at.x = std::max(at.x, work.left);
  at.y = std::max(at.y, work.top);
  SetWindowPos(menu_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(menu_, SW_SHOWNORMAL);
  SetForegroundWindow(menu_);
  // The first material, or the close button when there are no materials.
  SetFocus(buttons_.empty() ? close_ : buttons_.front());
  return true;
}

void TMenuWindow::Layout() {
  // Every size here is a design size through Scaled. Layout is called again on a DPI change to
  // resize everything.
  SetWindowPos(menu_, nullptr, 0, 0, Scaled(kMenuSize.cx), Scaled(kMenuSize.cy),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const int count = static_cast<int>(buttons_.size());
  for (int i = 0; i < count; ++i) {
    // Each button's design rectangle depends on its index and on how many buttons there are.
    const TDesignRect at = MaterialButtonRect(i, count);
    SetWindowPos(buttons_[static_cast<std::size_t>(i)], nullptr, Scaled(at.left), Scaled(at.top),
                 Scaled(at.width), Scaled(at.height), SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(buttons_[static_cast<std::size_t>(i)], WM_SETFONT,
                 reinterpret_cast<WPARAM>(buttonFont_), FALSE);
  }
  SetWindowPos(close_, nullptr, Scaled(kCloseRect.left), Scaled(kCloseRect.top),
               Scaled(kCloseRect.right - kCloseRect.left), Scaled(kCloseRect.bottom),
               SWP_NOZORDER | SWP_NOACTIVATE);

  SetWindowPos(progress_, nullptr, 0, 0, Scaled(kProgressSize.cx), Scaled(kProgressSize.cy),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(progressLabel_, nullptr, Scaled(8), Scaled(8), Scaled(kProgressSize.cx - 16),
               Scaled(16), SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(progressLabel_, WM_SETFONT, reinterpret_cast<WPARAM>(labelFont_), FALSE);
  // The bar sits 2 units in from each side of the 374-unit strip, below the 16-high label that
  // starts at 8.
  SetWindowPos(progressBar_, nullptr, Scaled(2), Scaled(29), Scaled(370), Scaled(17),
               SWP_NOZORDER | SWP_NOACTIVATE);
  // Background erase is turned off in WM_ERASEBKGND, but WM_PAINT repaints the whole client
  // anyway.
  InvalidateRect(menu_, nullptr, TRUE);
}

// With a 400x100 picture in a 583x210 client, fitted = 583 * 100 / 400 = 145, which fits, so the
// result is 583x145. A taller picture is fitted to the height instead.
RECT TMenuWindow::PictureRect() const {
  RECT client;
  GetClientRect(menu_, &client);
  const int width = client.right;
  const int height = client.bottom;
  // Checked before the divisions below use the picture's size.
  if (picture_.Empty()) return {0, 0, 0, 0};
  // Stretched with its proportions kept, from the top-left corner: 583 wide gives 209 high.
  const int fitted = width * picture_.Height() / picture_.Width();
  if (fitted <= height) return {0, 0, width, fitted};
  return {0, 0, height * picture_.Width() / picture_.Height(), height};
}

void TMenuWindow::PaintMenu(HDC dc) {
  RECT client;
  GetClientRect(menu_, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  const RECT target = PictureRect();
  // At 144 DPI (150%) and up, the double-size picture is drawn into the same rectangle when one
  // exists.
  const bool sharp = dpi_ >= 144 && !doubled_.Empty();
  DrawPicture(dc, sharp ? doubled_ : picture_, target);

  // The publisher's own lettering on the plain picture.
  const TPublisherSettings& settings = core_.Settings();
  // Lettering only goes with the plain picture: no publisher file, and a title or subtitle to
  // show.
  if (!settings.Picture.empty() || (settings.Title.empty() && settings.Subtitle.empty())) return;
  SetBkMode(dc, TRANSPARENT);
  if (!settings.Title.empty()) {
    // Made and freed on each paint, at 46 design units high.
    HFONT font = CreateFontW(-Scaled(46), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                             DEFAULT_PITCH, L"Georgia");
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, RGB(0x2c, 0x45, 0x55));
    // A band from 24 to 84 units with the text on its bottom. The ellipsis cuts a title that is
    // too long at the client's right edge.
    RECT line{Scaled(kTitleLeft - 3), Scaled(24), client.right, Scaled(84)};
    const std::wstring text = Wide(settings.Title);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &line,
              DT_LEFT | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, old);
    DeleteObject(font);
  }
  // A 30x2 accent rule under the title, drawn even when only a subtitle is set.
  RECT rule{Scaled(kTitleLeft), Scaled(90), Scaled(kTitleLeft + 30), Scaled(92)};
  HBRUSH ruleBrush = CreateSolidBrush(RGB(0xc4, 0x8f, 0x5a));
  FillRect(dc, &rule, ruleBrush);
  DeleteObject(ruleBrush);
  if (!settings.Subtitle.empty()) {
    SelectObject(dc, labelFont_);
    SetTextColor(dc, RGB(0x5a, 0x70, 0x7d));
    RECT line{Scaled(kTitleLeft), Scaled(98), client.right, Scaled(116)};
    const std::wstring text = Wide(settings.Subtitle);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &line,
              DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
}

// Owner-drawn push buttons. Without DT_NOPREFIX, the "&" letter that MarkedLetter reads is shown
// underlined.
void TMenuWindow::DrawButton(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  const bool pushed = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
  wchar_t text[128] = {};
  // Reads at most 127 characters of the caption.
  GetWindowTextW(item.hwndItem, text, static_cast<int>(std::size(text)));
  HGDIOBJ old = SelectObject(dc, buttonFont_);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  RECT textRect = r;
  if (pushed) OffsetRect(&textRect, 1, 1);
  // ODS_NOACCEL hides the underline until the keyboard is used, as the system does for ordinary
  // buttons.
  const UINT prefix = (item.itemState & ODS_NOACCEL) != 0 ? DT_HIDEPREFIX : 0;
  DrawTextW(dc, text, -1, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | prefix);
  SelectObject(dc, old);
  if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
    InflateRect(&r, -Scaled(4), -Scaled(4));
    DrawFocusRect(dc, &r);
  }
}

// The close button shows the menu's picture behind its glyph. It draws the part of the picture
// that lies under its own rectangle, then the glyph with one colour keyed out.
void TMenuWindow::DrawCloseButton(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  const RECT r = item.rcItem;
  // What lies beneath first: the button is transparent around its glyph.
  RECT inMenu = r;
  // The button's rectangle in menu client coordinates, the space PictureRect works in.
  MapWindowPoints(item.hwndItem, menu_, reinterpret_cast<POINT*>(&inMenu), 2);
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  const RECT picture = PictureRect();
  const bool sharp = dpi_ >= 144 && !doubled_.Empty();
  const TPicture& source = sharp ? doubled_ : picture_;
  if (!source.Empty()) {
    SaveDC(dc);
    // Moving the origin lets the picture be drawn in menu coordinates. The clip limits drawing to
    // the part under the button.
    SetViewportOrgEx(dc, -inMenu.left, -inMenu.top, nullptr);
    IntersectClipRect(dc, inMenu.left, inMenu.top, inMenu.right, inMenu.bottom);
    DrawPicture(dc, source, picture);
    RestoreDC(dc, -1);
  }
  if (!glyph_.Empty()) {
    // The glyph's bottom-left pixel is its transparent colour.
    const std::uint32_t key = glyph_.Pixel(0, glyph_.Height() - 1);
    HDC glyphDc = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(glyphDc, glyph_.Bitmap());
    const int shift = (item.itemState & ODS_SELECTED) != 0 ? Scaled(1) : 0;
    // Stretched from the glyph's own pixel size to its scaled size; a pressed button shifts the
    // glyph one scaled pixel.
    TransparentBlt(dc, shift, shift, Scaled(glyph_.Width()), Scaled(glyph_.Height()), glyphDc, 0, 0,
                   glyph_.Width(), glyph_.Height(),
                   RGB((key >> 16) & 0xff, (key >> 8) & 0xff, key & 0xff));
    SelectObject(glyphDc, old);
    DeleteDC(glyphDc);
  }
  if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
    RECT focus = r;
    InflateRect(&focus, -Scaled(1), -Scaled(1));
    DrawFocusRect(dc, &focus);
  }
}

// Material numbers are 1-based. Clicks are dropped while an unpacking runs and when the number has
// no button.
void TMenuWindow::Click(int number) {
  if (busy_ || number < 1 || number > static_cast<int>(buttons_.size())) return;
  core_.LoadNumber(number);
}

bool TMenuWindow::TranslateMenuKey(const MSG& message) {
  // WM_SYSCHAR is Alt with a character. Only the menu and its direct children are handled, so the
  // strip's windows never start a material.
  if (message.message != WM_SYSCHAR) return false;
  if (message.hwnd != menu_ && GetParent(message.hwnd) != menu_) return false;
  const auto key = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(message.wParam)));
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    // A caption without a marked letter answers to Alt and its number.
    const wchar_t own = keys_[i] != 0 ? keys_[i] : static_cast<wchar_t>(L'1' + i);
    if (key == own) {
      Click(static_cast<int>(i) + 1);
      return true;
    }
  }
  return false;
}

// The core's OnBusy. The strip is placed and reset before it is shown, so it never appears at a
// stale spot or with an old value.
void TMenuWindow::SetBusy(bool busy) {
  busy_ = busy;
  if (busy) {
    // Saved only on the way in; it is given back when busy turns off, if that control still
    // exists.
    returnFocus_ = GetFocus();
    PlaceProgress();
    SendMessageW(progressBar_, PBM_SETPOS, 0, 0);
    ShowWindow(progress_, SW_SHOWNOACTIVATE);
    UpdateWindow(progress_);
    SetFocus(close_);  // the close button stays live to cancel
  } else {
    ShowWindow(progress_, SW_HIDE);
  }
  // The materials show that they wait.
  for (HWND button : buttons_)
    EnableWindow(button, busy ? FALSE : TRUE);
  // Set now because the cursor otherwise only changes at the next WM_SETCURSOR, which also reads
  // busy_.
  SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
  if (!busy && returnFocus_ != nullptr && IsWindow(returnFocus_)) SetFocus(returnFocus_);
}

// Menu at (800, 50) at 96 DPI on a work area 1000 wide: x = 913 is clamped to 1000 - 374 = 626 and
// y = 168.
void TMenuWindow::PlaceProgress() {
  RECT menu;
  GetWindowRect(menu_, &menu);
  const SIZE size{Scaled(kProgressSize.cx), Scaled(kProgressSize.cy)};
  const POINT at =
      Clamped({menu.left + Scaled(kProgressOffset.x), menu.top + Scaled(kProgressOffset.y)}, size,
              WorkAreaOf(menu_));
  SetWindowPos(progress_, HWND_TOP, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

// The hook is installed just before MessageBoxW, which runs its own modal loop until the box is
// dismissed.
void TMenuWindow::ShowMessage(TMessageKind kind, const std::string& text) {
  const std::wstring wide = Wide(text);
  const std::wstring title = Wide(core_.Say(TText::AppName));
  messageOwner = menu_;
  messageHook = SetWindowsHookExW(WH_CBT, CentreOnOwner, nullptr, GetCurrentThreadId());
  MessageBoxW(menu_, wide.c_str(), title.c_str(),
              MB_OK | (kind == TMessageKind::Information ? MB_ICONINFORMATION : MB_ICONWARNING));
  // Removed here only if the box never activated; otherwise CentreOnOwner has already removed it.
  if (messageHook != nullptr) UnhookWindowsHookEx(messageHook);
  messageHook = nullptr;
  messageOwner = nullptr;
}

// Drains the queue without waiting. The unpackers call it while they work, so painting, Alt keys
// and the close button stay live during an unpacking.
void TMenuWindow::ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // The loop outside the unpacking ends the program.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    // The same filtering as Run, so Tab, Return, Escape and Alt keys behave the same during an
    // unpacking.
    if (TranslateMenuKey(message) || IsDialogMessageW(menu_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Ends on WM_QUIT, or if GetMessageW fails (-1). IsDialogMessageW gives Tab movement and turns
// Return and Escape into IDOK and IDCANCEL.
int TMenuWindow::Run() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (TranslateMenuKey(message)) continue;
    if (menu_ != nullptr && IsWindow(menu_) && IsDialogMessageW(menu_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The WM_QUIT code: 0 from WM_DESTROY. main returns it as the process status.
  return static_cast<int>(message.wParam);
}

LRESULT CALLBACK TMenuWindow::MenuProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TMenuWindow*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    // Set here so that messages sent while CreateWindowExW is still running already find menu_.
    self->menu_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TMenuWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages that arrive before WM_NCCREATE have no object yet.
  if (self == nullptr) return DefWindowProcW(window, message, w, l);
  return self->OnMenuMessage(message, w, l);
}

LRESULT CALLBACK TMenuWindow::ProgressProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE)
    SetWindowLongPtrW(
        window, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
  auto* self = reinterpret_cast<TMenuWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, w, l);
  // The same early setting for the strip, whose handle CreateWindowExW has not returned yet.
  if (self->progress_ == nullptr) self->progress_ = window;
  return self->OnProgressMessage(message, w, l);
}

LRESULT TMenuWindow::OnMenuMessage(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(menu_, &paint);
      PaintMenu(dc);
      EndPaint(menu_, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(l);
      if (item.CtlID == kCloseId)
        DrawCloseButton(item);
      else
        DrawButton(item);
      return TRUE;
    }
    case WM_NCHITTEST: {
      // The borderless menu moves when its picture is dragged.
      const LRESULT hit = DefWindowProcW(menu_, message, w, l);
      // HTCAPTION on the client area makes the system drag the window. The buttons get their own
      // hit tests and still click.
      return hit == HTCLIENT ? HTCAPTION : hit;
    }
    case WM_SETCURSOR: {
      const auto over = reinterpret_cast<HWND>(w);
      // w is the window under the cursor. A child with a client hit shows the hand; busy_
      // overrides both with the wait cursor.
      const bool onButton = over != menu_ && LOWORD(l) == HTCLIENT;
      SetCursor(LoadCursorW(nullptr, busy_ ? IDC_WAIT : onButton ? IDC_HAND : IDC_ARROW));
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(w);
      // IDCANCEL comes from Escape through IsDialogMessageW. Both it and the close button leave
      // closing to the core.
      if (id == IDCANCEL || id == kCloseId) {
        core_.Close();
      } else if (id == IDOK) {
        // Return presses the focused button, as Space does.
        HWND focus = GetFocus();
        // BM_CLICK makes the button send its own WM_COMMAND, so a material started by Return goes
        // through Click as well.
        if (focus != nullptr && GetParent(focus) == menu_ && IsWindowEnabled(focus))
          SendMessageW(focus, BM_CLICK, 0, 0);
      } else if (id >= kFirstMaterial && id < kFirstMaterial + static_cast<int>(buttons_.size())) {
        Click(id - kFirstMaterial + 1);
      }
      return 0;
    }
    case WM_ACTIVATE:
      // As a dialog does: the focused control is kept while another window is active and gets
      // the focus back after, so that a message box returns the keyboard where it was.
      if (LOWORD(w) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(menu_, focus)) lastFocus_ = focus;
      } else {
        // When the saved control is gone or disabled, focus goes to the first material, or to the
        // close button when there is none or an unpacking runs.
        HWND focus = lastFocus_ != nullptr && IsWindow(lastFocus_) && IsWindowEnabled(lastFocus_)
                         ? lastFocus_
                         : (buttons_.empty() || busy_ ? close_ : buttons_.front());
        SetFocus(focus);
      }
      return 0;
    case WM_CLOSE:
      core_.Close();
      return 0;
    case WM_DPICHANGED: {
      // HIWORD is the new vertical DPI, the same as the horizontal for windows.
      dpi_ = HIWORD(w);
      MakeFonts();
      const auto* suggested = reinterpret_cast<const RECT*>(l);
      // Only the suggested position is taken; Layout sets the size again from the design size at
      // the new DPI.
      SetWindowPos(menu_, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      Layout();
      return 0;
    }
    case WM_DESTROY:
      // Zero becomes the exit code through Run.
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(menu_, message, w, l);
  }
}

LRESULT TMenuWindow::OnProgressMessage(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(progress_, &paint);
      RECT r;
      GetClientRect(progress_, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      // A raised outer and a lowered inner bevel, a pixel each.
      DrawEdge(dc, &r, BDR_RAISEDOUTER | BDR_SUNKENINNER, BF_RECT);
      EndPaint(progress_, &paint);
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      auto dc = reinterpret_cast<HDC>(w);
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_MOUSEACTIVATE:
      // Clicking the strip never takes activation from the menu, so the close button keeps the
      // keyboard during an unpacking.
      return MA_NOACTIVATE;
    default:
      return DefWindowProcW(progress_, message, w, l);
  }
}

}  // namespace tarsel::win32
