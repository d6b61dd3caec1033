#pragma once

#include "views/NoteColours.h"
