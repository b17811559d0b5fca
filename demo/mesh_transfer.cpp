// QOBModelMesh to bytes and back: the writer gathers the mesh's own arrays into writev calls, the
// reader checks each count against its budget and reads into the final vectors.
//
// Layout: the header (magic word and eight counts, 64 bits each); the flat arrays (points,
// triangles, triangle colours, triangle parts, the part names' lengths, triangle faces, face
// colours, one record per edge: its faces and its point count); then each part name's bytes
// and each edge's points.
#include "mesh_transfer.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <type_traits>
#include <vector>

namespace hxdemo {

namespace {

constexpr std::uint64_t kMagic = 0x4858'4d45'5348'0002ull;  // a fixed word, format 2

struct Header {
  std::uint64_t magic = kMagic;
  std::uint64_t points = 0, triangles = 0, triangleColors = 0, triangleParts = 0;
  std::uint64_t partNames = 0, triangleFaces = 0, faceColors = 0, edges = 0;
};
struct EdgeRecord {
  std::int32_t faces[2];
  std::uint64_t pointCount;
};
static_assert(std::is_trivially_copyable_v<Header> && std::is_trivially_copyable_v<EdgeRecord>);

// The gathered pieces of one mesh, pointing into the mesh and into the tables kept here.
class Pieces {
 public:
  explicit Pieces(const QOBModelMesh& mesh) {
    _header.points = mesh.points.size();
    _header.triangles = mesh.triangles.size();
    _header.triangleColors = mesh.triangleColors.size();
    _header.triangleParts = mesh.triangleParts.size();
    _header.partNames = mesh.partNames.size();
    _header.triangleFaces = mesh.triangleFaces.size();
    _header.faceColors = mesh.faceColors.size();
    _header.edges = mesh.edges.size();
    for (const std::string& name : mesh.partNames) _nameLengths.push_back(name.size());
    for (const QOBModelMesh::Edge& edge : mesh.edges)
      _edges.push_back({{edge.faces[0], edge.faces[1]}, edge.points.size()});
    Add(&_header, sizeof _header);
    Add(mesh.points);
    Add(mesh.triangles);
    Add(mesh.triangleColors);
    Add(mesh.triangleParts);
    Add(_nameLengths);
    Add(mesh.triangleFaces);
    Add(mesh.faceColors);
    Add(_edges);
    for (const std::string& name : mesh.partNames) Add(name.data(), name.size());
    for (const QOBModelMesh::Edge& edge : mesh.edges) Add(edge.points);
  }
  std::vector<iovec>& List() { return _list; }

 private:
  template <typename T>
  void Add(const std::vector<T>& items) {
    static_assert(std::is_trivially_copyable_v<T>);
    Add(items.data(), items.size() * sizeof(T));
  }
  void Add(const void* data, std::size_t size) {
    // writev only reads through the pointer.
    if (size > 0) _list.push_back({const_cast<void*>(data), size});  // NOLINT
  }
  Header _header;
  std::vector<std::uint64_t> _nameLengths;
  std::vector<EdgeRecord> _edges;
  std::vector<iovec> _list;
};

// What the reader may still allocate, in bytes.
class Budget {
 public:
  explicit Budget(std::uint64_t bytes) : _left(bytes) {}
  bool Take(std::uint64_t count, std::size_t size) {
    if (count > _left / size) return false;
    _left -= count * size;
    return true;
  }

