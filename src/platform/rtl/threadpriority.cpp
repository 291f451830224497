#include "platform/rtl/threadpriority.h"

#include <QtGlobal>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

void LowerCurrentThreadPriority()
{
#ifdef Q_OS_LINUX
    // On Linux the nice value is per thread; a failure leaves the thread as it was.
    const int tid = int(gettid());
    const int now = getpriority(PRIO_PROCESS, id_t(tid));
    (void)setpriority(PRIO_PROCESS, id_t(tid), std::min(19, now + 5));
#endif
}
