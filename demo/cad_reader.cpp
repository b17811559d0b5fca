// OCCT's readers into a QOBModelMesh: the XCAF document walked part by part, each part meshed
// with BRepMesh and its faces and edges copied out with their colours.
// OCCT comes before this file's own header, its GUID renamed: it and the platform both declare a
// global GUID, and nothing here passes OCCT's to OCCT by value.
#define GUID OcctGuid
#include <BRepAdaptor_Curve.hxx>
#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <IGESCAFControl_Reader.hxx>
#include <Interface_InterfaceModel.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <NCollection_DataMap.hxx>
#include <Poly_PolygonOnTriangulation.hxx>
#include <Poly_Triangulation.hxx>
#include <Quantity_ColorRGBA.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <Standard_OutOfMemory.hxx>
#include <TDF_Label.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#undef GUID

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <new>
#include <optional>
#include <vector>

#include "cad_reader.h"

namespace hxdemo {

namespace {

using FaceColors = NCollection_DataMap<TopoDS_Shape, QOBModelColor, TopTools_ShapeMapHasher>;

// One simple shape of the document, placed: what is meshed and copied out.
struct Part {
  TopoDS_Shape shape;
  // Kept apart from the shape and applied only as coordinates are copied out, so the shape and its
  // face colours stay in one frame.
  TopLoc_Location place;
  std::string name;
  std::optional<QOBModelColor> color;  // the part's own, or its assembly's
  FaceColors faceColors;               // faces coloured on their own, in `shape`'s frame
};

const char* FormatName(CadFormat format) {
  switch (format) {
    case CadFormat::Step:
      return "STEP";
    case CadFormat::Iges:
      return "IGES";
    case CadFormat::Brep:
      return "BREP";
    case CadFormat::None:
      break;
  }
  return "CAD";
}

// Clamps before scaling, so the cast cannot overflow: 1.2 gives 255 and 0.5 gives 128. NaN and
// infinities give 0, since clamping would let a NaN through to the rounding.
std::uint8_t Channel(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}
QOBModelColor ToColor(const Quantity_ColorRGBA& c) {
  double r = 0, g = 0, b = 0;
  // The colour is asked for in sRGB, as the library holds it in linear RGB; alpha has no such
  // encoding and is scaled as it is.
  c.GetRGB().Values(r, g, b, Quantity_TOC_sRGB);
  return {Channel(r), Channel(g), Channel(b), Channel(c.Alpha())};
}

// ---- the XCAF document ----------------------------------------------------------------------

class DocumentWalker {
 public:
  DocumentWalker(const Handle(XCAFDoc_ShapeTool) & shapes, const Handle(XCAFDoc_ColorTool) & colors)
      : _shapes(shapes), _colors(colors) {}

  std::vector<Part> Parts() {
    TDF_LabelSequence free;
    _shapes->GetFreeShapes(free);
    for (const TDF_Label& label : free) Visit(label, TopLoc_Location(), std::nullopt, "", 0);
    // Moves the list out, so a walker serves for one call.
    return std::move(_parts);
  }

 private:
  std::optional<QOBModelColor> LabelColor(const TDF_Label& label) const {
    Quantity_ColorRGBA c;
    // A surface colour wins over a general one. A curve colour is not looked up, so a label with
    // nothing else counts as uncoloured.
    if (_colors->GetColor(label, XCAFDoc_ColorSurf, c) ||
        _colors->GetColor(label, XCAFDoc_ColorGen, c))
      return ToColor(c);
    return std::nullopt;
  }
  static std::string Name(const TDF_Label& label) {
    Handle(TDataStd_Name) name;
    if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return "";
    const TCollection_ExtendedString& text = name->Get();
    // The length is in UTF-8 bytes, not characters, so accented names fit. The conversion takes
    // its pointer by reference, hence the named variable.
    std::string utf8(static_cast<std::size_t>(text.LengthOfCString()), '\0');
    Standard_PCharacter out = utf8.data();
    utf8.resize(static_cast<std::size_t>(text.ToUTF8CString(out)));
    return utf8;
  }

