// Models from files: the reader chosen by extension and run in a bounded child process, the
// mesh it hands over built into the model's topology, and the older drawing fields (merged
// points, normals from the winding, edges from the faces' angles, circles from the OBJ header).
#include "model.h"

#include <sys/mman.h>
#include <tbb/parallel_invoke.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "cad_reader.h"
#include "mesh_reader.h"
#include "reader_process.h"

namespace hxdemo {

namespace {

// Faces meeting at more than this angle show their common edge.
const double kFeatureCosine = std::cos(30.0 * 3.14159265358979323846 / 180.0);

QOBMathPoint Minus(const QOBMathPoint& a, const QOBMathPoint& b) {
  return QOBMathPoint(a.x - b.x, a.y - b.y, a.z - b.z);
}
QOBMathPoint Cross(const QOBMathPoint& a, const QOBMathPoint& b) {
  return QOBMathPoint(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
double Dot(const QOBMathPoint& a, const QOBMathPoint& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// `# circle cx cy cz nx ny nz r` lines of the comment block an OBJ text starts with.
std::vector<Circle> HeaderCircles(std::istream& in) {
  std::vector<Circle> circles;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line == "\r") continue;
    if (line[0] != '#') break;
    std::istringstream words(line.substr(1));
    std::string word;
    Circle c;
    if (!(words >> word) || word != "circle") continue;
    if (!(words >> c.centre.x >> c.centre.y >> c.centre.z >> c.normal.x >> c.normal.y >>
          c.normal.z >> c.radius))
      continue;
    const double length = std::sqrt(Dot(c.normal, c.normal));
    if (!c.centre.IsFinite() || !std::isfinite(length) || !(length > 0.0) ||
        !std::isfinite(c.radius) || !(c.radius > 0.0))
      continue;
    c.normal = QOBMathPoint(c.normal.x / length, c.normal.y / length, c.normal.z / length);
    circles.push_back(c);
  }
  return circles;
}

bool OnCircle(const QOBMathPoint& p, const Circle& c) {
  const QOBMathPoint d = Minus(p, c.centre);
  const double height = Dot(d, c.normal);
  const double tolerance = 1e-4 * std::max(1.0, c.radius);
  if (std::fabs(height) > tolerance) return false;
  return std::fabs(std::sqrt(std::max(0.0, Dot(d, d) - height * height)) - c.radius) <= tolerance;
}

// The edges between faces at an angle and the open or shared-by-many ones, each once, in the
// order of their (lower, higher) point numbers. The triangles' sides are bucketed by their lower
// point (a counting sort, in triangle order), and each bucket, a few sides long, is sorted by the
// higher point and then the triangle.
void FindEdges(Model& model) {
  struct Side {
    std::uint32_t high;
    std::uint32_t triangle;
    bool operator<(const Side& o) const {
      return high != o.high ? high < o.high : triangle < o.triangle;
    }
  };
  auto ends = [&](std::size_t t, int k) {
    auto a = static_cast<std::uint32_t>(model.triangles[t][k]);
    auto b = static_cast<std::uint32_t>(model.triangles[t][(k + 1) % 3]);
    return a < b ? std::pair(a, b) : std::pair(b, a);
  };
  std::vector<std::uint32_t> start(model.points.size() + 1, 0);
  for (std::size_t t = 0; t < model.triangles.size(); ++t)
    for (int k = 0; k < 3; ++k) ++start[ends(t, k).first + 1];
  for (std::size_t p = 1; p < start.size(); ++p) start[p] += start[p - 1];
  std::vector<Side> sides(model.triangles.size() * 3);
  {
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    for (std::size_t t = 0; t < model.triangles.size(); ++t) {
      for (int k = 0; k < 3; ++k) {
        const auto [low, high] = ends(t, k);
        sides[next[low]++] = {high, static_cast<std::uint32_t>(t)};
      }
    }
  }
  for (std::size_t low = 0; low + 1 < start.size(); ++low) {
    const auto first = sides.begin() + start[low], last = sides.begin() + start[low + 1];
    std::sort(first, last);
    for (auto i = first; i != last;) {
      auto j = i + 1;
      while (j != last && j->high == i->high) ++j;
      bool feature = j - i != 2;
      if (!feature) {
        const double cosine = Dot(model.normals[i->triangle], model.normals[(i + 1)->triangle]);
        feature = cosine < kFeatureCosine;
      }
      if (feature) {
        const int a = static_cast<int>(low), b = static_cast<int>(i->high);
        bool onCircle = false;
        for (const Circle& c : model.circles) {
          onCircle = onCircle || (OnCircle(model.points[static_cast<std::size_t>(a)], c) &&
                                  OnCircle(model.points[static_cast<std::size_t>(b)], c));
        }
        if (!onCircle) model.edges.emplace_back(a, b);
      }
      i = j;
    }
  }
}

// Point numbers by exact position (-0 == +0): open addressing with linear probing, sized for
// every point up front. A CAD file's faces each bring their own copies of their border points.
class PositionTable {
 public:
  explicit PositionTable(std::size_t points) {
    std::size_t size = 64;
    while (size < 2 * points) size *= 2;
    _slots.resize(size);
  }
  // The number of the point at `p`, or `next` (now its number) when the position is new.
  int Find(const QOBMathPoint& p, int next) {
    const Key key{Bits(p.x), Bits(p.y), Bits(p.z)};
    const std::size_t mask = _slots.size() - 1;
    for (std::size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
      Slot& slot = _slots[i];
      if (slot.index < 0) {
        slot = {key, next};
        return next;
      }
      if (slot.key == key) return slot.index;
    }
  }

 private:
  struct Key {
    std::uint64_t x, y, z;
    bool operator==(const Key&) const = default;
  };
  struct Slot {
    Key key{};
    int index = -1;
  };
  static std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v + 0.0); }
  static std::size_t Hash(const Key& k) {
    std::uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 29) ^ k.y) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 32) ^ k.z) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
  std::vector<Slot> _slots;
};

