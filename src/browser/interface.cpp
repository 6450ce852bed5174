/*
 * Holds two separate static bridge instances, one per overload; kiv_sms re-emits its three strings
 * as _sig_CgetDataSignal to that instance's listeners.
 */
#include "browser/interface.h"

Interface::Interface(QObject *parent) : QObject(parent) {}

Interface *Interface::getInstance()
{
    static Interface bridge;
    return &bridge;
}

Interface *Interface::getInstance(QWidget *)
{
    static Interface childBridge;
    return &childBridge;
}

void Interface::kiv_sms(const QString &msg1, const QString &msg2, const QString &msg3)
{
    emit _sig_CgetDataSignal(msg1, msg2, msg3);
}
