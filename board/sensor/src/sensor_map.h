// The sensor's register map, the values it acts on or answers with, and
// its lines: shared by the files that make up SensorModel.
#pragma once

#include <cstdint>

namespace board::sensor_map {

// The register map, by address.
inline constexpr std::uint8_t kProductId = 0x00;
inline constexpr std::uint8_t kMotion = 0x02;
inline constexpr std::uint8_t kDx = 0x03;
inline constexpr std::uint8_t kDy = 0x04;
inline constexpr std::uint8_t kSqual = 0x05;
inline constexpr std::uint8_t kPixelSum = 0x06;
inline constexpr std::uint8_t kConfigurationBits = 0x0a;
inline constexpr std::uint8_t kExtendedConfig = 0x0b;
inline constexpr std::uint8_t kFramePeriodLower = 0x10;
inline constexpr std::uint8_t kFramePeriodUpper = 0x11;
inline constexpr std::uint8_t kMotionClear = 0x12;
inline constexpr std::uint8_t kFrameCapture = 0x13;
inline constexpr std::uint8_t kSromEnable = 0x14;
inline constexpr std::uint8_t kFramePeriodMaxBoundLower = 0x19;
inline constexpr std::uint8_t kFramePeriodMaxBoundUpper = 0x1a;
inline constexpr std::uint8_t kFramePeriodMinBoundLower = 0x1b;
inline constexpr std::uint8_t kFramePeriodMinBoundUpper = 0x1c;
inline constexpr std::uint8_t kShutterMaxBoundLower = 0x1d;
inline constexpr std::uint8_t kShutterMaxBoundUpper = 0x1e;
inline constexpr std::uint8_t kSromId = 0x1f;
inline constexpr std::uint8_t kPreamble1 = 0x20;
inline constexpr std::uint8_t kPreamble2 = 0x23;
inline constexpr std::uint8_t kPreamble3 = 0x24;
inline constexpr std::uint8_t kPixelBurst = 0x40;
inline constexpr std::uint8_t kMotionBurst = 0x50;
inline constexpr std::uint8_t kSromLoad = 0x60;

inline constexpr std::uint8_t kWriteBit = 0x80;
inline constexpr std::uint8_t kAddressMask = 0x7F;

// Values the sensor acts on.
inline constexpr std::uint8_t kPreamble1Value = 0x44;
inline constexpr std::uint8_t kPreamble2Value = 0x07;
inline constexpr std::uint8_t kPreamble3Value = 0x88;
inline constexpr std::uint8_t kSromEnableValue = 0x18;
inline constexpr std::uint8_t kCaptureStartValue = 0x83;

// What reads back that nothing wrote.
inline constexpr std::uint8_t kProductIdValue = 0x17;
inline constexpr std::uint8_t kSqualTracking = 0x30;
inline constexpr std::uint16_t kFramePeriodMaxBoundAtReset = 0x5DC0;
inline constexpr std::uint16_t kFramePeriodMinBoundAtReset = 0x0FA0;
inline constexpr std::uint16_t kShutterMaxBoundAtReset = 0x4E20;

// Status byte of a motion burst.
inline constexpr std::uint8_t kStatusMotion = 0x80;
inline constexpr std::uint8_t kStatusHeldBack = 0x10;
inline constexpr std::uint8_t kStatusConfigured = 0x01;
inline constexpr std::uint8_t kBusy = 0x80;
inline constexpr std::uint8_t kFirstPixel = 0x40;
inline constexpr std::uint8_t kPixelBits = 0x3F;
inline constexpr std::int64_t kMaxCount = 127;

// The lines.
inline constexpr unsigned kChipSelect = 4;    // PA4, low = selected
inline constexpr unsigned kIllumination = 6;  // PC6, high = lit
inline constexpr unsigned kReset = 7;         // PC7, high = held in reset

// "Product_ID", ... ; "register" for an address with no name.
const char* register_name(std::uint8_t address);

}  // namespace board::sensor_map
