// Writes bracket.step: the demo's L-shaped bracket as a solid, the same part as bracket.obj
// (make_bracket.py), named "bracket", its surfaces blue-grey and its three hole walls orange so
// that a reader's colours show. With `--plate N`, a 200 x 10 x 200 mm plate with N x N holes
// instead, a larger part for the benchmarks.
//
// Run: make_bracket_step [--plate N] OUT.step   (the build does, into its tree)
// The file is the same byte for byte on every run: the header's time stamp is fixed.
#include <APIHeaderSection_MakeHeader.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRep_Builder.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <StepData_StepModel.hxx>
#include <TCollection_HAsciiString.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <cstdio>
#include <cstdlib>
#include <gp_Ax2.hxx>
#include <string>

namespace {

// The bracket's measures, millimetres (make_bracket.py): an L-profile in x and y, extruded along
// z, centred on the origin.
constexpr double kLength = 80.0, kHeight = 60.0, kThickness = 8.0, kDepth = 40.0;
constexpr double kBaseHoleRadius = 5.0, kUprightHoleRadius = 6.0;

// A cylinder of `radius` on the axis through `centre` along `direction`, long enough to pass
// through `thickness` of material from `centre` on.
TopoDS_Shape Drill(const gp_Pnt& centre, const gp_Dir& direction, double radius, double thickness) {
  const gp_Pnt start = centre.Translated(gp_Vec(direction) * -1.0);
  return BRepPrimAPI_MakeCylinder(gp_Ax2(start, direction), radius, thickness + 2.0).Shape();
}

TopoDS_Shape Cut(const TopoDS_Shape& part, const TopTools_ListOfShape& tools) {
  BRepAlgoAPI_Cut cut;
  TopTools_ListOfShape arguments;
  arguments.Append(part);
  cut.SetArguments(arguments);
  cut.SetTools(tools);
  cut.Build();
  if (!cut.IsDone()) return {};
  // The one solid of the result.
  TopExp_Explorer solid(cut.Shape(), TopAbs_SOLID);
  return solid.More() ? solid.Current() : TopoDS_Shape();
}

TopoDS_Shape Bracket() {
  const double x0 = -kLength / 2, y0 = -kHeight / 2, z0 = -kDepth / 2;
  BRepBuilderAPI_MakePolygon profile;
  profile.Add(gp_Pnt(x0, y0, z0));
  profile.Add(gp_Pnt(x0 + kLength, y0, z0));
  profile.Add(gp_Pnt(x0 + kLength, y0 + kThickness, z0));
  profile.Add(gp_Pnt(x0 + kThickness, y0 + kThickness, z0));
  profile.Add(gp_Pnt(x0 + kThickness, y0 + kHeight, z0));
  profile.Add(gp_Pnt(x0, y0 + kHeight, z0));
  profile.Close();
  const TopoDS_Shape body =
      BRepPrimAPI_MakePrism(BRepBuilderAPI_MakeFace(profile.Wire()).Face(), gp_Vec(0, 0, kDepth))
          .Shape();
  TopTools_ListOfShape holes;
  for (double x : {44.0, 66.0})
    holes.Append(Drill(gp_Pnt(x0 + x, y0, 0.0), gp_Dir(0, 1, 0), kBaseHoleRadius, kThickness));
  holes.Append(Drill(gp_Pnt(x0, y0 + 40.0, 0.0), gp_Dir(1, 0, 0), kUprightHoleRadius, kThickness));
  return Cut(body, holes);
}

TopoDS_Shape Plate(int holesPerSide) {
  constexpr double kSide = 200.0, kPlateThickness = 10.0;
  const TopoDS_Shape body =
      BRepPrimAPI_MakeBox(gp_Pnt(-kSide / 2, -kPlateThickness / 2, -kSide / 2), kSide,
                          kPlateThickness, kSide)
          .Shape();
  TopTools_ListOfShape holes;
  const double pitch = kSide / holesPerSide;
  for (int i = 0; i < holesPerSide; ++i) {
    for (int j = 0; j < holesPerSide; ++j) {
      const gp_Pnt centre(-kSide / 2 + pitch * (i + 0.5), -kPlateThickness / 2,
                          -kSide / 2 + pitch * (j + 0.5));
      holes.Append(Drill(centre, gp_Dir(0, 1, 0), pitch * 0.3, kPlateThickness));
    }
  }
  return Cut(body, holes);
}

bool Write(const TopoDS_Shape& part, const char* name, const std::string& path) {
  Handle(XCAFApp_Application) app = XCAFApp_Application::GetApplication();
  Handle(TDocStd_Document) doc;
  app->NewDocument("MDTV-XCAF", doc);
  Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
  Handle(XCAFDoc_ColorTool) colors = XCAFDoc_DocumentTool::ColorTool(doc->Main());
  const TDF_Label label = shapes->AddShape(part, false);
  TDataStd_Name::Set(label, name);
  // Eight-bit colours, so that a reader's 8-bit channels are these exactly.
  const Quantity_Color bodyColor(153 / 255.0, 166 / 255.0, 184 / 255.0, Quantity_TOC_sRGB);
  const Quantity_Color holeColor(230 / 255.0, 128 / 255.0, 26 / 255.0, Quantity_TOC_sRGB);
  colors->SetColor(label, bodyColor, XCAFDoc_ColorSurf);
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(part, TopAbs_FACE, faces);
  for (int f = 1; f <= faces.Extent(); ++f) {
    if (BRepAdaptor_Surface(TopoDS::Face(faces(f))).GetType() != GeomAbs_Cylinder) continue;
    colors->SetColor(shapes->AddSubShape(label, faces(f)), holeColor, XCAFDoc_ColorSurf);
  }

  STEPCAFControl_Writer writer;
  writer.SetColorMode(true);
  writer.SetNameMode(true);
  Interface_Static::SetCVal("write.step.unit", "MM");
  if (!writer.Transfer(doc, STEPControl_AsIs)) return false;
  // A fixed header: the same part gives the same file.
  APIHeaderSection_MakeHeader header(writer.ChangeWriter().Model());
  header.SetName(new TCollection_HAsciiString(name));
  header.SetTimeStamp(new TCollection_HAsciiString("2024-01-01T00:00:00"));
  header.SetAuthorValue(1, new TCollection_HAsciiString("HXNMrlSelectionUI demo"));
  header.SetOrganizationValue(1, new TCollection_HAsciiString("HXNMrlSelectionUI"));
  const bool written = writer.Write(path.c_str()) == IFSelect_RetDone;
  app->Close(doc);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  int plate = 0;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--plate" && i + 1 < argc) {
      plate = std::atoi(argv[++i]);
      if (plate < 1 || plate > 100) {
        std::fprintf(stderr, "make_bracket_step: --plate takes 1 to 100 holes per side\n");
        return 2;
      }
    } else if (out.empty() && !arg.empty() && arg[0] != '-') {
      out = arg;
    } else {
      std::fprintf(stderr, "usage: make_bracket_step [--plate N] OUT.step\n");
      return 2;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: make_bracket_step [--plate N] OUT.step\n");
    return 2;
  }
  Message::DefaultMessenger()->ChangePrinters().Clear();
  try {
    const TopoDS_Shape part = plate > 0 ? Plate(plate) : Bracket();
    if (part.IsNull()) {
      std::fprintf(stderr, "make_bracket_step: the boolean cut failed\n");
      return 1;
    }
    if (!Write(part, plate > 0 ? "plate" : "bracket", out)) {
      std::fprintf(stderr, "make_bracket_step: cannot write %s\n", out.c_str());
      return 1;
    }
  } catch (const Standard_Failure& e) {
    std::fprintf(stderr, "make_bracket_step: %s\n", e.GetMessageString());
    return 1;
  }
  return 0;
}
