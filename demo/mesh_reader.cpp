// Assimp's scene into a QOBModelMesh: the node tree walked with its transforms, vertices merged
// by position, colours and parts per triangle. A binary STL without facet colours is read here
// directly, into the very mesh Assimp's scene would give: its loader and the scene's copies of
// every corner took most of the time of opening a large STL.
#include "mesh_reader.h"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <assimp/Importer.hpp>
#include <atomic>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace hxdemo {

namespace {

// Triangles only, points and lines in meshes of their own; the node tree is kept, for its names.
constexpr unsigned kImportSteps = aiProcess_Triangulate | aiProcess_SortByPType;

struct PositionKey {
  std::uint32_t x, y, z;
  bool operator==(const PositionKey& other) const = default;
};

std::size_t PositionHash(const PositionKey& k) {
  std::uint64_t h = k.x;
  h = h * 0x9E3779B97F4A7C15ull ^ k.y;
  h = h * 0x9E3779B97F4A7C15ull ^ k.z;
  h *= 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(h ^ (h >> 32));
}

// Point numbers by position: open addressing with linear probing, grown at half full. An STL
// file repeats each point six times or so, and a node-based map spent more time allocating than
// the rest of the reader.
class PositionTable {
 public:
  // The number of the point at `key`, or `next` (now its number) when the position is new.
  std::uint32_t Find(const PositionKey& key, std::uint32_t next) {
    const std::size_t hash = Hash(key);
    // Neighbouring triangles share corners: most positions came a few hundred triangles ago,
    // and a small table of recent ones answers them from the cache.
    Slot& recent = _recent[hash & (kRecent - 1)];
    if (recent.index != kEmpty && recent.key == key) return recent.index;
    if (2 * (_used + 1) > _slots.size()) Grow();
    const std::size_t mask = _slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = _slots[i];
      if (slot.index == kEmpty) {
        slot = {key, next};
        ++_used;
        recent = slot;
        return next;
      }
      if (slot.key == key) {
        recent = slot;
        return slot.index;
      }
    }
  }
  // Room for `count` more positions without growing.
  void Reserve(std::size_t count) {
    while (2 * (_used + count) > _slots.size()) Grow();
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xffffffffu;
  static constexpr std::size_t kRecent = 16384;  // 256 KiB
  struct Slot {
    PositionKey key;
    std::uint32_t index = kEmpty;
  };
  static std::size_t Hash(const PositionKey& k) { return PositionHash(k); }
  void Grow() {
    std::vector<Slot> old(std::max<std::size_t>(64, _slots.size() * 2));
    old.swap(_slots);
    const std::size_t mask = _slots.size() - 1;
    for (const Slot& slot : old) {
      if (slot.index == kEmpty) continue;
      std::size_t i = Hash(slot.key) & mask;
      while (_slots[i].index != kEmpty) i = (i + 1) & mask;
      _slots[i] = slot;
    }
  }
  std::vector<Slot> _slots;
  std::vector<Slot> _recent = std::vector<Slot>(kRecent);
  std::size_t _used = 0;
};
std::uint32_t Bits(float value) {
  if (value == 0.0f) value = 0.0f;  // -0 and +0 are one position
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::uint8_t Channel(float value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}
QOBModelColor ToColor(const aiColor4D& c) {
  return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)};
}

// The material's own colour; none for Assimp's stand-in material.
std::optional<QOBModelColor> MaterialColor(const aiMaterial* material) {
  if (material == nullptr) return std::nullopt;
  aiString name;
  if (material->Get(AI_MATKEY_NAME, name) == AI_SUCCESS &&
      std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0)
    return std::nullopt;
  aiColor4D colour;
  if (aiGetMaterialColor(material, AI_MATKEY_BASE_COLOR, &colour) != AI_SUCCESS &&
      aiGetMaterialColor(material, AI_MATKEY_COLOR_DIFFUSE, &colour) != AI_SUCCESS)
    return std::nullopt;
  float opacity = 1.0f;
  if (aiGetMaterialFloat(material, AI_MATKEY_OPACITY, &opacity) == AI_SUCCESS)
    colour.a = std::min(colour.a, opacity);
  return ToColor(colour);
}

class SceneMerger {
 public:
  SceneMerger(const aiScene& scene, const std::string& source, QOBModelMesh& mesh)
      : _scene(scene), _source(source), _mesh(mesh) {}

