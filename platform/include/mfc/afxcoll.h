// The named collections (CStringArray, CPtrList, CMapStringToPtr, ...).
#pragma once

#include "afx.h"
