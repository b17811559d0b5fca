// QOBModelMesh to bytes and back, each count validated against the bytes received.
#include "mesh_transfer.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace hxdemo {

namespace {

constexpr std::uint64_t kMagic = 0x4858'4d45'5348'0001ull;  // a fixed word, format 1

class Writer {
 public:
  void Count(std::uint64_t n) { Raw(&n, sizeof n); }
  template <typename T>
  void Array(const std::vector<T>& items) {
    static_assert(std::is_trivially_copyable_v<T>);
    Count(items.size());
    Raw(items.data(), items.size() * sizeof(T));
  }
  void Text(const std::string& text) {
    Count(text.size());
    Raw(text.data(), text.size());
  }
  std::string Take() { return std::move(_bytes); }

 private:
  void Raw(const void* data, std::size_t size) {
    if (size > 0) _bytes.append(static_cast<const char*>(data), size);
  }
  std::string _bytes;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : _bytes(bytes) {}
  bool Count(std::uint64_t& n) { return Raw(&n, sizeof n); }
  // A count of elements of `size` bytes each, no more than the bytes left can hold.
  bool Count(std::uint64_t& n, std::size_t size) {
    return Count(n) && n <= (_bytes.size() - _at) / size;
  }
  template <typename T>
  bool Array(std::vector<T>& items) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::uint64_t n = 0;
    if (!Count(n, sizeof(T))) return false;
    items.resize(static_cast<std::size_t>(n));
    return Raw(items.data(), items.size() * sizeof(T));
  }
  bool Text(std::string& text) {
    std::uint64_t n = 0;
    if (!Count(n, 1)) return false;
    text.assign(_bytes.substr(_at, static_cast<std::size_t>(n)));
    _at += static_cast<std::size_t>(n);
    return true;
  }
  bool AtEnd() const { return _at == _bytes.size(); }

 private:
  bool Raw(void* into, std::size_t size) {
    if (_bytes.size() - _at < size) return false;
    if (size > 0) std::memcpy(into, _bytes.data() + _at, size);
    _at += size;
    return true;
  }
  std::string_view _bytes;
  std::size_t _at = 0;
};

// The smallest encoding of an edge (its faces and an empty point count) and of a string (its
// count).
constexpr std::size_t kLeastEdgeBytes = 2 * sizeof(std::uint64_t);
constexpr std::size_t kLeastTextBytes = sizeof(std::uint64_t);

}  // namespace

std::string EncodeMesh(const QOBModelMesh& mesh) {
  Writer w;
  w.Count(kMagic);
  w.Array(mesh.points);
  w.Array(mesh.triangles);
  w.Array(mesh.triangleColors);
  w.Array(mesh.triangleParts);
  w.Count(mesh.partNames.size());
  for (const std::string& name : mesh.partNames) w.Text(name);
  w.Array(mesh.triangleFaces);
  w.Array(mesh.faceColors);
  w.Count(mesh.edges.size());
  for (const QOBModelMesh::Edge& edge : mesh.edges) {
    w.Count(static_cast<std::uint64_t>(static_cast<std::uint32_t>(edge.faces[0])) |
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(edge.faces[1])) << 32);
    w.Array(edge.points);
  }
  return w.Take();
}

bool DecodeMesh(std::string_view bytes, QOBModelMesh& out) {
  Reader r(bytes);
  QOBModelMesh mesh;
  std::uint64_t magic = 0, n = 0;
  if (!r.Count(magic) || magic != kMagic) return false;
  if (!r.Array(mesh.points) || !r.Array(mesh.triangles) || !r.Array(mesh.triangleColors) ||
      !r.Array(mesh.triangleParts))
    return false;
  if (!r.Count(n, kLeastTextBytes)) return false;
  mesh.partNames.resize(static_cast<std::size_t>(n));
  for (std::string& name : mesh.partNames)
    if (!r.Text(name)) return false;
  if (!r.Array(mesh.triangleFaces) || !r.Array(mesh.faceColors)) return false;
  if (!r.Count(n, kLeastEdgeBytes)) return false;
  mesh.edges.resize(static_cast<std::size_t>(n));
  for (QOBModelMesh::Edge& edge : mesh.edges) {
    std::uint64_t faces = 0;
    if (!r.Count(faces) || !r.Array(edge.points)) return false;
    edge.faces = {static_cast<std::int32_t>(static_cast<std::uint32_t>(faces)),
                  static_cast<std::int32_t>(static_cast<std::uint32_t>(faces >> 32))};
  }
  if (!r.AtEnd()) return false;
  out = std::move(mesh);
  return true;
}

}  // namespace hxdemo
