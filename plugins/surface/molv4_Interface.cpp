// The meshing driver of pre-analysis: face attributes and length inputs are
// checked, the analysis inputs become the surface mesher's argument vector,
// the bodies are copied into a model of their own that the mesher meshes
// through the kernel adaptor, and the resulting kernel tessellations are
// saved as "molv4_%d.eto" in the analysis directory, where post-analysis
// picks them up. Everything else the run makes is released before it
// returns.
#include "molv4_Interface_internal.h"

#include "gexon_molv4.h"
#include "molv4.h"
#include "ug_atomic_file.h"
#include "ug_param.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace
{

#define IFACE_STATUS(ctx, st) aim_status(ctx, st, "molv4_Interface", __LINE__, __func__, 0)
#define IFACE_STATUS_MSG(ctx, st, ...)                                                                       \
  aim_status(ctx, st, "molv4_Interface", __LINE__, __func__, 1, __VA_ARGS__)
#define IFACE_ERROR(ctx, ...)                                                                                \
  aim_message(ctx, AIM_ERROR, 0, "molv4_Interface", __LINE__, __func__, __VA_ARGS__)

// The ten grid boundary conditions a face's "MOLV_GBC" may name, with the
// lines that explain them in the refusal's list.
struct GbcRow {
  const char *name;
  std::vector<const char *> lines;
};

const std::vector<GbcRow> &gbc_rows()
{
  static const std::vector<GbcRow> rows = {
      {"FARFIELD_RU3_GBC", {"farfield surface"}},
      {"STD_RU3_GBC", {"standard surface"}},
      {"-STD_RU3_GBC", {"standard surface", "BL generating surface"}},
      {"BL_INT_RU3_GBC", {"symmetry or standard surface that intersects BL"}},
      {"TRANSP_SRC_RU3_GBC", {"embedded/transparent surface", "converted to source nodes"}},
      {"TRANSP_BL_INT_RU3_GBC", {"embedded/transparent surface that intersects BL"}},
      {"TRANSP_RU3_GBC", {"embedded/transparent surface"}},
      {"-TRANSP_RU3_GBC", {"embedded/transparent surface", "BL generating surface"}},
      {"TRANSP_INTRNL_RU3_GBC",
       {"embedded/transparent surface", "converted to an internal surface",
        "coordinates are retained but connectivity is not"}},
      {"-TRANSP_INTRNL_RU3_GBC",
       {"embedded/transparent surface", "converted to an internal surface",
        "coordinates are retained but connectivity is not", "BL generating surface"}},
  };
  return rows;
}

bool equal_ignoring_case(const char *a, const char *b)
{
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

// The phrase for an attribute's type in the "has %d entries %s" refusals.
const char *type_phrase(int atype)
{
  switch (atype) {
  case GX_ATTRINT:
    return "of integers";
  case GX_ATTRREAL:
    return "of reals";
  case GX_ATTRSTRING:
    return "of a string";
  default:
    return "";
  }
}

// How a face attribute is accepted.
enum class Accept { GbcString, Never, OneNumber, OneReal };

struct AttrRule {
  const char *name;
  Accept accept;
  const char *advice; // second line of the refusal
};

// The face attributes in the order they are tested.
const AttrRule attr_rules[] = {
    {"MOLV_GBC", Accept::GbcString, "Should only contain a string!"},
    {"MOLV_Cmp_ID", Accept::Never, "   use MOLV4_Cmp_ID instead!"},
    {"MOLV4_Cmp_ID", Accept::OneNumber, "Should only contain a single integer or real!"},
    {"MOLV4_Isolated_Edge_Refinement_Flag", Accept::OneNumber,
     "Should only contain a single integer or real!"},
    {"MOLV_Scale_Factor", Accept::Never, "   use MOLV4_Scale_Factor instead!"},
    {"MOLV4_Scale_Factor", Accept::OneReal, "Should only contain a single real!"},
    {"MOLV_Edge_Scale_Factor_Weight", Accept::Never, "   use MOLV4_Edge_Refinement_Weight instead!"},
    {"MOLV4_Edge_Scale_Factor_Weight", Accept::Never, "   use MOLV4_Edge_Refinement_Weight instead!"},
    {"MOLV4_Edge_Refinement_Weight", Accept::OneReal, "Should only contain a single real!"},
};

// 0 when the face's attribute of this rule is absent or accepted; -311 with
// the refusal reported; a kernel status otherwise.
int check_face_attribute(void *aimInfo, const AttrRule &rule, ego face, int iface, int ibody)
{
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *reals = nullptr;
  const char *text = nullptr;
  const int status = GX_attributeRet(face, rule.name, &atype, &len, &ints, &reals, &text);
  if (status == GX_NOTFOUND)
    return 0;
  if (status != GX_SUCCESS) {
    IFACE_STATUS(aimInfo, status);
    return status;
  }
  switch (rule.accept) {
  case Accept::GbcString:
    if (atype == GX_ATTRSTRING) {
      for (const GbcRow &row : gbc_rows())
        if (text && equal_ignoring_case(text, row.name))
          return 0;
      IFACE_ERROR(aimInfo, "Invalid %s on face %d of body %d: \"%s\"", rule.name, iface, ibody,
                  text ? text : "");
      for (const std::string &line : molv4_gbc_value_lines())
        aim_addLine(aimInfo, "%s", line.c_str());
      return AIM_STRINGERR;
    }
    IFACE_ERROR(aimInfo, "%s on face %d of body %d has %d entries %s", rule.name, iface, ibody, len,
                atype == GX_ATTRINT    ? "of integers"
                : atype == GX_ATTRREAL ? "of reals"
                                       : "");
    break;
  case Accept::Never:
    IFACE_ERROR(aimInfo, "%s on face %d of body %d is deprecated", rule.name, iface, ibody);
    break;
  case Accept::OneNumber:
    if ((atype == GX_ATTRINT || atype == GX_ATTRREAL) && len == 1)
      return 0;
    IFACE_ERROR(aimInfo, "%s on face %d of body %d has %d entries %s", rule.name, iface, ibody, len,
                type_phrase(atype));
    break;
  case Accept::OneReal:
    if (atype == GX_ATTRREAL && len == 1)
      return 0;
    IFACE_ERROR(aimInfo, "%s on face %d of body %d has %d entries %s", rule.name, iface, ibody, len,
                type_phrase(atype));
    break;
  }
  aim_addLine(aimInfo, "%s", rule.advice);
  return AIM_STRINGERR;
}

// Input value helpers (inputs are 1-based in the table, 0-based in the array).
const hostValue &input(const hostValue *inputs, int index)
{
  return inputs[index - 1];
}

bool is_set(const hostValue *inputs, int index)
{
  return input(inputs, index).vals.integer == 1;
}

// The process's case name of the meshing libraries, which a run sets
// (molv4_build_options: the mesher's debug files go beside the mesh), put
// back as it was when the run ends.
class RunCaseName
{
public:
  RunCaseName() { ug_case_name(former_); }
  ~RunCaseName() { ug_set_case_name(former_.c_str()); }
  RunCaseName(const RunCaseName &) = delete;
  RunCaseName &operator=(const RunCaseName &) = delete;

private:
  std::string former_;
};

} // namespace

std::vector<std::string> molv4_gbc_value_lines()
{
  std::vector<std::string> lines{"Valid string values are:"};
  for (const GbcRow &row : gbc_rows()) {
    char first[128];
    std::snprintf(first, sizeof first, "  %-23s: %s", row.name, row.lines[0]);
    lines.emplace_back(first);
    for (size_t k = 1; k < row.lines.size(); ++k)
      lines.push_back(std::string(27, ' ') + row.lines[k]);
  }
  return lines;
}

int molv4_check_face_attributes(void *aimInfo, int numBody, ego *bodies)
{
  for (int ibody = 0; ibody < numBody; ++ibody) {
    int nface = 0;
    ego *faces = nullptr;
    int status = GX_getBodyTopos(bodies[ibody], nullptr, GX_FACE, &nface, &faces);
    if (status != GX_SUCCESS) {
      IFACE_STATUS(aimInfo, status);
      return status;
    }
    if (nface < 1) {
      GX_free(faces);
      IFACE_ERROR(aimInfo, "Body %d has no faces: only bodies with faces can be surface meshed", ibody + 1);
      return AIM_BADTESS;
    }
    if (!faces) {
      IFACE_STATUS_MSG(aimInfo, AIM_NULLVALUE, "%s == NULL!", "faces");
      return AIM_NULLVALUE;
    }
    for (int iface = 0; iface < nface && status == 0; ++iface)
      for (const AttrRule &rule : attr_rules)
        if ((status = check_face_attribute(aimInfo, rule, faces[iface], iface + 1, ibody + 1)) != 0)
          break;
    GX_free(faces);
    if (status != 0)
      return status;
  }
  return 0;
}

int molv4_check_lengths(void *aimInfo, int numBody, ego *bodies, double meshLengthFactor, double *refLen)
{
  double length = 0;
  const int status = check_VORNMeshLength(numBody, bodies, &length);
  if (status != 0 || length <= 0) {
    if (status != 0)
      IFACE_ERROR(aimInfo, "vornMeshLength is not set on any body.");
    else
      IFACE_ERROR(aimInfo, "vornMeshLength: %f", length);
    for (const char *line :
         {"The vornMeshLength attribute must", "present on at least one body.", "",
          "vornMeshLength should be a a positive value representative",
          "of a characteristic length of the geometry,", "e.g. the MAC of a wing or diameter of a fuselage."})
      aim_addLine(aimInfo, "%s", line);
    return AIM_STRINGERR;
  }
  if (meshLengthFactor <= 0) {
    IFACE_ERROR(aimInfo, "Mesh_Length_Factor is: %f", meshLengthFactor);
    aim_addLine(aimInfo, "Mesh_Length_Factor must be a positive number.");
    return AIM_STRINGERR;
  }
  // The mesher holds its global scale factor within these bounds and would
  // use the nearer bound in silence (a factor near zero would give a run
  // that never ends).
  if (!(meshLengthFactor >= 0.001 && meshLengthFactor <= 1000)) {
    IFACE_ERROR(aimInfo, "Mesh_Length_Factor is: %g", meshLengthFactor);
    aim_addLine(aimInfo, "Mesh_Length_Factor must be between 0.001 and 1000.");
    return AIM_STRINGERR;
  }
  *refLen = length;
  return 0;
}

int molv4_build_options(void *aimInfo, const hostValue *inputs, int quiet, const char *meshInputString,
                        double refLen, INT_ *argc, char ***argv)
{
  *argc = 0;
  *argv = nullptr;
  INT_ status = ug_add_new_arg(argv, UG_ARGV_CREATE);
  *argc = 1;
  auto flag = [&](const char *word) {
    if (status == 0)
      status = ug_add_flag_arg(word, argc, argv);
  };
  auto integer = [&](const char *word, int value) {
    flag(word);
    if (status == 0)
      status = ug_add_int_arg(value, argc, argv);
  };
  auto real = [&](const char *word, double value) {
    flag(word);
    if (status == 0)
      status = ug_add_double_arg(value, argc, argv);
  };
  integer("min_ncell", input(inputs, inmin_ncell).vals.integer);
  integer("mer_all", input(inputs, inmer_all).vals.integer);
  if (is_set(inputs, inno_prox))
    flag("-no_prox");
  // Quads leave the proximity check out, whatever no_prox says.
  if (is_set(inputs, inMOLV4_Quad)) {
    flag("-quad");
    flag("-no_prox");
  }
  if (is_set(inputs, inskin))
    flag("-skin");
  real("ff_cdfr", input(inputs, inff_cdfr).vals.real);
  real("BL_thickness", input(inputs, inBL_thickness).vals.real);
  real("Re_l", input(inputs, inRe_l).vals.real);
  real("curv_factor", input(inputs, incurv_factor).vals.real);
  real("abs_min_scale", input(inputs, inabs_min_scale).vals.real);
  real("max_scale", input(inputs, inmax_scale).vals.real);
  real("min_scale", input(inputs, inmin_scale).vals.real);
  real("ref_len", refLen);
  real("erw_all", input(inputs, inerw_all).vals.real);
  real("sf_global", input(inputs, inMesh_Length_Factor).vals.real);
  if (status == 0 && meshInputString) {
    // Words given there come after, and so override, the ones above.
    char *copy = GX_strdup(meshInputString);
    if (!copy) {
      IFACE_STATUS_MSG(aimInfo, AIM_NULLVALUE, "%s == NULL!", "meshInputString");
      return AIM_NULLVALUE;
    }
    status = ug_add_list_arg(copy, argc, argv);
    GX_free(copy);
  }
  if (status == 0) {
    // The case name (Proj_Name, else "MOLV4") names the mesher's debug
    // files: in the analysis directory, never in the working folder.
    const hostValue &name = input(inputs, inProj_Name);
    const char *project = name.nullState == HOST_ISNULL || !name.vals.string ? "MOLV4" : name.vals.string;
    char path[AIM_PATHMAX];
    if (const int found = aim_file(aimInfo, project, path); found != 0) {
      IFACE_STATUS_MSG(aimInfo, found, "case name %s in the analysis directory", project);
      return found;
    }
    ug_set_case_name(path);
  }
  if (status == 0 && quiet == 1)
    integer("mmsg", 0);
  if (status != 0) {
    IFACE_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "mesher option vector: status %d", static_cast<int>(status));
    return AIM_SYSTEMERR;
  }
  return 0;
}

