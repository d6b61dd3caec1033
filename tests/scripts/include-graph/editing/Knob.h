#pragma once

#include "model/NoteEdit.h"
#include <juce_gui_basics/juce_gui_basics.h>
