// The firmware's own interface as the host build names it: its headers read
// with the private names of main, printf, fputc and fgetc, so a test calls
// the firmware's fputc (veltor_fputc) and never the C library's.
#pragma once

#include <cstdio>

#include "firmware_host_names.h"

#include "delay.h"
#include "main.h"
#include "spi.h"
#include "usart.h"

#undef main
#undef printf
#undef fputc
#undef fgetc
