/*
 * mesh_utils.h: the framework's mesh records, meshes from body
 * tessellations, and mesh data for the mesh writers.
 *
 * mesh_surfaceMeshData turns a mesh reference (one kernel tessellation per
 * body) into explicit mesh data: the global vertices of every tessellation
 * one after another, and one element group per "vornGroup" value and element
 * kind (lines from edges, triangles and quads from faces), the group's id
 * being the value's index in the group map. Statuses are 0 or negative
 * (those of aim_util.h and the kernel's).
 */
#ifndef MESH_UTILS_H
#define MESH_UTILS_H

#include "aim_util.h"
#include "misc_utils.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces pair->meshData by the data of pair->meshRef (which must have a
 * fileName). A face quad count (".mixed" on the tessellation) must satisfy
 * 0 <= 2q <= triangles of the face, else AIM_BADTESS. A face without
 * "vornGroup" is an error listing its attributes; edges without one are left
 * out. On failure pair->meshData stays null. */
[[nodiscard]] int mesh_surfaceMeshData(void *aimContext, const mapAttrToIndexStruct *groupMap,
                                       aimMeshPair *pair);

/* ---- mesh records ----
 *
 * A meshStruct owns an array of nodes and an array of elements of any types
 * (1-based node numbers in the elements' connectivity), a per-type index of
 * the elements (meshQuickRefStruct) and per-node and per-element analysis
 * data whose record follows analysisType. bodyTess is borrowed. Everything
 * is allocated with the kernel allocator. Statuses: 0, -307 null record,
 * -311 element type 0 or no elements, -303 nothing found or an analysis type
 * outside 0..3, -324 meshes of different analysis types, -4 no memory. */

typedef enum { UnknownMeshType = 0, Surface2DMesh = 1, SurfaceMesh = 2, VolumeMesh = 3 } meshTypeEnum;
typedef enum {
  UnknownMeshAnalysis = 0,
  MeshCFD = 1,
  MeshStructure = 2,
  MeshOrigami = 3
} meshAnalysisTypeEnum;

/* Element types; the node counts are those of mesh_numMeshConnectivity. */
typedef enum {
  UnknownMeshElement = 0,
  Node = 1,
  Line = 2,
  Triangle = 3,
  Triangle_6 = 4,
  Quadrilateral = 5,
  Quadrilateral_8 = 6,
  Tetrahedral = 7,
  Tetrahedral_10 = 8,
  Pyramid = 9,
  Prism = 10,
  Hexahedral = 11
} meshElementTypeEnum;

/* The three element numberings of the framework, in one table: the mesh
 * record's types above, the topology codes of aimMeshElemGroup (AIM_NODE ..
 * AIM_HEX, -1 for the higher-order types they lack) and the cell codes of
 * the VTK files (also used by SU2). Indexed by meshElementTypeEnum. */
typedef struct {
  int elementType;
  int nodes;
  int aimTopology;
  int vtkCell;
} meshElementCodes;
extern const meshElementCodes mesh_elementCodes[12];

typedef struct {
  int bcID;
} cfdMeshDataStruct;

typedef struct {
  int coordID;
  int propertyID;
  int attrIndex;
  int responseIndex;
  int constraintIndex;
  int loadIndex;
  int transferIndex;
  int connectIndex;
  int connectLinkIndex;
  int elementSubType;
  int writeSuppress;
} feaMeshDataStruct;

typedef struct {
  int fold;
  int foldLine;
  int foldFace[2];
  int cut;
  int cutLine;
  int bodyLink;
} origamiMeshDataStruct;

typedef struct {
  double uv[2];
  double firstDerivative[6];
  int type;
  int topoIndex;
} meshGeomDataStruct;

typedef struct {
  double xyz[3];
  int nodeID;
  meshAnalysisTypeEnum analysisType;
  void *analysisData;
  meshGeomDataStruct *geomData;
} meshNodeStruct;

typedef struct {
  meshElementTypeEnum elementType;
  int elementID;
  int markerID;
  int topoIndex;
  int *connectivity;
  meshAnalysisTypeEnum analysisType;
  void *analysisData;
} meshElementStruct;

