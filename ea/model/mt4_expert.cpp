// QV_Receiver_EA.mq4 compiled as C++ through the MQL model.
#define QV_EA_NS qv_ea_mt4
#define QV_EA_MQL mt4
#define QV_EA_SHELL "ea/QV_Receiver_EA.mq4"
#define QV_EA_ATTACH attach_mt4_expert
#include "ea/model/expert_impl.inc"
