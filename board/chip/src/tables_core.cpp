// The Cortex-M3 r1p1 core's memory-mapped blocks (PM0056, ARMv7-M): SysTick,
// the NVIC, the system control block with the core debug registers, DWT, ITM, FPB;
// and the chip's own debug MCU block and device signature (RM0008 31.6.1,
// 30.1 and 30.2).
#include <array>
#include <cstddef>
#include <cstdint>

#include "register_tables.h"

namespace chip::tables {

namespace {

using enum Access;

// A debug unit's registers followed by the CoreSight identification at the
// end of its 4 KB; the units differ in PID0 (part number) and PID2
// (revision).
template <std::size_t N>
constexpr std::array<Register, N + 9> with_coresight_ids(const Register (&unit)[N],
                                                         std::uint32_t pid0, std::uint32_t pid2) {
  using namespace offsets::coresight;
  // The 9 is the number of rows in ids below, and the two must change together. With more rows the
  // write past the end stops compilation, since the results are constexpr; with fewer, nameless
  // rows at offset 0 would remain and show up in lookups.
  std::array<Register, N + 9> out{};
  std::size_t n = 0;
  for (const Register& r : unit) out[n++] = r;
  const Register ids[] = {
      {"PID4", kPid4, 0x04, ReadOnly, "Peripheral identification register 4", {}},
      {"PID0", kPid0, pid0, ReadOnly, "Peripheral identification register 0", {}},
      {"PID1", kPid0 + 0x4, 0xB0, ReadOnly, "Peripheral identification register 1", {}},
      {"PID2", kPid0 + 0x8, pid2, ReadOnly, "Peripheral identification register 2", {}},
      {"PID3", kPid0 + 0xC, 0x00, ReadOnly, "Peripheral identification register 3", {}},
      {"CID0", kCid0, 0x0D, ReadOnly, "Component identification register 0", {}},
      {"CID1", kCid0 + 0x4, 0xE0, ReadOnly, "Component identification register 1", {}},
      {"CID2", kCid0 + 0x8, 0x05, ReadOnly, "Component identification register 2", {}},
      {"CID3", kCid0 + 0xC, 0xB1, ReadOnly, "Component identification register 3", {}},
  };
  // The identification rows go behind the unit's own. n carries on from the first loop, so the
  // second one fills exactly the places left.
  for (const Register& r : ids) out[n++] = r;
  return out;
}

// COUNTFLAG is cleared by the read itself. The SVD marks it read-only with readAction clear, which
// tells a debugger that showing this register changes it.
constexpr Field kStkCtrl[] = {
    {"ENABLE", 0, 1, ReadWrite, "Counter enable"},
    {"TICKINT", 1, 1, ReadWrite, "SysTick exception request enable"},
    {"CLKSOURCE", 2, 1, ReadWrite, "Clock source selection: 0 AHB/8, 1 AHB"},
    {"COUNTFLAG", 16, 1, ClearOnRead, "Counted to 0 since last read"},
};
// The counter runs from RELOAD down to 0 and takes RELOAD + 1 ticks, so a period of 9000 ticks
// needs 8999. With 24 bits the longest period is 16777216 ticks.
constexpr Field kStkLoad[] = {{"RELOAD", 0, 24, ReadWrite, "Reload value"}};
// On the core a write of any value sets the counter to 0 and clears COUNTFLAG; the value written
// is not loaded.
constexpr Field kStkVal[] = {{"CURRENT", 0, 24, ReadWrite, "Current counter value"}};
// The reset value 0x2328 in the table below reads through these as TENMS 9000 with SKEW and NOREF
// 0. At a 9 MHz SysTick clock, 9000 ticks are 1 ms.
constexpr Field kStkCalib[] = {
    {"TENMS", 0, 24, ReadOnly, "Calibration value"},
    {"SKEW", 30, 1, ReadOnly, "TENMS is not exact"},
    {"NOREF", 31, 1, ReadOnly, "No reference clock"},
};

// Offsets count from 0xE000E010, and the four words fill the block's 0x10 bytes exactly. The block
// sits inside the system control space next to NVIC and SCB, which have tables of their own.
constexpr Register kSysTick[] = {
    {"CTRL", offsets::systick::kCtrl, 0x00000000, ReadWrite, "SysTick control and status register",
     kStkCtrl},
    {"LOAD", offsets::systick::kLoad, 0x00000000, ReadWrite, "SysTick reload value register",
     kStkLoad},
    {"VAL", offsets::systick::kVal, 0x00000000, ReadWrite, "SysTick current value register",
     kStkVal},
    {"CALIB", offsets::systick::kCalib, 0x00002328, ReadOnly, "SysTick calibration value register",
     kStkCalib},
};

// 60 interrupt lines on the high-density line: two words of enable and
// pending bits, fifteen of priorities (four bits a line, the top of each byte).
constexpr Field kSetEna[] = {{"SETENA", 0, 32, ReadWrite, "Interrupt set-enable bits"}};
constexpr Field kClrEna[] = {{"CLRENA", 0, 32, ReadWrite, "Interrupt clear-enable bits"}};
constexpr Field kSetPend[] = {{"SETPEND", 0, 32, ReadWrite, "Interrupt set-pending bits"}};
// Clears a pending request in the NVIC alone. A peripheral that still holds its interrupt line
// high makes it pending again.
constexpr Field kClrPend[] = {{"CLRPEND", 0, 32, ReadWrite, "Interrupt clear-pending bits"}};
// Read-only because the core sets the bit when it enters a handler and clears it on return.
constexpr Field kActive[] = {{"ACTIVE", 0, 32, ReadOnly, "Interrupt active flags"}};

constexpr Register kNvic[] = {
    {"ISER", 0x000, 0x00000000, ReadWrite, "Interrupt set-enable register", kSetEna, 2, 4},
    {"ICER", 0x080, 0x00000000, ReadWrite, "Interrupt clear-enable register", kClrEna, 2, 4},
    {"ISPR", 0x100, 0x00000000, ReadWrite, "Interrupt set-pending register", kSetPend, 2, 4},
    {"ICPR", 0x180, 0x00000000, ReadWrite, "Interrupt clear-pending register", kClrPend, 2, 4},
    {"IABR", 0x200, 0x00000000, ReadOnly, "Interrupt active bit register", kActive, 2, 4},
    {"IPR", 0x300, 0x00000000, ReadWrite, "Interrupt priority register", {}, 15, 4},
};

// The reset value 0x411FC231 splits into Implementer 0x41, Variant 1, Constant 0xF, PartNo 0xC23
// and Revision 1. Variant and Revision make r1p1, the revision device() reports.
constexpr Field kCpuid[] = {
    {"Revision", 0, 4, ReadOnly, "Revision number, the p of rNpM"},
    {"PartNo", 4, 12, ReadOnly, "Part number of the processor"},
    {"Constant", 16, 4, ReadOnly, "Reads as 0xF"},
    {"Variant", 20, 4, ReadOnly, "Variant number, the r of rNpM"},
    {"Implementer", 24, 8, ReadOnly, "Implementer code"},
};
constexpr Field kIcsr[] = {
    {"VECTACTIVE", 0, 9, ReadOnly, "Active vector"},
    {"RETOBASE", 11, 1, ReadOnly, "Return to base level"},
    {"VECTPENDING", 12, 10, ReadOnly, "Pending vector"},
    {"ISRPENDING", 22, 1, ReadOnly, "Interrupt pending flag"},
    {"PENDSTCLR", 25, 1, WriteOnly, "SysTick exception clear-pending"},
    {"PENDSTSET", 26, 1, ReadWrite, "SysTick exception set-pending"},
    {"PENDSVCLR", 27, 1, WriteOnly, "PendSV clear-pending"},
    {"PENDSVSET", 28, 1, ReadWrite, "PendSV set-pending"},
    {"NMIPENDSET", 31, 1, ReadWrite, "NMI set-pending"},
};
// The field covers bits 29:7, so a write changes 0x3FFFFF80 and the low seven bits stay 0. The
// core wants the table aligned to its size rounded up to a power of two: 16 + 60 vectors take 304
// bytes, which calls for 512.
constexpr Field kVtor[] = {{"TBLOFF", 7, 23, ReadWrite, "Vector table base offset"}};
// The core ignores a write whose top half is not 0x05FA, and the same half reads 0xFA05, hence the
// reset value 0xFA050000. A reset request is 0x05FA0004. Such a write also replaces PRIGROUP, so
// code that wants to keep the grouping must merge it in.
constexpr Field kAircr[] = {
    {"VECTRESET", 0, 1, WriteOnly, "Reserved for debug use"},
    {"VECTCLRACTIVE", 1, 1, WriteOnly, "Reserved for debug use"},
    {"SYSRESETREQ", 2, 1, WriteOnly, "System reset request"},
    {"PRIGROUP", 8, 3, ReadWrite, "Interrupt priority grouping"},
    {"ENDIANESS", 15, 1, ReadOnly, "Data endianness"},
    {"VECTKEYSTAT", 16, 16, ReadWrite, "Register key: write 0x5FA, reads 0xFA05"},
};
// SLEEPDEEP has no effect by itself; it chooses the kind of sleep the next WFI or WFE enters. Bits
// 0 and 3 belong to no field, so a write changes 0x16.
constexpr Field kScr[] = {
    {"SLEEPONEXIT", 1, 1, ReadWrite, "Sleep on return to Thread mode"},
    {"SLEEPDEEP", 2, 1, ReadWrite, "Deep sleep"},
    {"SEVONPEND", 4, 1, ReadWrite, "Send event on pending"},
};
// Bits 2 and 7:5 belong to no field, which makes the writable bits 0x31B. With DIV_0_TRP clear, a
// division by zero gives 0 and raises no fault.
constexpr Field kCcr[] = {
    {"NONBASETHRDENA", 0, 1, ReadWrite, "Thread mode from any exception level"},
    {"USERSETMPEND", 1, 1, ReadWrite, "Unprivileged access to STIR"},
    {"UNALIGN_TRP", 3, 1, ReadWrite, "Trap unaligned accesses"},
    {"DIV_0_TRP", 4, 1, ReadWrite, "Trap divide by 0"},
    {"BFHFNMIGN", 8, 1, ReadWrite, "Ignore bus faults at priority -1 and -2"},
    {"STKALIGN", 9, 1, ReadWrite, "8-byte stack alignment on exception entry"},
};
// The number in PRI_n is the exception number, and the three registers form one row of bytes
// starting at exception 4: PRI_11 is byte 7, the top byte of SHPR2. Fields are described 8 bits
// wide, but the rows in kScb let a write change just the top nibble, so 0xFF written reads back as
// 0xF0.
constexpr Field kShpr1[] = {
    {"PRI_4", 0, 8, ReadWrite, "Priority of MemManage"},
    {"PRI_5", 8, 8, ReadWrite, "Priority of BusFault"},
    {"PRI_6", 16, 8, ReadWrite, "Priority of UsageFault"},
};
constexpr Field kShpr2[] = {{"PRI_11", 24, 8, ReadWrite, "Priority of SVCall"}};
constexpr Field kShpr3[] = {
    {"PRI_14", 16, 8, ReadWrite, "Priority of PendSV"},
    {"PRI_15", 24, 8, ReadWrite, "Priority of SysTick"},
};
// While one of the three enable bits is clear, its fault is escalated to a HardFault and shows
// there as FORCED. The active and pending bits are writable as well, so code that sets an enable
// should read, modify and write back.
constexpr Field kShcsr[] = {
    {"MEMFAULTACT", 0, 1, ReadWrite, "MemManage active"},
    {"BUSFAULTACT", 1, 1, ReadWrite, "BusFault active"},
    {"USGFAULTACT", 3, 1, ReadWrite, "UsageFault active"},
    {"SVCALLACT", 7, 1, ReadWrite, "SVC call active"},
    {"MONITORACT", 8, 1, ReadWrite, "Debug monitor active"},
    {"PENDSVACT", 10, 1, ReadWrite, "PendSV active"},
    {"SYSTICKACT", 11, 1, ReadWrite, "SysTick active"},
    {"USGFAULTPENDED", 12, 1, ReadWrite, "UsageFault pending"},
    {"MEMFAULTPENDED", 13, 1, ReadWrite, "MemManage pending"},
    {"BUSFAULTPENDED", 14, 1, ReadWrite, "BusFault pending"},
    {"SVCALLPENDED", 15, 1, ReadWrite, "SVC call pending"},
    {"MEMFAULTENA", 16, 1, ReadWrite, "MemManage enable"},
    {"BUSFAULTENA", 17, 1, ReadWrite, "BusFault enable"},
    {"USGFAULTENA", 18, 1, ReadWrite, "UsageFault enable"},
};
// Three status registers share this word: MemManage in bits 7:0, BusFault in 15:8, UsageFault in
// 31:16. Writing back the value read clears exactly the flags seen, and leaves one that was raised
// in between. 0x00008200, for example, is PRECISERR with BFARVALID: a precise data bus error whose
// address is in BFAR.
constexpr Field kCfsr[] = {
    {"IACCVIOL", 0, 1, ClearByOne, "Instruction access violation"},
    {"DACCVIOL", 1, 1, ClearByOne, "Data access violation"},
    {"MUNSTKERR", 3, 1, ClearByOne, "MemManage fault on unstacking"},
    {"MSTKERR", 4, 1, ClearByOne, "MemManage fault on stacking"},
    {"MMARVALID", 7, 1, ClearByOne, "MMFAR holds a valid address"},
    {"IBUSERR", 8, 1, ClearByOne, "Instruction bus error"},
    {"PRECISERR", 9, 1, ClearByOne, "Precise data bus error"},
    {"IMPRECISERR", 10, 1, ClearByOne, "Imprecise data bus error"},
    {"UNSTKERR", 11, 1, ClearByOne, "BusFault on unstacking"},
    {"STKERR", 12, 1, ClearByOne, "BusFault on stacking"},
    {"BFARVALID", 15, 1, ClearByOne, "BFAR holds a valid address"},
    {"UNDEFINSTR", 16, 1, ClearByOne, "Undefined instruction"},
    {"INVSTATE", 17, 1, ClearByOne, "Invalid state"},
    {"INVPC", 18, 1, ClearByOne, "Invalid PC load"},
    {"NOCP", 19, 1, ClearByOne, "No coprocessor"},
    {"UNALIGNED", 24, 1, ClearByOne, "Unaligned access"},
    {"DIVBYZERO", 25, 1, ClearByOne, "Divide by zero"},
};
// FORCED says that another fault was escalated; its cause is then in CFSR.
constexpr Field kHfsr[] = {
    {"VECTTBL", 1, 1, ClearByOne, "Bus fault on a vector table read"},
    {"FORCED", 30, 1, ClearByOne, "Forced hard fault"},
    {"DEBUG_VT", 31, 1, ClearByOne, "Debug event"},
};
// The flags are sticky and add up over several debug events, so a debugger clears those it has
// handled before it lets the core run on.
constexpr Field kDfsr[] = {
    {"HALTED", 0, 1, ClearByOne, "Halt request or step"},
    {"BKPT", 1, 1, ClearByOne, "Breakpoint"},
    {"DWTTRAP", 2, 1, ClearByOne, "Watchpoint"},
    {"VCATCH", 3, 1, ClearByOne, "Vector catch"},
    {"EXTERNAL", 4, 1, ClearByOne, "External debug request"},
};
// Shared by MMFAR and BFAR. The address means something only while MMARVALID or BFARVALID in CFSR
// is set, so read it before clearing the flags.
constexpr Field kFaultAddress[] = {{"ADDRESS", 0, 32, ReadWrite, "Faulting address"}};
// DBGKEY (bits 31:16, write-only) shares its bits with the status flags.
constexpr Field kDhcsr[] = {
    {"C_DEBUGEN", 0, 1, ReadWrite, "Halting debug enable"},
    {"C_HALT", 1, 1, ReadWrite, "Halt the processor"},
    {"C_STEP", 2, 1, ReadWrite, "Single step"},
    {"C_MASKINTS", 3, 1, ReadWrite, "Mask interrupts while stepping"},
    {"C_SNAPSTALL", 5, 1, ReadWrite, "Break a stalled load or store"},
    {"S_REGRDY", 16, 1, ReadOnly, "Register transfer done"},
    {"S_HALT", 17, 1, ReadOnly, "Halted"},
    {"S_SLEEP", 18, 1, ReadOnly, "Sleeping"},
    {"S_LOCKUP", 19, 1, ReadOnly, "Locked up"},
    {"S_RETIRE_ST", 24, 1, ReadOnly, "An instruction retired since last read"},
    {"S_RESET_ST", 25, 1, ReadOnly, "Reset since last read"},
};
// Writing this register starts the transfer, and S_REGRDY in DHCSR tells when it is done. To write
// a core register, the value must be in DCRDR before the selector is written with REGWnR set; to
// read one, DCRDR is valid after S_REGRDY.
constexpr Field kDcrsr[] = {
    {"REGSEL", 0, 5, WriteOnly, "Register to transfer"},
    {"REGWnR", 16, 1, WriteOnly, "Write (1) or read (0)"},
};
constexpr Field kDcrdr[] = {{"DBGTMP", 0, 32, ReadWrite, "Register transfer data"}};
// The VC_ bits halt the core only while C_DEBUGEN in DHCSR is set. TRCENA has to be set before DWT
// and ITM are used, the cycle counter included.
constexpr Field kDemcr[] = {
    {"VC_CORERESET", 0, 1, ReadWrite, "Halt on reset"},
    {"VC_MMERR", 4, 1, ReadWrite, "Halt on MemManage"},
    {"VC_NOCPERR", 5, 1, ReadWrite, "Halt on UsageFault: no coprocessor"},
    {"VC_CHKERR", 6, 1, ReadWrite, "Halt on UsageFault: checking error"},
    {"VC_STATERR", 7, 1, ReadWrite, "Halt on UsageFault: state error"},
    {"VC_BUSERR", 8, 1, ReadWrite, "Halt on BusFault"},
    {"VC_INTERR", 9, 1, ReadWrite, "Halt on exception entry or return fault"},
    {"VC_HARDERR", 10, 1, ReadWrite, "Halt on HardFault"},
    {"MON_EN", 16, 1, ReadWrite, "Debug monitor enable"},
    {"MON_PEND", 17, 1, ReadWrite, "Debug monitor pending"},
    {"MON_STEP", 18, 1, ReadWrite, "Debug monitor step"},
    {"MON_REQ", 19, 1, ReadWrite, "Debug monitor request"},
    {"TRCENA", 24, 1, ReadWrite, "DWT and ITM enable"},
};

// Four priority bits: only the top nibble of each priority byte is kept.
constexpr std::uint32_t kPriorityBits = 0xF0F0F0F0;

// Rows with 1, 0 and a mask at the end pass count and stride just to reach `writable`. The masks
// come out as 0x00F0F0F0, 0xF0000000 and 0xF0F000F0; the last also keeps byte 0 of SHPR3, which
// kShpr3 does not list as a field. Offsets jump from 0x3C to the debug registers at 0xF0, and
// register_at gives nullptr between them. DEMCR at 0xFC is the last word of the block.
constexpr Register kScb[] = {
    {"CPUID", offsets::scb::kCpuid, 0x411FC231, ReadOnly, "CPUID base register", kCpuid},
    {"ICSR", offsets::scb::kIcsr, 0x00000000, ReadWrite, "Interrupt control and state register",
     kIcsr},
    {"VTOR", offsets::scb::kVtor, 0x00000000, ReadWrite, "Vector table offset register", kVtor},
    {"AIRCR", offsets::scb::kAircr, 0xFA050000, ReadWrite,
     "Application interrupt and reset control register", kAircr},
    {"SCR", offsets::scb::kScr, 0x00000000, ReadWrite, "System control register", kScr},
    // STKALIGN resets to 0 on r1p1 (to 1 from r2p0 on).
    {"CCR", offsets::scb::kCcr, 0x00000000, ReadWrite, "Configuration and control register", kCcr},
    {"SHPR1", offsets::scb::kShpr1, 0x00000000, ReadWrite, "System handler priority register 1",
     kShpr1, 1, 0, kPriorityBits & 0x00FFFFFF},
    {"SHPR2", offsets::scb::kShpr2, 0x00000000, ReadWrite, "System handler priority register 2",
     kShpr2, 1, 0, kPriorityBits & 0xFF000000},
    {"SHPR3", offsets::scb::kShpr3, 0x00000000, ReadWrite, "System handler priority register 3",
     kShpr3, 1, 0, kPriorityBits & 0xFFFF00FF},
    {"SHCSR", offsets::scb::kShcsr, 0x00000000, ReadWrite,
     "System handler control and state register", kShcsr},
    {"CFSR", offsets::scb::kCfsr, 0x00000000, ReadWrite, "Configurable fault status register",
     kCfsr},
    {"HFSR", offsets::scb::kHfsr, 0x00000000, ReadWrite, "Hard fault status register", kHfsr},
    {"DFSR", offsets::scb::kDfsr, 0x00000000, ReadWrite, "Debug fault status register", kDfsr},
    {"MMFAR", offsets::scb::kMmfar, 0x00000000, ReadWrite,
     "Memory management fault address register", kFaultAddress},
    {"BFAR", offsets::scb::kBfar, 0x00000000, ReadWrite, "Bus fault address register",
     kFaultAddress},
    {"AFSR", offsets::scb::kAfsr, 0x00000000, ReadWrite, "Auxiliary fault status register", {}},
    {"DHCSR", offsets::scb::kDhcsr, 0x00000000, ReadWrite,
     "Debug halting control and status register", kDhcsr},
    {"DCRSR", offsets::scb::kDcrsr, 0x00000000, WriteOnly, "Debug core register selector register",
     kDcrsr},
    {"DCRDR", offsets::scb::kDcrdr, 0x00000000, ReadWrite, "Debug core register data register",
     kDcrdr},
    {"DEMCR", offsets::scb::kDemcr, 0x00000000, ReadWrite,
     "Debug exception and monitor control register", kDemcr},
};

// The reset value 0x40000000 puts 4 in NUMCOMP, which must match the count of 4 on the comparator
// rows below. Being read-only, it stays out of the writable bits.
constexpr Field kDwtCtrl[] = {
    {"CYCCNTENA", 0, 1, ReadWrite, "Cycle counter enable"},
    {"POSTPRESET", 1, 4, ReadWrite, "POSTCNT reload value"},
    {"POSTINIT", 5, 4, ReadWrite, "POSTCNT initial value"},
    {"CYCTAP", 9, 1, ReadWrite, "POSTCNT tap on CYCCNT"},
    {"SYNCTAP", 10, 2, ReadWrite, "Synchronisation packet rate"},
    {"PCSAMPLENA", 12, 1, ReadWrite, "PC sample packets enable"},
    {"EXCTRCENA", 16, 1, ReadWrite, "Exception trace enable"},
    {"CPIEVTENA", 17, 1, ReadWrite, "CPI counter overflow event enable"},
    {"EXCEVTENA", 18, 1, ReadWrite, "Exception overhead counter event enable"},
    {"SLEEPEVTENA", 19, 1, ReadWrite, "Sleep counter event enable"},
    {"LSUEVTENA", 20, 1, ReadWrite, "LSU counter event enable"},
    {"FOLDEVTENA", 21, 1, ReadWrite, "Folded instruction counter event enable"},
    {"CYCEVTENA", 22, 1, ReadWrite, "POSTCNT underflow event enable"},
    {"NUMCOMP", 28, 4, ReadOnly, "Number of comparators"},
};
// Wraps after 2^32 cycles, about 59.7 s at 72 MHz. An unsigned difference of two readings stays
// right across one wrap.
constexpr Field kCyccnt[] = {{"CYCCNT", 0, 32, ReadWrite, "Processor clock cycles"}};
// Shared by the five event counters, CPICNT to FOLDCNT. They wrap after 256 events, so longer
// counts rely on the overflow events enabled in CTRL.
constexpr Field kCount8[] = {{"COUNT", 0, 8, ReadWrite, "Event count"}};
constexpr Field kPcsr[] = {{"EIASAMPLE", 0, 32, ReadOnly, "Sampled instruction address"}};
constexpr Field kComp[] = {{"COMP", 0, 32, ReadWrite, "Reference value"}};
// A count of low address bits and not a bit mask: 5 ignores bits 4:0 and so matches a 32-byte
// range, whose start in COMP must be a multiple of 32.
constexpr Field kMask[] = {{"MASK", 0, 5, ReadWrite, "Address bits ignored in the comparison"}};
// One field table serves the four FUNCTION registers. Reading one clears its MATCHED, so a poll
// has to act on the value it got and not read again.
constexpr Field kFunction[] = {
    {"FUNCTION", 0, 4, ReadWrite, "Action on match"},
    {"EMITRANGE", 5, 1, ReadWrite, "Emit data address offset"},
    {"CYCMATCH", 7, 1, ReadWrite, "Compare with the cycle counter"},
    {"DATAVMATCH", 8, 1, ReadWrite, "Compare data values"},
    {"LNK1ENA", 9, 1, ReadOnly, "Linked comparison supported"},
    {"DATAVSIZE", 10, 2, ReadWrite, "Size of the data value compared"},
    {"DATAVADDR0", 12, 4, ReadWrite, "First linked address comparator"},
    {"DATAVADDR1", 16, 4, ReadWrite, "Second linked address comparator"},
    {"MATCHED", 24, 1, ReadOnly, "Comparator matched since last read"},
};

// The comparators are laid out in groups of COMP, MASK and FUNCTION, 16 bytes apart, with a free
// word at the end of each group. Three rows with the same stride describe that: MASK1 is at 0x34,
// and 0x2C is a gap.
constexpr Register kDwtUnit[] = {
    {"CTRL", offsets::dwt::kCtrl, 0x40000000, ReadWrite, "Control register", kDwtCtrl},
    {"CYCCNT", offsets::dwt::kCyccnt, 0x00000000, ReadWrite, "Cycle count register", kCyccnt},
    {"CPICNT", offsets::dwt::kCpicnt, 0x00000000, ReadWrite, "CPI count register", kCount8},
    {"EXCCNT", 0x0C, 0x00000000, ReadWrite, "Exception overhead count register", kCount8},
    {"SLEEPCNT", 0x10, 0x00000000, ReadWrite, "Sleep count register", kCount8},
    {"LSUCNT", 0x14, 0x00000000, ReadWrite, "LSU count register", kCount8},
    {"FOLDCNT", 0x18, 0x00000000, ReadWrite, "Folded-instruction count register", kCount8},
    {"PCSR", 0x1C, 0x00000000, ReadOnly, "Program counter sample register", kPcsr},
    {"COMP", offsets::dwt::kComp0, 0x00000000, ReadWrite, "Comparator register", kComp, 4,
     offsets::dwt::kComparatorStride},
    {"MASK", offsets::dwt::kMask0, 0x00000000, ReadWrite, "Mask register", kMask, 4,
     offsets::dwt::kComparatorStride},
    {"FUNCTION", offsets::dwt::kFunction0, 0x00000000, ReadWrite, "Function register", kFunction, 4,
     offsets::dwt::kComparatorStride},
};
// N is deduced from the unit's table, so this array has 11 + 9 = 20 rows and grows by itself when
// a register is added there.
constexpr auto kDwt = with_coresight_ids(kDwtUnit, 0x02, 0x1B);

// Reading and writing mean different things: a read gives 1 in bit 0 when the port can take data,
// so software polls for that before it writes the next item.
constexpr Field kStim[] = {{"STIMULUS", 0, 32, ReadWrite, "Write: data; read: FIFO ready"}};
// Bit n enables stimulus port n. TPR below divides the same 32 ports into four groups, its bit 1
// covering ports 8 to 15.
constexpr Field kTer[] = {{"STIMENA", 0, 32, ReadWrite, "Stimulus port enables"}};
constexpr Field kTpr[] = {{"PRIVMASK", 0, 4, ReadWrite, "Unprivileged access mask, 8 ports a bit"}};
// BUSY is read-only and bits 7:5 and 15:10 belong to no field, so a write changes 0x007F031F.
constexpr Field kTcr[] = {
    {"ITMENA", 0, 1, ReadWrite, "ITM enable"},
    {"TSENA", 1, 1, ReadWrite, "Local timestamp enable"},
    {"SYNCENA", 2, 1, ReadWrite, "Synchronisation packets enable"},
    {"DWTENA", 3, 1, ReadWrite, "DWT stimulus enable"},
    {"SWOENA", 4, 1, ReadWrite, "Timestamp counter on SWO clock"},
    {"TSPrescale", 8, 2, ReadWrite, "Local timestamp prescaler"},
    {"ATBID", 16, 7, ReadWrite, "Trace bus ID"},
    {"BUSY", 23, 1, ReadOnly, "ITM is busy"},
};
constexpr Field kLar[] = {{"KEY", 0, 32, WriteOnly, "0xC5ACCE55 unlocks the registers"}};
// The reset value 3 of LSR sets both: there is a lock and it is closed. Software must write the
// key to LAR before its writes to TER, TPR or TCR take effect.
constexpr Field kLsr[] = {
    {"Present", 0, 1, ReadOnly, "Lock mechanism present"},
    {"Access", 1, 1, ReadOnly, "Registers locked"},
};

// STIM stands for STIM0 to STIM31 at 0x000 to 0x07C; after it the offsets jump to TER at 0xE00,
// and register_at finds nothing between.
constexpr Register kItmUnit[] = {
    {"STIM", offsets::itm::kStim, 0x00000000, ReadWrite, "Stimulus port register", kStim, 32, 4},
    {"TER", offsets::itm::kTer, 0x00000000, ReadWrite, "Trace enable register", kTer},
    {"TPR", offsets::itm::kTpr, 0x00000000, ReadWrite, "Trace privilege register", kTpr},
    {"TCR", offsets::itm::kTcr, 0x00000000, ReadWrite, "Trace control register", kTcr},
    {"LAR", offsets::itm::kLar, 0x00000000, WriteOnly, "Lock access register", kLar},
    {"LSR", offsets::itm::kLsr, 0x00000003, ReadOnly, "Lock status register", kLsr},
};
constexpr auto kItm = with_coresight_ids(kItmUnit, 0x01, 0x1B);

// The reset value 0x260 reads as 6 code comparators (NUM_CODE1 6, NUM_CODE2 0) and 2 literal ones,
// together the 8 COMP registers of the unit. As KEY must go along with each write, 3 enables the
// unit and 2 disables it.
constexpr Field kFpCtrl[] = {
    {"ENABLE", 0, 1, ReadWrite, "Flash patch unit enable"},
    {"KEY", 1, 1, WriteOnly, "Write 1 for a write to take effect"},
    {"NUM_CODE1", 4, 4, ReadOnly, "Number of code comparators, low bits"},
    {"NUM_LIT", 8, 4, ReadOnly, "Number of literal comparators"},
    {"NUM_CODE2", 12, 3, ReadOnly, "Number of code comparators, high bits"},
};
// The reset value 0x20000000 is just RMPSPT, bit 29. REMAP starts at bit 5, so the remap table
// lies on a 32-byte boundary, room for one word for each of the 8 comparators.
constexpr Field kFpRemap[] = {
    {"REMAP", 5, 24, ReadWrite, "Remap base address in SRAM"},
    {"RMPSPT", 29, 1, ReadOnly, "Remapping supported"},
};
// COMP holds a word address below 0x20000000, and REPLACE picks the halfword within it: 0 remaps,
// 1 breaks on the lower, 2 on the upper, 3 on both. A breakpoint at 0x08000102 is the upper half
// of the word at 0x08000100, so the register gets 0x88000101 with ENABLE.
constexpr Field kFpComp[] = {
    {"ENABLE", 0, 1, ReadWrite, "Comparator enable"},
    {"COMP", 2, 27, ReadWrite, "Compared address bits 28:2"},
    {"REPLACE", 30, 2, ReadWrite, "Remap, or breakpoint on the lower or upper halfword"},
};

// The mask 0x1 on CTRL is needed because the fields alone would give 0x3, counting KEY as a bit
// that is kept. COMP0 to COMP7 run from 0x08 to 0x24.
constexpr Register kFpbUnit[] = {
    // KEY must be 1 for a write to take effect and is not kept.
    {"CTRL", 0x00, 0x00000260, ReadWrite, "Flash patch control register", kFpCtrl, 1, 0, 0x1},
    {"REMAP", 0x04, 0x20000000, ReadWrite, "Flash patch remap register", kFpRemap},
    {"COMP", 0x08, 0x00000000, ReadWrite, "Flash patch comparator register", kFpComp, 8, 4},
};
// PID0 and PID2 differ from those of DWT and ITM; the other seven identification rows are the same
// for the three units.
constexpr auto kFpb = with_coresight_ids(kFpbUnit, 0x03, 0x0B);

// In the reset value 0x10036414 the 6 in bits 15:12 belongs to neither field, so a comparison with
// 0x414 must mask with 0xFFF first.
constexpr Field kIdcode[] = {
    {"DEV_ID", 0, 12, ReadOnly, "Device identifier"},
    {"REV_ID", 16, 16, ReadOnly, "Revision identifier"},
};
// The STOP bits freeze a counter while a debugger holds the core. Without DBG_IWDG_STOP a running
// independent watchdog resets the chip during a long halt. Bits 3 and 4 belong to no field, which
// makes the writable bits 0x001FFFE7.
constexpr Field kDbgCr[] = {
    {"DBG_SLEEP", 0, 1, ReadWrite, "Debug Sleep mode"},
    {"DBG_STOP", 1, 1, ReadWrite, "Debug Stop mode"},
    {"DBG_STANDBY", 2, 1, ReadWrite, "Debug Standby mode"},
    {"TRACE_IOEN", 5, 1, ReadWrite, "Trace pin assignment enable"},
    {"TRACE_MODE", 6, 2, ReadWrite, "Trace pin assignment"},
    {"DBG_IWDG_STOP", 8, 1, ReadWrite, "IWDG stopped when the core is halted"},
    {"DBG_WWDG_STOP", 9, 1, ReadWrite, "WWDG stopped when the core is halted"},
    {"DBG_TIM1_STOP", 10, 1, ReadWrite, "TIM1 stopped when the core is halted"},
    {"DBG_TIM2_STOP", 11, 1, ReadWrite, "TIM2 stopped when the core is halted"},
    {"DBG_TIM3_STOP", 12, 1, ReadWrite, "TIM3 stopped when the core is halted"},
    {"DBG_TIM4_STOP", 13, 1, ReadWrite, "TIM4 stopped when the core is halted"},
    {"DBG_CAN1_STOP", 14, 1, ReadWrite, "CAN1 stopped when the core is halted"},
    {"DBG_I2C1_SMBUS_TIMEOUT", 15, 1, ReadWrite, "I2C1 SMBUS timeout frozen while halted"},
    {"DBG_I2C2_SMBUS_TIMEOUT", 16, 1, ReadWrite, "I2C2 SMBUS timeout frozen while halted"},
    {"DBG_TIM8_STOP", 17, 1, ReadWrite, "TIM8 stopped when the core is halted"},
    {"DBG_TIM5_STOP", 18, 1, ReadWrite, "TIM5 stopped when the core is halted"},
    {"DBG_TIM6_STOP", 19, 1, ReadWrite, "TIM6 stopped when the core is halted"},
    {"DBG_TIM7_STOP", 20, 1, ReadWrite, "TIM7 stopped when the core is halted"},
};

// DEV_ID 0x414: high density; REV_ID 0x1003: revision Y.
constexpr Register kDbgmcu[] = {
    {"IDCODE", 0x0, 0x10036414, ReadOnly, "MCU device ID code", kIdcode},
    {"CR", 0x4, 0x00000000, ReadWrite, "Debug MCU configuration register", kDbgCr},
};

// The low half of the reset value 0xFFFF0100 is 0x100, or 256 KB, and must agree with the size of
// map::kFlash. The upper half is outside the field, so software reads 16 bits or masks the word.
constexpr Field kFSize[] = {{"F_SIZE", 0, 16, ReadOnly, "Flash memory size in Kbytes"}};
// Three of these words make up the 96 bits, at 0x08, 0x0C and 0x10, and end where the 0x14 bytes
// of the block end.
constexpr Field kUid[] = {{"U_ID", 0, 32, ReadOnly, "Unique device identifier bits"}};

// The unique ID differs from chip to chip: its reset value here is 0.
constexpr Register kDeviceSignature[] = {
    {"F_SIZE", 0x00, 0xFFFF0100, ReadOnly, "Flash size register", kFSize},
    {"U_ID", 0x08, 0x00000000, ReadOnly, "Unique device ID register", kUid, 3, 4},
};

}  // namespace

// Like the functions below, this returns a view of a constant with static storage. It stays valid
// for the whole run and starts at the same row on each call, which the SVD writer uses to
// recognise a shared layout.
std::span<const Register> systick() {
  return kSysTick;
}

std::span<const Register> nvic() {
  return kNvic;
}

std::span<const Register> scb() {
  return kScb;
}

// Returns the table with the identification rows, not kDwtUnit, so lookups near the end of the 4
// KB block succeed too; itm() and fpb() do likewise.
std::span<const Register> dwt() {
  return kDwt;
}

std::span<const Register> itm() {
  return kItm;
}

std::span<const Register> fpb() {
  return kFpb;
}

std::span<const Register> dbgmcu() {
  return kDbgmcu;
}

std::span<const Register> device_signature() {
  return kDeviceSignature;
}

}  // namespace chip::tables