  bool Run(std::string& error) {
    if (_scene.mRootNode != nullptr) {
      if (!Visit(*_scene.mRootNode, aiMatrix4x4(), 0, error)) return false;
    }
    if (!_anyColour) _mesh.triangleColors.clear();
    if (_mesh.partNames.empty()) _mesh.partNames.emplace_back();
    if (_mesh.triangles.empty()) {
      error = _source + (_sawPoints  ? ": has no surfaces (a point cloud?)"
                         : _sawLines ? ": has no surfaces (lines only)"
                                     : ": has no surfaces (no triangle in the file)");
      return false;
    }
    return true;
  }

 private:
  bool Visit(const aiNode& node, const aiMatrix4x4& parent, int depth, std::string& error) {
    const aiMatrix4x4 place = parent * node.mTransformation;
    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
      if (node.mMeshes[i] >= _scene.mNumMeshes) continue;
      const aiMesh* m = _scene.mMeshes[node.mMeshes[i]];
      if (m == nullptr) continue;
      std::string name = depth > 0 ? node.mName.C_Str() : "";
      if (name.empty()) name = m->mName.C_Str();
      if (!AddMesh(*m, place, Part(name), error)) return false;
    }
    // A deep tree of a hostile file must not exhaust the stack.
    if (depth >= 256) return true;
    for (unsigned i = 0; i < node.mNumChildren; ++i) {
      if (node.mChildren[i] != nullptr && !Visit(*node.mChildren[i], place, depth + 1, error))
        return false;
    }
    return true;
  }

  std::uint32_t Part(const std::string& name) {
    const auto [it, added] =
        _parts.try_emplace(name, static_cast<std::uint32_t>(_mesh.partNames.size()));
    if (added) _mesh.partNames.push_back(name);
    return it->second;
  }

  bool AddMesh(const aiMesh& m, const aiMatrix4x4& place, std::uint32_t part, std::string& error) {
    if ((m.mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0) {
      _sawLines = _sawLines || (m.mPrimitiveTypes & aiPrimitiveType_LINE) != 0;
      _sawPoints = _sawPoints || (!_sawLines && m.mNumVertices > 0);
      return true;
    }
    const std::optional<QOBModelColor> material =
        m.mMaterialIndex < _scene.mNumMaterials ? MaterialColor(_scene.mMaterials[m.mMaterialIndex])
                                                : std::nullopt;
    const aiColor4D* corners = m.HasVertexColors(0) ? m.mColors[0] : nullptr;
    _index.assign(m.mNumVertices, kUnset);
    // An indexed mesh has no more positions than vertices; an STL's are about a sixth of them.
    _merged.Reserve(m.mNumVertices / 4);
    for (unsigned f = 0; f < m.mNumFaces; ++f) {
      const aiFace& face = m.mFaces[f];
      if (face.mNumIndices != 3 || face.mIndices == nullptr) continue;
      std::array<std::uint32_t, 3> triangle{};
      bool valid = true;
      aiColor4D sum(0, 0, 0, 0);
      for (int k = 0; k < 3 && valid; ++k) {
        const unsigned v = face.mIndices[k];
        valid = v < m.mNumVertices;
        if (!valid) break;
        if (_index[v] == kUnset) {
          const aiVector3D p = place * m.mVertices[v];
          if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            error = _source + ": a vertex is not finite";
            return false;
          }
          const auto next = static_cast<std::uint32_t>(_mesh.points.size());
          _index[v] = _merged.Find(PositionKey{Bits(p.x), Bits(p.y), Bits(p.z)}, next);
          if (_index[v] == next) _mesh.points.emplace_back(p.x, p.y, p.z);
        }
        triangle[static_cast<std::size_t>(k)] = _index[v];
        if (corners != nullptr) sum = sum + corners[v];
      }
      if (!valid) continue;
      _mesh.triangles.push_back(triangle);
      _mesh.triangleParts.push_back(part);
      if (corners != nullptr) {
        _mesh.triangleColors.push_back(ToColor(sum / 3.0f));
        _anyColour = true;
      } else {
        _mesh.triangleColors.push_back(material.value_or(QOBModelColor{}));
        _anyColour = _anyColour || material.has_value();
      }
    }
    return true;
  }

  static constexpr std::uint32_t kUnset = 0xffffffffu;
  const aiScene& _scene;
  const std::string& _source;
  QOBModelMesh& _mesh;
  PositionTable _merged;
  std::map<std::string, std::uint32_t> _parts;
  std::vector<std::uint32_t> _index;
  bool _anyColour = false;
  bool _sawPoints = false;
  bool _sawLines = false;
};

// A binary STL: an 80-byte header, a 32-bit little-endian triangle count, then per triangle
// 50 bytes: the normal and three corners (12 floats), and a 16-bit attribute.
constexpr std::size_t kStlHeader = 84;
constexpr std::size_t kStlRecord = 50;

