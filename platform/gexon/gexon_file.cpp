// Model files: STEP, IGES and OpenCASCADE BRep in; our own model file in
// and out.
//
// Our model file keeps a model with everything the meshing code puts on it:
// the bodies (each as an OpenCASCADE BRep text, which fixes the topology and
// therefore the body's numbering), the attributes of the model, of each body
// and of each node, edge, loop, face and shell, and the tessellations with
// their attributes. Layout (text; reals in hexadecimal floating point):
//   GEXON-MODEL <version>
//   counts <bodies> <tessellations>
//   attrs ...                                  the model's attributes
//   body <kind> brep <length> <BRep bytes>      per body, then
//   attrs ...                                  the body's attributes
//   topo <n>                                   entities with attributes, each
//   entity <class> <index> attrs ...
//   tess <body number from 1>                  per tessellation, then its text
//   (the layout of tessellation files)
//   end
// A load checks every token and count; a truncated or foreign file gives
// GX_READERR and leaves nothing behind.

#include "gexon_lsan.h"
#include "gexon_occ.h"
#include "gexon_tess_io.h"

#include <BRepBuilderAPI_MakeSolid.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESControl_Reader.hxx>
#include <Interface_Check.hxx>
#include <Interface_CheckIterator.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <XSControl_Reader.hxx>
#include <XSControl_WorkSession.hxx>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <streambuf>

