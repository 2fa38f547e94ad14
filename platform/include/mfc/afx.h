// The class library's core: strings, objects, collections, files and folder listings.
#pragma once

#include "windows.h"
#include "../../mfc/collections.h"
#include "../../mfc/cstring.h"
#include "../../mfc/file_find.h"
#include "../../mfc/object.h"
