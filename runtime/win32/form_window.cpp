#include "runtime/win32/form_window.h"

#include <algorithm>
#include <cstdint>

#include "runtime/win32/fonts.h"
#include "runtime/win32/gbk_text.h"
#include "runtime/win32/icon_images.h"

namespace tv::rt::win32 {
namespace {

constexpr wchar_t kClassName[] = L"TvMainWindow";
// No WS_CLIPCHILDREN: the group box paints only its frame, so the window
// must paint its face beneath it.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int kFirstControlId = 100;
constexpr COLORREF kDefaultColour = 0xFF000000;  // CLR_DEFAULT: the kind's own colour
// Far beyond any screen; keeps sizes from a damaged definition in range.
constexpr int64_t kMaxClientSide = 0x7FFF;

// The client area the units need: their extent to the right and down, plus
// the smallest distance any of them keeps from the left or top edge, so the
// layout has that margin on every side (for the main window: units reaching
// x 300 and y 311, a 3-pixel margin, 303 x 314).
SIZE ClientSizeForUnits(const form::WindowForm& form) {
  int64_t right = 0, bottom = 0, margin = kMaxClientSide;
  for (size_t i = 1; i < form.units.size(); ++i) {
    const form::Unit& unit = form.units[i];
    right = std::max(right, int64_t{unit.left} + unit.width);
    bottom = std::max(bottom, int64_t{unit.top} + unit.height);
    margin = std::min({margin, int64_t{unit.left}, int64_t{unit.top}});
  }
  margin = std::max<int64_t>(margin, 0);
  return {static_cast<LONG>(std::min(right + margin, kMaxClientSide)),
          static_cast<LONG>(std::min(bottom + margin, kMaxClientSide))};
}

}  // namespace

FormWindow::FormWindow(const form::WindowForm& form, Events* events)
    : form_(form), events_(events) {}

FormWindow::~FormWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
}

bool FormWindow::Create() {
  if (form_.units.empty() ||
      !RegisterClassOnce(kClassName, WndProc, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)))
    return false;
  const form::Unit& self = form_.units[0];
  guiFont_ = GuiFont();
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  hwnd_ = CreateWindowExW(0, kClassName, GbkToWide(self.caption).c_str(), kWindowStyle, self.left,
                          self.top, self.width, self.height, nullptr, nullptr, ThisModule(), this);
  if (!hwnd_) return false;
  FitFrameAroundUnits();
  bigIcon_ = IconFromPicture(self.picture, GetSystemMetrics(SM_CXICON));
  smallIcon_ = IconFromPicture(self.picture, GetSystemMetrics(SM_CXSMICON));
  if (bigIcon_) SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
  if (smallIcon_)
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));
  controls_.resize(form_.units.size() - 1);
  for (size_t i = 1; i < form_.units.size(); ++i) CreateUnit(i - 1, form_.units[i]);
  StackAsListed();
  return true;
}

void FormWindow::ShowAsDefined() {
  if (!hwnd_ || !(form_.units[0].flags & form::kFlagVisible)) return;
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
}

void FormWindow::SetVisible(bool visible) {
  if (!hwnd_) return;
  if (!visible) {
    ShowWindow(hwnd_, SW_HIDE);
    return;
  }
  ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(hwnd_);
}

void FormWindow::Minimize() {
  if (hwnd_) ShowWindow(hwnd_, SW_MINIMIZE);
}

bool FormWindow::Hidden() const { return hwnd_ && !IsWindowVisible(hwnd_); }

HWND FormWindow::UnitHandle(uint32_t unitId) const {
  if (unitId == form::kWindowAsUnitId) return hwnd_;
  for (const Control& control : controls_)
    if (control.unit && control.unit->id == unitId) return control.hwnd;
  return nullptr;
}

const form::Unit* FormWindow::UnitOf(HWND hwnd) const {
  if (!hwnd) return nullptr;
  if (hwnd == hwnd_) return &form_.units[0];
  for (const Control& control : controls_)
    if (control.hwnd == hwnd) return control.unit;
  return nullptr;
}