  // Walks down from a label, gathering placement, colour and name until it reaches a simple shape,
  // which becomes a part. The three are passed by value, so what one component changes does not
  // reach its siblings.
  void Visit(const TDF_Label& label, TopLoc_Location place, std::optional<QOBModelColor> color,
             std::string name, int depth) {
    if (depth > 64) return;  // a cycle of references in a forged file
    TDF_Label shape = label;
    if (XCAFDoc_ShapeTool::IsReference(label)) {
      // The component's own location applies first, then its parents'. With a quarter turn about z
      // inside a parent moved 100 along x, the point (1, 0, 0) lands at (100, 1, 0); the other
      // order would give (0, 101, 0).
      place = place * XCAFDoc_ShapeTool::GetLocation(label);
      if (std::optional<QOBModelColor> own = LabelColor(label)) color = own;
      if (!XCAFDoc_ShapeTool::GetReferredShape(label, shape)) return;
      if (name.empty()) name = Name(label);
    }
    // The innermost colour wins: the referred shape's replaces the reference's, which replaced the
    // assembly's.
    if (std::optional<QOBModelColor> own = LabelColor(shape)) color = own;
    const std::string own = Name(shape);
    // The shape's name goes before the reference's, which stays only when the shape has none.
    if (!own.empty()) name = own;
    if (XCAFDoc_ShapeTool::IsAssembly(shape)) {
      TDF_LabelSequence components;
      XCAFDoc_ShapeTool::GetComponents(shape, components);
      // Placement and colour are inherited, the name is not: an unnamed part does not take its
      // assembly's name.
      for (const TDF_Label& c : components) Visit(c, place, color, "", depth + 1);
      return;
    }
    Part part;
    part.shape = XCAFDoc_ShapeTool::GetShape(shape);
    if (part.shape.IsNull()) return;
    part.place = place;
    part.name = name;
    part.color = color;
    TDF_LabelSequence subs;
    XCAFDoc_ShapeTool::GetSubShapes(shape, subs);
    for (const TDF_Label& sub : subs) {
      const std::optional<QOBModelColor> c = LabelColor(sub);
      if (!c) continue;
      TopTools_IndexedMapOfShape faces;
      // A coloured sub-shape may be a solid or a shell as well as a face, so its colour goes to
      // the faces below it. Where two sub-shapes share a face, the later one's colour stays.
      TopExp::MapShapes(XCAFDoc_ShapeTool::GetShape(sub), TopAbs_FACE, faces);
      for (int i = 1; i <= faces.Extent(); ++i) part.faceColors.Bind(faces(i), *c);
    }
    _parts.push_back(std::move(part));
  }

  Handle(XCAFDoc_ShapeTool) _shapes;
  Handle(XCAFDoc_ColorTool) _colors;
  std::vector<Part> _parts;
};

int EntityCount(const XSControl_Reader& reader) {
  const Handle(Interface_InterfaceModel) model = reader.Model();
  return model.IsNull() ? 0 : model->NbEntities();
}
// The STEP reader wraps the basic reader where the IGES one derives from it; this overload lets
// the template treat both alike.
int EntityCount(const STEPCAFControl_Reader& reader) { return EntityCount(reader.Reader()); }

// The parts of a STEP or IGES file; false when the file is not one.
template <typename Reader>
bool ReadDocument(const std::string& path, std::vector<Part>& parts) {
  // The application is one object for the whole process and keeps the documents it opens, which is
  // why both returns below close theirs.
  Handle(XCAFApp_Application) app = XCAFApp_Application::GetApplication();
  Handle(TDocStd_Document) doc;
  app->NewDocument("MDTV-XCAF", doc);
  Reader reader;
  reader.SetColorMode(true);
  reader.SetNameMode(true);
  // A reader may accept bytes that hold no entity at all (the IGES reader does): not its format.
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone || EntityCount(reader) == 0) {
    app->Close(doc);
    return false;
  }
  // A failed transfer still returns true with no parts; the caller then reports a file without
  // solids or surfaces, not a wrong format.
  if (reader.Transfer(doc)) {
    DocumentWalker walker(XCAFDoc_DocumentTool::ShapeTool(doc->Main()),
                          XCAFDoc_DocumentTool::ColorTool(doc->Main()));
    // The parts hold counted references to their geometry, so they remain usable after the
    // document is closed.
    parts = walker.Parts();
  }
  app->Close(doc);
  return true;
}

// ---- tessellation and copying out --------------------------------------------------------------

class MeshCopier {
 public:
  MeshCopier(QOBModelMesh& mesh, const CadTessellation& tessellation)
      : _mesh(mesh), _tessellation(tessellation) {}

