// Renderer: model edges, anchors and leader lines, controls by look, placeholders, contact sheet.
#include "renderer.h"

#include <fontconfig/fontconfig.h>
#include <platform/toolkit/QOBVidCtlButton.h>
#include <platform/toolkit/QOBVidModelWidget.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizViewer.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "model.h"

namespace hxdemo {

namespace {

constexpr const char* kFont = "DejaVu Sans";

void Source(cairo_t* cr, const QOBVidColor& c) {
  cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

void Rectangle(cairo_t* cr, const QOBVidRect& r) {
  cairo_rectangle(cr, r.x, r.y, r.width, r.height);
}

void Placeholder(cairo_t* cr, const QOBVidRect& r) {
  cairo_save(cr);
  Rectangle(cr, r);
  cairo_clip(cr);
  Source(cr, kPlaceholderColor);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
  cairo_set_line_width(cr, 1.0);
  const double step = 8.0, span = r.width + r.height;
  for (double d = -span; d <= span; d += step) {
    cairo_move_to(cr, r.x + d, r.y);
    cairo_line_to(cr, r.x + d + r.height, r.y + r.height);
    cairo_move_to(cr, r.x + d + r.height, r.y);
    cairo_line_to(cr, r.x + d, r.y + r.height);
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

void Text(cairo_t* cr, double x, double y, const char* text, double size, bool bold) {
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text);
}

double TextWidth(cairo_t* cr, const char* text, double size) {
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text, &extents);
  return extents.x_advance;
}

// An arrow with its tip on the pointer's position.
void Cursor(cairo_t* cr, const QOBMathPoint2Df& at) {
  const double shape[][2] = {{0, 0},     {0, 17}, {4.5, 13}, {7.5, 19.5},
                             {10, 18.5}, {7, 12}, {12, 12}};
  cairo_move_to(cr, at.x + shape[0][0], at.y + shape[0][1]);
  for (const auto& p : shape) cairo_line_to(cr, at.x + p[0], at.y + p[1]);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

QOBVidRect ControlLayout::Icon(const QOBVidRect& control) {
  const float side = std::max(0.0f, control.height - 2.0f * kPadding);
  return QOBVidRect{control.x + kPadding, control.y + kPadding, side, side};
}

QOBVidRect ControlLayout::ColourStrip(const QOBVidRect& control) {
  constexpr float kWidth = 12.0f;
  return QOBVidRect{control.x + control.width - kWidth - 2.0f, control.y + kPadding, kWidth,
                    std::max(0.0f, control.height - 2.0f * kPadding)};
}

QOBVidRect ControlLayout::Tooltip(const QOBVidRect& control, double textWidth) {
  return QOBVidRect{control.x, control.y + control.height + 4.0f,
                    static_cast<float>(textWidth) + 12.0f, 20.0f};
}

Renderer::Renderer(std::ostream& report) : _report(report) {}

Renderer::~Renderer() {
  for (auto& [path, surface] : _textures)
    if (surface != nullptr) cairo_surface_destroy(surface);
}

cairo_surface_t* Renderer::Texture(const std::string& path) {
  if (const auto it = _textures.find(path); it != _textures.end()) return it->second;
  std::string reason;
  cairo_surface_t* surface = nullptr;
  std::error_code ec;
  const std::string extension = Lower(std::filesystem::path(path).extension().string());
  if (!std::filesystem::is_regular_file(path, ec)) {
    reason = "no such file";
  } else if (extension == ".mng") {
    reason = "MNG animations are not drawn";
  } else {
    surface = cairo_image_surface_create_from_png(path.c_str());
    const cairo_status_t status = cairo_surface_status(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
      reason = std::string("not a readable PNG (") + cairo_status_to_string(status) + ")";
      cairo_surface_destroy(surface);
      surface = nullptr;
    }
  }
  if (surface == nullptr) {
    _report << "  texture " << path << " cannot be drawn: " << reason
            << "; a magenta placeholder stands in for it\n";
    _unreadable.push_back(path);
  }
  _textures[path] = surface;
  return surface;
}

cairo_surface_t* Renderer::Draw(const QOBVizViewer& viewer, const Model& model,
                                const std::string& caption, const QOBMathPoint2Df* pointer) {
  const int width = viewer.GetViewportWidth(), height = viewer.GetViewportHeight();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  Source(cr, kBackground);
  cairo_paint(cr);

  // The model's edges; an edge with an end behind the eye is left out.
  cairo_set_source_rgb(cr, 0.62, 0.68, 0.78);
  cairo_set_line_width(cr, 1.6);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (const auto& [a, b] : model.edges) {
    QOBMathPoint2Df pa, pb;
    if (!viewer.Project(model.points[static_cast<std::size_t>(a)], pa) ||
        !viewer.Project(model.points[static_cast<std::size_t>(b)], pb))
      continue;
    cairo_move_to(cr, pa.x, pa.y);
    cairo_line_to(cr, pb.x, pb.y);
  }
  cairo_stroke(cr);

  // Widgets in the order they were added, so the last one is on top, as for pointer input.
  const std::vector<QOBVizPointerTarget> targets = QOBVizPointer::Targets(viewer);
  for (int i = 0; i < viewer.GetSyncCount(); ++i) {
    QOBVidModelWidget* widget = viewer.GetSyncWidget(i);
    if (widget == nullptr || !widget->IsShown() || widget->IsDestructionRequested()) continue;
    const QOBVizPlacement placement = viewer.GetPlacement(widget);
    if (placement.status != QOBVizPlaced) continue;  // behind the camera, off the viewport...

    // Leader line from the anchor to the widget's top-left corner, then the anchor.
    const QOBMathPoint2Df& anchor = placement.anchorOnScreen;
    cairo_set_source_rgba(cr, 1.0, 0.78, 0.45, 0.9);
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, anchor.x, anchor.y);
    cairo_line_to(cr, placement.rect.x, placement.rect.y);
    cairo_stroke(cr);
    cairo_arc(cr, anchor.x, anchor.y, 4.5, 0.0, 6.2832);
    cairo_set_source_rgb(cr, 1.0, 0.47, 0.24);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);

    for (const QOBVizPointerTarget& target : targets) {
      if (target.widget != widget) continue;
      const QOBVidCtlButton& control = *target.control;
      const QOBVidRect& r = target.rect;
      const QOBVidLook& look = control.GetLook(control.GetVisualState());

      Source(cr, look.color);
      Rectangle(cr, r);
      cairo_fill(cr);

      double labelX = r.x + 8.0;
      if (!look.texture.IsEmpty()) {
        const QOBVidRect icon = ControlLayout::Icon(r);
        labelX = icon.x + icon.width + 6.0;
        if (cairo_surface_t* texture = Texture(look.texture.ConvertToChar())) {
          cairo_save(cr);
          Rectangle(cr, icon);
          cairo_clip(cr);
          cairo_translate(cr, icon.x, icon.y);
          cairo_scale(cr, static_cast<double>(icon.width) / cairo_image_surface_get_width(texture),
                      static_cast<double>(icon.height) / cairo_image_surface_get_height(texture));
          cairo_set_source_surface(cr, texture, 0.0, 0.0);
          cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
          cairo_paint_with_alpha(cr, look.textureAlpha / 255.0);
          cairo_restore(cr);
        } else {
          Placeholder(cr, icon);
        }
      }

      cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.45);
      cairo_set_line_width(cr, 1.0);
      cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.width - 1.0, r.height - 1.0);
      cairo_stroke(cr);

      // The label stays clear of the colour strip at the right edge.
      const QOBVidRect strip = ControlLayout::ColourStrip(r);
      cairo_save(cr);
      cairo_rectangle(cr, r.x, r.y, strip.x - 2.0 - r.x, r.height);
      cairo_clip(cr);
      cairo_set_source_rgb(cr, 0.08, 0.09, 0.11);
      Text(cr, labelX, r.y + r.height / 2.0 + 5.0, control.GetLabel().ConvertToChar(), 13.0, true);
      cairo_restore(cr);

      if (control.IsPointerOver() && !control.GetTooltip().IsEmpty()) {
        const char* tip = control.GetTooltip().ConvertToChar();
        const QOBVidRect box = ControlLayout::Tooltip(r, TextWidth(cr, tip, 11.0));
        Source(cr, kTooltipColor);
        Rectangle(cr, box);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        cairo_rectangle(cr, box.x + 0.5, box.y + 0.5, box.width - 1.0, box.height - 1.0);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        Text(cr, box.x + 6.0, box.y + 14.0, tip, 11.0, false);
      }
    }
  }

