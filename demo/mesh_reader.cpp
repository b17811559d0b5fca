// Assimp's scene into a QOBModelMesh: the node tree walked with its transforms, vertices merged
// by position, colours and parts per triangle.
#include "mesh_reader.h"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <assimp/Importer.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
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
  static std::size_t Hash(const PositionKey& k) {
    std::uint64_t h = k.x;
    h = h * 0x9E3779B97F4A7C15ull ^ k.y;
    h = h * 0x9E3779B97F4A7C15ull ^ k.z;
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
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
  Assimp::Importer importer;
  return Convert(importer.ReadFile(path, kImportSteps), source, mesh, error);
}

bool ReadMeshBytes(std::string_view bytes, const std::string& formatHint, const std::string& source,
                   QOBModelMesh& mesh, std::string& error) {
  Assimp::Importer importer;
  return Convert(
      importer.ReadFileFromMemory(bytes.data(), bytes.size(), kImportSteps, formatHint.c_str()),
      source, mesh, error);
}

}  // namespace hxdemo
