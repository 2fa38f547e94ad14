// Terminal-services session notifications and the users' tokens of sessions.
#pragma once

#include "../../win32/wtsapi32/session_registration.h"
#include "../../win32/wtsapi32/session_tokens.h"