// The stored width and height are the outer size for the frame the window
// was laid out on (3-pixel borders and a 19-pixel caption bar: a 303 x 314
// client area inside 309 x 339). Frames differ: Windows 10 and 11, large
// caption fonts and accessibility settings draw thicker ones, which would
// cut units off. So the stored size is taken as the least outer size, and
// the window grows to what the current frame needs, for the window's own
// styles, around the client area the units need. Its position stays.
void FormWindow::FitFrameAroundUnits() {
  const form::Unit& self = form_.units[0];
  const SIZE client = ClientSizeForUnits(form_);
  RECT outer = {0, 0, client.cx, client.cy};
  if (!AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE)),
                          GetMenu(hwnd_) != nullptr,
                          static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_EXSTYLE))))
    return;
  const int width = std::max<int>(self.width, outer.right - outer.left);
  const int height = std::max<int>(self.height, outer.bottom - outer.top);
  SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- Units ------------------------------------------------------------------

void FormWindow::CreateUnit(size_t index, const form::Unit& unit) {
  Control& control = controls_[index];
  control.unit = &unit;
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  if (unit.flags & form::kFlagVisible) style |= WS_VISIBLE;
  if (unit.flags & form::kFlagTakesFocus) style |= WS_TABSTOP;
  const std::wstring caption = GbkToWide(unit.caption);
  switch (unit.kind) {
    case form::kKindEdit:
      style |= ES_AUTOHSCROLL | (unit.align == form::kAlignCenter ? ES_CENTER : ES_LEFT);
      control.hwnd = CreateControl(L"EDIT", L"", style, WS_EX_CLIENTEDGE, unit, index);
      control.font = unit.font.empty() ? GuiFont() : FontFromLogFont(unit.font);
      if (control.hwnd && unit.maxLength)
        SendMessageW(control.hwnd, EM_LIMITTEXT, unit.maxLength, 0);
      break;
    case form::kKindLabel:
      // Drawn by the window (DrawLabel): wrapped, and centred vertically.
      control.hwnd =
          CreateControl(L"STATIC", caption, style | SS_OWNERDRAW | SS_NOPREFIX, 0, unit, index);
      break;
    case form::kKindButton:
      control.hwnd = CreateControl(L"BUTTON", caption, style | BS_PUSHBUTTON, 0, unit, index);
      break;
    case form::kKindGroup:
      control.hwnd = CreateControl(L"BUTTON", caption, style | BS_GROUPBOX, 0, unit, index);
      break;
    case form::kKindPicture:
      control.picture = std::make_unique<PictureBox>(unit.picture);
      control.hwnd =
          control.picture->Create(hwnd_, style, unit.left, unit.top, unit.width, unit.height,
                                  kFirstControlId + static_cast<int>(index));
      break;
    default:
      break;  // the definition reader admits no other kind
  }
  if (!control.hwnd) return;
  HGDIOBJ font = control.font ? control.font.get() : guiFont_.get();
  SendMessageW(control.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

HWND FormWindow::CreateControl(const wchar_t* className, const std::wstring& text, DWORD style,
                               DWORD exStyle, const form::Unit& unit, size_t index) {
  return CreateWindowExW(exStyle, className, text.c_str(), style, unit.left, unit.top, unit.width,
                         unit.height, hwnd_,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + index)),
                         ThisModule(), nullptr);
}

// A label's caption, wrapped inside its box and centred vertically in it;
// horizontally as the definition says.
void FormWindow::DrawLabel(const DRAWITEMSTRUCT& item, const form::Unit& unit) {
  HDC dc = item.hDC;
  RECT box = item.rcItem;
  FillRect(dc, &box, Brush(LabelBackground(unit)));
  const int length = GetWindowTextLengthW(item.hwndItem);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(item.hwndItem, &text[0], length + 1)));
  const UINT format = DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL |
                      (unit.align == form::kAlignCenter ? DT_CENTER : DT_LEFT);
  HGDIOBJ oldFont = SelectObject(dc, guiFont_.get());
  SetTextColor(dc,
               unit.textColor == kDefaultColour ? GetSysColor(COLOR_WINDOWTEXT) : unit.textColor);
  SetBkMode(dc, TRANSPARENT);
  RECT measured = box;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, format | DT_CALCRECT);
  const int spare = (box.bottom - box.top) - (measured.bottom - measured.top);
  if (spare > 0) box.top += spare / 2;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, format);
  SelectObject(dc, oldFont);
}

