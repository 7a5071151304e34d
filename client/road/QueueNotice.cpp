#include "client/road/QueueNotice.h"

#include "common/db/DbError.h"
#include "common/db/QueueEvents.h"

#include <QtGlobal>

namespace quillor::client {

void announceQueued(db::Transaction &trn, const char *eventName)
{
    try {
        db::postQueueEvent(trn, eventName);
    } catch (const db::DbError &e) {
        qWarning("queue event %s not posted: %s", eventName, e.what());
    }
}

} // namespace quillor::client
