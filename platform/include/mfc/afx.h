// The class library's core: strings, objects, collections, exceptions, files, folder listings and
// TRACE.
#pragma once

#include "windows.h"
#include "../../mfc/collections.h"
#include "../../mfc/cstring.h"
#include "../../mfc/exception.h"
#include "../../mfc/file.h"
#include "../../mfc/file_find.h"
#include "../../mfc/object.h"
#include "../../mfc/trace.h"
