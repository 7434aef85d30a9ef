// The encoder's fixed OpenH264 options, shared with the tests.
#pragma once

#include <wels/codec_api.h>

#include "zavc/codec/h264.hpp"

namespace zavc::codec::detail {

// Lays our options over GetDefaultParams' record for a picture size.
void apply_options(SEncParamExt& p, const EncoderSettings& s, int width, int height);

}  // namespace zavc::codec::detail