typedef struct {
  int startIndexValid;
  int listIndexValid;
  int numNode, numLine, numTriangle, numTriangle_6, numQuadrilateral, numQuadrilateral_8, numTetrahedral,
      numTetrahedral_10, numPyramid, numPrism, numHexahedral;
  int startIndexNode, startIndexLine, startIndexTriangle, startIndexTriangle_6, startIndexQuadrilateral,
      startIndexQuadrilateral_8, startIndexTetrahedral, startIndexTetrahedral_10, startIndexPyramid,
      startIndexPrism, startIndexHexahedral;
  int *listIndexNode, *listIndexLine, *listIndexTriangle, *listIndexTriangle_6, *listIndexQuadrilateral,
      *listIndexQuadrilateral_8, *listIndexTetrahedral, *listIndexTetrahedral_10, *listIndexPyramid,
      *listIndexPrism, *listIndexHexahedral;
} meshQuickRefStruct;

typedef struct {
  meshTypeEnum meshType;
  meshAnalysisTypeEnum analysisType;
  int numNode;
  meshNodeStruct *node;
  int numElement;
  meshElementStruct *element;
  ego bodyTess;
  int numAux;
  void *aux;
  meshQuickRefStruct meshQuickRef;
  mapAttrToIndexStruct groupMap;
} meshStruct;

[[nodiscard]] int initiate_cfdMeshDataStruct(cfdMeshDataStruct *data);
[[nodiscard]] int destroy_cfdMeshDataStruct(cfdMeshDataStruct *data);
[[nodiscard]] int copy_cfdMeshDataStruct(const cfdMeshDataStruct *in, cfdMeshDataStruct *out);
[[nodiscard]] int initiate_feaMeshDataStruct(feaMeshDataStruct *data);
[[nodiscard]] int destroy_feaMeshDataStruct(feaMeshDataStruct *data);
[[nodiscard]] int copy_feaMeshDataStruct(const feaMeshDataStruct *in, feaMeshDataStruct *out);
[[nodiscard]] int initiate_origamiMeshDataStruct(origamiMeshDataStruct *data);
[[nodiscard]] int destroy_origamiMeshDataStruct(origamiMeshDataStruct *data);
[[nodiscard]] int copy_origamiMeshDataStruct(const origamiMeshDataStruct *in, origamiMeshDataStruct *out);
/* Type 0: null; 1-3: a new initiated record; other types leave *data. */
[[nodiscard]] int initiate_analysisData(void **data, meshAnalysisTypeEnum type);
[[nodiscard]] int destroy_analysisData(void **data, meshAnalysisTypeEnum type);
[[nodiscard]] int mesh_copyMeshAnalysisData(const void *in, meshAnalysisTypeEnum type, void *out);
[[nodiscard]] int initiate_meshGeomDataStruct(meshGeomDataStruct *data);
[[nodiscard]] int destroy_meshGeomDataStruct(meshGeomDataStruct *data);
[[nodiscard]] int copy_meshGeomDataStruct(const meshGeomDataStruct *in, meshGeomDataStruct *out);

[[nodiscard]] int initiate_meshNodeStruct(meshNodeStruct *node, meshAnalysisTypeEnum type);
[[nodiscard]] int destroy_meshNodeStruct(meshNodeStruct *node);
[[nodiscard]] int initiate_meshElementStruct(meshElementStruct *element, meshAnalysisTypeEnum type);
[[nodiscard]] int destroy_meshElementStruct(meshElementStruct *element);
/* A zeroed connectivity of the type's node count replaces the old one. */
[[nodiscard]] int mesh_allocMeshElementConnectivity(meshElementStruct *element);
[[nodiscard]] int initiate_meshQuickRefStruct(meshQuickRefStruct *quickRef);
[[nodiscard]] int destroy_meshQuickRefStruct(meshQuickRefStruct *quickRef);
[[nodiscard]] int initiate_meshStruct(meshStruct *mesh);
[[nodiscard]] int destroy_meshStruct(meshStruct *mesh);
[[nodiscard]] int destroy_meshNodes(meshStruct *mesh);
[[nodiscard]] int destroy_meshElements(meshStruct *mesh);
[[nodiscard]] int mesh_numMeshConnectivity(meshElementTypeEnum type);
[[nodiscard]] int mesh_numMeshElementConnectivity(const meshElementStruct *element);
[[nodiscard]] int mesh_retrieveNumMeshElements(int numElement, const meshElementStruct *element,
                                               meshElementTypeEnum type, int *numType);
