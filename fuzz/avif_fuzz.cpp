// libFuzzer target: AVIF pictures loaded through the image layer; the property
// and entry points are in picture_load_entry.h. Seeds: corpus/avif_fuzz/ and the
// AVIF pictures of tests/data (HEIF's have heif_fuzz).
#include "picture_load_entry.h"
