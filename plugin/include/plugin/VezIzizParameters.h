#pragma once
// The nineteen VezIziz parameters, registered in their fixed order.

#include <lorvo/LorvoParameterListDesc.h>

namespace vez::plugin {

void registerVezIzizParameters(LUtils::LorvoParameterListDesc& desc);

}  // namespace vez::plugin
