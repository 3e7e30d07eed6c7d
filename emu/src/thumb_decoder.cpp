#include "thumb_decoder.h"

#include "emu/thumb_disassembly.h"

#include <capstone/capstone.h>

#include <memory>
#include <string>

namespace emu {

namespace {

constexpr std::uint8_t kSp = 13;
constexpr std::uint8_t kPc = 15;

// A 16-bit instruction that may lower SP: PUSH, SUB SP, #imm, and ADD/MOV
// with a high destination register of SP. POP and ADD SP, #imm only raise it.
bool narrow_may_lower_sp(std::uint16_t op) {
  if ((op & 0xFE00) == 0xB400) return true;  // PUSH
  if ((op & 0xFF80) == 0xB080) return true;  // SUB SP, #imm
  if ((op & 0xFD00) == 0x4400) {             // ADD, MOV (high)
    return (((op >> 4) & 0x8u) | (op & 0x7u)) == kSp;
  }
  return false;
}

// A 32-bit instruction that may lower SP, erring towards yes: any register
// field naming SP (destination, base with write-back, second destination),
// the load/store multiple, dual and exclusive group (register lists) and the
// system-register moves (MSR writes MSP and PSP). POP.W only raises it.
bool wide_may_lower_sp(std::uint16_t first, std::uint16_t second) {
  if (first == 0xE8BD) return false;            // POP.W (LDMIA SP!)
  if ((first & 0xFE00) == 0xE800) return true;  // LDM/STM, LDRD/STRD, LDREX/STREX, TBB
  if ((first & 0xFF00) == 0xF300) return true;  // MSR, MRS and other control
  return (first & 0xFu) == kSp || ((second >> 12) & 0xFu) == kSp || ((second >> 8) & 0xFu) == kSp ||
         (second & 0xFu) == kSp;
}

// Capstone in Thumb, M-profile mode, with operand details; one per thread.
class Disassembler {
 public:
  Disassembler() {
    if (cs_open(CS_ARCH_ARM, static_cast<cs_mode>(CS_MODE_THUMB | CS_MODE_MCLASS), &handle_) !=
        CS_ERR_OK) {
      handle_ = 0;
      return;
    }
    cs_option(handle_, CS_OPT_DETAIL, CS_OPT_ON);
    insn_ = cs_malloc(handle_);
  }
  ~Disassembler() {
    if (insn_ != nullptr) cs_free(insn_, 1);
    if (handle_ != 0) cs_close(&handle_);
  }
  Disassembler(const Disassembler&) = delete;
  Disassembler& operator=(const Disassembler&) = delete;

  // The instruction in `bytes`, or null when Capstone does not decode it.
  const cs_insn* decode(const std::uint8_t* bytes, std::size_t size, std::uint64_t address = 0) {
    if (insn_ == nullptr) return nullptr;
    return cs_disasm_iter(handle_, &bytes, &size, &address, insn_) ? insn_ : nullptr;
  }