 private:
  std::uint64_t _left;
};

template <typename T>
bool Fill(const MeshByteSource& source, std::vector<T>& items, std::uint64_t count) {
  static_assert(std::is_trivially_copyable_v<T>);
  items.resize(static_cast<std::size_t>(count));
  return count == 0 || source(items.data(), items.size() * sizeof(T));
}

}  // namespace

bool WriteMesh(int fd, const QOBModelMesh& mesh) {
  Pieces pieces(mesh);
  std::vector<iovec>& list = pieces.List();
  std::size_t next = 0;
  while (next < list.size()) {
    const int batch = static_cast<int>(std::min<std::size_t>(list.size() - next, IOV_MAX));
    const ssize_t n = ::writev(fd, list.data() + next, batch);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Skips what was written: whole pieces, then the front of a piece written in part.
    auto done = static_cast<std::size_t>(n);
    while (next < list.size() && done >= list[next].iov_len) done -= list[next++].iov_len;
    if (done > 0) {
      list[next].iov_base = static_cast<char*>(list[next].iov_base) + done;
      list[next].iov_len -= done;
    }
  }
  return true;
}

bool ReadMesh(const MeshByteSource& source, std::uint64_t maxBytes, QOBModelMesh& out) {
  Header h;
  if (maxBytes < sizeof h || !source(&h, sizeof h) || h.magic != kMagic) return false;
  Budget budget(maxBytes - sizeof h);
  if (!budget.Take(h.points, sizeof(QOBMathPoint)) ||
      !budget.Take(h.triangles, sizeof(std::array<std::uint32_t, 3>)) ||
      !budget.Take(h.triangleColors, sizeof(QOBModelColor)) ||
      !budget.Take(h.triangleParts, sizeof(std::uint32_t)) ||
      !budget.Take(h.partNames, sizeof(std::uint64_t)) ||
      !budget.Take(h.triangleFaces, sizeof(std::uint32_t)) ||
      !budget.Take(h.faceColors, sizeof(QOBModelColor)) ||
      !budget.Take(h.edges, sizeof(EdgeRecord)))
    return false;
  QOBModelMesh mesh;
  std::vector<std::uint64_t> nameLengths;
  std::vector<EdgeRecord> edges;
  if (!Fill(source, mesh.points, h.points) || !Fill(source, mesh.triangles, h.triangles) ||
      !Fill(source, mesh.triangleColors, h.triangleColors) ||
      !Fill(source, mesh.triangleParts, h.triangleParts) ||
      !Fill(source, nameLengths, h.partNames) ||
      !Fill(source, mesh.triangleFaces, h.triangleFaces) ||
      !Fill(source, mesh.faceColors, h.faceColors) || !Fill(source, edges, h.edges))
    return false;
  // The variable parts are counted in full before any of them is allocated.
  for (std::uint64_t length : nameLengths)
    if (!budget.Take(length, 1)) return false;
  for (const EdgeRecord& edge : edges)
    if (!budget.Take(edge.pointCount, sizeof(QOBMathPoint))) return false;
  mesh.partNames.resize(nameLengths.size());
  for (std::size_t i = 0; i < nameLengths.size(); ++i) {
    std::string& name = mesh.partNames[i];
    name.resize(static_cast<std::size_t>(nameLengths[i]));
    if (!name.empty() && !source(name.data(), name.size())) return false;
  }
  mesh.edges.resize(edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    mesh.edges[i].faces = {edges[i].faces[0], edges[i].faces[1]};
    if (!Fill(source, mesh.edges[i].points, edges[i].pointCount)) return false;
  }
  out = std::move(mesh);
  return true;
}

std::string EncodeMesh(const QOBModelMesh& mesh) {
  Pieces pieces(mesh);
  std::size_t total = 0;
  for (const iovec& piece : pieces.List()) total += piece.iov_len;
  std::string bytes;
  bytes.reserve(total);
  for (const iovec& piece : pieces.List())
    bytes.append(static_cast<const char*>(piece.iov_base), piece.iov_len);
  return bytes;
}

bool DecodeMesh(std::string_view bytes, QOBModelMesh& out) {
  std::size_t at = 0;
  const MeshByteSource source = [&](void* into, std::size_t size) {
    if (bytes.size() - at < size) return false;
    std::memcpy(into, bytes.data() + at, size);
    at += size;
    return true;
  };
  QOBModelMesh mesh;
  if (!ReadMesh(source, bytes.size(), mesh) || at != bytes.size()) return false;
  out = std::move(mesh);
  return true;
}

}  // namespace hxdemo
