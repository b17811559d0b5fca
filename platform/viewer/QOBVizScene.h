// The scene's triangles, built once into a ray-query structure that viewers ask for occlusion.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/math/QOBMathPoint.h>
#include <platform/object/QOBBaseUnknown.h>
#include <platform/object/QOBTypes.h>

#include <cstddef>
#include <cstdint>

/// The nearest triangle a ray meets (QOBVizScene::Intersect).
struct QOBVizSceneHit {
  std::uint32_t triangle = 0;  ///< its index, in the order Build was given the triangles
  double distance = 0.0;       ///< from the ray's origin to the hit, model units
  QOBMathPoint point;          ///< the hit, model coordinates
};

/// Triangles of a model, for occlusion and picking. A host builds one per model and hands it to
/// every viewer that shows the model (QOBVizViewer::SetOcclusionScene); each viewer holds a
/// reference, so the scene lives as long as its last holder. Once built, a scene never changes: a
/// new model gets a new scene. Queries never change the scene and cost no allocation.
class QOB_PLATFORM_EXPORT QOBVizScene : public QOBBaseUnknown {
  QOB_DECLARE_CLASS(QOBVizScene, QOBBaseUnknown)
 public:
  /// An empty scene: nothing in it hides anything.
  QOBVizScene();
  ~QOBVizScene() override;

  /// Builds the scene from `vertexCount` points (`xyz`, three floats each) and `triangleCount`
  /// triangles (`indices`, three vertex numbers each, either winding). S_OK when built; E_FAIL,
  /// leaving the scene empty, when it was built before, a pointer is null with a count above 0,
  /// a coordinate is not finite, an index is not below `vertexCount`, or the ray engine refuses
  /// (out of memory). Zero triangles build an empty scene.
  HRESULT Build(const float* xyz, std::size_t vertexCount, const std::uint32_t* indices,
                std::size_t triangleCount);
  /// True until Build succeeds with at least one triangle.
  bool IsEmpty() const { return _scene == nullptr; }
  /// The triangles built; 0 while empty.
  std::size_t GetTriangleCount() const { return _triangleCount; }

  /// True when a triangle crosses the segment from `from` to `from + (to - from) * reach`
  /// (0 < reach <= 1; the segment's start excluded). False for an empty scene, input that is
  /// not finite, and a start or a span `to - from` with a coordinate beyond 1e18, outside the
  /// ray engine's range.
  bool Blocks(const QOBMathPoint& from, const QOBMathPoint& to, double reach) const;
  /// The nearest triangle (either side) that the ray from `origin` along `direction` (any
  /// non-zero length) meets within `maxDistance` model units (positive; infinity for no bound),
  /// written to `hit`. False, leaving `hit` untouched, when it meets none, for an empty scene,
  /// for input that is not finite (but an infinite bound), a zero direction, and an origin with
  /// a coordinate beyond 1e18, outside the ray engine's range.
  bool Intersect(const QOBMathPoint& origin, const QOBMathPoint& direction, double maxDistance,
                 QOBVizSceneHit& hit) const;

 private:
  void* _scene = nullptr;  // the ray engine's scene, null while empty
  std::size_t _triangleCount = 0;
  bool _built = false;  // Build was called and succeeded
};
