// A picture box: a child window of its own class that shows a unit's ICO
// picture scaled into its box with the picture's alpha over the window's
// face colour.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/win32/handles.h"

namespace tv::rt::win32 {

class PictureBox {
 public:
  explicit PictureBox(const std::vector<uint8_t>& ico);
  PictureBox(const PictureBox&) = delete;
  PictureBox& operator=(const PictureBox&) = delete;

  // Creates the child window; the PictureBox must outlive it.
  HWND Create(HWND parent, DWORD style, int left, int top, int width, int height, int id);

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Paint(HWND hwnd);

  const std::vector<uint8_t>& ico_;
  UniqueIcon icon_;  // made at the box's size when the window is created
  int iconSide_ = 0;
};

}  // namespace tv::rt::win32
