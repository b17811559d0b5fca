// The contact sheet of a run's pictures, and PNG files written whole or not at all.
#pragma once

#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <string>
#include <vector>

namespace hxdemo {

/// The pictures as thumbnails in rows of three, each under a bar with its step number. Only
/// the thumbnails are kept, compressed; pages are made when the sheet would exceed
/// kSheetHeight.
class ContactSheet {
 public:
  static constexpr double kScale = 0.4;      ///< thumbnail to picture
  static constexpr int kColumns = 3;         ///< thumbnails per row
  static constexpr int kGap = 12;            ///< pixels around thumbnails
  static constexpr int kBar = 24;            ///< pixels of the bar above each thumbnail
  static constexpr int kSheetHeight = 8192;  ///< the most pixels a page is high

  void Add(int step, const QImage& picture);
  /// Thumbnails held so far.
  std::size_t Size() const { return _thumbnails.size(); }
  /// Bytes they take.
  std::size_t Bytes() const {
    std::size_t total = 0;
    for (const Thumbnail& t : _thumbnails)
      total += sizeof t + static_cast<std::size_t>(t.png.capacity());
    return total;
  }
  /// Writes every page that is full into `folder` as contact-sheet-01.png, -02.png and so on,
  /// and lets its thumbnails go: called after each Add, it keeps memory within one page however
  /// many pictures come. False with `error` when a page cannot be written.
  bool Flush(const std::string& folder, std::string& error);
  /// Writes the pages not written yet into `folder`: contact-sheet.png when one page holds
  /// every picture, else the numbered pages; the paths of every page go to `files`. Nothing is
  /// written without a thumbnail. False with `error` when a page cannot be written.
  bool Write(const std::string& folder, std::vector<std::string>& files, std::string& error);

 private:
  struct Thumbnail {
    int step;
    int width, height;
    QByteArray png;
  };
  /// How many of the held thumbnails, in order, fill a page.
  std::size_t PerPage() const;
  /// Draws the first `count` held thumbnails as one page and writes it at `path`.
  bool WritePage(std::size_t count, const std::string& path, std::string& error) const;
  std::vector<Thumbnail> _thumbnails;
  std::vector<std::string> _written;  // pages written by Flush
};

/// Writes `image` as a PNG at `path`, in full or not at all: on failure no partial file is
/// left, and `error` says why.
bool WritePng(const QImage& image, const std::string& path, std::string& error);

}  // namespace hxdemo
