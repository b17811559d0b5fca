// The demo's models: faces, edges and vertices with colours and part names, and a triangle mesh
// with the edges worth drawing, read from mesh files through Assimp and from CAD files through
// Open CASCADE; the shipped bracket; and the vertices the selection command puts its buttons on.
#pragma once

#include <platform/math/QOBMathPoint.h>
#include <platform/model/QOBModel.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reader_process.h"

namespace hxdemo {

/// A circular edge, drawn as a true curve whatever the zoom.
struct Circle {
  QOBMathPoint centre;
  QOBMathPoint normal;  ///< unit normal of the circle's plane
  double radius = 0.0;
};

struct Model {
  std::string source;  ///< the file it was read from, or "bracket" for the built-in part
  QOBModel shape;      ///< faces, edges and vertices, with colours and part names
  std::vector<QOBMathPoint> points;
  std::vector<std::array<int, 3>> triangles;  ///< faces, indices into points
  std::vector<QOBMathPoint> normals;          ///< unit normal per triangle, from its winding
  /// Edges to draw, indices into points: where neighbouring faces meet at an angle, and the
  /// mesh's open borders. Edges along a circle are left to `circles`.
  std::vector<std::pair<int, int>> edges;
  std::vector<Circle> circles;
};

/// Faces of a mesh file are regions whose triangles meet at less than this angle, degrees.
inline constexpr double kModelFeatureAngleDegrees = 30.0;

/// Reads a model file: a mesh (STL, OBJ, PLY, glTF, IFC and the other formats Assimp reads) or a
/// boundary representation (STEP .step/.stp and IGES .iges/.igs with their colours and names,
/// BREP .brep), by its extension. `out.shape` gets the faces, edges and vertices: a CAD file's
/// own, tessellated (cad_reader.h); for a mesh, faces are regions whose neighbouring triangles
/// meet at less than `featureAngleDegrees` (in (0, 180]). The other fields are the merged mesh:
/// vertices at the same position are merged, and the edges are found from the faces' 30 degree
/// angles. An OBJ file may name circular edges in comment lines before its first element:
/// `# circle cx cy cz nx ny nz radius`. False, with a one-line `error` naming the file, when it
/// is missing, not a regular file, unreadable, corrupt, without any surface, or the angle is out
/// of range; `out` is left untouched then.
/// Files are read in a child process bounded by `limits` in wall time, CPU time and memory
/// (reader_process.h), so that a file that makes the reader crash, never end or allocate without
/// end is only an error naming which of these happened.
bool LoadModel(const std::string& path, Model& out, std::string& error,
               const ReaderLimits& limits = {},
               double featureAngleDegrees = kModelFeatureAngleDegrees);

/// The same from bytes in memory; `formatHint` is the format's file extension ("obj", "stl",
/// "step"), `source` names it in `error` and becomes `out.source`. Mesh formats are read in this
/// process (for trusted bytes, such as the embedded bracket); CAD formats in a child process
/// under the default ReaderLimits.
bool ReadModel(std::string_view bytes, const std::string& formatHint, const std::string& source,
               Model& out, std::string& error,
               double featureAngleDegrees = kModelFeatureAngleDegrees);

/// The text of demo/models/bracket.obj, embedded at build time.
std::string_view BracketModelText();

/// The bracket as a STEP solid (written at build time by demo/models/make_bracket_step.cpp),
/// embedded at build time.
std::string_view BracketStepText();

/// The built-in bracket, read once from the embedded STEP file: an L-profile 80 mm long and
/// 60 mm high, 8 mm thick, extruded 40 mm, with two holes through the base and one through the
/// upright; centred on the origin, y up, the front face towards +z. Its faces and edges are the
/// solid's: planar and cylindrical faces, the holes' walls in another colour.
const Model& BracketModel();

/// Named vertices of the bracket, where the command anchors its buttons.
struct BracketVertices {
  static QOBMathPoint UprightTopOuter();  ///< top of the upright, outer front corner
  static QOBMathPoint UprightTopInner();  ///< top of the upright, inner front corner
  static QOBMathPoint BaseEndTop();       ///< end of the base, top front corner
  static QOBMathPoint BaseEndBottom();    ///< end of the base, bottom front corner
};

/// Four vertices of `model` for the panel's buttons, in the order of the panel: the ones
/// furthest towards the top left front, the top front (a little right), the right front (a
/// little up) and the bottom right front, measured in the model's box scaled to a unit cube.
/// For the bracket they are the BracketVertices, in that order. Empty for a model without
/// points.
std::vector<QOBMathPoint> PanelAnchors(const Model& model);

}  // namespace hxdemo
