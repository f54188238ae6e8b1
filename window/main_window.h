// The definition of MainWindow: the window entry and its 17 units, with their
// ids, names, geometry, captions, pictures and event bindings. The image
// writer turns it into the form segment.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "window/form.h"

namespace tv::window {

constexpr uint32_t kMainWindowId = 0x52010001;

// Unit ids the program code names.
constexpr uint32_t kUnitSelectAllField = 0x16010006;   // 编辑框_选择所有单位
constexpr uint32_t kUnitNetKeyField = 0x16013772;      // 编辑框_大地之缚_原键
constexpr uint32_t kUnitShovelKeyField = 0x16013774;   // 编辑框_忽悠_原键
constexpr uint32_t kUnitNetHotkeyField = 0x1601000a;   // 编辑框_大地之缚_TAB
constexpr uint32_t kUnitShovelHotkeyField = 0x1601000b;// 编辑框_忽悠_一键
constexpr uint32_t kUnitStatusLabel = 0x1601000c;      // 标签_状态
constexpr uint32_t kUnitTrayButton = 0x1601000d;       // 按钮_托盘

// The three ICO files the window shows.
struct MainWindowArt {
  std::vector<uint8_t> programIcon;    // window icon and 图片框_选择所有单位
  std::vector<uint8_t> netPicture;     // 图片框_大地之缚
  std::vector<uint8_t> shovelPicture;  // 图片框_忽悠
};

// Gives the code offset of an event handler routine by its name
// ("SetUpMainWindow", "RestoreFromTray", "SaveKeySettings", "HideToTray",
// "DispatchHotkey").
using HandlerOffsetFn = std::function<uint32_t(const char* routine)>;

form::WindowForm BuildMainWindow(const MainWindowArt& art, const HandlerOffsetFn& handlerOffset);

}  // namespace tv::window
