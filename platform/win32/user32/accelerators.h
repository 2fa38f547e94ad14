// Keyboard accelerators: tables of key chords that TranslateAcceleratorW turns into commands.
//
// An entry with FVIRTKEY matches a WM_KEYDOWN or WM_SYSKEYDOWN of its virtual key when Shift,
// Ctrl and Alt are held exactly as FSHIFT, FCONTROL and FALT say (GetKeyState, the state as of the
// message); an entry without it matches a WM_CHAR or WM_SYSCHAR of its character, with Alt held
// as FALT says. The first entry that matches sends WM_COMMAND(MAKEWPARAM(cmd, 1), 0) to the window
// and TranslateAcceleratorW answers TRUE, also when the command is an item of the window's menu
// that is grayed or disabled, or the window is minimised, which send nothing: the key was taken.
// There is no window menu to send WM_SYSCOMMAND for. Tables are handles of the process that
// created them. LoadAcceleratorsW loads a module's RT_ACCELERATOR resource (resource_loaders.h).
#pragma once

#include "user32_types.h"

struct HACCEL__;
typedef HACCEL__* HACCEL;

constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FNOINVERT = 0x02;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

typedef struct tagACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
} ACCEL, *LPACCEL;
static_assert(sizeof(ACCEL) == 6);

extern "C" {
HACCEL WINAPI CreateAcceleratorTableW(LPACCEL entries, INT count);
BOOL WINAPI DestroyAcceleratorTable(HACCEL table);
// With `entries` null: how many entries the table has; else copies up to `count` of them and
// answers how many it copied.
INT WINAPI CopyAcceleratorTableW(HACCEL table, LPACCEL entries, INT count);
HACCEL WINAPI LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);
INT WINAPI TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg);
}
