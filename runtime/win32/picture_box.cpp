/*
 * Shows one icon centred in a child window. Create makes the icon first and passes the object
 * along as the creation parameter; WndProc stores that pointer in the window's user data at
 * WM_NCCREATE and from then on forwards messages to HandleMessage, which paints and, at
 * WM_NCDESTROY, drops the pointer.
 */
#include "runtime/win32/picture_box.h"

#include <algorithm>

#include "runtime/win32/icon_images.h"

namespace tv::rt::win32 {
namespace {

constexpr wchar_t kClassName[] = L"TvPictureBox";

}  // namespace

// Keeps only a reference, so the caller's bytes must still be there when Create reads them.
PictureBox::PictureBox(const std::vector<uint8_t>& ico) : ico_(ico) {}

HWND PictureBox::Create(HWND parent, DWORD style, int left, int top, int width, int height,
                        int id) {
  if (!RegisterClassOnce(kClassName, WndProc, nullptr)) return nullptr;
  // The shorter edge decides, so a 120 x 50 box gets a 50 px icon; the lower bound of 1 keeps the
  // unsigned cast below valid.
  iconSide_ = std::max(1, std::min(width, height));
  icon_ = IconFromPicture(ico_, static_cast<uint32_t>(iconSide_));
  return CreateWindowExW(0, kClassName, L"", style, left, top, width, height, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ThisModule(), this);
}

LRESULT CALLBACK PictureBox::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<PictureBox*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // No object is attached before WM_NCCREATE or after WM_NCDESTROY.
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  return self->HandleMessage(hwnd, message, wParam, lParam);
}

LRESULT PictureBox::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // Paint fills the whole box
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      return DefWindowProcW(hwnd, message, wParam, lParam);
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

void PictureBox::Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT box;
  GetClientRect(hwnd, &box);
  FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
  // Without a readable picture the box shows just the face colour.
  if (icon_) {
    const int x = (box.right - iconSide_) / 2;
    const int y = (box.bottom - iconSide_) / 2;
    DrawIconEx(dc, x, y, icon_.get(), iconSide_, iconSide_, 0, nullptr, DI_NORMAL);
  }
  EndPaint(hwnd, &ps);
}

}  // namespace tv::rt::win32
