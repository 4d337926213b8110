// Linked into every fuzz target: the picture codecs run in the fuzzer's own
// process, where its coverage and the sanitizers see them (by default the
// AVIF and JPEG XL ones run in a child process; platform/pictures.h).
#include "platform/pictures.h"

namespace {

const bool decodeInProcess = (oct::plat::pictureDecodeInProcess(true), true);

}  // namespace
