// Helpers of the demo's tests: a scratch folder per test, running the host, reading pictures.
#pragma once

#include <gtest/gtest.h>
#include <platform/toolkit/QOBVidCtlRect.h>
#include <platform/toolkit/QOBVidWidget.h>

#include <QImage>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "player.h"
#include "scenario.h"
#include "session.h"

namespace hxdemo::test {

/// A fresh, empty folder named after the running test.
inline std::filesystem::path Scratch(const std::string& suffix = "") {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name() + suffix;
  for (char& c : name)
    if (c == '/') c = '_';
  const std::filesystem::path dir = std::filesystem::path(HXDEMO_TEST_TMP) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct HostRun {
  int status = -1;
  std::string out, err;
  std::vector<std::string> lines;  ///< out, split at newlines
};

inline HostRun RunHostWith(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  HostRun run;
  run.status = RunHost(args, out, err);
  run.out = out.str();
  run.err = err.str();
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  return run;
}

/// A session played live, as the window plays a person's actions, and the recording it wrote
/// replayed by the headless player.
struct Replayed {
  std::string live;      ///< the live session's trace
  std::string replayed;  ///< the player's trace of the recording, without its own header lines
};

/// Plays `actions` in a live session (pictures into `dir`/live), writes them as a recording
/// (`dir`/s.scn, two comment lines first) and replays that headless (pictures into
/// `dir`/replay). Fails the test when an action or the replay fails. With `liveClock`, the
/// live session runs on a host's clock, 40 ms further on at each action, as a window's does.
inline Replayed RecordAndReplay(const std::vector<Action>& actions,
                                const std::filesystem::path& dir, bool liveClock = false) {
  Replayed out;
  std::ostringstream live, err;
  std::string text = "# recorded\n# replay\n";
  {
    SessionOptions options;
    options.outDir = (dir / "live").string();
    options.liveClock = liveClock;
    Session session(options, live, err);
    std::string error;
    EXPECT_TRUE(session.Start(error)) << error;
    int line = 3;
    for (Action a : actions) {
      a.line = line++;
      if (liveClock) {
        EXPECT_NE(session.SetTime(40.0 * line), E_FAIL);
      }
      EXPECT_TRUE(session.Apply(a, error)) << error;
      text += DescribeAction(a) + "\n";
    }
    session.Finish();
  }
  WriteFile(dir / "s.scn", text);
  const HostRun replay =
      RunHostWith({"--scenario", (dir / "s.scn").string(), "--out", (dir / "replay").string()});
  EXPECT_EQ(replay.status, 0) << replay.err;
  for (const std::string& l : replay.lines)
    if (l.rfind("scenario ", 0) != 0 && l.rfind("output: ", 0) != 0) out.replayed += l + "\n";
  out.live = live.str();
  return out;
}

/// The lines of `run` that start with `prefix`.
inline std::vector<std::string> LinesStartingWith(const HostRun& run, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : run.lines)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

/// `top` with `alpha` (0 to 255) over the opaque `below`, as the pictures compose it.
inline Rgb Over(const QOBVidColor& top, int alpha, const Rgb& below) {
  auto mix = [alpha](int t, int b) { return b + (t - b) * alpha / 255; };
  return Rgb{mix(top.red, below.r), mix(top.green, below.g), mix(top.blue, below.b)};
}
inline Rgb Over(const QOBVidColor& top, const Rgb& below) { return Over(top, top.alpha, below); }
inline Rgb ToRgb(const QOBVidColor& c) { return Rgb{c.red, c.green, c.blue}; }

/// A PNG read back with Qt.
class Picture {
 public:
  explicit Picture(const std::filesystem::path& path)
      : _image(
            QImage(QString::fromStdString(path.string())).convertToFormat(QImage::Format_RGB32)) {}
  explicit Picture(const QImage& image) : _image(image.convertToFormat(QImage::Format_RGB32)) {}

  bool Ok() const { return !_image.isNull(); }
  int Width() const { return _image.width(); }
  int Height() const { return _image.height(); }
  Rgb At(int x, int y) const {
    const QRgb pixel = _image.pixel(x, y);
    return Rgb{qRed(pixel), qGreen(pixel), qBlue(pixel)};
  }
  /// The share of the pixels of `area` (clipped to the picture, less the `excluded` rectangles)
  /// within `tolerance` of `colour` in every channel; NaN, which compares false with
  /// everything, when no pixel is left.
  double Share(const QOBVidRect& area, const Rgb& colour, int tolerance = 6,
               const std::vector<QOBVidRect>& excluded = {}) const {
    auto in = [](const QOBVidRect& r, int x, int y) {
      return x + 1 > r.x && x < r.x + r.width && y + 1 > r.y && y < r.y + r.height;
    };
    int total = 0, matching = 0;
    for (int y = static_cast<int>(area.y); y < static_cast<int>(area.y + area.height); ++y)
      for (int x = static_cast<int>(area.x); x < static_cast<int>(area.x + area.width); ++x) {
        if (x < 0 || y < 0 || x >= Width() || y >= Height()) continue;
        bool skip = false;
        for (const QOBVidRect& r : excluded) skip = skip || in(r, x, y);
        if (skip) continue;
        ++total;
        const Rgb p = At(x, y);
        if (std::abs(p.r - colour.r) <= tolerance && std::abs(p.g - colour.g) <= tolerance &&
            std::abs(p.b - colour.b) <= tolerance)
          ++matching;
      }
    return total == 0 ? std::nan("") : static_cast<double>(matching) / total;
  }

 private:
  QImage _image;
};

}  // namespace hxdemo::test
