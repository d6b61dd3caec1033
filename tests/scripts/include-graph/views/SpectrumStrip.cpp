#include "views/SpectrumStrip.h"

#include "views/RollViewState.h"
#include "views/ToneCard.h"
