// The class library's extensions a program includes for its control bars (CStatusBar).
#pragma once

#include "afxcmn.h"
