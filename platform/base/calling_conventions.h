// The calling-convention names of Windows' headers. On x86 they choose how arguments are passed and
// who removes them from the stack, and a function must be defined with the convention its callers'
// declaration names: a stdcall function removes its arguments itself on return, a cdecl caller removes
// them again. On x64 there is one convention and the names stand for nothing.
//
// stdcall: kernel routines and driver callbacks (NTAPI), Win32 functions and their callbacks (WINAPI,
// CALLBACK, APIENTRY), COM methods (STDMETHODCALLTYPE). fastcall (FASTCALL): the first two arguments
// in ECX and EDX, as the kernel's few fastcall routines take them. Functions without a convention name,
// the variadic ones among them (DbgPrint), are cdecl, as Windows declares them.
//
// GCC and clang on Linux do not decorate the symbol names of stdcall functions, so an export is found
// by its plain name whatever its convention.
#pragma once

#if defined(__i386__)
#define TD_STDCALL __attribute__((stdcall))
#define TD_FASTCALL __attribute__((fastcall))
#else
#define TD_STDCALL
#define TD_FASTCALL
#endif

#define NTAPI TD_STDCALL
#define WINAPI TD_STDCALL
#define CALLBACK TD_STDCALL
#define APIENTRY TD_STDCALL
#define STDMETHODCALLTYPE TD_STDCALL
#define FASTCALL TD_FASTCALL
