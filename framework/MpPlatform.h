// The platform macros of the framework, all in one place.
#pragma once

// The calling convention of every interface operation and of MP_GetFactory:
// __stdcall on 32-bit Windows, the platform's default elsewhere. Write it on
// every override of an interface operation (IMpUnknown, IMpPlugin).
#if defined(_WIN32) && !defined(_WIN64)
#define MP_STDCALL __stdcall
#else
#define MP_STDCALL
#endif

// Marks MP_GetFactory for export. On Windows the export list (.def) does it.
#if defined(_WIN32)
#define MP_EXPORT
#else
#define MP_EXPORT __attribute__((visibility("default")))
#endif

// Static initialisation order inside one library: module kinds register
// before the routine that destroys the factory at unload is put on the exit
// list, so the factory outlives every registration. Put MP_REGISTRATION_ORDER
// on every MpLoadTimeRegistration object.
#if defined(__GNUC__)
#define MP_REGISTRATION_ORDER __attribute__((init_priority(1000)))
#define MP_UNLOAD_ORDER __attribute__((init_priority(2000)))
#else
#define MP_REGISTRATION_ORDER
#define MP_UNLOAD_ORDER
#endif

// Keeps a routine out of line (the framework's own use: a slow path kept out
// of processBlock's fast path).
#if defined(__GNUC__)
#define MP_NOINLINE __attribute__((noinline))
#else
#define MP_NOINLINE
#endif
