// Posting the queue events from a statement, so that the schema needs no
// trigger or procedure for them.
#include "common/db/QueueEvents.h"

#include "common/db/Query.h"

namespace quillor::db {

void postQueueEvent(Transaction &transaction, const char *eventName)
{
    // The name is one of the constants above, never outside input; it is
    // still passed as a parameter rather than written into the statement.
    Query post(transaction, QStringLiteral("execute block (ev varchar(63) = :name) as begin post_event ev; end"));
    post.param(QStringLiteral("name")).setText(QString::fromLatin1(eventName));
    post.execute();
}

} // namespace quillor::db
