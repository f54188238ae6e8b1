// The image's subroutines. Each is a routine of its own in the code segment
// (never inlined, cloned or specialised), follows the image's calling
// convention (stdcall: arguments on the stack, removed by the callee; the
// result in EAX), and passes an optional parameter as two values: the value,
// then a given-flag (1 given, 0 left out; a left-out value is 0).
#pragma once

#include <stdint.h>

#define TV_ROUTINE extern "C" __attribute__((stdcall, noipa))

// Start-up and shut-down.
TV_ROUTINE void StartImage();
TV_ROUTINE void InitGlobalArrays();
TV_ROUTINE uint32_t RunPreInit();
TV_ROUTINE void RunPreInitBody();
TV_ROUTINE uint32_t InitModuleGlobals();
TV_ROUTINE void RunModuleInitBody();
TV_ROUTINE uint32_t RunPostInit();
TV_ROUTINE void RunPostInitBody();
TV_ROUTINE void ResetModuleGlobals();
// Gives the element count of an ArrayValue (null counts as empty) and, when
// it has elements, the address of the first one in *first.
TV_ROUTINE uint32_t CountArrayElements(const uint32_t* array, uint32_t** first);
TV_ROUTINE void ReleaseModuleGlobals();

// Texts and numbers.
// Joins `count` texts (null counts as empty) into one new text that the
// caller releases.
TV_ROUTINE char* ConcatTexts(uint32_t count, const char* const* texts);
TV_ROUTINE uint32_t GetTextLength(const char* text);
TV_ROUTINE int64_t TruncateToInt64(double value);

// The wait and the input synthesis.
TV_ROUTINE void WaitPumpingMessages(int32_t amount, int32_t unit, uint32_t unitGiven);
TV_ROUTINE void SendKey(uint32_t key, int32_t mode, uint32_t modeGiven, uint32_t extended,
                        uint32_t extendedGiven);
TV_ROUTINE uint32_t IsKeyWithoutCharacter(uint32_t key);
TV_ROUTINE uint32_t MapKeyToLowerCharacter(uint32_t key);
TV_ROUTINE void SendMouseButton(int32_t button, uint32_t buttonGiven, int32_t operation,
                                uint32_t operationGiven, int32_t hold, uint32_t holdGiven);

// Remap actions, hotkey dispatch and the toggle.
TV_ROUTINE void RunTabAction();
TV_ROUTINE void RunOneKeyAction();
TV_ROUTINE void DispatchHotkey(uint32_t hotkeyId, uint32_t second);
TV_ROUTINE void ToggleRemapping();

// Window event handlers.
TV_ROUTINE void SetUpMainWindow();
TV_ROUTINE void SaveKeySettings();
TV_ROUTINE void HideToTray();
TV_ROUTINE void RestoreFromTray(int32_t value);
