// Picking: which face, edge or vertex of a model lies under a point of a viewer's viewport.
//
// Faces are found by a ray from the eye through the point, cast into the model's scene. Edges
// and vertices are found on screen, within a distance in pixels of the point, and count only
// where the model does not hide them: the ray to the nearest point of the edge (or to the
// vertex) must reach it before any face does, with the same 1/1000 allowance as occlusion, so
// an edge on the silhouette or on the face under the pointer is pickable and one behind a face
// is not. A point over a widget that pointer input reaches picks nothing: the widget is on top.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/math/QOBMathPoint.h>
#include <platform/model/QOBModel.h>
#include <platform/object/QOBTypes.h>

#include <memory>

class QOBVizScene;
class QOBVizViewer;

/// What a pick looks for: one kind, or any (bits may be combined).
enum QOBVizPickFilter : int {
  QOBVizPickFaces = 1,     ///< faces
  QOBVizPickEdges = 2,     ///< edges
  QOBVizPickVertices = 4,  ///< vertices
  QOBVizPickAny = 7,       ///< a vertex within reach, else an edge within reach, else the face
};

/// How far from the point an edge or a vertex may be.
struct QOBVizPickOptions {
  double edgeReachPixels = 6.0;    ///< an edge within this many pixels is picked
  double vertexReachPixels = 8.0;  ///< a vertex within this many pixels is picked
};

/// What lies under the point.
struct QOBVizPickResult {
  QOBModelElement element;  ///< nothing when nothing is picked
  QOBMathPoint point;   ///< the model point picked: the ray's hit, or the nearest point on the edge
  QOBMathPoint normal;  ///< faces: the hit triangle's unit normal, facing the eye
  double distancePixels = 0;  ///< edges and vertices: from the viewport point to the element
};

/// Picks on one model. Holds the model and its scene (a reference); set both again after the
/// model changes. Per-camera work for edges is kept and redone only when the camera, the
/// viewport or the model changes, so that picks while the pointer moves cost little.
class QOB_PLATFORM_EXPORT QOBVizPicker {
 public:
  QOBVizPicker();
  ~QOBVizPicker();
  QOBVizPicker(const QOBVizPicker&) = delete;
  QOBVizPicker& operator=(const QOBVizPicker&) = delete;

  /// Picks on `model`, whose triangles `scene` holds in the same order (built from
  /// model.Triangles() and model.Points()). The model must outlive its use here or be replaced;
  /// the picker takes a reference to the scene. Null model or scene: picks find nothing.
  /// E_FAIL, changing nothing, when the scene's triangle count differs from the model's.
  HRESULT SetModel(const QOBModel* model, QOBVizScene* scene);

  /// What lies under `at` (viewport pixels, x right, y down) in `viewer`, by `filter`.
  /// Nothing for a point outside the viewport ([0, width) x [0, height)) or not finite, for a
  /// filter without a known bit or with an unknown one, without a model or scene, or over a
  /// hittable widget of the viewer. A reach that is not a positive number picks no element of
  /// its kind. The first edge or vertex pick after a camera, viewport or model change projects
  /// every edge and vertex (O(n)); later ones look only near `at`.
  QOBVizPickResult Pick(const QOBVizViewer& viewer, const QOBMathPoint2Df& at, int filter,
                        const QOBVizPickOptions& options = {}) const;

 private:
  struct Cache;
  const QOBModel* _model = nullptr;
  QOBVizScene* _scene = nullptr;
  std::unique_ptr<Cache> _cache;  // edges on screen for the last camera
};
