#pragma once
// The nineteen VezIziz parameters, registered in their fixed order.

#include <lorvo/LorvoParameterListDesc.h>

void registerVezIzizParameters(LUtils::LorvoParameterListDesc& desc);