// The drawing fields' points and triangles: the mesh's points at one position merged, numbered
// in the order they first come. The mesh reader's points are one per position already
// (`merged`): they are copied as they are.
void MergeForDrawing(const QOBModelMesh& mesh, bool merged, Model& model) {
  if (merged) {
    model.points = mesh.points;
    model.triangles.reserve(mesh.triangles.size());
    for (const auto& t : mesh.triangles) {
      if (t[0] >= mesh.points.size() || t[1] >= mesh.points.size() || t[2] >= mesh.points.size())
        continue;
      model.triangles.push_back(
          {static_cast<int>(t[0]), static_cast<int>(t[1]), static_cast<int>(t[2])});
    }
    return;
  }
  PositionTable table(mesh.points.size());
  std::vector<int> index(mesh.points.size());
  for (std::size_t i = 0; i < mesh.points.size(); ++i) {
    const int next = static_cast<int>(model.points.size());
    index[i] = table.Find(mesh.points[i], next);
    if (index[i] == next) model.points.push_back(mesh.points[i]);
  }
  model.triangles.reserve(mesh.triangles.size());
  for (const auto& t : mesh.triangles) {
    if (t[0] >= index.size() || t[1] >= index.size() || t[2] >= index.size()) continue;
    model.triangles.push_back({index[t[0]], index[t[1]], index[t[2]]});
  }
}

// Normals from the winding (triangles without area dropped), then the edges.
bool FinishDrawing(Model& model, std::string& error) {
  std::size_t kept = 0;
  model.normals.clear();
  for (std::size_t t = 0; t < model.triangles.size(); ++t) {
    const std::array<int, 3> triangle = model.triangles[t];
    bool inRange = true;
    for (int v : triangle)
      inRange = inRange && v >= 0 && static_cast<std::size_t>(v) < model.points.size();
    if (!inRange) continue;
    const QOBMathPoint& a = model.points[static_cast<std::size_t>(triangle[0])];
    const QOBMathPoint n = Cross(Minus(model.points[static_cast<std::size_t>(triangle[1])], a),
                                 Minus(model.points[static_cast<std::size_t>(triangle[2])], a));
    const double length = std::sqrt(Dot(n, n));
    if (!(length > 0.0) || !std::isfinite(length)) continue;  // no area: nothing to draw
    model.triangles[kept++] = triangle;
    model.normals.emplace_back(n.x / length, n.y / length, n.z / length);
  }
  model.triangles.resize(kept);
  if (model.triangles.empty()) {
    error = model.source + ": no triangle in the file (an empty model)";
    return false;
  }
  FindEdges(model);
  return true;
}

// A sentence of QOBModel::Build as the end of a one-line message: lower case, no full stop.
std::string Clause(std::string sentence) {
  if (!sentence.empty())
    sentence[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(sentence[0])));
  while (!sentence.empty() && (sentence.back() == '.' || sentence.back() == '\n'))
    sentence.pop_back();
  return sentence;
}

