// Mesh files through Assimp (STL, OBJ, PLY, glTF, IFC and the other formats it reads) into a
// QOBModelMesh: vertices merged by position, triangle colours from materials and vertex colours,
// a part per named mesh or node. Binary STL without facet colours is read directly, on all
// cores, into the same mesh.
#pragma once

#include <platform/model/QOBModel.h>

#include <string>
#include <string_view>

namespace hxdemo {

/// Reads the mesh file at `path`. A triangle's colour is the mean of its corners' vertex
/// colours, else its material's base colour (glTF) or diffuse colour, else the default colour;
/// Assimp's stand-in material for files without any gives no colour. A triangle's part is its
/// node's name (its mesh's when the node has none, or is the scene's root); parts of one name
/// are one part. Vertices at one position (single precision, -0 == +0) are one point. False,
/// with a one-line `error` naming `source`, when the file cannot be read, has a vertex that is
/// not finite, or has no triangle ("has no surfaces" when it has points only).
bool ReadMeshFile(const std::string& path, const std::string& source, QOBModelMesh& mesh,
                  std::string& error);

/// The same from bytes in memory; `formatHint` is the format's file extension ("obj", "stl").
bool ReadMeshBytes(std::string_view bytes, const std::string& formatHint, const std::string& source,
                   QOBModelMesh& mesh, std::string& error);

}  // namespace hxdemo