  // Meshes the part first, then copies its faces, then its edges. The edges come last because they
  // refer to the face numbers and read their points from the triangulation.
  void Add(const Part& part) {
    Bnd_Box box;
    BRepBndLib::Add(part.shape, box);
    if (box.IsVoid()) return;
    const double diagonal = std::sqrt(box.SquareExtent());
    // Written as a negation so that NaN is refused too. A part turned away here adds neither faces
    // nor a name to the mesh.
    if (!(diagonal > 0.0) || !std::isfinite(diagonal)) return;
    // A diagonal of 200 at the default 0.001 gives 0.2. The value is absolute, so the mesher's
    // relative mode is off, and edge sampling uses it again.
    _deflection = diagonal * _tessellation.relativeDeflection;
    // The mesher does its work as it is made: the triangulation is stored in the shape's faces.
    const BRepMesh_IncrementalMesh mesher(part.shape, _deflection, false,
                                          _tessellation.angularDeflection, true);

    const std::uint32_t partIndex = PartIndex(part.name);
    const gp_Trsf place = part.place.Transformation();
    // Face numbers run on across parts: after a part of 6 faces, the next one's first face is
    // number 6.
    const std::uint32_t firstFace = static_cast<std::uint32_t>(_mesh.faceColors.size());
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(part.shape, TopAbs_FACE, faces);
    for (int f = 1; f <= faces.Extent(); ++f) {
      const TopoDS_Face& face = TopoDS::Face(faces(f));
      const QOBModelColor* own = part.faceColors.Seek(face);
      // Pushed even if the face turns out to have no triangles, so that a face number remains its
      // index in the colours.
      _mesh.faceColors.push_back(own != nullptr ? *own : part.color.value_or(QOBModelColor{}));
      AddFace(face, place, firstFace + static_cast<std::uint32_t>(f - 1), partIndex);
    }

    TopTools_IndexedDataMapOfShapeListOfShape edgeFaces;
    // An edge shared by several faces is one entry here, with the list of its faces. An edge that
    // bounds no face is listed too, with an empty list.
    TopExp::MapShapesAndAncestors(part.shape, TopAbs_EDGE, TopAbs_FACE, edgeFaces);
    for (int e = 1; e <= edgeFaces.Extent(); ++e) {
      const TopoDS_Edge& edge = TopoDS::Edge(edgeFaces.FindKey(e));
      // Such an edge has collapsed to a point, as at the tip of a cone, and has no line to draw.
      if (BRep_Tool::Degenerated(edge)) continue;
      QOBModelMesh::Edge out;
      std::vector<TopoDS_Face> sides;
      for (const TopoDS_Shape& s : edgeFaces(e)) {
        const TopoDS_Face& face = TopoDS::Face(s);
        const int index = faces.FindIndex(face);
        if (index == 0) continue;
        const auto number = static_cast<std::int32_t>(firstFace) + index - 1;
        // A seam can list its face twice; the repeat is skipped here and the second side filled in
        // after the loop.
        if (out.faces[0] == number || out.faces[1] == number) continue;
        // A negative number marks a side still free. Where more than two faces meet, the first two
        // are recorded, but the others stay in the list as sources for the polyline.
        if (out.faces[0] < 0) {
          out.faces[0] = number;
        } else if (out.faces[1] < 0) {
          out.faces[1] = number;
        }
        sides.push_back(face);
      }
      // A seam: the face lies on both sides.
      if (out.faces[1] < 0 && !sides.empty() && BRep_Tool::IsClosed(edge, sides.front()))
        out.faces[1] = out.faces[0];
      out.points = Polyline(edge, sides, place);
      // A line needs two points; an empty result also tells that the polyline could not be read.
      if (out.points.size() >= 2) _mesh.edges.push_back(std::move(out));
    }
  }