 private:
  csh handle_ = 0;
  cs_insn* insn_ = nullptr;
};

std::uint8_t register_number(int reg) {
  switch (reg) {
    case ARM_REG_SP:
      return kSp;
    case ARM_REG_LR:
      return 14;
    case ARM_REG_PC:
      return kPc;
    default:
      return static_cast<std::uint8_t>(reg - ARM_REG_R0);
  }
}

// The bit of `reg` among r0-r15; none for the flags, ITSTATE and the rest.
std::uint16_t core_register_bit(unsigned reg) {
  const bool core = (reg >= ARM_REG_R0 && reg <= ARM_REG_R12) || reg == ARM_REG_SP ||
                    reg == ARM_REG_LR || reg == ARM_REG_PC;
  if (!core) return 0;
  return static_cast<std::uint16_t>(1u << register_number(static_cast<int>(reg)));
}

// The core registers `insn` writes, as Capstone's register access gives
// them: register operands it writes, those it writes implicitly, and a
// memory operand's base on write-back. Capstone 4 marks PUSH.W's register
// list as written too; a push writes only SP.
std::uint16_t registers_written(const cs_insn& insn) {
  if (insn.id == ARM_INS_PUSH) return core_register_bit(ARM_REG_SP);
  const cs_detail& detail = *insn.detail;
  std::uint16_t mask = 0;
  const auto add = [&mask](unsigned reg) {
    mask = static_cast<std::uint16_t>(mask | core_register_bit(reg));
  };
  for (unsigned n = 0; n < detail.regs_write_count; ++n) add(detail.regs_write[n]);
  for (unsigned n = 0; n < detail.arm.op_count; ++n) {
    const cs_arm_op& op = detail.arm.operands[n];
    if (op.type == ARM_OP_REG && (op.access & CS_AC_WRITE) != 0) add(static_cast<unsigned>(op.reg));
    if (op.type == ARM_OP_MEM && detail.arm.writeback) add(static_cast<unsigned>(op.mem.base));
  }
  return mask;
}

struct SingleForm {
  unsigned width;
  bool store;
  bool hint;
};

// The loads and stores of one register, by width and direction.
bool single_form(unsigned id, SingleForm& form) {
  switch (id) {
    case ARM_INS_LDR:
    case ARM_INS_LDRT:
    case ARM_INS_LDREX:
      form = {4, false, false};
      return true;
    case ARM_INS_LDRB:
    case ARM_INS_LDRBT:
    case ARM_INS_LDRSB:
    case ARM_INS_LDRSBT:
    case ARM_INS_LDREXB:
      form = {1, false, false};
      return true;
    case ARM_INS_LDRH:
    case ARM_INS_LDRHT:
    case ARM_INS_LDRSH:
    case ARM_INS_LDRSHT:
    case ARM_INS_LDREXH:
      form = {2, false, false};
      return true;
    case ARM_INS_STR:
    case ARM_INS_STRT:
    case ARM_INS_STREX:
      form = {4, true, false};
      return true;
    case ARM_INS_STRB:
    case ARM_INS_STRBT:
    case ARM_INS_STREXB:
      form = {1, true, false};
      return true;
    case ARM_INS_STRH:
    case ARM_INS_STRHT:
    case ARM_INS_STREXH:
      form = {2, true, false};
      return true;
    case ARM_INS_PLD:
    case ARM_INS_PLI:
      form = {1, false, true};
      return true;
    default:
      return false;
  }
}

// Addressing from the memory operand, and a post-index immediate after it.
void memory_operand(ThumbInstruction& i, const cs_arm& arm) {
  for (unsigned n = 0; n < arm.op_count; ++n) {
    const cs_arm_op& op = arm.operands[n];
    if (op.type != ARM_OP_MEM) continue;
    i.rn = register_number(op.mem.base);
    if (op.mem.index != ARM_REG_INVALID) {
      i.addressing = ThumbAddressing::Register;
      i.rm = register_number(op.mem.index);
      i.shift = static_cast<std::uint8_t>(op.shift.value);
    } else if (n + 1 < arm.op_count && arm.operands[n + 1].type == ARM_OP_IMM) {
      i.addressing = ThumbAddressing::PostIndexed;
      i.imm = arm.operands[n + 1].imm;
    } else {
      i.addressing = ThumbAddressing::Offset;
      i.imm = op.mem.disp;
    }
    return;
  }
}

// LDM/STM and PUSH/POP: the base (SP for PUSH/POP) and the register list.
void multiple(ThumbInstruction& i, const cs_arm& arm, bool push_or_pop, bool store, bool down) {
  if (!push_or_pop && arm.op_count < 1) return;
  i.kind = ThumbKind::Multiple;
  i.addressing = down ? ThumbAddressing::DecrementBefore : ThumbAddressing::IncrementAfter;
  i.store = store;
  i.width = 4;
  i.rn = push_or_pop ? kSp : register_number(arm.operands[0].reg);
  i.count = static_cast<std::uint8_t>(arm.op_count - (push_or_pop ? 0 : 1));
}

// PUSH.W and POP.W of one register: STR Rt, [SP, #-4]! and LDR Rt, [SP], #4.
void single_push_or_pop(ThumbInstruction& i, bool push) {
  i.kind = ThumbKind::Single;
  i.store = push;
  i.width = 4;
  i.count = 1;
  i.rn = kSp;
  i.addressing = push ? ThumbAddressing::Offset : ThumbAddressing::PostIndexed;
  i.imm = push ? -4 : 4;
}

void classify(ThumbInstruction& i, const cs_insn& insn) {
  const cs_arm& arm = insn.detail->arm;
  SingleForm form{};
  switch (insn.id) {
    case ARM_INS_LDRD:
    case ARM_INS_STRD:
      i.kind = ThumbKind::Dual;
      i.store = insn.id == ARM_INS_STRD;
      i.width = 4;
      i.count = 2;
      memory_operand(i, arm);
      return;
    case ARM_INS_PUSH:
    case ARM_INS_POP:
      // One register pushed or popped by the 32-bit form is STR/LDR with
      // write-back, a single transfer.
      if (insn.size == 4 && arm.op_count == 1) {
        single_push_or_pop(i, insn.id == ARM_INS_PUSH);
        return;
      }
      multiple(i, arm, true, insn.id == ARM_INS_PUSH, insn.id == ARM_INS_PUSH);
      return;
    case ARM_INS_LDM:
    case ARM_INS_STM:
    case ARM_INS_LDMDB:
    case ARM_INS_STMDB:
      multiple(i, arm, false, insn.id == ARM_INS_STM || insn.id == ARM_INS_STMDB,
               insn.id == ARM_INS_LDMDB || insn.id == ARM_INS_STMDB);
      return;
    case ARM_INS_TBB:
    case ARM_INS_TBH:
      i.kind = ThumbKind::TableBranch;
      i.width = insn.id == ARM_INS_TBH ? 2 : 1;
      i.count = 1;
      memory_operand(i, arm);
      return;
    case ARM_INS_BL:
    case ARM_INS_BLX:
      i.kind = ThumbKind::Call;
      return;
    case ARM_INS_B:
    case ARM_INS_BX:
    case ARM_INS_CBZ:
    case ARM_INS_CBNZ:
      i.kind = ThumbKind::Branch;
      return;
    case ARM_INS_IT:
      i.kind = ThumbKind::It;
      return;
    case ARM_INS_MUL:
      i.kind = insn.size == 4 ? ThumbKind::Multiply : ThumbKind::Other;
      return;
    case ARM_INS_MLA:
    case ARM_INS_MLS:
      i.kind = ThumbKind::MultiplyAccumulate;
      return;
    case ARM_INS_UMULL:
    case ARM_INS_SMULL:
    case ARM_INS_UMLAL:
    case ARM_INS_SMLAL:
      i.kind = ThumbKind::LongMultiply;
      return;
    case ARM_INS_UDIV:
    case ARM_INS_SDIV:
      i.kind = ThumbKind::Divide;
      i.is_signed = insn.id == ARM_INS_SDIV;
      // The last two operands: Rd may be left out when it is Rn.
      if (arm.op_count < 2) return;
      i.rn = register_number(arm.operands[arm.op_count - 2].reg);
      i.rm = register_number(arm.operands[arm.op_count - 1].reg);
      return;
    default:
      break;
  }
  if (single_form(insn.id, form)) {
    i.kind = ThumbKind::Single;
    i.width = static_cast<std::uint8_t>(form.width);
    i.store = form.store;
    i.hint = form.hint;
    i.count = 1;
    memory_operand(i, arm);
  }
}

// The instruction `first` opens, decoded at `address`; null when Capstone
// does not decode it as one of the width `first` gives.
const cs_insn* decode_halfwords(std::uint16_t first, std::uint16_t second,
                                std::uint64_t address = 0) {
  thread_local Disassembler disassembler;
  const std::size_t size = opens_wide_thumb(first) ? 4 : 2;
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8),
      static_cast<std::uint8_t>(second), static_cast<std::uint8_t>(second >> 8)};
  const cs_insn* insn = disassembler.decode(bytes, size, address);
  return insn != nullptr && insn->size == size ? insn : nullptr;
}

}  // namespace

