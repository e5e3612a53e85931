// molv4_cad_samples OUTDIR: writes the three CAD samples of the surface
// mesher (a box with a through hole, a sphere fused with a cylinder, a
// lofted NACA 0012 wing), placed apart, as STEP files into OUTDIR, and the
// problem file "surface.json" that names them by absolute path for
//   vorn_host OUTDIR/surface.json --root OUTDIR/run
// The box's end face x = 2 carries vornMesh "end", so that a Mesh_Sizing
// entry can size it alone. It also writes "volume.json": the same samples
// inside a far-field box 5 units clear of their joint bounding box, their
// surfaces meshed by molv4AIM ("surf") and the space around them filled by
// molv3AIM ("vol"), for
//   vorn_host OUTDIR/volume.json --root OUTDIR/vrun
#include "cad_samples.h"
#include "gexon.h"
#include "ug_atomic_file.h"

#include <BRepBuilderAPI_Transform.hxx>
#include <csignal>
#include <gp_Trsf.hxx>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace
{

namespace fs = std::filesystem;

// Writes the shape as a STEP file whole or not at all: the kernel's writer
// makes it in a folder of its own beside the name, from where it goes in
// place (a former file stays as it was until then). False with errno set
// (EIO when the writer gave no reason).
bool write_step_whole(const TopoDS_Shape &shape, const std::string &path)
{
  const UG_Atomic_Folder work(path);
  if (!work)
    return false;
  const std::string made = work.path() + "/" + fs::path(path).filename().string();
  errno = 0;
  if (!cad_samples::write_step(shape, made)) {
    if (errno == 0)
      errno = EIO;
    return false;
  }
  UG_Atomic_File_Set set;
  (void)set.add_made(path, made); // a refusal shows at the commit
  return set.commit();
}

// A copy of the shape moved by (dx, dy, dz), its geometry moved too.
TopoDS_Shape moved(const TopoDS_Shape &shape, double dx, double dy, double dz)
{
  gp_Trsf t;
  t.SetTranslation(gp_Vec(dx, dy, dz));
  return BRepBuilderAPI_Transform(shape, t, true).Shape();
}

// A JSON string literal of the text.
std::string json_text(const std::string &text)
{
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// The 1-based number, in the kernel's order, of the face of the first body
// of the file that lies in the plane x = x0; 0 when there is none.
int face_in_plane_x(const std::string &path, double x0)
{
  ego context = nullptr, model = nullptr;
  if (GX_open(&context) != 0)
    return 0;
  int found = 0;
  if (GX_loadModel(context, 0, path.c_str(), &model) == 0) {
    ego geom = nullptr, *children = nullptr;
    int oclass = 0, mtype = 0, nchild = 0, *senses = nullptr;
    double limits[4];
    int nface = 0;
    ego *faces = nullptr;
    if (GX_getTopology(model, &geom, &oclass, &mtype, limits, &nchild, &children, &senses) == 0 &&
        nchild > 0 && GX_getBodyTopos(children[0], nullptr, GX_FACE, &nface, &faces) == 0) {
      for (int i = 0; i < nface && found == 0; ++i) {
        double box[6];
        if (GX_getBoundingBox(faces[i], box) == 0 && std::abs(box[0] - x0) < 1e-6 &&
            std::abs(box[3] - x0) < 1e-6)
          found = i + 1;
      }
      GX_free(faces);
    }
    (void)GX_deleteObject(model); // clean-up: one still in use goes with its context
  }
  (void)GX_close(context); // clean-up: closing deletes what is left
  return found;
}

// Widens box (xmin, ymin, zmin, xmax, ymax, zmax) to hold the bounding box
// of every body of the file; false when the file cannot be read.
bool grow_box(const std::string &path, double box[6])
{
  ego context = nullptr, model = nullptr;
  if (GX_open(&context) != 0)
    return false;
  bool ok = false;
  if (GX_loadModel(context, 0, path.c_str(), &model) == 0) {
    ego geom = nullptr, *children = nullptr;
    int oclass = 0, mtype = 0, nchild = 0, *senses = nullptr;
    double limits[4];
    if (GX_getTopology(model, &geom, &oclass, &mtype, limits, &nchild, &children, &senses) == 0 &&
        nchild > 0) {
      ok = true;
      for (int i = 0; i < nchild && ok; ++i) {
        double b[6];
        ok = GX_getBoundingBox(children[i], b) == 0;
        for (int k = 0; ok && k < 3; ++k) {
          box[k] = std::min(box[k], b[k]);
          box[k + 3] = std::max(box[k + 3], b[k + 3]);
        }
      }
    }
    // Read-only clean-up: the box is already known or the read failed.
    (void)GX_deleteObject(model);
  }
  (void)GX_close(context);
  return ok;
}

// A JSON list of three numbers, each exact when read back.
std::string json_point(const double x[3])
{
  std::string out = "[";
  for (int k = 0; k < 3; ++k) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", x[k]);
    out += std::string(k ? ", " : "") + buf;
  }
  return out + "]";
}

} // namespace

