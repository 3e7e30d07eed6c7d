// RAII owner of one Unicorn engine set up as a Cortex-M3 (Thumb, M profile).
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <utility>
#include <vector>
#include <span>
#include <string>

namespace emu {

// Throws std::runtime_error naming `what` if `err` is not UC_ERR_OK.
void check(uc_err err, const std::string& what);

class UnicornEngine {
 public:
  UnicornEngine();
  UnicornEngine(const UnicornEngine&) = delete;
  UnicornEngine& operator=(const UnicornEngine&) = delete;
  ~UnicornEngine();

  uc_engine* get() const { return uc_; }

  // Maps host memory that the caller keeps alive for the engine's lifetime.
  void map(std::uint32_t address, std::span<std::uint8_t> memory, std::uint32_t permissions);
  void protect(std::uint32_t address, std::uint32_t size, std::uint32_t permissions);
  void map_mmio(std::uint32_t address, std::uint32_t size, uc_cb_mmio_read_t read,
                uc_cb_mmio_write_t write, void* user);
  // A hook on [begin, end] (inclusive); begin > end means every address.
  uc_hook add_hook(int type, void* callback, void* user, std::uint64_t begin = 1,
                   std::uint64_t end = 0);
  void remove_hook(uc_hook hook);
  // Drops the translated code: hooks added or removed, or code rewritten,
  // take effect only in code translated afterwards. Only the blocks of the
  // executable memories go: Unicorn's whole-cache flush writes its entire
  // 1 GB code buffer the first time (seconds, and that much resident memory).
  void flush_code();

  std::uint32_t reg(int id) const;
  void set_reg(int id, std::uint32_t value);

 private:
  uc_engine* uc_ = nullptr;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> code_ranges_;  // [begin, end)
};

}  // namespace emu
