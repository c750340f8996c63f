// The normals of an OBJ model: its vn lines and the normal each face corner names (the
// third number of "v/vt/vn" or "v//vn"). Read in a pass of its own after the geometry,
// and only when the text holds a vn line, so the readings of the geometry stay as they
// are; normals that do not fit are left out, never a refusal.
#pragma once

#include "io/text_source.h"
#include "scene/mesh.h"

namespace facetor {

// Adds to scene (the one mesh the OBJ reader read from source) a normal per polygon
// corner, as the file gives it; a corner that names none, or one the file does not have,
// gets a normal that is not a number (shading works one out for it). Nothing is added
// when no corner names a normal, or when the faces are not counted as the mesh's.
void readObjNormals(const TextSource& source, Scene& scene);

}  // namespace facetor
