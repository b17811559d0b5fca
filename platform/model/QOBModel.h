// A model with topology: triangles grouped into faces, edges as polylines between faces, and
// vertices at the edges' ends, with a colour per face and a name per part.
//
// A reader hands over a QOBModelMesh: points and triangles, and, when the file has topology
// (a boundary representation), the face of each triangle and the edges as polylines. Without
// it, Build derives the topology from the triangles: a face is a region grown across triangle
// edges whose faces meet at a dihedral angle below QOBModelOptions::featureAngleDegrees, and
// the edges are the borders between faces and the open borders, chained into polylines.
//
// Derived topology in detail:
// - Points at the same position (exact coordinates, -0 equal to +0) are one point for the
//   topology; the model keeps the points and the triangles' indices as given.
// - Two triangles join one face when they are the only two on a triangle edge, have the same
//   part, and their normals differ by less than the feature angle; triangles wound against each
//   other are compared as if wound alike. Faces are numbered by their first triangle; a face's
//   colour and part are its first triangle's.
// - An edge is a polyline of triangle edges that separate the same pair of faces: between two
//   faces, or a face and nothing (an open border), or, where three or more triangles meet, the
//   two lowest faces there (the same face twice if all are one face). It ends where the number
//   of such triangle edges at a point is not two or the pair changes; a loop with no such point
//   (a cylinder's rim, an open sheet's border) is one closed edge from its lowest point. Edges
//   are ordered by their first point, then their second (point indices).
// - Vertices are numbered in the order the edges first reach them, edge by edge, start first.
//
// Given topology: faces in the order of their numbers, edges in the file's order, vertices
// numbered as above and shared by edge ends at exactly the same position.
//
// Ids are indices: face f is Faces()[f], edge e is Edges()[e], vertex v is Vertices()[v]. They
// depend only on the mesh handed over, never on addresses or hashing, so the same file gives
// the same ids on every load. Building costs O(n log n) in the triangles.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/math/QOBMathPoint.h>
#include <platform/object/QOBTypes.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/// Colour of a face, 8 bits per channel.
struct QOBModelColor {
  std::uint8_t red = 150;    ///< 0 to 255
  std::uint8_t green = 162;  ///< 0 to 255
  std::uint8_t blue = 180;   ///< 0 to 255
  std::uint8_t alpha = 255;  ///< 0 transparent to 255 opaque
  /// Equal when all four channels are.
  friend bool operator==(const QOBModelColor&, const QOBModelColor&) = default;
};

/// What kind of element an id names.
enum QOBModelElementKind : int {
  QOBModelElementNone = 0,    ///< nothing
  QOBModelElementFace = 1,    ///< a face: a set of triangles
  QOBModelElementEdge = 2,    ///< an edge: a polyline
  QOBModelElementVertex = 3,  ///< a vertex: a point at an edge's end
};

/// One element of a model, or nothing. Ordered by kind, then id.
struct QOBModelElement {
  QOBModelElementKind kind = QOBModelElementNone;  ///< face, edge, vertex or nothing
  std::uint32_t id = 0;                            ///< index among the elements of that kind
  /// True for nothing.
  bool IsNone() const { return kind == QOBModelElementNone; }
  /// Equal when kind and id are.
  friend bool operator==(const QOBModelElement&, const QOBModelElement&) = default;
  /// Kind first, then id.
  friend bool operator<(const QOBModelElement& a, const QOBModelElement& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.id < b.id;
  }
};

/// A face: a run of the model's triangles.
struct QOBModelFace {
  std::uint32_t firstTriangle = 0;  ///< its triangles are Triangles()[first, first + count)
  std::uint32_t triangleCount = 0;  ///< at least 1
  QOBModelColor color;              ///< from the file, or the default colour
  std::uint32_t part = 0;           ///< index into PartNames()
  double area = 0.0;                ///< sum of its triangles' areas, square model units
};

/// An edge: a polyline of at least two points, between two faces or on an open border.
struct QOBModelEdge {
  std::uint32_t firstPoint = 0;  ///< its points are EdgePoints()[first, first + count)
  std::uint32_t pointCount = 0;  ///< at least 2; a closed edge repeats its first point last
  /// The faces on either side; -1 where there is none (an open border has one, a seam of a
  /// closed surface may name the same face twice).
  std::array<std::int32_t, 2> faces{-1, -1};
  /// The vertices at its start and end: the same vertex for a closed edge.
  std::array<std::uint32_t, 2> vertices{0, 0};
  double length = 0.0;  ///< along the polyline, model units
};

/// A vertex: where edges end.
struct QOBModelVertex {
  QOBMathPoint position;  ///< model coordinates
};

/// What a reader hands to QOBModel::Build.
struct QOBModelMesh {
  std::vector<QOBMathPoint> points;                     ///< model coordinates
  std::vector<std::array<std::uint32_t, 3>> triangles;  ///< indices into points, either winding
  /// Empty, or one per triangle: its colour (a mesh's material or vertex colours).
  std::vector<QOBModelColor> triangleColors;
  /// Empty, or one per triangle: its part, an index into partNames.
  std::vector<std::uint32_t> triangleParts;
  /// Names of the parts; a model without any has one part, named "".
  std::vector<std::string> partNames;

