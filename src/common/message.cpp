// Message facility with the stealth-mode test.
#include "dorovodoz/common/message.h"

#include "dorovodoz/platform/named_event.h"

int DzMessageBox(const char* text, unsigned type, int defaultAnswer) {
    if (DzIsStealthModeSignalled()) return defaultAnswer;
    return DzShowMessage(text, type, defaultAnswer);
}