namespace gexon
{

namespace
{

// The data-exchange readers print progress on standard output; the kernel
// reports its own failures instead.
void quiet_readers()
{
  static bool done = false;
  if (done)
    return;
  done = true;
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
}

std::string extension(const char *path)
{
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// IGES files usually carry loose faces: sew them into shells, and closed
// shells into solids.
TopoDS_Shape sew_faces(const TopoDS_Shape &shape)
{
  TopExp_Explorer solids(shape, TopAbs_SOLID);
  if (solids.More())
    return shape;
  BRepBuilderAPI_Sewing sewing(1e-6);
  int nface = 0;
  for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next(), ++nface)
    sewing.Add(ex.Current());
  if (nface < 2)
    return shape;
  sewing.Perform();
  const TopoDS_Shape sewn = sewing.SewedShape();
  BRep_Builder b;
  TopoDS_Compound out;
  b.MakeCompound(out);
  bool any = false;
  for (TopExp_Explorer ex(sewn, TopAbs_SHELL); ex.More(); ex.Next()) {
    const TopoDS_Shell shell = TopoDS::Shell(ex.Current());
    if (BRep_Tool::IsClosed(shell)) {
      BRepBuilderAPI_MakeSolid mk(shell);
      if (mk.IsDone()) {
        b.Add(out, mk.Solid());
        any = true;
        continue;
      }
    }
    b.Add(out, shell);
    any = true;
  }
  for (TopExp_Explorer ex(sewn, TopAbs_FACE, TopAbs_SHELL); ex.More(); ex.Next()) {
    b.Add(out, ex.Current());
    any = true;
  }
  return any ? TopoDS_Shape(out) : shape;
}

// The STEP reader's shape healing splits a non-manifold shell (faces meeting
// three or more at an edge) into one shell per manifold piece. Free shells
// that share an edge are one sheet: join them back into one shell.
TopoDS_Shape join_shells(const TopoDS_Shape &shape)
{
  std::vector<TopoDS_Shape> shells;
  for (TopExp_Explorer ex(shape, TopAbs_SHELL, TopAbs_SOLID); ex.More(); ex.Next())
    shells.push_back(ex.Current());
  if (shells.size() < 2)
    return shape;
  std::vector<size_t> group(shells.size());
  for (size_t i = 0; i < group.size(); ++i)
    group[i] = i;
  auto root = [&](size_t i) {
    while (group[i] != i)
      i = group[i] = group[group[i]];
    return i;
  };
  TopTools_IndexedMapOfShape edges;
  std::vector<size_t> owner;
  for (size_t i = 0; i < shells.size(); ++i)
    for (TopExp_Explorer ex(shells[i], TopAbs_EDGE); ex.More(); ex.Next()) {
      const int k = edges.Add(ex.Current());
      if (k > static_cast<int>(owner.size()))
        owner.push_back(i);
      else
        group[root(i)] = root(owner[k - 1]);
    }
  bool joined = false;
  for (size_t i = 0; i < group.size(); ++i)
    joined = joined || root(i) != i;
  if (!joined)
    return shape;
  BRep_Builder b;
  TopoDS_Compound out;
  b.MakeCompound(out);
  for (TopExp_Explorer ex(shape, TopAbs_SOLID); ex.More(); ex.Next())
    b.Add(out, ex.Current());
  for (size_t i = 0; i < shells.size(); ++i) {
    if (root(i) != i)
      continue;
    TopoDS_Shell shell;
    b.MakeShell(shell);
    for (size_t j = 0; j < shells.size(); ++j)
      if (root(j) == i)
        for (TopExp_Explorer ex(shells[j], TopAbs_FACE); ex.More(); ex.Next())
          b.Add(shell, ex.Current());
    shell.Closed(BRep_Tool::IsClosed(shell));
    b.Add(out, shell);
  }
  for (TopExp_Explorer ex(shape, TopAbs_FACE, TopAbs_SHELL); ex.More(); ex.Next())
    b.Add(out, ex.Current());
  for (TopExp_Explorer ex(shape, TopAbs_WIRE, TopAbs_FACE); ex.More(); ex.Next())
    b.Add(out, ex.Current());
  for (TopExp_Explorer ex(shape, TopAbs_EDGE, TopAbs_WIRE); ex.More(); ex.Next())
    b.Add(out, ex.Current());
  return out;
}

// The BRep text reader trusts its input: cut short, it waits for tokens that
// never come (a stream that has failed keeps answering with the last value
// read, so a loop over an edge's representations never ends and grows memory
// without bound); a malformed token does the same. The text is therefore
// read through a buffer that gives a few blank lines past its end, enough for
// a last token written without a line end, and then throws, with the stream
// set to throw on any failed extraction: every damaged text ends the read
// with an exception instead of a loop.
struct EndOfText {
};

class BrepTextBuffer : public std::streambuf
{
public:
  explicit BrepTextBuffer(const std::string &text)
  {
    char *begin = const_cast<char *>(text.data());
    setg(begin, begin, begin + text.size());
  }

protected:
  int_type underflow() override
  {
    if (gptr() < egptr())
      return traits_type::to_int_type(*gptr());
    if (blanks_given_++ >= max_blanks)
      throw EndOfText{};
    setg(&blank_, &blank_, &blank_ + 1);
    return traits_type::to_int_type(blank_);
  }

private:
  static constexpr int max_blanks = 16;
  int blanks_given_ = 0;
  char blank_ = '\n';
};

// A shape from BRep text; GX_READERR when the text is damaged or cut short.
int read_brep_text(const std::string &text, TopoDS_Shape &shape)
{
  const int st = guarded([&] {
    BrepTextBuffer buffer(text);
    std::istream in(&buffer);
    in.exceptions(std::ios::failbit | std::ios::badbit);
    BRep_Builder b;
    try {
      BRepTools::Read(shape, in, b);
    } catch (const EndOfText &) {
      return GX_READERR;
    } catch (const std::ios::failure &) {
      return GX_READERR;
    }
    return shape.IsNull() ? GX_READERR : GX_SUCCESS;
  });
  if (st != GX_SUCCESS)
    shape.Nullify();
  return st == GX_MALLOC ? st : st == GX_SUCCESS ? GX_SUCCESS : GX_READERR;
}

// The data-exchange readers resolve references between entities only when
// they translate them: a reference to an entity that does not exist, or to
// one of the wrong type, crashes the translation. Both are found by the
// check the reader runs over every entity it loads, which a sound file
// passes; a file that fails it is refused before translation, with the
// first fault named in why.
bool passes_load_check(XSControl_Reader &reader, std::string &why)
{
  Interface_CheckIterator checks = reader.WS()->ModelCheckList();
  if (checks.IsEmpty(Standard_True))
    return true;
  int nfault = 0;
  for (checks.Start(); checks.More(); checks.Next()) {
    const Handle(Interface_Check) &c = checks.Value();
    if (c.IsNull() || !c->HasFailed())
      continue;
    for (int i = 1; i <= c->NbFails(); ++i) {
      if (nfault++ > 0)
        continue;
      why = checks.Number() > 0 ? "entity " + std::to_string(checks.Number()) + ": " : "";
      why += c->CFail(i);
    }
  }
  why = std::to_string(nfault) + " fault" + (nfault == 1 ? "" : "s") + " in its entities, the first: " + why;
  return false;
}

// Reads a CAD file into shape. On a file that fails the reader's load check,
// GX_READERR with the reason in why.
int read_cad(const char *path, const std::string &ext, TopoDS_Shape &shape, std::string &why)
{
  quiet_readers();
  if (ext == ".brep") {
    std::string text;
    const int st = guarded([&] {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream all;
      all << in.rdbuf();
      if (!in)
        return GX_READERR;
      text = all.str();
      return GX_SUCCESS;
    });
    return st == GX_SUCCESS ? read_brep_text(text, shape) : st;
  }
  return guarded([&] {
    const GexonExchangeGuard exchange;
    const bool step = ext == ".step" || ext == ".stp";
    std::unique_ptr<XSControl_Reader> reader;
    if (step)
      reader = std::make_unique<STEPControl_Reader>();
    else
      reader = std::make_unique<IGESControl_Reader>();
    if (reader->ReadFile(path) != IFSelect_RetDone)
      return GX_READERR;
    if (!passes_load_check(*reader, why))
      return GX_READERR;
    if (reader->TransferRoots() < 1)
      return GX_READERR;
    shape = step ? join_shells(reader->OneShape()) : sew_faces(reader->OneShape());
    return shape.IsNull() ? GX_READERR : GX_SUCCESS;
  });
}

const char *format_name(const std::string &ext)
{
  if (ext == ".step" || ext == ".stp")
    return "STEP";
  if (ext == ".iges" || ext == ".igs")
    return "IGES";
  return "BRep";
}

const char model_magic[] = "GEXON-MODEL";

void write_model(std::ostream &os, ego model)
{
  const ModelData &md = *model->priv->model;
  os << model_magic << " 1\n";
  os << "counts " << md.bodies.size() << ' ' << md.tessellations.size() << '\n';
  write_attrs(os, model->priv->attrs);
  for (ego b : md.bodies) {
    std::ostringstream brep;
    // The "checked" mark is a cache of the library's shape checker, set by
    // some algorithms and never by a read: clear it so that saving a loaded
    // model gives the same bytes.
    TopTools_IndexedMapOfShape all;
    TopExp::MapShapes(b->priv->body->occ->shape, all);
    for (int k = 1; k <= all.Extent(); ++k)
      all(k).TShape()->Checked(false);
    BRepTools::Write(b->priv->body->occ->shape, brep);
    const std::string text = brep.str();
    os << "body " << b->mtype << " brep " << text.size() << ' ' << text << '\n';
    write_attrs(os, b->priv->attrs);
    const BodyData &bd = *b->priv->body;
    std::vector<ego> with;
    for (auto *list : {&bd.nodes, &bd.edges, &bd.loops, &bd.faces, &bd.shells})
      for (ego t : *list)
        if (!t->priv->attrs.empty())
          with.push_back(t);
    os << "topo " << with.size() << '\n';
    for (ego t : with) {
      os << "entity " << t->oclass << ' ' << t->priv->topo->index << '\n';
      write_attrs(os, t->priv->attrs);
    }
  }
  for (ego t : md.tessellations) {
    const auto it = std::find(md.bodies.begin(), md.bodies.end(), tess_body(t));
    os << "tess " << (it - md.bodies.begin()) + 1 << '\n';
    write_tess(os, t);
  }
  os << "end\n";
}

int read_model(Reader &r, ego context, ego *model)
{
  long long version = 0, nb = 0, nt = 0;
  if (!r.word(model_magic) || !r.integer(version, 1, 1) || !r.word("counts") || !r.integer(nb, 0, 1 << 24) ||
      !r.integer(nt, 0, 1 << 24))
    return GX_READERR;
  std::vector<Attr> model_attrs;
  std::vector<ego> kids;
  auto cleanup = [&] {
    for (size_t i = kids.size(); i-- > 0;) {
      if (kids[i]->oclass == GX_TESSELLATION)
        delete_tess(kids[i]);
      else
        delete_body(kids[i]);
    }
  };
  int st = read_attrs(r, model_attrs);
  for (long long i = 0; i < nb && st == GX_SUCCESS; ++i) {
    long long kind = 0, len = 0;
    std::string text;
    if (!r.word("body") || !r.integer(kind, GX_WIREBODY, GX_SOLIDBODY) || !r.word("brep") ||
        !r.integer(len, 1, 1LL << 40) || !r.bytes(text, len)) {
      st = GX_READERR;
      break;
    }
    TopoDS_Shape shape;
    st = read_brep_text(text, shape);
    ego body = nullptr;
    if (st == GX_SUCCESS)
      st = body_from_shape(context, shape, &body);
    if (st != GX_SUCCESS) {
      st = st == GX_MALLOC ? st : GX_READERR;
      break;
    }
    kids.push_back(body);
    if (body->mtype != kind) {
      st = GX_READERR;
      break;
    }
    long long ntopo = 0;
    if ((st = read_attrs(r, body->priv->attrs)) != GX_SUCCESS || !r.word("topo") ||
        !r.integer(ntopo, 0, 1LL << 31)) {
      st = GX_READERR;
      break;
    }
    for (long long k = 0; k < ntopo && st == GX_SUCCESS; ++k) {
      long long cls = 0, index = 0;
      if (!r.word("entity") || !r.integer(cls, GX_NODE, GX_SHELL) || !r.integer(index, 1, 1LL << 31)) {
        st = GX_READERR;
        break;
      }
      const std::vector<ego> *list = body_list(body, static_cast<int>(cls));
      if (list == nullptr || index > static_cast<long long>(list->size())) {
        st = GX_READERR;
        break;
      }
      st = read_attrs(r, (*list)[index - 1]->priv->attrs);
    }
  }
  for (long long i = 0; i < nt && st == GX_SUCCESS; ++i) {
    long long which = 0;
    if (!r.word("tess") || !r.integer(which, 1, nb)) {
      st = GX_READERR;
      break;
    }
    ego t = nullptr;
    st = read_tess(r, kids[which - 1], &t);
    if (st == GX_SUCCESS)
      kids.push_back(t);
    else
      st = st == GX_MALLOC ? st : GX_READERR;
  }
  if (st == GX_SUCCESS && !r.word("end"))
    st = GX_READERR;
  if (st == GX_SUCCESS) {
    st = GX_makeTopology(context, nullptr, GX_MODEL, static_cast<int>(kids.size()), nullptr,
                         static_cast<int>(nb), kids.data(), nullptr, model);
    if (st == GX_SUCCESS)
      (*model)->priv->attrs = std::move(model_attrs);
  }
  if (st != GX_SUCCESS)
    cleanup();
  return st;
}

} // namespace

} // namespace gexon

