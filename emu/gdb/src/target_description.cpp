#include "gdb/target_description.h"

namespace gdb {

std::string_view target_xml() {
  // Register numbers are the ones `g`, `p` and `P` use (see gdb/target.h).
  static constexpr std::string_view kXml = R"(<?xml version="1.0"?>
<!DOCTYPE target SYSTEM "gdb-target.dtd">
<target version="1.0">
  <architecture>arm</architecture>
  <feature name="org.gnu.gdb.arm.m-profile">
    <reg name="r0" bitsize="32" regnum="0"/>
    <reg name="r1" bitsize="32"/>
    <reg name="r2" bitsize="32"/>
    <reg name="r3" bitsize="32"/>
    <reg name="r4" bitsize="32"/>
    <reg name="r5" bitsize="32"/>
    <reg name="r6" bitsize="32"/>
    <reg name="r7" bitsize="32"/>
    <reg name="r8" bitsize="32"/>
    <reg name="r9" bitsize="32"/>
    <reg name="r10" bitsize="32"/>
    <reg name="r11" bitsize="32"/>
    <reg name="r12" bitsize="32"/>
    <reg name="sp" bitsize="32" type="data_ptr"/>
    <reg name="lr" bitsize="32"/>
    <reg name="pc" bitsize="32" type="code_ptr"/>
    <reg name="xpsr" bitsize="32" regnum="16"/>
  </feature>
  <feature name="org.gnu.gdb.arm.m-system">
    <reg name="msp" bitsize="32" regnum="17" type="data_ptr" group="system"/>
    <reg name="psp" bitsize="32" regnum="18" type="data_ptr" group="system"/>
    <reg name="primask" bitsize="32" regnum="19" group="system"/>
    <reg name="basepri" bitsize="32" regnum="20" group="system"/>
    <reg name="faultmask" bitsize="32" regnum="21" group="system"/>
    <reg name="control" bitsize="32" regnum="22" group="system"/>
  </feature>
</target>
)";
  return kXml;
}

std::string_view memory_map_xml() {
  // The peripheral and system windows and the bit-band aliases are listed
  // as RAM so that GDB reads and writes registers there; the flash size and
  // unique ID as ROM; everything else it leaves alone.
  static constexpr std::string_view kXml = R"(<?xml version="1.0"?>
<!DOCTYPE memory-map PUBLIC "+//IDN gnu.org//DTD GDB Memory Map V1.0//EN" "http://sourceware.org/gdb/gdb-memory-map.dtd">
<memory-map>
  <memory type="rom" start="0x00000000" length="0x40000"/>
  <memory type="flash" start="0x08000000" length="0x40000">
    <property name="blocksize">0x800</property>
  </memory>
  <memory type="rom" start="0x1ffff7e0" length="0x14"/>
  <memory type="ram" start="0x20000000" length="0xc000"/>
  <memory type="ram" start="0x22000000" length="0x180000"/>
  <memory type="ram" start="0x40000000" length="0x30000"/>
  <memory type="ram" start="0x42000000" length="0x600000"/>
  <memory type="ram" start="0xe0000000" length="0x3000"/>
  <memory type="ram" start="0xe000e000" length="0x1000"/>
  <memory type="ram" start="0xe0042000" length="0x8"/>
</memory-map>
)";
  return kXml;
}

}  // namespace gdb
