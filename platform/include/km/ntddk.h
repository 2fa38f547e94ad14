// The wider kernel interface some drivers include in place of wdm.h: wdm.h and access tokens.
#pragma once

#include "wdm.h"
#include "../../kernel/access_token.h"
