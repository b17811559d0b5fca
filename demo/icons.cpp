// Icon drawing: a coloured rounded tile with a white symbol for each selection mode.
#include "icons.h"

#include <cairo.h>

#include <cmath>
#include <numbers>

namespace hxdemo {

namespace {

void Tile(cairo_t* cr, const IconDesign& design) {
  const double s = kIconSize, r = 12.0, m = 2.0;
  cairo_new_sub_path(cr);
  cairo_arc(cr, s - m - r, m + r, r, -std::numbers::pi / 2, 0);
  cairo_arc(cr, s - m - r, s - m - r, r, 0, std::numbers::pi / 2);
  cairo_arc(cr, m + r, s - m - r, r, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr, m + r, m + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, design.red / 255.0, design.green / 255.0, design.blue / 255.0);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

// Edge mode: a polyline with its vertices.
void EdgesSymbol(cairo_t* cr) {
  const double pts[3][2] = {{16, 44}, {30, 22}, {48, 36}};
  cairo_set_line_width(cr, 4.0);
  cairo_move_to(cr, pts[0][0], pts[0][1]);
  for (const auto& p : pts) cairo_line_to(cr, p[0], p[1]);
  cairo_stroke(cr);
  for (const auto& p : pts) {
    cairo_arc(cr, p[0], p[1], 4.5, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
  }
}

// Face mode: a face seen at an angle.
void FacesSymbol(cairo_t* cr) {
  cairo_move_to(cr, 14, 42);
  cairo_line_to(cr, 26, 20);
  cairo_line_to(cr, 50, 20);
  cairo_line_to(cr, 38, 42);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// Hide or show faces: an eye.
void EyeSymbol(cairo_t* cr) {
  cairo_set_line_width(cr, 4.0);
  cairo_move_to(cr, 12, 32);
  cairo_curve_to(cr, 22, 18, 42, 18, 52, 32);
  cairo_curve_to(cr, 42, 46, 22, 46, 12, 32);
  cairo_stroke(cr);
  cairo_arc(cr, 32, 32, 6.0, 0, 2 * std::numbers::pi);
  cairo_fill(cr);
}

// Done: a check mark.
void CheckSymbol(cairo_t* cr) {
  cairo_set_line_width(cr, 6.0);
  cairo_move_to(cr, 17, 33);
  cairo_line_to(cr, 28, 44);
  cairo_line_to(cr, 47, 21);
  cairo_stroke(cr);
}

using Symbol = void (*)(cairo_t*);
constexpr Symbol kSymbols[] = {EdgesSymbol, FacesSymbol, EyeSymbol, CheckSymbol};

}  // namespace

const std::vector<IconDesign>& Icons() {
  static const std::vector<IconDesign> icons = {
      {"edges.png", 40, 96, 200},
      {"faces.png", 30, 150, 90},
      {"hide-faces.png", 215, 120, 30},
      {"done.png", 190, 45, 60},
  };
  return icons;
}

bool WriteIcons(const std::string& folder, std::string& error) {
  const std::vector<IconDesign>& icons = Icons();
  for (std::size_t i = 0; i < icons.size(); ++i) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kIconSize, kIconSize);
    cairo_t* cr = cairo_create(surface);
    Tile(cr, icons[i]);
    kSymbols[i % (sizeof kSymbols / sizeof kSymbols[0])](cr);
    cairo_destroy(cr);
    const std::string path = folder + "/" + icons[i].file;
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
      error = "cannot write " + path + ": " + cairo_status_to_string(status);
      return false;
    }
  }
  return true;
}

}  // namespace hxdemo
