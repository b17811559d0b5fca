// Boundary representations through Open CASCADE Technology: STEP and IGES files with their
// colours and names (through an XCAF document), and OCCT's own BREP files, tessellated into a
// QOBModelMesh that keeps the file's faces and edges.
#pragma once

#include <platform/model/QOBModel.h>

#include <string>
#include <string_view>

namespace hxdemo {

/// The CAD formats read through OCCT.
enum class CadFormat {
  None,  ///< not a CAD format: a mesh, read through Assimp
  Step,  ///< .step, .stp
  Iges,  ///< .iges, .igs
  Brep,  ///< .brep, .brp
};

/// The format of a file extension ("step", ".STP"), case-insensitive; None for any other.
CadFormat CadFormatOf(std::string_view extension);

/// How faces are tessellated.
struct CadTessellation {
  /// Largest distance between a face and its triangles, as a fraction of the part's bounding
  /// box diagonal: 0.1 %, so that a part looks the same at any size and a large part does not
  /// cost millions of triangles (an absolute 0.1 mm on a part of a metre gives 850,000).
  double relativeDeflection = 0.001;
  /// Largest angle between the normals of neighbouring triangles on a curved face, radians.
  double angularDeflection = 0.5;
};

/// Reads the CAD file at `path` (`format` not None) and tessellates it, each part in parallel
/// threads. Every face of the file (in TopExp::MapShapes order, part by part) is a face number
/// of the mesh with its triangles, wound outward; every edge that is not degenerate is an edge,
/// its polyline from the tessellation, its faces the (up to two) faces it bounds: the same face
/// twice for a seam. A face's colour is its own surface colour in the file, else its part's,
/// else the default; channels are the file's values times 255. Part names are the XCAF labels'
/// names ("" for BREP files). False, with a one-line `error` naming `source`, when the file is
/// not of that format or truncated, has no face, or its faces give no triangle. Never throws but
/// std::bad_alloc.
bool ReadCadFile(const std::string& path, CadFormat format, const std::string& source,
                 QOBModelMesh& mesh, std::string& error, const CadTessellation& tessellation = {});

}  // namespace hxdemo
