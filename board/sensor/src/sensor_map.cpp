/*
 * Turns a register address into a readable name through a single switch, with no state and no
 * failure case.
 */
#include "sensor_map.h"

namespace board::sensor_map {

// Expects the bare 7-bit address: 0x0a finds its name, but the command byte 0x8a, with the write
// bit still on, does not. The result is a string literal, so it stays valid for the whole run and
// the caller must not free it.
const char* register_name(std::uint8_t address) {
  switch (address) {
    case kProductId:
      return "Product_ID";
    case kMotion:
      return "Motion";
    case kDx:
      return "DX";
    case kDy:
      return "DY";
    case kSqual:
      return "SQUAL";
    case kPixelSum:
      return "Pixel_Sum";
    case kConfigurationBits:
      return "Configuration_bits";
    case kExtendedConfig:
      return "Extended_Config";
    case kFramePeriodLower:
      return "Frame_Period_Lower";
    case kFramePeriodUpper:
      return "Frame_Period_Uppe";
    case kMotionClear:
      return "Motion_Clear";
    case kFrameCapture:
      return "Frame_Capture";
    case kSromEnable:
      return "SROM_Enable";
    case kFramePeriodMaxBoundLower:
      return "Frame_Period_Max_Bound_Lower";
    case kFramePeriodMaxBoundUpper:
      return "Frame_Period_Max_Bound_Upper";
    case kFramePeriodMinBoundLower:
      return "Frame_Period_Min_Bound_Lower";
    case kFramePeriodMinBoundUpper:
      return "Frame_Period_Min_Bound_Upper";
    case kShutterMaxBoundLower:
      return "Shutter_Max_Bound_Lower";
    case kShutterMaxBoundUpper:
      return "Shutter_Max_Bound_Upper";
    case kSromId:
      return "SROM_ID";
    case kPixelBurst:
      return "Pixel_Burst";
    case kMotionBurst:
      return "Motion_Burst";
    case kSromLoad:
      return "SROM_Load";
    // The three preamble addresses have constants in the map but no case here, so 0x20, 0x23 and
    // 0x24 end up at this answer too.
    default:
      return "register";
  }
}

}  // namespace board::sensor_map
