// The firmware's printf: plain text and %d (and %% for a percent sign),
// each character handed in order to the console's fputc with stdout. It
// allocates nothing and needs a few dozen bytes of stack, where the C
// library's formatter needs a heap-allocated stream.
#include <cstdarg>
#include <cstdio>

namespace {

// Returns the number of characters written.
int put_decimal(int value) {
  int written = 0;
  // Work on the magnitude as unsigned so that INT_MIN needs no special case.
  unsigned magnitude = static_cast<unsigned>(value);
  if (value < 0) {
    fputc('-', stdout);
    ++written;
    magnitude = 0u - magnitude;
  }
  char digits[10];
  int count = 0;
  // Kept as a loop: unrolled, the ten digits would cost several times the flash.
#pragma GCC unroll 1
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  written += count;
  while (count > 0) {
    fputc(digits[--count], stdout);
  }
  return written;
}

}  // namespace

extern "C" int printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int written = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p == '%' && p[1] == 'd') {
      written += put_decimal(va_arg(arguments, int));
      ++p;
    } else if (*p == '%' && p[1] == '%') {
      fputc('%', stdout);
      ++written;
      ++p;
    } else {
      fputc(*p, stdout);
      ++written;
    }
  }
  va_end(arguments);
  return written;
}
