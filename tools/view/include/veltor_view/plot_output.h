// Pictures drawn once with cairo and written as PNG or SVG. A drawing
// routine paints onto a cairo context of the page's size; the same routine
// makes both formats, text included. Files go through board::OutputFile, so
// a picture appears at its name only when it is complete.
#pragma once

#include <cairo.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace veltor::view {

enum class PlotFormat { kPng, kSvg };

// .png or .svg (any case); nullopt for anything else.
std::optional<PlotFormat> plot_format_of(const std::filesystem::path& path);

using DrawRoutine = std::function<void(cairo_t*)>;

// Paints `draw` on a width x height page and writes it. Throws
// std::runtime_error naming the file when it cannot be written.
void write_plot(const std::filesystem::path& path, PlotFormat format, int width, int height,
                const DrawRoutine& draw);

// Releases the font caches cairo and fontconfig keep for the whole process,
// once no picture is drawn any more (a clean end for leak checkers).
void release_plot_caches();

}  // namespace veltor::view
