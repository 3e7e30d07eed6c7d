/*
 * Writes a drawing to a PNG or SVG file through cairo, with the bytes going to an output file by
 * way of a stream callback. The caller's draw routine runs on a fresh context, and a cairo error
 * at any stage becomes an exception. The file is committed only after all stages have succeeded.
 */
#include "veltor_view/plot_output.h"

#include <cairo-svg.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "board/output_file.h"

namespace veltor::view {

namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// cairo's stream callback: appends to the output file's stream.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  auto* file = static_cast<board::OutputFile*>(closure);
  return std::fwrite(data, 1, length, file->stream()) == length ? CAIRO_STATUS_SUCCESS
                                                                : CAIRO_STATUS_WRITE_ERROR;
}

void check(cairo_status_t status, const std::filesystem::path& path) {
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cannot write " + path.string() + ": " +
                             cairo_status_to_string(status));
  }
}

// cairo says only that a write failed; the file knows why (a full disk).
void check_written(cairo_status_t status, board::OutputFile& file,
                   const std::filesystem::path& path) {
  // Gives the file the chance to report its own cause first; if it returns, check still throws
  // with cairo's text.
  if (status == CAIRO_STATUS_WRITE_ERROR) file.finish();
  check(status, path);
}

void paint(cairo_surface_t* surface, const DrawRoutine& draw, const std::filesystem::path& path) {
  const Context cr(cairo_create(surface));
  draw(cr.get());
  // A cairo context keeps its first error, so one look after drawing covers all the calls made by
  // draw.
  check(cairo_status(cr.get()), path);
}

}  // namespace

std::optional<PlotFormat> plot_format_of(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // Lower-cased so that "track.PNG" counts as PNG; the unsigned char parameter keeps tolower
  // defined for bytes above 127.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".png") return PlotFormat::kPng;
  if (extension == ".svg") return PlotFormat::kSvg;
  return std::nullopt;
}

void write_plot(const std::filesystem::path& path, PlotFormat format, int width, int height,
                const DrawRoutine& draw) {
  board::OutputFile file(path);
  if (format == PlotFormat::kPng) {
    const Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    check(cairo_surface_status(surface.get()), path);
    paint(surface.get(), draw, path);
    cairo_surface_flush(surface.get());
    check_written(cairo_surface_write_to_png_stream(surface.get(), append, &file), file, path);
  } else {
    // The surface writes through the callback while it lives, so it must be destroyed before the
    // file. The inner scope ensures that, also when draw throws.
    const Surface surface(cairo_svg_surface_create_for_stream(append, &file, width, height));
    check(cairo_surface_status(surface.get()), path);
    paint(surface.get(), draw, path);
    // Finishing writes the rest of the SVG, so the status checked next includes those last writes.
    cairo_surface_finish(surface.get());
    check_written(cairo_surface_status(surface.get()), file, path);
  }
  file.commit();
}

void release_plot_caches() {
  // Both calls need every cairo object to be gone already. cairo goes first because its font
  // caches hold fontconfig data.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace veltor::view
