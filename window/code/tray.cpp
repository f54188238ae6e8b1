// The tray button hides MainWindow behind a notification-area icon; window
// event 9 with the value 2 brings it back. The icon stays once placed.
//
// Program code: freestanding, built with TV_CODE_FLAGS, never linked.
#include "image/code/constants.h"
#include "image/code/routines.h"
#include "image/code/services.h"

// Event 0 of 按钮_托盘: place the icon with the tip "Tarvolin ", then hide
// the window, so the icon is there before the window goes.
TV_ROUTINE void HideToTray() {
  const void* icon = (const void*)ServiceReadProperty(
      TV_ID(__tv_unit_52010001), TV_ID(__tv_unit_06010000), kIconProperty, kPropertyAccess);
  KcoreCommand3(tv::kCmdTrayIcon, 3, MainWindowRef(), ByteSetArg(OrEmptyByteSet(icon)),
                TextArg(TrayTipText));
  ReleaseIfSet(icon);
  ServiceWriteProperty(TV_ID(__tv_unit_52010001), TV_ID(__tv_unit_06010000), kVisibleProperty,
                       kPropertyAccess, 0, 0);
}

// MainWindow event 9: the notification value 2 asks to show the window.
TV_ROUTINE void RestoreFromTray(int32_t value) {
  if (value == 2) {
    ServiceWriteProperty(TV_ID(__tv_unit_52010001), TV_ID(__tv_unit_06010000), kVisibleProperty,
                         kPropertyAccess, 1, 0);
  }
}