[[nodiscard]] int mesh_retrieveStartIndexMeshElements(int numElement, const meshElementStruct *element,
                                                      meshElementTypeEnum type, int *numType,
                                                      int *startIndex);
[[nodiscard]] int change_meshNodeAnalysis(meshNodeStruct *node, meshAnalysisTypeEnum type);
[[nodiscard]] int change_meshElementAnalysis(meshElementStruct *element, meshAnalysisTypeEnum type);
[[nodiscard]] int change_meshAnalysis(meshStruct *mesh, meshAnalysisTypeEnum type);
[[nodiscard]] int mesh_copyQuickRef(const meshQuickRefStruct *in, meshQuickRefStruct *out);
[[nodiscard]] int mesh_copyMeshNodeStruct(const meshNodeStruct *in, int nodeOffset, meshNodeStruct *out);
[[nodiscard]] int mesh_copyMeshElementStruct(const meshElementStruct *in, int elementOffset, int nodeOffset,
                                             meshElementStruct *out);
/* Deep copy; bodyTess shared, groupMap and aux left empty. */
[[nodiscard]] int mesh_copyMeshStruct(const meshStruct *in, meshStruct *out);
/* Appends the meshes into out, renumbering; the destination is unchanged
 * when the analysis types differ. */
[[nodiscard]] int mesh_combineMeshStruct(void *aimContext, int numMesh, const meshStruct *meshes,
                                         meshStruct *out);

/* ---- meshes from body tessellations ---- */

/* The arrays of a body tessellation's mesh (see mesh_bodyTessellation); all
 * from GX_alloc, the caller's on success. quadsPerFace may be null. */
[[nodiscard]] int mesh_bodyTessellation(void *aimContext, ego tess, const mapAttrToIndexStruct *groupMap,
                                        int *numPoint, double **xyzs, int *numTri, int **triConn,
                                        int **triCompID, int **triTopoID, int *numLine, int **lineConn,
                                        int **lineCompID, int **lineTopoID, int *numNode, int **nodeConn,
                                        int **nodeCompID, int **nodeTopoID, int faceGroupSwitch,
                                        const int *quadsPerFace, int *numQuad, int **quadConn,
                                        int **quadCompID, int **quadTopoID);
/* Fills the mesh from its bodyTess (planar switch: markers 1/2, meshType 1). */
[[nodiscard]] int mesh_surfaceMeshGEXONTess(void *aimContext, meshStruct *mesh, int planar);
/* Appends the boundary Lines of a one-face mesh; the mesh is unchanged on failure. */
[[nodiscard]] int mesh_addTess2Dbc(void *aimContext, meshStruct *mesh, const mapAttrToIndexStruct *groupMap);
/* Rebuilds the per-type element lists. */
[[nodiscard]] int mesh_fillQuickRefList(void *aimContext, meshStruct *mesh);

/* ---- boundary conditions, regions, holes and mesh inputs ---- */

/* A boundary list: one ID and one value (99 when filled here) per boundary. */
typedef struct {
  int numBoundary;
  int *boundaryID;
  int *boundaryValue;
} bndCondStruct;

/* Boundary-condition properties as a plug-in keeps them: the boundary ID of
 * each surface. */
typedef struct {
  int bcID;
} bcPropsSurfaceStruct;
typedef struct {
  int numSurfaceProp;
  bcPropsSurfaceStruct *surfaceProp;
} bcPropsStruct;

/* Volume-region seeds; every array has size entries. */
typedef struct regions {
  int size;
  char **names;
  double *x, *y, *z;
  int *attribute;
  double *volume_constraint; /* -1 when not given */
} regions;

/* Hole seeds. */
typedef struct holes {
  int size;
  double *x, *y, *z;
} holes;

typedef struct {
  char *meshInputString;
} meshInputStringStruct;

