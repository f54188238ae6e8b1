// The program's window, made from the window definition: one top-level
// window of its own class, placed at the stored position, and a real control
// for each unit (EDIT, STATIC, BUTTON, a group box, a picture box) at its
// stored place in the client area. Units are stacked as listed, topmost
// first. The stored width and height are the least outer size: the window
// grows beyond it when the system's frame leaves too small a client area for
// the units (see FitFrameAroundUnits).
//
// The window reports what the user does through Events: a button click is
// the button's event 0, closing is window event 2 (raised while the units
// still exist, then the window is destroyed and the message loop told to
// end), a click on the notification-area icon is window event 9 with 2, and a
// hotkey press is handed on with its id, as is a shell's TaskbarCreated.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/win32/handles.h"
#include "runtime/win32/picture_box.h"
#include "window/form.h"

namespace tv::rt::win32 {

class FormWindow {
 public:
  class Events {
   public:
    virtual void UnitEvent(uint32_t unitId, uint32_t event, const uint32_t* args,
                           uint32_t count) = 0;
    virtual void HotkeyPressed(uint32_t id, uint32_t keys) = 0;
    // A shell has started and announced itself: it holds no icon of ours.
    virtual void ShellStarted() = 0;

   protected:
    ~Events() = default;
  };

  // The notification-area icon reports to the window with this message.
  static constexpr UINT kTrayMessage = WM_APP + 1;
  // Window event numbers and the value event 9 carries for "show again".
  static constexpr uint32_t kEventClosing = 2;
  static constexpr uint32_t kEventTray = 9;
  static constexpr uint32_t kTrayShowAgain = 2;
  static constexpr uint32_t kEventClick = 0;

  FormWindow(const form::WindowForm& form, Events* events);
  ~FormWindow();
  FormWindow(const FormWindow&) = delete;
  FormWindow& operator=(const FormWindow&) = delete;

  // Creates the window and its units, still hidden. False when Windows
  // refuses the window itself.
  bool Create();
  // Shows the window if its definition says so.
  void ShowAsDefined();
  // Shows (and brings to the front) or hides the window.
  void SetVisible(bool visible);
  // Minimizes the window, shown: it keeps its taskbar button.
  void Minimize();
  bool Hidden() const;

  HWND hwnd() const { return hwnd_; }
  // The window for form::kWindowAsUnitId, a unit's control, or nullptr.
  HWND UnitHandle(uint32_t unitId) const;
  // The unit whose window this is (the window entry for the window itself).
  const form::Unit* UnitOf(HWND hwnd) const;
  HICON SmallIcon() const { return smallIcon_.get(); }

 private:
  struct Control {
    const form::Unit* unit = nullptr;
    HWND hwnd = nullptr;
    UniqueGdiObject font;                 // edit boxes: their own font
    std::unique_ptr<PictureBox> picture;  // picture boxes
  };

  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnEditColour(WPARAM wParam, LPARAM lParam);
  LRESULT OnDrawItem(const DRAWITEMSTRUCT& item);
  LRESULT OnTray(LPARAM lParam);
  LRESULT OnClose();
  void RaiseClosingOnce();

  // Sizes the window so that its client area holds every unit.
  void FitFrameAroundUnits();
  void CreateUnit(size_t index, const form::Unit& unit);
  HWND CreateControl(const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle,
                     const form::Unit& unit, size_t index);
  void DrawLabel(const DRAWITEMSTRUCT& item, const form::Unit& unit);
  COLORREF LabelBackground(const form::Unit& unit) const;
  void StackAsListed();
  HBRUSH Brush(COLORREF colour);

  const form::WindowForm& form_;
  Events* events_;
  HWND hwnd_ = nullptr;
  bool closing_ = false;
  UINT taskbarCreated_ = 0;        // the message a starting shell broadcasts
  std::vector<Control> controls_;  // form_.units[i + 1]
  UniqueGdiObject guiFont_;
  UniqueIcon bigIcon_, smallIcon_;
  std::map<COLORREF, UniqueGdiObject> brushes_;
};

}  // namespace tv::rt::win32