COLORREF FormWindow::LabelBackground(const form::Unit& unit) const {
  return unit.backColor == kDefaultColour ? GetSysColor(COLOR_BTNFACE) : unit.backColor;
}

// Units are listed topmost first; stack them exactly so, whatever order
// Windows gave them at creation.
void FormWindow::StackAsListed() {
  HWND above = HWND_TOP;
  for (const Control& control : controls_) {
    if (!control.hwnd) continue;
    SetWindowPos(control.hwnd, above, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    above = control.hwnd;
  }
}

HBRUSH FormWindow::Brush(COLORREF colour) {
  UniqueGdiObject& brush = brushes_[colour];
  if (!brush) brush.reset(CreateSolidBrush(colour));
  return static_cast<HBRUSH>(brush.get());
}

// ---- Messages ---------------------------------------------------------------

LRESULT CALLBACK FormWindow::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<FormWindow*>(create->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  return self->HandleMessage(message, wParam, lParam);
}

LRESULT FormWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (taskbarCreated_ && message == taskbarCreated_) {
    events_->ShellStarted();
    return 0;
  }
  switch (message) {
    case WM_COMMAND:
      return OnCommand(wParam, lParam);
    case WM_CTLCOLOREDIT:
      return OnEditColour(wParam, lParam);
    case WM_DRAWITEM:
      return OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    case WM_HOTKEY:
      events_->HotkeyPressed(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
      return 0;
    case kTrayMessage:
      return OnTray(lParam);
    case WM_CLOSE:
      return OnClose();
    case WM_ENDSESSION:
      // Windows ends the process after this: save like a close would.
      if (wParam) RaiseClosingOnce();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      HWND hwnd = hwnd_;
      hwnd_ = nullptr;
      for (Control& control : controls_) control.hwnd = nullptr;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    default:
      return DefWindowProcW(hwnd_, message, wParam, lParam);
  }
}

LRESULT FormWindow::OnCommand(WPARAM wParam, LPARAM lParam) {
  const form::Unit* unit = UnitOf(reinterpret_cast<HWND>(lParam));
  if (unit && unit->kind == form::kKindButton && HIWORD(wParam) == BN_CLICKED)
    events_->UnitEvent(unit->id, kEventClick, nullptr, 0);
  return 0;
}

LRESULT FormWindow::OnEditColour(WPARAM wParam, LPARAM lParam) {
  const form::Unit* unit = UnitOf(reinterpret_cast<HWND>(lParam));
  if (!unit) return DefWindowProcW(hwnd_, WM_CTLCOLOREDIT, wParam, lParam);
  HDC dc = reinterpret_cast<HDC>(wParam);
  SetTextColor(dc,
               unit->textColor == kDefaultColour ? GetSysColor(COLOR_WINDOWTEXT) : unit->textColor);
  const COLORREF back =
      unit->backColor == kDefaultColour ? GetSysColor(COLOR_WINDOW) : unit->backColor;
  SetBkColor(dc, back);
  return reinterpret_cast<LRESULT>(Brush(back));
}

LRESULT FormWindow::OnDrawItem(const DRAWITEMSTRUCT& item) {
  const form::Unit* unit = UnitOf(item.hwndItem);
  if (!unit || unit->kind != form::kKindLabel) return FALSE;
  DrawLabel(item, *unit);
  return TRUE;
}

LRESULT FormWindow::OnTray(LPARAM lParam) {
  const UINT action = LOWORD(lParam);
  if (action == WM_LBUTTONUP || action == WM_LBUTTONDBLCLK) {
    const uint32_t value = kTrayShowAgain;
    events_->UnitEvent(form::kWindowAsUnitId, kEventTray, &value, 1);
  }
  return 0;
}

LRESULT FormWindow::OnClose() {
  RaiseClosingOnce();
  if (hwnd_) DestroyWindow(hwnd_);
  return 0;
}

void FormWindow::RaiseClosingOnce() {
  if (closing_) return;
  closing_ = true;
  events_->UnitEvent(form::kWindowAsUnitId, kEventClosing, nullptr, 0);
}

}  // namespace tv::rt::win32