  if (pointer != nullptr) Cursor(cr, *pointer);
  cairo_set_source_rgb(cr, 0.85, 0.87, 0.9);
  Text(cr, 12.0, 22.0, caption.c_str(), 14.0, true);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

cairo_surface_t* ContactSheet(const std::vector<std::pair<int, cairo_surface_t*>>& pictures) {
  if (pictures.empty()) return nullptr;
  constexpr double kScale = 0.4, kGap = 12.0, kBar = 24.0;
  const int columns = std::min<int>(3, static_cast<int>(pictures.size()));
  const int rows = (static_cast<int>(pictures.size()) + columns - 1) / columns;
  double cellW = 0.0, cellH = 0.0;
  for (const auto& [step, picture] : pictures) {
    cellW = std::max(cellW, cairo_image_surface_get_width(picture) * kScale);
    cellH = std::max(cellH, cairo_image_surface_get_height(picture) * kScale);
  }
  const int width = static_cast<int>(kGap + columns * (cellW + kGap));
  const int height = static_cast<int>(kGap + rows * (cellH + kBar + kGap));
  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(sheet);
  cairo_set_source_rgb(cr, 0.09, 0.1, 0.12);
  cairo_paint(cr);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const std::size_t column = i % static_cast<std::size_t>(columns);
    const std::size_t row = i / static_cast<std::size_t>(columns);
    const double x = kGap + static_cast<double>(column) * (cellW + kGap);
    const double y = kGap + static_cast<double>(row) * (cellH + kBar + kGap);
    cairo_set_source_rgb(cr, 0.85, 0.87, 0.9);
    const std::string label = "step " + std::to_string(pictures[i].first);
    Text(cr, x + 2.0, y + 17.0, label.c_str(), 15.0, true);
    cairo_save(cr);
    cairo_translate(cr, x, y + kBar);
    cairo_scale(cr, kScale, kScale);
    cairo_set_source_surface(cr, pictures[i].second, 0.0, 0.0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(sheet);
  return sheet;
}

void ReleaseDrawingCaches() {
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace hxdemo
