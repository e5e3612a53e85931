// The host's use of the geometry kernel: its context, bodies from files and
// primitives, attributes from the problem file.
#include "host_internal.h"

#include <filesystem>

namespace vorn
{

// Thin layer over the kernel's C calls that hands back GX status codes and, for loading and
// primitives, a short reason in why. No state is shared between the functions: callers pass in the
// context or body they work on. Loading and primitive creation give the caller bodies, which
// kernel_attribute can then mark and kernel_count can query. Bodies are deleted with
// kernel_delete, and the context is closed after them.
int kernel_open(ego *context)
{
  return GX_open(context);
}
void kernel_close(ego context)
{
  (void)GX_close(context); // clean-up: closing deletes what is left
}
void kernel_delete(ego object)
{
  if (object)
    (void)GX_deleteObject(object); // clean-up: one still in use goes with its context
}

// Appends to bodies and removes nothing from it, so copies made before a failure stay there for
// the caller. The final test for an empty file looks at the whole vector, which must therefore
// come in empty.
int kernel_load(ego context, const std::string &path, std::vector<ego> &bodies, std::string &why)
{
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error_code form reports trouble through ec instead of throwing; a link is followed to what
  // it names.
  const fs::file_status st = fs::status(path, ec);
  if (!fs::is_regular_file(st)) {
    // Say what stands there: only a missing path is "no such file".
    if (fs::is_directory(st))
      why = "a directory, not a file";
    else if (fs::is_fifo(st))
      why = "a FIFO, not a file";
    else if (fs::is_character_file(st) || fs::is_block_file(st))
      why = "a device, not a file";
    else if (fs::is_socket(st))
      why = "a socket, not a file";
    else if (ec && ec != std::errc::no_such_file_or_directory)
      why = ec.message();
    else
      why = "no such file";
    return GX_NOTFILE;
  }
  ego model = nullptr;
  int status = GX_loadModel(context, 0, path.c_str(), &model);
  if (status != GX_SUCCESS) {
    why = "not a geometry file the kernel reads";
    return status;
  }
  int oclass = 0, mtype = 0, nchild = 0;
  ego geom = nullptr, *children = nullptr;
  int *senses = nullptr;
  double limits[4];
  status = GX_getTopology(model, &geom, &oclass, &mtype, limits, &nchild, &children, &senses);
  for (int i = 0; status == GX_SUCCESS && i < nchild; ++i) {
    ego copy = nullptr;
    // The children are reached through the model, which is deleted after the loop, so a copy of
    // each is what outlives it. The loop stops at the first copy that fails.
    status = GX_copyObject(children[i], nullptr, &copy);
    if (status == GX_SUCCESS)
      bodies.push_back(copy);
  }
  (void)GX_deleteObject(model); // clean-up: one still in use goes with its context
  if (status != GX_SUCCESS)
    why = "the kernel could not copy its bodies";
  else if (bodies.empty()) {
    why = "the file holds no body";
    status = GX_EMPTY;
  }
  return status;
}

// An unknown kind or a wrong count is refused before the kernel is called, and body is then left
// unwritten. For example "sphere" takes 4 values, so 3 give GX_NODATA.
int kernel_primitive(ego context, const std::string &kind, const std::vector<double> &data, ego *body,
                     std::string &why)
{
  struct Kind {
    const char *name;
    int stype;
    size_t count;
  };
  static const Kind kinds[] = {{"box", GX_BOX, 6},
                               {"sphere", GX_SPHERE, 4},
                               {"cone", GX_CONE, 7},
                               {"cylinder", GX_CYLINDER, 7},
                               {"torus", GX_TORUS, 8}};
  for (const Kind &k : kinds)
    if (kind == k.name) {
      if (data.size() != k.count) {
        why = "wrong number of values";
        return GX_NODATA;
      }
      const int status = GX_makeSolidBody(context, k.stype, data.data(), body);
      if (status != GX_SUCCESS)
        why = "the kernel refused the primitive";
      return status;
    }
  why = "unknown primitive";
  return GX_BADTYPE;
}

int kernel_count(ego body, int oclass)
{
  int n = 0;
  // A null list asks for the number alone. A kernel error also gives 0, so callers cannot tell it
  // from a body without such topology.
  return GX_getBodyTopos(body, nullptr, oclass, &n, nullptr) == GX_SUCCESS ? n : 0;
}

// Index 0 marks the body itself and oclass is then unused; a positive index counts from 1 among
// the body's topologies of that class. With two faces, index 2 picks topos[1] and index 3 gives
// GX_INDEXERR.
int kernel_attribute(ego body, int oclass, int index, const std::string &name, const AttributeValue &value)
{
  ego target = body;
  ego *topos = nullptr;
  if (index > 0) {
    int n = 0;
    int status = GX_getBodyTopos(body, nullptr, oclass, &n, &topos);
    if (status != GX_SUCCESS)
      return status;
    if (index > n) {
      GX_free(topos);
      return GX_INDEXERR;
    }
    target = topos[index - 1];
  }
  // Type 1 passes the integers, 2 the reals, and everything else goes as text; the other two data
  // pointers stay null.
  int status = 0;
  if (value.type == 1)
    status = GX_attributeAdd(target, name.c_str(), GX_ATTRINT, static_cast<int>(value.ints.size()),
                             value.ints.data(), nullptr, nullptr);
  else if (value.type == 2)
    status = GX_attributeAdd(target, name.c_str(), GX_ATTRREAL, static_cast<int>(value.reals.size()), nullptr,
                             value.reals.data(), nullptr);
  else
    status = GX_attributeAdd(target, name.c_str(), GX_ATTRSTRING, 1, nullptr, nullptr, value.text.c_str());
  GX_free(topos);
  return status;
}
} // namespace vorn
