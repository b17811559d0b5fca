// Occlusion scenes on Embree: one device for the process, one triangle geometry per scene.
#include <embree3/rtcore.h>
#include <platform/object/QOBPlatformClass_p.h>
#include <platform/viewer/QOBVizScene.h>

#include <cmath>
#include <limits>

QOB_IMPLEMENT_PLATFORM_CLASS(QOBVizScene, QOBBaseUnknown)

namespace {
// The device lives while a scene needs it; the last scene to end releases it, so nothing is left
// behind at exit. Single-threaded: every call comes from the user-interface thread.
RTCDevice g_device = nullptr;
int g_deviceUsers = 0;

RTCDevice AcquireDevice() {
  if (g_device == nullptr) g_device = rtcNewDevice("verbose=0");
  if (g_device != nullptr) ++g_deviceUsers;
  return g_device;
}
void ReleaseDevice() {
  if (--g_deviceUsers == 0 && g_device != nullptr) {
    rtcReleaseDevice(g_device);
    g_device = nullptr;
  }
}
}  // namespace

QOBVizScene::QOBVizScene() = default;

QOBVizScene::~QOBVizScene() {
  if (_scene != nullptr) {
    rtcReleaseScene(static_cast<RTCScene>(_scene));
    ReleaseDevice();
  }
}

HRESULT QOBVizScene::Build(const float* xyz, std::size_t vertexCount, const std::uint32_t* indices,
                           std::size_t triangleCount) {
  if (_built) return E_FAIL;
  if ((vertexCount > 0 && xyz == nullptr) || (triangleCount > 0 && indices == nullptr))
    return E_FAIL;
  // The engine counts in 32 bits.
  constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max() / 3;
  if (vertexCount > kMax || triangleCount > kMax) return E_FAIL;
  for (std::size_t i = 0; i < vertexCount * 3; ++i)
    if (!std::isfinite(xyz[i])) return E_FAIL;
  for (std::size_t i = 0; i < triangleCount * 3; ++i)
    if (indices[i] >= vertexCount) return E_FAIL;
  if (triangleCount == 0) {
    _built = true;
    return S_OK;
  }

  RTCDevice device = AcquireDevice();
  if (device == nullptr) return E_FAIL;
  RTCScene scene = rtcNewScene(device);
  RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  // The engine reads vertices with 16-byte loads: its own buffers are padded for that.
  auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
      geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertexCount));
  auto* triangles = static_cast<std::uint32_t*>(
      rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                              3 * sizeof(std::uint32_t), triangleCount));
  const bool ok = scene != nullptr && geometry != nullptr && vertices != nullptr &&
                  triangles != nullptr && rtcGetDeviceError(device) == RTC_ERROR_NONE;
  if (ok) {
    for (std::size_t i = 0; i < vertexCount * 3; ++i) vertices[i] = xyz[i];
    for (std::size_t i = 0; i < triangleCount * 3; ++i) triangles[i] = indices[i];
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
    rtcCommitScene(scene);
  }
  if (geometry != nullptr) rtcReleaseGeometry(geometry);  // the scene holds its own reference
  if (!ok || rtcGetDeviceError(device) != RTC_ERROR_NONE) {
    if (scene != nullptr) rtcReleaseScene(scene);
    ReleaseDevice();
    return E_FAIL;
  }
  _scene = scene;
  _triangleCount = triangleCount;
  _built = true;
  return S_OK;
}

namespace {
// The ray engine takes a ray only when every coordinate of its origin and direction is within
// about 1.8e18 (a debug build of it asserts otherwise); beyond this nothing is asked of it.
constexpr double kRayRange = 1e18;
bool InRayRange(const QOBMathPoint& p) {
  return std::fabs(p.x) <= kRayRange && std::fabs(p.y) <= kRayRange && std::fabs(p.z) <= kRayRange;
}
}  // namespace

bool QOBVizScene::Blocks(const QOBMathPoint& from, const QOBMathPoint& to, double reach) const {
  if (_scene == nullptr) return false;
  if (!from.IsFinite() || !to.IsFinite() || !std::isfinite(reach) || !(reach > 0.0)) return false;
  if (!InRayRange(from) || !InRayRange(QOBMathPoint(to.x - from.x, to.y - from.y, to.z - from.z)))
    return false;
  RTCRay ray{};
  ray.org_x = static_cast<float>(from.x);
  ray.org_y = static_cast<float>(from.y);
  ray.org_z = static_cast<float>(from.z);
  ray.dir_x = static_cast<float>(to.x - from.x);
  ray.dir_y = static_cast<float>(to.y - from.y);
  ray.dir_z = static_cast<float>(to.z - from.z);
  ray.tnear = 0.0f;
  ray.tfar = static_cast<float>(std::fmin(reach, 1.0));
  ray.mask = 0xFFFFFFFFu;
  ray.flags = 0;
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  rtcOccluded1(static_cast<RTCScene>(_scene), &context, &ray);
  // A blocked ray comes back with tfar set to minus infinity.
  return ray.tfar < 0.0f;
}

bool QOBVizScene::Intersect(const QOBMathPoint& origin, const QOBMathPoint& direction,
                            double maxDistance, QOBVizSceneHit& hit) const {
  if (_scene == nullptr) return false;
  if (!origin.IsFinite() || !direction.IsFinite() || std::isnan(maxDistance) ||
      !(maxDistance > 0.0))
    return false;
  const double length =
      std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
  if (!std::isfinite(length) || !(length > 0.0) || !InRayRange(origin)) return false;
  const double dx = direction.x / length, dy = direction.y / length, dz = direction.z / length;
  RTCRayHit query{};
  query.ray.org_x = static_cast<float>(origin.x);
  query.ray.org_y = static_cast<float>(origin.y);
  query.ray.org_z = static_cast<float>(origin.z);
  query.ray.dir_x = static_cast<float>(dx);
  query.ray.dir_y = static_cast<float>(dy);
  query.ray.dir_z = static_cast<float>(dz);
  query.ray.tnear = 0.0f;
  // A bound beyond float range is no bound.
  query.ray.tfar = maxDistance < std::numeric_limits<float>::max()
                       ? static_cast<float>(maxDistance)
                       : std::numeric_limits<float>::infinity();
  query.ray.mask = 0xFFFFFFFFu;
  query.ray.flags = 0;
  query.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  query.hit.primID = RTC_INVALID_GEOMETRY_ID;
  query.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  rtcIntersect1(static_cast<RTCScene>(_scene), &context, &query);
  if (query.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
  const double t = query.ray.tfar;
  hit.triangle = query.hit.primID;
  hit.distance = t;
  hit.point = QOBMathPoint(origin.x + dx * t, origin.y + dy * t, origin.z + dz * t);
  return true;
}
