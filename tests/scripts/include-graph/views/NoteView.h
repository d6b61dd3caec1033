#pragma once

#include "views/RollGeometry.h"
#include "views/LaneStrip.h"
