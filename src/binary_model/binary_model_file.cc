#include "binary_model/binary_model_file.h"

// The format's helpers are all inline; this file keeps the header compiled on its own.
