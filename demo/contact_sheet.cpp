// The contact sheet: thumbnails kept compressed, laid out in pages; PNG files through QSaveFile.
#include "contact_sheet.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "renderer.h"

namespace hxdemo {

// Shrinks a picture, encodes it as PNG and appends it, so pages follow the order of the calls. A
// null picture, or one the PNG writer refuses, leaves the list as it was.
void ContactSheet::Add(int step, const QImage& picture) {
  if (picture.isNull()) return;
  // Size with the device pixel ratio divided out: a 1600 x 1200 picture at ratio 2 counts as 800 x
  // 600 and is kept as 320 x 240. A logical width of 20000 would get the scale 4096 / 20000 =
  // 0.2048 instead of 0.4.
  const QSizeF logical = picture.deviceIndependentSize();
  // A thumbnail never wider than a page allows for its row.
  const double scale = std::min(kScale, 4096.0 / std::max(1.0, logical.width()));
  // At least one pixel each way: a height of 1 times 0.4 would round to 0.
  const QSize size(std::max(1, static_cast<int>(std::lround(logical.width() * scale))),
                   std::max(1, static_cast<int>(std::lround(logical.height() * scale))));
  QImage thumbnail = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  thumbnail.setDevicePixelRatio(1.0);
  Thumbnail kept{step, thumbnail.width(), thumbnail.height(), {}};
  QBuffer buffer(&kept.png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(thumbnail)) return;
  buffer.close();
  kept.png.squeeze();  // the buffer may have grown ahead of what was written
  _thumbnails.push_back(std::move(kept));
}

// The tallest held thumbnail sets the height of every row. At 240 pixels a row takes 240 + 24 + 12
// = 276, so (8192 - 12) / 276 gives 29 rows, 87 thumbnails. The height is capped at 8144, where
// exactly one row still fits.
std::size_t ContactSheet::PerPage() const {
  int cellH = 0;
  for (const Thumbnail& t : _thumbnails)
    cellH = std::min(std::max(cellH, t.height), kSheetHeight - 2 * kGap - kBar);
  const int rowsPerPage = std::max(1, (kSheetHeight - kGap) / (cellH + kBar + kGap));
  return static_cast<std::size_t>(rowsPerPage) * kColumns;
}

// `count` must be from 1 to the number held: zero would make `columns` zero and divide by it
// below. The thumbnails stay held; the callers drop them once the page is written.
bool ContactSheet::WritePage(std::size_t count, const std::string& path, std::string& error) const {
  int cellW = 0, cellH = 0;
  for (std::size_t i = 0; i < count; ++i) {
    cellW = std::max(cellW, _thumbnails[i].width);
    cellH = std::min(std::max(cellH, _thumbnails[i].height), kSheetHeight - 2 * kGap - kBar);
  }
  const int columns = std::min<int>(kColumns, static_cast<int>(count));
  const int rowHeight = cellH + kBar + kGap;
  // Rounded up: 7 thumbnails in 3 columns give (7 + 2) / 3 = 3 rows.
  const int rows = static_cast<int>((count + columns - 1) / columns);
  QImage sheet(kGap + columns * (cellW + kGap), kGap + rows * rowHeight,
               QImage::Format_ARGB32_Premultiplied);
  if (sheet.isNull()) {
    error = "the contact sheet is too large to make";
    return false;
  }
  sheet.fill(QColor(23, 26, 31));
  QPainter painter(&sheet);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QFont font = LabelFont();
  font.setPixelSize(15);
  painter.setFont(font);
  painter.setPen(QColor(217, 222, 230));
  for (std::size_t i = 0; i < count; ++i) {
    const Thumbnail& t = _thumbnails[i];
    const int x = kGap + static_cast<int>(i % columns) * (cellW + kGap);
    const int y = kGap + static_cast<int>(i / columns) * rowHeight;
    painter.drawText(QPointF(x + 2.0, y + 17.0), QStringLiteral("step %1").arg(t.step));
    // Decoded one at a time, so a page needs memory for the sheet and a single open thumbnail.
    QImage thumbnail;
    thumbnail.loadFromData(t.png, "png");
    painter.drawImage(QPointF(x, y + kBar), thumbnail);
  }
  painter.end();
  return WritePng(sheet, path, error);
}

namespace {
std::string PageName(const std::string& folder, std::size_t number) {
  char name[40];
  std::snprintf(name, sizeof name, "contact-sheet-%02zu.png", number);
  return folder + "/" + name;
}
}  // namespace

bool ContactSheet::Flush(const std::string& folder, std::string& error) {
  // PerPage is asked again each round, because dropping a tall thumbnail can make room for more
  // rows on the next page.
  while (!_thumbnails.empty() && _thumbnails.size() >= PerPage()) {
    const std::size_t count = PerPage();
    const std::string path = PageName(folder, _written.size() + 1);
    // On failure neither list has changed for this page, so a later call tries the same thumbnails
    // under the same number.
    if (!WritePage(count, path, error)) return false;
    _written.push_back(path);
    _thumbnails.erase(_thumbnails.begin(),
                      _thumbnails.begin() + static_cast<std::ptrdiff_t>(count));
  }
  return true;
}

bool ContactSheet::Write(const std::string& folder, std::vector<std::string>& files,
                         std::string& error) {
  files.clear();
  if (_thumbnails.empty() && _written.empty()) return true;
  // The unnumbered name is used only if Flush has written no page before.
  if (_written.empty() && _thumbnails.size() <= PerPage()) {
    const std::string path = folder + "/contact-sheet.png";
    if (!WritePage(_thumbnails.size(), path, error)) return false;
    _thumbnails.clear();
    files.push_back(path);
    return true;
  }
  // Flush leaves less than a full page, so whatever remains fits on one last page.
  if (!Flush(folder, error)) return false;
  if (!_thumbnails.empty()) {
    const std::string path = PageName(folder, _written.size() + 1);
    if (!WritePage(_thumbnails.size(), path, error)) return false;
    _written.push_back(path);
    _thumbnails.clear();
  }
  files = _written;
  return true;
}

bool WritePng(const QImage& image, const std::string& path, std::string& error) {
  // Written beside the target and renamed over it at the end: never half a file.
  QSaveFile file(QString::fromStdString(path));
  if (path.empty() || !file.open(QIODevice::WriteOnly)) {
    error = "cannot write " + path + ": " + file.errorString().toStdString();
    return false;
  }
  QImageWriter writer(&file, "png");
  if (!writer.write(image)) {
    error = "cannot write " + path + ": " + writer.errorString().toStdString();
    file.cancelWriting();
    return false;
  }
  // The rename happens here, so a write error can still surface after the encoder has succeeded.
  if (!file.commit()) {
    error = "cannot write " + path + ": " + file.errorString().toStdString();
    return false;
  }
  return true;
}

}  // namespace hxdemo
