// The class library's OLE data transfer: data sources for the clipboard and drags, data objects
// over what others offer, drop targets, and stream files.
#pragma once

#include "afxwin.h"
#include "../um/ole2.h"
#include "../../mfc/ole_data_object.h"
#include "../../mfc/ole_data_source.h"
#include "../../mfc/ole_drop_target.h"
#include "../../mfc/ole_stream_file.h"