int molv4_make_param(void *aimInfo, INT_ argc, char **argv, UG_Param_Struct **param)
{
  *param = nullptr;
  if (molv4_setup_param(0, 0, argc, argv, param) != 0) {
    IFACE_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "molv4_setup_param failed!");
    return AIM_SYSTEMERR;
  }
  return 0;
}

int molv4_copy_bodies(void *aimInfo, int numBody, ego *bodies, ego **copies, ego *model)
{
  *copies = nullptr;
  *model = nullptr;
  auto *list = static_cast<ego *>(GX_alloc(static_cast<size_t>(numBody) * sizeof(ego)));
  if (!list) {
    IFACE_STATUS_MSG(aimInfo, AIM_NOMEMORY, "AIM_ALLOC: %s size %zu type %s", "copy_bodies",
                     static_cast<size_t>(numBody), "ego");
    return AIM_NOMEMORY;
  }
  int made = 0, status = GX_SUCCESS;
  for (; made < numBody; ++made)
    if ((status = GX_copyObject(bodies[made], nullptr, &list[made])) != GX_SUCCESS)
      break;
  ego context = nullptr;
  if (status == GX_SUCCESS)
    status = GX_getContext(bodies[0], &context);
  if (status == GX_SUCCESS)
    status = GX_makeTopology(context, nullptr, GX_MODEL, numBody, nullptr, numBody, list, nullptr, model);
  if (status != GX_SUCCESS) {
    // Copies not yet owned by a model are the driver's to delete.
    for (int i = 0; i < made; ++i)
      (void)GX_deleteObject(list[i]); // clean-up: one still in use goes with its context
    GX_free(list);
    *model = nullptr;
    IFACE_STATUS(aimInfo, status);
    return status;
  }
  *copies = list;
  return 0;
}

