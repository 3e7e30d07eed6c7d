/*
 * Gives the host build the zero-initialized arrays whose cell positions stand for register
 * addresses.
 */
#include "host_register.h"

namespace platform::host {

alignas(8) unsigned char peripheral_window[kPeripheralSize];
alignas(8) unsigned char system_window[kSystemSize];

}  // namespace platform::host
