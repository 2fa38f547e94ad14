// Where a library keeps its settings: a file of the given name in the folder of the library's own
// image.
#pragma once

#include <windows.h>

// Writes "<folder of module's image><fileName>" into `path` (`chars` characters, the terminator
// included); leaves it empty when the module has no name or the result does not fit.
void KqComposeSettingsPath(HINSTANCE module, const WCHAR* fileName, WCHAR* path, DWORD chars);