int molv4_write_tessellations(void *aimInfo, int quiet, int gexonQuad, int numBody, int ntess, ego *tess)
{
  if (!tess) {
    IFACE_ERROR(aimInfo, "molv4 did not produce GEXON tessellations");
    return AIM_NULLCONTEXT;
  }
  if (ntess != numBody) {
    IFACE_ERROR(aimInfo, "molv4 body count missmatch!");
    return AIM_NULLCONTEXT;
  }
  // The files go in place as one set: each saved whole under its own name
  // in a hidden folder beside it, then all renamed together, so that a
  // reader finds the former files or every new one. The termination
  // signals are held from the first folder to the last rename (one that
  // comes meanwhile acts once the set is in place, or gone); what is not in
  // place goes before they are let act.
  std::optional<UG_Signal_Hold> hold;
  std::vector<std::unique_ptr<UG_Atomic_Folder>> folders;
  UG_Atomic_File_Set set;
  for (int i = 0; i < numBody; ++i) {
    ego quads = nullptr;
    if (gexonQuad == 1) {
      if (quiet != 1)
        std::printf("Creating GEXON quads for Body %d\n", i + 1);
      const int status = GX_quadTess(tess[i], &quads);
      if (status < 0) {
        std::printf(" GX_quadTess = %d  -- reverting...\n", status);
        quads = nullptr;
      }
    }
    char name[42];
    std::snprintf(name, sizeof name, "molv4_%d.eto", i);
    char path[AIM_PATHMAX];
    int status = aim_file(aimInfo, name, path);
    if (status == 0) {
      if (!hold)
        hold.emplace();
      folders.push_back(std::make_unique<UG_Atomic_Folder>(path));
      if (!*folders.back()) {
        IFACE_ERROR(aimInfo, "Cannot make a folder beside '%s': %s", path, std::strerror(errno));
        status = AIM_IOERR;
      }
    }
    int reason = 0;
    if (status == 0) {
      // The kernel's own line on a failure names the file where the user
      // will find it, not the folder it is made in.
      const std::string made = folders.back()->path() + "/" + name;
      status = ug_write_naming(made, path, [&] {
        errno = 0;
        const int saved = GX_saveTess(quads ? quads : tess[i], made.c_str());
        reason = errno;
        return saved;
      });
      if (status == GX_SUCCESS)
        (void)set.add_made(path, made); // a refusal shows at the commit
    }
    if (quads)
      (void)GX_deleteObject(quads); // clean-up: one still in use goes with its context
    if (status != 0) {
      if (reason != 0)
        IFACE_STATUS_MSG(aimInfo, status, "Cannot write '%s': %s", path, std::strerror(reason));
      else
        IFACE_STATUS_MSG(aimInfo, status, "Cannot write '%s'", path);
      return status;
    }
  }
  if (!set.commit()) {
    IFACE_ERROR(aimInfo, "Cannot move '%s' into place: %s", set.failed().c_str(), std::strerror(errno));
    return AIM_IOERR;
  }
  return 0;
}

