// The host build's private names of the firmware's C-library entry points.
#pragma once

#include <cstdio>

int veltor_firmware_main();
extern "C" int veltor_printf(const char* format, ...);
extern "C" int veltor_fputc(int ch, FILE* f);
extern "C" int veltor_fgetc(FILE* f);
