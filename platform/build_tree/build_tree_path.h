// Paths into the build folder, for the files the build makes that the platform and the tests
// start or load (programs, driver images, the deliverables manifest).
//
// The build compiles each such path in relative to the build folder, and the build folder itself
// only into build_tree_path.cpp: an object that names a built file is then the same in every clone
// and build folder, so the compiler cache serves a fresh clone elsewhere with the objects another
// folder compiled (an absolute path on the command line made every such source a cache miss).
#pragma once

namespace tdlink {

// The build folder's `relative` path made absolute. The text lives as long as the process.
const char* BuildTreePath(const char* relative);

}  // namespace tdlink

// What the build defines a built file's macro as (cmake/build_tree_paths.cmake).
#define TDLINK_BUILD_TREE_PATH(relative) (::tdlink::BuildTreePath(relative))
