// The administration lists' loops over their selected items; they live with
// the frames, where the definition windows' lists share them too.
#pragma once

#include "frames/adminloops.h"
