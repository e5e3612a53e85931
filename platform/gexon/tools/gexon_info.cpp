// gexon_info FILE: the first check of a CAD file before meshing it. Loads a
// STEP, IGES, OpenCASCADE BRep or model file and prints, per body, its kind,
// its topology counts, its bounding box and the attributes on it and on its
// entities. Exit status 0, or 1 with a message when the file cannot be used.

#include "gexon.h"

#include <cstdio>
#include <string>

namespace
{

// Maps a body's subtype to the word printed after "body N:"; a value outside the four listed
// prints as "unknown" and does not stop the report.
const char *kind_name(int mtype)
{
  switch (mtype) {
  case GX_WIREBODY:
    return "WireBody";
  case GX_FACEBODY:
    return "FaceBody";
  case GX_SHEETBODY:
    return "SheetBody";
  case GX_SOLIDBODY:
    return "SolidBody";
  default:
    return "unknown";
  }
}

const char *class_name(int oclass)
{
  switch (oclass) {
  case GX_NODE:
    return "node";
  case GX_EDGE:
    return "edge";
  case GX_LOOP:
    return "loop";
  case GX_FACE:
    return "face";
  case GX_SHELL:
    return "shell";
  case GX_BODY:
    return "body";
  case GX_MODEL:
    return "model";
  default:
    return "tessellation";
  }
}

// Prints one line per attribute as indent, label, name, "=" and the values. An object whose
// attribute count cannot be read prints nothing, so a failure here looks the same as having no
// attributes.
void print_attrs(ego object, const std::string &indent, const std::string &label)
{
  int n = 0;
  if (GX_attributeNum(object, &n) != GX_SUCCESS)
    return;
  // Attribute indices are 1-based, hence the inclusive bound. One that cannot be read is skipped
  // and the rest still print.
  for (int i = 1; i <= n; ++i) {
    const char *name = nullptr, *str = nullptr;
    int atype = 0, len = 0;
    const int *ints = nullptr;
    const double *reals = nullptr;
    if (GX_attributeGet(object, i, &name, &atype, &len, &ints, &reals, &str) != GX_SUCCESS)
      continue;
    std::printf("%s%s%s =", indent.c_str(), label.c_str(), name);
    // The type decides which of the three pointers is read: ints and reals hold len entries, str
    // is one text.
    if (atype == GX_ATTRINT) {
      for (int k = 0; k < len; ++k)
        std::printf(" %d", ints[k]);
    } else if (atype == GX_ATTRREAL || atype == GX_ATTRCSYS) {
      if (atype == GX_ATTRCSYS)
        std::printf(" csys");
      for (int k = 0; k < len; ++k)
        std::printf(" %.10g", reals[k]);
    } else if (atype == GX_ATTRSTRING) {
      std::printf(" \"%s\"", str);
    } else {
      // Types not handled above print only this word, since their value is not among the pointers
      // fetched.
      std::printf(" pointer");
    }
    std::printf("\n");
  }
}

// Passes a null list so that only the number is returned and there is nothing to free. A failed
// query gives -1, which shows up in the printed line and stays distinct from a true 0.
int count(ego body, int oclass)
{
  int n = 0;
  return GX_getBodyTopos(body, nullptr, oclass, &n, nullptr) == GX_SUCCESS ? n : -1;
}

} // namespace

int main(int argc, char **argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: gexon_info FILE\n");
    // Status 2 sets wrong usage apart from status 1, a file or context that failed.
    return 2;
  }
  ego context = nullptr, model = nullptr;
  if (GX_open(&context) != GX_SUCCESS) {
    std::fprintf(stderr, "gexon_info: cannot open a kernel context\n");
    return 1;
  }
  const int st = GX_loadModel(context, 0, argv[1], &model);
  if (st != GX_SUCCESS) {
    std::fprintf(stderr, "gexon_info: %s: cannot be loaded (status %d)\n", argv[1], st);
    (void)GX_close(context); // clean-up: closing deletes what is left
    return 1;
  }
  ego geom = nullptr, *children = nullptr;
  int oclass = 0, nall = 0, nbody = 0, *senses = nullptr;
  // For a model the subtype slot receives the number of all children, tessellations included,
  // while nbody counts the bodies alone. With nall 3 and nbody 2 the next line reads "2 bodies, 1
  // tessellation".
  if (GX_getTopology(model, &geom, &oclass, &nall, nullptr, &nbody, &children, &senses) != GX_SUCCESS) {
    std::fprintf(stderr, "gexon_info: %s: the model's contents cannot be read\n", argv[1]);
    (void)GX_close(context); // deletes the model
    return 1;
  }
  std::printf("%s: %d bod%s, %d tessellation%s\n", argv[1], nbody, nbody == 1 ? "y" : "ies", nall - nbody,
              nall - nbody == 1 ? "" : "s");
  print_attrs(model, "  ", "model attribute ");
  // Stops at nbody, so tessellations are counted above but not described.
  for (int b = 0; b < nbody; ++b) {
    ego body = children[b];
    int bclass = 0, mtype = 0;
    ego *edges = nullptr;
    int nedge = 0, degenerate = 0;
    // An unreadable body ends the run with status 1; the bodies before it have already been
    // printed.
    if (GX_getInfo(body, &bclass, &mtype, nullptr, nullptr, nullptr) != GX_SUCCESS ||
        GX_getBodyTopos(body, nullptr, GX_EDGE, &nedge, &edges) != GX_SUCCESS) {
      std::fprintf(stderr, "gexon_info: %s: body %d cannot be read\n", argv[1], b + 1);
      (void)GX_close(context); // deletes the model
      return 1;
    }
    for (int e = 0; e < nedge; ++e) {
      int ec = 0, et = 0;
      // Adds 1 when the comparison holds; an edge whose info cannot be read counts as not
      // degenerate. Degenerate edges remain part of nedge.
      degenerate +=
          GX_getInfo(edges[e], &ec, &et, nullptr, nullptr, nullptr) == GX_SUCCESS && et == GX_DEGENERATE;
    }
    // Frees the list only; the edges themselves still belong to the body.
    GX_free(edges);
    std::printf("body %d: %s\n", b + 1, kind_name(mtype));
    std::printf("  nodes %d, edges %d (%d degenerate), loops %d, faces %d, shells %d\n", count(body, GX_NODE),
                nedge, degenerate, count(body, GX_LOOP), count(body, GX_FACE), count(body, GX_SHELL));
    double box[6];
    if (GX_getBoundingBox(body, box) == GX_SUCCESS)
      std::printf("  bounding box: %.10g %.10g %.10g to %.10g %.10g %.10g\n", box[0], box[1], box[2], box[3],
                  box[4], box[5]);
    print_attrs(body, "  ", "attribute ");
    // Numbers restart at 1 for each class within each body, giving labels such as "face 3
    // attribute ". A class that cannot be listed is passed over.
    for (int cls : {GX_NODE, GX_EDGE, GX_LOOP, GX_FACE, GX_SHELL}) {
      ego *list = nullptr;
      int n = 0;
      if (GX_getBodyTopos(body, nullptr, cls, &n, &list) != GX_SUCCESS)
        continue;
      for (int i = 0; i < n; ++i)
        print_attrs(list[i], "  ",
                    std::string(class_name(cls)) + " " + std::to_string(i + 1) + " attribute ");
      GX_free(list);
    }
  }
  (void)GX_close(context); // clean-up: closing deletes what is left
  return 0;
}