 private:
  std::uint32_t PartIndex(const std::string& name) {
    // The size is taken before the name is added, so a new name gets the index it is about to
    // occupy. Parts of equal name share one index. This relies on the mesh having no part names
    // when the copier is made.
    const auto [it, added] =
        _parts.try_emplace(name, static_cast<std::uint32_t>(_mesh.partNames.size()));
    if (added) _mesh.partNames.push_back(name);
    return it->second;
  }

  void AddFace(const TopoDS_Face& face, const gp_Trsf& place, std::uint32_t number,
               std::uint32_t part) {
    TopLoc_Location location;
    const Handle(Poly_Triangulation)& tri = BRep_Tool::Triangulation(face, location);
    if (tri.IsNull() || tri->NbTriangles() == 0) return;
    // The nodes are stored in the triangulation's own frame: the face's location brings them into
    // the part, then the placement into the document.
    const gp_Trsf trsf = place * location.Transformation();
    // A reversed face, or a mirroring placement, turns the triangles' winding inside out.
    const bool flip = (face.Orientation() == TopAbs_REVERSED) != trsf.IsNegative();
    // Nodes count from 1 within a face, mesh points from 0 over all faces: with 100 points already
    // there, node 1 becomes point 100. Points are not shared between faces.
    const auto base = static_cast<std::uint32_t>(_mesh.points.size());
    for (int n = 1; n <= tri->NbNodes(); ++n) {
      const gp_Pnt p = tri->Node(n).Transformed(trsf);
      _mesh.points.emplace_back(p.X(), p.Y(), p.Z());
    }
    const int nodes = tri->NbNodes();
    for (int t = 1; t <= tri->NbTriangles(); ++t) {
      int a = 0, b = 0, c = 0;
      tri->Triangle(t).Get(a, b, c);
      // An index outside the face's nodes would point into another face's points or past the end,
      // so the triangle is dropped.
      if (a < 1 || b < 1 || c < 1 || a > nodes || b > nodes || c > nodes) continue;
      if (flip) std::swap(b, c);
      _mesh.triangles.push_back({base + static_cast<std::uint32_t>(a - 1),
                                 base + static_cast<std::uint32_t>(b - 1),
                                 base + static_cast<std::uint32_t>(c - 1)});
      // Grows in step with the triangles and their parts, one entry each, so the same index serves
      // all three.
      _mesh.triangleFaces.push_back(number);
      _mesh.triangleParts.push_back(part);
    }
  }

