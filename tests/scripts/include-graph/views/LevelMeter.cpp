#include "views/LevelMeter.h"
#include "views/LyricsPanel.h"
