// How the firmware runs on the board: compiled for the host and called in
// this process (which is itself the fresh power-on), or the ARM image in
// the emulator, where the build has it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "board/board.h"

namespace sim {

enum class Program { Main, Focus };

class FirmwareBackend {
 public:
  virtual ~FirmwareBackend() = default;
  // Runs the firmware from power-on until the board powers off. Throws
  // std::runtime_error for a run that ends otherwise (a bus fault, ...).
  virtual void run(board::Board& board) = 0;
  // What this back-end adds to --report after a run (null: nothing).
  virtual nlohmann::json report() const { return nullptr; }
};

// Throws std::invalid_argument if the program is not in this build.
std::unique_ptr<FirmwareBackend> make_host_backend(Program program);
// Throws std::invalid_argument if this build has no image runner or the
// image cannot be loaded.
std::unique_ptr<FirmwareBackend> make_image_backend(const std::filesystem::path& image);

bool have_program(Program program);
bool have_image_runner();

}  // namespace sim