  /// A polyline edge of a boundary representation.
  struct Edge {
    std::vector<QOBMathPoint> points;           ///< at least two
    std::array<std::int32_t, 2> faces{-1, -1};  ///< faces on either side, -1 for none
  };
  /// Empty to derive the topology; otherwise one per triangle: its face, numbered from 0 in the
  /// file's order (a number with no triangle makes no face, and later faces keep their order).
  std::vector<std::uint32_t> triangleFaces;
  /// With triangleFaces: empty, or one per face number, overriding triangleColors.
  std::vector<QOBModelColor> faceColors;
  /// With triangleFaces: the file's edges, in its order. Face numbers refer to triangleFaces.
  std::vector<Edge> edges;
};

/// How Build derives topology from a mesh.
struct QOBModelOptions {
  /// Neighbouring triangles whose normals differ by less than this belong to one face, degrees
  /// in (0, 180]. 30 by default: a cylinder tessellated in steps of up to 30 degrees is one face.
  double featureAngleDegrees = 30.0;
};

/// A model with topology (see the file comment). Copyable and movable; a default model is
/// empty.
class QOB_PLATFORM_EXPORT QOBModel {
 public:
  /// Builds `out` from `mesh`. Triangles with an index out of range or without area are
  /// dropped; vertices at the same position are one vertex for the topology. Duplicate and
  /// non-manifold triangles are kept: an edge shared by more than two triangles is a border. S_OK
  /// when built; E_FAIL, leaving `out` untouched and `error` saying why in a short sentence,
  /// when a coordinate is not finite, an option is out of range, the per-triangle arrays or the
  /// given topology do not match the triangles, or no triangle is left.
  /// `mesh` gives up its points and part names, and is valid but unspecified after.
  static HRESULT Build(QOBModelMesh&& mesh, const QOBModelOptions& options, QOBModel& out,
                       std::string& error);
  /// The same model as from a copy of `mesh`, which is only read: other threads may read it
  /// meanwhile. Its points and part names are copied at the end.
  static HRESULT Build(const QOBModelMesh& mesh, const QOBModelOptions& options, QOBModel& out,
                       std::string& error);

  /// True for a default model (Build never makes an empty one).
  bool IsEmpty() const { return _triangles.empty(); }

  ///@{
  /// The points and triangles as built: triangles grouped by face, in face order, each face's
  /// triangles in the order the mesh gave them.
  const std::vector<QOBMathPoint>& Points() const { return _points; }
  const std::vector<std::array<std::uint32_t, 3>>& Triangles() const { return _triangles; }
  ///@}
  /// The face of each triangle.
  const std::vector<std::uint32_t>& TriangleFaces() const { return _triangleFaces; }
  /// The unit normal of each triangle, from its winding.
  const std::vector<QOBMathPoint>& TriangleNormals() const { return _triangleNormals; }
  /// Three unit normals per triangle, one per corner: the area-weighted mean of the normals of
  /// the triangles of the same face around that corner, so that a face shades smoothly and the
  /// borders between faces stay sharp.
  const std::vector<std::array<QOBMathPoint, 3>>& CornerNormals() const { return _cornerNormals; }

  /// The faces, by id.
  const std::vector<QOBModelFace>& Faces() const { return _faces; }
  /// The edges, by id.
  const std::vector<QOBModelEdge>& Edges() const { return _edges; }
  /// Every edge's points, runs named by QOBModelEdge::firstPoint and pointCount.
  const std::vector<QOBMathPoint>& EdgePoints() const { return _edgePoints; }
  /// The vertices, by id.
  const std::vector<QOBModelVertex>& Vertices() const { return _vertices; }
  /// Part names, by QOBModelFace::part.
  const std::vector<std::string>& PartNames() const { return _partNames; }

  ///@{
  /// The smallest box around the points (both zero for an empty model).
  const QOBMathPoint& BoxLow() const { return _boxLow; }
  const QOBMathPoint& BoxHigh() const { return _boxHigh; }
  ///@}

 private:
  /// Both Builds: reads `mesh`; `spent`, the same mesh or null, gives up its points and names.
  static HRESULT Make(const QOBModelMesh& mesh, QOBModelMesh* spent, const QOBModelOptions& options,
                      QOBModel& out, std::string& error);

  std::vector<QOBMathPoint> _points;
  std::vector<std::array<std::uint32_t, 3>> _triangles;
  std::vector<std::uint32_t> _triangleFaces;
  std::vector<QOBMathPoint> _triangleNormals;
  std::vector<std::array<QOBMathPoint, 3>> _cornerNormals;
  std::vector<QOBModelFace> _faces;
  std::vector<QOBModelEdge> _edges;
  std::vector<QOBMathPoint> _edgePoints;
  std::vector<QOBModelVertex> _vertices;
  std::vector<std::string> _partNames;
  QOBMathPoint _boxLow, _boxHigh;
};