int molv4_Surface_Mesh(void *aimInfo, int quiet, int numBody, ego *bodies, hostValue *inputs,
                       meshInputStruct *meshInput)
{
  INT_ argc = 0;
  char **argv = nullptr;
  UG_Param_Struct *param = nullptr;
  ego *copies = nullptr;
  ego model = nullptr; // the driver's until the mesher takes it
  double refLen = 0;
  const RunCaseName caseName; // the run's own from its options on

  int status = molv4_check_face_attributes(aimInfo, numBody, bodies);
  if (status == 0)
    status =
        molv4_check_lengths(aimInfo, numBody, bodies, input(inputs, inMesh_Length_Factor).vals.real, &refLen);
  if (status == 0)
    status =
        molv4_check_scales(aimInfo, input(inputs, inmax_scale).vals.real,
                           input(inputs, inmin_scale).vals.real, input(inputs, inabs_min_scale).vals.real);
  if (status == 0)
    status = molv4_build_options(aimInfo, inputs, quiet, meshInput->molv4Input.meshInputString, refLen, &argc,
                                 &argv);
  if (status == 0) {
    molv4_install_hooks();
    status = molv4_make_param(aimInfo, argc, argv, &param);
    if (status == 0)
      molv4_note_clamped(inputs, param);
  }
  if (status == 0)
    status = molv4_check_contacts(aimInfo, numBody, bodies, param);
  if (status == 0)
    status = molv4_check_face_count(aimInfo, numBody, bodies, param);
  if (status == 0)
    status = molv4_copy_bodies(aimInfo, numBody, bodies, &copies, &model);
  if (status == 0)
    status = molv4_run_mesher(aimInfo, &model, param);
  if (status == 0)
    status = molv4_make_tessellations(aimInfo, numBody);
  if (status == 0) {
    const gexon_data_struct *record = gexon_get_data();
    status = molv4_check_surfaces(aimInfo, numBody, record ? record->ntess : 0,
                                  record ? record->tess_list : nullptr);
  }
  if (status == 0) {
    const gexon_data_struct *record = gexon_get_data();
    status = molv4_write_tessellations(aimInfo, quiet, is_set(inputs, inGEXON_Quad) ? 1 : 0, numBody,
                                       record ? record->ntess : 0, record ? record->tess_list : nullptr);
  }

  molv4_release_run(aimInfo, status);
  ug_free_argv(argv);
  ug_free_param(param);
  GX_free(copies);
  if (model)
    (void)GX_deleteObject(model); // clean-up: one still in use goes with its context
  return status;
}