ThumbInstruction decode_thumb(std::uint16_t first, std::uint16_t second) {
  ThumbInstruction i;
  const bool wide = opens_wide_thumb(first);
  i.bytes = wide ? 4 : 2;
  i.may_lower_sp = wide ? wide_may_lower_sp(first, second) : narrow_may_lower_sp(first);
  if (const cs_insn* insn = decode_halfwords(first, second)) classify(i, *insn);
  return i;
}

ThumbText disassemble_thumb(std::uint32_t address, std::uint16_t first, std::uint16_t second) {
  ThumbText out;
  out.bytes = opens_wide_thumb(first) ? 4 : 2;
  const cs_insn* insn = decode_halfwords(first, second, address);
  if (insn == nullptr) return out;
  out.text = insn->mnemonic;
  if (insn->op_str[0] != '\0') out.text += std::string(" ") + insn->op_str;
  return out;
}

std::int32_t thumb_access_start(const ThumbInstruction& instruction) {
  switch (instruction.addressing) {
    case ThumbAddressing::Offset:
      return instruction.imm;
    case ThumbAddressing::DecrementBefore:
      return -4 * static_cast<std::int32_t>(instruction.count);
    default:
      return 0;
  }
}

std::uint16_t thumb_registers_written(std::uint16_t first, std::uint16_t second) {
  const cs_insn* insn = decode_halfwords(first, second);
  return insn != nullptr ? registers_written(*insn) : 0;
}

}  // namespace emu
