// Builds the shared precompiled header; every target reuses it.
#include "core/pch.h"
