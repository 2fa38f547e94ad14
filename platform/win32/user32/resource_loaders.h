// The resource forms of dialogs, menus, accelerator tables and strings: each finds its resource in
// the module (kernel32's module_resources.h) and builds from it what the in-memory form builds.
//
// CreateDialogParamW / DialogBoxParamW take an RT_DIALOG template, LoadMenuW an RT_MENU
// template, LoadAcceleratorsW an RT_ACCELERATOR table (8-byte entries: flags, key, command,
// padding; the flag 0x80 marks the last). A module's accelerator table is loaded once: loading it
// again answers the same handle, and it lasts as long as the process, as Windows keeps it.
//
// LoadStringW reads string tables: string n is entry n % 16 of the RT_STRING block n / 16 + 1,
// each entry a 16-bit length and that many UTF-16 units. It copies at most cchBufferMax - 1
// characters and a terminator and answers how many it copied; cchBufferMax 0 writes a read-only
// pointer to the string itself (not terminated) through lpBuffer and answers its length. A
// missing or empty string answers 0 (the buffer then holds an empty string).
// Failures answer as the in-memory forms do, after the resource errors of FindResourceW.
#pragma once

#include "accelerators.h"
#include "dialog.h"
#include "menu.h"

extern "C" {
HWND WINAPI CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC dialogProc, LPARAM initParam);
INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC dialogProc, LPARAM initParam);
INT WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR lpBuffer, INT cchBufferMax);
}

#define CreateDialogW(instance, name, parent, proc) CreateDialogParamW(instance, name, parent, proc, 0)
#define DialogBoxW(instance, name, parent, proc) DialogBoxParamW(instance, name, parent, proc, 0)
