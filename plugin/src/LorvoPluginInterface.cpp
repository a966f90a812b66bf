/*
 * Ties an instance to a parameter list made by its descriptor's parameter description; frame
 * begin, setting and lookup forward to that list. Without a descriptor or description the list
 * stays null, and those calls do nothing or answer 0 or null.
 */
#include "plugin/LorvoPluginInterface.h"

#include "plugin/LorvoPluginDesc.h"

namespace vez::plugin {

LorvoPluginInterface::LorvoPluginInterface(LorvoPluginDesc* descriptor) : descriptor_(descriptor) {
    if (descriptor_ && descriptor_->parameterDesc())
        parameters_ = descriptor_->parameterDesc()->newParameterList();
}

LorvoPluginInterface::~LorvoPluginInterface() {
    // The list goes back to the description that made it, so descriptor and description must
    // outlive this object.
    if (descriptor_ && parameters_ && descriptor_->parameterDesc())
        descriptor_->parameterDesc()->deleteParameterList(parameters_);
    parameters_ = nullptr;
}

void LorvoPluginInterface::renderBegin(const LUtils::LorvoRenderer* renderer) {
    (void)renderer;
}

void LorvoPluginInterface::renderEnd() {}

void LorvoPluginInterface::frameBegin(const LUtils::LorvoRenderer* renderer) {
    if (parameters_) parameters_->frameBegin(renderer);
}

void LorvoPluginInterface::frameEnd() {}

int32_t LorvoPluginInterface::setParameter(const LUtils::LorvoPluginParameter* parameter) {
    return parameters_ ? parameters_->setParameter(parameter) : 0;
}

LUtils::LorvoPluginParameter* LorvoPluginInterface::getParameter(const char* name) {
    return parameters_ ? parameters_->getParam(name) : nullptr;
}

}  // namespace vez::plugin
