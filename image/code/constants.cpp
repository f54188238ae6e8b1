// The constant items of the program code (read-only data only; no code).
// Texts are GBK bytes with a terminating NUL.
#include "image/code/constants.h"

extern "C" {

const char EmptyText[] = "";
const uint32_t EmptyByteSet[2] = {1, 0};

const char TrayTipText[] = "Tarvolin ";

const char SettingsFileSuffix[] = "\\set.ini";
const char SettingsSection[] = "\xb8\xc4\xbc\xfc";                                   // 改键
const char SelectAllKeyName[] = "\xd1\xa1\xd4\xf1\xcb\xf9\xd3\xd0\xb5\xa5\xce\xbb";  // 选择所有单位
const char NetKeyName[] = "\xb4\xf3\xb5\xd8\xd6\xae\xb8\xbf_\xd4\xad\xbc\xfc";  // 大地之缚_原键
const char ShovelKeyName[] = "\xba\xf6\xd3\xc6_\xd4\xad\xbc\xfc";               // 忽悠_原键
const char NetHotkeyName[] = "\xb4\xf3\xb5\xd8\xd6\xae\xb8\xbf_TAB";            // 大地之缚_TAB
const char ShovelHotkeyName[] = "\xba\xf6\xd3\xc6_\xd2\xbb\xbc\xfc";            // 忽悠_一键

const double MicrosecondsToDueTime = -10.0;
const double MillisecondsToDueTime = -10000.0;

const char OffSoundSuffix[] = "\\off.mp3";
const char StatusOffText[] = "\xd7\xb4\xcc\xac\xa3\xba\xb9\xd8\xb1\xd5";  // 状态：关闭
const char OnSoundSuffix[] = "\\on.mp3";
const char StatusOnText[] = "\xd7\xb4\xcc\xac\xa3\xba\xbf\xaa\xc6\xf4";  // 状态：开启

}  // extern "C"
