// Mesh reading through Assimp: vertices merged by position, normals from the winding, edges
// from the faces' angles, circles from the OBJ header.
#include "model.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <unordered_map>

namespace hxdemo {

namespace {

constexpr unsigned kImportSteps =
    aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_PreTransformVertices;
// Faces meeting at more than this angle show their common edge.
const double kFeatureCosine = std::cos(30.0 * 3.14159265358979323846 / 180.0);

struct PositionKey {
  std::uint32_t x, y, z;
  bool operator==(const PositionKey& other) const = default;
};
struct PositionHash {
  std::size_t operator()(const PositionKey& k) const {
    std::uint64_t h = k.x;
    h = h * 0x9E3779B97F4A7C15ull ^ k.y;
    h = h * 0x9E3779B97F4A7C15ull ^ k.z;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};
std::uint32_t Bits(float value) {
  if (value == 0.0f) value = 0.0f;  // -0 and +0 are one position
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

QOBMathPoint Minus(const QOBMathPoint& a, const QOBMathPoint& b) {
  return QOBMathPoint(a.x - b.x, a.y - b.y, a.z - b.z);
}
QOBMathPoint Cross(const QOBMathPoint& a, const QOBMathPoint& b) {
  return QOBMathPoint(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
double Dot(const QOBMathPoint& a, const QOBMathPoint& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  constexpr std::size_t kLongest = 200;
  if (text.size() > kLongest) text = text.substr(0, kLongest) + "...";
  return text.empty() ? "unknown reason" : text;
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

// The edges between faces at an angle and the open or shared-by-many ones, each once.
void FindEdges(Model& model) {
  std::vector<std::pair<std::uint64_t, int>> halves;
  halves.reserve(model.triangles.size() * 3);
  for (std::size_t t = 0; t < model.triangles.size(); ++t) {
    for (int k = 0; k < 3; ++k) {
      auto a = static_cast<std::uint32_t>(model.triangles[t][k]);
      auto b = static_cast<std::uint32_t>(model.triangles[t][(k + 1) % 3]);
      if (a > b) std::swap(a, b);
      halves.emplace_back((static_cast<std::uint64_t>(a) << 32) | b, static_cast<int>(t));
    }
  }
  std::sort(halves.begin(), halves.end());
  for (std::size_t i = 0; i < halves.size();) {
    std::size_t j = i + 1;
    while (j < halves.size() && halves[j].first == halves[i].first) ++j;
    bool feature = j - i != 2;
    if (!feature) {
      const double cosine = Dot(model.normals[static_cast<std::size_t>(halves[i].second)],
                                model.normals[static_cast<std::size_t>(halves[i + 1].second)]);
      feature = cosine < kFeatureCosine;
    }
    if (feature) {
      const int a = static_cast<int>(halves[i].first >> 32);
      const int b = static_cast<int>(halves[i].first & 0xffffffffu);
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

// The scene's triangles as one mesh, vertices at one position merged.
bool Merge(const aiScene& scene, const std::string& source, Model& model, std::string& error) {
  std::unordered_map<PositionKey, int, PositionHash> merged;
  std::vector<int> index;
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    const aiMesh* mesh = scene.mMeshes[m];
    if (mesh == nullptr || (mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0) continue;
    index.assign(mesh->mNumVertices, -1);
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices != 3) continue;
      std::array<int, 3> triangle{};
      bool valid = true;
      for (int k = 0; k < 3 && valid; ++k) {
        const unsigned v = face.mIndices[k];
        if (v >= mesh->mNumVertices) {
          valid = false;
          break;
        }
        if (index[v] < 0) {
          const aiVector3D& p = mesh->mVertices[v];
          if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            error = source + ": a vertex is not finite";
            return false;
          }
          const auto [it, added] = merged.try_emplace(PositionKey{Bits(p.x), Bits(p.y), Bits(p.z)},
                                                      static_cast<int>(model.points.size()));
          if (added) model.points.emplace_back(p.x, p.y, p.z);
          index[v] = it->second;
        }
        triangle[static_cast<std::size_t>(k)] = index[v];
      }
      if (valid) model.triangles.push_back(triangle);
    }
  }
  return true;
}

// Normals from the winding (triangles without area dropped), then the edges.
bool Finish(Model& model, std::string& error) {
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

// ---- reading in a child process ----------------------------------------------------------------
// Assimp is not robust against every broken file (a truncated PLY header makes it read forever,
// a truncated binary PLY body crashes it), so files are read in a child process that sends the
// merged mesh back through a pipe; a crash or a timeout there is a clear error here.

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

template <typename T>
bool Take(const std::string& data, std::size_t& at, T* into, std::size_t count) {
  if (count > data.size() / sizeof(T) + 1) return false;
  const std::size_t bytes = sizeof(T) * count;
  if (data.size() - at < bytes) return false;
  if (bytes > 0) std::memcpy(static_cast<void*>(into), data.data() + at, bytes);
  at += bytes;
  return true;
}

[[noreturn]] void ReadInChild(const std::string& path, int fd) {
  Model model;
  std::string error;
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, kImportSteps);
  bool ok = scene != nullptr;
  if (!ok) error = path + ": cannot be read as a model: " + OneLine(importer.GetErrorString());
  ok = ok && Merge(*scene, path, model, error);
  const std::uint64_t header[3] = {ok ? 1u : 0u, ok ? model.points.size() : error.size(),
                                   ok ? model.triangles.size() : 0u};
  bool sent = WriteAll(fd, header, sizeof header);
  if (ok) {
    sent = sent && WriteAll(fd, model.points.data(), model.points.size() * sizeof(QOBMathPoint));
    sent = sent && WriteAll(fd, model.triangles.data(),
                            model.triangles.size() * sizeof(std::array<int, 3>));
  } else {
    sent = sent && WriteAll(fd, error.data(), error.size());
  }
  ::close(fd);
  std::_Exit(sent ? 0 : 1);
}

bool ReadIsolated(const std::string& path, int timeoutMs, Model& model, std::string& error) {
  int fds[2];
  if (::pipe(fds) != 0) {
    error = path + ": cannot start the model reader: " + std::strerror(errno);
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    error = path + ": cannot start the model reader: " + std::strerror(errno);
    return false;
  }
  if (child == 0) {
    ::close(fds[0]);
    ReadInChild(path, fds[1]);
  }
  ::close(fds[1]);
  std::string data;
  std::vector<char> buffer(1 << 16);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready <= 0) continue;  // nothing yet, or a signal
    const ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (timedOut) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    error = path + ": the model reader gave no answer within " +
            std::to_string(std::max(1, timeoutMs / 1000)) + " s (a broken file?)";
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = path + ": cannot be read as a model: the reader failed on it (a corrupt file?)";
    return false;
  }
  std::uint64_t header[3] = {};
  std::size_t at = 0;
  if (!Take(data, at, header, 3)) {
    error = path + ": the model reader's answer is incomplete";
    return false;
  }
  if (header[0] == 0) {
    error.assign(data, at, static_cast<std::size_t>(std::min<std::uint64_t>(header[1], 400)));
    return false;
  }
  if (header[1] > data.size() / sizeof(QOBMathPoint) ||
      header[2] > data.size() / sizeof(std::array<int, 3>)) {
    error = path + ": the model reader's answer is incomplete";
    return false;
  }
  model.points.resize(static_cast<std::size_t>(header[1]));
  model.triangles.resize(static_cast<std::size_t>(header[2]));
  if (!Take(data, at, model.points.data(), model.points.size()) ||
      !Take(data, at, model.triangles.data(), model.triangles.size())) {
    error = path + ": the model reader's answer is incomplete";
    return false;
  }
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool LoadModel(const std::string& path, Model& out, std::string& error, int timeoutMs) {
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
  Model model;
  model.source = path;
  if (!ReadIsolated(path, timeoutMs, model, error)) return false;
  if (Lower(std::filesystem::path(path).extension().string()) == ".obj") {
    std::ifstream in(path, std::ios::binary);
    model.circles = HeaderCircles(in);
  }
  if (!Finish(model, error)) return false;
  out = std::move(model);
  return true;
}

bool LoadModel(const std::string& path, Model& out, std::string& error) {
  return LoadModel(path, out, error, kModelReadTimeoutMs);
}

bool ReadModel(std::string_view bytes, const std::string& formatHint, const std::string& source,
               Model& out, std::string& error) {
  if (bytes.empty()) {
    error = source + ": an empty file";
    return false;
  }
  Assimp::Importer importer;
  const aiScene* scene =
      importer.ReadFileFromMemory(bytes.data(), bytes.size(), kImportSteps, formatHint.c_str());
  if (scene == nullptr) {
    error = source + ": cannot be read as a model: " + OneLine(importer.GetErrorString());
    return false;
  }
  Model model;
  model.source = source;
  if (!Merge(*scene, source, model, error)) return false;
  if (Lower(formatHint) == "obj") {
    std::istringstream in{std::string(bytes)};
    model.circles = HeaderCircles(in);
  }
  if (!Finish(model, error)) return false;
  out = std::move(model);
  return true;
}

const Model& BracketModel() {
  static const Model model = [] {
    Model m;
    std::string error;
    // The file is the project's own, checked by the tests: a failure here is a build defect.
    if (!ReadModel(BracketModelText(), "obj", "bracket", m, error)) m.source = "bracket";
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