  // The edge's polyline on the first of its faces' triangulations, else sampled on its curve.
  std::vector<QOBMathPoint> Polyline(const TopoDS_Edge& edge, const std::vector<TopoDS_Face>& sides,
                                     const gp_Trsf& place) const {
    std::vector<QOBMathPoint> points;
    for (const TopoDS_Face& face : sides) {
      TopLoc_Location location;
      const Handle(Poly_Triangulation)& tri = BRep_Tool::Triangulation(face, location);
      if (tri.IsNull()) continue;
      // The polygon lists nodes of this triangulation, so the edge runs exactly along the
      // triangles' corners. It must be asked for with the same triangulation and location.
      const Handle(Poly_PolygonOnTriangulation)& polygon =
          BRep_Tool::PolygonOnTriangulation(edge, tri, location);
      if (polygon.IsNull()) continue;
      const gp_Trsf trsf = place * location.Transformation();
      for (int i = 1; i <= polygon->NbNodes(); ++i) {
        const int node = polygon->Node(i);
        if (node < 1 || node > tri->NbNodes()) return {};
        const gp_Pnt p = tri->Node(node).Transformed(trsf);
        points.emplace_back(p.X(), p.Y(), p.Z());
      }
      return points;
    }
    // Reached when no face offers a polygon, as for a free edge. The curve adaptor already applies
    // the edge's own location, so only the part's placement is added.
    BRepAdaptor_Curve curve(edge);
    GCPnts_TangentialDeflection sampled(curve, _tessellation.angularDeflection, _deflection);
    for (int i = 1; i <= sampled.NbPoints(); ++i) {
      const gp_Pnt p = sampled.Value(i).Transformed(place);
      points.emplace_back(p.X(), p.Y(), p.Z());
    }
    return points;
  }

  QOBModelMesh& _mesh;
  // Held by reference, as the mesh is: both must outlive the copier.
  const CadTessellation& _tessellation;
  double _deflection = 0.1;
  std::map<std::string, std::uint32_t> _parts;
};

}  // namespace

CadFormat CadFormatOf(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  std::string lower(extension);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char may hold.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "step" || lower == "stp") return CadFormat::Step;
  if (lower == "iges" || lower == "igs") return CadFormat::Iges;
  if (lower == "brep" || lower == "brp") return CadFormat::Brep;
  return CadFormat::None;
}

// Reads the file into parts, copies them into a local mesh and moves that to the output only at
// the end, so a failure leaves the caller's mesh as it was.
bool ReadCadFile(const std::string& path, CadFormat format, const std::string& source,
                 QOBModelMesh& out, std::string& error, const CadTessellation& tessellation) {
  const std::string cannot =
      source + (format == CadFormat::Iges ? ": cannot be read as an " : ": cannot be read as a ") +
      FormatName(format) + " file";
  try {
    // The readers' progress traces are of no use to a person opening a file.
    Message::DefaultMessenger()->ChangePrinters().Clear();
    std::vector<Part> parts;
    // Stays false for a format with no branch below, which then ends in the error for an
    // unreadable file.
    bool read = false;
    if (format == CadFormat::Step) {
      read = ReadDocument<STEPCAFControl_Reader>(path, parts);
    } else if (format == CadFormat::Iges) {
      read = ReadDocument<IGESCAFControl_Reader>(path, parts);
    } else if (format == CadFormat::Brep) {
      // This format brings no document: the part keeps an empty name, no placement and no colour,
      // so its faces get the default one.
      Part part;
      BRep_Builder builder;
      read = BRepTools::Read(part.shape, path.c_str(), builder) && !part.shape.IsNull();
      if (read) parts.push_back(std::move(part));
    }
    if (!read) {
      error = cannot + " (truncated or not " + FormatName(format) + ")";
      return false;
    }
    QOBModelMesh mesh;
    MeshCopier copier(mesh, tessellation);
    for (const Part& part : parts) copier.Add(part);
    // Tested before the triangles: without faces there are none either, and the message would then
    // blame the tessellation.
    if (mesh.faceColors.empty()) {
      error = source + ": has no solids or surfaces";
      return false;
    }
    if (mesh.triangles.empty()) {
      error = source + ": its surfaces could not be tessellated";
      return false;
    }
    out = std::move(mesh);
    return true;
  } catch (const Standard_OutOfMemory&) {
    // Caught ahead of its base class, which would report lack of memory as bad geometry, and
    // passed on as the standard exception.
    throw std::bad_alloc();
  } catch (const Standard_Failure&) {
    error = cannot + " (the reader failed on its geometry)";
    return false;
  }
}

}  // namespace hxdemo
