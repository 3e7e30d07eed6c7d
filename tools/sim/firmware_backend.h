// How the firmware runs on the board: compiled for the host and called in
// this process (which is itself the fresh power-on), or the ARM image in
// the emulator, where the build has it.
#pragma once

#include <filesystem>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "board/board.h"
#include "board/output_file.h"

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
  // After the run, whatever its end: the profile into `profile` (when one
  // was asked for), and the most expensive functions on standard error.
  virtual void finish(board::OutputFile* profile) const { static_cast<void>(profile); }
  // After a failed run: the fault for people (lines to print) and for
  // --report ("" and null when the back-end has nothing to add).
  virtual std::string fault_text() const { return ""; }
  virtual nlohmann::json fault() const { return nullptr; }
  // The stack's high-water mark so far, in bytes, where the back-end
  // measures it (the emulated image).
  virtual std::optional<std::uint32_t> stack_high_water() const { return std::nullopt; }
  // Who ended the run before its time, when the back-end knows ("debugger":
  // a GDB client's kill); "" otherwise.
  virtual std::string stopped_by() const { return ""; }
};

struct DebugRequest;

}  // namespace sim

namespace emu {
class ImageRunner;
}

namespace sim {

// An image read and checked (its segments in flash and SRAM, a vector
// table, a stack region) while the options are, so that a bad one is
// refused before any output is opened and the file is read once. Throws
// std::invalid_argument naming the file and what is wrong.
std::shared_ptr<const emu::ImageRunner> read_image(const std::filesystem::path& image);

// Throws std::invalid_argument if the program is not in this build.
std::unique_ptr<FirmwareBackend> make_host_backend(Program program);
// Throws std::invalid_argument if this build has no image runner or the
// image cannot be loaded.
// With a GDB server in `debug`, it listens from now on (a port that cannot
// be taken: std::invalid_argument).
// `loaded`: the image as read_image() read it (null: it is read now).
std::unique_ptr<FirmwareBackend> make_image_backend(
    const std::filesystem::path& image, const DebugRequest& debug,
    std::shared_ptr<const emu::ImageRunner> loaded = nullptr);

bool have_program(Program program);
bool have_image_runner();

}  // namespace sim
