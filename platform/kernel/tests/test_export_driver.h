// What the test export driver (tdexport.sys) exports to the drivers that import it. Kernel exports
// are stdcall on x86, so these are too: an importer and the loader's tests call them through these
// declarations.
#pragma once

#include "platform/kernel/kernel_types.h"

extern "C" {
int NTAPI TestExportTwice(int value);
int NTAPI TestExportSum(int first, int second);
}
