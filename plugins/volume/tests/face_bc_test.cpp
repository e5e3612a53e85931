// The grid boundary condition each face of a run gets: untagged faces by
// the boundary-layer switch and the far field, sizing entries through the
// bcType table, tags kept, and the transparency marks of the bodies.
#include "molv3aim_fixture.h"

namespace
{

// Calls molv3_face_bcs and molv3_transparency_marks directly on boxes built in the host. The
// condition chosen for a face is read back from its MOLV_GBC attribute, while spacings and
// thicknesses come back in vectors parallel to the face list. FbcSizing supplies the map and table
// that lead from a face's "vornMesh" name to a sizing entry. Each test registers its bodies and
// calls make_direct() before the call it checks.
std::string fbc_gbc(ego face)
{
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *reals = nullptr;
  const char *text = nullptr;
  if (GX_attributeRet(face, "MOLV_GBC", &atype, &len, &ints, &reals, &text) != 0 || atype != GX_ATTRSTRING)
    return "<none>";
  return text;
}

std::vector<ego> fbc_faces(ego body)
{
  int n = 0;
  ego *faces = nullptr;
  EXPECT_EQ(GX_getBodyTopos(body, nullptr, GX_FACE, &n, &faces), 0);
  // The handles are copied before the list is freed. They keep the body's order, so index i is
  // face i + 1 in messages.
  std::vector<ego> out(faces, faces + n);
  GX_free(faces);
  return out;
}

void fbc_text(ego object, const char *name, const char *text)
{
  EXPECT_EQ(GX_attributeAdd(object, name, GX_ATTRSTRING, 0, nullptr, nullptr, text), 0);
}

// A sizing table: entry "sym" (bcType given), entry "bl" (boundary-layer
// values, bcType "Inviscid"), entry "src" (transparent source).
struct FbcSizing {
  mapAttrToIndexStruct map;
  meshSizingStruct props[3];
  FbcSizing()
  {
    EXPECT_EQ(initiate_mapAttrToIndexStruct(&map), 0);
    const char *names[3] = {"sym", "bl", "src"};
    const char *bcs[3] = {"symmetryX", "Inviscid", "TRANSP_SRC_RU3_GBC"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(increment_mapAttrToIndexStruct(&map, names[i]), 0);
      EXPECT_EQ(initiate_meshSizingStruct(&props[i]), 0);
      // The index is looked up in the map, not assumed, since it is what ties the entry to its
      // name.
      EXPECT_EQ(get_mapAttrToIndexIndex(&map, names[i], &props[i].attrIndex), 0);
      // A heap copy, because the entry is torn down by destroy_meshSizingStruct and a literal must
      // never be freed.
      props[i].bcType = GX_strdup(bcs[i]);
    }
    props[1].boundaryLayerSpacing = 0.001;
    props[1].boundaryLayerThickness = 0.05;
  }
  ~FbcSizing()
  {
    for (meshSizingStruct &p : props)
      EXPECT_EQ(destroy_meshSizingStruct(&p), 0);
    EXPECT_EQ(destroy_mapAttrToIndexStruct(&map), 0);
  }
};

TEST(VolFaceBc, DefaultsFollowTheSwitchAndTheFarField)
{
  struct Case {
    const char *what;
    double ds, del, ref;
    int farfield;
    const char *body0, *body1;
  };
  // `farfield` is an index into the bodies from 0, so 1 is the outer box. The leading "-" appears
  // only with layers on and off the far field; a reference length of 0 turns layers off because it
  // scales both values to 0.
  const Case cases[] = {
      {"layers, box is the far field", 0.001, 0.05, 2.0, 1, "-STD_RU3_GBC", "STD_RU3_GBC"},
      {"layers, no far field", 0.001, 0.05, 2.0, MOLV3_NO_FARFIELD, "-STD_RU3_GBC", "-STD_RU3_GBC"},
      {"reference length 0", 0.001, 0.05, 0.0, MOLV3_NO_FARFIELD, "STD_RU3_GBC", "STD_RU3_GBC"},
      {"no layers", 0, 0, 0.0, 1, "STD_RU3_GBC", "STD_RU3_GBC"},
  };
  for (const Case &k : cases) {
    // A new host for each case: the call leaves MOLV_GBC on the faces and keeps tags it finds, so
    // reused faces would carry the first case's answers.
    VolHost h;
    ego inner = h.box(0, 0, 0, 1, 1, 1), outer = h.box(-5, -5, -5, 11, 11, 11);
    h.set_bodies({inner, outer});
    h.make_direct();
    std::vector<ego> faces = fbc_faces(inner);
    std::vector<int> body(faces.size(), 0);
    for (ego f : fbc_faces(outer))
      faces.push_back(f), body.push_back(1);
    std::vector<double> ds, del;
    ASSERT_EQ(
        molv3_face_bcs(h.c, faces, body, k.farfield, k.ds, k.del, k.ref, nullptr, 0, nullptr, &ds, &del), 0);
    for (size_t i = 0; i < faces.size(); ++i) {
      EXPECT_EQ(fbc_gbc(faces[i]), body[i] == 0 ? k.body0 : k.body1) << k.what << " face " << i;
      // The scaled values are expected on far-field faces too: 0.001 * 2.0 = 0.002 and 0.05 * 2.0
      // = 0.1, though their condition has no "-".
      EXPECT_DOUBLE_EQ(ds[i], k.ds * k.ref);
      EXPECT_DOUBLE_EQ(del[i], k.del * k.ref);
    }
  }
}

TEST(VolFaceBc, SizingEntriesAndTagsDecide)
{
  VolHost h;
  ego box = h.box(0, 0, 0, 1, 1, 1);
  h.set_bodies({box});
  h.make_direct();
  FbcSizing sizing;
  std::vector<ego> faces = fbc_faces(box);
  fbc_text(faces[0], "vornMesh", "sym");
  fbc_text(faces[1], "vornMesh", "bl");
  fbc_text(faces[2], "MOLV_GBC", "FARFIELD_RU3_GBC"); // a tag is kept
  std::vector<int> body(faces.size(), 0);
  std::vector<double> ds, del;
  // The run's own spacing and thickness are 0, so layers can come only from the "bl" entry.
  ASSERT_EQ(
      molv3_face_bcs(h.c, faces, body, MOLV3_NO_FARFIELD, 0, 0, 2.0, &sizing.map, 3, sizing.props, &ds, &del),
      0);
  EXPECT_EQ(fbc_gbc(faces[0]), "BL_INT_RU3_GBC");
  EXPECT_EQ(fbc_gbc(faces[1]), "-STD_RU3_GBC"); // boundary-layer values ahead of "Inviscid"
  // The entry's values are scaled by the reference length as well: 0.001 * 2.0 and 0.05 * 2.0.
  EXPECT_DOUBLE_EQ(ds[1], 0.002);
  EXPECT_DOUBLE_EQ(del[1], 0.1);
  EXPECT_EQ(fbc_gbc(faces[2]), "FARFIELD_RU3_GBC");
  // No tag and no entry: the face falls back to the run's default, which is plain without layers.
  EXPECT_EQ(fbc_gbc(faces[3]), "STD_RU3_GBC");
}

TEST(VolFaceBc, TransparencyMarks)
{
  VolHost h;
  ego wall = h.box(0, 0, 0, 1, 1, 1), source = h.box(2, 0, 0, 1, 1, 1), tagged = h.box(4, 0, 0, 1, 1, 1);
  h.set_bodies({wall, source, tagged});
  h.make_direct();
  FbcSizing sizing;
  for (ego f : fbc_faces(source))
    fbc_text(f, "vornMesh", "src");
  // Lower case on purpose: the tag has to be recognised whatever its case.
  for (ego f : fbc_faces(tagged))
    fbc_text(f, "MOLV_GBC", "transp_src_ru3_gbc");
  ego bodies[3] = {wall, source, tagged};
  std::vector<int> marks;
  ASSERT_EQ(molv3_transparency_marks(h.c, 3, bodies, &sizing.map, 3, sizing.props, &marks), 0);
  // One mark per body: -1 for the ordinary one, 1 for a source, whether it was named through the
  // table or by a tag.
  EXPECT_EQ(marks, (std::vector<int>{-1, 1, 1}));
}

TEST(VolFaceBcBadInput, MixedSourceBodyAndNonTextTag)
{
  VolHost h;
  ego mixed = h.box(0, 0, 0, 1, 1, 1), numeric = h.box(2, 0, 0, 1, 1, 1);
  h.set_bodies({mixed, numeric});
  h.make_direct();
  // One face of six is tagged, which makes the body a mixture.
  fbc_text(fbc_faces(mixed)[0], "MOLV_GBC", "TRANSP_SRC_RU3_GBC");
  ego bodies[2] = {mixed, numeric};
  std::vector<int> marks;
  EXPECT_EQ(molv3_transparency_marks(h.c, 1, bodies, nullptr, 0, nullptr, &marks), AIM_BADSUBTYPE);
  EXPECT_NE(h.errors().find("Body 1 has mixture of TRANSP_INTRNL_RU3_GBC/TRANSP_SRC_RU3_GBC and other BCs!"),
            std::string::npos);
  VolHost::add_real(fbc_faces(numeric)[2], "MOLV_GBC", 3.0);
  // Passing bodies + 1 with a count of 1 makes the numeric box "Body 1" in the message, and its
  // face at index 2 is "Face 3".
  EXPECT_EQ(molv3_transparency_marks(h.c, 1, bodies + 1, nullptr, 0, nullptr, &marks), AIM_STRINGERR);
  EXPECT_NE(h.errors().find("MOLV_GBC on Body 1 Face 3 must be a string!"), std::string::npos);
}

} // namespace
