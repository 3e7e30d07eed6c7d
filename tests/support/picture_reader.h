// Reading veltor-view's pictures back in tests: PNG pixels through cairo's
// own PNG reader, SVG through libxml2 (a real XML parser), with the
// coordinates of a stroked path.
#pragma once

#include <cairo.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace picture_reader {

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "rgb(" << c.r << ',' << c.g << ',' << c.b << ')';
  }
};

// A PNG's pixels; width 0 when the file is not a readable PNG.
class Png {
 public:
  explicit Png(const std::filesystem::path& path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(s);
      width_ = cairo_image_surface_get_width(s);
      height_ = cairo_image_surface_get_height(s);
      const int stride = cairo_image_surface_get_stride(s);
      const unsigned char* data = cairo_image_surface_get_data(s);
      pixels_.resize(static_cast<std::size_t>(width_ * height_));
      for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
          std::uint32_t v;
          __builtin_memcpy(&v, data + y * stride + 4 * x, 4);
          pixels_[static_cast<std::size_t>(y * width_ + x)] = v;
        }
      }
    }
    cairo_surface_destroy(s);
  }
  int width() const { return width_; }
  int height() const { return height_; }
  Rgb at(int x, int y) const {
    const std::uint32_t v = pixels_[static_cast<std::size_t>(y * width_ + x)];
    return {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
            static_cast<int>(v & 0xFF)};
  }
  Rgb at(double x, double y) const { return at(static_cast<int>(x), static_cast<int>(y)); }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> pixels_;
};

// An SVG document; ok() is false when it is not well-formed XML.
class Svg {
 public:
  explicit Svg(const std::filesystem::path& path)
      : doc_(xmlReadFile(path.c_str(), nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {}
  bool ok() const { return doc_ != nullptr; }

  // The root element's name and an attribute of it.
  std::string root_name() const {
    return reinterpret_cast<const char*>(xmlDocGetRootElement(doc_.get())->name);
  }
  std::string root_attribute(const char* name) const {
    return attribute(xmlDocGetRootElement(doc_.get()), name);
  }
  // How many nodes an XPath expression (svg: the SVG namespace) matches.
  std::size_t count(const std::string& xpath) const { return nodes(xpath).size(); }
  // The "d" of every path whose style holds `style_part`, in order.
  std::vector<std::string> path_data_styled(const std::string& style_part) const {
    std::vector<std::string> out;
    for (xmlNodePtr node : nodes("//svg:path")) {
      if (attribute(node, "style").find(style_part) != std::string::npos) {
        out.push_back(attribute(node, "d"));
      }
    }
    return out;
  }
  // Their points, M and L commands alike, as cairo writes them.
  std::vector<std::vector<std::pair<double, double>>> paths_styled(
      const std::string& style_part) const {
    std::vector<std::vector<std::pair<double, double>>> out;
    for (const std::string& data : path_data_styled(style_part)) {
      std::istringstream d(data);
      std::vector<std::pair<double, double>> points;
      std::string command;
      double x = 0, y = 0;
      while (d >> command >> x >> y) points.emplace_back(x, y);
      out.push_back(points);
    }
    return out;
  }

 private:
  struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
  };
  static std::string attribute(xmlNodePtr node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
  }
  std::vector<xmlNodePtr> nodes(const std::string& xpath) const {
    std::vector<xmlNodePtr> found;
    xmlXPathContextPtr context = xmlXPathNewContext(doc_.get());
    xmlXPathRegisterNs(context, reinterpret_cast<const xmlChar*>("svg"),
                       reinterpret_cast<const xmlChar*>("http://www.w3.org/2000/svg"));
    xmlXPathObjectPtr result =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
    if (result && result->nodesetval) {
      for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
        found.push_back(result->nodesetval->nodeTab[i]);
      }
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return found;
  }
  std::unique_ptr<xmlDoc, DocFree> doc_;
};

}  // namespace picture_reader