int main(int argc, char **argv)
{
  // A write past a file-size limit (ulimit -f) then fails with EFBIG and is
  // reported with the file and the reason, instead of ending the program
  // without a word and leaving its temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc != 2) {
    std::printf("usage: molv4_cad_samples OUTDIR\n");
    return 2;
  }
  std::error_code ec;
  fs::create_directories(argv[1], ec);
  const fs::path dir = fs::absolute(argv[1], ec);
  if (ec || !fs::is_directory(dir)) {
    std::printf("molv4_cad_samples: cannot make the folder %s\n", argv[1]);
    return 1;
  }
  struct Sample {
    const char *file, *group;
    TopoDS_Shape shape;
  };
  const Sample samples[] = {
      {"box_hole.step", "box", cad_samples::holed_box()},
      {"sphere_cylinder.step", "sphere_cylinder", moved(cad_samples::sphere_cylinder(), 0, 4, 0)},
      {"wing.step", "wing", moved(cad_samples::naca_wing(), 0, 7, 0)},
  };
  std::string geometry, attributes;
  double joint[6] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  int body = 0;
  for (const Sample &s : samples) {
    const std::string path = (dir / s.file).string();
    if (!write_step_whole(s.shape, path)) {
      std::printf("molv4_cad_samples: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
      return 1;
    }
    std::printf("molv4_cad_samples: wrote %s\n", s.file);
    if (!grow_box(path, joint)) {
      std::printf("molv4_cad_samples: cannot read back %s\n", path.c_str());
      return 1;
    }
    ++body;
    geometry += std::string(body > 1 ? ", " : "") + "{\"file\": " + json_text(path) + "}";
    attributes += std::string(body > 1 ? ",\n                " : "") + "{\"body\": " + std::to_string(body) +
                  ", \"faces\": \"all\", \"name\": \"vornGroup\", \"value\": " + json_text(s.group) + "}";
  }
  const int end = face_in_plane_x((dir / samples[0].file).string(), 2.0);
  if (end == 0) {
    std::printf("molv4_cad_samples: the box's end face x = 2 is not in %s\n", samples[0].file);
    return 1;
  }
  // The far field: a box 5 units clear of the samples on every side, body 4.
  double origin[3], size[3];
  for (int k = 0; k < 3; ++k) {
    origin[k] = joint[k] - 5;
    size[k] = joint[k + 3] - joint[k] + 10;
  }
  const std::string farfield = std::to_string(body + 1);
  const std::string common =
      " \"attributes\": [{\"body\": 1, \"name\": \"vornMeshLength\", \"value\": 1.0},\n                " +
      attributes + ",\n                {\"body\": 1, \"faces\": [" + std::to_string(end) +
      "], \"name\": \"vornMesh\", \"value\": \"end\"}";
  const std::string json = "{\"geometry\": [" + geometry + "],\n" + common + "],\n" +
                           " \"analyses\": [{\"name\": \"surf\", \"aim\": \"molv4AIM\", \"inputs\": "
                           "{\"Proj_Name\": \"samples\", \"Mesh_Format\": [\"vtk\"]}}]}\n";
  std::string volume = "{\"geometry\": [" + geometry +
                       ",\n              {\"primitive\": \"box\", \"origin\": " + json_point(origin) +
                       ", \"size\": " + json_point(size) + "}],\n" + common;
  // The box's faces are marked as a far field, so that the surface mesher
  // sizes them for a far field rather than at its largest spacing, and the
  // volume fills the box at that coarse spacing.
  volume += ",\n                {\"body\": " + farfield +
            ", \"faces\": \"all\", \"name\": \"vornGroup\", \"value\": \"farfield\"},\n                "
            "{\"body\": " +
            farfield + ", \"faces\": \"all\", \"name\": \"vornMesh\", \"value\": \"farfield\"}],\n" +
            " \"analyses\": [{\"name\": \"surf\", \"aim\": \"molv4AIM\", \"inputs\": {\"Proj_Name\": "
            "\"samples\", \"Mesh_Sizing\": {\"farfield\": {\"bcType\": \"Farfield\"}}}},\n               "
            "{\"name\": \"vol\", \"aim\": \"molv3AIM\", \"inputs\": "
            "{\"Proj_Name\": \"samples\", \"Mesh_Format\": [\"vtk\"]},\n                \"links\": "
            "{\"Surface_Mesh\": {\"from\": \"surf\", \"output\": \"Surface_Mesh\"}}}]}\n";
  // Written under a temporary name and renamed, so that a failed write
  // leaves no half file.
  const fs::path target = dir / "surface.json", volumeTarget = dir / "volume.json";
  if (!ug_write_file_atomic(target.string(), json.data(), json.size())) {
    std::printf("molv4_cad_samples: cannot write %s: %s\n", target.string().c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("molv4_cad_samples: wrote surface.json (box end face x = 2: face %d)\n", end);
  if (!ug_write_file_atomic(volumeTarget.string(), volume.data(), volume.size())) {
    std::printf("molv4_cad_samples: cannot write %s: %s\n", volumeTarget.string().c_str(),
                std::strerror(errno));
    return 1;
  }
  std::printf("molv4_cad_samples: wrote volume.json (far field box from (%.3f, %.3f, %.3f) to (%.3f, %.3f, "
              "%.3f))\n",
              origin[0], origin[1], origin[2], origin[0] + size[0], origin[1] + size[1], origin[2] + size[2]);
  std::printf("run: vorn_host %s --root %s\n", target.string().c_str(), (dir / "run").string().c_str());
  std::printf("run: vorn_host %s --root %s\n", volumeTarget.string().c_str(),
              (dir / "vrun").string().c_str());
  return 0;
}
