// QV_Receiver_EA.mq5 compiled as C++ through the MQL model.
#define QV_EA_NS qv_ea_mt5
#define QV_EA_MQL mt5
#define QV_EA_SHELL "ea/QV_Receiver_EA.mq5"
#define QV_EA_ATTACH attach_mt5_expert
#include "ea/model/expert_impl.inc"
