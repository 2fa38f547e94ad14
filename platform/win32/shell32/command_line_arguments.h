// CommandLineToArgvW: a command line split into its arguments as programs' startup code splits it.
//
// The first argument is the program's name: up to the closing quote when it starts with one, else
// up to the first blank or tab, taken as it is (backslashes are no escape in it). The others are
// separated by blanks and tabs; inside quotes blanks belong to the argument; 2n backslashes before
// a quote give n backslashes and the quote opens or closes, 2n + 1 give n backslashes and a quote
// character; other backslashes are kept; "" inside quotes is a quote character. An empty line
// gives one argument, the running program's file name.
//
// The result is one LocalAlloc block (the array of pointers, then the texts), freed with LocalFree.
#pragma once

#include "../../base/windows_types.h"

extern "C" {
// Null with ERROR_INVALID_PARAMETER for a null pNumArgs, ERROR_NOT_ENOUGH_MEMORY when out of memory.
LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);
}