// The model of `mesh`: its topology and its drawing fields. `model.source` and `circles` are
// set by the caller. The topology and the drawing fields, which take their own merged copy of
// the points, are built at the same time, both only reading the mesh.
bool Finish(const QOBModelMesh& mesh, bool merged, double featureAngleDegrees, Model& model,
            std::string& error) {
  QOBModelOptions options;
  options.featureAngleDegrees = featureAngleDegrees;
  std::string why, drawingError;
  HRESULT built = E_FAIL;
  bool drawn = false;
  tbb::parallel_invoke([&] { built = QOBModel::Build(mesh, options, model.shape, why); },
                       [&] {
                         MergeForDrawing(mesh, merged, model);
                         drawn = FinishDrawing(model, drawingError);
                       });
  if (!drawn) {
    error = std::move(drawingError);
    return false;
  }
  if (built != S_OK) {
    error = model.source + ": cannot be used as a model: " + Clause(why);
    return false;
  }
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The mesh of a CAD file's bytes, in the child: the bytes become a memory file that the reader
// opens by name.
bool ReadCadBytes(std::string_view bytes, CadFormat format, const std::string& source,
                  QOBModelMesh& mesh, std::string& error) {
  const int fd = ::memfd_create("model", MFD_CLOEXEC);
  if (fd < 0) {
    error = source + ": cannot hold the file for its reader: " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = source + ": cannot hold the file for its reader: " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  const bool ok = ReadCadFile("/proc/self/fd/" + std::to_string(fd), format, source, mesh, error);
  ::close(fd);
  return ok;
}

}  // namespace

bool LoadModel(const std::string& path, Model& out, std::string& error, const ReaderLimits& limits,
               double featureAngleDegrees) {
  if (path.empty()) {
    error = "no model file given (an empty path)";
    return false;
  }
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    error = path + ": no such file";
    return false;
  }
  if (std::filesystem::is_directory(status)) {
    error = path + ": a folder, not a model file";
    return false;
  }
  // A FIFO or a device would block the reader or never end.
  if (!std::filesystem::is_regular_file(status)) {
    error = path + ": not a regular file";
    return false;
  }
  if (std::filesystem::file_size(path, ec) == 0 && !ec) {
    error = path + ": an empty file";
    return false;
  }
  const std::string extension = Lower(std::filesystem::path(path).extension().string());
  const CadFormat format = CadFormatOf(extension);
  const MeshReadJob job = [&](QOBModelMesh& mesh, std::string& why) {
    return format != CadFormat::None ? ReadCadFile(path, format, path, mesh, why)
                                     : ReadMeshFile(path, path, mesh, why);
  };
  QOBModelMesh mesh;
  if (!ReadInChildProcess(path, job, limits, mesh, error)) return false;
  Model model;
  model.source = path;
  if (extension == ".obj") {
    std::ifstream in(path, std::ios::binary);
    model.circles = HeaderCircles(in);
  }
  if (!Finish(mesh, format == CadFormat::None, featureAngleDegrees, model, error)) return false;
  out = std::move(model);
  return true;
}

bool ReadModel(std::string_view bytes, const std::string& formatHint, const std::string& source,
               Model& out, std::string& error, double featureAngleDegrees) {
  if (bytes.empty()) {
    error = source + ": an empty file";
    return false;
  }
  QOBModelMesh mesh;
  const CadFormat format = CadFormatOf(formatHint);
  if (format != CadFormat::None) {
    // OCCT starts threads and is not hardened against hostile files: never in this process.
    const MeshReadJob job = [&](QOBModelMesh& into, std::string& why) {
      return ReadCadBytes(bytes, format, source, into, why);
    };
    if (!ReadInChildProcess(source, job, ReaderLimits{}, mesh, error)) return false;
  } else if (!ReadMeshBytes(bytes, formatHint, source, mesh, error)) {
    return false;
  }
  Model model;
  model.source = source;
  if (Lower(formatHint) == "obj") {
    std::istringstream in{std::string(bytes)};
    model.circles = HeaderCircles(in);
  }
  if (!Finish(mesh, format == CadFormat::None, featureAngleDegrees, model, error)) return false;
  out = std::move(model);
  return true;
}

const Model& BracketModel() {
  static const Model model = [] {
    Model m;
    std::string error;
    // The file is the project's own, checked by the tests: a failure here is a build defect.
    if (!ReadModel(BracketStepText(), "step", "bracket", m, error)) m.source = "bracket";
    return m;
  }();
  return model;
}

QOBMathPoint BracketVertices::UprightTopOuter() { return QOBMathPoint(-40.0, 30.0, 20.0); }
QOBMathPoint BracketVertices::UprightTopInner() { return QOBMathPoint(-32.0, 30.0, 20.0); }
QOBMathPoint BracketVertices::BaseEndTop() { return QOBMathPoint(40.0, -22.0, 20.0); }
QOBMathPoint BracketVertices::BaseEndBottom() { return QOBMathPoint(40.0, -30.0, 20.0); }

std::vector<QOBMathPoint> PanelAnchors(const Model& model) {
  if (model.points.empty()) return {};
  QOBMathPoint low = model.points.front(), high = low;
  for (const QOBMathPoint& p : model.points) {
    low = QOBMathPoint(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
    high = QOBMathPoint(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
  }
  auto scale = [](double lo, double hi) { return hi > lo ? 1.0 / (hi - lo) : 0.0; };
  const QOBMathPoint unit(scale(low.x, high.x), scale(low.y, high.y), scale(low.z, high.z));
  const QOBMathPoint directions[4] = {
      QOBMathPoint(-1.0, 4.0, 1.0),  // top left front
      QOBMathPoint(1.0, 4.0, 1.0),   // top front, a little right
      QOBMathPoint(4.0, 1.0, 1.0),   // right front, a little up
      QOBMathPoint(4.0, -1.0, 1.0),  // bottom right front
  };
  std::vector<QOBMathPoint> anchors;
  for (const QOBMathPoint& d : directions) {
    const QOBMathPoint w(d.x * unit.x, d.y * unit.y, d.z * unit.z);
    std::size_t best = 0;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < model.points.size(); ++i) {
      const double score = Dot(model.points[i], w);
      if (score > bestScore) {
        bestScore = score;
        best = i;
      }
    }
    anchors.push_back(model.points[best]);
  }
  return anchors;
}

}  // namespace hxdemo