/* Everything a meshing plug-in's mesher needs from the user. The reserved
 * members are kept zero (the owned arrays among them released) by the
 * initiate and destroy operations; nothing gives them another value. */
typedef struct {
  double reservedReal[3];
  int reservedInt;
  int quietFlag;
  bndCondStruct bndConds;
  long long reservedWord[2];
  void *reservedArray;
  long long reservedWord2[2];
  struct regions regions;
  struct holes holes;
  meshInputStringStruct molv3Input;
  meshInputStringStruct molv4Input;
  long long reservedWord3;
  void *reservedArray2;
  int reservedInt2;
  void *reservedArray3;
} meshInputStruct;

[[nodiscard]] int initiate_bndCondStruct(bndCondStruct *bndConds);
[[nodiscard]] int destroy_bndCondStruct(bndCondStruct *bndConds);
[[nodiscard]] int populate_bndCondStruct_from_mapAttrToIndexStruct(const mapAttrToIndexStruct *attrMap,
                                                                   bndCondStruct *bndConds);
[[nodiscard]] int populate_bndCondStruct_from_bcPropsStruct(const bcPropsStruct *bcProps,
                                                            bndCondStruct *bndConds);
[[nodiscard]] int initiate_regions(struct regions *regions);
[[nodiscard]] int destroy_regions(struct regions *regions);
/* From "seed" (3 reals), "id" (0 when absent) and "volumeConstraint" (-1
 * when absent) of each tuple's dictionary. */
[[nodiscard]] int populate_regions(void *aimContext, struct regions *regions, int numTuple,
                                   const hostTuple *tuples);
/* Appends one region; the attribute is truncated toward zero. */
[[nodiscard]] int add_regions(void *aimContext, const char *name, struct regions *regions, double x, double y,
                              double z, double attribute, double volumeConstraint);
[[nodiscard]] int copy_regions(void *aimContext, const struct regions *in, struct regions *out);
[[nodiscard]] int initiate_holes(struct holes *holes);
[[nodiscard]] int destroy_holes(struct holes *holes);
/* -4 on lack of memory, with the arrays released and the count 0. */
[[nodiscard]] int populate_holes(struct holes *holes, int numTuple, const hostTuple *tuples);
[[nodiscard]] int initiate_meshInputStruct(meshInputStruct *input);
[[nodiscard]] int destroy_meshInputStruct(meshInputStruct *input);
/* Writes "<stem>.mapbc" in the analysis directory: the count, then "ID value"
 * lines in ascending ID order (equal IDs: the one listed last first). */
[[nodiscard]] int write_MAPBC(void *aimContext, const char *fname, int numBnds, const int *bndID,
                              const int *bndVal);
/* Unit normal of the triangle; the zero vector for a degenerate one. */
void get_Surface_Norm(const double p1[3], const double p2[3], const double p3[3], double norm[3]);

/* ---- mesh sizing ---- */

typedef struct {
  char *name;
  int attrIndex;
  int numEdgePoints;
  int edgeDistribution; /* 1 Even, 2 Tanh */
  double minSpacing;
  double maxSpacing;
  double avgSpacing;
  double maxAngle;
  double maxDeviation;
  double boundaryDecay;
  double nodeSpacing;
  double initialNodeSpacing[2];
  int useTessParams;
  double tessParams[3];
  double boundaryLayerThickness;
  double boundaryLayerSpacing;
  int boundaryLayerMaxLayers;
  int boundaryLayerFullLayers;
  double boundaryLayerGrowthRate;
  char *bcType;
  double scaleFactor;
  double edgeWeight;
} meshSizingStruct;

[[nodiscard]] int initiate_meshSizingStruct(meshSizingStruct *meshProp);
[[nodiscard]] int destroy_meshSizingStruct(meshSizingStruct *meshProp);
/* The "Mesh_Sizing" tuples as records tied to their "vornMesh" index; what
 * *numMeshProp and *meshProps held is released first. */
[[nodiscard]] int mesh_getSizingProp(void *aimContext, int numTuple, const hostTuple *meshBCTuple,
                                     const mapAttrToIndexStruct *attrMap, int *numMeshProp,
                                     meshSizingStruct **meshProps);

/* ---- body tessellation control ---- */

