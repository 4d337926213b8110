// libFuzzer target: HEIF pictures loaded through the image layer; the property
// and entry points are in picture_load_entry.h. Seeds: corpus/heif_fuzz/ and the
// HEIF pictures of tests/data (AVIF's have avif_fuzz).
#include "picture_load_entry.h"
