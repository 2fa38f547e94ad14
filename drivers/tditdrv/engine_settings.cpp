#include "engine_settings.h"

#include "service_parameters.h"

extern "C" VOID TditReadEngineSettings(TDIT_ENGINE_SETTINGS* settings) {
  ULONG packetSize = 128;
  ReadParametersValue(u"PhysicalPacketSize", sizeof packetSize, &packetSize);
  ULONG variable = settings->VariableDescriptor, refused = settings->DisableFilterMask;
  TditDefaultSettings(packetSize, settings);
  settings->VariableDescriptor = variable;
  settings->DisableFilterMask = refused;
  ReadParametersValue(u"MaxVariablePaddingSize", sizeof(ULONG), &settings->MaxVariablePaddingSize);
  ReadParametersValue(u"MaxNumVariableDescriptors", sizeof(ULONG), &settings->MaxNumVariableDescriptors);
  ReadParametersValue(u"MaxNumConstDescriptors", sizeof(ULONG), &settings->MaxNumConstDescriptors);
}
