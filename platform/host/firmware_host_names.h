// Forced into every firmware and platform file of the host build: the
// firmware's main, printf, fputc and fgetc take private names there, so the
// simulator process keeps the C library's own, while the firmware source
// reads exactly as on the target.
#pragma once

#include <cstdio>

#define main veltor_firmware_main
#define printf veltor_printf
#define fputc veltor_fputc
#define fgetc veltor_fgetc

extern "C" int printf(const char* format, ...) __attribute__((format(__printf__, 1, 2)));
extern "C" int fputc(int ch, FILE* f);
extern "C" int fgetc(FILE* f);
