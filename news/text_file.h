// The text file reader and writer of the user's files live in core/, where NEWS.PRM is read
// with the same line rules as NEWS.INI; news code includes them from here.
#pragma once

#include "core/text_file.h"