enum class Direct { NotMine, Read, Failed };

constexpr std::uint32_t kNoCorner = 0xffffffffu;
// Corners per task of the parallel loops: enough work to outweigh the scheduling.
constexpr std::size_t kCornerGrain = 16384;

// Corners merged by position on all cores. A table of corner numbers, open addressing: a slot
// holds the lowest corner at its position, lowered with compare-and-swap while corners are
// added in parallel; a slot only ever goes from empty to a corner of one position, so its
// corner's key tells the position. Points are then numbered in the order of their lowest
// corners, which is the numbering of a walk over the corners in the file's order.
class CornerWeld {
 public:
  explicit CornerWeld(const PositionKey* keys, std::size_t corners) : _keys(keys) {
    std::size_t size = 64;
    while (size < 2 * corners) size *= 2;
    _mask = size - 1;
    _slots.reset(new std::uint32_t[size]);  // NOLINT: filled in parallel below
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, size, kCornerGrain),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        std::fill(_slots.get() + r.begin(), _slots.get() + r.end(), kNoCorner);
                      });
  }
  // Adds corner `c`; safe to call from several threads at once.
  void Add(std::uint32_t c) {
    const PositionKey& key = _keys[c];
    for (std::size_t i = PositionHash(key) & _mask;; i = (i + 1) & _mask) {
      std::atomic_ref<std::uint32_t> slot(_slots[i]);
      std::uint32_t held = slot.load(std::memory_order_relaxed);
      if (held == kNoCorner) {
        if (slot.compare_exchange_strong(held, c, std::memory_order_relaxed)) return;
        // Taken meanwhile: `held` is now the corner that took it.
      }
      if (_keys[held] == key) {
        while (c < held && !slot.compare_exchange_weak(held, c, std::memory_order_relaxed)) {
        }
        return;
      }
    }
  }
  // The lowest corner at corner `c`'s position, once every corner was added.
  std::uint32_t Lowest(std::uint32_t c) const {
    const PositionKey& key = _keys[c];
    for (std::size_t i = PositionHash(key) & _mask;; i = (i + 1) & _mask) {
      const std::uint32_t held = _slots[i];
      if (held == kNoCorner) return c;  // cannot happen once `c` was added; keeps it in bounds
      if (_keys[held] == key) return held;
    }
  }

 private:
  const PositionKey* _keys;
  std::unique_ptr<std::uint32_t[]> _slots;
  std::size_t _mask = 0;
};

