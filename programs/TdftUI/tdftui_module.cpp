// The resources the program's module answers for: its windows' templates and its accelerators.
#include "tdftui_resources.h"

extern "C" const TdModuleResource* td_module_resources() { return TdftUiResources(); }
