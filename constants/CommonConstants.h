#pragma once

// The constant headers that most of the program's own source files share.
#include "constants/Icons.h"
#include "constants/ParamIDs.h"
#include "constants/ThemeColourTable.h"