// The mesh of a binary STL, exactly as Assimp's loader and SceneMerger make it: corners in the
// file's order, merged by position, each point taken through the root's identity transform
// (which turns -0 into +0), one unnamed part and no colours. Files Assimp would take otherwise
// are left to it: a size that is not the header plus the records (ASCII, or a count that does
// not match the size), no triangle at all or more than 32-bit corner numbers hold, or a facet
// with a colour (attribute bit 15).
Direct ReadBinaryStl(std::string_view bytes, const std::string& source, QOBModelMesh& out,
                     std::string& error) {
  if (bytes.size() < kStlHeader) return Direct::NotMine;
  std::uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 80, sizeof count);
  // Corners are numbered in 32 bits.
  if (count == 0 || count >= kNoCorner / 3 ||
      bytes.size() != kStlHeader + std::size_t{count} * kStlRecord)
    return Direct::NotMine;
  // Corners by number: 3 t + k is corner k of triangle t. Filled in parallel, not cleared first.
  const std::size_t corners = std::size_t{count} * 3;
  std::unique_ptr<PositionKey[]> keys(new PositionKey[corners]);  // NOLINT
  std::atomic<bool> coloured{false}, finite{true};
  const char* records = bytes.data() + kStlHeader;
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, count, kCornerGrain / 3),
      [&](const tbb::blocked_range<std::size_t>& r) {
        bool allFinite = true, anyColour = false;
        for (std::size_t t = r.begin(); t < r.end(); ++t) {
          const char* record = records + t * kStlRecord;
          std::uint16_t attribute = 0;
          std::memcpy(&attribute, record + 48, sizeof attribute);
          anyColour = anyColour || (attribute & 0x8000u) != 0;
          float xyz[9];
          std::memcpy(xyz, record + 12, sizeof xyz);
          for (std::size_t k = 0; k < 3; ++k) {
            const float x = xyz[3 * k] + 0.0f, y = xyz[3 * k + 1] + 0.0f, z = xyz[3 * k + 2] + 0.0f;
            allFinite = allFinite && std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
            keys[3 * t + k] = {Bits(x), Bits(y), Bits(z)};
          }
        }
        if (anyColour) coloured.store(true, std::memory_order_relaxed);
        if (!allFinite) finite.store(false, std::memory_order_relaxed);
      });
  if (coloured.load()) return Direct::NotMine;
  if (!finite.load()) {
    error = source + ": a vertex is not finite";
    return Direct::Failed;
  }
  CornerWeld weld(keys.get(), corners);
  tbb::parallel_for(
      tbb::blocked_range<std::uint32_t>(0, static_cast<std::uint32_t>(corners), kCornerGrain),
      [&](const tbb::blocked_range<std::uint32_t>& r) {
        for (std::uint32_t c = r.begin(); c < r.end(); ++c) weld.Add(c);
      });
  std::unique_ptr<std::uint32_t[]> lowest(new std::uint32_t[corners]);  // NOLINT
  tbb::parallel_for(
      tbb::blocked_range<std::uint32_t>(0, static_cast<std::uint32_t>(corners), kCornerGrain),
      [&](const tbb::blocked_range<std::uint32_t>& r) {
        for (std::uint32_t c = r.begin(); c < r.end(); ++c) lowest[c] = weld.Lowest(c);
      });
  QOBModelMesh mesh;
  // A point's number, stored at its lowest corner.
  std::unique_ptr<std::uint32_t[]> number(new std::uint32_t[corners]);  // NOLINT
  mesh.points.reserve(count / 2 + 3);  // closed surfaces have about half as many
  for (std::uint32_t c = 0; c < corners; ++c) {
    if (lowest[c] != c) continue;
    number[c] = static_cast<std::uint32_t>(mesh.points.size());
    const PositionKey& key = keys[c];
    mesh.points.emplace_back(std::bit_cast<float>(key.x), std::bit_cast<float>(key.y),
                             std::bit_cast<float>(key.z));
  }
  mesh.triangles.resize(count);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, kCornerGrain / 3),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t t = r.begin(); t < r.end(); ++t) {
                        for (std::size_t k = 0; k < 3; ++k)
                          mesh.triangles[t][k] = number[lowest[3 * t + k]];
                      }
                    });
  mesh.triangleParts.assign(count, 0);
  mesh.partNames.emplace_back();
  out = std::move(mesh);
  return Direct::Read;
}

bool IsStl(std::string extension) {
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "stl" || extension == ".stl";
}

// The file at `path` mapped for reading, or an empty view when it cannot be (Assimp then reads
// it, and names what is wrong).
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
      const auto size = static_cast<std::size_t>(status.st_size);
      void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (data != MAP_FAILED) {
        _data = data;
        _size = size;
      }
    }
    ::close(fd);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (_data != nullptr) ::munmap(_data, _size);
  }
  std::string_view Bytes() const { return {static_cast<const char*>(_data), _size}; }

 private:
  void* _data = nullptr;
  std::size_t _size = 0;
};

bool Convert(const aiScene* scene, const std::string& source, QOBModelMesh& out,
             std::string& error) {
  if (scene == nullptr) {
    error =
        source + ": cannot be read as a model (an unknown format, or a corrupt or truncated file)";
    return false;
  }
  QOBModelMesh mesh;
  if (!SceneMerger(*scene, source, mesh).Run(error)) return false;
  out = std::move(mesh);
  return true;
}

}  // namespace

bool ReadMeshFile(const std::string& path, const std::string& source, QOBModelMesh& mesh,
                  std::string& error) {
  const std::string extension = [&] {
    const std::size_t dot = path.find_last_of("./");
    return dot == std::string::npos || path[dot] == '/' ? std::string() : path.substr(dot);
  }();
  if (IsStl(extension)) {
    const MappedFile file(path);
    const Direct direct = ReadBinaryStl(file.Bytes(), source, mesh, error);
    if (direct != Direct::NotMine) return direct == Direct::Read;
  }
  Assimp::Importer importer;
  return Convert(importer.ReadFile(path, kImportSteps), source, mesh, error);
}

bool ReadMeshBytes(std::string_view bytes, const std::string& formatHint, const std::string& source,
                   QOBModelMesh& mesh, std::string& error) {
  if (IsStl(formatHint)) {
    const Direct direct = ReadBinaryStl(bytes, source, mesh, error);
    if (direct != Direct::NotMine) return direct == Direct::Read;
  }
  Assimp::Importer importer;
  return Convert(
      importer.ReadFileFromMemory(bytes.data(), bytes.size(), kImportSteps, formatHint.c_str()),
      source, mesh, error);
}

}  // namespace hxdemo