/* Puts ".tParam", ".nPos" and ".rPos" on the bodies' edges (and ".tParam" on
 * faces) from the sizing entries, so the next GX_makeTessBody honours them:
 * point counts bounded by minEdgePoint/maxEdgePoint (negative: no bound),
 * Even or Tanh distributions, and with quad 1 halved counts matched on
 * opposite sides of four-sided faces. *refLen (<= 0: the bodies' bounding
 * box diagonal) is doubled with quad 1 and written back. The point-count
 * tessellation is made with a negative first parameter, which the kernel
 * reads as an absolute maximum segment length. */
[[nodiscard]] int mesh_modifyBodyTess(int numMeshProp, const meshSizingStruct *meshProp, int minEdgePoint,
                                      int maxEdgePoint, int quadMesh, double *refLen,
                                      const double tessParam[3], const mapAttrToIndexStruct *attrMap,
                                      int numBody, ego *bodies);
/* Tessellates one body with (tessParam[0] * refLen, tessParam[1] * refLen,
 * tessParam[2]); kind 1 converts to quadrilaterals (reverting to triangles
 * when the kernel cannot). */
[[nodiscard]] int mesh_surfaceMeshGEXONBody(void *aimContext, ego body, const double tessParam[3],
                                            int tessType, ego *tess, double refLen);

/* ---- mesh files for flow and structural solvers ----
 *
 * Each writer takes the file name without suffix (relative to the analysis
 * directory, opened through aim_fopen) and adds its own. The file is written
 * under a temporary name beside it ("<file>.writing") and renamed when
 * complete: a writer that fails leaves no file. A scale factor <= 0 is
 * taken as 1 (with a message). Text forms write coordinates with "%f"
 * (six decimals) except SU2 ("%.18e"), STL ("%2.16e") and Abaqus ("%.6e").
 * Statuses: 0, -307 null mesh or name, -311 nothing to write or a broken
 * element, -304 a node number outside the mesh where coordinates are read,
 * -306 an element without an Abaqus type, -332 the file cannot be written,
 * -4 no memory; messages go to standard output. */

/* UGRID: text ".ugrid" (asciiOut != 0) or binary in host byte order,
 * ".lb8.ugrid" (little-endian) or ".b8.ugrid". */
[[nodiscard]] int mesh_writeMOLV3(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh,
                                  double scaleFactor);
/* Reads a binary UGRID file (full name) into mesh (destroyed first): nodes
 * and elements numbered 1..n, coordinates times scaleFactor. Counts beyond
 * the file size, short reads and node numbers outside 1..numNode give -332
 * and an empty mesh; a name without ".ugrid" or without ".lb8"/".b8" -311. */
[[nodiscard]] int mesh_readMOLV3(void *aimContext, const char *fname, meshStruct *mesh, double scaleFactor);
/* Legacy VTK ".vtk", ASCII or big-endian BINARY; surface meshes (meshType 1,
 * 2) write their planar cells, others their volume cells. */
[[nodiscard]] int mesh_writeVTK(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh,
                                double scaleFactor);
/* SU2 ".su2" (text only) with one marker block per listed boundary ID that
 * has elements. */
[[nodiscard]] int mesh_writeSU2(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh,
                                int numBnds, const int *bndID, double scaleFactor);
/* Tecplot ".dat" (text only, coordinates unscaled). */
[[nodiscard]] int mesh_writeTecplot(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh);
/* Airfoil ".af": the Line loop as coordinate pairs of the mesh's plane. */
[[nodiscard]] int mesh_writeAirfoil(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh,
                                    double scaleFactor);
/* FAST ".msh" (text only). */
[[nodiscard]] int mesh_writeFAST(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh,
                                 double scaleFactor);
/* One layer of prisms and hexahedra from a planar mesh with boundary Lines;
 * the top face copies carry extrusionBCIndex. volumeMesh is destroyed first
 * and left empty on failure. */
[[nodiscard]] int extrude_SurfaceMesh(void *aimContext, int extrusionBCIndex, meshStruct *surfaceMesh,
                                      meshStruct *volumeMesh, double extrusionDistance);

/* A structural property as the NASTRAN writer needs it. */
typedef struct {
  char *name;
  int propertyID;
} meshPropertyStruct;