using namespace gexon;

int GX_loadModel(ego context, int, const char *path, ego *model)
{
  const int st0 = check_class(context, GX_CONTEXT, GX_NOTCNTX);
  if (st0 != GX_SUCCESS)
    return st0;
  if (model == nullptr)
    return GX_NODATA;
  *model = nullptr;
  if (path == nullptr || path[0] == '\0')
    return GX_NONAME;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    std::fprintf(stderr, "GX_loadModel: cannot open \"%s\"\n", path);
    return GX_NOTFILE;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "GX_loadModel: cannot open \"%s\"\n", path);
    return GX_NOTFILE;
  }
  // Our own model file is known by its first word, whatever its name.
  char head[sizeof model_magic] = {};
  in.read(head, sizeof model_magic - 1);
  if (std::string(head) == model_magic) {
    in.seekg(0);
    Reader r{in};
    int st = GX_SUCCESS;
    try {
      st = read_model(r, context, model);
    } catch (const std::bad_alloc &) {
      st = GX_MALLOC;
    }
    if (st == GX_READERR)
      std::fprintf(stderr, "GX_loadModel: \"%s\" is a damaged or truncated model file\n", path);
    return st;
  }
  in.close();
  const std::string ext = extension(path);
  if (ext != ".step" && ext != ".stp" && ext != ".iges" && ext != ".igs" && ext != ".brep") {
    std::fprintf(stderr, "GX_loadModel: \"%s\" is not a STEP, IGES, BRep or model file\n", path);
    return GX_READERR;
  }
  TopoDS_Shape shape;
  std::string why;
  int st = read_cad(path, ext, shape, why);
  std::vector<ego> bodies;
  if (st == GX_SUCCESS)
    st = bodies_from_shape(context, shape, bodies);
  if (st == GX_SUCCESS && bodies.empty())
    st = GX_READERR;
  if (st == GX_READERR || st == GX_GEOMERR) {
    if (!why.empty())
      std::fprintf(stderr, "GX_loadModel: \"%s\" is a damaged %s file: %s\n", path, format_name(ext),
                   why.c_str());
    else
      std::fprintf(stderr, "GX_loadModel: \"%s\" is not a readable %s file\n", path, format_name(ext));
    return st;
  }
  if (st == GX_SUCCESS)
    st = GX_makeTopology(context, nullptr, GX_MODEL, static_cast<int>(bodies.size()), nullptr,
                         static_cast<int>(bodies.size()), bodies.data(), nullptr, model);
  if (st != GX_SUCCESS)
    for (ego b : bodies)
      delete_body(b);
  return st;
}

int GX_saveModel(ego model, const char *path)
{
  const int st = check_class(model, GX_MODEL, GX_NOTMODEL);
  if (st != GX_SUCCESS)
    return st;
  if (path == nullptr || path[0] == '\0')
    return GX_NONAME;
  std::ostringstream os;
  const int wst = guarded([&] {
    write_model(os, model);
    return GX_SUCCESS;
  });
  if (wst != GX_SUCCESS)
    return wst;
  return write_file(path, os.str(), "GX_saveModel");
}
