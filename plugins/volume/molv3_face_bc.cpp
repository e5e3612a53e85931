// The grid boundary condition of each face of a run: the face's MOLV_GBC
// text, a sizing entry's bcType through the bcType table, or the default
// (viscous where boundary layers grow, except on the far field).
#include "molv3_Interface_internal.h"

#include <cstring>
#include <strings.h>

namespace
{

// The face's MOLV_GBC: 0 with *text (null when absent), -311 when not text.
int face_gbc(ego face, const char **text)
{
  *text = nullptr;
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *reals = nullptr;
  const int status = GX_attributeRet(face, "MOLV_GBC", &atype, &len, &ints, &reals, text);
  if (status != 0) {
    *text = nullptr;
    // Every failing lookup counts as absent, so callers fall back to the default instead of
    // stopping.
    return 0;
  }
  if (atype != GX_ATTRSTRING) {
    *text = nullptr;
    return AIM_STRINGERR;
  }
  return 0;
}

// The sizing entry a face's "vornMesh" names, or null.
const meshSizingStruct *face_entry(ego face, const mapAttrToIndexStruct *meshMap, int numProp,
                                   const meshSizingStruct *props)
{
  // The name is looked up in the map first, and the index found there is matched against
  // attrIndex. A null map, a missing attribute or an unknown name all give null, which callers
  // take as no sizing.
  const char *name = nullptr;
  int index = 0;
  if (!meshMap || retrieve_VORNMeshAttr(face, &name) != 0 || !name ||
      get_mapAttrToIndexIndex(meshMap, name, &index) != 0)
    return nullptr;
  // With duplicate indices the first entry wins.
  for (int p = 0; p < numProp; ++p)
    if (props[p].attrIndex == index)
      return &props[p];
  return nullptr;
}

} // namespace

// Gives each body 1 when all its faces are transparent sources, -1 when none is, and leaves 0 for
// a body without faces. A mixture is an error. The faces' attributes are only read here.
int molv3_transparency_marks(void *aimInfo, int numBody, ego *bodies, const mapAttrToIndexStruct *meshMap,
                             int numProp, const meshSizingStruct *props, std::vector<int> *marks)
{
  marks->assign(static_cast<size_t>(numBody), 0);
  for (int b = 0; b < numBody; ++b) {
    int nface = 0;
    ego *faces = nullptr;
    int status = GX_getBodyTopos(bodies[b], nullptr, GX_FACE, &nface, &faces);
    if (status != 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    // Errors inside the loop set status and leave it instead of returning, so the face array is
    // still freed below.
    for (int f = 0; status == 0 && f < nface; ++f) {
      const char *word = nullptr;
      if (face_gbc(faces[f], &word) != 0) {
        MOLV3_ERROR(aimInfo, "MOLV_GBC on Body %d Face %d must be a string!", b + 1, f + 1);
        status = AIM_STRINGERR;
        break;
      }
      // A sizing entry's bcType overrides the text on the face itself.
      if (const meshSizingStruct *entry = face_entry(faces[f], meshMap, numProp, props);
          entry && entry->bcType)
        word = entry->bcType;
      // Only the first 18 characters are compared, ignoring case, so longer words with this start
      // match too. A face with no word gets -1.
      const int mark = word && strncasecmp(word, "TRANSP_SRC_RU3_GBC", 18) == 0 ? 1 : -1;
      if ((*marks)[b] != 0 && (*marks)[b] != mark) {
        MOLV3_ERROR(aimInfo, "Body %d has mixture of TRANSP_INTRNL_RU3_GBC/TRANSP_SRC_RU3_GBC and other BCs!",
                    b + 1);
        status = AIM_BADSUBTYPE;
      }
      (*marks)[b] = mark;
    }
    GX_free(faces);
    if (status != 0)
      return status;
  }
  return 0;
}

// faces and faceBody run in parallel, and both output vectors get one value per face in that
// order. An error return leaves the attributes already set on earlier faces.
int molv3_face_bcs(void *aimInfo, const std::vector<ego> &faces, const std::vector<int> &faceBody,
                   int farfield, double spacing, double thickness, double refLength,
                   const mapAttrToIndexStruct *meshMap, int numProp, const meshSizingStruct *props,
                   std::vector<double> *blSpacing, std::vector<double> *blThickness)
{
  // Spacings are given relative to refLength: 0.001 with a refLength of 2 becomes 0.002. Faces
  // without a sizing entry keep these values.
  blSpacing->assign(faces.size(), spacing * refLength);
  blThickness->assign(faces.size(), thickness * refLength);
  auto set = [aimInfo](ego face, const char *word) {
    const int status = GX_attributeAdd(face, "MOLV_GBC", GX_ATTRSTRING, 0, nullptr, nullptr, word);
    if (status != 0)
      MOLV3_STATUS(aimInfo, status);
    return status;
  };
  for (size_t k = 0; k < faces.size(); ++k) {
    const bool farBody = faceBody[k] == farfield;
    double &ds = (*blSpacing)[k], &del = (*blThickness)[k];
    const char *current = nullptr;
    if (face_gbc(faces[k], &current) != 0) {
      MOLV3_ERROR(aimInfo, "MOLV_GBC on Body %d Face %zu must be a string!", faceBody[k] + 1, k + 1);
      return AIM_STRINGERR;
    }
    int status = 0;
    if (!current) {
      // Both values must be nonzero for the viscous word; either one at zero gives the plain one.
      current = ds != 0.0 && del != 0.0 && !farBody ? "-STD_RU3_GBC" : "STD_RU3_GBC";
      if ((status = set(faces[k], current)) != 0)
        return status;
      // The attribute's own copy from here on.
      (void)face_gbc(faces[k], &current);
    }
    const meshSizingStruct *entry = face_entry(faces[k], meshMap, numProp, props);
    if (!entry)
      continue;
    // The entry replaces the run's values even where its own are zero.
    ds = entry->boundaryLayerSpacing * refLength;
    del = entry->boundaryLayerThickness * refLength;
    // Layers asked for by the entry take precedence over the face's present text as the fallback.
    const char *fallback = ds != 0.0 && del != 0.0 && !farBody ? "-STD_RU3_GBC" : current;
    const char *word =
        molv3_bc_word(entry->bcType, entry->boundaryLayerSpacing, entry->boundaryLayerThickness, fallback);
    // The attribute is rewritten only when the word differs, case included.
    if (std::strcmp(word, current) != 0 && (status = set(faces[k], word)) != 0)
      return status;
  }
  return 0;
}