/* NASTRAN ".bdf": fieldFormat 2 large, 3 free, otherwise small field. The
 * element cards are written once per property record (only the record's
 * elements, after a "$ Femap Property" line), once when numProp is 0, never
 * when it is negative. */
[[nodiscard]] int mesh_writeNASTRAN(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh,
                                    int numProp, const meshPropertyStruct *props, double scaleFactor,
                                    int fieldFormat);
/* ASTROS ".bdf" (tetrahedra, pyramids and prisms skipped with a warning). */
[[nodiscard]] int mesh_writeAstros(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh,
                                   int fieldFormat, double scaleFactor);
/* STL ".stl", text or binary (little-endian); quadrilaterals as two facets. */
[[nodiscard]] int mesh_writeSTL(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh,
                                double scaleFactor);
/* Abaqus "<fname>_Mesh.inp" (text only). */
[[nodiscard]] int mesh_writeAbaqus(void *aimContext, const char *fname, int asciiOut, meshStruct *mesh,
                                   double scaleFactor);

/* ---- mesh queries ---- */

/* Largest valence of Triangle/Quadrilateral meshes and *valence (new array
 * of numNode); -311 when a node is used by another element type. Linear in
 * the mesh size (node-to-element incidence). */
[[nodiscard]] int mesh_retrieveMaxValence(const meshStruct *mesh, int *maxValence, int **valence);
/* Drops nodes no element uses (numbers keep their gaps); -310 when done
 * before, -303 without nodes, -304 for a connectivity entry outside
 * 1..numNode (nothing touched). */
[[nodiscard]] int mesh_removeUnusedNodes(meshStruct *mesh);
/* Tables from number to 0-based position (largest number + 1 entries, -1 unused). */
[[nodiscard]] int mesh_nodeID2Array(const meshStruct *mesh, int **nodeID2Array);
[[nodiscard]] int mesh_elementID2Array(const meshStruct *mesh, int **elementID2Array);
/* A copy of the mesh without the elements of "vornIgnore" faces, edges and
 * nodes and without the nodes only they used. */
[[nodiscard]] int mesh_createIgnoreMesh(void *aimContext, const meshStruct *mesh, meshStruct *meshIgnore);
[[nodiscard]] int mesh_setAnalysisType(meshAnalysisTypeEnum type, meshStruct *mesh);
[[nodiscard]] int mesh_matchElementAttrIndex(const meshElementStruct *element, void *attrIndex);
[[nodiscard]] int mesh_matchNodeAttrIndex(const meshNodeStruct *node, void *attrIndex);
/* Lists of pointers into the mesh's arrays (the caller frees the list). */
[[nodiscard]] int mesh_findElements(meshStruct *mesh, int (*match)(const meshElementStruct *, void *),
                                    void *data, int *numFound, meshElementStruct ***found);
[[nodiscard]] int mesh_findNodes(meshStruct *mesh, int (*match)(const meshNodeStruct *, void *), void *data,
                                 int *numFound, meshNodeStruct ***found);
[[nodiscard]] int mesh_findGroupElements(meshStruct *mesh, const mapAttrToIndexStruct *attrMap,
                                         int numGroupName, char **groupName, int *numFound,
                                         meshElementStruct ***found);
/* Averages element data (rank per listed element) onto the nodes; -304 for
 * an element or node number not in the mesh. */
[[nodiscard]] int mesh_gridAvg(void *aimContext, const meshStruct *mesh, int numElem, const int *elemIDs,
                               int rank, const double *elemData, double **gridData);

/* ---- bound discretisation ---- */

/* Fills a fresh boundDiscr (aim_transfer.h, passed as void *) from the faces
 * whose "vornBound" equals boundName: nodal triangles and quads, the
 * distinct tessellation vertices numbered as points, and storage = count
 * then the "vornGroup" indices met. tess holds numBody tessellations (null
 * entries skipped). */
[[nodiscard]] int mesh_fillDiscr(const char *boundName, const mapAttrToIndexStruct *groupMap, int numBody,
                                 ego *tess, void *discr);

#ifdef __cplusplus
}
#endif

#endif
